// The player's global files as the interpreter uses them: when saves write
// "saveg.dat" and "system.dat", what the first start reads from them, and
// the saves of [reset] and of closing the window.
#include <sys/stat.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <unordered_set>

#include "foundation/save_folder_gate.h"
#include "interpreter/orvenda_game.h"
#include "platform/folder_lock.h"
#include "shell/windows_helpers.h"
#include "save_file_support.h"
#include "support/folder_holder.h"
#include "support/scenario_harness.h"

namespace {

using namespace save_file_test;

// ---- When the global files are written ----

class GlobalSaveTest : public SaveFolderTest {
 protected:
  // This engine starts as a second copy of the game while `firstsLock`
  // holds the save folder for the first: it is kept out and reads the
  // global files as the first left them.
  void startKeptOut(CFolderLock& firstsLock) {
    ASSERT_EQ(CFolderLock::Result::Held, firstsLock.acquire(save.path(), 0));
    ASSERT_EQ(CFolderLock::Result::Busy, CSaveFolderGate::get().claim(save.path()));
    data().loadAtStart("saveg.dat");
    data().loadAtStart("system.dat");
  }
};

TEST_F(GlobalSaveTest, WrittenWhenForcedOrAfterAGlobalVariableChanged) {
  struct Step {
    const char* what;
    std::function<void(COrvenda&)> change;
    bool force;
    bool written;
  };
  const Step steps[] = {
      {"nothing changed", [](COrvenda&) {}, false, false},
      {"only a system variable changed", [](COrvenda& o) { o.variables->setInt("s.bgmvol", 10); }, false, false},
      {"a game variable changed", [](COrvenda& o) { o.variables->setInt("plain", 1); }, false, false},
      {"a global variable changed", [](COrvenda& o) { o.variables->setInt("g.seen", 1); }, false, true},
      {"written since", [](COrvenda&) {}, false, false},
      {"forced", [](COrvenda&) {}, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    removeSaved("saveg.dat");
    removeSaved("system.dat");
    step.change(*orvenda);
    data().save("", false, step.force);
    EXPECT_EQ(step.written, exists("saveg.dat"));
    EXPECT_EQ(step.written, exists("system.dat"));
    EXPECT_FALSE(variables().isGlobalsDirty());
  }
}

TEST_F(GlobalSaveTest, SlotNameCallsTheSaveHandlerFirst) {
  recordLuaCalls(COrvenda::LUA_ON_SAVE, "saved");
  data().save("slot1.dat", true, false);
  EXPECT_EQ("slot1.dat;", luaText("saved"));
  EXPECT_FALSE(exists("saveg.dat"));
  data().save("slot2.dat", false, true);
  EXPECT_EQ("slot1.dat;slot2.dat;", luaText("saved"));
  EXPECT_TRUE(exists("saveg.dat"));
  EXPECT_TRUE(exists("system.dat"));
  // An empty name is no slot: the handler is not called.
  data().save("", false, true);
  EXPECT_EQ("slot1.dat;slot2.dat;", luaText("saved"));
}

// The game started twice: while the first engine holds the save folder,
// none of the second's writers touches it (slots, the global files, the
// save of closing, pictures, its Lua's files), no save counts as made, and
// the player is told once. From the first save after the first engine has
// gone, everything is written, the globals changed meanwhile included.
TEST_F(GlobalSaveTest, NothingIsWrittenWhileAnotherEngineHoldsTheSaveFolderAndAllOnceItIsFree) {
  CFolderLock first;
  ASSERT_EQ(CFolderLock::Result::Held, first.acquire(save.path(), 0));
  ASSERT_EQ(CFolderLock::Result::Busy, CSaveFolderGate::get().claim(save.path()));
  std::vector<std::string> told;
  orvenda->showMessageBox = [&](const char*, const char* text) { told.push_back(text); };
  save.write("kept.txt", "the first engine's");
  const std::string lua = "local f = io.open([[" + save / "lua.txt" + "]], 'w') "
                          "if f then f:write('x') f:close() written = 'yes' else written = 'no' end "
                          "local r = io.open([[" + save / "kept.txt" + "]]) read = r and r:read('*a') or '' "
                          "if r then r:close() end "
                          "removed = os.remove([[" + save / "kept.txt" + "]]) and 'yes' or 'no'";

  variables().setInt("g.seen", 1);
  EXPECT_TRUE(data().save("slot1.dat", true, true)) << "no save was made";
  orvenda->autosaveMode = 1;
  orvenda->saveOnClose();
  std::string reason;
  EXPECT_TRUE(writeFileInsideSaveFolder("quick.png", "png", 3, &reason));
  EXPECT_EQ(kSaveFolderBusyReason, reason);
  runLua(*orvenda->lua, lua);
  EXPECT_EQ("no", luaText("written"));
  EXPECT_EQ("the first engine's", luaText("read")) << "reading is no change";
  EXPECT_EQ("no", luaText("removed"));
  EXPECT_EQ(std::vector<std::string>{"kept.txt"}, [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(save.path()))
      if (entry.path().filename() != CFolderLock::kFileName) names.push_back(entry.path().filename());
    return names;
  }());
  EXPECT_TRUE(variables().isGlobalsDirty()) << "still to be written";
  ASSERT_EQ(1u, told.size());
  EXPECT_NE(std::string::npos, told[0].find("in use by another copy of this game")) << told[0];
  EXPECT_NE(std::string::npos, told[0].find(save.path())) << told[0];

  first.release();
  EXPECT_FALSE(data().save("slot1.dat", true, false));
  for (const char* name : {"slot1.dat", "saveg.dat", "system.dat"}) EXPECT_TRUE(exists(name)) << name;
  EXPECT_FALSE(writeFileInsideSaveFolder("quick.png", "png", 3, &reason)) << reason;
  runLua(*orvenda->lua, lua);
  EXPECT_EQ("yes", luaText("written"));
  EXPECT_EQ("yes", luaText("removed"));
  orvenda->saveOnClose();
  EXPECT_TRUE(exists("autosave.dat"));
  EXPECT_EQ(1u, told.size());
  CSaveFolderGate::get().release();
}

// The game started twice on one save folder: the second copy, kept out
// while the first ran, takes the folder over once the first has closed.
// What it writes then keeps what the first wrote meanwhile (global
// variables set or changed, read marks, system settings) and puts only its
// own changes on top; the game goes on with the merged values.
TEST_F(GlobalSaveTest, ACopyThatTakesTheFolderOverKeepsWhatTheOtherWroteMeanwhile) {
  auto first = std::make_unique<COrvenda>();
  first->variables->setInt("g.a", 1);
  first->variables->setInt("g.gone", 1);
  first->variables->setInt("s.volume", 80);
  first->readBlocks["main.iet"] = {1, 2};
  ASSERT_FALSE(first->saveData->save("", false, true));

  // The second copy starts while the first holds the folder.
  CFolderLock firstsLock;
  ASSERT_NO_FATAL_FAILURE(startKeptOut(firstsLock));
  ASSERT_EQ(1, variables().getInt("g.a"));
  variables().setInt("g.b", 2);
  variables().erase("g.gone");
  variables().setInt("s.textspeed", 5);
  orvenda->readBlocks["main.iet"].insert(7);
  orvenda->readBlocks["b.iet"] = {3};
  EXPECT_TRUE(data().save("", false, true)) << "kept out";

  // The first goes on and closes. (This process has one gate: the second
  // copy's claim is set aside while the first writes, as its own process
  // would.)
  CSaveFolderGate::get().release();
  first->variables->setInt("g.a", 3);
  first->variables->setInt("g.fromA2", 1);
  first->variables->setInt("s.volume", 60);
  first->readBlocks["main.iet"].insert(5);
  ASSERT_FALSE(first->saveData->save("", false, true));
  first.reset();
  firstsLock.release();

  // The second takes the folder over and closes.
  ASSERT_EQ(CFolderLock::Result::Held, CSaveFolderGate::get().claim(save.path()));
  EXPECT_FALSE(data().save("", false, true));
  EXPECT_EQ(3, variables().getInt("g.a")) << "the game reads what the files hold";
  EXPECT_EQ(1, variables().getInt("g.fromA2"));

  auto third = std::make_unique<COrvenda>();
  third->saveData->loadAtStart("saveg.dat");
  third->saveData->loadAtStart("system.dat");
  COrvendaVariables& v = *third->variables;
  EXPECT_EQ(3, v.getInt("g.a"));
  EXPECT_EQ(1, v.getInt("g.fromA2"));
  EXPECT_EQ(2, v.getInt("g.b"));
  EXPECT_EQ(nullptr, v.find("g.gone")) << "removed by the copy that took over";
  EXPECT_EQ(60, v.getInt("s.volume"));
  EXPECT_EQ(5, v.getInt("s.textspeed"));
  using Marks = std::unordered_set<int32_t>;
  EXPECT_EQ((Marks{1, 2, 5, 7}), third->readBlocks["main.iet"]);
  EXPECT_EQ((Marks{3}), third->readBlocks["b.iet"]);
}

// Two copies on one save folder, each changing variables of both global
// files, some before and some after the other copy wrote the files: where
// both changed a variable the change made later stays, whichever copy made
// it; what only one copy changed is that copy's; and a change made while
// kept out reaches the files once the folder is free. (The demo's volume
// slider writes "s.bgmvol" in both copies when it is made; a quarter set
// in the first copy afterwards must survive the second copy's close.)
TEST_F(GlobalSaveTest, WhereBothCopiesChangedAVariableTheLaterChangeStays) {
  enum class Change { None, Set, Remove };
  struct Case {
    const char* name;
    const char* before;  // in the files when both started; null: absent
    Change earlyHere;    // this copy, before the other copy wrote the files
    Change there;        // the other copy
    Change lateHere;     // this copy, after the other copy wrote the files
    const char* expected;  // null: absent
  };
  // This copy sets a variable to "here" early and to "late" late, the other
  // copy to "there".
  const Case cases[] = {
      {"s.bgmvol", nullptr, Change::Set, Change::Set, Change::None, "there"},
      {"s.sevol", "1000", Change::Set, Change::Set, Change::None, "there"},
      {"g.both", "0", Change::Set, Change::Set, Change::None, "there"},
      {"g.bothLater", "0", Change::None, Change::Set, Change::Set, "late"},
      {"s.bothLater", nullptr, Change::Set, Change::Set, Change::Set, "late"},
      {"g.onlyThere", "0", Change::None, Change::Set, Change::None, "there"},
      {"g.onlyHere", "0", Change::Set, Change::None, Change::None, "here"},
      {"s.onlyHereLate", "0", Change::None, Change::None, Change::Set, "late"},
      {"g.addedThere", nullptr, Change::None, Change::Set, Change::None, "there"},
      {"g.removedThere", "0", Change::None, Change::Remove, Change::None, nullptr},
      {"g.removedHere", "0", Change::Remove, Change::None, Change::None, nullptr},
      {"g.removedHereSetThereLater", "0", Change::Remove, Change::Set, Change::None, "there"},
      {"g.setThereRemovedHereLater", "0", Change::None, Change::Set, Change::Remove, nullptr},
      {"g.untouched", "0", Change::None, Change::None, Change::None, "0"},
  };
  auto apply = [](COrvendaVariables& v, const Case& c, Change change, const char* value) {
    if (change == Change::Set) v.setString(c.name, value);
    if (change == Change::Remove) v.erase(c.name);
  };
  // The file system stamps times on a coarse clock: changes told apart by
  // their order are some ticks apart.
  auto tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };

