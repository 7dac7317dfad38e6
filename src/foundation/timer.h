// The engine's one clock and the frame pacer that keeps the main loop at a
// fixed frame rate.
//
// Every time in the engine (frames, tweens, waits, sound buffers, socket
// time-outs, the Lua API) is a millisecond count from CTimer. It wraps
// around modulo 2^32 like the multimedia timer games were written against,
// so callers only ever compare differences. A value of 0 means "not started"
// in several places, which is why test clocks never start at 0.
#pragma once

#include <cstdint>
#include <functional>

class CTimer {
 public:
  // Milliseconds, wrapping modulo 2^32.
  using ClockFunction = std::function<uint32_t()>;
  // Sleeps the given number of milliseconds.
  using SleepFunction = std::function<void(uint32_t)>;

  static CTimer* getInstance();
  // Deletes the timer; the next getInstance makes a fresh one on the real
  // clock. The program entry calls it at exit, tests call it to reset.
  static void destroyInstance();

  uint32_t getTime() const;
  void sleep(uint32_t milliseconds) const;

  // Replaces the clock and the sleep, so that pacing can be tested without
  // waiting. An empty function restores the real one.
  void setClock(ClockFunction clock);
  void setSleep(SleepFunction sleep);

  // The real clock: CLOCK_MONOTONIC in milliseconds, truncated to 32 bits.
  static uint32_t monotonicMilliseconds();
  // The real sleep: clock_nanosleep, resumed after signal interruptions so
  // a signal never shortens a frame.
  static void sleepMonotonic(uint32_t milliseconds);

  virtual ~CTimer() = default;

 private:
  CTimer() = default;

  ClockFunction clock;
  SleepFunction sleeper;
};

// Sleeps through the process-wide timer (so a test clock sees it too).
void sleepMs(uint32_t milliseconds);

// The local calendar date and time; month 1 to 12.
void getLocalDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second);

// Paces a loop to a fixed number of frames per second. Times inside are in
// 1/1024 ms (the clock's milliseconds shifted left by 10, wrapping), so the
// frame period keeps sub-millisecond precision while sleeps are whole
// milliseconds; the error of each sleep is carried into the next frame.
class CFps {
 public:
  explicit CFps(unsigned fps = 60);
  virtual ~CFps() = default;

  // 0 keeps the current rate; the schedule starts afresh either way.
  void setFps(unsigned fps);
  // Waits until the next frame is due.
  void wait();
  // The last wait found the frame behind its schedule: skip drawing.
  bool isLate() const { return late; }
  // Keeps time only and never sleeps (while the script skips).
  void setNoWait(bool value) { noWait = value; }
  bool isNoWait() const { return noWait; }
  // The clock's milliseconds read by the last wait: the frame's time.
  uint32_t getFrameTime() const { return frameTime; }

  unsigned getFps() const { return fps; }
  int getInterval() const { return interval; }

  // The clock in 1/1024 ms.
  uint32_t now();

 private:
  CTimer* timer;
  unsigned fps = 60;
  int interval = 0;
  uint32_t last = 0;
  int carry = 0;
  bool late = false;
  bool noWait = false;
  uint32_t frameTime = 0;
};
