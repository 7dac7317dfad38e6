/*
 * Evaluates the easing curves and runs the integer tween. ease() maps a time within one leg to a
 * value, starting at b and changing by c. TTween<int>::update turns the process clock into the
 * leg's elapsed time and calls ease. The truncated result goes to the setter. When a leg ends, the
 * tween either finishes or starts another leg, looping or swapping its ends for a yoyo. The name
 * table follows the EaseType order, so easeName and findEaseType map between them by index.
 */
#include "display/tween.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

// The curves are evaluated exactly as written, operation by operation: a
// fused multiply-add or a reordering changes the last bit, and one bit can
// move a value across an integer. The build uses strict ISO mode, where
// GCC does not contract, and x86-64 has no FMA in its baseline.

namespace {

// Single-precision constants widened to double: the curves' exact numbers.
constexpr double kBackOvershoot = 1.7015800476074219;       // 1.70158f
constexpr double kBackInOutFactor = 1.524999976158142;      // 1.525f
constexpr double kElasticPeriod = 0.30000001192092896;      // 0.3f
constexpr double kElasticInOutPeriod = 0.45000001788139343; // 1.5 * 0.3f
constexpr double kHalfPi = 1.5707963705062866;              // (float)(pi / 2)
constexpr double kPi = 3.1415927410125732;                  // (float)pi
constexpr double kTwoPi = 6.2831854820251465;               // (float)(2 pi)
constexpr double kBounce1 = 0.3636363744735718;             // 1 / 2.75f
constexpr double kBounce2 = 0.7272727489471436;             // 2 / 2.75f
constexpr double kBounce3 = 0.9090909361839294;             // 2.5 / 2.75f
constexpr double kBounceShift1 = 0.5454545617103577;        // 1.5 / 2.75f
constexpr double kBounceShift2 = 0.8181818127632141;        // 2.25 / 2.75f
constexpr double kBounceShift3 = 0.9545454382896423;        // 2.625 / 2.75f

// Index i holds the script name of easing number i. Slot 0 is empty because linear has no name,
// and findEaseType starts at 1 so it never matches it.
constexpr std::string_view kEaseNames[kEaseCount] = {
    "",                  "easein_quad",     "easeout_quad",     "easeinout_quad",  "easein_cubic",
    "easeout_cubic",     "easeinout_cubic", "easein_quart",     "easeout_quart",   "easeinout_quart",
    "easein_quint",      "easeout_quint",   "easeinout_quint",  "easein_expo",     "easeout_expo",
    "easeinout_expo",    "easein_circ",     "easeout_circ",     "easeinout_circ",  "easein_sine",
    "easeout_sine",      "easeinout_sine",  "easein_back",      "easeout_back",    "easeinout_back",
    "easein_elastic",    "easeout_elastic", "easeinout_elastic", "easein_bounce",  "easeout_bounce",
    "easeinout_bounce"};

// Four parabolic arcs, chosen by u = t/d against the thresholds. Each later arc is shifted so its
// low point sits nearer 1. At u = 1 the last branch gives 7.5625 * 0.04545^2 + 0.984375 = 1.0, so
// the value lands on b + c.
double easeOutBounce(double t, double b, double c, double d) {
  double u = t / d;
  if (u < kBounce1) return c * (7.5625 * u * u) + b;
  if (u < kBounce2) {
    u -= kBounceShift1;
    return c * (7.5625 * u * u + 0.75) + b;
  }
  if (u < kBounce3) {
    u -= kBounceShift2;
    return c * (7.5625 * u * u + 0.9375) + b;
  }
  u -= kBounceShift3;
  return c * (7.5625 * u * u + 0.984375) + b;
}

// Mirrors the out curve in time and value. At t = 0 it evaluates the out curve at d, which gives
// about c, so the result is about b.
double easeInBounce(double t, double b, double c, double d) { return c - easeOutBounce(d - t, 0, c, d) + b; }

// The wave of an elastic curve: amplitude a, period p (0 selects the
// curve's default share of the leg's duration d) and phase sigma. An
// amplitude below the change (the default 0 included) becomes the change
// itself.
struct ElasticWave {
  double a;
  double p;
  double sigma;

  ElasticWave(double c, double d, double amplitude, double period, double defaultShare)
      : a(amplitude), p(period == 0 ? d * defaultShare : period) {
    // The change is truncated and made positive before the comparison. Example: with c = 100 and
    // amplitude 50, a becomes 100 and sigma becomes p/4. With amplitude 200, sigma = p/(2 pi) *
    // asin(0.5) = p/12.
    if (a == 0 || a < static_cast<double>(std::llabs(truncateToInt(c)))) {
      a = c;
      sigma = p / 4;
    } else {
      sigma = p / kTwoPi * std::asin(c / a);
    }
  }

