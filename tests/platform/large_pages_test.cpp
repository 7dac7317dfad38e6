// Buffers on large pages behave as ordinary memory: contents survive growth
// across the size where they move to their own mapping and back, copies
// stand alone, and a mapping starts on a large page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

}  // namespace
