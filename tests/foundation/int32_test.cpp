/*
 * Tests for strtol32, strtoul32 and atoi32, which convert text to 32-bit integers in the manner of
 * the C library functions. Values beyond the range clamp: the signed form stops at INT32_MAX or
 * INT32_MIN, and the unsigned form gives all ones. The end pointer still moves past every digit
 * read. Base 0 picks octal or hex from the prefix, and an invalid base or text with no digits
 * consumes nothing.
 */
#include "foundation/int32.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// consumed counts every digit even after overflow, so the 23-digit string reports 23 although its
// value stops at INT32_MAX.
struct LongCase {
  const char* text;
  int base;
  int32_t value;
  int consumed;  // bytes up to *end
};

TEST(Int32, StrtolSaturatesAtThirtyTwoBits) {
  const LongCase cases[] = {
      {"123", 10, 123, 3},
      {"  -42x", 10, -42, 5},
      {"\t\n\v\f\r+7", 10, 7, 7},
      {"2147483647", 10, INT32_MAX, 10},
      {"2147483648", 10, INT32_MAX, 10},
      {"4294967296", 10, INT32_MAX, 10},
      {"99999999999999999999999", 10, INT32_MAX, 23},
      {"-2147483648", 10, INT32_MIN, 11},
      {"-2147483649", 10, INT32_MIN, 11},
      {"-4294967296", 10, INT32_MIN, 11},
      {"7FFFFFFF", 16, INT32_MAX, 8},
      {"FFFFFFFF", 16, INT32_MAX, 8},
      {"0xFFFFFFFF", 16, INT32_MAX, 10},
      {"-80000000", 16, INT32_MIN, 9},
      {"-0x80000001", 16, INT32_MIN, 11},
      {"0x1fg", 16, 31, 4},
      {"0x", 16, 0, 1},   // the "0" is the number, "x" is not a digit
      {"0xg", 0, 0, 1},
      {"010", 0, 8, 3},
      {"0x10", 0, 16, 4},
      {"19", 0, 19, 2},
      {"0x10", 10, 0, 1},
      {"zz", 36, 35 * 36 + 35, 2},
      {"101", 2, 5, 3},
      {"", 10, 0, 0},
      {"abc", 10, 0, 0},
      {"-", 10, 0, 0},
      {"  +", 10, 0, 0},
      {"5", 1, 0, 0},    // invalid base
      {"5", 37, 0, 0},
  };
  for (const auto& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(strtol32(c.text, &end, c.base), c.value) << '"' << c.text << "\" base " << c.base;
    // When no digits are read, the end pointer is left at the start of the text ("-" and "  +"
    // consume 0), as strtol does.
    EXPECT_EQ(end - c.text, c.consumed) << '"' << c.text << "\" base " << c.base;
  }
}

// The unsigned form negates modulo 2^32, so "-4294967295" gives 2^32 - 4294967295 = 1. A magnitude
// that itself overflows, such as "-4294967296", gives all ones.
TEST(Int32, StrtoulGivesAllOnesOnOverflowAndNegatesModulo) {
  const struct {
    const char* text;
    int base;
    uint32_t value;
  } cases[] = {
      {"4294967295", 10, 0xFFFFFFFFu},
      {"4294967296", 10, 0xFFFFFFFFu},
      {"18446744073709551616", 10, 0xFFFFFFFFu},
      {"-1", 10, 0xFFFFFFFFu},
      {"-4294967295", 10, 1u},
      {"-4294967296", 10, 0xFFFFFFFFu},
      {"2147483648", 10, 0x80000000u},
      {" 12", 10, 12u},
      {"0x1F", 16, 31u},
      {"1f", 16, 31u},
      {"100000000", 16, 0xFFFFFFFFu},
      {"x", 16, 0u},
  };
  // A null end pointer is accepted when the caller does not need the position.
  for (const auto& c : cases) EXPECT_EQ(strtoul32(c.text, nullptr, c.base), c.value) << c.text;
}

// Decimal only: "0x10" stops at the x and gives 0. A null pointer and an empty string both give 0,
// and a std::string overload exists.
TEST(Int32, AtoiIsDecimalAndSaturating) {
  EXPECT_EQ(atoi32("4294967296"), INT32_MAX);
  EXPECT_EQ(atoi32("-99999999999"), INT32_MIN);
  EXPECT_EQ(atoi32(" -12abc"), -12);
  EXPECT_EQ(atoi32("0x10"), 0);
  EXPECT_EQ(atoi32(""), 0);
  EXPECT_EQ(atoi32(std::string("77")), 77);
  EXPECT_EQ(atoi32(static_cast<const char*>(nullptr)), 0);
}

}  // namespace
