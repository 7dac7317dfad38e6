#include "audio/video.h"

#include <algorithm>

#include "audio/sound_player.h"
#include "foundation/file.h"
#include "foundation/log_texts.h"
#include "foundation/pack_file.h"
#include "foundation/timer.h"
#include "graphics/display_object_interface.h"
#include "graphics/renderer.h"
#include "platform/audio_mixer.h"
#include "platform/ffmpeg_library.h"
#include "platform/media_decoder.h"

namespace {

constexpr int kRate = CMediaDecoder::kOutputRate;
constexpr uint32_t kFrameBytes = 4;
// The ring of the sound voice; sound is written at most a second ahead and
// the slots just played are left alone while the mixer may still read them.
constexpr uint32_t kRingFrames = kRate * 2;
constexpr uint64_t kWriteAhead = kRate;
constexpr uint64_t kGuard = kRate / 4;
// Packets read in one update at most, so that a frame never stalls long.
constexpr int kMaxSteps = 256;

}  // namespace

CVideo::CVideo() = default;

CVideo::CVideo(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CAudioMixer> mixer,
               std::shared_ptr<CFileFactory> files)
    : renderer(std::move(renderer)), mixer(std::move(mixer)), files(std::move(files)) {}

CVideo::~CVideo() { stop(); }

