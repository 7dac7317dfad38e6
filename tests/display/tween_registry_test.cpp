#include "display/tween_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class TweenRegistry : public ::testing::Test {
 protected:
  void SetUp() override { resetTweensForTesting(); }
  void TearDown() override { resetTweensForTesting(); }
};

// A linear tween from -> to that logs "name=value" and "name done".
std::unique_ptr<TTween<int>> logged(std::vector<std::string>& log, std::string name, int from, int to,
                                    int duration, int delay = 0) {
  auto t = std::make_unique<TTween<int>>([&log, name](int v) { log.push_back(name + "=" + std::to_string(v)); },
                                         from, to, duration, delay);
  t->setOnFinish([&log, name] { log.push_back(name + " done"); });
  return t;
}

// Deleting it reports itself; updating it runs a given action.
struct Probe final : ITween {
  std::function<bool(uint32_t)> onUpdate;
  std::function<void()> onDelete;
  ~Probe() override {
    if (onDelete) onDelete();
  }
  bool update(uint32_t now) override { return onUpdate ? onUpdate(now) : false; }
  void stop() override {}
  void finish() override {}
};

TEST_F(TweenRegistry, IdsCountFromOneAndAreNeverReused) {
  std::vector<std::string> log;
  EXPECT_EQ(registerTween(logged(log, "a", 0, 1, 10)), 1);
  EXPECT_EQ(registerTween(logged(log, "b", 0, 1, 10)), 2);
  EXPECT_EQ(registerTween(nullptr), 0);  // refused, no id used
  deleteAllTweens();
  EXPECT_FALSE(hasTween(1));
  EXPECT_EQ(registerTween(logged(log, "c", 0, 1, 10)), 3);
  updateTweens(100);
  updateTweens(200);  // c ended and was deleted
  EXPECT_FALSE(hasTween(3));
  EXPECT_EQ(registerTween(logged(log, "d", 0, 1, 10)), 4);
  for (int id : {0, -1, 99}) {
    EXPECT_FALSE(hasTween(id));
    EXPECT_EQ(findTween(id), nullptr);
    stopTween(id);
    finishTween(id);
  }
}

TEST_F(TweenRegistry, TweensRegisteredDuringThePumpWaitForTheNextFrame) {
  std::vector<std::string> log;
  int later = 0;
  auto first = logged(log, "a", 0, 10, 10);
  first->setOnFinish([&] {
    later = registerTween(logged(log, "b", 5, 6, 10));
    // Pending, but known already.
    EXPECT_TRUE(hasTween(later));
    EXPECT_NE(findTween(later), nullptr);
    log.push_back("a done");
  });
  registerTween(std::move(first));
  updateTweens(1000);
  updateTweens(1010);
  EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=10", "a done"}));
  EXPECT_EQ(later, 2);
  EXPECT_FALSE(hasTween(1));
  updateTweens(1020);
  EXPECT_EQ(log.back(), "b=5");  // its first update, in the next frame
}

TEST_F(TweenRegistry, FinishRunsTheEndOnceAndTheTweenLeavesAtTheNextPump) {
  std::vector<std::string> log;
  const int id = registerTween(logged(log, "a", 0, 100, 1000));
  updateTweens(1000);
  finishTween(id);
  finishTween(id);
  EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=100", "a done"}));
  EXPECT_TRUE(hasTween(id));
  updateTweens(1016);
  EXPECT_FALSE(hasTween(id));
  EXPECT_EQ(log.size(), 3u);

  const int stopped = registerTween(logged(log, "b", 0, 100, 1000));
  stopTween(stopped);
  EXPECT_TRUE(hasTween(stopped));
  updateTweens(1032);
  EXPECT_FALSE(hasTween(stopped));
  EXPECT_EQ(log.size(), 3u);  // b never showed a value nor finished
}

TEST_F(TweenRegistry, ThePumpWalksInIdOrderSoTheLaterTweenWins) {
  int shared = 0;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) {
    auto t = std::make_unique<TTween<int>>(
        [&, i](int v) {
          shared = v;
          order.push_back(i);
        },
        i * 100, i * 100, 1000, 0);
    registerTween(std::move(t));
  }
  updateTweens(10);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(shared, 400);
}

TEST_F(TweenRegistry, DeleteAllRunsNothing) {
  std::vector<std::string> log;
  registerTween(logged(log, "a", 0, 100, 1000));
  auto queue = std::make_unique<CTweenQueue>();
  queue->push(logged(log, "q", 0, 100, 1000));
  registerTween(std::move(queue));
  updateTweens(1000);
  log.clear();
  deleteAllTweens();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(countTweens(), 0u);
  updateTweens(5000);
  EXPECT_TRUE(log.empty());
}

TEST_F(TweenRegistry, DeletingATweenMayReachTheRegistry) {
  // A tween's destructor (a layer it kept alive going away) stops other
  // tweens and registers one; during the pump and during deleteAllTweens.
  std::vector<std::string> log;
  const int other = registerTween(logged(log, "other", 0, 100, 1000));
  auto probe = std::make_unique<Probe>();
  probe->onUpdate = [](uint32_t) { return true; };
  probe->onDelete = [&] {
    stopTween(other);
    stopTween(3);  // itself: already out of the registry
    registerTween(logged(log, "new", 1, 2, 10));
  };
  EXPECT_EQ(registerTween(std::move(probe)), 2);
  updateTweens(1000);
  EXPECT_EQ(log, (std::vector<std::string>{"other=0"}));
  updateTweens(1100);  // other was stopped; new runs
  EXPECT_FALSE(hasTween(other));
  EXPECT_EQ(log.back(), "new=1");

  auto again = std::make_unique<Probe>();
  again->onDelete = [&] { registerTween(logged(log, "from destructor", 1, 2, 10)); };
  registerTween(std::move(again));
  deleteAllTweens();
  EXPECT_EQ(countTweens(), 0u);
}

