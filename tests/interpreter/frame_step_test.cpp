// The frame step and the flow tags, driven frame by frame on a fake clock.
#include <SDL.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "interpreter/orvenda.h"
#include "support/file_bytes.h"
#include "support/scenario_harness.h"

namespace {

using FrameStepTest = ScenarioHarness;

// One expected frame of the timeline below: how far the fake clock moves before the frame, whether
// Ctrl is held during it, and the status, caret index and newly traced lines the frame must leave
// behind.
struct FrameRow {
  uint32_t elapsed;  // ms before the frame
  bool skipping;     // control skip held during the frame
  COrvenda::STATUS status;
  int32_t index;
  // Only the lines traced during this row's frame, since takeTrace hands back and clears what has
  // gathered; a frame that just keeps waiting traces nothing.
  std::vector<std::string> trace;
};

// Worked timeline: the first frame reaches the 100 ms wait, 100 ms later the clock sits exactly on
// its deadline and it holds, and 1 ms more passes it. The page then holds through 500 ms until
// Ctrl skips it, but [wait input=1] still reports CLICK_WAIT while skipping, and its 500 ms run
// out only after 16+484+1 ms, which reaches [stop].
TEST_F(FrameStepTest, TimelineOfWaitsClickWaitAndStop) {
  std::string main = script("main.iet", "[wait time=100]\n[@]\n[wait time=500 input=1]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  const std::vector<FrameRow> rows = {
      {16, false, COrvenda::WAIT, 1, {"(1): wait time=\"100\""}},
      {100, false, COrvenda::WAIT, 1, {}},  // exactly at the deadline: not yet over
      {1, false, COrvenda::CLICK_WAIT, 2, {"(2): @"}},
      {500, false, COrvenda::CLICK_WAIT, 2, {}},  // a page waits for a click
      {16, true, COrvenda::CLICK_WAIT, 3, {"(3): wait input=\"1\" time=\"500\""}},
      {16, false, COrvenda::CLICK_WAIT, 3, {}},
      {484, false, COrvenda::CLICK_WAIT, 3, {}},  // at the deadline
      {1, false, COrvenda::STOP, 4, {"(4): stop"}},  // the time ended the click wait
      {5000, false, COrvenda::STOP, 4, {}},
      {16, true, COrvenda::STOP, 4, {}},  // skipping does not pass a stop
  };
  // Row number printed with each failed expectation so the bad row can be found.
  int row = 0;
  for (const FrameRow& r : rows) {
    // Control skip lasts while Ctrl is held.
    if (r.skipping) {
      press(SDL_SCANCODE_LCTRL);
    } else {
      release(SDL_SCANCODE_LCTRL);
    }
    // frame() first moves the fake clock on by the row's elapsed ms and then steps once, so a
    // deadline is reached by adding up the elapsed column from the frame that set it.
    frame(r.elapsed);
    EXPECT_EQ(status(), r.status) << "row " << row;
    EXPECT_EQ(orvenda->caret.index, r.index) << "row " << row;
    EXPECT_EQ(takeTrace(), r.trace) << "row " << row;
    ++row;
  }
}

// With auto mode on, a page ends by itself once s.automodewait ms have passed.
TEST_F(FrameStepTest, AutoModeTimerEndsAPageAfterAutoModeWait) {
  std::string main = script("main.iet", "[@]\n[exit]\n");
  ASSERT_FALSE(boot(main));
  orvenda->variables->setInt("s.automodewait", 300);
  orvenda->autoMode = true;
  frame();
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  // Reaching the page in this frame does not arm the timer yet, so waitUntil is still 0.
  EXPECT_EQ(orvenda->caret.waitUntil, 0);
  // The timer starts in the first frame that finds the page waiting.
  frame();
  EXPECT_EQ(orvenda->caret.waitUntil, static_cast<int32_t>(now + 300));
  // 300 ms lands exactly on the deadline, which still holds the page, as with [wait]; 1 ms more
  // ends it and [exit] runs.
  frame(300);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  frame(1);
  EXPECT_EQ(status(), COrvenda::EXIT);
}

// The false [if] skips its [wait], and the jump skips the second one and lands on the last line,
// so the script runs off its end in one frame. Only the two tags that ran are traced: neither
// skipped wait, nor [/if], nor the label line.
TEST_F(FrameStepTest, AScriptWithoutWaitsEndsInItsFirstFrame) {
  std::string main = script("main.iet", "[if estimate=0]\n[wait]\n[/if]\n[jump label=end]\n[wait]\n*end\n");
  ASSERT_FALSE(boot(main));
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);
  EXPECT_EQ(takeTrace(), (std::vector<std::string>{"(1): if estimate=\"0\"", "(4): jump label=\"end\""}));
}

