/*
 * Serves an image's bytes from a memory block or from an open CFile through one interface. advance
 * and goToStart return true on failure, and an advance past the end moves nothing.
 */
#include "graphics/image_source.h"

#include <cstring>

#include "foundation/file.h"

size_t CMemoryImageSource::read(uint8_t* out, size_t count) {
  const size_t n = count < size_ - position_ ? count : size_ - position_;
  if (n) std::memcpy(out, data_ + position_, n);
  position_ += n;
  return n;
}

bool CMemoryImageSource::advance(uint64_t count) {
  // Compared with the bytes left rather than with position_ + count, so a huge count cannot wrap:
  // size 10, position 8, count 3 fails.
  if (count > size_ - position_) return true;
  position_ += static_cast<size_t>(count);
  return false;
}

bool CMemoryImageSource::goToStart() {
  position_ = 0;
  return false;
}

size_t CFileImageSource::read(uint8_t* out, size_t count) { return file_.read(out, count); }

uint64_t CFileImageSource::remaining() {
  const int64_t size = file_.getSize();
  const int64_t position = file_.tell();
  return size < 0 || position < 0 || position > size ? 0 : static_cast<uint64_t>(size - position);
}

bool CFileImageSource::advance(uint64_t count) {
  return count > remaining() || file_.seek(static_cast<int64_t>(count), 1);
}

bool CFileImageSource::goToStart() { return file_.seek(0, 0); }
