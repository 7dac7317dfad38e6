/*
 * Mixes every playing buffer into one block of 44100 Hz 16-bit stereo. Each buffer keeps its own
 * PCM bytes, and its play position is held in 32.32 fixed point frames; per output frame the
 * position advances by a step of sourceRate/44100. `mix` holds the shared mutex for the whole
 * block, sums each voice as floats scaled by its left and right gains, then clamps and rounds the
 * sum to int16. Buffers add themselves to the shared state's list when created and remove
 * themselves when destroyed. A partly written buffer plays its written frames, then waits for more
 * or moves on in silence.
 */
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// 2^-32: turns the low 32 bits of a position into an interpolation weight in [0, 1).
constexpr float kFraction = 1.0f / 4294967296.0f;

template <int Bits>
inline float sampleAt(const unsigned char* p) {
  if constexpr (Bits == 8) {
    return (static_cast<float>(p[0]) - 128.0f) * 256.0f;
  } else if constexpr (Bits == 16) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<float>(v);
  } else if constexpr (Bits == 24) {
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                           static_cast<uint32_t>(p[2]) << 24);
    return static_cast<float>(v) * (1.0f / 65536.0f);
  } else {
    int32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<float>(v) * (1.0f / 65536.0f);
  }
}

// n frames copied sample for sample; no wrap inside, so the loop vectorises.
template <int Bits, int Channels>
void addDirect(float* __restrict mix, const unsigned char* __restrict src, int n, float gainLeft, float gainRight) {
  constexpr int bytes = Bits / 8;
  constexpr int stride = bytes * Channels;
  for (int i = 0; i < n; ++i) {
    const float left = sampleAt<Bits>(src + i * stride);
    // Mono feeds the same sample to both channels, so each channel's own gain and the pan still
    // apply.
    const float right = Channels == 2 ? sampleAt<Bits>(src + i * stride + bytes) : left;
    mix[2 * i] += left * gainLeft;
    mix[2 * i + 1] += right * gainRight;
  }
}

// One call's view of a buffer; `frames` may be only the written part, which then ends the voice.
struct Voice {
  const unsigned char* data;
  uint32_t frames;
  bool looping;
  float gainLeft;
  float gainRight;
};

// Linear interpolation between frame i and the next one; the next one of the
// last frame is the first when looping, so a loop reads across its wrap.
template <int Bits, int Channels>
inline void addInterpolated(float* mix, const Voice& v, uint32_t i, uint32_t next, float t) {
  constexpr int bytes = Bits / 8;
  constexpr int stride = bytes * Channels;
  const unsigned char* a = v.data + static_cast<size_t>(i) * stride;
  const unsigned char* b = v.data + static_cast<size_t>(next) * stride;
  const float l0 = sampleAt<Bits>(a), l1 = sampleAt<Bits>(b);
  const float left = l0 + (l1 - l0) * t;
  float right = left;
  if constexpr (Channels == 2) {
    const float r0 = sampleAt<Bits>(a + bytes), r1 = sampleAt<Bits>(b + bytes);
    right = r0 + (r1 - r0) * t;
  }
  mix[0] += left * v.gainLeft;
  mix[1] += right * v.gainRight;
}

