// A view of a shared byte array. Several views may share one array (a stream's
// joined block, a slice of a file read into memory); the array goes away with
// its last view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CMemory {
 public:
  using Bytes = std::shared_ptr<uint8_t[]>;

  // A view of `size` bytes of an existing array, starting at `offset`.
  CMemory(Bytes bytes, int32_t offset, int32_t size);
  // The same with offset 0.
  CMemory(Bytes bytes, int32_t size);
  // A new array of `size` bytes, not initialised. A negative size gives an
  // empty block.
  explicit CMemory(int32_t size);
  // A new array holding a copy of `size` bytes from `data`.
  CMemory(const void* data, int32_t size);
  virtual ~CMemory();

  // First byte of the view (array start + offset); null for an empty array.
  uint8_t* getData() const { return bytes ? bytes.get() + offset : nullptr; }
  int32_t getSize() const { return size; }

  Bytes bytes;
  int32_t offset = 0;
  // Bytes in the view. Owners of a block may shrink it to trim the view.
  int32_t size = 0;
};