// A bare [wait] holds for the frame that reaches it and passes as soon as the clock has moved 1
// ms.
TEST_F(FrameStepTest, WaitWithoutAttributesEndsAtTheNextFrame) {
  std::string main = script("main.iet", "[wait]\n[exit]\n");
  ASSERT_FALSE(boot(main));
  frame();
  EXPECT_EQ(status(), COrvenda::WAIT);
  frame(1);
  EXPECT_EQ(status(), COrvenda::EXIT);
}

// With Ctrl held, [wait input=2] is passed in the frame that reaches it, unlike input=1 in the
// timeline above; without Ctrl it holds for its full 1000 ms.
TEST_F(FrameStepTest, WaitInputTwoIsPassedWhileSkipping) {
  std::string main = script("main.iet", "[wait input=2 time=1000]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  press(SDL_SCANCODE_LCTRL);
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);

  // Booting again restarts the same script from its start, so this half runs with Ctrl released.
  ASSERT_FALSE(boot(main));
  release(SDL_SCANCODE_LCTRL);
  frame();
  EXPECT_EQ(status(), COrvenda::WAIT);
  frame(1001);
  EXPECT_EQ(status(), COrvenda::STOP);
}

TEST_F(FrameStepTest, CallAndReturnAcrossFilesDropTheCalleesLocals) {
  std::string sub = script("sub.iet", "[wait]\n*entry\n[wait time=10]\n[return]\n");
  std::string main = script("main.iet", "[call file=" + sub + " label=entry]\n[wait time=20]\n[return]\n");
  ASSERT_FALSE(boot(main));
  frame();
  EXPECT_EQ(orvenda->caret.file, sub);
  EXPECT_EQ(orvenda->caret.index, 2);
  EXPECT_EQ(orvenda->callStack.size(), 1u);
  EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 1u);
  // A local set inside the callee, which must be gone once [return] drops the callee's scope.
  orvenda->variables->getLocalScope()->setString("local", "x");
  EXPECT_EQ(takeTrace(), (std::vector<std::string>{"(1): call file=\"" + sub + "\" label=\"entry\"",
                                                   "(3): wait time=\"10\""}));
  // 11 ms passes the callee's 10 ms wait; [return] pops the stack and the caller resumes at its
  // second tag.
  frame(11);
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(orvenda->caret.index, 2);
  EXPECT_TRUE(orvenda->callStack.empty());
  EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 0u);
  EXPECT_EQ(orvenda->variables->getString("local"), "");
  // The trace of the callee is indented by its depth; the harness strips it.
  EXPECT_EQ(takeTrace(), (std::vector<std::string>{"(4): return", "(2): wait time=\"20\""}));
  // 21 ms passes the caller's 20 ms wait, reaching the caller's own [return].
  frame(21);
  // [return] with an empty stack ends the game.
  EXPECT_EQ(status(), COrvenda::EXIT);
}