CRect CVideo::letterbox(int videoWidth, int videoHeight, int areaWidth, int areaHeight) {
  if (videoWidth <= 0 || videoHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
    return CRect(0, 0, std::max(areaWidth, 0), std::max(areaHeight, 0), true);
  // 32-bit float throughout, as films were always placed: in double a 16:9
  // film in 640x480 would get 359 rows instead of 360.
  const float aspect = static_cast<float>(videoWidth) / static_cast<float>(videoHeight);
  const float area = static_cast<float>(areaWidth) / static_cast<float>(areaHeight);
  if (aspect >= area) {
    const int h = static_cast<int>(static_cast<float>(areaWidth) / aspect);
    const int top = (areaHeight - h) / 2;
    return CRect(0, top, areaWidth, h, true);
  }
  const int w = static_cast<int>(aspect * static_cast<float>(areaHeight));
  const int left = (areaWidth - w) / 2;
  return CRect(left, 0, w, areaHeight, true);
}

int CVideo::open(const std::string& fileName, int volume) {
  const int result = openFilm(fileName, volume);
  if (result != OPENED) (void)CMediaDecoder::unloadLibraryIfUnused();
  return result;
}

int CVideo::openFilm(const std::string& fileName, int volume) {
  // The film before is closed, but FFmpeg stays loaded for this one.
  closeFilm();
  if (!files) files = std::make_shared<COrvendaPackFileFactory>();
  std::shared_ptr<CFile> opened = files->create();
  if (!opened || opened->open(fileName)) return NOT_FOUND;
  CMediaSource source;
  CFile* raw = opened.get();
  source.read = [raw](uint8_t* buffer, int size) -> int {
    return size <= 0 ? 0 : static_cast<int>(raw->read(buffer, static_cast<size_t>(size)));
  };
  source.seek = [raw](int64_t offset, int origin) -> int64_t {
    if (raw->seek(offset, origin)) return -1;
    return raw->tell();
  };
  source.size = [raw]() -> int64_t { return raw->getSize(); };
  auto newDecoder = std::make_unique<CMediaDecoder>();
  if (maxPicturePixels > 0) newDecoder->setMaxPixels(maxPicturePixels);
  newDecoder->setThreadCount(decoderThreads);
  const bool failed = newDecoder->open(std::move(source));
  if (failed) {
    newDecoder.reset();
    // Without FFmpeg on the machine every film fails here; the reason is
    // told once.
    if (log) {
      const std::string missing = takeFfmpegLoadFailure();
      if (!missing.empty()) log(1, std::string(), missing);
    }
    drainLog();
    return NOT_SUPPORTED;
  }
  file = std::move(opened);
  decoder = std::move(newDecoder);
  name = fileName;
  if (decoder->hasAudio() && mixer && !mixer->start()) {
    voice = mixer->createBuffer(CAudioFormat{static_cast<uint32_t>(kRate), 16, 2}, kRingFrames * kFrameBytes);
    if (voice) {
      ringFrames = kRingFrames;
      voice->setVolume(CSoundPlayer::volumeToMillibels(volume));
    }
  }
  if (renderer && decoder->hasVideo()) layer = renderer->createLayer();
  playing = true;
  fitToWindow();
  drainLog();
  return OPENED;
}

void CVideo::stop() {
  const bool hadFilm = decoder != nullptr;
  closeFilm();
  // Between films FFmpeg and the codec libraries it pulled in (some 20 MB)
  // are given back; the next film loads them again in a few tens of
  // milliseconds.
  if (hadFilm) (void)CMediaDecoder::unloadLibraryIfUnused();
}

void CVideo::closeFilm() {
  if (voice) voice->stop();
  voice.reset();
  layer.reset();
  surface.reset();
  decoder.reset();
  file.reset();
  playing = false;
  ringFrames = lastRingPosition = 0;
  played = written = silencedTo = 0;
  voiceStarted = timerStarted = false;
  startTime = 0;
  lastShownEnd = 0.0;
  placement = CRect();
}

void CVideo::fitToWindow() {
  if (!playing || !renderer || !decoder || !decoder->hasVideo()) return;
  placement = letterbox(decoder->getDisplayWidth(), decoder->getHeight(), renderer->getWidth(), renderer->getHeight());
  surface.reset();
  if (!layer || placement.getWidth() <= 0 || placement.getHeight() <= 0) return;
  std::shared_ptr<ISurface> made = renderer->createSurface();
  if (!made || made->create(placement.getWidth(), placement.getHeight(), ISurface::PIXEL_BITS_24, 0)) {
    layer->setSurface(nullptr);
    return;
  }
  made->lock();
  made->clear();
  made->unlock();
  surface = std::move(made);
  layer->setSurface(surface);
  layer->setX(placement.getX());
  layer->setY(placement.getY());
}

void CVideo::drainLog() {
  for (const std::string& line : CMediaDecoder::takeLogLines())
    if (log) log(3, std::string(), line);
}

void CVideo::trackVoice() {
  if (!voice || !voiceStarted) return;
  const uint32_t position = voice->getPosition() / kFrameBytes;
  played += (position + ringFrames - lastRingPosition) % ringFrames;
  lastRingPosition = position;
}

double CVideo::clockSeconds() {
  if (voice) return static_cast<double>(played) / kRate;
  const uint32_t now = CTimer::getInstance()->getTime();
  if (!timerStarted) {
    timerStarted = true;
    startTime = now;
  }
  return static_cast<double>(now - startTime) / 1000.0;
}

void CVideo::feedSound() {
  if (!voice) return;
  // Sound that comes too late for its place is dropped, so that the sound
  // stays where the clock says.
  if (written < played) written += decoder->discardAudio(played - written);
  const uint64_t limit = played + kWriteAhead;
  while (written < limit && decoder->getQueuedAudio() > 0) {
    const uint32_t slot = static_cast<uint32_t>(written % ringFrames);
    const size_t count = std::min<uint64_t>({limit - written, ringFrames - slot, decoder->getQueuedAudio()});
    scratch.resize(count * 2);
    decoder->readAudio(scratch.data(), count);
    // Slot and count lie inside the ring by construction.
    (void)voice->write(slot * kFrameBytes, scratch.data(), static_cast<uint32_t>(count * kFrameBytes));
    written += count;
  }
  // Ahead of the sound, the ring plays silence, never last lap's sound.
  const uint64_t silenceEnd = played + ringFrames - kGuard;
  uint64_t from = std::max(written, silencedTo);
  while (from < silenceEnd) {
    const uint32_t slot = static_cast<uint32_t>(from % ringFrames);
    const size_t count = std::min<uint64_t>(silenceEnd - from, ringFrames - slot);
    scratch.assign(count * 2, 0);
    (void)voice->write(slot * kFrameBytes, scratch.data(), static_cast<uint32_t>(count * kFrameBytes));
    from += count;
  }
  silencedTo = std::max(silencedTo, silenceEnd);
  if (written >= static_cast<uint64_t>(kAudioAhead * kRate) || decoder->isDrained()) startVoice();
}

void CVideo::startVoice() {
  if (!voice || voiceStarted) return;
  voiceStarted = true;
  lastRingPosition = voice->getPosition() / kFrameBytes;
  voice->play(true);
}

void CVideo::dropLateFrames(double now) {
  // Pictures whose successor is due too are late: decoded, never converted.
  while (decoder->getQueuedFrames() >= 2 && decoder->getFrontTime() <= now && decoder->getFrameTime(1) <= now)
    decoder->dropFrontFrame();
}

void CVideo::showDueFrame(double now) {
  if (!decoder->hasVideo()) return;
  dropLateFrames(now);
  if (decoder->getQueuedFrames() == 0 || decoder->getFrontTime() > now) return;
  if (surface && layer) {
    const int h = surface->getHeight();
    surface->lock();
    // Every row is reached, so that a texture-backed surface sends them all.
    for (int y = h - 1; y > 0; --y) (void)surface->getLine(y);
    uint8_t* rows = surface->getLine(0);
    // A picture that does not convert leaves the last one on the screen.
    if (rows != nullptr) (void)decoder->convertFrontFrame(rows, surface->getPitch(), surface->getWidth(), h);
    surface->unlock();
    layer->addDirtyFlags(IDisplayObject::DIRTY_REDRAW);
  }
  lastShownEnd = decoder->getFrontTime() + decoder->getFrameDuration();
  decoder->dropFrontFrame();
}

void CVideo::endFilm(const std::string& reason) {
  if (log) log(1, name, formatLogRow(LOG_FILM_CUT_SHORT, reason.c_str()));
  stop();
}

void CVideo::update() {
  if (!playing || !decoder) return;
  trackVoice();
  double now = clockSeconds();
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    // Late pictures leave the queue before more are decoded: after a stall
    // a full queue of them would otherwise hold back the one now due, and
    // the picture would trail the sound by the decoder's own delay.
    dropLateFrames(now);
    const bool needPicture =
        decoder->hasVideo() && (decoder->getQueuedFrames() == 0 || decoder->getBackTime() <= now);
    const bool needSound =
        voice && written + decoder->getQueuedAudio() < played + static_cast<uint64_t>(kAudioAhead * kRate);
    if (!needPicture && !needSound) break;
    const CMediaDecoder::STEP step = decoder->step();
    if (step == CMediaDecoder::STEP::FAILED) {
      drainLog();
      endFilm(decoder->getError());
      return;
    }
    if (step != CMediaDecoder::STEP::PROGRESS) {
      // Full queues with too little sound (a sound track that decodes to
      // nothing): the clock must run, or no picture would ever come due.
      if (step == CMediaDecoder::STEP::BLOCKED) startVoice();
      break;
    }
  }
  drainLog();
  feedSound();
  showDueFrame(now);
  const bool pictureDone = decoder->getQueuedFrames() == 0 && now >= lastShownEnd;
  const bool soundDone = !voice || (decoder->getQueuedAudio() == 0 && played >= written);
  if (decoder->isDrained() && pictureDone && soundDone) stop();
}
