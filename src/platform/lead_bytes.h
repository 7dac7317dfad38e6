// Lead bytes of the engine's three multibyte character codes. Both the
// text helpers and the native file-name boundary step over characters with
// them, so the tables live at the bottom of the library order.
#pragma once

#include <array>
#include <cstdint>

// Charset kinds: anything other than these three makes every byte a
// single-byte character.
constexpr int kCharsetShiftJis = 0;
constexpr int kCharsetEucJp = 1;
constexpr int kCharsetUtf8 = 2;

namespace text_detail {

// extra[kind][byte]: number of bytes after a lead byte, 0 for a single byte.
struct LeadTables {
  std::array<std::array<uint8_t, 256>, 3> extra{};
};

constexpr LeadTables makeLeadTables() {
  LeadTables t;
  for (int b = 0; b < 256; ++b) {
    t.extra[0][b] = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 1 : 0;
    t.extra[1][b] = ((b >= 0xA1 && b <= 0xF4) || b == 0x8E) ? 1 : 0;
    int ones = 0;
    for (int bit = 7; bit >= 0 && ((b >> bit) & 1); --bit) ++ones;
    // A continuation byte (one leading 1 bit) stands alone.
    t.extra[2][b] = ones >= 2 ? static_cast<uint8_t>(ones - 1) : 0;
  }
  return t;
}

inline constexpr LeadTables kLeadTables = makeLeadTables();

}  // namespace text_detail

// Bytes that follow `byte` when it begins a multibyte character of the given
// kind, 0 when it stands alone.
inline int leadExtraBytes(unsigned char byte, int charsetKind) {
  if (static_cast<unsigned>(charsetKind) > 2u) return 0;
  return text_detail::kLeadTables.extra[charsetKind][byte];
}

// True when `byte` begins a multibyte character; `extraBytes` (when given)
// receives the number of bytes that follow it, and is written only on true.
inline bool isLeadByte(unsigned char byte, int* extraBytes = nullptr, int charsetKind = kCharsetShiftJis) {
  int n = leadExtraBytes(byte, charsetKind);
  if (n == 0) return false;
  if (extraBytes) *extraBytes = n;
  return true;
}
