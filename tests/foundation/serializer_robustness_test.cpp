// Damaged streams: every truncation and thousands of random mutations of valid
// streams go through every reader form. Nothing may crash, read outside the
// data (the sanitizer pass checks) or allocate more than the data justifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "foundation/serializer_test_tree.h"

using namespace serializer_test;

#if defined(__SANITIZE_ADDRESS__)
#define ORVENDA_TRACK_ALLOCATIONS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace {

// Allocation meter: the largest single allocation and the sum of all
// allocations while a read runs (the sum bounds the peak).
struct AllocationMeter {
  static inline std::atomic<bool> active{false};
  static inline std::atomic<size_t> largest{0};
  static inline std::atomic<size_t> total{0};

  static bool available() {
#ifdef ORVENDA_TRACK_ALLOCATIONS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
    return installed;
#else
    return false;
#endif
  }
  static void onMalloc(const volatile void*, size_t size) {
    if (!active.load(std::memory_order_relaxed)) return;
    total.fetch_add(size, std::memory_order_relaxed);
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
  static void onFree(const volatile void*) {}
};

struct Limits {
  size_t largest = 0;
  size_t total = 0;
};

// Reads one input in every form and checks what the reads allocated. A reader
// may copy the input and build values no larger than it, with a fixed
// overhead per element; a damaged count or length must not show up here.
void readChecked(const std::vector<uint8_t>& bytes, Limits& worst) {
  const bool metered = AllocationMeter::available();
  for (ReadForm form : {ReadForm::Current, ReadForm::Untagged, ReadForm::Legacy}) {
    AllocationMeter::largest = 0;
    AllocationMeter::total = 0;
    AllocationMeter::active = metered;
    const size_t nodes = readSampleStream(bytes.data(), bytes.size(), form);
    AllocationMeter::active = false;
    // Every node but the root of each read takes at least one byte.
    ASSERT_LE(nodes, bytes.size() + 3);
    worst.largest = std::max(worst.largest, AllocationMeter::largest.load());
    worst.total = std::max(worst.total, AllocationMeter::total.load());
  }
}

constexpr size_t kLargestAllowed = 64 * 1024;
constexpr size_t kTotalAllowed = 8 * 1024 * 1024;

std::vector<std::vector<uint8_t>> validStreams() {
  return {
      writeSampleStream(false),
      writeSampleStream(true),
      // The legacy worked example and a legacy pack index.
      concat({le({2, 1, 0x14, 2, 0x18}), le({7}), le({0x10, 1, 1, 0x0C}), le({5})}),
      concat({le({0}), le({2, 5}), text("a.iet"), le({100, 20, 8}), text("bg\\x.png"), le({120, 3000})}),
  };
}

TEST(SerializerRobustnessTest, EveryTruncationReadsSafely) {
  Limits worst;
  for (const auto& valid : validStreams()) {
    for (size_t n = 0; n <= valid.size(); ++n) {
      std::vector<uint8_t> cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
      readChecked(cut, worst);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_LT(worst.largest, kLargestAllowed);
  EXPECT_LT(worst.total, kTotalAllowed);
}

TEST(SerializerRobustnessTest, RandomMutationsReadSafely) {
  std::mt19937 random(20261214);
  const uint32_t interesting[] = {0, 1, 4, 0x7F, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFC, 0x10000};
  Limits worst;
  const auto streams = validStreams();
  for (int iteration = 0; iteration < 6000; ++iteration) {
    std::vector<uint8_t> bytes = streams[iteration % streams.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = random() % bytes.size();
      switch (random() % 6) {
        case 0:
          bytes[at] = static_cast<uint8_t>(random());
          break;
        case 1:
          bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
          break;
        case 2: {  // a 4-byte word that tends to break counts and lengths
          const uint32_t w = interesting[random() % std::size(interesting)];
          for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<uint8_t>(w >> (8 * i));
          break;
        }
        case 3:
          bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + random() % 8)));
          break;
        case 4: {
          const size_t len = std::min<size_t>(bytes.size() - at, 1 + random() % 16);
          std::vector<uint8_t> copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + len));
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(random() % bytes.size()), copy.begin(), copy.end());
          break;
        }
        default:
          bytes.resize(at);
          break;
      }
    }
    readChecked(bytes, worst);
    if (HasFatalFailure()) return;
  }
  EXPECT_LT(worst.largest, kLargestAllowed);
  EXPECT_LT(worst.total, kTotalAllowed);
}

}  // namespace
