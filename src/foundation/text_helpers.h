// Byte-string helpers for text in the game's character code. The engine keeps
// text as bytes in Shift_JIS (CP932), EUC-JP or UTF-8 and never converts it for
// ordinary processing, so every walker here must step over multibyte
// characters whole and must never take a terminating zero byte as a trail byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lead_bytes.h"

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

// Letters to change, add or drop to make one name the other: what a
// misspelt key or attribute is matched to its nearest real name by. Names
// are short, so the plain table is enough.
size_t editDistance(std::string_view a, std::string_view b);

// Of `names` (each a text, or anything `nameOf` makes one of), the one
// fewest edits from `name` and fewer than `limit`, the first of equals;
// null when none is that near. An equal name is at 0 edits: the caller
// that looks only for misspellings compares it first.
template <typename Names, typename NameOf>
auto nearestName(std::string_view name, const Names& names, NameOf nameOf, size_t limit)
    -> decltype(&*std::begin(names)) {
  decltype(&*std::begin(names)) nearest = nullptr;
  for (const auto& candidate : names) {
    const size_t distance = editDistance(name, nameOf(candidate));
    if (distance < limit) {
      limit = distance;
      nearest = &candidate;
    }
  }
  return nearest;
}