template <int Bits, int Channels>
void addResampled(float* mix, const Voice& v, uint64_t& position, uint64_t step, int n, bool& playing) {
  const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
  // Start of the last frame; needs frames >= 1, which createBuffer's size check and mixInto's
  // dataEnd test ensure.
  const uint64_t lastStart = static_cast<uint64_t>(v.frames - 1) << 32;
  int done = 0;
  while (done < n && playing) {
    // Frames whose next frame lies inside the data need no wrap test.
    int fast = 0;
    // Counts the steps that start before lastStart, rounded up. Example: position 0, lastStart
    // 3<<32, step 0.5<<32 (22050 Hz) gives 6 frames at 0, 0.5, ... 2.5, each with i+1 inside the
    // data.
    if (position < lastStart) fast = static_cast<int>(std::min<uint64_t>(n - done, (lastStart - position + step - 1) / step));
    uint64_t p = position;
    float* out = mix + 2 * done;
    for (int k = 0; k < fast; ++k, p += step) {
      const uint32_t i = static_cast<uint32_t>(p >> 32);
      addInterpolated<Bits, Channels>(out + 2 * k, v, i, i + 1, static_cast<float>(p & 0xFFFFFFFFu) * kFraction);
    }
    position = p;
    done += fast;
    if (done >= n) break;
    // One frame at the end of the data.
    const uint32_t i = static_cast<uint32_t>(position >> 32);
    // The last frame blends toward frame 0 when looping; otherwise it blends with itself and holds
    // its own value.
    const uint32_t next = i + 1 < v.frames ? i + 1 : (v.looping ? 0 : i);
    addInterpolated<Bits, Channels>(mix + 2 * done, v, i, next, static_cast<float>(position & 0xFFFFFFFFu) * kFraction);
    ++done;
    position += step;
    if (position >= end) {
      if (v.looping) {
        // The modulo keeps the fraction across the wrap, so a resampled loop does not drift.
        position %= end;
      } else {
        playing = false;
        // Pinned to the end, so getPosition reports the last frame and play() restarts from 0.
        position = end;
      }
    }
  }
}

template <int Bits, int Channels>
void addVoice(float* mix, const Voice& v, uint64_t& position, uint64_t step, int n, bool& playing) {
  // A step of exactly one frame means the source rate is 44100: plain copying, no interpolation.
  if (step != (uint64_t{1} << 32)) {
    addResampled<Bits, Channels>(mix, v, position, step, n, playing);
    return;
  }
  constexpr int stride = Bits / 8 * Channels;
  // Blocks split at the wrap point.
  int done = 0;
  while (done < n && playing) {
    const uint32_t frame = static_cast<uint32_t>(position >> 32);
    // The run ends at the data's end or the block's end; frame < frames holds while the voice
    // plays.
    const int count = static_cast<int>(std::min<uint64_t>(n - done, v.frames - frame));
    addDirect<Bits, Channels>(mix + 2 * done, v.data + static_cast<size_t>(frame) * stride, count, v.gainLeft,
                              v.gainRight);
    done += count;
    uint64_t next = frame + static_cast<uint64_t>(count);
    if (next >= v.frames) {
      if (v.looping) {
        next = 0;
      } else {
        playing = false;
        next = v.frames;
      }
    }
    position = next << 32;
  }
}

using AddFunction = void (*)(float*, const Voice&, uint64_t&, uint64_t, int, bool&);

// Only 8, 16, 24 and 32 pass isPlayable, so the default case is 32-bit.
AddFunction addFunctionFor(const CAudioFormat& format) {
  const bool stereo = format.channels == 2;
  switch (format.bitsPerSample) {
    case 8: return stereo ? &addVoice<8, 2> : &addVoice<8, 1>;
    case 16: return stereo ? &addVoice<16, 2> : &addVoice<16, 1>;
    case 24: return stereo ? &addVoice<24, 2> : &addVoice<24, 1>;
    default: return stereo ? &addVoice<32, 2> : &addVoice<32, 1>;
  }
}

}  // namespace

bool CAudioFormat::isPlayable() const {
  return (channels == 1 || channels == 2) &&
         (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32) &&
         sampleRate >= 1 && sampleRate <= 384000;
}

CAudioMixer::CAudioMixer() : state(std::make_shared<State>()) {}

CAudioMixer::~CAudioMixer() = default;

