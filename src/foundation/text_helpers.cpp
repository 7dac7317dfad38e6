/*
 * Walks byte strings in the charset kind given, stepping over each multibyte character whole
 * through charLength, so case mapping, splitting, scanning and substring counts act only on
 * single-byte characters and never cut one apart. replaceAll copies spans found by byte search, so
 * it follows character boundaries with CharBoundaryTracker instead. The hexadecimal, Base64,
 * HMAC-SHA1, URL-escape and edit-distance helpers treat text as plain bytes.
 */
#include "foundation/text_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "foundation/sha1.h"

namespace {

unsigned char byteAt(const char* text, size_t i) { return static_cast<unsigned char>(text[i]); }

// Length of the character starting at text[i] (which is not the terminator):
// a lead byte and its trail bytes, cut short by the terminating zero byte so
// that no walker ever steps over it.
size_t charLength(const char* text, size_t i, int charsetKind) {
  // Example: a lead byte announcing one trail byte gives 2, but gives 1 when the next byte is the
  // terminator, so i + n never passes the zero.
  const int extra = leadExtraBytes(byteAt(text, i), charsetKind);
  size_t n = 1;
  while (n <= static_cast<size_t>(extra) && text[i + n] != '\0') ++n;
  return n;
}

// Follows where characters begin while bytes are fed one by one, the way a
// walk from the start of a text would see them.
class CharBoundaryTracker {
 public:
  explicit CharBoundaryTracker(int charsetKind) : kind_(charsetKind) {}
  // True when the next byte would be a trail byte of a multibyte character.
  bool insideCharacter() const { return !ended_ && pendingTrail_ > 0; }
  void feed(unsigned char byte) {
    if (ended_) return;
    // A zero byte ends the walk for good: later bytes are ignored and insideCharacter stays false,
    // as a walker stops at the terminator.
    if (byte == 0) {
      ended_ = true;
    } else if (pendingTrail_ > 0) {
      --pendingTrail_;
    } else {
      pendingTrail_ = leadExtraBytes(byte, kind_);
    }
  }
  void feed(const std::string& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) feed(static_cast<unsigned char>(bytes[i]));
  }

 private:
  int kind_;
  int pendingTrail_ = 0;
  bool ended_ = false;
};

// Only single-byte characters in from..to are mapped, so a trail byte equal to an ASCII letter is
// copied unchanged. The walk stops at the first zero byte, dropping anything after one embedded in
// the string.
std::string mapAsciiLetters(const std::string& text, int charsetKind, char from, char to, int delta) {
  const char* p = text.c_str();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; p[i] != '\0';) {
    const size_t n = charLength(p, i, charsetKind);
    if (n == 1 && p[i] >= from && p[i] <= to)
      out += static_cast<char>(p[i] + delta);
    else
      out.append(p + i, n);
    i += n;
  }
  return out;
}

}  // namespace

// Gives 0 when the byte at index is a single-byte character, its 1-based place when it lies in a
// multibyte character (1 for the lead), and -1 for a negative index or one at or past the
// terminator. Example: a single-byte character followed by a two-byte one gives 2 for index 2.
int charBytePosition(const char* text, int index, int charsetKind) {
  if (index < 0) return -1;
  const auto target = static_cast<size_t>(index);
  for (size_t i = 0; text[i] != '\0';) {
    if (!isLeadByte(byteAt(text, i), nullptr, charsetKind)) {
      if (i == target) return 0;
      ++i;
      continue;
    }
    const size_t n = charLength(text, i, charsetKind);
    if (target >= i && target < i + n) return static_cast<int>(target - i) + 1;
    i += n;
  }
  return -1;
}

std::string intToString(int value) { return std::to_string(value); }