// A missing label and a missing file are each logged and passed over, and the script still reaches
// [stop] in the same frame.
TEST_F(FrameStepTest, JumpToAMissingPlaceLogsAndGoesOn) {
  std::string main = script("main.iet", "[jump label=*nowhere]\n[call file=missing.iet]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);
  std::vector<std::string> log = takeLog();
  // Five lines in all, of which the second and fourth are the two failures. The failed jump is
  // printed with an empty file attribute that the script never wrote.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1], main + "(1): [jump file=\"\" label=\"*nowhere\"] 指定された場所は見つかりません。 (No such place: check the file name and that the label is written as *name in that file.)");
  EXPECT_EQ(log[3], main + "(2): [call file=\"missing.iet\" label=\"\"] 指定された場所は見つかりません。 (No such place: check the file name and that the label is written as *name in that file.)");
  // The failed call pushed nothing onto the stack.
  EXPECT_TRUE(orvenda->callStack.empty());
}

// Each case boots afresh, sets f, and reads the traced conditions, each with its result in
// parentheses. Conditions are tried in order and none after the first true one is traced: f=1
// shows only the [if], while f=3 shows both as 0 and runs the [else] branch.
TEST_F(FrameStepTest, IfElseifElseChoosesOneBranch) {
  std::string main = script("main.iet",
                            "[if estimate=$f==1]\n[tag data=debugprint,text,one]\n"
                            "[elseif estimate=$f==2]\n[tag data=debugprint,text,two]\n"
                            "[else]\n[tag data=debugprint,text,other]\n[/if]\n[stop]\n");
  struct Case {
    int f;
    std::string chosen;
    std::vector<std::string> conditions;
  };
  for (const Case& c : std::vector<Case>{{1, "one", {"(1): if estimate=\"$f==1\"(1)"}},
                                         {2, "two", {"(1): if estimate=\"$f==1\"(0)", "(3): elseif estimate=\"$f==2\"(1)"}},
                                         {3, "other", {"(1): if estimate=\"$f==1\"(0)", "(3): elseif estimate=\"$f==2\"(0)"}}}) {
    ASSERT_FALSE(boot(main));
    takeLog();
    orvenda->variables->setInt("f", c.f);
    frame();
    std::vector<std::string> trace = takeTrace();
    std::vector<std::string> conditions;
    std::string chosen;
    for (const std::string& line : trace) {
      if (line.find("if estimate") != std::string::npos) conditions.push_back(line);
      // The chosen branch's debugprint tag is traced without a file and line prefix, so it is
      // found by how the line starts.
      if (line.rfind("debugprint", 0) == 0) chosen = line;
    }
    EXPECT_EQ(conditions, c.conditions) << c.f;
    EXPECT_EQ(chosen, "debugprint text=\"" + c.chosen + "\"") << c.f;
    EXPECT_EQ(status(), COrvenda::STOP);
  }
}

// n is set before boot and the loop still sees 1, so boot leaves that variable in place. [loop]
// reads $n again each time [/loop] sends control back: 1, 1, then 0 once it is cleared, which
// skips to [stop].
TEST_F(FrameStepTest, LoopIsEvaluatedAgainAtEveryTurn) {
  std::string main = script("main.iet", "[loop estimate=$n]\n[wait time=10]\n[/loop]\n[stop]\n");
  orvenda->variables->setInt("n", 1);
  ASSERT_FALSE(boot(main));
  frame();
  // 11 ms passes the first 10 ms wait; [/loop] jumps back, the condition is 1 again, and the caret
  // waits once more at index 2.
  frame(11);
  EXPECT_EQ(status(), COrvenda::WAIT);
  EXPECT_EQ(orvenda->caret.index, 2);
  orvenda->variables->setInt("n", 0);
  frame(11);
  EXPECT_EQ(status(), COrvenda::STOP);
  std::vector<std::string> loops;
  for (const std::string& line : takeTrace()) {
    // A match on "loop" would also catch [/loop]; the expected list holds only [loop] lines, so
    // [/loop] is not traced.
    if (line.find("loop") != std::string::npos) loops.push_back(line);
  }
  EXPECT_EQ(loops, (std::vector<std::string>{"(1): loop estimate=\"$n\"(1)", "(1): loop estimate=\"$n\"(1)",
                                             "(1): loop estimate=\"$n\"(0)"}));
}

// An [if] with no estimate counts as false, so its [stop] is skipped and [exit] ends the game.
TEST_F(FrameStepTest, IfWithoutEstimateIsFalse) {
  std::string main = script("main.iet", "[if]\n[stop]\n[/if]\n[exit]\n");
  ASSERT_FALSE(boot(main));
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);
}

