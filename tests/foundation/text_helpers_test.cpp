#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

TEST(LeadBytes, ShiftJisEucAndUtf8Tables) {
  int extra = -1;
  EXPECT_TRUE(isLeadByte(0x82, &extra, kCharsetShiftJis));
  EXPECT_EQ(1, extra);
  EXPECT_FALSE(isLeadByte(0xA0, nullptr, kCharsetShiftJis));
  EXPECT_TRUE(isLeadByte(0x8E, nullptr, kCharsetEucJp));
  EXPECT_TRUE(isLeadByte(0xE3, &extra, kCharsetUtf8));
  EXPECT_EQ(2, extra);
  EXPECT_TRUE(isLeadByte(0xFF, &extra, kCharsetUtf8));
  EXPECT_EQ(7, extra);
  EXPECT_FALSE(isLeadByte(0x41, nullptr, 3));
}
