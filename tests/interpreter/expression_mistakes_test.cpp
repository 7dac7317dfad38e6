// Expressions written the way a new author first writes them: a "$" before
// every name, a condition without its "$", an e:var text with one. The
// engine computes each as it always has; the author hears, once, at the
// line, what it does and how to write it, and the mended line is silent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/orvenda.h"
#include "support/scenario_harness.h"

namespace {

class ExpressionMistakesTest : public ScenarioHarness {
 protected:
  // Boots `main.iet` (game folder) and plays it to its end; returns the
  // lines told to the author.
  std::vector<std::string> play(const std::string& text) {
    std::vector<std::string> told;
    orvenda->mistakeSink = [&told](const std::string& line) { told.push_back(line); };
    EXPECT_FALSE(boot(script("main.iet", text)));
    for (int i = 0; i < 20 && status() != COrvenda::EXIT; ++i) frame();
    EXPECT_EQ(COrvenda::EXIT, status());
    orvenda->mistakeSink = nullptr;
    return told;
  }
};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// Every piece in order on one line.
bool holdsInOrder(const std::string& line, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    at = line.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

struct ExpressionCase {
  const char* label;
  // The script as first written, with the mistake; "" when the case is a
  // valid form that must stay silent (then only `mended` runs).
  std::string wrong;
  // The pieces of the one line told, in order: the place with the tag, the
  // English advice.
  std::vector<std::string> line;
  // The script written as the advice says: told nothing.
  std::string mended;
  // A variable and the value it holds after the wrong script and after the
  // mended one (the engine's reading of each stays as it always was).
  const char* variable;
  const char* wrongValue;
  const char* mendedValue;
};

TEST_F(ExpressionMistakesTest, EachMistakeIsToldOnceAtItsLineAndTheAdvisedFormIsSilent) {
  const std::string set = "[var name=t.a data=5]\n[var name=t.b data=3]\n";
  const std::vector<ExpressionCase> cases = {
      {"a \"$\" before the second name of a sum", set + "[var name=t.c data=\"$t.a + $t.b\"]\n[exit]\n",
       {"main.iet(3): [var data=\"$t.a + $t.b\"] ", "($t.b is a variable of its own, never set, so it reads as 0",
        "Write t.b.)"},
       set + "[var name=t.c data=\"$t.a + t.b\"]\n[exit]\n", "t.c", "5", "8"},
      {"a \"$\" before a name compared", set + "[if estimate=\"$t.b < $t.a\"]\n[var name=t.c data=1]\n[/if]\n[exit]\n",
       {"main.iet(3): [if estimate=\"$t.b < $t.a\"] ", "($t.a is a variable of its own", "Write t.a.)"},
       set + "[if estimate=\"$t.b < t.a\"]\n[var name=t.c data=1]\n[/if]\n[exit]\n", "t.c", "", "1"},
      {"a \"$\" inside parentheses, in a loop of three turns",
       set + "*top\n[var name=t.n data=\"$t.n + 1\"]\n[var name=t.c data=\"$(t.a * $t.b)\"]\n"
             "[if estimate=\"$t.n < 3\"]\n[jump label=top]\n[/if]\n[exit]\n",
       {"main.iet(5): [var data=\"$(t.a * $t.b)\"] ", "($t.b is a variable of its own", "Write t.b.)"},
       set + "*top\n[var name=t.n data=\"$t.n + 1\"]\n[var name=t.c data=\"$(t.a * t.b)\"]\n"
             "[if estimate=\"$t.n < 3\"]\n[jump label=top]\n[/if]\n[exit]\n",
       "t.c", "0", "15"},
      {"a condition without its \"$\"", set + "[if estimate=\"t.a == 5\"]\n[var name=t.c data=1]\n[/if]\n[exit]\n",
       {"main.iet(3): [if estimate=\"t.a == 5\"] ", "(This value does not begin with \"$\", so it is never computed",
        "Begin the expression with \"$\", as \"$t.a == 5\".)"},
       set + "[if estimate=\"$t.a == 5\"]\n[var name=t.c data=1]\n[/if]\n[exit]\n", "t.c", "", "1"},
      {"a condition that begins with \"(\"",
       set + "[if estimate=\"(t.a > 1) && (t.b > 1)\"]\n[var name=t.c data=1]\n[/if]\n[exit]\n",
       {"main.iet(3): [if estimate=\"(t.a > 1) && (t.b > 1)\"] ", "so it is never computed",
        "as \"$(t.a > 1) && (t.b > 1)\".)"},
       set + "[if estimate=\"$(t.a > 1) && (t.b > 1)\"]\n[var name=t.c data=1]\n[/if]\n[exit]\n", "t.c", "", "1"},
      {"an [elseif] without its \"$\"",
       set + "[if estimate=0]\n[elseif estimate=\"t.b < t.a\"]\n[var name=t.c data=2]\n[/if]\n[exit]\n",
       {"main.iet(4): [elseif estimate=\"t.b < t.a\"] ", "so it is never computed", "as \"$t.b < t.a\".)"},
       set + "[if estimate=0]\n[elseif estimate=\"$t.b < t.a\"]\n[var name=t.c data=2]\n[/if]\n[exit]\n", "t.c", "",
       "2"},
      {"a variable's name as a condition", set + "[if estimate=t.a]\n[var name=t.c data=1]\n[/if]\n[exit]\n",
       {"main.iet(3): [if estimate=\"t.a\"] ", "as \"$t.a\".)"},
       set + "[if estimate=$t.a]\n[var name=t.c data=1]\n[/if]\n[exit]\n", "t.c", "", "1"},
      {"a word as a condition", "[if estimate=yes]\n[var name=t.c data=1]\n[/if]\n[exit]\n",
       {"main.iet(1): [if estimate=\"yes\"] ", "(This value does not begin with digits, so it reads as 0, false",
        "write 1 for true, 0 for false, or an expression after a \"$\".)"},
       "[if estimate=1]\n[var name=t.c data=1]\n[/if]\n[exit]\n", "t.c", "", "1"},
      {"e:var with a \"$\", asked three times",
       set + "[lua]\nfunction sum(e)\n  local n = 0\n  for i = 1, 3 do n = n + e:var(\"$t.a * 2\") end\n"
             "  e:tag({\"var\", name = \"t.c\", data = n})\nend\n[/lua]\n[calllua function=sum]\n[exit]\n",
       {"main.iet(6): e:var(\"$t.a * 2\") ", "($t.a is a variable of its own", "nowhere in e:var",
        "Write t.a.)"},
       set + "[lua]\nfunction sum(e)\n  local n = 0\n  for i = 1, 3 do n = n + e:var(\"t.a * 2\") end\n"
             "  e:tag({\"var\", name = \"t.c\", data = n})\nend\n[/lua]\n[calllua function=sum]\n[exit]\n",
       "t.c", "0", "30"},
      // Forms that are right as written.
      {"a second \"$\" that evaluates the value the first gave", "",
       {}, "[var name=t.p data=\"2 + 3\"]\n[var name=t.c data=\"$$t.p\"]\n[exit]\n", "t.c", "", "5"},
      {"a \"$\" inside a quoted text", "", {},
       "[var name=t.a data=1]\n[var name=t.c data=\"$'costs $5: ' + t.a\"]\n[exit]\n", "t.c", "", "costs $5: 1"},
      {"a number, a blank before it, a text a \"$\" gave and an empty condition", "", {},
       "[var name=t.name data=Alice]\n[if estimate=\" 1\"]\n[var name=t.c data=1]\n[/if]\n"
       "[if estimate=$t.name]\n[var name=t.c data=2]\n[/if]\n[if estimate=\"\"]\n[var name=t.c data=3]\n[/if]\n"
       "[exit]\n",
       "t.c", "", "1"},
  };
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.wrong.empty()) {
      const std::vector<std::string> told = play(c.wrong);
      ASSERT_EQ(1u, told.size()) << joined(told);
      EXPECT_TRUE(holdsInOrder(told[0], c.line)) << told[0];
      EXPECT_EQ(c.wrongValue, orvenda->variables->getString(c.variable));
      TearDown();
      SetUp();
    }
    const std::vector<std::string> told = play(c.mended);
    EXPECT_TRUE(told.empty()) << joined(told);
    EXPECT_EQ(c.mendedValue, orvenda->variables->getString(c.variable));
    TearDown();
    SetUp();
  }
}

