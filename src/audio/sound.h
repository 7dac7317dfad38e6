// A decoded sound: a stream of little-endian integer PCM bytes that a player
// copies into its buffers, with an optional loop part that follows the
// intro.
#pragma once

#include <cstdint>
#include <memory>

class CFile;

class ISound {
 public:
  virtual ~ISound() = default;
  // Prepares the source on an open file. TRUE ON FAILURE.
  [[nodiscard]] virtual bool open(std::shared_ptr<CFile> file) = 0;
  virtual int loadIntoMemory() = 0;
  // Writes up to `count` bytes of PCM; fewer means that the data has ended.
  virtual int read(void* buffer, int count) = 0;
  // Starts the data again; once the loop part has been reached, only the
  // loop part starts again.
  virtual int rewind() = 0;
  virtual int getSampleRate() = 0;
  virtual uint16_t getBitsPerSample() = 0;
  virtual uint16_t getChannels() = 0;
  // PCM bytes of this part, and of the loop part (0 when there is none).
  virtual int getSize() = 0;
  virtual int getLoopSize() = 0;
};

// The loop part of an intro file "x_a.ext": the file "x_b.ext" opened with a
// fresh object of the intro file's kind. Null when the name does not end in
// "_a" or the loop file cannot be opened.
std::shared_ptr<CFile> openLoopPartFile(const CFile& intro);
