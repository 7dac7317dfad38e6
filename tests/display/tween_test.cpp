/*
 * Checks the easing curves, the timeline of one tween under a fake clock, and the 16.16
 * fixed-point percent conversions against references written out here. Each curve is restated as a
 * long-double fraction of the change at progress x = t / d, and the engine's ease result, after
 * truncateToInt, must equal the truncated reference; either neighbour is accepted only when the
 * exact value lies within a relative 1e-7 of an integer. A table of Steps then drives a fresh
 * TTween<int> through update, stop and finish, checking each setter call, each update's return
 * value, the total on-finish calls and the final reversed flag.
 */
#include "display/tween.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "display/fixed_point.h"

namespace {

// ---- The curves, written apart from the engine: as a fraction f(x) of the
// change at progress x = t / d, in long double, with the single-precision
// constants widened here from float literals.

using Real = long double;
// Each constant is rounded through float before widening, so the reference carries
// single-precision rounding; kS is the back overshoot, and kK scales it for the in-out back curve
// (see s2).
const Real kS = static_cast<Real>(1.70158f);
const Real kK = static_cast<Real>(1.525f);
const Real kE1 = static_cast<Real>(0.3f);
// The in-out elastic period is the plain period times 1.5, taken from the float-rounded value.
const Real kE2 = static_cast<Real>(0.3f) * 1.5L;
// The pi multiples are rounded to float as well, so the sine and elastic references use the same
// single-precision angles.
const Real kHalfPi = static_cast<Real>(static_cast<float>(M_PI / 2));
const Real kP = static_cast<Real>(static_cast<float>(M_PI));
const Real kT = static_cast<Real>(static_cast<float>(2 * M_PI));

// Four parabolas split at r1, r2 and r3, each centred on its q; for example, x = 0.5 falls between
// r1 and r2 and gives 7.5625 * (0.5 - 0.5454...)^2 + 0.75 = 0.765625.
Real bounceOut(Real x) {
  const Real r1 = 1.0f / 2.75f, r2 = 2.0f / 2.75f, r3 = 2.5f / 2.75f;
  const Real q1 = 1.5f / 2.75f, q2 = 2.25f / 2.75f, q3 = 2.625f / 2.75f;
  if (x < r1) return 7.5625L * x * x;
  if (x < r2) return 7.5625L * (x - q1) * (x - q1) + 0.75L;
  if (x < r3) return 7.5625L * (x - q2) * (x - q2) + 0.9375L;
  return 7.5625L * (x - q3) * (x - q3) + 0.984375L;
}

// Default parameters: back overshoot S, elastic amplitude = the change and
// period E1 (E2 for in-out) of the duration.
Real fraction(int type, Real x) {
  // Overshoot used only by the in-out back curve (case 24).
  const Real s2 = kS * kK;
  switch (type) {
    // The case numbers follow the ease type numbers that NamesAndNumbers checks (1 easein_quad, 23
    // easeout_back, 30 easeinout_bounce); 0 and every other value fall to linear. In-out curves
    // join at x = 0.5, for example case 3 gives 0.125 at 0.25 and 0.875 at 0.75.
    case 1: return x * x;
    case 2: return 1 - (1 - x) * (1 - x);
    case 3: return x < 0.5L ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2.0L) / 2;
    case 4: return x * x * x;
    case 5: return 1 - std::pow(1 - x, 3.0L);
    case 6: return x < 0.5L ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3.0L) / 2;
    case 7: return std::pow(x, 4.0L);
    case 8: return 1 - std::pow(1 - x, 4.0L);
    case 9: return x < 0.5L ? 8 * std::pow(x, 4.0L) : 1 - std::pow(-2 * x + 2, 4.0L) / 2;
    case 10: return std::pow(x, 5.0L);
    case 11: return 1 - std::pow(1 - x, 5.0L);
    case 12: return x < 0.5L ? 16 * std::pow(x, 5.0L) : 1 - std::pow(-2 * x + 2, 5.0L) / 2;
    // Pinned at the ends, because exp2(-10) is about 0.001 and would otherwise leave the start, or
    // the end, slightly off.
    case 13: return x == 0 ? 0 : std::exp2(10 * x - 10);
    case 14: return x == 1 ? 1 : 1 - std::exp2(-10 * x);
    case 15:
      if (x == 0 || x == 1) return x;
      return x < 0.5L ? std::exp2(20 * x - 10) / 2 : (2 - std::exp2(-20 * x + 10)) / 2;
    case 16: return 1 - std::sqrt(1 - x * x);
    case 17: return std::sqrt(1 - (x - 1) * (x - 1));
    case 18:
      return x < 0.5L ? (1 - std::sqrt(1 - 4 * x * x)) / 2 : (std::sqrt(1 - std::pow(-2 * x + 2, 2.0L)) + 1) / 2;
    case 19: return 1 - std::cos(x * kHalfPi);
    case 20: return std::sin(x * kHalfPi);
    case 21: return (1 - std::cos(kP * x)) / 2;
    // At x = 0.5 this gives 0.25 * (2.70158 * 0.5 - 1.70158) = -0.0877, so a leg from 0 to 1000
    // shows -87; the easein_back anchor expects the same value.
    case 22: return x * x * ((kS + 1) * x - kS);
    case 23: return 1 + (x - 1) * (x - 1) * ((kS + 1) * (x - 1) + kS);
    case 24:
      return x < 0.5L ? (2 * x) * (2 * x) * ((s2 + 1) * 2 * x - s2) / 2
                      : ((2 * x - 2) * (2 * x - 2) * ((s2 + 1) * (2 * x - 2) + s2) + 2) / 2;
    case 25:
      if (x == 0 || x == 1) return x;
      // The elastic amplitude equals the change; the phase offset of a quarter period makes the
      // wave start at a crest, and both ends are pinned above.
      return -std::exp2(10 * (x - 1)) * std::sin(((x - 1) - kE1 / 4) * kT / kE1);
    case 26:
      if (x == 0 || x == 1) return x;
      return std::exp2(-10 * x) * std::sin((x - kE1 / 4) * kT / kE1) + 1;
    case 27: {
      if (x == 0 || x == 1) return x;
      // The in-out elastic maps x into v in [-1, 1], so the two halves mirror each other around x
      // = 0.5.
      const Real v = 2 * x - 1;
      const Real wave = std::sin((v - kE2 / 4) * kT / kE2);
      return x < 0.5L ? -0.5L * std::exp2(10 * v) * wave : 0.5L * std::exp2(-10 * v) * wave + 1;
    }
    // The bounce-in curve mirrors bounce-out; the in-out curve (case 30) squeezes each of the two
    // into half of the leg.
    case 28: return 1 - bounceOut(1 - x);
    case 29: return bounceOut(x);
    case 30: return x < 0.5L ? (1 - bounceOut(1 - 2 * x)) / 2 : (1 + bounceOut(2 * x - 1)) / 2;
    default: return x;
  }
}