  auto first = std::make_unique<COrvenda>();
  for (const Case& c : cases)
    if (c.before) first->variables->setString(c.name, c.before);
  ASSERT_FALSE(first->saveData->save("", false, true));
  CFolderLock firstsLock;
  ASSERT_NO_FATAL_FAILURE(startKeptOut(firstsLock));
  for (const Case& c : cases) apply(variables(), c, c.earlyHere, "here");
  EXPECT_TRUE(data().save("", false, true)) << "kept out";
  tick();

  // The first copy changes its variables and closes. (This process has one
  // gate: the second copy's claim is set aside while the first writes.)
  CSaveFolderGate::get().release();
  for (const Case& c : cases) apply(*first->variables, c, c.there, "there");
  ASSERT_FALSE(first->saveData->save("", false, true));
  first.reset();
  tick();
  for (const Case& c : cases) apply(variables(), c, c.lateHere, "late");
  firstsLock.release();

  ASSERT_EQ(CFolderLock::Result::Held, CSaveFolderGate::get().claim(save.path()));
  orvenda->saveOnClose();
  auto next = std::make_unique<COrvenda>();
  next->saveData->loadAtStart("saveg.dat");
  next->saveData->loadAtStart("system.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (COrvendaVariables* v : {&variables(), next->variables.get()}) {
      if (c.expected) {
        EXPECT_EQ(c.expected, v->getString(c.name));
      } else {
        EXPECT_EQ(nullptr, v->find(c.name));
      }
    }
  }
}

