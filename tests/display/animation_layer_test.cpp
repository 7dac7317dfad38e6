// The animation layer on the fake clock: which frame shows when, loops that
// catch up a long pause in one step, loop points that would never end,
// sizes taken from the first frame, clones that run in step, and the change
// it records when its frame changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/animation_layer.h"
#include "foundation/timer.h"

namespace {

// A frame that notes its draws.
class NamedFrame : public CDisplayObject {
 public:
  NamedFrame(std::string name, std::vector<std::string>& draws, int width = 10, int height = 6)
      : name_(std::move(name)), draws_(draws), width_(width), height_(height) {}
  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }

 protected:
  void onDraw(const CMatrix2D&, float, int) override { draws_.push_back(name_); }

 private:
  std::string name_;
  std::vector<std::string>& draws_;
  int width_;
  int height_;
};

class AnimationLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTimer::getInstance()->setClock([this] { return now; });
  }
  void TearDown() override { CTimer::destroyInstance(); }

  std::shared_ptr<IDisplayObject> frame(const std::string& name) {
    return std::make_shared<NamedFrame>(name, draws);
  }
  // What one draw at `at` ms after `start` shows ("" for nothing).
  std::string drawAt(CAnimationLayer& layer, uint32_t at) {
    now = start + at;
    draws.clear();
    layer.draw(CMatrix2D(), 255);
    EXPECT_LE(draws.size(), 1u);
    return draws.empty() ? "" : draws[0];
  }
  // a from 0, b from 100, c from 200, and the given end.
  std::shared_ptr<CAnimationLayer> abc(int end) {
    now = start;
    auto layer = std::make_shared<CAnimationLayer>();
    layer->setFirstFrame(frame("a"));
    layer->addFrame(frame("b"), 100);
    layer->addFrame(frame("c"), 200);
    if (end >= 0) layer->addFrame(nullptr, end);
    return layer;
  }

  static constexpr uint32_t start = 50000;
  uint32_t now = start;
  std::vector<std::string> draws;
};

TEST_F(AnimationLayerTest, EachFrameShowsFromItsTimeAndTheLoopStartsAgain) {
  struct Step {
    uint32_t at;
    const char* shown;
  };
  const Step looped[] = {{0, "a"},   {99, "a"},  {100, "b"}, {199, "b"},
                         {200, "c"}, {299, "c"}, {300, "a"}, {450, "b"}};
  auto layer = abc(300);
  for (const Step& s : looped) EXPECT_EQ(drawAt(*layer, s.at), s.shown) << s.at;
  EXPECT_EQ(layer->getStartTime(), start + 300);

  // Several periods at once: one draw catches up, keeping the phase.
  layer = abc(300);
  EXPECT_EQ(drawAt(*layer, 1150), "c");
  EXPECT_EQ(layer->getStartTime(), start + 900);

  // Without an end the last frame only marks where the animation stops.
  const Step once[] = {{0, "a"}, {150, "b"}, {199, "b"}, {200, ""}, {5000, ""}};
  layer = abc(-1);
  for (const Step& s : once) EXPECT_EQ(drawAt(*layer, s.at), s.shown) << s.at;
  EXPECT_EQ(layer->getStartTime(), start);

  // Frames after the loop point are never reached.
  layer = abc(150);
  EXPECT_EQ(drawAt(*layer, 149), "b");
  EXPECT_EQ(drawAt(*layer, 220), "a");
}

