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