// The engine may round the last bit differently from the reference; only
// where the exact value sits on an integer may the truncation go either way.
void expectTruncationOf(Real exact, int actual) {
  // The tolerance is relative, with an absolute floor of 1e-7. For an exact value of 269.99999999,
  // low truncates to 269 and high to 270, so either result passes; for 270.5, both bounds give
  // 270, so the match must be exact.
  const Real eps = 1e-7L * std::max<Real>(1, std::fabs(exact));
  const int low = static_cast<int>(std::trunc(exact - eps));
  const int high = static_cast<int>(std::trunc(exact + eps));
  EXPECT_TRUE(actual == low || actual == high) << "exact " << static_cast<double>(exact) << ", got " << actual;
}

// Every ease type, including 0, runs over four legs: one rising, one falling, one with an odd
// offset and one with a duration that does not divide evenly. Time steps by 1 ms in the first and
// last 20 ms, where curves change fastest, and by 7 ms elsewhere.
TEST(Easing, EveryCurveMatchesItsFormulaAcrossTheLeg) {
  struct Leg {
    int from, to, duration;
  } legs[] = {{0, 1000, 1000}, {0, -1000, 1000}, {37, 287, 700}, {-500, 1500, 333}};
  for (int type = 0; type < kEaseCount; ++type) {
    for (const Leg& leg : legs) {
      for (int t = 0; t <= leg.duration; t += (t < 20 || t > leg.duration - 20) ? 1 : 7) {
        SCOPED_TRACE(std::to_string(type) + " " + std::string(easeName(type)) + " from " + std::to_string(leg.from) +
                     " to " + std::to_string(leg.to) + " at " + std::to_string(t));
        // Progress is exact in long double, while ease receives integers: time, start, change and
        // duration.
        const Real x = Real(t) / leg.duration;
        const Real exact = leg.from + Real(leg.to - leg.from) * fraction(type, x);
        expectTruncationOf(exact, truncateToInt(ease(type, t, leg.from, leg.to - leg.from, leg.duration)));
      }
    }
  }
}