// [tag] builds a tag from a comma list: the name first, then attribute and value pairs. The log
// shows the [tag] line with its expanded data in parentheses, then the tag it made.
TEST_F(FrameStepTest, TagAssemblesATagFromItsData) {
  std::string main = script("main.iet",
                            "[tag data=$d]\n[tag data=\"jump,label\"]\n[tag]\n[tag data=\"\"]\n[tag data=\",a,1\"]\n"
                            "[tag data=\"wait,time,50,time,100\"]\n[exit]\n");
  ASSERT_FALSE(boot(main));
  // "\," keeps a comma inside an item.
  orvenda->variables->setString("d", "jump,label,*a\\,b,file,");
  // $d is read when the tag runs: "jump,label,*a\,b,file," gives label="*a,b" and, from the
  // trailing comma, file="".
  frame();
  EXPECT_EQ(status(), COrvenda::WAIT);
  // The repeated time attribute keeps its last value, so the wait from the sixth tag ends at
  // now+100, not now+50.
  EXPECT_EQ(orvenda->caret.waitUntil, static_cast<int32_t>(now + 100));
  std::vector<std::string> log = takeLog();
  std::vector<std::string> expected = {
      main + "(1): tag data=\"$d\"(jump,label,*a\\,b,file,)",
      "jump file=\"\" label=\"*a,b\"",
      // The made tag has no line of its own.
      main + ": [jump file=\"\" label=\"*a,b\"] 指定された場所は見つかりません。 (No such place: check the file name and that the label is written as *name in that file.)",
      main + "(2): tag data=\"jump,label\"",
      main + "(2): [tag data=\"jump,label\"] data はタグ名の後に、パラメータ名と値の組を , で区切って並べます。"
             "組が欠けています: jump,名前,値 のように書いてください。 (The data is a tag's name followed by pairs of an attribute's name and its value, "
             "and a pair is cut short: write it as jump,name,value (a comma inside a value as \\,).)",
      // No data, or a list without a tag name, is a nameless tag: nothing
      // runs and nothing is said.
      main + "(3): tag",
      main + "(4): tag data=\"\"",
      main + "(5): tag data=\",a,1\"",
      main + "(6): tag data=\"wait,time,50,time,100\"",
      "wait time=\"100\"",
  };
  EXPECT_EQ(log, expected);
}

// In one frame: copy a 3 MiB and 17 byte file of varied bytes into a folder that does not exist
// yet, copy a missing source, delete one file twice and send an unknown command.
TEST_F(FrameStepTest, FileCopiesDeletesAndReportsFailures) {
  std::string big(3 * 1048576 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 9));
  game.write("data/big.bin", big);
  game.write("gone.txt", "x");
  std::string main = script("main.iet", "[file command=copy src=" + (game / "data/big.bin") + " dst=" +
                                            (game / "out/copy/big.bin") + "]\n[file command=copy src=" +
                                            (game / "none.bin") + " dst=" + (game / "x.bin") +
                                            "]\n[file command=delete target=" + (game / "gone.txt") +
                                            "]\n[file command=delete target=" + (game / "gone.txt") +
                                            "]\n[file command=other]\n[exit]\n");
  ASSERT_FALSE(boot(main));
  takeLog();
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);
  // A byte for byte comparison, so a short or altered copy fails.
  const std::string copied = readFileBytes(game / "out/copy/big.bin");
  EXPECT_TRUE(copied == big);
  EXPECT_FALSE(std::filesystem::exists(game / "gone.txt"));
  // The failed copy leaves no destination file behind.
  EXPECT_FALSE(std::filesystem::exists(game / "x.bin"));
  // Only lines with ファイル are kept: the missing source gives one, while the second delete of a gone
  // file and the unknown command add none.
  std::vector<std::string> errors;
  for (const std::string& line : takeLog()) {
    if (line.find("ファイル") != std::string::npos) errors.push_back(line);
  }
  EXPECT_EQ(errors, (std::vector<std::string>{main + "(2): [file command=\"copy\" src=\"" + (game / "none.bin") +
                                              "\"] ファイルが見つかりません。 (The file is not there.)"}));
}

