// Tweens: one integer property moved from a start value to an end value over
// a time span along one of 31 easing curves, optionally after a delay,
// repeated or going back and forth. A tween knows nothing of what it moves:
// every value goes to its setter. The registry (tween_registry.h) owns the
// running tweens and advances them once per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// Everything the registry can run.
class ITween {
 public:
  virtual ~ITween() = default;
  // Advances to the absolute time now (ms of the process clock); true when
  // the tween has ended and may be deleted.
  virtual bool update(uint32_t now) = 0;
  // Ends the tween where it is: no further value, no on-finish call.
  virtual void stop() = 0;
  // Jumps to the final value at once and runs the on-finish call.
  virtual void finish() = 0;
};

// The easing numbers 0..30, as scripts and saved tweens give them; 0 (and
// any number outside 1..30) is linear.
enum EaseType : int {
  kEaseLinear, kEaseInQuad, kEaseOutQuad,
  kEaseInOutQuad, kEaseInCubic, kEaseOutCubic,
  kEaseInOutCubic, kEaseInQuart, kEaseOutQuart,
  kEaseInOutQuart, kEaseInQuint, kEaseOutQuint,
  kEaseInOutQuint, kEaseInExpo, kEaseOutExpo,
  kEaseInOutExpo, kEaseInCirc, kEaseOutCirc,
  kEaseInOutCirc, kEaseInSine, kEaseOutSine,
  kEaseInOutSine, kEaseInBack, kEaseOutBack,
  kEaseInOutBack, kEaseInElastic, kEaseOutElastic,
  kEaseInOutElastic, kEaseInBounce, kEaseOutBounce,
  kEaseInOutBounce,
  kEaseCount
};

// The script name of an easing number 1..30 ("easein_quad"...), or "" for
// 0 and numbers out of range.
std::string_view easeName(int easeType);
// The easing number of a script name, compared exactly; -1 for any other
// text. The tags map that to their own default.
int findEaseType(std::string_view name);

// The value of curve easeType at time t of a leg of duration d that starts
// at b and changes by c. param1 is the overshoot of the back curves and the
// amplitude of the elastic ones, param2 the period of the elastic ones; 0
// selects the default. d must not be 0 (a tween never evaluates a curve
// for a leg of length 0).
double ease(int easeType, double t, double b, double c, double d, double param1 = 0, double param2 = 0);

// A double value to int, truncated toward zero; values beyond the int range
// saturate and NaN gives 0.
int truncateToInt(double value);

template <class T>
class TTween;

// The integer tween.
template <>
class TTween<int> final : public ITween {
 public:
  using Setter = std::function<void(int)>;
  using OnFinish = std::function<void()>;

  // Calls nothing: the first value reaches the setter at the first update.
  TTween(Setter setter, int from, int to, int duration, int delay);

  TTween& setEaseType(int easeType) {
    easeType_ = easeType;
    return *this;
  }
  TTween& setLoopCount(int loops) {
    loops_ = loops;
    return *this;
  }
  TTween& setYoyoCount(int yoyos) {
    yoyos_ = yoyos;
    return *this;
  }
  TTween& setLoopInterval(int interval) {
    loopInterval_ = interval;
    return *this;
  }
  TTween& setOnFinish(OnFinish onFinish) {
    onFinish_ = std::move(onFinish);
    return *this;
  }

  bool isReversed() const { return reversed_; }
  bool isFinished() const { return finished_; }
  int getEaseType() const { return easeType_; }
  int getLoopCount() const { return loops_; }
  int getYoyoCount() const { return yoyos_; }
  int getDelay() const { return delay_; }
  int getDuration() const { return duration_; }
  int getFrom() const { return truncateToInt(from_); }
  int getTo() const { return truncateToInt(to_); }

  bool update(uint32_t now) override;
  void stop() override;
  void finish() override;

 private:
  void deliver(double value) { setter_(truncateToInt(value)); }

  int easeType_ = 0;
  double param1_ = 0;
  double param2_ = 0;
  double from_;
  double to_;
  int32_t duration_;
  int32_t delay_;
  // The current leg runs from start_ to end_. The clock wraps every 49.7
  // days, so times are compared by their signed 32-bit difference and
  // "not started yet" is a flag of its own, not a start time of 0.
  uint32_t start_ = 0;
  uint32_t end_ = 0;
  bool started_ = false;
  int loops_ = 0;
  int yoyos_ = 0;
  int loopInterval_ = 0;
  bool reversed_ = false;
  Setter setter_;
  OnFinish onFinish_;
  bool finished_ = false;
};
