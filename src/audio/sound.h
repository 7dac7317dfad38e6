// A decoded sound: a stream of little-endian integer PCM bytes that a player
// copies into its buffers, with an optional loop part that follows the
// intro.
//
// A new sound format implements ISound and gets a loader (sound_loaders.h).
// A source is made by its loader, opened once, then read and rewound by one
// player until the player closes it; it is used on one thread only.
#pragma once

#include <cstdint>
#include <memory>

class CFile;

class ISound {
 public:
  virtual ~ISound() = default;
  // Prepares the source on an open file (from its start, wherever the file
  // stands), keeping the file, and positions it at the first PCM byte; the
  // format fields below are valid from here on. An intro file "x_a.ext"
  // also opens its loop part (openLoopPartFile). True on failure: the file
  // is not this format, or holds one the player cannot take (more than two
  // channels, a broken header); the source then holds no file.
  [[nodiscard]] virtual bool open(std::shared_ptr<CFile> file) = 0;
  // Reads the whole file (and the loop part's) into memory and decodes from
  // that copy afterwards, starting over. A format that decodes straight from
  // the file may do nothing. True on failure (no file held, a short read);
  // the source then goes on reading from the file.
  [[nodiscard]] virtual bool loadIntoMemory() = 0;
  // Writes up to `count` bytes of PCM; fewer means that the data has ended.
  // Once the intro ends, one call runs on into the loop part without a gap.
  // A source holding no file (never opened, or its open failed) reads
  // nothing: 0, or -1 where the format tells that case apart.
  virtual int read(void* buffer, int count) = 0;
  // Starts the data again; once the loop part has been reached, only the
  // loop part starts again (the intro is never heard twice). True on
  // failure: nothing is held, or the file cannot be read from its start; the
  // next read then returns what it can, at worst nothing.
  [[nodiscard]] virtual bool rewind() = 0;
  // The PCM format: samples per second, 8 or 16 bits per sample (8-bit
  // samples are unsigned, 16-bit ones signed), 1 or 2 channels.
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