// The sixth argument of ease is the back overshoot or the elastic amplitude, and the seventh is
// the elastic period in ms. sigma is the phase shift p / (2 pi) * asin(change / amplitude), with
// asin(2/3) for these numbers.
TEST(Easing, ParametersChangeOvershootAmplitudeAndPeriod) {
  // Back with overshoot 3; elastic with amplitude 1500 above the change
  // (phase from asin) and period 400 ms, over 0 -> 1000 in 1000 ms.
  for (int t = 1; t < 1000; t += 13) {
    SCOPED_TRACE(t);
    const Real x = Real(t) / 1000;
    const Real s = 3;
    // At t = 500 the back curve gives 1000 * 0.25 * (4 * 0.5 - 3) = -250.
    expectTruncationOf(1000 * x * x * ((s + 1) * x - s), truncateToInt(ease(22, t, 0, 1000, 1000, 3)));
    const Real a = 1500, p = 400, sigma = p / kT * std::asin(Real(1000) / a);
    expectTruncationOf(-(a * std::exp2(10 * (x - 1)) * std::sin(((x - 1) * 1000 - sigma) * kT / p)),
                       truncateToInt(ease(25, t, 0, 1000, 1000, 1500, 400)));
    expectTruncationOf(a * std::exp2(-10 * x) * std::sin((x * 1000 - sigma) * kT / p) + 1000,
                       truncateToInt(ease(26, t, 0, 1000, 1000, 1500, 400)));
  }
  // An amplitude below the change is replaced by the change.
  EXPECT_EQ(ease(26, 100, 0, 1000, 1000, 10), ease(26, 100, 0, 1000, 1000));
}

// Values a tween over 0 -> to in 1000 ms hands its setter at time t.
int tweenValueAt(int easeType, int to, uint32_t t) {
  // INT_MIN stays in place if the setter is never called.
  int value = INT_MIN;
  TTween<int> tween([&](int v) { value = v; }, 0, to, 1000, 0);
  tween.setEaseType(easeType);
  // The first update starts the leg, so the second one sees an elapsed time of exactly t.
  tween.update(50000);
  tween.update(50000 + t);
  return value;
}

