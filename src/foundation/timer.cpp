#include "foundation/timer.h"

#include <cerrno>
#include <ctime>

namespace {

CTimer* timerInstance = nullptr;

// A second or more since the last paced frame (a blocked window, a debugger
// stop): the schedule starts afresh instead of running a burst of late frames.
constexpr uint32_t kRestartAfter = 1024000;

}  // namespace

CTimer* CTimer::getInstance() {
  if (timerInstance == nullptr) timerInstance = new CTimer();
  return timerInstance;
}

void CTimer::destroyInstance() {
  delete timerInstance;
  timerInstance = nullptr;
}

uint32_t CTimer::getTime() const { return clock ? clock() : monotonicMilliseconds(); }

void CTimer::sleep(uint32_t milliseconds) const {
  if (sleeper) {
    sleeper(milliseconds);
  } else {
    sleepMonotonic(milliseconds);
  }
}

void CTimer::setClock(ClockFunction function) { clock = std::move(function); }

void CTimer::setSleep(SleepFunction function) { sleeper = std::move(function); }

uint32_t CTimer::monotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void CTimer::sleepMonotonic(uint32_t milliseconds) {
  if (milliseconds == 0) return;
  // An absolute deadline, so that resuming after EINTR does not restart the
  // whole interval.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void sleepMs(uint32_t milliseconds) { CTimer::getInstance()->sleep(milliseconds); }

void getLocalDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
  hour = local.tm_hour;
  minute = local.tm_min;
  second = local.tm_sec;
}

CFps::CFps(unsigned framesPerSecond) : timer(CTimer::getInstance()) { setFps(framesPerSecond); }

void CFps::setFps(unsigned framesPerSecond) {
  if (framesPerSecond != 0) fps = framesPerSecond;
  interval = static_cast<int>(1024000u / fps);
  last = 0;
  carry = 0;
  late = false;
  noWait = false;
}

uint32_t CFps::now() {
  frameTime = timer->getTime();
  return frameTime << 10;
}

void CFps::wait() {
  if (noWait) {
    now();
    last = 0;
    late = false;
    return;
  }
  if (last == 0) {
    last = now();
    late = false;
    return;
  }
  const uint32_t t = now();
  const uint32_t elapsed = t - last;
  if (elapsed >= kRestartAfter) {
    setFps(fps);
    last = t;
    return;
  }
  // elapsed is below a second here, so it fits an int.
  const int remaining = interval + carry - static_cast<int>(elapsed);
  if (remaining < 0) {
    // Behind: keep the schedule's pace (last stays) so the following frames
    // stay late, without sleeping, until they have caught up.
    carry += interval;
    late = true;
    return;
  }
  if (remaining < 1024) {
    last = t;
    carry = remaining;
    late = false;
    return;
  }
  timer->sleep(static_cast<uint32_t>(remaining) >> 10);
  const uint32_t t2 = now();
  last = t2;
  carry = remaining - static_cast<int>(t2 - t);
  late = false;
}