std::string intToHexString(int value, bool prefix, bool upperCase) {
  // Room for "0x", eight digits and the terminator; a negative value prints as its unsigned bits,
  // so -1 gives ffffffff where unsigned is 32 bits.
  char buffer[16];
  const auto bits = static_cast<unsigned>(value);
  if (prefix)
    std::snprintf(buffer, sizeof buffer, upperCase ? "0x%X" : "0x%x", bits);
  else
    std::snprintf(buffer, sizeof buffer, upperCase ? "%X" : "%x", bits);
  return buffer;
}

std::string toLowerAscii(const std::string& text, int charsetKind) {
  return mapAsciiLetters(text, charsetKind, 'A', 'Z', 'a' - 'A');
}

std::string toUpperAscii(const std::string& text, int charsetKind) {
  return mapAsciiLetters(text, charsetKind, 'a', 'z', 'A' - 'a');
}

// An occurrence that starts on a trail byte of a multibyte character is not
// replaced. Character boundaries are those of the text as rewritten so far
// (replacements included), and inserted text is never searched again.
std::string replaceAll(const std::string& text, const std::string& search, const std::string& replacement,
                       int charsetKind) {
  // An empty search matches at pos without advancing, so the loop below would never end.
  if (search.empty()) return text;
  std::string out;
  CharBoundaryTracker tracker(charsetKind);
  size_t pos = 0;
  for (size_t p; (p = text.find(search, pos)) != std::string::npos;) {
    out.append(text, pos, p - pos);
    tracker.feed(text, pos, p);
    // An occurrence starting on a trail byte: only that one byte is copied, so a later occurrence
    // overlapping it is still tried.
    if (tracker.insideCharacter()) {
      out += text[p];
      tracker.feed(static_cast<unsigned char>(text[p]));
      pos = p + 1;
      continue;
    }
    out += replacement;
    // A replacement ending in a lead byte makes the next text byte a trail byte, so a match
    // starting there is skipped.
    tracker.feed(replacement, 0, replacement.size());
    pos = p + search.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string substrByChars(const char* text, int first, int count, int charsetKind) {
  size_t i = 0;
  // A negative first or count skips or takes nothing; both loops stop at the terminator, so a
  // range past the end is cut short, down to empty.
  for (int skipped = 0; skipped < first && text[i] != '\0'; ++skipped) i += charLength(text, i, charsetKind);
  const size_t start = i;
  for (int taken = 0; taken < count && text[i] != '\0'; ++taken) i += charLength(text, i, charsetKind);
  return std::string(text + start, i - start);
}

void splitWithEscapes(const char* text, std::vector<std::string>& out, const std::string& separator,
                      const std::string& escapes, int charsetKind) {
  // out is appended to, never cleared, and gains at least one element: an empty text adds one
  // empty string.
  out.emplace_back();
  std::string pending;
  const auto flush = [&] {
    out.back() += pending;
    pending.clear();
  };
  const auto separatorAt = [&](size_t i) {
    if (separator.empty()) return false;  // an empty separator never splits
    for (size_t k = 0; k < separator.size(); ++k)
      if (text[i + k] == '\0' || text[i + k] != separator[k]) return false;
    return true;
  };
  for (size_t i = 0; text[i] != '\0';) {
    const char c = text[i];
    // Escapes are tested before the separator and only at character starts, so bytes inside
    // multibyte characters are neither.
    if (escapes.find(c) != std::string::npos) {
      flush();
      const char next = text[i + 1];
      if (next == '\0') break;  // a trailing escape character is dropped
      if (next == '\n') {
        ++i;  // the newline is examined as an ordinary byte
      } else {
        // The escaped byte is kept without its escape and never splits. Example: separator "," and
        // escapes "\" turn a\,b,c into "a,b" and "c".
        pending += next;
        i += 2;
      }
    } else if (separatorAt(i)) {
      flush();
      out.emplace_back();
      i += separator.size();
    } else {
      const size_t n = charLength(text, i, charsetKind);
      pending.append(text + i, n);
      i += n;
    }
  }
  flush();
}

void split(const char* text, std::vector<std::string>& out, const std::string& separator, int charsetKind) {
  splitWithEscapes(text, out, separator, std::string(), charsetKind);
}

void joinStrings(const std::vector<std::string>& list, std::string& out, const std::string& separator) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += separator;
    out += list[i];
  }
}

