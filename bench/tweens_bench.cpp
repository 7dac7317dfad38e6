// The tween pump: one frame of 10,000 running tweens (the 31 easings in
// turn, none ending) against a plain loop that calls the same easing
// function on the same inputs and stores the same values.
#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "display/tween_registry.h"

namespace {

std::atomic<long> allocations{0};

constexpr int kTweens = 10000;
constexpr int kDuration = 100000000;  // no tween ends during the run
constexpr uint32_t kFrame = 16;

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int easeOf(int i) { return i % kEaseCount; }
int fromOf(int i) { return i; }
int toOf(int i) { return i + 1000; }

void BM_TweenPump(benchmark::State& state) {
  resetTweensForTesting();
  std::vector<int> values(kTweens);
  for (int i = 0; i < kTweens; ++i) {
    auto tween = std::make_unique<TTween<int>>([v = &values[static_cast<size_t>(i)]](int value) { *v = value; },
                                               fromOf(i), toOf(i), kDuration, 0);
    tween->setEaseType(easeOf(i));
    registerTween(std::move(tween));
  }
  const uint32_t start = 1000;
  updateTweens(start);  // the first update only starts them

  // The floor: the same values computed in a plain loop. The two alternate
  // frame by frame and are timed by this thread's processor time, so a
  // busy machine slows both alike.
  std::vector<int> plain(kTweens);
  uint32_t now = start;
  double pumpSeconds = 0;
  double plainSeconds = 0;
  const long allocationsBefore = allocations.load();
  for (auto _ : state) {
    now += kFrame;
    double mark = threadSeconds();
    updateTweens(now);
    benchmark::DoNotOptimize(values.data());
    pumpSeconds += threadSeconds() - mark;

    mark = threadSeconds();
    const double t = static_cast<double>(now - start);
    for (int i = 0; i < kTweens; ++i)
      plain[static_cast<size_t>(i)] =
          truncateToInt(ease(easeOf(i), t, fromOf(i), toOf(i) - fromOf(i), static_cast<double>(kDuration)));
    benchmark::DoNotOptimize(plain.data());
    plainSeconds += threadSeconds() - mark;
  }
  if (allocations.load() != allocationsBefore) state.SkipWithError("the pump allocated");
  if (values != plain) state.SkipWithError("the pump computed other values than the plain loop");
  const double frames = static_cast<double>(state.iterations());
  state.counters["ns_per_tween"] = pumpSeconds * 1e9 / frames / kTweens;
  state.counters["vs_plain_loop"] = pumpSeconds / plainSeconds;
  resetTweensForTesting();
}
BENCHMARK(BM_TweenPump);

}  // namespace

// Counts allocations, so the pump is seen not to make any. (GCC, seeing
// std::free inlined into a delete of a new it did not see replaced, warns
// of a mismatch that is none.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
