// Boot, [reset] and the engine's own "s." variables.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"
#include "interpreter/script_prefetch.h"
#include "lua/lua.h"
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

TEST_F(BootTest, TheBootScriptParsedDuringStartUpIsTheOneThatRuns) {
  // A Shift_JIS boot script with a Lua block, a jump to a label, a name
  // whose second byte is "\" (表, 95 5C) and a comment the parser reports
  // as never closed. It is read and its parse started as start-up would;
  // the file then changes on disk. The first load takes what was parsed
  // when it is the file asked for in the game's charset, and reads the file
  // again otherwise.
  const std::string before =
      "[lua]loads = (loads or 0) + 1[/lua]\n[jump label=there]\n[debugprint data=skipped]\n*there\n"
      "[debugprint data=\x95\x5c]\n[stop]\n/* never closed\n";
  const std::string after = "[debugprint data=changed]\n[stop]\n";
  CDynamicVariables::getInstance()->setString("ini.Charset", "Shift_JIS");
  struct Case {
    const char* what;
    std::string bootName;   // as "system.ini" names it
    std::string aheadName;  // the name start-up read ahead
    int aheadCharset;
    bool taken;
  };
  const std::string main = game / "main.iet";
  const std::string bare = game / "main";
  const std::vector<Case> cases = {
      {"the boot script", main, main, kCharsetShiftJis, true},
      {"named without its extension", bare, bare, kCharsetShiftJis, true},
      {"another file", main, game / "other.iet", kCharsetShiftJis, false},
      {"another charset", main, main, kCharsetUtf8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script("main.iet", before);
    script("other.iet", before);
    std::unique_ptr<CScriptPrefetch> ahead = CScriptPrefetch::start(c.aheadName, c.aheadCharset);
    ASSERT_NE(nullptr, ahead);
    script("main.iet", after);
    // A game of its own for each case (one interpreter at a time).
    orvenda.reset();
    orvenda = std::make_unique<COrvenda>(nullptr, std::make_unique<FakeInputDevice>(devices));
    orvenda->showMessageBox = [](const char*, const char*) {};
    orvenda->useBootPrefetch(std::move(ahead));
    ASSERT_FALSE(boot(c.bootName));
    EXPECT_EQ(main, orvenda->caret.file);
    frame();
    const std::vector<std::string> trace = takeTrace();
    auto holds = [&](const std::string& text) {
      return std::any_of(trace.begin(), trace.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(c.taken, holds("debugprint \x95\x5c")) << ::testing::PrintToString(trace);
    EXPECT_EQ(c.taken, holds("(7): ")) << "the parser's report of line 7";
    EXPECT_FALSE(holds("skipped"));
    EXPECT_EQ(!c.taken, holds("debugprint changed"));
    EXPECT_EQ(c.taken, !orvenda->lua->doString("assert(loads == 1)")) << "its Lua block ran, once";
  }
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

// A FIFO under the name of a file the engine reads at its start would hold
// an ordinary open until some other process wrote to it, which nobody
// does: each is refused at once with one line naming it, and the boot goes
// on as if the file were missing (a boot script that is one fails the
// boot). The child is ended by an alarm when anything waits.
TEST_F(BootTest, AFifoWhereAStartFileShouldBeIsRefusedWithoutWaiting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* fifo;
    bool bootFails;
  };
  const Case cases[] = {{"main.iet", true}, {"tag.ini", false}, {"saveg.dat", false}, {"system.dat", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    EXPECT_EXIT(
        {
          ::alarm(20);
          std::filesystem::current_path(game.path());
          if (std::string(c.fifo) != "main.iet") script("main.iet", "[stop]\n");
          if (::mkfifo((game / c.fifo).c_str(), 0600) != 0) std::_Exit(3);
          ::testing::internal::CaptureStderr();
          const bool failed = boot(game / "main.iet");
          const std::string log = ::testing::internal::GetCapturedStderr();
          const std::string line = std::string(c.fifo) + " is not a regular file and is not read.\n";
          if (failed != c.bootFails) std::_Exit(4);
          // One line for each try of the name: "main.iet" is tried once
          // more with ".iet" added, which names nothing.
          if (log.find(line) == std::string::npos || log.find(line) != log.rfind(line)) {
            std::fputs(log.c_str(), stderr);
            std::_Exit(5);
          }
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The address space this process has mapped now, in bytes; 0 when unknown.
uint64_t mappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    uint64_t kibibytes = 0;
    if (key == "VmSize:" && status >> kibibytes) return kibibytes * 1024;
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

// A boot script larger than the memory the process may have (as under
// "ulimit -v") fails the boot with a line saying why, which brings the
// start-up report, instead of ending the program with an exception nobody
// catches. The file is sparse: it takes no room on the disk.
TEST_F(BootTest, AScriptLargerThanTheMemoryLimitFailsTheBootWithALine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string main = script("main.iet", "");
        std::filesystem::resize_file(main, uint64_t(400) << 20);
        const uint64_t mapped = mappedBytes();
        if (mapped == 0) std::_Exit(3);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = mapped + (uint64_t(200) << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        if (!boot(main)) std::_Exit(4);
        const std::string line = main + ": メモリが足りないため、スクリプトを読み込めません。 (There is not enough memory to read this script.)\n";
        if (orvenda->debugChannelText.find(line) == std::string::npos) {
          std::fputs(orvenda->debugChannelText.c_str(), stderr);
          std::_Exit(5);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
