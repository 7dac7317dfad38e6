// Boot, [reset] and the engine's own "s." variables.
#include <gtest/gtest.h>

#include <regex>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"
#include "support/scenario_harness.h"

namespace {

using BootTest = ScenarioHarness;

TEST_F(BootTest, FirstBootPublishesTheEngineVariables) {
  std::string main = script("main.iet", "[stop]\n");
  orvenda->variables->setInt("s.status.automode", 1);
  ASSERT_FALSE(boot(main));
  COrvendaVariables& v = *orvenda->variables;
  for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"}) EXPECT_EQ(v.getInt(name), 1000) << name;
  EXPECT_EQ(v.getInt("s.engineversion"), 2104);
  EXPECT_EQ(v.getInt("s.minimumsupportversion"), 1103);
  EXPECT_EQ(v.getInt("s.savedataversion"), 1002);
  EXPECT_EQ(v.getString("s.datapath"), game.path());
  EXPECT_EQ(v.getString("s.savepath"), game.path());
  EXPECT_EQ(v.getString("s.windowsversion"), "10.0");
  EXPECT_EQ(v.getInt("s.status.automode"), 0);
  EXPECT_EQ(v.getInt("s.status.windowbutton"), 0);
  EXPECT_NE(v.getString("s.copyright").find("Orvenda"), std::string::npos);
  EXPECT_NE(v.getString("s.copyright").find("Lua"), std::string::npos);
  EXPECT_NE(v.getString("s.copyright").find("libvorbis"), std::string::npos);
  EXPECT_NE(v.getString("s.copyright").find("FFmpeg"), std::string::npos);
  EXPECT_TRUE(std::regex_match(v.getString("s.builddate"),
                               std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|"
                                          "Nov|Dec) [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}")))
      << v.getString("s.builddate");
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(orvenda->caret.index, 0);
  EXPECT_EQ(status(), COrvenda::RUN);
  EXPECT_EQ(orvenda->macroFiles, std::vector<std::string>{"macro.iet"});
  EXPECT_EQ(orvenda->debugMode, 2);
  EXPECT_EQ(orvenda->debugLevel, 3);
}

TEST_F(BootTest, CharsetSettingSelectsUtf8OnlyForUtf8) {
  std::string main = script("main.iet", "[stop]\n");
  struct Case {
    const char* setting;
    int charset;
  };
  for (const Case& c : {Case{"UTF-8", 2}, Case{"utf-8", 2}, Case{"EUC-JP", 0}, Case{"Shift_JIS", 0}, Case{"utf8", 0}}) {
    CDynamicVariables::getInstance()->setString("ini.Charset", c.setting);
    // Only the charset matters here; the game has no boot script.
    (void)orvenda->boot(true);
    EXPECT_EQ(orvenda->charset, c.charset) << c.setting;
  }
}

TEST_F(BootTest, MissingBootScriptFailsWithTheCaretOnIt) {
  EXPECT_TRUE(boot(game / "nothing.iet"));
  EXPECT_EQ(orvenda->caret.file, game / "nothing.iet");
}

TEST_F(BootTest, ResetKeepsGlobalsAndTheWindowButtonHandlerOnly) {
  std::string main = script("main.iet", "[wait time=10]\n[reset]\n");
  ASSERT_FALSE(boot(main));
  COrvendaVariables& v = *orvenda->variables;
  v.setInt("g.flag", 5);
  v.setInt("s.bgmvol", 400);
  v.setInt("plain", 6);
  v.setInt("t.temp", 7);
  orvenda->eventBlocks[10] = CScriptBlock("windowbutton", "file", "x.iet", 1);
  orvenda->eventBlocks[6] = CScriptBlock("hidein", "file", "y.iet", 1);
  orvenda->callStack.push_back(orvenda->caret);
  frame();
  frame(11);
  EXPECT_EQ(v.getInt("g.flag"), 5);
  EXPECT_EQ(v.getInt("s.bgmvol"), 400);
  EXPECT_EQ(v.find("plain"), nullptr);
  EXPECT_EQ(v.find("t.temp"), nullptr);
  EXPECT_EQ(orvenda->eventBlocks[10].name, "windowbutton");
  EXPECT_TRUE(orvenda->eventBlocks[6].name.empty());
  EXPECT_TRUE(orvenda->callStack.empty());
  // The boot script runs again from its start, behind a one-second fade.
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(status(), COrvenda::TRANSITION);
  EXPECT_EQ(orvenda->caret.index, 0);
  frame();
  frame(1000);
  EXPECT_EQ(status(), COrvenda::WAIT);
  EXPECT_EQ(orvenda->caret.index, 1);
}

}  // namespace
