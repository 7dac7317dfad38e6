// A read-only CFile over bytes in memory, for feeding fuzz input to readers
// that take the engine's files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/file.h"

// Reads never copy past the bytes it was given, but it does not own them, so the caller keeps them
// alive as long as this file and its clones.
class CMemoryFile : public CFile {
 public:
  CMemoryFile(const uint8_t* data, size_t size, std::string name) : data(data), size(size), name(std::move(name)) {}
  std::shared_ptr<CFile> clone(bool copy) const override {
    // With copy, the clone points at the same bytes and starts at the same position; without it,
    // the clone has no data, so read gives 0 and tell and getSize give -1.
    auto file = std::make_shared<CMemoryFile>(copy ? data : nullptr, copy ? size : 0, copy ? name : "");
    if (copy) file->position = position;
    return file;
  }
  bool open(const std::string&) override { return true; }
  size_t read(void* buffer, size_t count) override {
    if (!data || position < 0 || static_cast<size_t>(position) >= size) return 0;
    // Copies what remains, up to count: with size 10, position 8 and count 4, it copies 2 bytes
    // and leaves position at 10.
    const size_t n = std::min(count, size - static_cast<size_t>(position));
    std::memcpy(buffer, data + position, n);
    position += static_cast<int64_t>(n);
    return n;
  }
  // Returns true when refused and false when moved; origins 0, 1 and 2 count from the start, the
  // position and the end, and a target past the end is kept, so later reads return 0.
  bool seek(int64_t offset, int origin) override {
    int64_t base = origin == 0 ? 0 : origin == 1 ? position : static_cast<int64_t>(size);
    if (origin < 0 || origin > 2 || offset > INT64_MAX / 2 || offset < -INT64_MAX / 2) return true;
    if (base + offset < 0) return true;
    position = base + offset;
    return false;
  }
  int64_t tell() override { return data ? position : -1; }
  int64_t getSize() override { return data ? static_cast<int64_t>(size) : -1; }
  int close() override { return 0; }
  std::string getName() const override { return name; }

 private:
  const uint8_t* data;
  size_t size;
  std::string name;
  int64_t position = 0;
};