size_t scanToChar(const char* text, char c, int charsetKind, std::string* out) {
  size_t i = 0;
  while (text[i] != '\0') {
    // c is matched only at single-byte characters, so a lead or trail byte equal to c is passed
    // over. When c is absent or is the zero byte, the length of the text is returned.
    if (isLeadByte(byteAt(text, i), nullptr, charsetKind)) {
      i += charLength(text, i, charsetKind);
    } else if (text[i] == c) {
      break;
    } else {
      ++i;
    }
  }
  if (out) out->assign(text, i);
  return i;
}

std::string base64Encode(const void* data, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  // Three bytes make four characters; a final one or two bytes are padded with "==" or "=", so "M"
  // gives "TQ==" and "Man" gives "TWFu".
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (length - i == 1) {
    const uint32_t v = uint32_t{p[i]} << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (length - i == 2) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string hmacSha1Base64(const std::string& key, const std::string& message) {
  constexpr size_t kBlockSize = 64;
  // Keys under 20 bytes give an empty string. A key over 64 bytes is replaced by its 20-byte SHA-1
  // digest, and block stays zero-padded to 64 bytes either way.
  if (key.size() < 20) return std::string();
  std::array<uint8_t, kBlockSize> block{};
  if (key.size() > kBlockSize) {
    const CSha1::Digest keyDigest = CSha1::hash(key.data(), key.size());
    std::copy(keyDigest.begin(), keyDigest.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<uint8_t, kBlockSize> pad;
  CSha1 sha;
  // Inner hash over key XOR 0x36 and the message, outer over key XOR 0x5C and the inner digest.
  // The 20-byte result encodes to 28 Base64 characters ending in one "=".
  for (size_t i = 0; i < kBlockSize; ++i) pad[i] = block[i] ^ 0x36;
  sha.update(pad.data(), pad.size());
  sha.update(message.data(), message.size());
  const CSha1::Digest inner = sha.finish();
  sha.reset();
  for (size_t i = 0; i < kBlockSize; ++i) pad[i] = block[i] ^ 0x5C;
  sha.update(pad.data(), pad.size());
  sha.update(inner.data(), inner.size());
  const CSha1::Digest outer = sha.finish();
  return base64Encode(outer.data(), outer.size());
}

std::string urlEncode(const std::string& text) {
  std::string out;
  // Unreserved bytes stay and every other byte, space included, becomes upper-case "%XX", so "+"
  // becomes "%2B" and urlDecode restores it. The walk stops at an embedded zero byte.
  for (const char* p = text.c_str(); *p != '\0'; ++p) {
    const char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      out += escaped;
    }
  }
  return out;
}

// "%" takes the next two characters read as a base-16 number the way strtol
// reads them, so "%4G" gives 0x04 and "%G1" a zero byte. An escape cut short
// by the end of the text is kept as it stands.
std::string urlDecode(const std::string& text) {
  std::string out;
  const char* p = text.c_str();
  for (size_t i = 0; p[i] != '\0'; ++i) {
    if (p[i] == '+') {
      out += ' ';
    } else if (p[i] == '%') {
      if (p[i + 1] == '\0' || p[i + 2] == '\0') {
        out += p + i;
        break;
      }
      const char digits[3] = {p[i + 1], p[i + 2], '\0'};
      out += static_cast<char>(std::strtol(digits, nullptr, 16));
      i += 2;
    } else {
      out += p[i];
    }
  }
  return out;
}

size_t editDistance(std::string_view a, std::string_view b) {
  // One row of the edit table: row[j] is the distance from the first i letters of a to the first j
  // of b, and diagonal carries the previous row's row[j - 1]. Example: "WIDHT" to "WIDTH" is 2,
  // since a swap counts as two changes.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}
