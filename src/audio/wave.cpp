#include "audio/wave.h"

#include <algorithm>
#include <cstring>

#include "foundation/file.h"

namespace {

uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// True on failure: the file ends before `count` bytes.
[[nodiscard]] bool readExact(CFile& file, void* buffer, size_t count) { return file.read(buffer, count) != count; }

bool isChunkId(const unsigned char* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

// Walks the chunks from the current position to the one named `wanted`.
// Chunks are skipped by their stored size; they must lie inside the file.
// RIFF pads a chunk of odd size to an even length, but some writers leave
// the pad byte out: after an odd chunk the id is read where it should be,
// and a byte later when that is not four printable characters. On success
// the file stands at the chunk's first byte and `size` holds its size.
bool findChunk(CFile& file, int64_t fileSize, const char* wanted, uint32_t& size, bool& odd) {
  bool previousOdd = odd;
  for (;;) {
    const int64_t at = file.tell();
    unsigned char header[8];
    if (at < 0 || readExact(file, header, 8)) return true;
    if (previousOdd && !isChunkId(header)) {
      if (file.seek(at + 1, 0) || readExact(file, header, 8)) return true;
    }
    const uint32_t chunkSize = u32(header + 4);
    const int64_t body = file.tell();
    if (std::memcmp(header, wanted, 4) == 0) {
      size = chunkSize;
      odd = (chunkSize & 1) != 0;
      return false;
    }
    if (body + static_cast<int64_t>(chunkSize) > fileSize) return true;
    if (file.seek(body + chunkSize, 0)) return true;
    previousOdd = (chunkSize & 1) != 0;
  }
}

}  // namespace

bool CWave::open(std::shared_ptr<CFile> newFile) {
  isOpen = false;
  file.reset();
  followOn.reset();
  followOnActive = false;
  if (!newFile) return true;
  CFile& f = *newFile;
  if (f.seek(0, 0)) return true;
  const int64_t fileSize = f.getSize();
  unsigned char riff[12];
  if (fileSize < 12 || readExact(f, riff, 12)) return true;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return true;

  uint32_t fmtSize = 0;
  bool odd = false;
  if (findChunk(f, fileSize, "fmt ", fmtSize, odd)) return true;
  const int64_t fmtStart = f.tell();
  if (fmtSize < 16 || fmtStart + static_cast<int64_t>(fmtSize) > fileSize) return true;
  unsigned char fmt[16];
  if (readExact(f, fmt, 16)) return true;
  const uint16_t formatTag = u16(fmt);
  const uint16_t fmtChannels = u16(fmt + 2);
  const uint32_t rate = u32(fmt + 4);
  const uint32_t bytesPerSecond = u32(fmt + 8);
  const uint16_t blockAlign = u16(fmt + 12);
  const uint16_t bits = u16(fmt + 14);
  channels = fmtChannels;
  sampleRate = rate;
  bitsPerSample = bits;
  if (formatTag != 1 || (fmtChannels != 1 && fmtChannels != 2)) return true;
  // Below 8 bits the block alignment, which players divide by, would be 0.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return true;
  if (rate < 1 || rate > 384000) return true;
  if (static_cast<uint64_t>(fmtChannels) * rate * (bits / 8) != bytesPerSecond) return true;
  if (blockAlign != fmtChannels * (bits / 8)) return true;

  if (f.seek(fmtStart + fmtSize, 0)) return true;
  uint32_t size = 0;
  if (findChunk(f, fileSize, "data", size, odd)) return true;
  const int64_t offset = f.tell();
  if (offset < 0 || offset > UINT32_MAX) return true;
  // Whole buffers are sized from the data size: never promise more bytes
  // than the file holds.
  dataSize = static_cast<uint32_t>(std::min<int64_t>(size, fileSize - offset));
  // Players count sizes in int.
  dataSize = std::min<uint32_t>(dataSize, INT32_MAX);
  dataOffset = static_cast<uint32_t>(offset);
  file = std::move(newFile);
  consumed = 0;
  isOpen = true;

  if (std::shared_ptr<CFile> loopFile = openLoopPartFile(*file)) {
    auto loop = std::make_shared<CWave>();
    if (!loop->open(loopFile)) followOn = loop;
  }
  return false;
}

int CWave::read(void* buffer, int count) {
  if (followOnActive) return followOn->read(buffer, count);
  if (!isOpen || count < 0) return 0;
  const uint32_t wanted = std::min<uint32_t>(dataSize - consumed, static_cast<uint32_t>(count));
  const size_t got = wanted ? file->read(buffer, wanted) : 0;
  consumed += static_cast<uint32_t>(got);
  int total = static_cast<int>(got);
  // A file cut short inside its data ends the data here as well.
  if (got < wanted) consumed = dataSize;
  if (consumed >= dataSize && followOn) {
    followOnActive = true;
    return total + followOn->read(static_cast<unsigned char*>(buffer) + total, count - total);
  }
  return total;
}

bool CWave::rewind() {
  if (followOnActive) return followOn->rewind();
  if (!isOpen) return true;
  consumed = 0;
  return file->seek(dataOffset, 0);
}