// Copies that cannot be written must leave neither the target nor a file named after it plus
// .copying, and an existing target keeps its old bytes.
TEST_F(FrameStepTest, FileCopyThatCannotFinishLeavesNothing) {
  game.write("small.txt", "twelve bytes");
  std::string big(300000, 'b');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  game.write("big.bin", big);
  game.write("occupied", "x");
  game.write("kept.bin", "old contents");
  struct Case {
    const char* what;
    std::string source;
    std::string target;  // relative to the game folder
    bool fullDisk;
  } cases[] = {
      {"small copy, full disk", "small.txt", "out/small.txt", true},
      {"large copy, full disk", "big.bin", "out/big.bin", true},
      {"large copy over an old file, full disk", "big.bin", "kept.bin", true},
      {"folder's place taken by a file", "small.txt", "occupied/small.txt", false},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A script of its own per case: loaded scripts are kept by name.
    std::string main = script("copy" + std::to_string(++run) + ".iet", "[file command=copy src=" + (game / c.source) + " dst=" + (game / c.target) +
                                              "]\n[stop]\n");
    ASSERT_FALSE(boot(main));
    takeLog();
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which would end the test process; with the signal
    // ignored, the write fails with an error instead. The old handler is kept so it can be put
    // back.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(0, sigaction(SIGXFSZ, &ignore, &previous));
    rlimit limit{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &limit));
    rlimit small = limit;
    // With a 4-byte limit not even the 12-byte file can be written.
    small.rlim_cur = 4;  // no room even for the small file
    if (c.fullDisk) {
      ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    }
    frame();
    // The limit and the handler are restored right after the frame, before any file is read for
    // the checks.
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    const std::filesystem::path target = game / c.target;
    // kept.bin existed before the copy and must still hold its old bytes; every other target must
    // not exist at all.
    if (c.target == "kept.bin") {
      EXPECT_EQ("old contents", readFileBytes(target));
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".copying"));
    std::vector<std::string> log = takeLog();
    // Every case, the size limit and the file in the folder's place alike, logs the same message
    // naming only dst.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        main + "(1): [file command=\"copy\" dst=\"" + target.string() +
                            "\"] 書き込み先ファイルが作成できません。 (The file to write cannot be made.)"),
              log.end())
        << ::testing::PrintToString(log);
  }
}

// Scripts that loop through jumps with no wait must still give each frame back within a second and
// stay in RUN, going on in the next frame.
TEST_F(FrameStepTest, ScriptsThatNeverWaitGiveTheFrameBackAndGoOnInTheNext) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"jump to itself", "*a\n[jump label=a]\n"},
      {"two labels jumping to each other", "*a\n[jump label=b]\n*b\n[jump label=a]\n"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string main = script("endless" + std::to_string(++run) + ".iet", c.text);
    ASSERT_FALSE(boot(main));
    takeLog();
    std::vector<std::string> budgetLines;
    for (int i = 0; i < 3; ++i) {
      const auto started = std::chrono::steady_clock::now();
      frame();
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
      EXPECT_EQ(status(), COrvenda::RUN);
      for (const std::string& line : takeLog()) {
        // Lines that carry the 50 ms message.
        if (line.find("待たずに 50 ミリ秒実行し続けた") != std::string::npos) budgetLines.push_back(line);
      }
    }
    // Reported once per script position, not once per frame.
    EXPECT_LE(budgetLines.size(), 2u);
    EXPECT_GE(budgetLines.size(), 1u);
    // The value is 0 only when the first such line starts with the script's name; with no line at
    // all it is 1 and the check fails.
    EXPECT_EQ(0u, budgetLines.empty() ? 1u : budgetLines[0].rfind(main, 0));
  }
}

