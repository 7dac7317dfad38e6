// Number parsing with the integer widths of a 32-bit C runtime, where long is
// 32 bits. Scripts, saved values and tag attributes were written against that
// runtime, so "4294967296" must saturate exactly as it did there instead of
// fitting into a 64-bit long.
#pragma once

#include <cstdint>
#include <string>

// strtol with a 32-bit long: leading white space (space, \t, \n, \v, \f, \r)
// is skipped, then an optional sign and the digits of `base` (0 picks 8, 10 or
// 16 from the prefix; 16 also accepts a "0x" prefix). A value beyond the range
// saturates at INT32_MAX or INT32_MIN. No digits give 0 with *end == text;
// otherwise *end points behind the last digit. An invalid base gives 0.
int32_t strtol32(const char* text, const char** end = nullptr, int base = 10);

// strtoul with a 32-bit unsigned long: as strtol32, but a magnitude beyond 32
// bits gives 0xFFFFFFFF and a leading "-" negates the value modulo 2^32
// ("-1" gives 0xFFFFFFFF).
uint32_t strtoul32(const char* text, const char** end = nullptr, int base = 10);

// atoi as the 32-bit runtime does it: decimal, saturating.
int32_t atoi32(const char* text);

inline int32_t atoi32(const std::string& text) { return atoi32(text.c_str()); }
inline int32_t strtol32(const std::string& text, int base) { return strtol32(text.c_str(), nullptr, base); }
inline uint32_t strtoul32(const std::string& text, int base) { return strtoul32(text.c_str(), nullptr, base); }
