#include "text/linkable_text_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/input.h"
#include "support/fitted_pointer.h"
#include "display/tween_registry.h"
#include "text_layer_fixtures.h"

using text_fixtures::makePage;

namespace {

using CLinkChar = CLinkableTextLayer::CLinkableOneChar;

// The process-wide input object, whose mouse and decide key the test sets:
// highlight layers read the one that exists when they are made.
// The pointer is set in game pixels and held in those of a window that
// shows the game scaled.
class MouseInput : public CFittedPointerInput {
 public:
  MouseInput() { at(-100, -100); }
  bool isDecide(int code) override { return code == 1 && decide; }
  bool decide = false;
};

class LinkableTextLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTweensForTesting();
    // The highlight layers read the process-wide input object made first.
    CInputBase::clearInstance();
    input = std::make_unique<MouseInput>();
    ASSERT_EQ(CInputBase::getInstance(), input.get());
    page = makePage(10, 4);
  }
  void TearDown() override {
    page = text_fixtures::Page();
    resetTweensForTesting();
    input.reset();
    CInputBase::clearInstance();
  }

  // One frame: the tween pump, then the layer's update pass.
  void frame(uint32_t ms = 16) {
    now += ms;
    updateTweens(now);
    page.layer->update(CMatrix2D(), 255);
    input->decide = false;
  }
  void moveTo(int x, int y) {
    input->at(x, y);
    frame();
  }
  void clickAt(int x, int y) {
    input->at(x, y);
    input->decide = true;
    frame();
  }
  CLinkChar& charOf(int line, int block, int index = 0, bool ruby = false) {
    auto& b = *page.layer->getLines()[static_cast<size_t>(line)]->blocks[static_cast<size_t>(block)];
    return dynamic_cast<CLinkChar&>(ruby ? *b.rubyChars[static_cast<size_t>(index)] : *b.chars[static_cast<size_t>(index)]);
  }
  int highlightAlpha(CLinkChar& c) { return c.highlightLayer ? c.highlightLayer->getAlpha() : -1; }

  std::unique_ptr<MouseInput> input;
  text_fixtures::Page page;
  uint32_t now = 1000;
};

TEST_F(LinkableTextLayer, HitRectanglesOfBodyAndRubyCharacters) {
  CTextLayer::CProperty& p = page.layer->getProperty();
  p.rubysize = 8;
  p.spacetop = 2;
  p.spacemiddle = 3;
  p.spacebottom = 1;
  p.height = 100;
  page.layer->beginLink([] {});
  page.layer->addUnit("あ", "か");  // ruby row 0..9 at x 1..8 (spread by 1)
  page.layer->addUnit("い", "");    // no ruby: its ruby row is empty
  page.layer->endLink();
  // Block: spacetop 2, ruby 8, spacemiddle 3, body 10, spacebottom 1.
  // A ruby highlight covers rubysize + spacetop from the block's top; a
  // body highlight size + spacemiddle + spacebottom from the ruby row's end.
  struct Probe {
    int x, y;
    bool bodyA, rubyA, bodyI;
  };
  const std::vector<Probe> probes = {
      {0, 10, true, false, false},   // first row of あ's body highlight
      {9, 23, true, false, false},   // its last pixel
      {5, 24, false, false, false},  // below the block
      {1, 0, false, true, false},    // ruby highlight's top left
      {8, 9, false, true, false},    // its bottom right
      {0, 5, false, false, false},   // left of the spread ruby
      {9, 5, false, false, false},   // right of it
      {10, 10, false, false, true},  // い's body highlight
      {15, 5, false, false, false},  // the ruby row above a plain character misses
  };
  for (const Probe& probe : probes) {
    SCOPED_TRACE(std::to_string(probe.x) + "," + std::to_string(probe.y));
    moveTo(probe.x, probe.y);
    EXPECT_EQ(charOf(0, 0).hovered, probe.bodyA);
    EXPECT_EQ(charOf(0, 0, 0, true).hovered, probe.rubyA);
    EXPECT_EQ(charOf(0, 1).hovered, probe.bodyI);
  }
  EXPECT_EQ(charOf(0, 0, 0, true).highlightLayer->getHeight(), 10);
  EXPECT_EQ(charOf(0, 0).highlightLayer->getHeight(), 14);
  EXPECT_EQ(charOf(0, 0).highlightLayer->getMode(), IDisplayObject::MODE_ADD);
}

TEST_F(LinkableTextLayer, LinkWrappedOverTwoLinesPulsesWhole) {
  page.layer->appendText("あいうえおかき");
  page.layer->beginLink([] {});
  page.layer->appendText("くけこさし");  // く け こ on line 0, さ し on line 1
  page.layer->endLink();
  page.layer->appendText("す");
  ASSERT_EQ(page.layer->getLinks().size(), 1u);
  ASSERT_EQ(page.layer->getLinks()[0]->chars.size(), 5u);
  moveTo(15, 15);  // し, on the second line
  frame(250);      // the pulse's first update starts it; a quarter later...
  frame(250);
  for (int b : {7, 8, 9}) EXPECT_EQ(highlightAlpha(charOf(0, b)), 64) << "line 0 block " << b;
  for (int b : {0, 1}) EXPECT_EQ(highlightAlpha(charOf(1, b)), 64) << "line 1 block " << b;
  EXPECT_EQ(charOf(1, 2).highlightLayer, nullptr) << "text after the link has no highlight";
  // Moving between characters of the same link changes nothing.
  const int tween = charOf(0, 7).hoverTween;
  moveTo(75, 5);
  EXPECT_EQ(charOf(0, 7).hoverTween, tween);
}