// A copy of a global file that the game keeps under another name (a backup
// of "saveg.dat", say) and loads by that name brings values and read marks
// the player chose: they are this engine's own, survive the next write of
// the global files and the next start, and the read marks it replaced stay
// replaced.
TEST_F(GlobalSaveTest, ACopyOfAGlobalFileLoadedByNameKeepsWhatItBrought) {
  using Marks = std::map<std::string, std::set<int32_t>>;
  auto globalFile = [](const Marks& marks, const std::map<std::string, std::string>& values) {
    CSerializer writer;
    writer.writeContainer(marks, 1);
    writer.writeContainer(values, 2);
    return compressedFile('G', serializer_test::bytesOf(writer.toMemory()));
  };
  struct Next {
    const char* what;
    std::function<void(COrvenda&)> run;
  };
  const Next nexts[] = {
      {"[save]", [](COrvenda& o) { o.saveData->save("", true, true); }},
      {"[load] of another slot", [](COrvenda& o) { (void)o.saveData->load("missing.dat", true); }},
      {"closing", [](COrvenda& o) { o.saveOnClose(); }},
  };
  for (const Next& next : nexts) {
    SCOPED_TRACE(next.what);
    orvenda = std::make_unique<COrvenda>();
    writeSaved("saveg.dat", globalFile({{"main.iet", {1, 2}}}, {{"g.a", "1"}, {"g.old", "1"}}));
    writeSaved("system.dat", compressedFile('X', stringMapPayload({{"s.a", "1"}})));
    writeSaved("backup.dat", globalFile({{"b.iet", {9}}}, {{"g.a", "2"}, {"g.keep", "1"}}));
    writeSaved("sysbackup.dat", compressedFile('X', stringMapPayload({{"s.a", "2"}, {"s.keep", "1"}})));
    data().loadAtStart("saveg.dat");
    data().loadAtStart("system.dat");
    ASSERT_EQ(0, data().load("backup.dat", true));
    ASSERT_EQ(0, data().load("sysbackup.dat", true));
    next.run(*orvenda);

    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "this run" : "the next start");
      auto later = std::make_unique<COrvenda>();
      later->saveData->loadAtStart("saveg.dat");
      later->saveData->loadAtStart("system.dat");
      COrvendaVariables& v = *later->variables;
      EXPECT_EQ("2", v.getString("g.a"));
      EXPECT_EQ("1", v.getString("g.keep"));
      EXPECT_EQ("1", v.getString("g.old")) << "a load sets; it removes nothing";
      EXPECT_EQ("2", v.getString("s.a"));
      EXPECT_EQ("1", v.getString("s.keep"));
      using Blocks = std::unordered_set<int32_t>;
      EXPECT_EQ((std::map<std::string, Blocks>{{"b.iet", {9}}}), later->readBlocks);
      // The next start writes the files again as it found them.
      later->saveData->save("", false, true);
    }
  }
}

