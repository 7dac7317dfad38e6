// The system's clocks: a monotonic millisecond count, sleeping against it,
// and the local calendar fields of a moment.
#pragma once

#include <cstdint>
#include <ctime>

// The monotonic clock in milliseconds, truncated to 32 bits (it wraps).
uint32_t nativeMonotonicMilliseconds();
// Sleeps on the monotonic clock toward an absolute deadline, resumed after
// signal interruptions so that a signal never shortens the sleep.
void nativeSleepMonotonic(uint32_t milliseconds);
// The processor time the calling thread has used, in microseconds: what
// it did itself, whatever other work shared its processor meanwhile.
int64_t nativeThreadCpuMicroseconds();
// The local calendar fields of `when`. True on failure (a moment the
// system cannot convert), with `fields` unchanged.
[[nodiscard]] bool nativeLocalTime(std::time_t when, std::tm& fields);
