#include "foundation/timer.h"

#include <ctime>

#include "platform/native_clock.h"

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

uint32_t CTimer::monotonicMilliseconds() { return nativeMonotonicMilliseconds(); }

void CTimer::sleepMonotonic(uint32_t milliseconds) { nativeSleepMonotonic(milliseconds); }

void sleepMs(uint32_t milliseconds) { CTimer::getInstance()->sleep(milliseconds); }

void getLocalDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) {
  const time_t now = time(nullptr);
  std::tm local{};
  (void)nativeLocalTime(now, local);  // a clock before 1970 reads as zero fields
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
