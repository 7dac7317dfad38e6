// [trans] and [reset]'s fade as scripts meet them on the windowless stage:
// how the script waits for each "input", what a click, skipping and a window
// button do, rule pictures of every size, the debug skip, and handlers that
// run while a script waits for a transition.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/orvenda_layer.h"
#include "display/tween_registry.h"
#include "graphics/renderers/software_renderer.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "layer_scenario.h"

namespace {

class TransitionTagsTest : public LayerScenario {
 protected:
  void SetUp() override {
    resetTweensForTesting();
    LayerScenario::SetUp();
    writeGrey("rule.png", 64, 48, [](int x, int) { return x * 4; });
    writeGrey("small.png", 32, 32, [](int x, int y) { return (x * 8 + y) & 0xFF; });
    writeRgba("colour.png", 64, 48, [](int, int) { return 0xFF808080u; });
  }
  void TearDown() override {
    LayerScenario::TearDown();
    resetTweensForTesting();
  }

  // Boots `lines` after a back-side layer, then "t.after" and [stop], and
  // runs the first frame with command skip as asked.
  void start(const std::string& lines, const std::string& labels = "", bool skipping = false) {
    mainScript = script("main" + std::to_string(scripts++) + ".iet",
                        "[lydel id=bg]\n[flip]\n[lyc id=bg file=\"" + path("a.png") + "\"]\n" + lines +
                            "\n[var name=t.after data=1]\n[stop]\n" + labels);
    orvenda->variables->setInt("t.after", 0);
    ASSERT_FALSE(boot(mainScript));
    // Unread lines would end the skip.
    orvenda->skipUnread = skipping;
    orvenda->setCommandSkip(skipping, true);
    ASSERT_EQ(orvenda->isSkipping(), skipping);
    frame();
  }
  bool after() { return orvenda->variables->getInt("t.after") == 1; }
  int transition() { return orvenda->stage->getTransitionType(); }
  // The prepared layer reached the screen (while a transition runs the
  // screen shows its start).
  bool shown() { return screen(1, 1) == 0x102030u; }
  int clickskip() { return orvenda->variables->getInt("s.clickskip"); }
};

TEST_F(TransitionTagsTest, HowTheScriptWaitsPerInputAndWhatEndsTheWait) {
  struct Case {
    const char* tag;
    bool skipping;
    COrvenda::STATUS waiting;  // after the tag's frame
    bool clickEnds;
  };
  const Case cases[] = {
      {"[trans type=1 time=1000]", false, COrvenda::TRANSITION, true},
      {"[trans type=2 rule=RULE vague=8 time=1000]", false, COrvenda::TRANSITION, true},
      {"[trans type=1 time=1000 input=1]", false, COrvenda::TRANSITION, true},
      {"[trans type=1 time=1000 input=0]", false, COrvenda::WAIT, false},
      {"[trans type=1 time=1000 input=2]", false, COrvenda::WAIT, false},
      {"[trans type=2 rule=RULE time=1000 input=0]", false, COrvenda::WAIT, false},
  };
  for (const Case& c : cases) {
    std::string tag = c.tag;
    if (size_t at = tag.find("RULE"); at != std::string::npos) tag.replace(at, 4, "\"" + path("rule.png") + "\"");
    SCOPED_TRACE(tag);
    orvenda->variables->setInt("s.clickskip", 0);
    start(tag);
    EXPECT_EQ(status(), c.waiting);
    EXPECT_NE(transition(), 0);
    EXPECT_FALSE(shown());
    frame();
    click();
    if (c.clickEnds) {
      EXPECT_EQ(transition(), 0);
      EXPECT_TRUE(shown());
      EXPECT_EQ(clickskip(), 1);
      frame();
      EXPECT_TRUE(after());
      EXPECT_EQ(status(), COrvenda::STOP);
      continue;
    }
    EXPECT_NE(transition(), 0) << "a click does not end a WAIT";
    frame(900);
    EXPECT_FALSE(after());
    frame(100);
    // The tween's end resumes the script in the same frame.
    EXPECT_EQ(transition(), 0);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(after());
    EXPECT_EQ(clickskip(), 0);
  }
}

TEST_F(TransitionTagsTest, SkippingCutsTransitionsThatWaitInTransitionStatus) {
  // input=2 waits as TRANSITION while skipping, so the skip ends it at once.
  start("[trans type=1 time=1000 input=2]", "", true);
  EXPECT_EQ(status(), COrvenda::TRANSITION);
  frame();
  EXPECT_EQ(transition(), 0);
  EXPECT_TRUE(shown());
  EXPECT_EQ(clickskip(), 1);
  frame();
  EXPECT_TRUE(after());
  // input=0 waits the whole time even while skipping.
  start("[trans type=1 time=1000 input=0]", "", true);
  frame();
  frame(500);
  EXPECT_EQ(status(), COrvenda::WAIT);
  EXPECT_NE(transition(), 0);
}

TEST_F(TransitionTagsTest, TagsThatChangeNothingOrShowAtOnce) {
  // Type 0 commits in the tag's frame; the script goes on in the next one.
  start("[trans type=0 input=1]");
  EXPECT_TRUE(shown());
  EXPECT_EQ(transition(), 0);
  EXPECT_EQ(status(), COrvenda::WAIT);
  EXPECT_FALSE(after());
  frame();
  EXPECT_TRUE(after());

  for (const char* tag : {"[trans]", "[trans type=3 time=100]", "[trans type=1x time=100]"}) {
    SCOPED_TRACE(tag);
    start(tag);
    EXPECT_TRUE(after());
    EXPECT_FALSE(shown());
    EXPECT_EQ(transition(), 0);
    EXPECT_EQ(countTweens(), 0u);
  }
  // A type that is none of the three is told, as changing nothing; no type
  // at all is the tag's default and is not. (The [lydel] that clears each
  // script's place finds nothing after a boot, and says so.)
  std::vector<std::string> lines;
  for (const std::string& line : takeLines()) {
    if (line.rfind("[trans", 0) == 0) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("[trans type=\"3\"] この値は 0, 1, 2 のどれでもないため、何も変わりません。", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("[trans type=\"1x\"] この値は 0, 1, 2 のどれでもないため", 0), 0u) << lines[1];
}

TEST_F(TransitionTagsTest, ADebugSkipRunsPastWithoutEvenCommitting) {
  ASSERT_FALSE(boot(script("skip.iet", "[lyc id=bg file=\"" + path("a.png") +
                                          "\"]\n[trans type=0]\n[trans type=1 time=500]\n[var name=t.x data=1]\n"
                                          "[stop]\n")));
  // A skip to a line past the [stop]: it ends there.
  orvenda->setDebugSkipTarget(99);
  frame();
  EXPECT_EQ(orvenda->variables->getInt("t.x"), 1);
  // No transition ran; the skip's end rebuilt the scene from the records
  // and shows it at once.
  EXPECT_TRUE(shown());
  EXPECT_EQ(transition(), 0);
  EXPECT_EQ(countTweens(), 0u);
}

TEST_F(TransitionTagsTest, RulePicturesThatCannotServeAreLoggedAndChangeNothing) {
  struct Case {
    const char* rule;
    const char* line;
  };
  const Case cases[] = {
      {"colour.png", "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。 (The transition's rule picture is not greyscale.)"},
      {"missing.png", "エクスターナルトランジション用のルール画像が読み込めません。 (The transition's rule picture cannot be loaded.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    takeLog();
    start("[trans type=2 time=500 rule=\"" + path(c.rule) + "\"]");
    EXPECT_TRUE(after());
    EXPECT_EQ(transition(), 0);
    EXPECT_FALSE(shown());
    bool found = false;
    for (const std::string& line : takeLog()) found = found || line.find(c.line) != std::string::npos;
    EXPECT_TRUE(found);
  }
}

TEST_F(TransitionTagsTest, VagueIsClampedSoTheSweepCannotOverflow) {
  start("[trans type=2 time=1000 vague=2147483647 rule=\"" + path("rule.png") + "\"]");
  EXPECT_EQ(orvenda->stage->getRuleVague(), 65535);
  EXPECT_EQ(orvenda->stage->getRuleThreshold(), -65535);
  frame();
  frame(1000);
  EXPECT_EQ(orvenda->stage->getRuleThreshold(), 255 + 65535);
  EXPECT_TRUE(after());
}

TEST_F(TransitionTagsTest, AWindowButtonEndsATransitionTheScriptWaitsFor) {
  CScriptBlock handler("setonwindowbutton", "handler", "var");
  handler.attributes.set("name", "t.button");
  handler.attributes.set("data", "1");
  start("[trans type=1 time=1000 input=0]");
  orvenda->eventBlocks[COrvenda::EVENT_WINDOW_BUTTON] = handler;
  frame();
  ASSERT_EQ(status(), COrvenda::WAIT);
  EXPECT_TRUE(orvenda->onWindowButton(0));
  EXPECT_EQ(transition(), 0);
  EXPECT_TRUE(shown());
  frame();
  frame();
  EXPECT_TRUE(after());
  EXPECT_EQ(orvenda->variables->getInt("t.button"), 1);
}

// A tween's event runs at once while the script waits for a transition.
const char* const kHandlers =
    "*called\n[var name=t.called data=1]\n[wait time=2000]\n[var name=t.back data=1]\n[return]\n"
    "*jumped\n[var name=t.jumped data=1]\n[wait time=5000 input=1]\n[var name=t.clicked data=1]\n[stop]\n"
    "*nested\n[lyc id=fg file=\"B\"]\n[trans type=1 time=200]\n[var name=t.nested data=1]\n[return]\n";

TEST_F(TransitionTagsTest, ACalledHandlerReturnsToAWaitThatWasMetMeanwhile) {
  start("[lytween id=! param=left from=0 to=0 time=100 label=called call=1]\n[trans type=1 time=1000 input=0]",
        kHandlers);
  frame();
  frame(100);
  EXPECT_EQ(orvenda->variables->getInt("t.called"), 1);
  frame(1000);
  // The transition ended while the handler waits: shown, the handler's own
  // wait untouched.
  EXPECT_EQ(transition(), 0);
  EXPECT_TRUE(shown());
  EXPECT_EQ(status(), COrvenda::WAIT);
  EXPECT_FALSE(after());
  frame(1100);
  EXPECT_EQ(orvenda->variables->getInt("t.back"), 1);
  // Back from the call, the caret finds its wait met.
  frame();
  EXPECT_TRUE(after());
  EXPECT_EQ(status(), COrvenda::STOP);
}

TEST_F(TransitionTagsTest, TheEndOfATransitionReleasesNoWaitAJumpedHandlerStarted) {
  start("[lytween id=! param=left from=0 to=0 time=100 label=jumped]\n[trans type=1 time=1000 input=0]", kHandlers);
  frame();
  frame(100);
  EXPECT_EQ(orvenda->variables->getInt("t.jumped"), 1);
  frame(1000);
  EXPECT_EQ(transition(), 0);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  frame();
  EXPECT_EQ(orvenda->variables->getInt("t.clicked"), 0);
  EXPECT_FALSE(after());
}

TEST_F(TransitionTagsTest, ASecondTransitionFinishesTheFirstOnce) {
  std::string handlers = kHandlers;
  handlers.replace(handlers.find("\"B\""), 3, "\"" + path("b.png") + "\"");
  start("[lytween id=! param=left from=0 to=0 time=100 label=nested call=1]\n[trans type=1 time=1000 input=0]",
        handlers);
  frame();
  frame(100);
  // The first transition ended at once and showed everything prepared so
  // far; the second runs on.
  EXPECT_EQ(transition(), 1);
  EXPECT_EQ(screen(1, 1), 0xA0B0C0u);
  EXPECT_EQ(status(), COrvenda::TRANSITION);
  frame();
  frame(200);
  EXPECT_EQ(transition(), 0);
  EXPECT_EQ(screen(1, 1), 0xA0B0C0u);
  EXPECT_EQ(orvenda->variables->getInt("t.nested"), 1);
  frame();
  EXPECT_TRUE(after());
  EXPECT_EQ(status(), COrvenda::STOP);
  // Nothing left that could end a transition again.
  EXPECT_EQ(orvenda->transitionToken, 0);
}

TEST_F(TransitionTagsTest, ResetStartsTheBootScriptBehindAOneSecondFade) {
  for (bool clicked : {false, true}) {
    SCOPED_TRACE(clicked ? "clicked" : "to the end");
    start("");
    ASSERT_TRUE(after());
    CScriptBlock reset("reset", 1);
    orvenda->dispatchTag(reset, false);
    EXPECT_EQ(status(), COrvenda::TRANSITION);
    EXPECT_EQ(transition(), 1);
    EXPECT_FALSE(after()) << "game variables went";
    frame();
    EXPECT_EQ(orvenda->stage->getTransitionLayer()->getAlpha(), 0);
    frame(500);
    EXPECT_EQ(status(), COrvenda::TRANSITION);
    EXPECT_EQ(orvenda->stage->getTransitionLayer()->getAlpha(), 127);
    if (clicked) {
      click();
      EXPECT_EQ(transition(), 0);
      EXPECT_EQ(clickskip(), 1);
      frame();
    } else {
      frame(499);
      EXPECT_EQ(status(), COrvenda::TRANSITION);
      EXPECT_FALSE(after());
      frame(1);
      EXPECT_EQ(transition(), 0);
    }
    EXPECT_TRUE(after()) << "the boot script ran";
    EXPECT_EQ(status(), COrvenda::STOP);
  }
}

// A game smaller than the window: the rule picture has the game's size.
class LetterboxedTransitionTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    resetTweensForTesting();
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", 800);
    settings->setInt("ini.Height", 600);
    ScenarioHarness::SetUp();
    auto renderer = std::make_shared<CSoftwareRenderer>();
    EXPECT_FALSE(renderer->CSurface::create(1280, 720, ISurface::PIXEL_BITS_24, 0));
    CStage::CParts parts;
    parts.makeTree = [](const std::shared_ptr<IGraphicsRenderer>& r, const std::shared_ptr<CSurfaceManager>& cache) {
      return std::make_shared<COrvendaLayer>(r, cache);
    };
    orvenda->stage = std::make_shared<CStage>(renderer, orvenda->stage->getFileFactory(), parts, nullptr);
    fixtures::PngPicture rule;
    rule.width = 32;
    rule.height = 32;
    rule.colorType = PNG_COLOR_TYPE_GRAY;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) rule.samples.push_back(static_cast<uint16_t>(x * 8 + y / 4));
    const fixtures::Bytes bytes = fixtures::encodePng(rule);
    game.write("rule.png", std::string(bytes.begin(), bytes.end()));
  }
  void TearDown() override {
    ScenarioHarness::TearDown();
    resetTweensForTesting();
  }
};