TEST(Easing, AnchorValuesWhereOneBitDecides) {
  // Computed apart with the constants widened through single precision; the
  // first is 271 in exact arithmetic, but t/d - 1 rounds.
  struct Anchor {
    const char* name;
    int to;
    uint32_t t;
    int value;
  } anchors[] = {
      {"easeout_cubic", 1000, 100, 270},    {"easeout_elastic", 1000, 100, 1249},
      {"easein_back", 1000, 500, -87},      {"easeinout_back", 1000, 750, 1099},
      {"easein_elastic", -1000, 900, 250},  {"easeout_back", 100, 580, 110},
  };
  // findEaseType must know each anchor name; a -1 would run the curve as linear, and the expected
  // value would not match.
  for (const Anchor& a : anchors) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(tweenValueAt(findEaseType(a.name), a.to, a.t), a.value);
  }
  // easeout_back 0 -> 100 peaks at 110 and settles at 100.
  int peak = 0;
  // Scans every millisecond of the leg for the largest value shown.
  for (uint32_t t = 0; t <= 1000; ++t) peak = std::max(peak, tweenValueAt(23, 100, t));
  EXPECT_EQ(peak, 110);
  EXPECT_EQ(tweenValueAt(23, 100, 1000), 100);
}

// Lookup is exact and case-sensitive: no trailing space, no "linear" and no empty name; type 0 and
// values out of range have an empty name.
TEST(Easing, NamesAndNumbers) {
  EXPECT_EQ(findEaseType("easein_quad"), 1);
  EXPECT_EQ(findEaseType("easeinout_bounce"), 30);
  EXPECT_EQ(findEaseType("easeout_back"), 23);
  for (const char* unknown : {"", "none", "EASEIN_QUAD", "easein_quad ", "linear"}) EXPECT_EQ(findEaseType(unknown), -1);
  // Every nonzero type below kEaseCount maps to its name and back to the same type.
  for (int i = 1; i < kEaseCount; ++i) EXPECT_EQ(findEaseType(easeName(i)), i);
  EXPECT_EQ(easeName(0), "");
  EXPECT_EQ(easeName(31), "");
  EXPECT_EQ(easeName(-1), "");
  // Numbers outside 1..30 run as linear.
  for (int type : {-1, 31, 1000}) EXPECT_EQ(ease(type, 250, 0, 1000, 1000), 250);
}

