#include "graphics/picture_budget.h"

#include <atomic>

namespace {
// Surfaces are made and dropped by the modal-loop thread too.
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_limit{CPictureBudget::kLimit};
}  // namespace

bool CPictureBudget::take(size_t bytes) {
  const int64_t bound = g_limit.load(std::memory_order_relaxed);
  if (bytes > static_cast<uint64_t>(bound)) return true;
  const auto wanted = static_cast<int64_t>(bytes);
  int64_t now = g_held.load(std::memory_order_relaxed);
  do {
    if (now > bound - wanted) return true;
  } while (!g_held.compare_exchange_weak(now, now + wanted, std::memory_order_relaxed));
  return false;
}

void CPictureBudget::giveBack(size_t bytes) {
  g_held.fetch_sub(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}

bool CPictureBudget::couldHold(int64_t bytes) {
  return bytes >= 0 && bytes <= g_limit.load(std::memory_order_relaxed);
}

int64_t CPictureBudget::held() { return g_held.load(std::memory_order_relaxed); }

int64_t CPictureBudget::limit() { return g_limit.load(std::memory_order_relaxed); }

void CPictureBudget::setLimitForTesting(int64_t bytes) {
  g_limit.store(bytes > 0 ? bytes : kLimit, std::memory_order_relaxed);
}