TEST_F(LetterboxedTransitionTest, ASmallRuleIsTiledOverTheGameSizedRuleImage) {
  ASSERT_FALSE(boot(script("main.iet", "[trans type=2 vague=64 time=1000 rule=\"" + (game / "rule.png") +
                                           "\"]\n[stop]\n")));
  frame();
  std::shared_ptr<ISurface> rule = orvenda->stage->getRuleImage();
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->getWidth(), 800);
  EXPECT_EQ(rule->getHeight(), 600);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {31, 31}, {33, 70}, {799, 599}, {400, 300}}) {
    EXPECT_EQ(rule->getPixel(CPoint(x, y)) & 0xFF, (x % 32) * 8 + (y % 32) / 4)
        << x << "," << y;
  }
  EXPECT_EQ(orvenda->stage->getRuleThreshold(), -64);
  frame();
  EXPECT_EQ(orvenda->stage->getRuleThreshold(), -64);
  frame(500);
  EXPECT_EQ(orvenda->stage->getRuleThreshold(), -64 + 383 / 2);
  frame(499);
  EXPECT_EQ(status(), COrvenda::TRANSITION);
  frame(1);
  EXPECT_EQ(orvenda->stage->getRuleThreshold(), 319);
  EXPECT_EQ(orvenda->stage->getTransitionType(), 0);
}

}  // namespace