// Truncation goes toward zero, so -12.9 gives -12 and -0.5 gives 0. Values beyond the int range
// saturate, and so do the infinities; NaN gives 0.
TEST(Easing, TruncatesTowardZeroAndSaturates) {
  struct Case {
    double value;
    int expected;
  } cases[] = {{12.9, 12},         {-12.9, -12},         {-0.5, 0},           {2147483646.9, 2147483646},
               {3e9, INT_MAX},     {-3e9, INT_MIN},      {-2147483648.0, INT_MIN}, {INFINITY, INT_MAX},
               {-INFINITY, INT_MIN}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(truncateToInt(c.value), c.expected) << c.value;
}

// ---- The timeline of one tween under a fake clock.

enum Op { Update, Stop, Finish };
// One action on the tween and what it must produce. Stop and Finish ignore now, and ended is
// checked only for Update.
struct Step {
  Op op;
  uint32_t now;                // for Update
  std::optional<int> value;    // what the setter received in this step; none: no call
  bool ended = false;          // what update returned
};

// loops and yoyos count extra legs, and -1 makes them endless. finishCalls is the total over every
// step, and reversedAtEnd is the isReversed value after the last step.
struct TimelineCase {
  const char* name;
  int from, to, duration, delay;
  int loops = 0, yoyos = 0, interval = 0, ease = 0;
  std::vector<Step> steps;
  int finishCalls;  // on-finish calls at the end
  bool reversedAtEnd = false;
};

std::vector<TimelineCase> timelineCases() {
  // 256 ms before the 32-bit millisecond clock wraps, so time 0 is 256 ms later. The wrap case
  // over 512 ms reads 500 there.
  const uint32_t wrapStart = 0xFFFFFF00u;
  // Field order: name, from, to, duration, delay, loops, yoyos, interval, ease, steps,
  // finishCalls, reversedAtEnd. In "three legs", 1120 shows 20 because the second leg began at
  // 1100 even though no frame arrived then. With a 30 ms interval, a frame 10 ms late (1110) still
  // starts the next leg at 1130. A frame more than a whole leg late (1250) instead restarts the
  // leg from that frame plus the interval (1280). A delay of -300 begins 300 ms into the leg, so
  // the first frame shows 30.
  return {
      {"linear, first update at 5000", 0, 100, 1000, 0, 0, 0, 0, 0,
       {{Update, 5000, 0}, {Update, 5500, 50}, {Update, 5999, 99}, {Update, 6000, 100, true}, {Update, 6100, {}, true}},
       1},
      {"late final frame", 0, 100, 1000, 0, 0, 0, 0, 0, {{Update, 5000, 0}, {Update, 9000, 100, true}}, 1},
      {"delay 200", 0, 100, 1000, 200, 0, 0, 0, 0,
       {{Update, 5000, 0}, {Update, 5100, 0}, {Update, 5200, 0}, {Update, 5700, 50}, {Update, 6199, 99},
        {Update, 6200, 100, true}},
       1},
      {"negative delay starts inside the leg", 0, 100, 1000, -300, 0, 0, 0, 0,
       {{Update, 1000, 30}, {Update, 1600, 90}, {Update, 1700, 100, true}}, 1},
      {"three legs keep their rhythm", 0, 100, 100, 0, 2, 0, 0, 0,
       {{Update, 1000, 0}, {Update, 1050, 50}, {Update, 1120, 20}, {Update, 1250, 50}, {Update, 1299, 99},
        {Update, 1300, 100, true}},
       1},
      {"a whole leg late restarts after the interval", 0, 100, 100, 0, 1, 0, 30, 0,
       {{Update, 1000, 0}, {Update, 1250, 0}, {Update, 1280, 0}, {Update, 1330, 50}, {Update, 1380, 100, true}}, 1},
      {"a loop interval waits on the start value", 0, 100, 100, 0, 1, 0, 30, 0,
       {{Update, 1000, 0}, {Update, 1110, 0}, {Update, 1130, 0}, {Update, 1180, 50}, {Update, 1230, 100, true}}, 1},
      {"yoyo comes back reversed", 0, 100, 100, 0, 0, 1, 0, 0,
       {{Update, 1000, 0}, {Update, 1050, 50}, {Update, 1100, 100}, {Update, 1125, 75}, {Update, 1200, 0, true}}, 1,
       true},
      {"loops before reversals", 0, 100, 100, 0, 1, 1, 0, 0,
       {{Update, 1000, 0}, {Update, 1100, 0}, {Update, 1150, 50}, {Update, 1200, 100}, {Update, 1250, 50},
        {Update, 1300, 0, true}},
       1, true},
      {"endless loops never end", 0, 100, 100, 0, -1, 0, 0, 0,
       {{Update, 1000, 0}, {Update, 1150, 50}, {Update, 1275, 75}, {Update, 900000, 0}, {Update, 900050, 50}}, 0},
      {"endless yoyo never ends", 0, 100, 100, 0, 0, -1, 0, 0,
       {{Update, 1000, 0}, {Update, 1150, 50}, {Update, 1250, 50}, {Update, 1325, 75}}, 0, true},
      {"negative values truncate toward zero", 0, -10, 100, 0, 0, 0, 0, 0,
       {{Update, 1000, 0}, {Update, 1055, -5}, {Update, 1099, -9}, {Update, 1100, -10, true}}, 1},
      {"duration 0", 0, 100, 0, 0, 0, 0, 0, 0, {{Update, 1000, 0}, {Update, 1000, 0}, {Update, 1001, 100, true}}, 1},
      {"negative duration", 0, 100, -50, 0, 0, 0, 0, 0, {{Update, 1000, 0}, {Update, 1001, 100, true}}, 1},
      {"duration 0 with loops shows each leg's start", 7, 9, 0, 0, 2, 0, 0, 0,
       {{Update, 1000, 7}, {Update, 1001, 7}, {Update, 1002, 7}, {Update, 1003, 9, true}}, 1},
      {"a leg across the clock's wrap", 0, 1000, 0x200, 0, 0, 0, 0, 0,
       {{Update, wrapStart, 0}, {Update, wrapStart + 0x80, 250}, {Update, 0, 500}, {Update, 0x80, 750},
        {Update, 0x100, 1000, true}},
       1},
      {"a start at time 0", 0, 100, 100, 0, 0, 0, 0, 0,
       {{Update, 0, 0}, {Update, 16, 16}, {Update, 50, 50}, {Update, 100, 100, true}}, 1},
      {"a delay that ends on time 0", 0, 100, 100, 0x100, 0, 0, 0, 0,
       {{Update, wrapStart, 0}, {Update, 0, 0}, {Update, 50, 50}, {Update, 100, 100, true}}, 1},
      {"overshooting curve saturates", 0, INT_MAX, 1000, 0, 0, 0, 0, 23,
       {{Update, 1000, 0}, {Update, 1580, INT_MAX}, {Update, 2000, INT_MAX, true}}, 1},
      {"stop keeps the last value and runs nothing", 0, 100, 100, 0, 0, 0, 0, 0,
       {{Update, 1000, 0}, {Update, 1050, 50}, {Stop, 0, {}}, {Finish, 0, {}}, {Update, 1060, {}, true}}, 0},
      {"finish jumps to the end once", 0, 100, 100, 0, 0, 0, 0, 0,
       {{Update, 1000, 0}, {Update, 1050, 50}, {Finish, 0, 100}, {Finish, 0, {}}, {Update, 1060, {}, true}}, 1},
      {"finish before the first update", 3, 8, 100, 500, 0, 0, 0, 0, {{Finish, 0, 8}, {Update, 1000, {}, true}}, 1},
      {"finish in the first leg of one yoyo ends on the start", 0, 100, 100, 0, 0, 1, 0, 0,
       {{Update, 1000, 0}, {Update, 1050, 50}, {Finish, 0, 0}}, 1},
      {"finish in the second leg of one yoyo", 0, 100, 100, 0, 0, 1, 0, 0,
       {{Update, 1000, 0}, {Update, 1150, 50}, {Finish, 0, 0}}, 1, true},
      {"finish with two yoyos left ends on the end", 0, 100, 100, 0, 0, 2, 0, 0,
       {{Update, 1000, 0}, {Finish, 0, 100}}, 1},
      {"finish of endless loops and yoyos gives the current end", 0, 100, 100, 0, -1, -1, 0, 0,
       {{Update, 1000, 0}, {Update, 1150, 50}, {Finish, 0, 100}}, 1},
      {"finish of an endless yoyo in a reversed leg", 0, 100, 100, 0, 0, -1, 0, 0,
       {{Update, 1000, 0}, {Update, 1150, 50}, {Finish, 0, 0}}, 1, true},
  };
}

// Setters chain, so each returns the tween. received is cleared at every step, so a step sees only
// its own setter calls.
TEST(Tween, TimelineUnderAFakeClock) {
  for (const TimelineCase& c : timelineCases()) {
    SCOPED_TRACE(c.name);
    std::vector<int> received;
    int finishCalls = 0;
    TTween<int> tween([&](int v) { received.push_back(v); }, c.from, c.to, c.duration, c.delay);
    tween.setLoopCount(c.loops).setYoyoCount(c.yoyos).setLoopInterval(c.interval).setEaseType(c.ease);
    tween.setOnFinish([&] { ++finishCalls; });
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      received.clear();
      bool ended = false;
      switch (step.op) {
        case Update: ended = tween.update(step.now); break;
        case Stop: tween.stop(); break;
        case Finish: tween.finish(); break;
      }
      // Exactly one setter call with that value; two calls, even of the same value, fail.
      if (step.value) {
        EXPECT_EQ(received, std::vector<int>{*step.value});
      } else {
        EXPECT_TRUE(received.empty());
      }
      if (step.op == Update) {
        EXPECT_EQ(ended, step.ended);
      }
    }
    // on-finish calls are counted over the whole case, so a second finish or a later update must
    // not call it again.
    EXPECT_EQ(finishCalls, c.finishCalls);
    EXPECT_EQ(tween.isReversed(), c.reversedAtEnd);
  }
}

