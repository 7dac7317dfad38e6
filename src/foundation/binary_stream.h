// Append-only byte sink that doubles as a reader.
//
// Writing appends to a list of chunks that grow by doubling, so bytes already
// written never move; getMemory joins them into one block. The same object then
// reads that block (or any block handed to setMemory) through a cursor. One
// field serves as the write count while writing and as the cursor while
// reading.
//
// Reads are all-or-nothing: a read that asks for more bytes than remain copies
// nothing and leaves the cursor where it was, so callers preset what they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/memory.h"

class CBinaryStream {
 public:
  static constexpr int32_t kDefaultMinimumChunk = 1024;

  CBinaryStream();
  // `minimumChunk`: least size of a new chunk; a writer that knows roughly how
  // much it will write passes that, so the bytes fit one chunk.
  explicit CBinaryStream(int32_t minimumChunk);
  virtual ~CBinaryStream();

  // Appends n bytes, whatever the cursor says; the position counts them.
  void write(const void* data, size_t n);

  // Copies n bytes at the cursor and advances it. True on failure (nothing
  // copied, cursor unchanged): there is no read buffer or fewer than n bytes
  // remain.
  [[nodiscard]] bool read(void* destination, size_t n);

  void seek(int32_t position) { position_ = position; }
  int32_t getPosition() const { return position_; }

  // Bytes of the read buffer from the cursor to its end; 0 without a buffer or
  // with the cursor outside it.
  size_t remaining() const;

  // The written bytes as one block, which also becomes the read buffer. Empty
  // pointer when nothing (or only zero bytes) was written. Writing may go on
  // afterwards; a later call returns all bytes again.
  std::shared_ptr<CMemory> getMemory();

  // clear, then read `memory` from its first byte.
  void setMemory(std::shared_ptr<CMemory> memory);

  // Drops every chunk and the read buffer; the minimum chunk size stays.
  void clear();

  const std::shared_ptr<CMemory>& getReadBuffer() const { return readBuffer_; }
  int32_t getMinimumChunk() const { return minimumChunk_; }
  // The chunks written so far, in order (for tests of the growth policy).
  const std::vector<std::shared_ptr<CMemory>>& getChunks() const { return chunks_; }

 private:
  void appendChunk(size_t needed);

  std::vector<std::shared_ptr<CMemory>> chunks_;
  std::shared_ptr<CMemory> readBuffer_;
  int32_t minimumChunk_ = kDefaultMinimumChunk;
  int32_t position_ = 0;
  int32_t used_ = 0;  // bytes filled in the last chunk
  int32_t free_ = 0;  // bytes still free in the last chunk
};