// [call label=a] calls itself each time it runs; the loop steps up to 200 frames, or until [exit]
// ends the game.
TEST_F(FrameStepTest, CallsThatNeverReturnStopAtTheDepthCap) {
  std::string main = script("selfcall.iet", "*a\n[call label=a]\n[exit]\n");
  ASSERT_FALSE(boot(main));
  takeLog();
  size_t deepest = 0, capLines = 0;
  for (int i = 0; i < 200 && status() != COrvenda::EXIT; ++i) {
    frame();
    // The deepest stack seen over all frames.
    deepest = std::max(deepest, orvenda->callStack.size());
    for (const std::string& line : takeLog()) {
      if (line.find("(10000): 呼び出しが深すぎるため、呼び出しません。 (Calls are nested too deep") != std::string::npos)
        ++capLines;
    }
  }
  // The deepest call is refused with its line, the script goes on after
  // it, and the innermost [exit] ends the game.
  EXPECT_EQ(status(), COrvenda::EXIT);
  // The stack reaches the cap but never passes it, and the refusal is logged once.
  EXPECT_EQ(COrvenda::kMaxCallDepth, deepest);
  EXPECT_EQ(1u, capLines);
}

// Status values the frame step has no case for: the frame leaves each as it was set and runs no
// script, so the caret stays at index 0 as boot left it.
TEST_F(FrameStepTest, StatusesNoFrameCanChangeEndTheFrameStep) {
  std::string main = script("main.iet", "[stop]\n");
  for (int value : {10, 11, 12, 15, 99, -1}) {
    ASSERT_FALSE(boot(main));
    orvenda->caret.setStatus(static_cast<COrvenda::STATUS>(value));
    frame();
    EXPECT_EQ(static_cast<int>(status()), value);
    EXPECT_EQ(orvenda->caret.index, 0);
  }
}

// A caret index outside the file counts as its end: the game exits, and the one log line quotes
// the index.
TEST_F(FrameStepTest, AnIndexOutsideTheFileIsItsEnd) {
  std::string main = script("main.iet", "[stop]\n");
  ASSERT_FALSE(boot(main));
  takeLog();
  orvenda->caret.index = -5;
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);
  std::vector<std::string> log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("-5"), std::string::npos);

  ASSERT_FALSE(boot(main));
  // 2^30 is past the end as well and also exits.
  orvenda->caret.index = 1 << 30;
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);
}

