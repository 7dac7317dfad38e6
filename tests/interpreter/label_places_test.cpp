// Places named by a label: written with the "*" its line begins with, a
// label is the same label in every tag that takes one; a handler whose place
// is not there is logged with the file and line of the tag that set it; and
// the demo's quick keys, bound that way, save and load.
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "display/tween_registry.h"
#include "interpreter/orvenda.h"
#include "support/file_bytes.h"
#include "support/scenario_harness.h"

namespace {

class LabelPlacesTest : public ScenarioHarness {
 protected:
  // The game's folder is the current one, as for a game the program runs:
  // scripts name each other without a folder.
  void SetUp() override {
    ScenarioHarness::SetUp();
    resetTweensForTesting();
    previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(game.path());
  }
  void TearDown() override {
    std::filesystem::current_path(previousDirectory);
    ScenarioHarness::TearDown();
    resetTweensForTesting();
  }
  std::string var(const char* name) { return orvenda->variables->getString(name); }
  // The log lines that say a place is missing.
  std::vector<std::string> missingPlaces() {
    std::vector<std::string> out;
    for (const std::string& line : takeLog())
      if (line.find("指定された場所は見つかりません。 (No such place: check the file name and that the label is written as *name in that file.)") != std::string::npos) out.push_back(line);
    return out;
  }
  // A key held over two frames, as a player presses it.
  void pressKey(SDL_Scancode key) {
    press(key);
    frame();
    frame();
    release(key);
    frame();
  }
  void clickAt(int x, int y) {
    devices->cursorX = x;
    devices->cursorY = y;
    frame();
    click();
    frame();
    frame();
  }

