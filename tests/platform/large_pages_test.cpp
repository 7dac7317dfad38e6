// Buffers on large pages behave as ordinary memory: contents survive growth
// across the size where they move to their own mapping and back, copies
// stand alone, and a mapping starts on a large page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_pages.h"

namespace {

template <class T>
using LargeVector = std::vector<T, large_pages::Allocator<T>>;

TEST(LargePagesTest, VectorsKeepTheirContentsWhileGrowingPastTheThresholdAndWhenCopied) {
  LargeVector<uint32_t> values;
  const size_t count = large_pages::kThreshold / sizeof(uint32_t) * 3 + 7;  // small, then mapped
  for (size_t i = 0; i < count; ++i) values.push_back(static_cast<uint32_t>(i * 2654435761u));
  ASSERT_GE(values.capacity() * sizeof(uint32_t), large_pages::kThreshold);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % (uintptr_t(2) << 20), 0u);

  LargeVector<uint32_t> copy = values;
  values.assign(values.size(), 0);
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(copy[i], static_cast<uint32_t>(i * 2654435761u)) << i;

  // Shrunk below the threshold: back to plain memory, contents kept.
  copy.resize(10);
  copy.shrink_to_fit();
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(copy[i], static_cast<uint32_t>(i * 2654435761u));
}

TEST(LargePagesTest, StringsAppendAcrossTheThreshold) {
  std::basic_string<char, std::char_traits<char>, large_pages::Allocator<char>> text;
  std::string expected;
  for (int i = 0; expected.size() < large_pages::kThreshold + 12345; ++i) {
    const std::string piece = std::to_string(i) + ",";
    text.append(piece);
    expected += piece;
  }
  ASSERT_EQ(text.size(), expected.size());
  EXPECT_TRUE(std::equal(text.begin(), text.end(), expected.begin()));
  // Odd sizes round trip through allocate and release.
  for (size_t bytes : {size_t(0), size_t(1), large_pages::kThreshold - 1, large_pages::kThreshold,
                       large_pages::kThreshold + 1, (size_t(2) << 20) * 5 + 3}) {
    auto* p = static_cast<unsigned char*>(large_pages::allocate(bytes));
    ASSERT_NE(p, nullptr);
    if (bytes) {
      p[0] = 1;
      p[bytes - 1] = 2;
    }
    large_pages::release(p, bytes);
  }
}

TEST(LargePagesTest, AnEstimatedBufferKeepsItsContentsWhenItsUnusedTailIsGivenBackAndGrowsOn) {
  // Small estimates stay as they are; from a megabyte on they take
  // a mapping of their own.
  EXPECT_EQ(large_pages::reservation<uint64_t>(1000), 1000u);
  EXPECT_EQ(large_pages::reservation<uint64_t>(large_pages::kWorthwhile / 8) * 8, large_pages::kThreshold);
  EXPECT_EQ(large_pages::reservation<char>(large_pages::kThreshold * 3), large_pages::kThreshold * 3);

  for (const size_t used : {size_t(0), size_t(1), size_t(4095), size_t(300000), large_pages::kThreshold / 4 - 1}) {
    LargeVector<uint32_t> values;
    values.reserve(large_pages::reservation<uint32_t>(large_pages::kWorthwhile / 4));
    ASSERT_GE(values.capacity() * sizeof(uint32_t), large_pages::kThreshold);
    for (size_t i = 0; i < used; ++i) values.push_back(static_cast<uint32_t>(i * 2654435761u));
    const uint32_t* before = values.data();
    large_pages::releaseTail(values);
    for (size_t i = 0; i < used; ++i) ASSERT_EQ(values[i], static_cast<uint32_t>(i * 2654435761u)) << used << " " << i;
    // The room given back is still the buffer's: it fills again, in place.
    const size_t more = values.capacity() - values.size();
    for (size_t i = 0; i < more; ++i) values.push_back(7);
    EXPECT_EQ(values.data(), before);
    for (size_t i = 0; i < used; ++i) ASSERT_EQ(values[i], static_cast<uint32_t>(i * 2654435761u)) << used << " " << i;
    EXPECT_EQ(values.back(), 7u);
  }

  // A string keeps its terminating zero.
  std::basic_string<char, std::char_traits<char>, large_pages::Allocator<char>> text;
  text.reserve(large_pages::reservation<char>(large_pages::kWorthwhile));
  text.assign(8191, 'x');
  large_pages::releaseTail(text);
  EXPECT_EQ(text.c_str()[8191], '\0');
  EXPECT_EQ(std::string_view(text), std::string(8191, 'x'));
}

}  // namespace