namespace {

// A rule transition halfway, captured whole and held byte for byte against
// the picture the blend formulas give.
TEST_F(TransitionTagsTest, AHalfwayRuleTransitionMatchesTheFormulaPicture) {
  const auto frontColour = [](int x, int y) -> uint32_t {
    return static_cast<uint32_t>(((x * 7 + y * 3) & 255) << 16 | ((x * 2 + 90) & 255) << 8 | ((y * 5 + 20) & 255));
  };
  const auto backColour = [](int x, int y) -> uint32_t {
    return static_cast<uint32_t>(((200 - x * 3) & 255) << 16 | ((y * 9 + 7) & 255) << 8 | ((x * y) & 255));
  };
  const auto writePicture = [&](const std::string& name, uint32_t (*colour)(int, int)) {
    fixtures::PngPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t c = colour(x, y);
        picture.samples.insert(picture.samples.end(), {static_cast<uint16_t>(c >> 16), static_cast<uint16_t>((c >> 8) & 255),
                                                       static_cast<uint16_t>(c & 255)});
      }
    write(name, picture);
  };
  writePicture("front.png", +frontColour);
  writePicture("back.png", +backColour);
  // A 32 x 32 gradient through every level, tiled over the screen.
  const auto ruleLevel = [](int x, int y) { return ((x % 32) + (y % 32) * 32) / 4; };
  writeGrey("gradient.png", 32, 32, [](int x, int y) { return (x + y * 32) / 4; });

