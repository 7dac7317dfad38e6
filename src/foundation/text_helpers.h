// Byte-string helpers for text in the game's character code. The engine keeps
// text as bytes in Shift_JIS (CP932), EUC-JP or UTF-8 and never converts it for
// ordinary processing, so every walker here must step over multibyte
// characters whole and must never take a terminating zero byte as a trail byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

int charBytePosition(const char* text, int index, int charsetKind = kCharsetShiftJis);

std::string intToString(int value);
std::string intToHexString(int value, bool prefix, bool upperCase);

std::string toLowerAscii(const std::string& text, int charsetKind = kCharsetShiftJis);
std::string toUpperAscii(const std::string& text, int charsetKind = kCharsetShiftJis);
std::string replaceAll(const std::string& text, const std::string& search, const std::string& replacement,
                       int charsetKind = kCharsetShiftJis);
std::string substrByChars(const char* text, int first, int count, int charsetKind = kCharsetShiftJis);

void splitWithEscapes(const char* text, std::vector<std::string>& out, const std::string& separator,
                      const std::string& escapes, int charsetKind = kCharsetShiftJis);
void split(const char* text, std::vector<std::string>& out, const std::string& separator,
           int charsetKind = kCharsetShiftJis);
void joinStrings(const std::vector<std::string>& list, std::string& out, const std::string& separator);

// Position of the first `c` outside multibyte characters, or of the
// terminating zero byte.
size_t scanToChar(const char* text, char c, int charsetKind = kCharsetShiftJis, std::string* out = nullptr);

std::string base64Encode(const void* data, size_t length);
std::string hmacSha1Base64(const std::string& key, const std::string& message);
std::string urlEncode(const std::string& text);
std::string urlDecode(const std::string& text);
