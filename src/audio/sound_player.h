// One playing voice: copies a sound's PCM into a mixer buffer, either whole
// or as a stream of two halves refilled by polling the play position, and
// plays it once or looping with a volume, a pan, a start time and a handler
// run when a sound played once has ended.
//
// The polling and the decoding ahead (`feed`) run from the feeder's thread
// when there is a CSoundFeeder, so that a stalled frame step neither cuts a
// sound short nor repeats a stream's last second and no frame waits for a
// decode; without one, from the frame step's update. The end handler
// always runs from update.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/sound.h"
#include "audio/sound_feeder.h"
#include "platform/audio_mixer.h"

class ISoundPlayer {
 public:
  virtual ~ISoundPlayer() = default;
  // True on failure. Streaming halves are one second long.
  [[nodiscard]] virtual bool open(std::shared_ptr<ISound> sound, bool whole) = 0;
  virtual void close() = 0;
  // Refills a due half, or notices the end; call every frame.
  virtual void update() = 0;
  // True on failure; nothing (success) when already playing.
  [[nodiscard]] virtual bool play(bool loop) = 0;
  virtual void stop() = 0;
  // 0 stopped, 1 playing once, 2 looping.
  virtual int getState() = 0;
  // Timer milliseconds when play began; 0 when stopped.
  virtual int getStartTime() = 0;
  virtual int getVolume() = 0;
  virtual int getPan() = 0;
  virtual std::function<void()> getOnFinish() = 0;
  // 0..1000, 1000 unchanged.
  virtual void setVolume(int volume) = 0;
  // -1000 (left) .. 1000 (right).
  virtual void setPan(int pan) = 0;
  virtual void setOnFinish(std::function<void()> onFinish) = 0;
  virtual void clearOnFinish() = 0;
};

class CSoundPlayer : public ISoundPlayer {
 public:
  // Endless silence: 44100 Hz, 16 bits, stereo.
  class CSilence : public ISound {
   public:
    [[nodiscard]] bool open(std::shared_ptr<CFile>) override { return true; }
    [[nodiscard]] bool loadIntoMemory() override { return false; }
    int read(void* buffer, int count) override;
    [[nodiscard]] bool rewind() override { return false; }
    int getSampleRate() override { return 44100; }
    uint16_t getBitsPerSample() override { return 16; }
    uint16_t getChannels() override { return 2; }
    int getSize() override { return 176400; }
    int getLoopSize() override { return 0; }
  };

  // With a feeder the buffers are kept filled from its thread too;
  // without one only update fills them.
  explicit CSoundPlayer(std::shared_ptr<CAudioMixer> output, std::shared_ptr<CSoundFeeder> feeder = nullptr);
  ~CSoundPlayer() override;
  CSoundPlayer(const CSoundPlayer&) = delete;
  CSoundPlayer& operator=(const CSoundPlayer&) = delete;

  [[nodiscard]] bool open(std::shared_ptr<ISound> sound, bool whole) override;
  void close() override;
  void update() override;
  [[nodiscard]] bool play(bool loop) override;
  void stop() override;
  int getState() override { return state; }
  int getStartTime() override { return startTime; }
  int getVolume() override { return volume; }
  int getPan() override { return pan; }
  std::function<void()> getOnFinish() override { return onFinish; }
  void setVolume(int volume) override;
  void setPan(int pan) override;
  void setOnFinish(std::function<void()> onFinish) override { this->onFinish = std::move(onFinish); }
  void clearOnFinish() override { onFinish = nullptr; }

  [[nodiscard]] virtual bool open(std::shared_ptr<ISound> sound, bool whole, uint32_t halfMilliseconds);

  // The output levels of the script's volume and pan, in hundredths of a
  // decibel.
  static int32_t volumeToMillibels(int volume);
  static int32_t panToMillibels(int pan);

  // What a feed left to do: nothing until the next play, a look at the
  // play position a little later, or more decoding at once.
  enum class Feed { Idle, Poll, More };
  // Refills a streaming half the play position has left, or decodes the
  // next second of a whole buffer. Safe from any thread.
  Feed feed();

  // Refills of any player in the process that came after the mixer had
  // reached the bytes they were for (it then played a half's old bytes, or
  // a voice waited): 0 while decoding keeps ahead of playing.
  static uint64_t lateRefills();

 private:
  void finish();
  // The work of feed; `fillMutex` held.
  Feed feedLocked();
  // Decodes the next second of a whole buffer. True on failure (the buffer
  // could not be written).
  [[nodiscard]] bool fillWholeAhead();

  std::shared_ptr<CAudioMixer> output;
  std::shared_ptr<CSoundFeeder> feeder;
  // Guards the sound, the buffer and the fill state below between the frame
  // step and the feeder's thread. Never held by the audio device's thread,
  // which only takes the mixer's own short lock.
  std::mutex fillMutex;
  std::shared_ptr<CAudioBuffer> buffer;
  CAudioFormat format;
  uint32_t halfSize = 0;
  int state = 0;
  int startTime = 0;
  int volume = 1000;
  int pan = 0;
  std::function<void()> onFinish;
  std::shared_ptr<ISound> sound;
  bool whole = false;
  bool fillSecond = false;
  int endCountdown = 0;
  // A whole buffer played once is decoded one second at play and the rest a
  // second per feed, ahead of the play position, so that a long voice does
  // not hold up the frame that starts it.
  uint32_t wholeFilled = 0;
  bool wholeFilling = false;
  // Frames of a stream written since play, both halves and every lap: the
  // frame count at which the next refill starts to play.
  uint64_t streamWritten = 0;
  // Set by a feed, acted on by update on the frame step: a stream played
  // once has passed its end (run the end handler); writing a buffer failed
  // (close).
  std::atomic<bool> ended{false};
  std::atomic<bool> failed{false};
  // Decoding happens here, outside the mixer's lock; only the copy into the
  // buffer holds it.
  std::vector<unsigned char> scratch;
};

class ISoundPlayerFactory {
 public:
  virtual ~ISoundPlayerFactory() = default;
  virtual std::shared_ptr<ISoundPlayer> create() = 0;
};

class CSoundPlayerFactory : public ISoundPlayerFactory {
 public:
  // Players play through `output`: the process's audio device in the
  // engine, a mixer without a device in tests; `feeder`, when given, keeps
  // their buffers filled while the frame step stalls.
  explicit CSoundPlayerFactory(std::shared_ptr<CAudioMixer> output, std::shared_ptr<CSoundFeeder> feeder = nullptr)
      : output(std::move(output)), feeder(std::move(feeder)) {}
  std::shared_ptr<ISoundPlayer> create() override;

 private:
  std::shared_ptr<CAudioMixer> output;
  std::shared_ptr<CSoundFeeder> feeder;
};