TEST_F(LinkableTextLayer, ClickRunsTheHandlerOnceAndDisablesEveryLink) {
  int first = 0;
  int second = 0;
  page.layer->beginLink([&] { ++first; });
  page.layer->appendText("あい");
  page.layer->beginLink([&] { ++second; });  // closes the first
  page.layer->appendText("うえ");
  page.layer->endLink();
  ASSERT_EQ(page.layer->getLinks().size(), 2u);
  moveTo(5, 5);
  clickAt(5, 5);
  EXPECT_EQ(first, 1);
  clickAt(5, 5);
  clickAt(25, 5);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_FALSE(charOf(0, 2).isActive());
  EXPECT_EQ(highlightAlpha(charOf(0, 0)), 0);
  page.layer->enableLinks();
  moveTo(0, 50);
  clickAt(25, 5);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(first, 1);
}

TEST_F(LinkableTextLayer, HandlerMayClearThePage) {
  int runs = 0;
  page.layer->beginLink([&] {
    ++runs;
    page.layer->clearPage();
  });
  page.layer->appendText("あい");
  page.layer->endLink();
  clickAt(5, 5);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(page.layer->getLinks().empty());
  EXPECT_EQ(page.layer->getCharCount(), 0);
  frame();
}

TEST_F(LinkableTextLayer, EndHoverLetsThePulseRunDownToZero) {
  struct Case {
    const char* name;
    uint32_t leaveAfter;  // ms of pulse before the mouse leaves
    std::vector<std::pair<uint32_t, int>> alphas;  // (ms after leaving, alpha)
    uint32_t endsAfter;
  };
  // The pulse climbs 0 to 128 in 500 ms and falls back in 500.
  const std::vector<Case> cases = {
      {"leaving while rising", 250, {{250, 128}, {500, 64}, {750, 0}}, 750},
      {"leaving while falling", 750, {{125, 32}, {250, 0}}, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.layer->clearPage();
    page.layer->beginLink([] {});
    page.layer->appendText("あ");
    page.layer->endLink();
    moveTo(5, 5);  // starts the pulse; its first update comes next frame
    CLinkChar& ch = charOf(0, 0);
    frame(0);
    const int id = ch.hoverTween;
    frame(c.leaveAfter);
    input->at(50, 50);
    frame(0);  // the link sees the mouse gone
    uint32_t elapsed = 0;
    for (auto [ms, alpha] : c.alphas) {
      frame(ms - elapsed);
      elapsed = ms;
      EXPECT_EQ(highlightAlpha(ch), alpha) << ms;
    }
    EXPECT_LE(elapsed, c.endsAfter);
    frame(1);
    EXPECT_FALSE(hasTween(id)) << "the pulse has ended";
    EXPECT_EQ(highlightAlpha(ch), 0);
  }
}

TEST_F(LinkableTextLayer, OpenLinkIsClosedByTheNextCommit) {
  page.layer->beginLink([] {});
  page.layer->appendText("あ");
  frame();  // the update commits the layout
  EXPECT_FALSE(page.layer->isLinkOpen());
  page.layer->appendText("い");
  EXPECT_EQ(page.layer->getLinks()[0]->chars.size(), 1u);
  EXPECT_EQ(charOf(0, 1).highlightLayer, nullptr);
}

TEST_F(LinkableTextLayer, CloneLinksItsOwnCharacters) {
  int sourceRuns = 0;
  page.layer->beginLink([&] { ++sourceRuns; });
  page.layer->appendText("あい");
  page.layer->endLink();
  moveTo(5, 5);  // the source is hovered and pulsing
  auto copy = std::dynamic_pointer_cast<CLinkableTextLayer>(page.layer->clone(true));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->getLinks().size(), 1u);
  const auto& link = *copy->getLinks()[0];
  EXPECT_EQ(link.owner, copy.get());
  ASSERT_EQ(link.chars.size(), 2u);
  for (CLinkChar* c : link.chars) {
    EXPECT_NE(c, &charOf(0, 0));
    EXPECT_NE(c, &charOf(0, 1));
    EXPECT_EQ(c->hoverTween, 0);
    EXPECT_FALSE(c->hovered);
    EXPECT_TRUE(c->isActive());
    EXPECT_NE(c->highlightLayer, charOf(0, 0).highlightLayer);
  }
  EXPECT_FALSE(link.hovered);
  // The source goes; the copy's link still works on its own characters.
  page.layer.reset();
  input->at(15, 5);
  input->decide = true;
  now += 16;
  updateTweens(now);
  copy->update(CMatrix2D(), 255);
  EXPECT_EQ(sourceRuns, 1) << "the copy runs the same handler";
  EXPECT_FALSE(link.chars[0]->isActive());
}

}  // namespace