float CAudioMixer::gainOf(int32_t millibels) {
  if (millibels <= kSilence) return 0.0f;
  if (millibels >= 0) return 1.0f;
  // Example: -2000 mB (-20 dB) gives 0.1, and -600 gives about 0.501.
  return static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

std::shared_ptr<CAudioBuffer> CAudioMixer::createBuffer(const CAudioFormat& format, uint32_t bytes) {
  // The blockAlign check keeps every buffer at one frame or more.
  if (!format.isPlayable() || bytes < format.blockAlign()) return nullptr;
  // Plain new, because the constructor is private to the mixer. The shared state lets the
  // destructor unregister even after the mixer is gone.
  std::shared_ptr<CAudioBuffer> buffer(new CAudioBuffer(state, format, bytes));
  // A nothrow allocation that fails leaves data null.
  if (!buffer->data) return nullptr;
  std::lock_guard<std::mutex> lock(state->mutex);
  state->buffers.push_back(buffer.get());
  return buffer;
}

void CAudioMixer::mix(int16_t* out, int frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> lock(state->mutex);
  std::vector<float>& sum = state->scratch;
  // The scratch vector is reused between blocks; assign only zeroes it again.
  sum.assign(static_cast<size_t>(frames) * 2, 0.0f);
  for (CAudioBuffer* buffer : state->buffers)
    if (buffer->playing) buffer->mixInto(sum.data(), frames);
  const float* __restrict in = sum.data();
  int16_t* __restrict o = out;
  for (int i = 0; i < frames * 2; ++i) {
    // Clamping before lrint keeps loud sums from overflowing int16.
    const float v = std::clamp(in[i], -32768.0f, 32767.0f);
    o[i] = static_cast<int16_t>(std::lrint(v));
  }
}

CAudioBuffer::CAudioBuffer(std::shared_ptr<CAudioMixer::State> mixerState, const CAudioFormat& bufferFormat,
                           uint32_t bytes)
    : state(std::move(mixerState)),
      format(bufferFormat),
      size(bytes),
      frames(bytes / bufferFormat.blockAlign()),
      // Not filled with silence: a long voice's pages are backed only as
      // it is decoded, and what is not written yet is never read.
      data(new (std::nothrow) unsigned char[bytes]),
      step((static_cast<uint64_t>(bufferFormat.sampleRate) << 32) / CAudioMixer::kOutputRate) {}

CAudioBuffer::~CAudioBuffer() {
  std::lock_guard<std::mutex> lock(state->mutex);
  auto& list = state->buffers;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool CAudioBuffer::write(uint32_t offset, const void* bytes, uint32_t count) {
  // Written as count > size - offset so that offset + count cannot overflow.
  if (offset > size || count > size - offset) return true;
  std::lock_guard<std::mutex> lock(state->mutex);
  if (count == 0) return false;
  // Bytes skipped over become the silence they played as.
  if (offset > written) std::memset(data.get() + written, format.bitsPerSample == 8 ? 0x80 : 0, offset - written);
  std::memcpy(data.get() + offset, bytes, count);
  written = std::max(written, offset + count);
  return false;
}

void CAudioBuffer::forgetFrom(uint32_t offset) {
  std::lock_guard<std::mutex> lock(state->mutex);
  // Can only shrink `written`; a larger offset leaves it as it is.
  written = std::min(written, offset);
}

void CAudioBuffer::awaitWrites(bool await) {
  std::lock_guard<std::mutex> lock(state->mutex);
  awaiting = await;
}

void CAudioBuffer::play(bool loop) {
  std::lock_guard<std::mutex> lock(state->mutex);
  looping = loop;
  // A buffer that played to its end starts over from frame 0.
  if ((position >> 32) >= frames) position = 0;
  playing = true;
}

void CAudioBuffer::stop() {
  std::lock_guard<std::mutex> lock(state->mutex);
  playing = false;
}

bool CAudioBuffer::isPlaying() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return playing;
}

uint32_t CAudioBuffer::getPosition() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return static_cast<uint32_t>(std::min<uint64_t>(position >> 32, frames)) * format.blockAlign();
}

void CAudioBuffer::setPosition(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(state->mutex);
  position = static_cast<uint64_t>(std::min(bytes / format.blockAlign(), frames)) << 32;
  playedFrames = 0;
  playedFraction = 0;
}