TEST_F(FrameStepTest, DebugSkipPassesWaitsAndEndsAtItsTarget) {
  std::string main = script("main.iet", "[wait time=1000]\n[wait time=1000]\n[@]\n[@]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  // runToIndex is the caret index a debug skip runs to; 0 after the skip means none is pending.
  orvenda->runToIndex = 3;
  frame();
  // Both waits passed in one frame; the first click wait at the target ends
  // the skip.
  EXPECT_EQ(orvenda->runToIndex, 0);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  EXPECT_EQ(orvenda->caret.index, 3);
}

// With skipAllowed false the debug skip cannot pass the page: the frame ends on CLICK_WAIT and the
// target stays at 50.
TEST_F(FrameStepTest, DebugSkipThatCannotMoveEndsTheFrame) {
  std::string main = script("main.iet", "[@]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  orvenda->runToIndex = 50;
  orvenda->skipAllowed = false;
  frame();
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  EXPECT_EQ(orvenda->runToIndex, 50);
  // A status set by hand also survives the frame while the skip is still pending.
  orvenda->caret.setStatus(COrvenda::DIALOG);
  frame();
  EXPECT_EQ(status(), COrvenda::DIALOG);
}

// A call queued by a deferred call runs in the next frame, not in the one that is draining the
// queue.
TEST_F(FrameStepTest, DeferredCallsQueuedWhileRunningWaitForTheNextFrame) {
  std::string main = script("main.iet", "[stop]\n");
  ASSERT_FALSE(boot(main));
  std::vector<int> ran;
  orvenda->deferredCalls.push_back([&] {
    ran.push_back(1);
    orvenda->deferredCalls.push_back([&] { ran.push_back(2); });
  });
  frame();
  EXPECT_EQ(ran, (std::vector<int>{1}));
  frame();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(orvenda->deferredCalls.empty());
}

// s.status.alreadyread is written only when the read state changes.
TEST_F(FrameStepTest, AlreadyReadIsPublishedOnChange) {
  std::string main = script("main.iet", "*top\n[wait]\n[jump label=top]\n");
  ASSERT_FALSE(boot(main));
  orvenda->variables->setInt("s.status.alreadyread", 7);
  // The first frame leaves the hand-set 7 alone.
  frame();
  EXPECT_EQ(orvenda->variables->getInt("s.status.alreadyread"), 7);
  // The wait passes, the jump goes back to *top, and the same wait is now read, giving 1.
  frame();
  EXPECT_EQ(orvenda->variables->getInt("s.status.alreadyread"), 1);
  // Dropping block 0 from main's read set makes the text unread again: the variable goes to 0 and
  // command skip is switched off in the same frame.
  orvenda->commandSkip = true;
  orvenda->readBlocks[main].erase(0);
  frame();
  EXPECT_EQ(orvenda->variables->getInt("s.status.alreadyread"), 0);
  EXPECT_FALSE(orvenda->commandSkip);
}

}  // namespace

namespace {

// A registered tween moves before the script in each frame and reports by elapsed time: 0, 50, 75
// and 100 ms give 0, 50, 75 and 100, followed by one finish call.
TEST_F(FrameStepTest, TweensMoveFirstInEveryFrameAndGoWithTheInterpreter) {
  std::string main = script("main.iet", "[wait time=1000]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  std::vector<int> values;
  int ends = 0;
  auto tween = std::make_unique<TTween<int>>([&](int v) { values.push_back(v); }, 0, 100, 100, 0);
  tween->setOnFinish([&] { ++ends; });
  const int id = registerTween(std::move(tween));
  frame();    // the first pump starts it
  frame(50);  // the script's frame
  // Moves the harness clock on by 25 ms and steps time without running the script, which gives the
  // 75.
  orvenda->updateWithoutScript(static_cast<int32_t>(now += 25));  // time only
  frame(25);
  EXPECT_EQ(values, (std::vector<int>{0, 50, 75, 100}));
  EXPECT_EQ(ends, 1);
  // The frame after the finish removes the tween.
  frame();
  EXPECT_FALSE(hasTween(id));

  // An open tween set goes unrun at boot; the interpreter's end deletes
  // every tween without a value or an on-finish call.
  orvenda->tweenSetUnderConstruction = std::make_unique<CTweenQueue>();
  orvenda->tweenSetUnderConstruction->push(
      std::make_unique<TTween<int>>([&](int v) { values.push_back(-v); }, 1, 2, 10, 0));
  // boot throws the open set away, so its tween never reports a value.
  ASSERT_FALSE(boot(main));
  EXPECT_EQ(orvenda->tweenSetUnderConstruction, nullptr);
  values.clear();
  auto last = std::make_unique<TTween<int>>([&](int v) { values.push_back(v); }, 7, 8, 100, 0);
  last->setOnFinish([&] { ++ends; });
  const int lastId = registerTween(std::move(last));
  frame();
  EXPECT_EQ(values, std::vector<int>{7});
  // Destroying the interpreter removes the remaining tween without a report of 8 and without its
  // finish call.
  orvenda.reset();
  EXPECT_FALSE(hasTween(lastId));
  EXPECT_EQ(values, std::vector<int>{7});
  EXPECT_EQ(ends, 1);
}

}  // namespace
