#include "foundation/timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A millisecond clock that only moves when work or a sleep moves it. It never
// starts at 0, since 0 means "not started" to the pacer.
class FakeClock {
 public:
  explicit FakeClock(uint32_t start) : ms(start) {
    CTimer::destroyInstance();
    CTimer::getInstance()->setClock([this] { return ms; });
    CTimer::getInstance()->setSleep([this](uint32_t d) {
      sleeps.push_back(d);
      ms += d;
    });
  }
  ~FakeClock() { CTimer::destroyInstance(); }

  void work(uint32_t d) { ms += d; }

  uint32_t ms;
  std::vector<uint32_t> sleeps;
};

}  // namespace

TEST(FpsPacer, RateAndIntervalInUnitsOf1024thMs) {
  FakeClock clock(5000);
  EXPECT_EQ(60u, CFps(0).getFps());
  EXPECT_EQ(17066, CFps(0).getInterval());
  EXPECT_EQ(34133, CFps(30).getInterval());
  CFps fps(30);
  fps.setFps(0);
  EXPECT_EQ(30u, fps.getFps());
  fps.setFps(120);
  EXPECT_EQ(8533, fps.getInterval());
}

TEST(FpsPacer, FirstWaitOnlyTakesTheTime) {
  FakeClock clock(5000);
  CFps fps(60);
  fps.wait();
  EXPECT_FALSE(fps.isLate());
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(5000u, fps.getFrameTime());
}

TEST(FpsPacer, FiveMsOfWorkSleepsElevenTwelveTwelveAndKeepsSixtyPerSecond) {
  FakeClock clock(123456);
  CFps fps(60);
  fps.wait();
  const uint32_t start = clock.ms;
  for (int frame = 0; frame < 60; ++frame) {
    clock.work(5);
    fps.wait();
    EXPECT_FALSE(fps.isLate());
  }
  ASSERT_EQ(60u, clock.sleeps.size());
  // 16.666 ms per frame minus 5 ms of work: the carried fractions make whole
  // millisecond sleeps alternate so that three frames take exactly 50 ms.
  EXPECT_EQ(11u, clock.sleeps[0]);
  EXPECT_EQ(12u, clock.sleeps[1]);
  for (size_t i = 2; i + 2 < clock.sleeps.size(); i += 3) {
    EXPECT_EQ(11u, clock.sleeps[i]) << i;
    EXPECT_EQ(12u, clock.sleeps[i + 1]) << i;
    EXPECT_EQ(12u, clock.sleeps[i + 2]) << i;
  }
  // 60 frames at 60 per second: one second, within a millisecond.
  EXPECT_NEAR(1000.0, static_cast<double>(clock.ms - start), 1.0);
  EXPECT_EQ(clock.ms, fps.getFrameTime());
}

TEST(FpsPacer, LateFrameSkipsDrawingThenCatchesUpWithoutBurst) {
  FakeClock clock(777);
  CFps fps(60);
  fps.wait();
  clock.work(5);
  fps.wait();  // on schedule
  clock.work(25);
  fps.wait();
  EXPECT_TRUE(fps.isLate());
  EXPECT_EQ(1u, clock.sleeps.size()) << "a late frame never sleeps";
  // The schedule keeps its pace: the next short frame sleeps only what is
  // left of two periods and is on time again.
  clock.work(2);
  fps.wait();
  EXPECT_FALSE(fps.isLate());
  ASSERT_EQ(2u, clock.sleeps.size());
  EXPECT_LE(clock.sleeps[1], 6u);
  // Every frame after that is a normal one.
  for (int i = 0; i < 10; ++i) {
    clock.work(5);
    fps.wait();
    EXPECT_FALSE(fps.isLate());
  }
}

TEST(FpsPacer, PauseOfASecondOrMoreRestartsTheSchedule) {
  FakeClock clock(4242);
  CFps fps(60);
  fps.wait();
  clock.work(5);
  fps.wait();
  clock.work(1200);
  fps.wait();
  EXPECT_FALSE(fps.isLate());
  const size_t sleepsBefore = clock.sleeps.size();
  // No burst of late frames: the next frame is paced as a normal one.
  clock.work(5);
  fps.wait();
  EXPECT_FALSE(fps.isLate());
  ASSERT_EQ(sleepsBefore + 1, clock.sleeps.size());
  EXPECT_EQ(11u, clock.sleeps.back());
}

TEST(FpsPacer, LessThanAMillisecondAheadCarriesWithoutSleeping) {
  FakeClock clock(31);
  CFps fps(60);
  fps.wait();
  clock.work(16);  // 16 ms of 16.666: 0.666 ms ahead
  fps.wait();
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_FALSE(fps.isLate());
  // The 0.666 ms carried make the next 16 ms frame wait one whole millisecond.
  clock.work(16);
  fps.wait();
  ASSERT_EQ(1u, clock.sleeps.size());
  EXPECT_EQ(1u, clock.sleeps[0]);
}

TEST(FpsPacer, NoWaitNeverSleepsAndTheNextPacedWaitOnlyTakesTheTime) {
  FakeClock clock(99);
  CFps fps(60);
  fps.wait();
  fps.setNoWait(true);
  for (int i = 0; i < 5; ++i) {
    clock.work(40);
    fps.wait();
    EXPECT_FALSE(fps.isLate());
    EXPECT_EQ(clock.ms, fps.getFrameTime());
  }
  fps.setNoWait(false);
  clock.work(40);
  fps.wait();
  EXPECT_FALSE(fps.isLate());
  EXPECT_TRUE(clock.sleeps.empty());
  clock.work(5);
  fps.wait();
  EXPECT_EQ(std::vector<uint32_t>{11}, clock.sleeps);
}

TEST(FpsPacer, ClockWrapDoesNotDisturbPacing) {
  // The shifted time wraps every 2^22 ms, the milliseconds every 2^32 ms.
  for (uint32_t start : {(1u << 22) - 30u, 0xFFFFFFFFu - 30u}) {
    FakeClock clock(start);
    CFps fps(60);
    fps.wait();
    for (int i = 0; i < 6; ++i) {
      clock.work(5);
      fps.wait();
      EXPECT_FALSE(fps.isLate()) << start;
    }
    EXPECT_EQ((std::vector<uint32_t>{11, 12, 11, 12, 12, 11}), clock.sleeps) << start;
  }
}

TEST(Timer, RealClockIsMonotonicAndSleepWaitsAtLeastTheTime) {
  CTimer::destroyInstance();
  const uint32_t before = CTimer::getInstance()->getTime();
  sleepMs(3);
  const uint32_t after = CTimer::getInstance()->getTime();
  EXPECT_GE(after - before, 3u);
  EXPECT_LT(after - before, 1000u);
  int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
  getLocalDateTime(year, month, day, hour, minute, second);
  EXPECT_GE(year, 2000);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_GE(day, 1);
  EXPECT_GE(hour, 0);
  CTimer::destroyInstance();
}
