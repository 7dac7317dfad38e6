// Character tweens as the registry holds them: one per character (or block)
// and record, delayed by the character's rank on the page, started from the
// displaced value for text coming in, and never touching a character after
// the page that owned it is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "display/tween.h"
#include "display/tween_registry.h"
#include "text_layer_fixtures.h"

namespace {

using text_fixtures::makePage;
using Info = CTextLayer::CTweenInfo;

class CharTweensTest : public ::testing::Test {
 protected:
  void SetUp() override { resetTweensForTesting(); }
  void TearDown() override { resetTweensForTesting(); }

  // Every registered integer tween, in the order they were made.
  static std::vector<TTween<int>*> tweens() {
    std::vector<TTween<int>*> out;
    for (int id = 1; id < 100000 && out.size() < countTweens(); ++id) {
      if (auto* t = dynamic_cast<TTween<int>*>(findTween(id))) out.push_back(t);
    }
    return out;
  }
  static std::vector<int> delays() {
    std::vector<int> out;
    for (auto* t : tweens()) out.push_back(t->getDelay());
    return out;
  }

  static Info record(int param, int delay, bool out = false, int diff = 10) {
    Info info;
    info.param = param;
    info.delay = delay;
    info.diff = diff;
    info.time = 100;
    info.out = out ? 1 : 0;
    return info;
  }
};

TEST_F(CharTweensTest, DelaysFollowTheRankAndContinueFromTheShownCount) {
  auto page = makePage(10, 3);
  page.layer->appendText("あいうえ");
  page.layer->startTextTweens({record(2, 50)}, true);
  EXPECT_EQ(delays(), (std::vector<int>{0, 50, 100, 150}));

  resetTweensForTesting();
  page.layer->appendText("お");
  page.layer->startTextTweens({record(2, 50)}, true);
  EXPECT_EQ(delays(), (std::vector<int>{0})) << "only the new character, ranked first";

  resetTweensForTesting();
  page.layer->startTextTweens({record(2, 50)}, true);
  EXPECT_TRUE(tweens().empty()) << "nothing new: nothing to animate";
  page.layer->startTextTweens({record(2, 50)}, false);
  EXPECT_EQ(delays().size(), 5u) << "without continue the whole page plays again";
}

TEST_F(CharTweensTest, RubySpreadsOverItsBaseAndRecordsRunSideBySide) {
  auto page = makePage(10, 3);
  page.layer->getProperty().rubysize = 5;
  page.layer->appendText("あいうえ");
  ASSERT_GE(page.layer->addUnit("漢字", "かんじ"), 0);
  page.layer->startTextTweens({record(1, 100), record(0, 10)}, false);
  // Per record: four characters, the two base characters ranked 4 and 5,
  // then the ruby at 4, 4.67 and 5.33 times the delay, truncated.
  EXPECT_EQ(delays(), (std::vector<int>{0, 100, 200, 300, 400, 500, 400, 466, 533,  //
                                        0, 10, 20, 30, 40, 50, 40, 46, 53}));
}

TEST_F(CharTweensTest, WholeBlockRecordsRankBlocksByTheCharactersBeforeThem) {
  auto page = makePage(20, 3);
  page.layer->appendText("あい");
  page.layer->appendText("abc");
  page.layer->appendText("う");
  Info entire = record(2, 10);
  entire.entire = 1;
  page.layer->startTextTweens({entire}, false);
  EXPECT_EQ(delays(), (std::vector<int>{0, 10, 20, 50})) << "the word is one block of three characters";
  for (auto* t : tweens()) EXPECT_EQ(t->getFrom(), 255 + 10);
}

TEST_F(CharTweensTest, ParamsOutsideTheSixPropertiesMakeNothing) {
  for (int param : {-1, 6, 7}) {
    resetTweensForTesting();
    auto page = makePage(10, 3);
    page.layer->appendText("あいう");
    page.layer->startTextTweens({record(param, 10), record(0, 10)}, false);
    EXPECT_EQ(delays(), (std::vector<int>{0, 10, 20})) << "param " << param;
  }
}

TEST_F(CharTweensTest, EachParamMovesItsProperty) {
  struct Row {
    int param;
    int diff;
    int (*get)(const IDisplayObject&);
  };
  const Row rows[] = {
      {0, 7, [](const IDisplayObject& o) { return o.getX(); }},
      {1, -5, [](const IDisplayObject& o) { return o.getY(); }},
      {2, -255, [](const IDisplayObject& o) { return o.getAlpha(); }},
      {3, 0x8000, [](const IDisplayObject& o) { return o.getScaleX(); }},
      {4, -0x8000, [](const IDisplayObject& o) { return o.getScaleY(); }},
      {5, 90, [](const IDisplayObject& o) { return o.getRotation(); }},
  };
  for (const Row& row : rows) {
    resetTweensForTesting();
    auto page = makePage(10, 3);
    page.layer->appendText("あい");
    page.layer->commitLayout();
    auto& second = *page.layer->getLines()[0]->blocks[1]->chars[0];
    const int laidOut = row.get(second);
    // In: the character jumps to its displaced value before its delay runs.
    page.layer->startTextTweens({record(row.param, 1000, false, row.diff)}, false);
    EXPECT_EQ(row.get(second), laidOut + row.diff) << "param " << row.param;
    updateTweens(100000);
    updateTweens(200000);
    EXPECT_EQ(row.get(second), laidOut) << "param " << row.param;
    // Out: from the laid-out value to value + diff on the retired lines.
    resetTweensForTesting();
    auto* retiring = page.layer->getLines()[0]->blocks[1]->chars[0].get();
    page.layer->clearPageWithTweens({record(row.param, 0, true, row.diff)});
    ASSERT_EQ(tweens().size(), 2u);
    EXPECT_EQ(tweens()[1]->getFrom(), laidOut);
    EXPECT_EQ(tweens()[1]->getTo(), laidOut + row.diff);
    EXPECT_FALSE(page.layer->areOutTweensDone());
    updateTweens(300000);
    updateTweens(400000);
    EXPECT_EQ(row.get(*retiring), laidOut + row.diff);
    EXPECT_TRUE(page.layer->areOutTweensDone());
  }
}

TEST_F(CharTweensTest, FadingInHidesWaitingCharactersAtOnce) {
  auto page = makePage(10, 3);
  page.layer->appendText("あいう");
  page.layer->startTextTweens({record(2, 100, false, -255)}, true);
  const auto& blocks = page.layer->getLines()[0]->blocks;
  for (const auto& b : blocks) EXPECT_EQ(b->chars[0]->getAlpha(), 0);
  uint32_t now = 1000;
  updateTweens(now);  // the tweens start their clocks
  updateTweens(now += 150);
  EXPECT_EQ(blocks[0]->chars[0]->getAlpha(), 255) << "done after its 100 ms";
  EXPECT_GT(blocks[1]->chars[0]->getAlpha(), 0);
  EXPECT_LT(blocks[1]->chars[0]->getAlpha(), 255) << "half-way";
  EXPECT_EQ(blocks[2]->chars[0]->getAlpha(), 0) << "still waiting for its delay";
  EXPECT_FALSE(page.layer->areShowTweensDone());
  page.layer->finishShowTweens();
  for (const auto& b : blocks) EXPECT_EQ(b->chars[0]->getAlpha(), 255);
  EXPECT_TRUE(page.layer->areShowTweensDone());
}

TEST_F(CharTweensTest, RandomDelaysArePermutationsOfTheRanks) {
  auto page = makePage(10, 3);
  page.layer->getShuffleRandom().seed(7);
  page.layer->appendText("あいうえおかきく");
  Info random = record(2, 10);
  random.randomdelay = 1;
  Info plain = record(2, 10);
  page.layer->startTextTweens({random, plain}, false);
  std::vector<int> all = delays();
  ASSERT_EQ(all.size(), 16u);
  std::vector<int> shuffled(all.begin(), all.begin() + 8);
  const std::vector<int> inOrder(all.begin() + 8, all.end());
  EXPECT_EQ(inOrder, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70}));
  EXPECT_NE(shuffled, inOrder) << "seed 7 does not leave the order as it was";
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, inOrder);
}