// While another copy has the save folder, what the game writes by itself
// (its Lua's files, the global files, the autosave, the save of closing)
// is kept out without a word; the first slot the player asks for brings
// the box, and each later one is told again without it.
TEST_F(GlobalSaveTest, OnlyASaveThePlayerAskedForIsToldWhenKeptOut) {
  CFolderLock first;
  ASSERT_EQ(CFolderLock::Result::Held, first.acquire(save.path(), 0));
  ASSERT_EQ(CFolderLock::Result::Busy, CSaveFolderGate::get().claim(save.path()));
  std::vector<std::string> told;
  orvenda->showMessageBox = [&](const char*, const char* text) { told.push_back(text); };

  runLua(*orvenda->lua, "local f = io.open([[" + save / "visits.txt" + "]], 'w') written = f and 'yes' or 'no'");
  EXPECT_EQ("no", luaText("written"));
  variables().setInt("g.seen", 1);
  EXPECT_TRUE(data().save("", false, true));
  orvenda->autosaveMode = 1;
  orvenda->saveOnClose();
  orvenda->tellSaveFolderRefusal();
  EXPECT_TRUE(told.empty()) << told.front();
  EXPECT_EQ(CSaveFolderGate::Refusal::None, CSaveFolderGate::get().takeRefusal());

  EXPECT_TRUE(data().save("slot1.dat", true, true));
  orvenda->tellSaveFolderRefusal();
  EXPECT_EQ(1u, told.size());
  EXPECT_TRUE(data().save("slot2.dat", true, true));
  EXPECT_EQ(CSaveFolderGate::Refusal::Again, CSaveFolderGate::get().takeRefusal()) << "told again, without the box";
  EXPECT_EQ(1u, told.size());
  EXPECT_FALSE(exists("slot1.dat"));
  EXPECT_FALSE(exists("slot2.dat"));
}

