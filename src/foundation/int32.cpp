/*
 * Parses integers the way a 32-bit C runtime does. One shared scanner skips blanks, reads the
 * sign, picks the base and reads digits, noting when the magnitude passes 32 bits. strtol32 turns
 * that result into a saturated signed value, strtoul32 into a wrapped unsigned one, and atoi32 is
 * strtol32 in base 10.
 */
#include "foundation/int32.h"

namespace {

struct Parsed {
  uint32_t magnitude = 0;
  bool negative = false;
  bool overflow = false;
  const char* end = nullptr;
};

bool isCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every valid base (at most 36), so the digit loop stops at any non-digit byte,
  // including the terminating zero.
  return 99;
}

bool hasHexPrefix(const char* p) {
  // A third byte must be a hex digit: with "0xg" the prefix is not taken, the "0" is read as the
  // number and *end points at the 'x'.
  return p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(static_cast<unsigned char>(p[2])) < 16;
}

// The shared scanner of strtol32 and strtoul32. It only looks at bytes up to
// the terminating zero, which no digit, sign or space test accepts.
Parsed parse(const char* text, int base) {
  Parsed r;
  r.end = text;
  if (!text || base < 0 || base == 1 || base > 36) return r;
  const char* p = text;
  while (isCSpace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') {
    r.negative = *p == '-';
    ++p;
  }
  if (base == 0) {
    if (hasHexPrefix(p)) {
      base = 16;
      p += 2;
    } else {
      // A leading '0' picks octal and is then read as an octal digit itself, so "0" alone still
      // has one digit.
      base = *p == '0' ? 8 : 10;
    }
  } else if (base == 16 && hasHexPrefix(p)) {
    p += 2;
  }
  const char* digits = p;
  uint64_t value = 0;
  for (int d; (d = digitValue(static_cast<unsigned char>(*p))) < base; ++p) {
    // After overflow the value stops growing, but the digits are still consumed so that end lands
    // behind the last one. Before the check the value is at most 0xFFFFFFFF, and times 36 plus 35
    // still fits in 64 bits.
    if (!r.overflow) {
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      if (value > 0xFFFFFFFFull) r.overflow = true;
    }
  }
  if (p == digits) {
    // Without digits the sign counts for nothing: the magnitude stays 0 and end stays at text.
    r.negative = false;
    return r;  // no digits: end stays at the start of the text
  }
  r.magnitude = static_cast<uint32_t>(value);
  r.end = p;
  return r;
}

}  // namespace

int32_t strtol32(const char* text, const char** end, int base) {
  Parsed r = parse(text, base);
  if (end) *end = r.end;
  if (r.negative) {
    // 0x80000000 is still allowed here: "-2147483648" gives 0u - 0x80000000, which is INT32_MIN
    // exactly; "-2147483649" saturates.
    if (r.overflow || r.magnitude > 0x80000000u) return INT32_MIN;
    return static_cast<int32_t>(0u - r.magnitude);
  }
  if (r.overflow || r.magnitude > 0x7FFFFFFFu) return INT32_MAX;
  return static_cast<int32_t>(r.magnitude);
}

uint32_t strtoul32(const char* text, const char** end, int base) {
  Parsed r = parse(text, base);
  if (end) *end = r.end;
  if (r.overflow) return 0xFFFFFFFFu;
  // Negation is modulo 2^32: "-1" gives 0u - 1, which is 0xFFFFFFFF.
  return r.negative ? 0u - r.magnitude : r.magnitude;
}

int32_t atoi32(const char* text) { return strtol32(text, nullptr, 10); }
