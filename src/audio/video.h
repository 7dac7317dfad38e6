// The stage's video player: plays a film over the whole window, letterboxed,
// with its sound in a voice of the mixer.
//
// Nothing runs by itself: the stage calls update once per frame while a
// film plays. Each update reads and decodes packets until the sound is about
// half a second ahead and the next picture is known, shows the latest
// picture whose time has come (later ones are decoded but never converted),
// and ends the film when everything was read, the last picture's time has
// passed and the sound has played out.
//
// The clock is the sound voice's play position; a film without sound (or
// without a working output) runs on the engine timer from its first update.
// Pictures are converted straight into the 24-bit surface of a bitmap layer
// of the renderer at the letterbox size; the stage draws that layer 1:1 at
// the letterbox position in window pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/rect.h"
#include "graphics/stage.h"

class CAudioBuffer;
class CAudioMixer;
class CFile;
class CFileFactory;
class CMediaDecoder;
class IGraphicsRenderer;
class ISurface;

class CVideo : public IStageVideo {
 public:
  enum OPEN_RESULT {
    OPENED = 0,
    NOT_FOUND = 1,      // no such file, loose or packed
    NOT_SUPPORTED = 2,  // no stream that can be decoded and shown
  };

  // A player that can neither show nor sound (tests of its callers).
  CVideo();
  // Pictures go into layers of the renderer, sound into the mixer; files
  // open through the factory (the engine's pack-aware one when empty).
  CVideo(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CAudioMixer> mixer,
         std::shared_ptr<CFileFactory> files);
  ~CVideo() override;
  CVideo(const CVideo&) = delete;
  CVideo& operator=(const CVideo&) = delete;

  // Stops any earlier film, then opens the named file at volume 0..1000.
  // OPENED (0) on success; otherwise nothing plays.
  virtual int open(const std::string& name, int volume);
  // Releases the film, its sound and its picture at once, and unloads
  // FFmpeg when no other film is open.
  virtual void stop();
  bool isPlaying() override { return playing; }
  void update() override;
  void fitToWindow() override;
  std::shared_ptr<ILayer> getLayer() override { return playing ? layer : nullptr; }

  // Films whose pictures have more pixels than this are not played, and
  // pictures that grow past it later in a film are never decoded
  // (CMediaDecoder::kMaxPixels by default); from the next open on.
  void setMaxPicturePixels(int64_t pixels) { maxPicturePixels = pixels; }
  // Decoder threads (0, the default, lets FFmpeg choose); from the next open
  // on. With more than one, FFmpeg's MPEG-4 decoder sizes its tables for a
  // picture size it has refused: a limit set below what MPEG-4 can hold
  // (8191 x 8191) holds for its films with one thread only.
  void setDecoderThreads(int count) { decoderThreads = count; }

  // Where a film's lines go: level 1 for a film cut short, level 3 for
  // FFmpeg's own messages. `file` is the film's name as the script gave it
  // (the game's code; empty when the line is about no one film), `message`
  // is the program's or FFmpeg's text (UTF-8).
  using LogFunction = std::function<void(int level, const std::string& file, const std::string& message)>;
  void setLog(LogFunction log) { this->log = std::move(log); }

  // The letterbox of a video of the given size in an area of the given
  // size: aspect and quotients in 32-bit float, offsets halved towards zero.
  static CRect letterbox(int videoWidth, int videoHeight, int areaWidth, int areaHeight);
  // Where the picture goes in window pixels now.
  const CRect& getPlacement() const { return placement; }
  // The file's name as opened.
  const std::string& getName() const { return name; }

  // Seconds of sound kept ahead of the play position.
  static constexpr double kAudioAhead = 0.5;

 private:
  // Media seconds now; false before the clock has started.
  double clockSeconds();
  void trackVoice();
  void feedSound();
  // The sound voice plays from here on: its position is the clock.
  void startVoice();
  void dropLateFrames(double now);
  void showDueFrame(double now);
  void endFilm(const std::string& reason);
  int openFilm(const std::string& name, int volume);
  // Releases the film, its sound and its picture, FFmpeg staying loaded.
  void closeFilm();
  void drainLog();

  std::shared_ptr<IGraphicsRenderer> renderer;
  std::shared_ptr<CAudioMixer> mixer;
  std::shared_ptr<CFileFactory> files;
  LogFunction log;
  int64_t maxPicturePixels = -1;
  int decoderThreads = 0;

  std::unique_ptr<CMediaDecoder> decoder;
  std::shared_ptr<CFile> file;
  std::shared_ptr<ILayer> layer;
  std::shared_ptr<ISurface> surface;
  CRect placement;
  std::string name;
  bool playing = false;

  // The sound voice: a looping ring of 44100 Hz stereo frames; frames are
  // counted from the film's start.
  std::shared_ptr<CAudioBuffer> voice;
  uint32_t ringFrames = 0;
  uint32_t lastRingPosition = 0;
  uint64_t played = 0;
  uint64_t written = 0;
  uint64_t silencedTo = 0;
  bool voiceStarted = false;
  std::vector<int16_t> scratch;

  // The timer clock of a film without sound.
  uint32_t startTime = 0;
  bool timerStarted = false;

  double lastShownEnd = 0.0;
};