// What another local user can hold on the player's save folder (a lock on
// the folder itself, which anyone who may read it can take) keeps no save
// out.
TEST_F(GlobalSaveTest, AnotherUsersHoldOnTheSaveFolderKeepsNoSaveOut) {
  const bool anotherUser = FolderHolder::canBeAnotherUser();
  ASSERT_EQ(0, ::chmod(save.path().c_str(), 0755));
  FolderHolder holder(save.path(), FolderHolder::Holds::TheFolderItself, anotherUser);
  ASSERT_TRUE(holder.holds());
  EXPECT_NE(CFolderLock::Result::Busy, CSaveFolderGate::get().claim(save.path()));
  EXPECT_FALSE(data().save("slot1.dat", true, true));
  for (const char* name : {"slot1.dat", "saveg.dat", "system.dat"}) EXPECT_TRUE(exists(name)) << name;
  CSaveFolderGate::get().release();
}

TEST_F(GlobalSaveTest, LoadCanWriteTheGlobalFilesFirstAndCallsTheLoadHandlerOnSuccess) {
  recordLuaCalls(COrvenda::LUA_ON_LOAD, "loaded");
  variables().setInt("s.sevol", 300);
  EXPECT_EQ(1, data().load("missing.dat", true));
  EXPECT_TRUE(exists("saveg.dat"));
  EXPECT_TRUE(exists("system.dat"));
  EXPECT_EQ("", luaText("loaded"));

  variables().setInt("s.sevol", 1);
  EXPECT_EQ(0, data().load("system.dat", false));
  EXPECT_EQ(300, variables().getInt("s.sevol"));
  EXPECT_EQ("system.dat;", luaText("loaded"));
}

// ---- The interpreter's start, [reset] and closing the window ----

class GlobalFilesScenarioTest : public ScenarioHarness {
 protected:
  bool saved(const std::string& name) const { return std::filesystem::exists(game / name); }
  void writeGameFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    game.write(name, std::string(bytes.begin(), bytes.end()));
  }
  // The "s." variables of a "system.dat" as a fresh interpreter reads them.
  std::unique_ptr<COrvenda> reader(const std::string& file) {
    auto other = std::make_unique<COrvenda>();
    EXPECT_EQ(0, other->saveData->load(file, false));
    return other;
  }
};

TEST_F(GlobalFilesScenarioTest, FirstStartWithoutSaveFilesHasTheDefaults) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]\n")));
  for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
    EXPECT_EQ(1000, orvenda->variables->getInt(name)) << name;
  EXPECT_TRUE(orvenda->readBlocks.empty());
  // Starting reads the files and writes none.
  EXPECT_FALSE(saved("saveg.dat"));
  EXPECT_FALSE(saved("system.dat"));
}