// The on-finish check reads isFinished from inside the callback; the expected "finish after flag"
// requires the flag to be set before the callback runs, and after the final value reaches the
// setter.
TEST(Tween, OnFinishRunsAfterTheFinalValue) {
  std::vector<std::string> events;
  TTween<int> tween([&](int v) { events.push_back("value " + std::to_string(v)); }, 0, 10, 10, 0);
  tween.setOnFinish([&] { events.push_back(tween.isFinished() ? "finish after flag" : "finish before flag"); });
  tween.update(100);
  tween.update(200);
  EXPECT_EQ(events, (std::vector<std::string>{"value 0", "value 10", "finish after flag"}));
}

// 100 percent is 0x10000, one in 16.16. Results truncate toward zero: 1 gives 65536 / 100 =
// 655.36, so 655, and 99 gives 64880.64, so 64880. 3276800 * 65536 / 100 is exactly 2^31, which
// keeps only its low 32 bits and becomes INT32_MIN.
TEST(FixedPoint, PercentToFixed) {
  struct Case {
    int32_t percent;
    int32_t fixed;
  } cases[] = {{100, 0x10000},  {150, 0x18000},       {-150, -0x18000},      {-50, -0x8000},
               {0, 0},          {1, 655},             {-1, -655},            {99, 64880},
               // Beyond the int range the low 32 bits are kept (values from
               // 64-bit arithmetic, worked out apart).
               {3276799, 2147482992}, {3276800, INT32_MIN}, {INT32_MAX, -1374390191}, {INT32_MIN, 1374389535}};
  for (const Case& c : cases) EXPECT_EQ(percentToFixed(c.percent), c.fixed) << c.percent;
  // Also shows that percentToFixed can be evaluated at compile time.
  static_assert(percentToFixed(150) == 98304);
}