TEST_F(TweenRegistry, DeleteAllDuringThePumpWaitsForTheRunningTween) {
  std::vector<std::string> log;
  auto t = logged(log, "a", 0, 10, 10);
  t->setOnFinish([&] {
    deleteAllTweens();
    log.push_back("a done");
  });
  registerTween(std::move(t));
  registerTween(logged(log, "b", 0, 10, 1000));
  updateTweens(1000);
  updateTweens(1010);
  EXPECT_EQ(log, (std::vector<std::string>{"a=0", "b=0", "a=10", "a done"}));
  EXPECT_EQ(countTweens(), 0u);
}

// ---- Queues

TEST_F(TweenRegistry, AQueueStartsEachTweenInTheFrameThePreviousEnded) {
  std::vector<std::string> log;
  std::vector<uint32_t> ends;
  uint32_t now = 1000;
  auto queue = std::make_unique<CTweenQueue>();
  for (const char* name : {"a", "b", "c"}) {
    auto t = logged(log, name, 0, 100, 100);
    t->setOnFinish([&] { ends.push_back(now); });
    queue->push(std::move(t));
  }
  const int id = registerTween(std::move(queue));
  for (; now <= 1400 && hasTween(id); now += 16) updateTweens(now);
  // a: 1000..1100, ends in the frame at 1112; b starts there (showing 0 in
  // that frame), runs to 1212 and ends in the frame at 1224; c runs to 1324
  // and ends at 1336: the frames' lateness is not carried over.
  EXPECT_EQ(ends, (std::vector<uint32_t>{1112, 1224, 1336}));
  EXPECT_FALSE(hasTween(id));
  const auto b = std::find(log.begin(), log.end(), "a=100");
  ASSERT_NE(b, log.end());
  EXPECT_EQ(*(b + 1), "b=0");
}

TEST_F(TweenRegistry, StoppingOrFinishingAQueueReachesEveryQueuedTween) {
  for (bool finishing : {false, true}) {
    SCOPED_TRACE(finishing ? "finish" : "stop");
    std::vector<std::string> log;
    auto queue = std::make_unique<CTweenQueue>();
    queue->push(logged(log, "a", 0, 10, 100));
    queue->push(logged(log, "b", 20, 30, 100));
    queue->push(logged(log, "c", 40, 50, 100, 500));
    const int id = registerTween(std::move(queue));
    updateTweens(1000);
    updateTweens(1050);
    log.clear();
    if (finishing) {
      finishTween(id);
      EXPECT_EQ(log, (std::vector<std::string>{"a=10", "a done", "b=30", "b done", "c=50", "c done"}));
    } else {
      stopTween(id);
      EXPECT_TRUE(log.empty());
    }
    EXPECT_TRUE(hasTween(id));
    log.clear();
    updateTweens(1066);
    EXPECT_FALSE(hasTween(id));
    EXPECT_TRUE(log.empty());
  }
}

TEST_F(TweenRegistry, AQueueStoppedOrFinishedFromItsRunningTweensEnd) {
  // The on-finish of the running tween ends the queue it runs in (a deleted
  // layer stopping its tweens): the running tween is not deleted under its
  // own update, the rest is stopped or finished, and the queue ends.
  for (bool finishing : {false, true}) {
    SCOPED_TRACE(finishing ? "finish" : "stop");
    std::vector<std::string> log;
    int queueId = 0;
    auto queue = std::make_unique<CTweenQueue>();
    auto first = logged(log, "a", 0, 10, 100);
    first->setOnFinish([&] {
      log.push_back("a done");
      if (finishing) {
        finishTween(queueId);
      } else {
        stopTween(queueId);
      }
    });
    queue->push(std::move(first));
    queue->push(logged(log, "b", 20, 30, 100));
    queueId = registerTween(std::move(queue));
    updateTweens(1000);
    updateTweens(1100);
    if (finishing) {
      EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=10", "a done", "b=30", "b done"}));
    } else {
      EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=10", "a done"}));
    }
    EXPECT_FALSE(hasTween(queueId));  // the queue ended in that same pump
    log.clear();
    updateTweens(1200);
    EXPECT_TRUE(log.empty());
  }
}

TEST_F(TweenRegistry, AQueueStoppedFromItsRunningTweensSetter) {
  // A stop while the running tween is still mid-leg: it ends where it is.
  std::vector<std::string> log;
  int queueId = 0;
  auto queue = std::make_unique<CTweenQueue>();
  queue->push(std::make_unique<TTween<int>>(
      [&](int v) {
        log.push_back("a=" + std::to_string(v));
        if (v == 50) stopTween(queueId);
      },
      0, 100, 100, 0));
  queue->push(logged(log, "b", 20, 30, 100));
  queueId = registerTween(std::move(queue));
  updateTweens(1000);
  updateTweens(1050);
  EXPECT_FALSE(hasTween(queueId));
  updateTweens(1100);
  EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=50"}));
}

TEST_F(TweenRegistry, AnEmptyQueueEndsAtOnce) {
  const int id = registerTween(std::make_unique<CTweenQueue>());
  EXPECT_TRUE(hasTween(id));
  updateTweens(10);
  EXPECT_FALSE(hasTween(id));
}

}  // namespace
