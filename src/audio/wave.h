// RIFF/WAVE files of integer PCM.
#pragma once

#include "audio/sound.h"

class CWave : public ISound {
 public:
  CWave() = default;
  CWave(const CWave&) = delete;
  CWave& operator=(const CWave&) = delete;

  [[nodiscard]] bool open(std::shared_ptr<CFile> file) override;
  // WAVE data is read straight from the file.
  [[nodiscard]] bool loadIntoMemory() override { return false; }
  int read(void* buffer, int count) override;
  [[nodiscard]] bool rewind() override;
  int getSampleRate() override { return static_cast<int>(sampleRate); }
  uint16_t getBitsPerSample() override { return bitsPerSample; }
  uint16_t getChannels() override { return channels; }
  // dataSize is at most INT32_MAX, so the cast stays non-negative.
  int getSize() override { return static_cast<int>(dataSize); }
  int getLoopSize() override { return followOn ? followOn->getSize() : 0; }

 private:
  bool openChunks();

  std::shared_ptr<CFile> file;
  bool isOpen = false;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  uint16_t channels = 0;
  uint32_t dataSize = 0;
  // The data chunk's first byte; rewind seeks back here.
  uint32_t dataOffset = 0;
  // Bytes of the data chunk read so far, never above dataSize; a short read sets it to dataSize.
  uint32_t consumed = 0;
  std::shared_ptr<ISound> followOn;
  // Once set, read and rewind go to the loop part, so a rewind repeats only the loop part.
  bool followOnActive = false;
};