uint64_t CAudioBuffer::getFramesPlayed() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return playedFrames;
}

void CAudioBuffer::setVolume(int32_t millibels) {
  std::lock_guard<std::mutex> lock(state->mutex);
  volume = std::clamp<int32_t>(millibels, CAudioMixer::kSilence, 0);
  updateGains();
}

void CAudioBuffer::setPan(int32_t millibels) {
  std::lock_guard<std::mutex> lock(state->mutex);
  pan = std::clamp<int32_t>(millibels, -10000, 10000);
  updateGains();
}

void CAudioBuffer::updateGains() {
  const float gain = CAudioMixer::gainOf(volume);
  // Example: pan 600 leaves right at the volume's gain and scales left by about 0.501.
  gainLeft = gain * (pan > 0 ? CAudioMixer::gainOf(-pan) : 1.0f);
  gainRight = gain * (pan < 0 ? CAudioMixer::gainOf(pan) : 1.0f);
}

void CAudioBuffer::countPlayed(uint64_t advance) {
  // Fraction parts are added with their carry. Example: 0x80000000 plus 0x80000000 carries one
  // whole frame and leaves 0.
  const uint64_t fraction = uint64_t{playedFraction} + (advance & 0xFFFFFFFFu);
  playedFrames += (advance >> 32) + (fraction >> 32);
  playedFraction = static_cast<uint32_t>(fraction);
}

void CAudioBuffer::addFrames(float* mix, int count, uint32_t dataFrames, bool wrap) {
  const uint64_t before = position;
  // No samples are read when both gains are zero; only the position moves.
  if (gainLeft == 0.0f && gainRight == 0.0f) {
    // Silent voices still move on, so their timing stays right.
    const uint64_t end = static_cast<uint64_t>(dataFrames) << 32;
    const uint64_t advance = step * static_cast<uint64_t>(count);
    if (position + advance < end) {
      position += advance;
    } else if (wrap) {
      position = (position + advance) % end;
    } else {
      position = end;
      playing = false;
    }
  } else {
    const Voice voice{data.get(), dataFrames, wrap, gainLeft, gainRight};
    addFunctionFor(format)(mix, voice, position, step, count, playing);
  }
  // A wrapping voice moves by exactly its step per frame; one that stops
  // moves to its end.
  countPlayed(wrap ? step * static_cast<uint64_t>(count) : position - before);
}

void CAudioBuffer::mixInto(float* mix, int count) {
  // Whole written frames; a partly written last frame does not play.
  const uint32_t valid = written / format.blockAlign();
  if (valid >= frames) {
    addFrames(mix, count, frames, looping);
    return;
  }
  // Part of the buffer is not written yet: the written frames play, and
  // past them the voice waits for more or plays silence.
  const uint64_t dataEnd = static_cast<uint64_t>(valid) << 32;
  const uint64_t end = static_cast<uint64_t>(frames) << 32;
  int done = 0;
  while (done < count && playing) {
    const uint64_t left = static_cast<uint64_t>(count - done);
    if (position < dataEnd) {
      // Steps needed to reach dataEnd, rounded up, so this run crosses into the unwritten part at
      // most once.
      const int run = static_cast<int>(std::min(left, (dataEnd - position + step - 1) / step));
      addFrames(mix + 2 * done, run, valid, false);
      // Where the written frames end the buffer goes on.
      playing = true;
      done += run;
      continue;
    }
    // Waiting: the position holds, and this buffer adds nothing to the rest of the block.
    if (awaiting) break;
    // Past the written data nothing is read; the position only steps over the silent frames.
    const int run = static_cast<int>(std::min(left, (end - position + step - 1) / step));
    const uint64_t before = position;
    position += step * static_cast<uint64_t>(run);
    done += run;
    if (position < end) {
      countPlayed(position - before);
    } else if (looping) {
      countPlayed(position - before);
      position -= end;
    } else {
      countPlayed(end - before);
      position = end;
      playing = false;
    }
  }
}
