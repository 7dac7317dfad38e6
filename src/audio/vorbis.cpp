#include "audio/vorbis.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/file.h"

namespace {

// A damaged page makes vorbisfile report a hole; a few in a row are skipped,
// an endless run of them ends the data.
constexpr int kMaxHolesInARow = 64;

}  // namespace

CVorbis::CVorbis() {
  callbacks.read_func = &CVorbis::readCallback;
  callbacks.seek_func = &CVorbis::seekCallback;
  callbacks.close_func = &CVorbis::closeCallback;
  callbacks.tell_func = &CVorbis::tellCallback;
  std::memset(&decoder, 0, sizeof decoder);
}

CVorbis::~CVorbis() { releaseDecoder(); }

void CVorbis::releaseDecoder() {
  if (decoderOpen) ov_clear(&decoder);
  decoderOpen = false;
}

size_t CVorbis::readCallback(void* ptr, size_t size, size_t count, void* source) {
  auto* self = static_cast<CVorbis*>(source);
  if (size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  if (!self->memory) return self->file ? self->file->read(ptr, size * count) / size : 0;
  // A seek may have left the position anywhere: outside the copy reads as
  // the end.
  if (self->memoryPosition < 0 || self->memoryPosition >= self->memorySize) return 0;
  const size_t left = static_cast<size_t>(self->memorySize - self->memoryPosition);
  const size_t bytes = std::min(left, size * count) / size * size;
  std::memcpy(ptr, self->memory->data() + self->memoryPosition, bytes);
  self->memoryPosition += static_cast<int64_t>(bytes);
  return bytes / size;
}

int CVorbis::seekCallback(void* source, ogg_int64_t offset, int whence) {
  auto* self = static_cast<CVorbis*>(source);
  // vorbisfile takes 0 for success and -1 for failure.
  if (!self->memory) return self->file && !self->file->seek(offset, whence) ? 0 : -1;
  // Positions are kept wide so that no offset wraps into the copy.
  const int64_t limit = INT64_MAX / 4;
  offset = std::clamp<int64_t>(offset, -limit, limit);
  switch (whence) {
    case 0: self->memoryPosition = offset; break;
    case 1: self->memoryPosition = std::clamp<int64_t>(self->memoryPosition, -limit, limit) + offset; break;
    case 2: self->memoryPosition = self->memorySize + offset; break;
    default: return -1;
  }
  return 0;
}

int CVorbis::closeCallback(void*) { return 0; }

long CVorbis::tellCallback(void* source) {
  auto* self = static_cast<CVorbis*>(source);
  if (self->memory) return static_cast<long>(self->memoryPosition);
  return self->file ? static_cast<long>(self->file->tell()) : -1;
}

bool CVorbis::attachDecoder() {
  releaseDecoder();
  formatEnded = false;
  if (ov_open_callbacks(this, &decoder, nullptr, 0, callbacks) < 0) return true;
  decoderOpen = true;
  if (checkFormat()) {
    releaseDecoder();
    return true;
  }
  return false;
}

bool CVorbis::checkFormat() {
  const vorbis_info* info = ov_info(&decoder, -1);
  if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1 || info->rate > 384000) return true;
  // Every link must have the first one's format: the player's buffer is made
  // for one format.
  const long links = ov_streams(&decoder);
  for (long i = 0; i < links; ++i) {
    const vorbis_info* link = ov_info(&decoder, static_cast<int>(i));
    if (!link || link->channels != info->channels || link->rate != info->rate) return true;
  }
  const ogg_int64_t frames = ov_pcm_total(&decoder, -1);
  if (frames < 0 || frames > INT_MAX / (info->channels * 2)) return true;
  sampleRate = static_cast<int>(info->rate);
  channels = static_cast<uint16_t>(info->channels);
  pcmSize = static_cast<int>(frames * info->channels * 2);
  return false;
}

bool CVorbis::open(std::shared_ptr<CFile> newFile) {
  releaseDecoder();
  memory.reset();
  memoryPosition = 0;
  memorySize = 0;
  followOn.reset();
  followOnActive = false;
  file = std::move(newFile);
  if (!file || file->seek(0, 0) || attachDecoder()) {
    releaseDecoder();
    file.reset();
    sampleRate = 0;
    channels = 0;
    pcmSize = 0;
    return true;
  }
  if (std::shared_ptr<CFile> loopFile = openLoopPartFile(*file)) {
    auto loop = std::make_shared<CVorbis>();
    if (!loop->open(loopFile)) followOn = loop;
  }
  return false;
}

int CVorbis::read(void* buffer, int count) {
  if (followOnActive) return followOn->read(buffer, count);
  if (!file) return -1;
  if (count <= 0 || !decoderOpen) return 0;
  char* out = static_cast<char*>(buffer);
  int total = 0;
  int holes = 0;
  while (total < count && !formatEnded) {
    int bitstream = 0;
    const long got = ov_read(&decoder, out + total, count - total, 0, 2, 1, &bitstream);
    if (got > 0) {
      holes = 0;
      // A chained stream may change format between links; what follows such
      // a change cannot be played through this buffer.
      const vorbis_info* info = ov_info(&decoder, bitstream);
      if (!info || info->rate != sampleRate || info->channels != channels) {
        formatEnded = true;
        break;
      }
      total += static_cast<int>(std::min<long>(got, count - total));
      continue;
    }
    if (got == OV_HOLE && ++holes <= kMaxHolesInARow) continue;
    if (got == 0 && followOn) {
      followOnActive = true;
      return total + followOn->read(out + total, count - total);
    }
    break;
  }
  return total;
}

bool CVorbis::rewind() {
  if (followOnActive) return followOn->rewind();
  if (!file) return true;
  if (memory) {
    memoryPosition = 0;
  } else if (file->seek(0, 0)) {
    return true;
  }
  return attachDecoder();
}

bool CVorbis::loadIntoMemory() {
  if (!file) return true;
  const int64_t size = file->getSize();
  if (size < 0 || size > INT_MAX) return true;
  auto copy = std::make_shared<std::vector<unsigned char>>();
  // A file that gives fewer bytes than it said is damaged: the read fails
  // and nothing is kept.
  if (file->seek(0, 0) || readRemaining(*file, *copy)) return true;
  memory = copy;
  memorySize = static_cast<int>(copy->size());
  memoryPosition = 0;
  const bool failed = rewind();
  // A loop part left on its file still plays, only from the disk.
  if (followOn) (void)followOn->loadIntoMemory();
  return failed;
}
