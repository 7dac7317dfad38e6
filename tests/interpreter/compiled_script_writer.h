// Test-only writer of compiled scenario files. The engine reads this form
// but never writes it; tests build fixtures with it, including malformed
// ones (any kind number, counts that lie, files cut anywhere).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CompiledScriptWriter {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  CompiledScriptWriter& tag(const std::string& name, uint32_t line, const Attributes& attributes) {
    return tagWithCount(name, line, static_cast<uint32_t>(attributes.size()), attributes);
  }
  CompiledScriptWriter& tagWithCount(const std::string& name, uint32_t line, uint32_t count,
                                     const Attributes& attributes) {
    u32(entries_, 0);
    str(entries_, name);
    u32(entries_, line);
    u32(entries_, count);
    for (const auto& [key, value] : attributes) {
      str(entries_, key);
      str(entries_, value);
    }
    ++count_;
    return *this;
  }
  CompiledScriptWriter& label(const std::string& name) { return entry(1, name); }
  // An entry of any kind with just its string.
  CompiledScriptWriter& entry(uint32_t kind, const std::string& name) {
    u32(entries_, kind);
    str(entries_, name);
    ++count_;
    return *this;
  }
  // Raw bytes appended to the entries (a lying length, a cut record).
  CompiledScriptWriter& raw(const std::string& bytes) {
    entries_ += bytes;
    return *this;
  }

  // The file; `count` replaces the real number of entries when given.
  std::string bytes(int64_t count = -1, char version = 1) const {
    std::string out = "OSB";
    out += version;
    out += '\0';
    u32(out, count < 0 ? count_ : static_cast<uint32_t>(count));
    return out + entries_;
  }

  static void u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  static void str(std::string& out, const std::string& s) {
    u32(out, static_cast<uint32_t>(s.size()));
    out += s;
    out += '\0';
  }

 private:
  std::string entries_;
  uint32_t count_ = 0;
};
