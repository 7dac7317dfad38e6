/*
 * Wraps POSIX clock calls: a 32-bit monotonic millisecond count, a sleep to an absolute deadline
 * on that clock, the calling thread's CPU time, and a reentrant local-time conversion that returns
 * true on failure.
 */
#include "platform/native_clock.h"

#include <cerrno>

uint32_t nativeMonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void nativeSleepMonotonic(uint32_t milliseconds) {
  if (milliseconds == 0) return;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
  // Carry into seconds: 0.9 s of nanoseconds plus 500 ms gives 1.4e9, stored as one more second
  // and 0.4e9.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // clock_nanosleep returns the error number itself rather than setting errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

int64_t nativeThreadCpuMicroseconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

bool nativeLocalTime(std::time_t when, std::tm& fields) {
  std::tm converted{};
  if (localtime_r(&when, &converted) == nullptr) return true;
  fields = converted;
  return false;
}
