// The video player on arbitrary bytes: open them as a film, then play a
// bounded number of steps, pulling the sound from a mixer without a device
// and moving a test clock, so that pictures are converted and sound is fed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/video.h"
#include "display/layer.h"
#include "foundation/timer.h"
#include "graphics/memory_file.h"
#include "graphics/renderers/software_renderer.h"
#include "platform/audio_mixer.h"
#include "platform/media_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (installLayers(), true);
  (void)installed;
  // Keeps FFmpeg loaded for the whole run: the player unloads it when its
  // film closes, and each input would otherwise load it anew.
  static const CMediaDecoder keepsFfmpegLoaded;
  uint32_t now = 1000;
  CTimer::getInstance()->setClock([&now] { return now; });
  {
    auto renderer = std::make_shared<CSoftwareRenderer>();
    (void)renderer->CSurface::create(96, 72, ISurface::PIXEL_BITS_24, 0);
    auto files = std::make_shared<fixtures::MemoryFileSystem>();
    files->files["film"] = std::vector<uint8_t>(data, data + size);
    auto mixer = std::make_shared<CAudioMixer>();
    CVideo video(renderer, mixer, std::make_shared<fixtures::CMemoryFileFactory>(files));
    // Pictures are capped at a million pixels here, as in the other picture
    // targets: a few bytes can announce an 8000 x 8000 picture the player
    // would accept, and decoding it only makes the fuzzer slow and big (the
    // cap itself is covered by the unit tests). One decoder thread, so that
    // the cap holds for MPEG-4 too and a run repeats itself.
    video.setMaxPicturePixels(1024 * 1024);
    video.setDecoderThreads(1);
    if (video.open("film", 700) == CVideo::OPENED) {
      std::vector<int16_t> sound(2 * 1470);
      for (int step = 0; step < 64 && video.isPlaying(); ++step) {
        mixer->mix(sound.data(), 1470);
        now += 33;
        video.update();
      }
    }
  }
  CTimer::destroyInstance();
  return 0;
}
