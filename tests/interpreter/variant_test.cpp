/*
 * Tests CVariant, a value held as an int or as text with the other form derived on demand. It
 * covers how text reads as a 32-bit number, the stricter isNumber test, which form the last setter
 * leaves, and equalsInt.
 */
#include "interpreter/variant.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(Variant, NewVariantReadsAsIntegerZero) {
  CVariant v;
  EXPECT_FALSE(v.isString());
  EXPECT_TRUE(v.isNumber());
  EXPECT_EQ(v.getInt(), 0);
  EXPECT_EQ(v.getString(), "0");
}

TEST(Variant, TextReadsAsThirtyTwoBitUnsignedNumber) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"abc", 0},         {" 12", 12},        {"0x1F", 31},         {"0X1f", 31},       {"-5", -5},
      {"12abc", 12},      {"", 0},            {"0x", 0},            {"-0x5", 0},        {"4294967295", -1},
      {"99999999999", -1}, {"2147483648", INT_MIN}, {"0xFFFFFFFF", -1}, {"0x100000000", -1}, {"-1", -1},
  };
  // Leading spaces are skipped and trailing junk ignored, with hex after "0x" or "0X". Values
  // beyond 32 bits give -1, "2147483648" wraps to INT_MIN, "-0x5" reads as 0, and the text itself
  // is kept unchanged.
  for (const auto& c : cases) {
    CVariant v;
    v.setString(c.text);
    EXPECT_EQ(v.getInt(), c.value) << '"' << c.text << '"';
    EXPECT_TRUE(v.isString());
    EXPECT_EQ(v.getString(), c.text);
  }
}

TEST(Variant, IsNumberFollowsTheTextRules) {
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"", false},   {"0", true},     {"-12", true},  {"-", true},    {"0x", true},  {"0X1f", true},
      {"0x1G", false}, {" 1", false}, {"+1", false},  {"1 ", false},  {"12a", false}, {"--1", false},
      {"1.5", false},
  };
  // isNumber accepts an optional minus followed by digits, or "0x" followed by hex digits, with
  // nothing else. Either body may be empty, so "-" and "0x" count, while "", spaces, "+", a second
  // minus and "1.5" do not.
  for (const auto& c : cases) {
    CVariant v;
    v.setString(c.text);
    EXPECT_EQ(v.isNumber(), c.number) << '"' << c.text << '"';
  }
}

TEST(Variant, LastSetFormWinsAndTheOtherIsRederived) {
  CVariant v;
  v.setString("0x10");
  EXPECT_EQ(v.getInt(), 16);
  v.setInt(-7);
  EXPECT_FALSE(v.isString());
  EXPECT_EQ(v.getString(), "-7");
  v.setInt(8);
  EXPECT_EQ(v.getString(), "8");  // cache follows the new value
  v.setString("9");
  EXPECT_EQ(v.getInt(), 9);
}

TEST(Variant, EqualsIntNeedsANumber) {
  CVariant v;
  v.setInt(5);
  EXPECT_TRUE(v.equalsInt(5));
  EXPECT_FALSE(v.equalsInt(6));
  v.setString("0x5");
  EXPECT_TRUE(v.equalsInt(5));
  v.setString(" 5");
  EXPECT_FALSE(v.equalsInt(5));
  v.setString("abc");
  EXPECT_FALSE(v.equalsInt(0));
}

}  // namespace
