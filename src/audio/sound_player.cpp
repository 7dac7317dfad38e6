#include "audio/sound_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/timer.h"

namespace {

// Whole buffers hold a sound at once; larger ones are refused rather than
// allocated on a header's word.
constexpr uint64_t kMaxWholeBytes = uint64_t{1} << 30;

std::atomic<uint64_t> lateRefillCount{0};

}  // namespace

uint64_t CSoundPlayer::lateRefills() { return lateRefillCount.load(std::memory_order_relaxed); }

int CSoundPlayer::CSilence::read(void* buffer, int count) {
  if (count <= 0) return 0;
  std::memset(buffer, 0, static_cast<size_t>(count));
  return count;
}

CSoundPlayer::CSoundPlayer(std::shared_ptr<CAudioMixer> mixer, std::shared_ptr<CSoundFeeder> soundFeeder)
    : output(std::move(mixer)), feeder(std::move(soundFeeder)) {
  if (feeder) feeder->add(this);
}

CSoundPlayer::~CSoundPlayer() {
  // First out of the feeder's list (waiting for a pass that feeds us), then
  // the buffer goes.
  if (feeder) feeder->remove(this);
  close();
}

int32_t CSoundPlayer::volumeToMillibels(int v) {
  if (v >= 1000) return 0;
  if (v <= 0) return -10000;
  return static_cast<int32_t>(std::floor(2000.0 * std::log10(v / 1000.0) + 0.5));
}

int32_t CSoundPlayer::panToMillibels(int p) {
  if (p >= 1000) return 10000;
  if (p <= -1000) return -10000;
  if (p > 0) return static_cast<int32_t>(std::floor(0.0 - 2000.0 * std::log10((1000 - p) / 1000.0) + 0.5));
  if (p < 0) return static_cast<int32_t>(std::floor(2000.0 * std::log10((p + 1000) / 1000.0) + 0.5));
  return 0;
}

bool CSoundPlayer::open(std::shared_ptr<ISound> newSound, bool wholeBuffer) {
  return open(std::move(newSound), wholeBuffer, 1000);
}

bool CSoundPlayer::open(std::shared_ptr<ISound> newSound, bool wholeBuffer, uint32_t halfMilliseconds) {
  close();
  std::lock_guard<std::mutex> lock(fillMutex);
  if (!output || !newSound || output->start()) return true;
  CAudioFormat f;
  f.sampleRate = static_cast<uint32_t>(newSound->getSampleRate());
  f.bitsPerSample = newSound->getBitsPerSample();
  f.channels = newSound->getChannels();
  if (!f.isPlayable()) return true;
  const uint32_t bytesPerSecond = f.blockAlign() * f.sampleRate;
  // Halves of whole frames, so that the play position test lines up.
  const uint64_t half = static_cast<uint64_t>(bytesPerSecond) * halfMilliseconds / 1000 / f.blockAlign() * f.blockAlign();
  uint64_t bytes;
  if (wholeBuffer) {
    const int size = newSound->getSize();
    const int loopSize = newSound->getLoopSize();
    if (size < 0 || loopSize < 0) return true;
    bytes = static_cast<uint64_t>(size) + static_cast<uint64_t>(loopSize);
    if (bytes > kMaxWholeBytes) return true;
  } else {
    if (half == 0 || half > kMaxWholeBytes) return true;
    bytes = 2 * half;
  }
  buffer = output->createBuffer(f, static_cast<uint32_t>(bytes));
  if (!buffer) return true;
  format = f;
  halfSize = static_cast<uint32_t>(half);
  // A new buffer starts at the player's current settings.
  buffer->setVolume(volumeToMillibels(volume));
  buffer->setPan(panToMillibels(pan));
  sound = std::move(newSound);
  whole = wholeBuffer;
  return false;
}

void CSoundPlayer::close() {
  std::lock_guard<std::mutex> lock(fillMutex);
  buffer.reset();
  sound.reset();
  format = CAudioFormat();
  halfSize = 0;
  state = 0;
  startTime = 0;
  whole = false;
  fillSecond = false;
  endCountdown = 0;
  wholeFilled = 0;
  wholeFilling = false;
  streamWritten = 0;
  ended = false;
  failed = false;
}

bool CSoundPlayer::play(bool loop) {
  if (!buffer) return true;
  if (state != 0) return false;
  std::unique_lock<std::mutex> lock(fillMutex);
  // Closes without the lock, which close takes itself.
  auto fail = [&] {
    lock.unlock();
    close();
    return true;
  };
  ended = false;
  failed = false;
  uint32_t lockSize = whole ? buffer->getSize() : halfSize;
  const uint32_t second = format.blockAlign() * format.sampleRate;
  const bool progressive = whole && !loop && lockSize > second;
  if (progressive) lockSize = second;
  scratch.resize(lockSize);
  unsigned char* area = scratch.data();
  const unsigned char silence = format.bitsPerSample == 8 ? 0x80 : 0;
  (void)sound->rewind();  // a source that cannot start again reads nothing: closed below
  int got = sound->read(area, static_cast<int>(lockSize));
  if (got <= 0) return fail();
  wholeFilled = static_cast<uint32_t>(got);
  wholeFilling = progressive && static_cast<uint32_t>(got) == lockSize;
  if (progressive && !wholeFilling) {
    // Shorter than its header said: the rest of the buffer is silence,
    // which is what it plays where nothing is written.
    std::memset(area + got, silence, lockSize - got);
    got = static_cast<int>(lockSize);
    wholeFilled = lockSize;
  }
  while (static_cast<uint32_t>(got) < lockSize) {
    if (!loop) {
      std::memset(area + got, silence, lockSize - got);
      endCountdown = 2;
      break;
    }
    (void)sound->rewind();  // then it reads nothing, and the rest stays silent
    const int more = sound->read(area + got, static_cast<int>(lockSize) - got);
    // An empty loop part would repeat for ever: the rest stays silent.
    if (more <= 0) {
      std::memset(area + got, silence, lockSize - got);
      break;
    }
    got += more;
  }
  if (buffer->write(0, area, lockSize)) return fail();
  // What a play before wrote past this is not this play's sound. A voice
  // decoded as it plays waits for each second that comes late rather than
  // skip it.
  buffer->forgetFrom(lockSize);
  buffer->awaitWrites(wholeFilling);
  buffer->setPosition(0);
  buffer->play(loop || !whole);
  state = loop ? 2 : 1;
  startTime = static_cast<int>(CTimer::getInstance()->getTime());
  fillSecond = true;
  streamWritten = halfSize / format.blockAlign();
  lock.unlock();
  // The rest is decoded from the feeder's thread from now on.
  if (feeder) feeder->wake();
  return false;
}

