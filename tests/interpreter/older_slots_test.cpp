// Slots and read marks that an earlier build wrote stay good in this one.
// The games in tests/interpreter/older_slots/ were played by that build
// unattended with "-savewaits": at every click wait it saved the slot
// "wN.dat", and the player's "saveg.dat" and "system.dat" of that moment
// were kept as "savegN.dat" and "systemN.dat"; "saveg_end.dat" is the
// player's file after the whole run and "uninterrupted.txt" the whole run's
// trace. Their scripts begin with a byte-order mark or not (in main.iet,
// in the scene it calls, in both), since block numbers are what a slot and
// the read marks store. Each slot is loaded here by the built program in a
// fresh game folder with the player's files of its moment, and must run on
// from the very place it was saved at, and leave the same read marks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace older_slots {

namespace fs = std::filesystem;

std::string fixtureFolder(const std::string& game) {
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/interpreter/older_slots/" + game;
}

std::string readFixture(const std::string& game, const std::string& name) {
  return readFileBytes(fixtureFolder(game) + "/" + name);
}

// The lines of the trace that name a tag of the scripts ("file(line): ..."),
// with their indentation (the call depth).
std::vector<std::string> tagLines(const std::string& trace) {
  static const std::regex kTag(R"(\s*[^ ]+\([0-9]+\): .*)");
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, kTag)) lines.push_back(line);
  return lines;
}

// The tags the uninterrupted run ran after saving click wait n.
std::vector<std::string> tagsAfterWait(const std::string& trace, int n) {
  const std::string saved = "クリック待ち " + std::to_string(n) + " を";
  const size_t at = trace.find(saved);
  if (at == std::string::npos) return {"(wait " + std::to_string(n) + " is not in the trace)"};
  return tagLines(trace.substr(trace.find('\n', at)));
}

struct LoadedRun {
  int exitStatus = -1;
  std::string out;      // the trace
  std::string saveg;    // the player's "saveg.dat" after the run
};

// The game's scripts (`mainScript`, when given, in place of main.iet), the
// slot and the player's files of wait n, loaded by the program and played
// to the end.
LoadedRun loadAndPlay(const std::string& game, int n, const std::string& mainScript = "") {
  TempDir folder;
  for (const char* name : {"system.ini", "main.iet", "sub.iet"}) folder.write(name, readFixture(game, name));
  if (!mainScript.empty()) folder.write("main.iet", mainScript);
  const std::string wait = std::to_string(n);
  folder.write("w" + wait + ".dat", readFixture(game, "w" + wait + ".dat"));
  // A game recorded without the player's files of each moment starts
  // without them.
  for (const char* kind : {"saveg", "system"}) {
    if (fs::exists(fixtureFolder(game) + "/" + kind + wait + ".dat"))
      folder.write(std::string(kind) + ".dat", readFixture(game, kind + wait + ".dat"));
  }
  folder.write("leaks.supp", "leak:libdbus-1.so\n");
  const std::string command = "cd / && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LSAN_OPTIONS='print_suppressions=0:"
                              "suppressions=" + folder.path() + "/leaks.supp' '" + ORVENDA_PROGRAM + "' '" +
                              folder.path() + "' -unattended -load w" + wait + " >'" + folder.path() +
                              "/out.txt' 2>'" + folder.path() + "/err.txt'";
  LoadedRun run;
  const int status = std::system(command.c_str());
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFileBytes(folder / "out.txt");
  run.saveg = readFileBytes(folder / "saveg.dat");
  return run;
}

constexpr int kWaits = 6;

class OlderSlotsTest : public testing::TestWithParam<const char*> {};

