// The wheel while the script waits at a [stop] for a choice of links, or
// at a wait no click ends. A notch there that nothing took must not wait
// for the next click wait and end it in the player's place: the page after
// the choice is read.
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interpreter/orvenda.h"
#include "interpreter/orvenda_input.h"
#include "support/scenario_harness.h"

namespace {

class WheelAtStopTest : public TweenScenarioHarness {
 protected:

  // Whether the trace since the last look passed the [@] of `line`.
  bool passedClickWaitOf(const std::vector<std::string>& trace, int line) {
    const std::string wanted = "(" + std::to_string(line) + "): @";
    return std::find(trace.begin(), trace.end(), wanted) != trace.end();
  }
};

// Line 3 holds the link, 7 the click wait after the choice, 8 the next one.
const char* const kChoice =
    "[font left=100 top=50]\n"
    " Choose.[rt]\n"
    "[link label=a]Take the link[/link]\n"
    "[stop]\n"
    "*a\n"
    "[rp]\n"
    " After the choice.[@]\n"
    " Next.[@]\n";
constexpr int kWaitAfterChoice = 7;
constexpr int kNextWait = 8;

TEST_F(WheelAtStopTest, InputAtTheStopDoesNotEndTheClickWaitAfterTheChoice) {
  enum class Input { NotchBackwards, NotchForwards, Enter };
  struct Case {
    const char* what;
    Input input;
    int framesAtStop;       // frames between the input and the click
    bool inTheClicksFrame;  // else before the click, in frames of its own
  };
  const std::vector<Case> cases = {
      {"a wheel notch backwards", Input::NotchBackwards, 1, false},
      {"a wheel notch forwards", Input::NotchForwards, 1, false},
      {"a notch backwards, some frames before the click", Input::NotchBackwards, 10, false},
      {"a notch backwards in the frame of the click on the link", Input::NotchBackwards, 0, true},
      {"Enter", Input::Enter, 1, false},
  };
  const auto give = [this](Input input) {
    if (input == Input::Enter) {
      press(SDL_SCANCODE_RETURN);
    } else {
      orvenda->input->onWheel(input == Input::NotchForwards);
    }
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshEngineFor(n);
    const std::string main = script("main" + std::to_string(n++) + ".iet", kChoice);
    ASSERT_FALSE(boot(main));
    frame();
    ASSERT_EQ(status(), COrvenda::STOP);

    // Over the link's first character, on the second line.
    devices->cursorX = 110;
    devices->cursorY = 110;
    if (!c.inTheClicksFrame) {
      give(c.input);
      frame();
      release(SDL_SCANCODE_RETURN);
      for (int i = 0; i < c.framesAtStop; ++i) frame();
      ASSERT_EQ(status(), COrvenda::STOP) << "nothing at the stop moves on";
    }
    takeLog();
    pressButtons(SDL_BUTTON_LMASK);
    if (c.inTheClicksFrame) give(c.input);
    frame();
    release(SDL_SCANCODE_RETURN);
    releaseButtons(SDL_BUTTON_LMASK);
    for (int i = 0; i < 5; ++i) frame();

    std::vector<std::string> trace = takeTrace();
    ASSERT_EQ(orvenda->caret.file, main);
    ASSERT_TRUE(passedClickWaitOf(trace, kWaitAfterChoice)) << "the click took the link";
    EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
    EXPECT_FALSE(passedClickWaitOf(trace, kNextWait)) << "the page after the choice waits for its click";

    // That wait still ends with a click.
    click();
    frame();
    trace = takeTrace();
    EXPECT_TRUE(passedClickWaitOf(trace, kNextWait));
  }
}

}  // namespace

namespace {

// A wait that a click ends takes only the notches turned while it waits.
// One that nothing took before it, during a timed wait, must not end it in
// the player's place.
TEST_F(WheelAtStopTest, ANotchNothingTookBeforeAClickWaitDoesNotEndIt) {
  struct Case {
    const char* what;
    std::string text;
    int waitLine;    // the wait that must hold
    int afterLine;   // the tag that runs once it ends
  };
  const std::vector<Case> cases = {
      {"a notch during a timed [wait], then a click wait", "[wait time=200]\n Page.[@]\n[var name=t.after data=1]\n", 2, 3},
      {"a notch during a timed [wait], then a [wait input=1]",
       "[wait time=200]\n[wait input=1 time=100000]\n[var name=t.after data=1]\n", 2, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (n > 0) {
      TearDown();
      SetUp();
    }
    const std::string main = script("wait" + std::to_string(n++) + ".iet", "[font left=100 top=50]\n" + c.text);
    ASSERT_FALSE(boot(main));
    frame();
    orvenda->input->onWheel(false);
    frame();
    frame(300);
    for (int i = 0; i < 5; ++i) frame();
    const std::vector<std::string> trace = takeTrace();
    const std::string waitTag = "(" + std::to_string(c.waitLine + 1) + "): ";
    const std::string afterTag = "(" + std::to_string(c.afterLine + 1) + "): ";
    const auto passed = [&trace](const std::string& tag) {
      return std::any_of(trace.begin(), trace.end(), [&tag](const std::string& line) { return line.rfind(tag, 0) == 0; });
    };
    ASSERT_TRUE(passed(waitTag)) << "the script reached the wait";
    EXPECT_FALSE(passed(afterTag)) << "the wait holds for its click";
    EXPECT_EQ(status(), COrvenda::CLICK_WAIT);

    // A notch turned while it waits still ends it.
    orvenda->input->onWheel(false);
    frame();
    EXPECT_EQ(orvenda->variables->getString("t.after"), "1");
  }
}

}  // namespace