TEST_F(AnimationLayerTest, LoopPointsThatWouldNeverEndDrawNothingOrCatchUpAtOnce) {
  // A loop point at 0 replaces the first frame: period 0, nothing to show.
  auto layer = abc(0);
  EXPECT_EQ(drawAt(*layer, 0), "");
  EXPECT_EQ(drawAt(*layer, 1000), "");

  // A 1 ms loop after a pause of 2^31 ms: one step, not 2^31 of them.
  now = start;
  layer = std::make_shared<CAnimationLayer>();
  layer->setFirstFrame(frame("a"));
  layer->addFrame(nullptr, 1);
  EXPECT_EQ(drawAt(*layer, 0x80000000u), "a");
  EXPECT_EQ(layer->getStartTime(), start + 0x80000000u);
  // The clock wrapping round 2^32 changes nothing.
  EXPECT_EQ(drawAt(*layer, 0xFFFFFFFFu), "a");

  // A loop point that replaces a frame shortens the period.
  layer = abc(300);
  layer->addFrame(nullptr, 100);
  EXPECT_EQ(drawAt(*layer, 50), "a");
  EXPECT_EQ(drawAt(*layer, 130), "a");
}

TEST_F(AnimationLayerTest, ReplacedFramesAndTheFirstFrameSetTheSizeAndEdges) {
  now = start;
  CAnimationLayer layer;
  layer.setX(20);
  layer.setY(30);
  EXPECT_EQ(layer.getWidth(), 0);
  EXPECT_EQ(layer.getRight(), 20);
  EXPECT_EQ(layer.getBottom(), 30);
  auto first = std::make_shared<NamedFrame>("a", draws, 16, 9);
  first->setX(2);
  first->setY(3);
  layer.setFirstFrame(first);
  layer.addFrame(frame("b"), 100);
  layer.addFrame(frame("c"), 100);
  EXPECT_EQ(layer.getWidth(), 16);
  EXPECT_EQ(layer.getHeight(), 9);
  EXPECT_EQ(layer.getRight(), 2 + 16 - 1);
  EXPECT_EQ(layer.getBottom(), 3 + 9 - 1);
  EXPECT_EQ(drawAt(layer, 150), "") << "c replaced b and is the last entry";
  layer.addFrame(frame("z"), 0);
  EXPECT_EQ(layer.getWidth(), 10);
  EXPECT_EQ(drawAt(layer, 10), "z");
  // setFirstFrame starts over: the old frames are gone, the clock restarts.
  now = start + 5000;
  layer.setFirstFrame(frame("n"));
  EXPECT_EQ(layer.getFrames().size(), 1u);
  EXPECT_EQ(layer.getStartTime(), start + 5000);
}

TEST_F(AnimationLayerTest, ClonesShareFramesAndRunInStep) {
  auto layer = abc(300);
  layer->setAlpha(120);
  layer->setX(7);
  auto copy = std::dynamic_pointer_cast<CAnimationLayer>(layer->clone(true));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getAlpha(), 120);
  EXPECT_EQ(copy->getX(), 7);
  EXPECT_EQ(copy->getStartTime(), layer->getStartTime());
  EXPECT_EQ(copy->getFrames().at(100), layer->getFrames().at(100)) << "the same frame object";
  EXPECT_EQ(drawAt(*copy, 250), drawAt(*layer, 250));
  // A frame added to one side leaves the other as it was.
  copy->addFrame(frame("d"), 250);
  EXPECT_EQ(layer->getFrames().size(), 4u);
  auto empty = std::dynamic_pointer_cast<CAnimationLayer>(layer->clone(false));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->getFrames().empty());
  EXPECT_EQ(empty->getAlpha(), 255);
}

TEST_F(AnimationLayerTest, TheUpdatePassRecordsAChangeOnlyWhenTheFrameDueChanged) {
  auto layer = abc(300);
  drawAt(*layer, 10);
  const auto stampAfterUpdateAt = [&](uint32_t at) {
    now = start + at;
    layer->update(CMatrix2D(), 255);
    return layer->getChangeStamp();
  };
  const uint64_t drawn = layer->getChangeStamp();
  EXPECT_EQ(stampAfterUpdateAt(50), drawn) << "a is still the frame due";
  const uint64_t changed = stampAfterUpdateAt(120);
  EXPECT_NE(changed, drawn) << "b is due, a was drawn";
  drawAt(*layer, 120);
  EXPECT_EQ(stampAfterUpdateAt(130), layer->getChangeStamp());
  EXPECT_EQ(layer->getChangeStamp(), changed);
}

}  // namespace
