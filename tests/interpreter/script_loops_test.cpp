// What a script that runs the same blocks again and again is told, and what
// its pages keep: a written mistake is told once for its place, a value that
// changes from run to run is judged on every run, and a page's fonts are
// those in force when it began however many pages kept a [font] open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scenario_harness.h"

namespace {

class ScriptLoopsTest : public ScenarioHarness {
 protected:
  // How many lines of the log hold the text (and the second one, if given).
  static size_t linesWith(const std::vector<std::string>& log, const std::string& text, const std::string& also = "") {
    size_t count = 0;
    for (const std::string& line : log)
      count += line.find(text) != std::string::npos && line.find(also) != std::string::npos ? 1 : 0;
    return count;
  }
};

TEST_F(ScriptLoopsTest, ABlockRunInALoopIsToldItsTextOnceAndWhatItsValuesGiveOnEveryRun) {
  const std::string main = script("main.iet",
                                  "*top\n"
                                  // Mistakes in the text: each told once, on the first of three runs.
                                  "[wait time=abc]\n"
                                  "[var name=t.p data=\"$(1 + 2\"]\n"
                                  "[lyc id=\"$f.n\" widht=4 height=4]\n"
                                  // A value a "$" gives, which the tag cannot read on the third run only.
                                  "[if estimate=\"$f.n == 2\"][var name=t.v data=soon][/if]\n"
                                  "[wait time=\"$t.v\"]\n"
                                  // An expression that fails on the second run only.
                                  "[var name=t.d data=\"$f.n - 1\"]\n"
                                  "[var name=t.q data=\"$10 / t.d\"]\n"
                                  // One that fails on every run, for its single =.
                                  "[var name=t.r data=\"$t.a = 1\"]\n"
                                  "[var name=f.n data=\"$f.n + 1\"]\n"
                                  "[if estimate=\"$f.n < 3\"][jump label=top][/if]\n"
                                  "[stop]\n");
  ASSERT_FALSE(boot(main));
  for (int i = 0; i < 20 && status() != COrvenda::STOP; ++i) frame();
  ASSERT_EQ(COrvenda::STOP, status());
  EXPECT_EQ(3, orvenda->variables->getInt("f.n"));
  const std::vector<std::string> log = takeLog();
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  EXPECT_EQ(1u, linesWith(log, "(2): [wait time=\"abc\"] ")) << all;
  EXPECT_EQ(1u, linesWith(log, "(3): [var data=\"$(1 + 2\"] ")) << all;
  EXPECT_EQ(1u, linesWith(log, "(4): [lyc widht=\"4\"] ")) << all;
  EXPECT_EQ(1u, linesWith(log, "(6): [wait time=\"soon\"] ")) << all;
  EXPECT_EQ(1u, linesWith(log, "(8): [var data=\"$10 / t.d\"] ")) << all;
  EXPECT_EQ(3u, linesWith(log, "(9): [var data=\"$t.a = 1\"] ", "比較には == を使ってください。")) << all;
  EXPECT_EQ(3u, linesWith(log, "(9): [var data=\"$t.a = 1\"] ")) << all;
}

TEST_F(ScriptLoopsTest, EachPageKeepsTheFontsInForceWhenItBeganWhateverTheFontTagsBeforeIt) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]\n")));
  const std::string layer = orvenda->messageLayer;
  // Each step ends its page; the page after it begins with the fonts the
  // step left.
  const std::vector<std::string> steps = {
      "[font size=10]あ",
      "[font size=11]い[font size=12]う",
      "[/font]え",
      "お",
      "[font size=13 stack=0]か",
      "[/font][/font][font size=14]き",
      "[fontinit][font size=15][font size=16]く",
      "[/font][font size=17 stack=0][font size=18]け",
      "[font size=19][font size=20][font size=21][/font][/font][/font][/font]こ",
  };
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    more(step + "[rp]");
    ASSERT_TRUE(orvenda->saveData->pageFontStacks.contains(layer));
    EXPECT_EQ(orvenda->saveData->pageFontStacks.at(layer), orvenda->fontStacks.at(layer));
  }
  EXPECT_EQ(orvenda->fontStacks.at(layer).size(), 2u);
  EXPECT_EQ(orvenda->fontStacks.at(layer).back().get().size, 17);
}

}  // namespace
