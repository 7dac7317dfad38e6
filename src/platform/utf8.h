// Strict UTF-8 decoding: the checks every place that must tell UTF-8 from
// other byte text shares.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the sequence at the start of `p` (`length` bytes available). Returns
// its byte count and sets codePoint, or 0 when the bytes are no valid UTF-8:
// a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate or a code point past U+10FFFF.
inline size_t decodeUtf8(const unsigned char* p, size_t length, uint32_t& codePoint) {
  if (length == 0) return 0;
  const unsigned char c = p[0];
  if (c < 0x80) {
    codePoint = c;
    return 1;
  }
  size_t extra;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (length - 1 < extra) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  codePoint = cp;
  return extra + 1;
}

// The bytes of one unit at the start of `p` (`length` > 0): a valid
// sequence whole, else its longest start that some valid sequence begins
// with, at least one byte, so that a character cut short or broken off
// counts once and the byte that broke it begins the next unit.
inline size_t utf8UnitLength(const unsigned char* p, size_t length) {
  uint32_t codePoint;
  if (const size_t whole = decodeUtf8(p, length, codePoint)) return whole;
  // A start of two or three bytes is a true one when continuation bytes
  // after it complete it (the lowest, 0x80, fits any place past the second).
  for (size_t k = length < 3 ? length : 3; k > 1; --k) {
    unsigned char probe[4] = {0x80, 0x80, 0x80, 0x80};
    for (size_t i = 0; i < k; ++i) probe[i] = p[i];
    if (decodeUtf8(probe, sizeof probe, codePoint) > k) return k;
  }
  return 1;
}

// True when all `length` bytes are valid UTF-8; hasMultibyte (when given)
// tells whether any sequence was longer than one byte.
inline bool isValidUtf8(const char* text, size_t length, bool* hasMultibyte = nullptr) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  bool multibyte = false;
  for (size_t i = 0; i < length;) {
    uint32_t cp;
    size_t n = decodeUtf8(p + i, length - i, cp);
    if (n == 0) return false;
    multibyte |= n > 1;
    i += n;
  }
  if (hasMultibyte) *hasMultibyte = multibyte;
  return true;
}
