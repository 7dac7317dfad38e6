#include "foundation/binary_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

CBinaryStream::CBinaryStream() = default;

CBinaryStream::CBinaryStream(int32_t minimumChunk) : minimumChunk_(minimumChunk) {}

CBinaryStream::~CBinaryStream() = default;

void CBinaryStream::appendChunk(size_t needed) {
  // Twice the chunk just filled, so the chunk count stays logarithmic in the
  // total; at least what the pending write needs and the minimum.
  size_t size = 2 * static_cast<size_t>(used_);
  size = std::max(size, needed);
  size = std::max(size, static_cast<size_t>(std::max<int32_t>(minimumChunk_, 0)));
  size = std::min(size, static_cast<size_t>(std::numeric_limits<int32_t>::max()));
  chunks_.push_back(std::make_shared<CMemory>(static_cast<int32_t>(size)));
  used_ = 0;
  free_ = static_cast<int32_t>(size);
}

void CBinaryStream::write(const void* data, size_t n) {
  const uint8_t* source = static_cast<const uint8_t*>(data);
  for (;;) {
    if (free_ == 0) appendChunk(n);
    CMemory& last = *chunks_.back();
    if (n > static_cast<size_t>(free_)) {
      // Fill the last chunk, then continue in a new, larger one.
      std::memcpy(last.getData() + used_, source, static_cast<size_t>(free_));
      source += free_;
      n -= static_cast<size_t>(free_);
      position_ += free_;
      used_ += free_;
      free_ = 0;
      continue;
    }
    if (n > 0) std::memcpy(last.getData() + used_, source, n);
    position_ += static_cast<int32_t>(n);
    used_ += static_cast<int32_t>(n);
    free_ -= static_cast<int32_t>(n);
    return;
  }
}

size_t CBinaryStream::remaining() const {
  if (!readBuffer_ || position_ < 0 || readBuffer_->size <= 0) return 0;
  const size_t size = static_cast<size_t>(readBuffer_->size);
  const size_t position = static_cast<size_t>(position_);
  return position < size ? size - position : 0;
}

bool CBinaryStream::read(void* destination, size_t n) {
  if (!readBuffer_ || position_ < 0) return true;
  const size_t size = readBuffer_->size > 0 ? static_cast<size_t>(readBuffer_->size) : 0;
  const size_t position = static_cast<size_t>(position_);
  // Subtract instead of adding: position + n can wrap for a damaged length.
  if (position > size || n > size - position) return true;
  if (n > 0) std::memcpy(destination, readBuffer_->getData() + position, n);
  position_ += static_cast<int32_t>(n);
  return false;
}

std::shared_ptr<CMemory> CBinaryStream::getMemory() {
  if (chunks_.empty()) return {};
  if (free_ != 0) {
    // The unused tail is no longer part of the stream; a later write starts a
    // new chunk.
    chunks_.back()->size = used_;
    free_ = 0;
  }
  size_t total = 0;
  for (const auto& chunk : chunks_) total += static_cast<size_t>(chunk->size);
  if (total == 0) return {};
  auto joined = std::make_shared<CMemory>(static_cast<int32_t>(total));
  uint8_t* out = joined->getData();
  for (const auto& chunk : chunks_) {
    if (chunk->size > 0) std::memcpy(out, chunk->getData(), static_cast<size_t>(chunk->size));
    out += chunk->size;
  }
  readBuffer_ = joined;
  return joined;
}

void CBinaryStream::setMemory(std::shared_ptr<CMemory> memory) {
  clear();
  readBuffer_ = std::move(memory);
}

void CBinaryStream::clear() {
  chunks_.clear();
  readBuffer_.reset();
  position_ = 0;
  used_ = 0;
  free_ = 0;
}