  start("[lyc id=bg file=\"" + path("front.png") + "\"]\n[flip]\n[lyc id=bg file=\"" + path("back.png") +
        "\"]\n[lyc id=strip width=64 height=6 color=E08040]\n[lyprop id=strip top=20]\n[trans type=2 vague=16 time=1000 rule=\"" +
        path("gradient.png") + "\"]");
  frame();  // the tween's first update
  frame(500);
  ASSERT_EQ(orvenda->stage->getRuleThreshold(), 127);  // trunc(-16 + 287 * 0.5)
  orvenda->draw();
  auto shot = std::make_shared<CSurface>();
  orvenda->stage->getRenderer()->captureScreen(shot);

  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int g = ruleLevel(x, y);
      const int m = g <= 111 ? 255 : g >= 143 ? 0 : (143 - g) * 256 / 32;
      const int a = (255 * (m + 1)) >> 8;
      const uint32_t front = frontColour(x, y);
      const uint32_t back = (y >= 20 && y < 26) ? 0xE08040u : backColour(x, y);
      uint32_t expected = 0;
      for (int c = 0; c < 3; ++c) {
        const int f = static_cast<int>((front >> (8 * c)) & 255);
        const int b = static_cast<int>((back >> (8 * c)) & 255);
        // The shift floors, also for a darker back.
        expected |= static_cast<uint32_t>(f + (((b - f) * a) >> 8)) << (8 * c);
      }
      const uint32_t got = word(*shot, x, y) & 0xFFFFFF;
      if (got != expected && ++wrong <= 8)
        ADD_FAILURE() << "pixel " << x << "," << y << " level " << g << std::hex << " got " << got << " expected "
                      << expected;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
