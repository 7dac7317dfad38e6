// Our own software mixer of "secondary buffers" that play through one output
// of 44100 Hz 16-bit stereo. A buffer holds bytes in its sound's own format
// (8/16/24/32-bit integer PCM, one or two channels, its own rate), plays
// once or looping with a readable play position, and has a volume and a pan
// in hundredths of a decibel. `mix` needs no device: the audio device's
// callback pulls it, and so can a test.
//
// Thread safety: one mutex per mixer, held only to mix one block or to copy
// bytes or settings in, so that a refill never stalls the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct CAudioFormat {
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  uint16_t channels = 0;
  uint32_t blockAlign() const { return channels * (bitsPerSample / 8u); }
  // 1 or 2 channels of 8, 16, 24 or 32-bit integer PCM at 1 to 384000 Hz.
  bool isPlayable() const;
};

class CAudioBuffer;

class CAudioMixer {
 public:
  static constexpr int kOutputRate = 44100;
  // Volumes and pans in hundredths of a decibel; this is silence.
  static constexpr int32_t kSilence = -10000;

  CAudioMixer();
  virtual ~CAudioMixer();
  CAudioMixer(const CAudioMixer&) = delete;
  CAudioMixer& operator=(const CAudioMixer&) = delete;

  // Makes sure the output runs (a device opens the first time). True on
  // failure. Without a device there is nothing to start.
  [[nodiscard]] virtual bool start() { return false; }

  // A new, stopped buffer of `bytes` bytes (silence) in `format`; null for a
  // format that cannot play or a size of less than one frame. Its memory is
  // taken as it is written, so that opening a long voice costs what opening
  // a short one does.
  std::shared_ptr<CAudioBuffer> createBuffer(const CAudioFormat& format, uint32_t bytes);

  // Writes `frames` frames of 44100 Hz 16-bit stereo (interleaved) and moves
  // every playing buffer on by as much.
  void mix(int16_t* out, int frames);

  // Gain of a level in hundredths of a decibel: 10^(mB/2000), 0 at -10000
  // and below.
  static float gainOf(int32_t millibels);

  struct State;

 private:
  std::shared_ptr<State> state;
};

class CAudioBuffer {
 public:
  ~CAudioBuffer();
  CAudioBuffer(const CAudioBuffer&) = delete;
  CAudioBuffer& operator=(const CAudioBuffer&) = delete;

  const CAudioFormat& getFormat() const { return format; }
  uint32_t getSize() const { return size; }

  // Copies `count` bytes to `offset`. True on failure (outside the buffer).
  // Bytes never written play as silence.
  [[nodiscard]] bool write(uint32_t offset, const void* bytes, uint32_t count);
  // The bytes from `offset` on count as never written again (silence, or
  // awaited, below), as for a sound that starts over and is written anew.
  void forgetFrom(uint32_t offset);
  // While set, the play position stops where the written bytes end instead
  // of playing silence past them, and goes on from there once more has been
  // written: for a buffer filled in order while it plays, whose bytes are
  // then never skipped however late they come. Cleared, the rest of the
  // buffer plays as silence.
  void awaitWrites(bool await);
  // Plays from the current position; a looping buffer wraps at its end, one
  // played once stops after its last frame.
  void play(bool looping);
  void stop();
  bool isPlaying() const;
  // The play position in bytes (a whole frame).
  uint32_t getPosition() const;
  // Also starts the count of frames played again.
  void setPosition(uint32_t bytes);
  // Whole frames the play position has moved over since it was last set,
  // every lap of a looping buffer counted.
  uint64_t getFramesPlayed() const;
  // Hundredths of a decibel: volume -10000..0; pan -10000..10000, a pan of
  // p > 0 lowers the left channel by p, p < 0 the right by -p.
  void setVolume(int32_t millibels);
  void setPan(int32_t millibels);

 private:
  friend class CAudioMixer;
  friend struct CAudioMixer::State;
  CAudioBuffer(std::shared_ptr<CAudioMixer::State> state, const CAudioFormat& format, uint32_t size);
  void updateGains();
  // Adds this buffer's next `frames` output frames to `mix`; mixer lock held.
  void mixInto(float* mix, int frames);
  // Adds (or, silent, only moves over) `frames` output frames of the first
  // `dataFrames` frames of the data, which end the voice; mixer lock held.
  void addFrames(float* mix, int frames, uint32_t dataFrames, bool wrap);
  void countPlayed(uint64_t advance);

  std::shared_ptr<CAudioMixer::State> state;
  const CAudioFormat format;
  const uint32_t size;
  const uint32_t frames;
  // Left unset: only the bytes below `written` are ever read.
  std::unique_ptr<unsigned char[]> data;
  // Bytes from the start that have been written; the rest is silence.
  uint32_t written = 0;
  bool awaiting = false;
  bool playing = false;
  bool looping = false;
  // Frames in 32.32 fixed point, so that a resampled voice keeps its
  // fraction across blocks and wraps.
  uint64_t position = 0;
  uint64_t step = 0;
  // Frames played since the position was set, in 32.32 fixed point split so
  // that it never wraps.
  uint64_t playedFrames = 0;
  uint32_t playedFraction = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  float gainLeft = 1.0f;
  float gainRight = 1.0f;
};

struct CAudioMixer::State {
  std::mutex mutex;
  std::vector<CAudioBuffer*> buffers;
  std::vector<float> scratch;
};