  // a * 2^exponent * sin((u d - sigma) 2 pi / p), multiplied in that order.
  double at(double exponent, double u, double d) const {
    return a * std::pow(2.0, exponent) * std::sin((u * d - sigma) * kTwoPi / p);
  }
};

// The signed distance from b to a on a clock that wraps.
int32_t since(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

}  // namespace

std::string_view easeName(int easeType) {
  return easeType > 0 && easeType < kEaseCount ? kEaseNames[easeType] : std::string_view();
}

int findEaseType(std::string_view name) {
  for (int i = 1; i < kEaseCount; ++i)
    if (kEaseNames[i] == name) return i;
  return -1;
}

// The range checks come before the cast because converting NaN or an out-of-range double to int is
// undefined. For example, 3e9 gives INT_MAX and -2.7 gives -2.
int truncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

double ease(int easeType, double t, double b, double c, double d, double param1, double param2) {
  // s is computed for every curve but only the back curves read it. The elastic curves read param1
  // directly as their amplitude.
  const double s = param1 == 0 ? kBackOvershoot : param1;
  double u;
  switch (easeType) {
    case kEaseInQuad:
      u = t / d;
      return c * u * u + b;
    case kEaseOutQuad:
      u = t / d;
      return -c * u * (u - 2) + b;
    case kEaseInOutQuad:
      // The in-out curves measure u in half-legs, 0..2. Example: at t = 3d/4, u = 1.5 and then
      // 0.5, giving -c/2 * (0.5 * -1.5 - 1) + b = 0.875c + b.
      u = t / (d / 2);
      if (u < 1) return c / 2 * u * u + b;
      u -= 1;
      return -c / 2 * (u * (u - 2) - 1) + b;
    case kEaseInCubic:
      u = t / d;
      return c * u * u * u + b;
    case kEaseOutCubic:
      u = t / d - 1;
      return c * (u * u * u + 1) + b;
    case kEaseInOutCubic:
      u = t / (d / 2);
      if (u < 1) return c / 2 * u * u * u + b;
      u -= 2;
      return c / 2 * (u * u * u + 2) + b;
    case kEaseInQuart:
      u = t / d;
      return c * u * u * u * u + b;
    case kEaseOutQuart:
      u = t / d - 1;
      return -c * (u * u * u * u - 1) + b;
    case kEaseInOutQuart:
      u = t / (d / 2);
      if (u < 1) return c / 2 * u * u * u * u + b;
      u -= 2;
      return -c / 2 * (u * u * u * u - 2) + b;
    case kEaseInQuint:
      u = t / d;
      return c * u * u * u * u * u + b;
    case kEaseOutQuint:
      u = t / d - 1;
      return c * (u * u * u * u * u + 1) + b;
    case kEaseInOutQuint:
      u = t / (d / 2);
      if (u < 1) return c / 2 * u * u * u * u * u + b;
      u -= 2;
      return c / 2 * (u * u * u * u * u + 2) + b;
    case kEaseInExpo:
      // 2^(10(u-1)) at u = 0 is 2^-10, not 0, so without this check the first frame would sit
      // c/1024 past b.
      if (t == 0) return b;
      return c * std::pow(2.0, 10 * (t / d - 1)) + b;
    case kEaseOutExpo:
      // The same holds at the end: without this check the last value would fall short of b + c by
      // c/1024.
      if (t == d) return b + c;
      return c * (-std::pow(2.0, -10 * t / d) + 1) + b;
    case kEaseInOutExpo:
      if (t == 0) return b;
      if (t == d) return b + c;
      u = t / (d / 2);
      if (u < 1) return c / 2 * std::pow(2.0, 10 * (u - 1)) + b;
      return c / 2 * (-std::pow(2.0, -10 * (u - 1)) + 2) + b;
    case kEaseInCirc:
      u = t / d;
      return -c * (std::sqrt(1 - u * u) - 1) + b;
    case kEaseOutCirc:
      u = t / d - 1;
      return c * std::sqrt(1 - u * u) + b;
    case kEaseInOutCirc:
      u = t / (d / 2);
      if (u < 1) return -c / 2 * (std::sqrt(1 - u * u) - 1) + b;
      u -= 2;
      return c / 2 * (std::sqrt(1 - u * u) + 1) + b;
    case kEaseInSine:
      return -c * std::cos(t / d * kHalfPi) + c + b;
    case kEaseOutSine:
      return c * std::sin(t / d * kHalfPi) + b;
    case kEaseInOutSine:
      return -c / 2 * (std::cos(kPi * t / d) - 1) + b;
    case kEaseInBack:
      u = t / d;
      // With the default s and u = 0.5, the value is c * 0.25 * (1.35079 - 1.70158) + b, about
      // 0.088c below b. That dip is the back curve's pull before it moves forward.
      return c * u * u * ((s + 1) * u - s) + b;
    case kEaseOutBack:
      u = t / d - 1;
      return c * (u * u * ((s + 1) * u + s) + 1) + b;
    case kEaseInOutBack: {
      // Each half uses the larger overshoot s2 = s * kBackInOutFactor.
      const double s2 = s * kBackInOutFactor;
      u = t / (d / 2);
      if (u < 1) return c / 2 * (u * u * ((s2 + 1) * u - s2)) + b;
      u -= 2;
      return c / 2 * (u * u * ((s2 + 1) * u + s2) + 2) + b;
    }
    case kEaseInElastic: {
      // The elastic curves return exact end values here because the decaying wave is not zero at
      // either end.
      if (t == 0) return b;
      u = t / d;
      if (u == 1) return b + c;
      const ElasticWave wave(c, d, param1, param2, kElasticPeriod);
      // The wave is evaluated at u - 1, which runs -1..0, so the exponent 10u lets the wave grow
      // toward the end.
      u -= 1;
      return -wave.at(10 * u, u, d) + b;
    }
    case kEaseOutElastic: {
      if (t == 0) return b;
      u = t / d;
      if (u == 1) return b + c;
      return ElasticWave(c, d, param1, param2, kElasticPeriod).at(-10 * u, u, d) + c + b;
    }
    case kEaseInOutElastic: {
      if (t == 0) return b;
      // Measured in half-legs, so the end check is u == 2. Then u - 1 runs -1..1, and the side it
      // started on picks the growing or the decaying half, each at half height.
      u = t / (d / 2);
      if (u == 2) return b + c;
      const ElasticWave wave(c, d, param1, param2, kElasticInOutPeriod);
      const bool firstHalf = u < 1;
      u -= 1;
      if (firstHalf) return -0.5 * wave.at(10 * u, u, d) + b;
      return wave.at(-10 * u, u, d) * 0.5 + c + b;
    }
    case kEaseInBounce:
      return easeInBounce(t, b, c, d);
    case kEaseOutBounce:
      return easeOutBounce(t, b, c, d);
    case kEaseInOutBounce:
      // Each half runs a full bounce curve over doubled time and halves it. The second half starts
      // again at t * 2 - d = 0 and is lifted by c/2.
      if (t < d / 2) return easeInBounce(t * 2, 0, c, d) * 0.5 + b;
      return easeOutBounce(t * 2 - d, 0, c, d) * 0.5 + c * 0.5 + b;
    default:
      // Linear, which is also used for 0 and any number outside 1..30.
      return c / d * t + b;
  }
}

TTween<int>::TTween(Setter setter, int from, int to, int duration, int delay)
    : from_(from), to_(to), duration_(duration), delay_(delay), setter_(std::move(setter)) {}

bool TTween<int>::update(uint32_t now) {
  if (finished_) return true;
  if (!started_) {
    started_ = true;
    // The delay is added at the first update, so timing counts from the frame that first runs the
    // tween, not from construction.
    start_ = now + static_cast<uint32_t>(delay_);
    end_ = start_ + static_cast<uint32_t>(duration_);
  }
  // since() keeps these checks correct across the clock's wrap. For start_ = 0xFFFFFFF0 and now =
  // 0x10 it gives +32, not a huge negative. The start value is delivered until, and also at, the
  // start.
  if (since(now, start_) <= 0) {
    deliver(from_);
    return false;
  }
  if (since(now, end_) >= 0) {
    // 0 for both means play once. -1 repeats without end because the decrements skip it.
    if (loops_ == 0 && yoyos_ == 0) {
      deliver(to_);
      finished_ = true;
      if (onFinish_) onFinish_();
      return true;
    }
    // A repeated leg keeps the rhythm (it starts where the old one ended)
    // unless the frame came a whole leg or more late.
    const uint32_t overshoot = now - end_;
    // Example with duration 1000 and end_ 5000. At now = 5030 the overshoot is 30, so the new leg
    // starts at 5000 plus the interval. At now = 6500 the overshoot is 1500, at least 1000, so it
    // starts at now plus the interval.
    start_ = (overshoot < static_cast<uint32_t>(duration_) ? now - overshoot : now) + static_cast<uint32_t>(loopInterval_);
    end_ = start_ + static_cast<uint32_t>(duration_);
    // While loops_ is nonzero it takes priority, and the ends are not swapped.
    if (loops_ != 0) {
      if (loops_ != -1) --loops_;
    } else {
      if (yoyos_ != -1) --yoyos_;
      // Swapping from and to runs the same curve backward, so c becomes negative. reversed_
      // records the direction.
      std::swap(from_, to_);
      reversed_ = !reversed_;
    }
    // A loop interval puts the new start in the future, and the start value is held until then.
    if (since(now, start_) <= 0) {
      deliver(from_);
      return false;
    }
  }
  // The elapsed time is an unsigned difference, so it stays right across the clock's wrap.
  deliver(ease(easeType_, static_cast<double>(now - start_), from_, to_ - from_, static_cast<double>(duration_),
               param1_, param2_));
  return false;
}

// Only the flag is set: the setter keeps its last value, and the next update returns true so the
// registry drops the tween.
void TTween<int>::stop() { finished_ = true; }

void TTween<int>::finish() {
  if (finished_) return;
  // An odd number of reversals still to come would end the last leg on the
  // current start value.
  deliver(yoyos_ > 0 && yoyos_ % 2 == 1 ? from_ : to_);
  // The flag is set before the on-finish call, so a finish reached again from inside that call
  // returns at once.
  finished_ = true;
  if (onFinish_) onFinish_();
}