// The demo's page view (every page at once, scrolled by keys): a step
// toward the newer pages moves one step, and the last stops at the end,
// and the steps read clean.
TEST_F(ExpressionMistakesTest, TheDemosPageViewStepsOneStepAtATimeToItsEnd) {
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  if (source == nullptr || *source == '\0') GTEST_SKIP() << "ORVENDA_SOURCE_DIR names no source folder";
  const std::string scene = script("scene_backlog.iet", readFileBytes(std::string(source) + "/demo/scene_backlog.iet"));
  const std::string call = "[call file=\"" + scene + "\" label=";
  const std::vector<std::string> told = play("[var name=t.bl_max data=-300]\n[var name=t.bl_y data=-60]\n" + call +
                                             "bl_newer]\n[var name=t.first data=$t.bl_y]\n"
                                             "[var name=t.bl_y data=-280]\n" +
                                             call + "bl_newer]\n" + call + "bl_older]\n[exit]\n");
  EXPECT_EQ("-120", orvenda->variables->getString("t.first")) << joined(told);
  EXPECT_EQ("-240", orvenda->variables->getString("t.bl_y"));
  for (const std::string& line : told) {
    EXPECT_EQ(std::string::npos, line.find("is a variable of its own")) << line;
    EXPECT_EQ(std::string::npos, line.find("never computed")) << line;
  }
}

