#include "interpreter/compiled_script.h"

#include <cstdint>
#include <cstring>

namespace {

class CReader {
 public:
  CReader(const char* data, size_t size) : p_(data), end_(data + size) {}

  // True on failure: fewer than 4 bytes are left.
  [[nodiscard]] bool readU32(uint32_t& out) {
    if (left() < 4) return true;
    const auto* b = reinterpret_cast<const unsigned char*>(p_);
    out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
    p_ += 4;
    return false;
  }

  // A length L, then L + 1 bytes of which the text is the part before the
  // first zero byte.
  // True on failure: the length or the bytes run past the end.
  [[nodiscard]] bool readString(std::string& out) {
    uint32_t length = 0;
    if (readU32(length)) return true;
    uint64_t stored = static_cast<uint64_t>(length) + 1;
    if (stored > left()) return true;
    out.assign(p_, ::strnlen(p_, static_cast<size_t>(stored)));
    p_ += stored;
    return false;
  }

  size_t left() const { return static_cast<size_t>(end_ - p_); }

 private:
  const char* p_;
  const char* end_;
};

// Counts are signed in the format: zero or less means none.
uint32_t entryCount(uint32_t raw) { return static_cast<int32_t>(raw) <= 0 ? 0 : raw; }

}  // namespace

bool isCompiledScript(const char* data, size_t size) {
  return size >= 5 && data[0] == 'O' && data[1] == 'S' && data[2] == 'B' && data[4] == 0;
}

bool appendCompiledScript(const char* data, size_t size, std::vector<CScriptBlock>& blocks,
                          CLabelMap& labels) {
  if (size < 5) return true;
  CReader reader(data + 5, size - 5);
  uint32_t count = 0;
  if (reader.readU32(count)) return true;
  count = entryCount(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t kind = 0;
    std::string name;
    if (reader.readU32(kind) || reader.readString(name)) return true;
    if (kind == 1) {
      labels[name] = static_cast<int>(blocks.size());
      continue;
    }
    if (kind != 0) continue;
    uint32_t line = 0;
    uint32_t attributeCount = 0;
    if (reader.readU32(line) || reader.readU32(attributeCount)) return true;
    CScriptBlock block(std::move(name), static_cast<int32_t>(line));
    attributeCount = entryCount(attributeCount);
    for (uint32_t a = 0; a < attributeCount; ++a) {
      std::string key;
      std::string value;
      if (reader.readString(key) || reader.readString(value)) return true;
      // A name given twice keeps its first value.
      if (!block.attributes.contains(key)) block.attributes.set(std::move(key), std::move(value));
    }
    blocks.push_back(std::move(block));
  }
  return false;
}