TEST_F(GlobalFilesScenarioTest, FirstStartReadsThePlayersFilesBeforeTheEngineValues) {
  writeGameFile("system.dat", compressedFile('X', stringMapPayload({{"s.bgmvol", "500"},
                                                                     {"s.status.automode", "1"},
                                                                     {"s.engineversion", "1"},
                                                                     {"s.custom", "kept"}})));
  CSerializer global;
  global.writeContainer(std::map<std::string, std::set<int32_t>>{{"main.iet", {0, 2}}}, 1);
  global.writeContainer(std::map<std::string, std::string>{{"g.seen", "1"}}, 2);
  writeGameFile("saveg.dat", compressedFile('G', serializer_test::bytesOf(global.toMemory())));

  ASSERT_FALSE(boot(script("main.iet", "[stop]\n")));
  COrvendaVariables& v = *orvenda->variables;
  EXPECT_EQ(500, v.getInt("s.bgmvol"));
  EXPECT_EQ(1000, v.getInt("s.sevol"));
  EXPECT_EQ(0, v.getInt("s.status.automode"));
  EXPECT_EQ(2104, v.getInt("s.engineversion"));
  EXPECT_EQ("kept", v.getString("s.custom"));
  EXPECT_EQ("1", v.getString("g.seen"));
  const std::map<std::string, std::unordered_set<int32_t>> expected{{"main.iet", {0, 2}}};
  EXPECT_EQ(expected, orvenda->readBlocks);
  // Reading does not count as a change of the globals.
  EXPECT_FALSE(v.isGlobalsDirty());
}

TEST_F(GlobalFilesScenarioTest, ResetWritesTheGlobalFilesEvenWhenNothingChanged) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]\n")));
  orvenda->variables->setInt("s.bgmvol", 640);
  ASSERT_FALSE(orvenda->variables->isGlobalsDirty());
  ASSERT_FALSE(saved("system.dat"));
  orvenda->dispatchTag(CScriptBlock("reset", 1), false);
  EXPECT_TRUE(saved("saveg.dat"));
  ASSERT_TRUE(saved("system.dat"));
  EXPECT_EQ(640, reader("system.dat")->variables->getInt("s.bgmvol"));
}

TEST_F(GlobalFilesScenarioTest, BootForgetsTheRememberedTags) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]\n")));
  CSaveData& data = *orvenda->saveData;
  data.textTagHistory[""].push_back(CScriptBlock("print", 1));
  data.pageFontStacks[""].emplace_back();
  data.pageProhibit[""] = CScriptBlock("prohibit", 2);
  data.prohibit[""] = CScriptBlock("prohibit", 2);
  data.pageIndent[""] = CScriptBlock("indent", 3);
  data.indent[""] = CScriptBlock("indent", 3);
  data.layerTags["bg"].push_back(CScriptBlock("lyc", 4));
  data.loopingSounds["1"] = CScriptBlock("seplay", 5);
  data.hasMusicTag = true;
  data.musicTag = CScriptBlock("splay", 6);
  orvenda->dispatchTag(CScriptBlock("reset", 1), false);
  EXPECT_TRUE(data.textTagHistory.empty());
  EXPECT_TRUE(data.pageFontStacks.empty());
  EXPECT_TRUE(data.pageProhibit.empty());
  EXPECT_TRUE(data.prohibit.empty());
  EXPECT_TRUE(data.pageIndent.empty());
  EXPECT_TRUE(data.indent.empty());
  EXPECT_TRUE(data.layerTags.empty());
  EXPECT_TRUE(data.loopingSounds.empty());
  EXPECT_FALSE(data.hasMusicTag);
  EXPECT_EQ(CScriptBlock(), data.musicTag);
}

TEST_F(GlobalFilesScenarioTest, ClosingTheWindowWritesTheGlobalFiles) {
  script("main.iet", "[stop]\n");
  CDynamicVariables::getInstance()->setString("ini.Boot", game / "main.iet");
  for (int32_t autosaveMode : {0, 2}) {
    SCOPED_TRACE(autosaveMode);
    std::filesystem::remove(game / "saveg.dat");
    std::filesystem::remove(game / "system.dat");
    COrvendaGame window;
    ASSERT_FALSE(window.start());
    COrvenda& o = window.getOrvenda();
    o.autosaveMode = autosaveMode;
    o.variables->setInt("s.sevol", 250);
    runLua(*o.lua, "saved = '' function onSaveProbe(engine, t) saved = saved .. t.file .. ';' end");
    o.luaHandlers[COrvenda::LUA_ON_SAVE] = "onSaveProbe";
    window.saveOnClose();
    EXPECT_TRUE(saved("saveg.dat"));
    ASSERT_TRUE(saved("system.dat"));
    EXPECT_EQ(250, reader("system.dat")->variables->getInt("s.sevol"));
    // The autosave slot is named only while autosaving is on.
    EXPECT_EQ(autosaveMode != 0 ? "autosave.dat;" : "", luaGlobalText(*o.lua, "saved"));
  }
}

}  // namespace