TEST_F(CharTweensTest, PagesGoWhileTheirTweensRun) {
  // Pages cleared with and without out tweens, and the layer destroyed,
  // while tweens still run: each tween is ended before its character goes,
  // and the registry's later pumps never reach a deleted character.
  uint32_t now = 1000;
  {
    auto page = makePage(10, 3);
    page.layer->appendText("あいう");
    page.layer->startTextTweens({record(2, 500, false, -255)}, true);
    updateTweens(now += 10);
    page.layer->clearPageWithTweens({record(0, 500, true, 30)});
    page.layer->appendText("えお");
    page.layer->startTextTweens({record(2, 500, false, -255)}, true);
    updateTweens(now += 10);
    page.layer->clearPageWithTweens({record(1, 500, true, 30)});
    updateTweens(now += 10);
    page.layer->appendText("か");
    page.layer->startTextTweens({record(2, 500, false, -255)}, true);
    page.layer->clearPage();
    updateTweens(now += 10);
    page.layer->appendText("き");
    page.layer->startTextTweens({record(2, 500, false, -255)}, true);
    page.layer->clearPageWithTweens({record(1, 500, true, 30)});
  }
  for (int i = 0; i < 5; ++i) updateTweens(now += 400);
  EXPECT_EQ(countTweens(), 0u);
}

TEST_F(CharTweensTest, IndentationSpacersGetNoWholeBlockTween) {
  // The spacer that indents the second line under 「 gives its room up to
  // a word too wide to stand beside it, and is deleted: no tween may hold it.
  auto page = makePage(3, 4);
  page.layer->setIndent({{"「", "」"}}, 0, false);
  page.layer->appendText("「あい");
  page.layer->newLine();
  ASSERT_EQ(page.layer->getLines().size(), 2u);
  ASSERT_TRUE(page.layer->getLines()[1]->blocks.at(0)->isSpacer());
  Info entire = record(0, 10);
  entire.entire = 1;
  entire.time = 1000;
  page.layer->startTextTweens({entire}, false);
  EXPECT_EQ(delays(), (std::vector<int>{0, 10, 20})) << "the three blocks of the first line only";
  page.layer->appendText("abc");
  ASSERT_FALSE(page.layer->getLines()[1]->blocks.at(0)->isSpacer());
  for (uint32_t now = 1000; now < 3000; now += 100) updateTweens(now);
  EXPECT_EQ(countTweens(), 0u);
}

}  // namespace
