// The calling thread's CPU time as a chrono clock. The benchmarks compare a
// measurement with a reference taken in the same run; on a machine shared
// with other busy processes, wall time also counts the time the thread
// waited for a core, which says nothing about the code and swings both
// sides of a ratio differently.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ThreadCpuClock>;
  static constexpr bool is_steady = true;

  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec));
  }
};

// The same clock as plain numbers, for cases that work out their own ratios.
inline double threadNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

inline double threadMs() { return threadNs() / 1e6; }

// Mean milliseconds of one call of work over rounds calls, after one call
// that warms the caches.
template <class Work>
double meanMs(Work work, int rounds) {
  work();
  const double start = threadNs();
  for (int i = 0; i < rounds; ++i) work();
  return (threadNs() - start) / rounds / 1e6;
}