// The result is fixed * 100 / 65536, truncated toward zero. 655 gives 0.9994, so 0, and 656 gives
// 1.0009, so 1. 0x2000000 * 100 is 3355443200, above INT32_MAX, yet the expected result is 51200.
TEST(FixedPoint, FixedToPercentTruncatesTowardZero) {
  struct Case {
    int32_t fixed;
    int32_t percent;
  } cases[] = {{0, 0},           {1, 0},           {-1, 0},        {655, 0},      {656, 1},
               {-656, -1},       {0x10000, 100},   {0x18000, 150}, {-0x18000, -150},
               // 0x2000000 x 100 needs more than 32 bits on the way.
               {0x2000000, 51200}, {INT32_MAX, 3276799}, {INT32_MIN, -3276800}};
  for (const Case& c : cases) EXPECT_EQ(fixedToPercent(c.fixed), c.percent) << c.fixed;
}

// Truncation toward zero, rather than flooring, is what makes -v read back as exactly the negative
// of v.
TEST(FixedPoint, FixedToPercentIsSymmetricAndExactScalesComeBack) {
  // A mirrored layer reads back as the negative of its unmirrored scale.
  for (int32_t v = -0x40000; v <= 0x40000; ++v) ASSERT_EQ(fixedToPercent(-v), -fixedToPercent(v)) << v;
  // Stops below INT32_MAX, and -v stays within range.
  for (int32_t v = INT32_MAX - 100000; v < INT32_MAX; ++v) ASSERT_EQ(fixedToPercent(-v), -fixedToPercent(v)) << v;
  // Quarters are exact in 16.16, so a script gets back what it set.
  for (int32_t p = -2000; p <= 2000; p += 25) EXPECT_EQ(fixedToPercent(percentToFixed(p)), p) << p;
}

}  // namespace
