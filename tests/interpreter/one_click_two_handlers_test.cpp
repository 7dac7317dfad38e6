// One click that reaches two handlers at once: a link of the message layer
// over a layer with a click handler, or two layers when the upper one lets
// the click through. Whichever is stacked above, and whether the layer's
// handler calls or jumps, the game goes on from where the handlers lead,
// with every frame that one of them pushed popped again, and leaves the
// scene it was called for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/orvenda.h"
#include "support/scenario_harness.h"

namespace {

class OneClickTwoHandlersTest : public TweenScenarioHarness {
 protected:
  std::string var(const char* name) { return orvenda->variables->getString(name); }
};

// A 48 x 48 square under the two characters of the link "はい" (24-pixel
// characters from (100, 50), below an 8-pixel ruby row), in a scene the
// main script calls. The square's handler counts its runs; the link's label
// ends the scene.
struct Case {
  const char* what;
  // The tags that make the square and give it its handler, and the tags the
  // scene begins with (a message layer of its own in the layer tree, to
  // stack it under or over the square).
  std::string square;
  std::string sceneStart;
  // Expected: the square's routine ran, the link's label was reached.
  const char* squareRan;
  const char* yesReached;
};

constexpr const char* kSquare = "width=48 height=48 color=3080ff]\n";

std::string square(const std::string& id, const std::string& handler) {
  return "[lyc id=" + id + " " + kSquare + "[lyprop id=" + id + " left=100 top=50]\n[setonclick id=" + id + " " +
         handler + "]\n";
}

TEST_F(OneClickTwoHandlersTest, ALinkOverAClickableLayerNeverLeavesTheCallStackBehind) {
  // A message layer placed in the tree joins it on the side the layer tags
  // change: the [flip] after the choice shows it.
  const std::string inTree = "[chgmsg id=msg layered=1]\n";
  const std::vector<Case> cases = {
      {"the message window above a square that calls (the demo's choice)",
       square("spr", "label=spr_click call=1"), "", "1", "1"},
      {"the message layer in the tree above a square that calls", square("a_spr", "label=spr_click call=1"),
       inTree, "1", "1"},
      {"the message layer in the tree under a square that calls", square("z_spr", "label=spr_click call=1"),
       inTree, "1", "1"},
      {"the message window above a square whose handler is a tag", square("spr", "handler=var name=f.spr data=1"),
       "", "1", "1"},
      {"the message window above a square that jumps: the link's jump, above, counts",
       square("spr", "label=spr_click call=0"), "", "", "1"},
      {"the message layer under a square that jumps: the square's jump, above, counts; its [return] ends the "
       "scene",
       square("z_spr", "label=spr_click call=0"), inTree, "1", ""},
      {"no link: a calling square under a square that jumps and lets the click through",
       square("a_spr", "label=spr_click call=1") + square("b_top", "label=yes penetration=1"), "", "1", "1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshEngineFor(n);
    const std::string main = script("main" + std::to_string(n++) + ".iet",
                                    c.square +
                                        "[flip]\n"
                                        "[call label=scene]\n"
                                        "[var name=f.end data=1]\n"
                                        "[stop]\n"
                                        "*scene\n" +
                                        c.sceneStart +
                                        "[font left=100 top=50]\n"
                                        "[link label=yes]はい[/link]\n"
                                        "[flip]\n"
                                        "[stop]\n"
                                        "*yes\n"
                                        "[rp]\n"
                                        "[var name=f.yes data=1]\n"
                                        "[return]\n"
                                        "*spr_click\n"
                                        "[var name=f.spr data=1]\n"
                                        "[return]\n");
    ASSERT_FALSE(boot(main));
    frame();
    ASSERT_EQ(status(), COrvenda::STOP);
    ASSERT_EQ(orvenda->callStack.size(), 1u) << "waiting for the choice inside the scene";

    // Over the square and the link's first character.
    devices->cursorX = 110;
    devices->cursorY = 70;
    frame();
    click();
    for (int i = 0; i < 5; ++i) frame();

    EXPECT_EQ(var("f.spr"), c.squareRan);
    EXPECT_EQ(var("f.yes"), c.yesReached);
    EXPECT_EQ(var("f.end"), "1") << "the scene returned to the script that called it";
    EXPECT_TRUE(orvenda->callStack.empty());
    EXPECT_EQ(status(), COrvenda::STOP);
    EXPECT_EQ(orvenda->caret.file, main);
    EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 0u) << "every scope pushed was popped";
  }
}

}  // namespace