bool CSoundPlayer::fillWholeAhead() {
  const uint32_t size = buffer->getSize();
  const uint32_t count = std::min(format.blockAlign() * format.sampleRate, size - wholeFilled);
  scratch.resize(count);
  const int got = count ? sound->read(scratch.data(), static_cast<int>(count)) : 0;
  const uint32_t filled = got > 0 ? static_cast<uint32_t>(got) : 0;
  // The mixer waits where the written bytes end: it has reached them if it
  // has played as many frames as they begin after.
  if (buffer->getFramesPlayed() >= wholeFilled / format.blockAlign()) ++lateRefillCount;
  if (buffer->write(wholeFilled, scratch.data(), filled)) return true;
  wholeFilled += filled;
  if (filled < count) {
    // The data ended early: the rest of the buffer plays as silence.
    buffer->awaitWrites(false);
    wholeFilled = size;
  }
  wholeFilling = wholeFilled < size;
  return false;
}

void CSoundPlayer::finish() {
  stop();
  if (onFinish) {
    // The handler may replace itself or the player's sound.
    std::function<void()> handler = onFinish;
    handler();
  }
}

CSoundPlayer::Feed CSoundPlayer::feed() {
  std::lock_guard<std::mutex> lock(fillMutex);
  return feedLocked();
}

CSoundPlayer::Feed CSoundPlayer::feedLocked() {
  if (state == 0 || !buffer || ended || failed) return Feed::Idle;
  if (whole) {
    if (!wholeFilling) return Feed::Idle;
    if (fillWholeAhead()) {
      failed = true;
      return Feed::Idle;
    }
    return wholeFilling ? Feed::More : Feed::Idle;
  }
  const uint32_t position = buffer->getPosition();
  if (!fillSecond && position <= halfSize) return Feed::Poll;
  if (fillSecond && position >= halfSize) return Feed::Poll;
  const uint32_t offset = fillSecond ? halfSize : 0;
  scratch.resize(halfSize);
  unsigned char* area = scratch.data();
  const unsigned char silence = format.bitsPerSample == 8 ? 0x80 : 0;
  const int got = sound->read(area, static_cast<int>(halfSize));
  if (got == -1) {
    buffer->stop();
  } else {
    int filled = got < 0 ? 0 : got;
    if (static_cast<uint32_t>(filled) < halfSize && state == 2) {
      while (static_cast<uint32_t>(filled) < halfSize) {
        (void)sound->rewind();  // then it reads nothing, and the loop ends here
        const int more = sound->read(area + filled, static_cast<int>(halfSize) - filled);
        if (more < 1) break;
        filled += more;
      }
    }
    if (static_cast<uint32_t>(filled) < halfSize) {
      // Also for a loop that gave nothing: never replay last second's bytes.
      std::memset(area + filled, silence, halfSize - filled);
      if (state == 1) {
        if (endCountdown == 0) {
          endCountdown = 2;
        } else if (--endCountdown == 0) {
          ended = true;
        }
      }
    }
    // Its first frame plays once the frames written before it have: if the
    // mixer got there first, it played what the half held before.
    if (buffer->getFramesPlayed() >= streamWritten) ++lateRefillCount;
    if (buffer->write(offset, area, halfSize)) {
      failed = true;
      return Feed::Idle;
    }
  }
  streamWritten += halfSize / format.blockAlign();
  fillSecond = !fillSecond;
  return ended ? Feed::Idle : Feed::Poll;
}

void CSoundPlayer::update() {
  if (state == 0 || !buffer) return;
  // With a feeder its thread does all the decoding, so that no frame waits
  // for it; the frame step only acts on what the feeds found.
  if (!feeder) {
    std::unique_lock<std::mutex> lock(fillMutex, std::try_to_lock);
    if (lock.owns_lock()) (void)feedLocked();
  }
  if (failed) {
    close();
    return;
  }
  if (whole) {
    if (state == 2) return;
    if (!buffer->isPlaying()) finish();
    return;
  }
  if (ended) finish();
}

void CSoundPlayer::stop() {
  if (!buffer || state == 0) return;
  std::lock_guard<std::mutex> lock(fillMutex);
  state = 0;
  startTime = 0;
  buffer->stop();
  buffer->setPosition(0);
}

void CSoundPlayer::setVolume(int v) {
  volume = v;
  if (buffer) buffer->setVolume(volumeToMillibels(v));
}

void CSoundPlayer::setPan(int p) {
  pan = p;
  if (buffer) buffer->setPan(panToMillibels(p));
}

std::shared_ptr<ISoundPlayer> CSoundPlayerFactory::create() { return std::make_shared<CSoundPlayer>(output, feeder); }
