// Ogg Vorbis files decoded through vorbisfile, straight from the engine's
// files (packed or loose) or from a copy in memory.
#pragma once

#include <vorbis/vorbisfile.h>
// vorbisfile's ready states are plain macros (OPENED is 2) that would
// rewrite the engine's own names, CVideo::OPENED among them, in every file
// that includes this one first; nothing outside libvorbisfile reads them.
#undef NOTOPEN
#undef PARTOPEN
#undef OPENED
#undef STREAMSET
#undef INITSET

#include <memory>
#include <vector>

#include "audio/sound.h"

class CVorbis : public ISound {
 public:
  CVorbis();
  ~CVorbis() override;
  CVorbis(const CVorbis&) = delete;
  CVorbis& operator=(const CVorbis&) = delete;

  [[nodiscard]] bool open(std::shared_ptr<CFile> file) override;
  [[nodiscard]] bool loadIntoMemory() override;
  int read(void* buffer, int count) override;
  [[nodiscard]] bool rewind() override;
  int getSampleRate() override { return sampleRate; }
  uint16_t getBitsPerSample() override { return 16; }
  uint16_t getChannels() override { return channels; }
  int getSize() override { return pcmSize; }
  int getLoopSize() override { return followOn ? followOn->getSize() : 0; }

 private:
  static size_t readCallback(void* ptr, size_t size, size_t count, void* source);
  static int seekCallback(void* source, ogg_int64_t offset, int whence);
  static int closeCallback(void* source);
  static long tellCallback(void* source);
  // Opens the decoder on the current data source. True on failure: vorbisfile
  // refuses it or the stream is one this engine cannot play.
  [[nodiscard]] bool attachDecoder();
  // Takes the format from the open decoder. True on failure: more than two
  // channels, links of different formats, or more PCM than an int counts.
  [[nodiscard]] bool checkFormat();
  void releaseDecoder();

  ov_callbacks callbacks;
  std::shared_ptr<CFile> file;
  std::shared_ptr<std::vector<unsigned char>> memory;
  int64_t memoryPosition = 0;
  int memorySize = 0;
  int sampleRate = 0;
  uint16_t channels = 0;
  int pcmSize = 0;
  OggVorbis_File decoder;
  bool decoderOpen = false;
  // The stream switched to a link of another format: reading has ended.
  bool formatEnded = false;
  std::shared_ptr<ISound> followOn;
  bool followOnActive = false;
};
