// One playing voice: copies a sound's PCM into a mixer buffer, either whole
// or as a stream of two halves refilled by polling the play position from
// the frame step, and plays it once or looping with a volume, a pan, a start
// time and a handler run when a sound played once has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/sound.h"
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

  explicit CSoundPlayer(std::shared_ptr<CAudioMixer> output);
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

 private:
  void finish();
  // Decodes the next second of a whole buffer; false when the data has ended.
  bool fillWholeAhead();

  std::shared_ptr<CAudioMixer> output;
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
  // second per update, ahead of the play position, so that a long voice
  // does not hold up the frame that starts it.
  uint32_t wholeFilled = 0;
  bool wholeFilling = false;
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
  // engine, a mixer without a device in tests.
  explicit CSoundPlayerFactory(std::shared_ptr<CAudioMixer> output) : output(std::move(output)) {}
  std::shared_ptr<ISoundPlayer> create() override;

 private:
  std::shared_ptr<CAudioMixer> output;
};