// A value read by a C function that skips the blanks before it reads as
// meant; a plain-colour layer's colour, whose length decides its alpha,
// does not.
TEST_F(ExpressionMistakesTest, BlanksBeforeANumberOrAColourAreSilentButNotBeforeAPlainLayersColour) {
  struct BlankCase {
    const char* tag;
    const char* attributes;
    // The English piece told, "" for none.
    const char* told;
  };
  const std::vector<BlankCase> cases = {
      {"lyprop", "id=bg left=\" 10\" top=\"20 \"", ""},
      {"font", "size=\" 24\" color=\" ffffff\" shadowcolor=\"\t0x000000\" visible=\" 1\"", ""},
      {"wait", "time=\" 500\"", ""},
      {"lyedit", "id=bg mode=add color=\" 80ff0000\"", ""},
      {"lyc", "id=bg width=10 height=10 color=ffffff", ""},
      {"lyc", "id=bg width=10 height=10 color=80ffffff", ""},
      {"lyc", "id=bg width=10 height=10 color=\" ffffff\"", "(The length of this colour decides its alpha"},
      {"lyc", "id=bg width=10 height=10 color=white", "(The length of this colour decides its alpha"},
      {"font", "color=white", "(This value is read as the hexadecimal it begins with"},
      {"lyprop", "id=bg left=\"1O\"", "(This value is read as the whole number it begins with"},
  };
  std::vector<std::string> told;
  orvenda->mistakeSink = [&told](const std::string& line) { told.push_back(line); };
  ASSERT_FALSE(boot(script("main.iet", "[stop]\n")));
  frame();
  for (const BlankCase& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.attributes);
    told.clear();
    std::string name = script("t" + std::to_string(scripts++) + ".iet",
                                    std::string("[") + c.tag + " " + c.attributes + "]\n");
    ASSERT_FALSE(orvenda->loadScript(name));
    const COrvenda::ScriptBlocks* blocks = orvenda->findScript(name);
    ASSERT_NE(nullptr, blocks);
    ASSERT_EQ(1u, blocks->size());
    const COrvenda::CTagRow* row = orvenda->findTagRow(c.tag);
    ASSERT_NE(nullptr, row);
    orvenda->checkAttributes(*row, blocks->block(0));
    if (*c.told == '\0') {
      EXPECT_TRUE(told.empty()) << joined(told);
    } else {
      ASSERT_EQ(1u, told.size()) << joined(told);
      EXPECT_NE(std::string::npos, told[0].find(c.told)) << told[0];
    }
  }
}

}  // namespace
