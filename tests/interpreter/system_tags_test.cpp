// The system tags that switch the interpreter's modes, run from scripts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "interpreter/orvenda.h"
#include "lua_test_support.h"
#include "shell/windows_helpers.h"
#include "support/scenario_harness.h"

namespace {

class SystemTagsTest : public ScenarioHarness {
 protected:
  // Runs the tags up to the [stop] that every script here ends with.
  void run(const std::string& tags) {
    main = script("case" + std::to_string(cases++) + ".iet", tags + "\n[stop]\n");
    ASSERT_FALSE(boot(main));
    frame();
    ASSERT_EQ(status(), COrvenda::STOP) << tags;
  }

  CScriptBlock handlerRunning(const std::string& name, const std::string& variable) {
    CScriptBlock event(name);
    event.attributes.set("handler", "var");
    event.attributes.set("name", variable);
    event.attributes.set("data", "ran");
    return event;
  }

  std::string main;
  int cases = 0;
};

TEST_F(SystemTagsTest, SwitchTagsSetTheirModes) {
  struct Case {
    std::string tags;
    std::function<void(COrvenda&)> check;
  };
  const std::vector<Case> cases = {
      // Without attributes the right-click subroutine is on and keeps its file.
      {"[rclick]",
       [](COrvenda& o) {
         EXPECT_TRUE(o.rclickEnabled);
         EXPECT_EQ(o.rclickFile, "rclick.iet");
       }},
      {"[rclick allow=0 file=menu.iet]",
       [](COrvenda& o) {
         EXPECT_FALSE(o.rclickEnabled);
         EXPECT_EQ(o.rclickFile, "menu.iet");
       }},
      {"[avoid file=boss.png windowbutton=2]",
       [](COrvenda& o) {
         EXPECT_EQ(o.avoidFile, "boss.png");
         EXPECT_EQ(o.avoidWindowButton, 2);
       }},
      {"[avoid file=boss.png windowbutton=2][avoid]",
       [](COrvenda& o) {
         EXPECT_EQ(o.avoidFile, "");
         EXPECT_EQ(o.avoidWindowButton, 0);
       }},
      {"[alreadyread mode=0]", [](COrvenda& o) { EXPECT_FALSE(o.alreadyReadTracking); }},
      {"[alreadyread mode=0][alreadyread]", [](COrvenda& o) { EXPECT_TRUE(o.alreadyReadTracking); }},
      {"[skip unread=1]",
       [](COrvenda& o) {
         EXPECT_TRUE(o.skipAllowed);
         EXPECT_TRUE(o.skipUnread);
       }},
      {"[skip unread=1][skip allow=0]",
       [](COrvenda& o) {
         EXPECT_FALSE(o.skipAllowed);
         EXPECT_TRUE(o.skipUnread);
       }},
      {"[automode allow=1 stopbyclick=0 stopbystop=0 syncse=voice,bgse]",
       [](COrvenda& o) {
         EXPECT_TRUE(o.autoModeAllowed);
         EXPECT_FALSE(o.autoModeStopByClick);
         EXPECT_FALSE(o.autoModeStopByStop);
         EXPECT_EQ(o.autoModeSyncSe, (std::vector<std::string>{"voice", "bgse"}));
       }},
      {"[automode syncse=voice][automode allow=0]",
       [](COrvenda& o) {
         EXPECT_FALSE(o.autoModeAllowed);
         EXPECT_TRUE(o.autoModeStopByClick);
         EXPECT_EQ(o.autoModeSyncSe, (std::vector<std::string>{"voice"}));
       }},
      {"[mouse autohide=3000]", [](COrvenda& o) { EXPECT_EQ(o.mouseHideDelay, 3000); }},
      {"[debug level=2]",
       [](COrvenda& o) {
         EXPECT_EQ(o.debugLevel, 2);
         EXPECT_EQ(o.debugMode, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    run(c.tags);
    c.check(*orvenda);
  }
}

TEST_F(SystemTagsTest, SkipAllowZeroEndsBothSkipModesWithTheirEvents) {
  main = script("main.iet", "[skip allow=0]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  orvenda->setCommandSkip(true, false);
  orvenda->setControlSkip(true, false);
  orvenda->eventBlocks[COrvenda::EVENT_COMMANDSKIP_OUT] = handlerRunning("setoncommandskipout", "t.command");
  orvenda->eventBlocks[COrvenda::EVENT_CONTROLSKIP_OUT] = handlerRunning("setoncontrolskipout", "t.control");
  // Ctrl held keeps control skip on until the tag turns skipping off.
  press(SDL_SCANCODE_LCTRL);
  frame();
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_FALSE(orvenda->commandSkip);
  EXPECT_FALSE(orvenda->controlSkip);
  EXPECT_EQ(orvenda->variables->getInt("s.status.commandskip"), 0);
  EXPECT_EQ(orvenda->variables->getInt("s.status.controlskip"), 0);
  EXPECT_EQ(orvenda->variables->getString("t.command"), "ran");
  EXPECT_EQ(orvenda->variables->getString("t.control"), "ran");
  // And while skipping is not allowed, the held key does not start it again.
  frame();
  EXPECT_FALSE(orvenda->controlSkip);
}

TEST_F(SystemTagsTest, ExecSwitchesModesByForceOrToggle) {
  // The closing [stop] is unread and would end command skip; auto mode
  // would end at it too.
  run("[skip unread=1][exec command=skip]");
  EXPECT_TRUE(orvenda->commandSkip);
  // Boot keeps command skip as it is: twice toggled, it is on again.
  run("[exec command=skip][exec command=skip]");
  EXPECT_TRUE(orvenda->commandSkip);
  run("[skip unread=1][exec command=skip mode=1][exec command=skip mode=1]");
  EXPECT_TRUE(orvenda->commandSkip);
  orvenda->setCommandSkip(false, true);
  // Forced: auto mode starts even where the script has not allowed it.
  run("[automode allow=0 stopbystop=0][exec command=automode]");
  EXPECT_TRUE(orvenda->autoMode);
  run("[exec command=automode mode=0]");
  EXPECT_FALSE(orvenda->autoMode);
  run("[exec command=unknown]");
}

TEST_F(SystemTagsTest, ExecRequestsAreServedAtTheNextStop) {
  std::string rclick = script("rclick.iet", "[stop]\n");
  main = script("main.iet", "[rclick file=" + rclick + "]\n[exec command=rclick]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  frame();
  EXPECT_EQ(status(), COrvenda::WAIT);
  EXPECT_TRUE(orvenda->rclickRequest);
  // The wait is over in the next frame, which reaches the stop; the frame
  // after serves the request there.
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_TRUE(orvenda->rclickRequest);
  frame();
  EXPECT_FALSE(orvenda->rclickRequest);
  EXPECT_TRUE(orvenda->inRclick);
  EXPECT_EQ(orvenda->caret.file, rclick);
  EXPECT_EQ(status(), COrvenda::STOP);
}

TEST_F(SystemTagsTest, AutomodeWithoutLayerSwitchesOffOnlyTheCurrentIndicator) {
  orvenda->autoModeIcons["other"] = COrvenda::CIconInfo();
  orvenda->autoModeIcons["other"].enabled = true;
  run("[automode layer=icon]");
  EXPECT_TRUE(orvenda->autoModeIcons[""].enabled);
  EXPECT_EQ(orvenda->autoModeIcons[""].layer, "icon");
  orvenda->autoModeIcons["other"].enabled = true;
  orvenda->autoModeIcons["other"].layer = "theirs";
  main = script("later.iet", "[automode]\n[stop]\n");
  orvenda->caret = COrvenda::CCaret(main, 0);
  ASSERT_FALSE(orvenda->loadScript(main));
  frame();
  EXPECT_FALSE(orvenda->autoModeIcons[""].enabled);
  EXPECT_EQ(orvenda->autoModeIcons[""].layer, "icon");
  EXPECT_TRUE(orvenda->autoModeIcons["other"].enabled);
}

TEST_F(SystemTagsTest, DebugprintLogsAtItsLevelZeroWithoutOne) {
  orvenda->debugLevel = 0;
  main = script("main.iet", "[debugprint data=hello]\n[debugprint level=1 data=hidden]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  orvenda->debugLevel = 0;
  takeLog();
  frame();
  EXPECT_EQ(takeLog(), (std::vector<std::string>{main + "(1): debugprint hello"}));
}

// A value of 20,000 bytes (a whole text printed to see it) keeps as much
// of its start as the log's buffer holds, in the tag's line and in its
// trace, each line within the buffer.
TEST_F(SystemTagsTest, ALongDebugprintKeepsItsStartAsFarAsTheLogsBufferHolds) {
  std::string value;
  for (int i = 0; value.size() < 20000; ++i) value += std::to_string(i % 10);
  main = script("main.iet", "[debugprint data=" + value + "]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  orvenda->debugLevel = 3;
  takeLog();
  frame();
  const std::vector<std::string> log = takeLog();
  for (const std::string& begins : {main + "(1): debugprint ", main + "(1): debugprint data=\""}) {
    SCOPED_TRACE(begins);
    const std::string start = begins + value.substr(0, 10000);
    const auto line =
        std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    ASSERT_NE(line, log.end());
    EXPECT_LT(line->size(), COrvenda::kLogBufferSize);
    EXPECT_NE(std::string::npos, line->find(" bytes left out)...", start.size()));
  }
}

TEST_F(SystemTagsTest, CallluaPassesEveryAttributeAndLogsErrors) {
  runLua(*orvenda->lua, "function remember(engine, t) got = t.x .. ',' .. t['function'] end");
  main = script("main.iet", "[calllua function=remember x=7]\n[calllua function=missing]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  orvenda->debugLevel = 1;
  takeLog();
  frame();
  EXPECT_EQ(luaGlobalText(*orvenda->lua, "got"), "7,remember");
  std::vector<std::string> log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], main + "(2): [calllua function=\"missing\"] [Lua] " + CLua::kFunctionNotFound);
}

TEST_F(SystemTagsTest, CallnativeStoresWhatTheGamesLibraryReturns) {
  std::filesystem::copy_file(ORVENDA_ECHO_LIBRARY, game / "plugin.so");
  run("[callnative module=plugin.so method=echo param=hi result=r]"
      "[callnative module=absent.so method=echo param=hi result=missing]");
  EXPECT_EQ(orvenda->variables->getString("r"), "echo:hi");
  EXPECT_NE(orvenda->variables->find("missing"), nullptr);
  EXPECT_EQ(orvenda->variables->getString("missing"), "");
  freeNativeLibraries();
}

TEST(SystemTagsWindow, CaptionIsShownInUtf8WhateverTheGameCode) {
  ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    COrvenda orvenda{CWindowHandle(window)};
    CScriptBlock caption("caption");
    // "タイトル" in Shift_JIS, the code of a game without a charset setting.
    caption.attributes.set("data", "\x83\x5E\x83\x43\x83\x67\x83\x8B");
    orvenda.dispatchTag(caption, false);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "タイトル");
    orvenda.charset = kCharsetUtf8;
    caption.attributes.set("data", "題名");
    orvenda.dispatchTag(caption, false);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "題名");
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A caption from the game's script with control bytes in it: the title bar
// shows them as "\xNN" and the rest as it reads, in either code.
TEST(SystemTagsWindow, CaptionShowsControlBytesInsteadOfPassingThemOn) {
  ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  struct Case {
    int charset;
    std::string data;
    std::string title;
  };
  const Case cases[] = {
      // "タイトル" in Shift_JIS around a terminal's title sequence.
      {kCharsetShiftJis, "\x83\x5E\x83\x43\x1b]0;owned\x07\x83\x67\x83\x8B", "タイ\\x1B]0;owned\\x07トル"},
      {kCharsetUtf8, "題名\r\n\t次\x7f", "題名\\x0D\\x0A\\x09次\\x7F"},
      {kCharsetUtf8, "a\xc2\x9b" "2Jb", "a\\xC2\\x9B2Jb"},
  };
  {
    COrvenda orvenda{CWindowHandle(window)};
    for (const Case& c : cases) {
      orvenda.charset = c.charset;
      CScriptBlock caption("caption");
      caption.attributes.set("data", c.data);
      orvenda.dispatchTag(caption, false);
      EXPECT_EQ(c.title, SDL_GetWindowTitle(window));
    }
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
