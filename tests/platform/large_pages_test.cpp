// Buffers on large pages behave as ordinary memory: contents survive growth
// across the size where they move to their own mapping and back, copies
// stand alone, and a mapping starts on a large page.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
constexpr size_t kBig = large_pages::kWindowBufferThreshold;

bool onLargePage(const void* p) { return reinterpret_cast<uintptr_t>(p) % kLargePage == 0; }

// Byte i of a block written by fillBytes.
unsigned char byteAt(size_t i, unsigned seed) { return static_cast<unsigned char>((i * 131 + seed) ^ (i >> 9)); }

void fillBytes(void* p, size_t bytes, unsigned seed) {
  auto* bytesOut = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < bytes; ++i) bytesOut[i] = byteAt(i, seed);
}

// The first byte that differs, or `bytes` when all hold.
size_t firstWrongByte(const void* p, size_t bytes, unsigned seed) {
  const auto* in = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < bytes; ++i)
    if (in[i] != byteAt(i, seed)) return i;
  return bytes;
}

TEST(LargePagesTest, MappingsAreZeroedAndStartOnALargePage) {
  EXPECT_EQ(large_pages::map(0), nullptr);
  for (size_t bytes : {size_t(1), size_t(4096), kBig, size_t(kLargePage) + 1}) {
    auto* p = static_cast<unsigned char*>(large_pages::map(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    EXPECT_TRUE(onLargePage(p)) << bytes;
    EXPECT_EQ(std::count(p, p + bytes, 0), static_cast<std::ptrdiff_t>(bytes)) << bytes;
    fillBytes(p, bytes, 7);
    EXPECT_EQ(firstWrongByte(p, bytes, 7), bytes);
    large_pages::unmap(p, bytes);
  }
  large_pages::unmap(nullptr, 10);
}

// The C functions that stand in for a library's allocator: blocks from the
// threshold on are mappings, smaller ones the C heap's, and free and
// realloc tell them apart by address alone.
TEST(LargePagesTest, HeapFunctionsPlaceBigBlocksOnLargePagesAndBehaveAsTheCHeap) {
  // calloc's memory is zero whichever way it came, also the second time,
  // when the blocks were dirtied and freed before; a product that overflows
  // is refused.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [count, size] : {std::pair{size_t(100), size_t(3)}, std::pair{kBig / 16, size_t(16)},
                                      std::pair{size_t(3), kBig}}) {
      auto* p = static_cast<unsigned char*>(large_pages::heapCalloc(count, size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(onLargePage(p), count * size >= kBig);
      EXPECT_EQ(std::count(p, p + count * size, 0), static_cast<std::ptrdiff_t>(count * size));
      fillBytes(p, count * size, 1);
      large_pages::heapFree(p);
    }
  }
  EXPECT_EQ(large_pages::heapCalloc(size_t(-1) / 2, 4), nullptr);

  // Every block is aligned for any type (SDL aligns its SIMD blocks itself
  // within them).
  for (size_t bytes : {size_t(1), size_t(24), size_t(100000), kBig - 1, kBig, kBig * 3 + 5}) {
    void* p = large_pages::heapMalloc(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << bytes;
    EXPECT_EQ(onLargePage(p), bytes >= kBig) << bytes;
    fillBytes(p, bytes, 3);
    EXPECT_EQ(firstWrongByte(p, bytes, 3), bytes);
    large_pages::heapFree(p);
  }
  large_pages::heapFree(nullptr);
}

TEST(LargePagesTest, HeapReallocKeepsTheBytesAcrossTheThresholdBothWays) {
  // Each step's size, and whether the block is then a mapping.
  const size_t sizes[] = {100,     kBig - 1,     kBig,         kBig + 1,   size_t(kLargePage) * 3 + 17,
                          kBig * 2, size_t(kLargePage), kBig + 4096, kBig - 1,  50};
  void* p = large_pages::heapRealloc(nullptr, 10);  // as malloc
  ASSERT_NE(p, nullptr);
  fillBytes(p, 10, 5);
  size_t held = 10;
  for (size_t bytes : sizes) {
    void* moved = large_pages::heapRealloc(p, bytes);
    ASSERT_NE(moved, nullptr) << bytes;
    EXPECT_EQ(onLargePage(moved), bytes >= kBig) << bytes;
    EXPECT_EQ(firstWrongByte(moved, std::min(held, bytes), 5), std::min(held, bytes)) << held << " -> " << bytes;
    fillBytes(moved, bytes, 5);
    p = moved;
    held = bytes;
  }
  // Size 0 frees, as the C heap's realloc does.
  EXPECT_EQ(large_pages::heapRealloc(p, 0), nullptr);
  void* mapped = large_pages::heapMalloc(kBig);
  EXPECT_EQ(large_pages::heapRealloc(mapped, 0), nullptr);
}

// A library that got these functions late frees and grows what it took from
// the C heap before: those blocks go back to the C heap.
TEST(LargePagesTest, BlocksOfTheCHeapMadeBeforeAreFreedAndGrownAsSuch) {
  void* early = std::malloc(1000);
  ASSERT_NE(early, nullptr);
  fillBytes(early, 1000, 9);
  void* grown = large_pages::heapRealloc(early, kBig * 2);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(onLargePage(grown));
  EXPECT_EQ(firstWrongByte(grown, 1000, 9), 1000u);
  large_pages::heapFree(grown);

  large_pages::heapFree(std::malloc(64));
  large_pages::heapFree(std::calloc(kBig, 2));  // the C heap's own big block
  void* small = large_pages::heapRealloc(std::malloc(64), 128);
  ASSERT_NE(small, nullptr);
  large_pages::heapFree(small);
}

// More big blocks than the record of mappings holds, from several threads
// at once: the blocks past its room come from the C heap, and every one
// keeps its bytes and is given back.
TEST(LargePagesTest, ManyBigBlocksFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kBlocksEach = 20;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      std::vector<void*> blocks;
      for (int i = 0; i < kBlocksEach; ++i) {
        const size_t bytes = kBig + static_cast<size_t>(i) * 4096;
        void* p = large_pages::heapMalloc(bytes);
        if (p == nullptr) {
          ++wrong;
          continue;
        }
        // Touch both ends only: the point is the bookkeeping.
        static_cast<unsigned char*>(p)[0] = static_cast<unsigned char>(t);
        static_cast<unsigned char*>(p)[bytes - 1] = static_cast<unsigned char>(i);
        blocks.push_back(p);
      }
      for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t bytes = kBig + i * 4096;
        const auto* p = static_cast<const unsigned char*>(blocks[i]);
        if (p[0] != static_cast<unsigned char>(t) || p[bytes - 1] != static_cast<unsigned char>(i)) ++wrong;
        large_pages::heapFree(blocks[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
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