  std::filesystem::path previousDirectory;
};

// A 48 x 48 square at (100, 50) and a page whose text starts there too.
const char* const kSquare = "[lyc id=sq width=48 height=48 color=ffffff]\n[lyprop id=sq left=100 top=50]\n[flip]\n";

TEST_F(LabelPlacesTest, ALabelWrittenWithItsMarkIsTheSameLabelInEveryTagThatTakesOne) {
  struct Case {
    const char* what;
    std::string lines;
    std::function<void()> act;
  };
  const auto nothing = [] {};
  const std::vector<Case> cases = {
      {"[jump]", "[jump label=*t]", nothing},
      {"[call]", "[call label=*t]", nothing},
      {"[jump] to another file", "[jump file=other.iet label=*t]", nothing},
      {"[setonpush]", "[setonpush key=13 label=*t]", [this] { pressKey(SDL_SCANCODE_RETURN); }},
      {"[setonclick]", std::string(kSquare) + "[setonclick id=sq label=*t call=1]", [this] { clickAt(110, 70); }},
      {"[lyevent]", std::string(kSquare) + "[lyevent id=sq type=click mode=init label=*t]",
       [this] { clickAt(110, 70); }},
      {"[link]", "[font left=100 top=50]\n[link label=*t]はい[/link]", [this] { clickAt(110, 70); }},
      {"an event slot", "[setonautomodein label=*t]", [this] { orvenda->setAutoMode(true, true); frame(); }},
      {"the end of a tween", std::string(kSquare) + "[lytween id=sq param=left from=0 to=10 time=50 label=*t]",
       [this] { for (int i = 0; i < 6; ++i) frame(); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (n++ > 0) {
      TearDown();
      SetUp();
    }
    game.write("other.iet", "*t\n[var name=f.hit data=other]\n[stop]\n");
    game.write("main.iet", c.lines + "\n[stop]\n*t\n[var name=f.hit data=t]\n[stop]\n");
    ASSERT_FALSE(boot("main.iet"));
    frame();
    c.act();
    EXPECT_EQ(var("f.hit"), c.lines.find("other.iet") != std::string::npos ? "other" : "t");
    EXPECT_EQ(missingPlaces(), std::vector<std::string>{});
  }
}

TEST_F(LabelPlacesTest, AMarkedLabelIsFoundForADebugSkipAndALabelThatBeginsWithTheMarkStillIs) {
  game.write("main.iet", "[stop]\n*t\n[stop]\n**star\n[stop]\n");
  ASSERT_FALSE(boot("main.iet"));
  frame();
  EXPECT_EQ(orvenda->findBlockOfLabel("*t"), 1);
  EXPECT_EQ(orvenda->findBlockOfLabel("t"), 1);
  EXPECT_EQ(orvenda->findBlockOfLabel("*missing"), -1);
  // The line "**star" makes a label named "*star": written as its line
  // writes it, and as its name, it is found.
  EXPECT_EQ(orvenda->findBlockOfLabel("**star"), 2);
  EXPECT_EQ(orvenda->findBlockOfLabel("*star"), 2);
}

TEST_F(LabelPlacesTest, AHandlerWhosePlaceIsMissingIsLoggedWithTheFileItsTagStandsIn) {
  const std::string main = "main.iet";
  const std::string sub = "sub.iet";
  game.write(main, "[call file=sub.iet]\n[stop]\n*there\n[stop]\n");
  game.write(sub,
             "[lyc id=sq width=48 height=48 color=ffffff]\n"
             "[flip]\n"
             "[setonpush key=13 label=*nothere]\n"
             "[setonclick id=sq file=main.iet label=*gone call=1]\n"
             "[return]\n");
  ASSERT_FALSE(boot(main));
  frame();
  ASSERT_EQ(status(), COrvenda::STOP);
  ASSERT_EQ(orvenda->caret.file, main);
  takeLog();

  pressKey(SDL_SCANCODE_RETURN);
  EXPECT_EQ(missingPlaces(), std::vector<std::string>{sub + "(3): [setonpush file=\"" + sub +
                                                      "\" label=\"*nothere\"] 指定された場所は見つかりません。 (No such place: check the file name and that the label is written as *name in that file.)"});
  clickAt(10, 10);
  EXPECT_EQ(missingPlaces(), std::vector<std::string>{sub + "(4): [setonclick file=\"" + main +
                                                      "\" label=\"*gone\"] 指定された場所は見つかりません。 (No such place: check the file name and that the label is written as *name in that file.)"});
  EXPECT_EQ(status(), COrvenda::STOP) << "nothing ran";
}

// The demo's own scene that binds F2 and F3, played from a small scene of
// its own: F2 writes "quick.dat"; after the game has moved on, F3 brings
// back the position, the variables and the layers of the moment F2 was
// pressed.
TEST_F(LabelPlacesTest, TheDemosQuickKeysSaveAndLoad) {
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string demo = std::string(source) + "/demo/scene_save.iet";
  ASSERT_TRUE(std::filesystem::is_regular_file(demo));
  game.write("scene_save.iet", readFileBytes(demo));

  const std::string main = "main.iet";
  game.write(main,
             "[call file=scene_save.iet]\n"
             "[lyc id=sq width=48 height=48 color=ffffff]\n"
             "[flip]\n"
             "[var name=f.where data=saved]\n"
             "[stop]\n");
  ASSERT_FALSE(boot(main));
  frame();
  ASSERT_EQ(status(), COrvenda::STOP);
  takeLog();

  pressKey(SDL_SCANCODE_F2);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(missingPlaces(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(game / "quick.dat")) << "F2 saved";
  EXPECT_EQ(status(), COrvenda::STOP) << "back at the page after saving";
  EXPECT_TRUE(orvenda->callStack.empty());

  more("[var name=f.where data=moved]\n[lydel id=sq]\n[flip]");
  ASSERT_FALSE(orvenda->stageRoot()->findLayer("sq"));
  pressKey(SDL_SCANCODE_F3);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(missingPlaces(), std::vector<std::string>{});
  EXPECT_EQ(var("f.where"), "saved") << "F3 loaded";
  EXPECT_TRUE(orvenda->stageRoot()->findLayer("sq"));
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_TRUE(orvenda->callStack.empty());
}

}  // namespace