TEST_P(OlderSlotsTest, EverySlotAndReadMarkOfAnEarlierBuildLoadsToTheSamePlace) {
  const std::string game = GetParam();
  const std::string uninterrupted = readFixture(game, "uninterrupted.txt");
  ASSERT_FALSE(uninterrupted.empty()) << fixtureFolder(game);
  std::vector<std::future<LoadedRun>> runs;
  for (int n = 1; n <= kWaits; ++n) runs.push_back(std::async(std::launch::async, loadAndPlay, game, n, ""));
  for (int n = 1; n <= kWaits; ++n) {
    SCOPED_TRACE("loaded at click wait " + std::to_string(n));
    const LoadedRun run = runs[static_cast<size_t>(n - 1)].get();
    EXPECT_EQ(0, run.exitStatus) << run.out;
    EXPECT_EQ(tagsAfterWait(uninterrupted, n), tagLines(run.out)) << run.out;
    // Nothing to mend: the places stand where they were saved.
    EXPECT_EQ(std::string::npos, run.out.find("自己修復")) << run.out;
    // The read marks the slot's moment held, with those of the rest of the
    // run, are those of the whole run: none moved onto another block.
    EXPECT_TRUE(run.saveg == readFixture(game, "saveg_end.dat")) << "saveg.dat differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Games, OlderSlotsTest, testing::Values("plain", "marked", "marked_scene"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The one build that read scripts past their byte-order mark numbered the
// blocks of such a script one lower. Nothing in its slots tells them from
// the others ("marked_shifted/" holds that build's slots of the "marked"
// game), so their position is taken as saved: one block early, which is
// the click wait the slot was saved at. The wait comes once more on the
// rebuilt page, then the game goes on; nothing is skipped. Its frames are
// found again by their tags.
TEST(OlderSlotsShiftedTest, ASlotOfTheBuildThatNumberedMarkedScriptsLowerResumesAtItsOwnWait) {
  const std::string uninterrupted = readFixture("marked", "uninterrupted.txt");
  ASSERT_FALSE(uninterrupted.empty());
  std::vector<std::future<LoadedRun>> runs;
  for (int n = 1; n <= kWaits; ++n)
    runs.push_back(std::async(std::launch::async, loadAndPlay, "marked_shifted", n, ""));
  for (int n = 1; n <= kWaits; ++n) {
    SCOPED_TRACE("loaded at click wait " + std::to_string(n));
    const LoadedRun run = runs[static_cast<size_t>(n - 1)].get();
    EXPECT_EQ(0, run.exitStatus) << run.out;
    // The wait's own tag, the last tag line before the wait was saved.
    const std::string saved = "クリック待ち " + std::to_string(n) + " を";
    const std::vector<std::string> before = tagLines(uninterrupted.substr(0, uninterrupted.find(saved)));
    ASSERT_FALSE(before.empty());
    std::vector<std::string> expected = {before.back()};
    const std::vector<std::string> after = tagsAfterWait(uninterrupted, n);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(expected, tagLines(run.out)) << run.out;
  }
}

// A scene called from inside an [if] returns to the jump that ends the
// branch, a block the preprocessor made, with no line to be found by. The
// slot saved in the scene is loaded with main.iet as saved, with its
// byte-order mark dropped (an editor that saves without one), with a tag
// added above the [if] or the call, and with one taken away: the game goes
// on after the [/if], and the [elseif]'s branch, which can never run after
// a true [if], never shows.
TEST(OlderSlotsBranchTest, ALoadNeverResumesInABranchNotTaken) {
  const std::string saved = readFixture("if_branch", "main.iet");
  ASSERT_EQ(0u, saved.rfind("\xEF\xBB\xBF", 0)) << "main.iet begins with its mark";
  const std::string withoutMark = saved.substr(3);
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const std::string ifLine = "[if estimate=\"1\"]\n";
  const std::string callLine = "[call file=sub.iet label=s]\n";
  const std::string waitLine = "[var name=s.automodewait data=100]\n";
  struct Case {
    const char* what;
    std::string mainScript;
  };
  const std::vector<Case> cases = {
      {"as saved", saved},
      {"the mark dropped", withoutMark},
      {"a tag added above the [if]", replaced(saved, ifLine, "[var name=f.patch data=1]\n" + ifLine)},
      {"a tag added above the call", replaced(saved, callLine, "[var name=f.patch data=1]\n" + callLine)},
      {"the tag above the [if] taken away", replaced(saved, waitLine, "")},
      {"the mark dropped and the tag above the [if] taken away", replaced(withoutMark, waitLine, "")},
  };
  std::vector<std::future<LoadedRun>> runs;
  for (const Case& c : cases) runs.push_back(std::async(std::launch::async, loadAndPlay, "if_branch", 1, c.mainScript));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const LoadedRun run = runs[i].get();
    EXPECT_EQ(0, run.exitStatus) << run.out;
    const std::vector<std::string> tags = tagLines(run.out);
    ASSERT_FALSE(tags.empty()) << run.out;
    // The scene returns, and the game goes on after the [/if].
    EXPECT_NE(std::string::npos, tags.front().find("sub.iet(4): return")) << run.out;
    for (const std::string& tag : tags) EXPECT_EQ(std::string::npos, tag.find("WRONG BRANCH")) << run.out;
    ASSERT_GE(tags.size(), 2u) << run.out;
    EXPECT_NE(std::string::npos, tags[1].find("print data=\"AFTER\"")) << run.out;
  }
}

// "branch_nested/" holds slots of the build that kept the tag in front of a
// branch's closing jump as a nested object of the caret (the scene is the
// branch's last tag, so its frame returns to that jump). Each loads where
// it was saved; and the scene's slots still find their place by that tag
// after an update grew the [else] part, so the jump leaps further than it
// did and no other jump leaps as far.
TEST(OlderSlotsBranchTest, SlotsHoldingTheTagInFrontOfTheJumpAsAnObjectLoad) {
  const std::string uninterrupted = readFixture("branch_nested", "uninterrupted.txt");
  const std::string saved = readFixture("branch_nested", "main.iet");
  const std::string branchB = " Branch B[@]\n";
  const size_t at = saved.find(branchB);
  ASSERT_NE(std::string::npos, at);
  const std::string grown = saved.substr(0, at) + branchB + " Branch B, added[@]\n" + saved.substr(at + branchB.size());
  // The lines after the [if] moved one down.
  auto movedDown = [](std::vector<std::string> tags) {
    for (std::string& tag : tags) {
      for (const char* line : {"main.iet(10)", "main.iet(9)"}) {
        if (tag.find(line) == std::string::npos) continue;
        const std::string next = "main.iet(" + std::to_string(std::stoi(std::string(line).substr(9)) + 1) + ")";
        tag.replace(tag.find(line), std::string(line).size(), next);
        break;
      }
    }
    return tags;
  };
  struct Case {
    int wait;
    std::string mainScript;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  for (int n = 1; n <= 5; ++n) cases.push_back({n, saved, tagsAfterWait(uninterrupted, n)});
  for (int n : {3, 4}) cases.push_back({n, grown, movedDown(tagsAfterWait(uninterrupted, n))});
  std::vector<std::future<LoadedRun>> runs;
  for (const Case& c : cases)
    runs.push_back(std::async(std::launch::async, loadAndPlay, "branch_nested", c.wait, c.mainScript));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("click wait " + std::to_string(cases[i].wait) + (i >= 5 ? ", [else] grown" : ", as saved"));
    const LoadedRun run = runs[i].get();
    EXPECT_EQ(0, run.exitStatus) << run.out;
    EXPECT_EQ(cases[i].expected, tagLines(run.out)) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("自己修復")) << run.out;
  }
}

}  // namespace older_slots
