#include "shell/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/sha1.h"
#include "foundation/timer.h"
#include "platform/folder_lock.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/native_window.h"
#include "platform/sdl_library.h"
#include "shell/engine_icon.h"
#include "support/pack_fixture.h"
#include "support/pack_writer.h"
#include "support/x_display.h"

namespace fs = std::filesystem;

namespace {

// The renderers of an interpreter that draws with OpenGL where it can.
constexpr CRendererKind kOpenGlFirst[] = {{"opengl", true}, {"software", false}};

// A temporary game folder; the current directory and the settings store are
// put back afterwards, since start-up changes both.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDirectory = fs::current_path();
    root = fs::temp_directory_path() / ("orvenda-startup-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    game = root / "game";
    fs::create_directories(game);
    executable = (root / "bin" / "orvenda").string();
    CDynamicVariables::destroyInstance();
    resetPackTables();
    clearNativePathCache();
  }
  void TearDown() override {
    fs::current_path(previousDirectory);
    fs::remove_all(root);
    CDynamicVariables::destroyInstance();
    CTimer::destroyInstance();
    resetPackTables();
    clearNativePathCache();
  }

  // The save folder of this game, known by its folder's name and the save
  // settings given here alone.
  std::string saveFolder(const std::string& savePath, int csidl,
                         const FolderWriteCheck& canWrite = checkFolderWrites) const {
    CStartupSettings settings;
    settings.savePath = savePath;
    settings.savePathCsidl = csidl;
    return prepareSaveFolder(game.string(), savePath, csidl, gameIdentityOf(game.filename().string(), settings),
                             canWrite);
  }

  void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // An executable image with a pack appended, its start in the header word
  // at 28 or, when that is 0, in the file's last four bytes.
  static std::string executableWithPack(bool startInTrailer,
                                        const std::vector<pack_writer::Entry>& entries = {}) {
    pack_writer::Options options;
    options.wrap = startInTrailer ? pack_writer::Wrap::kMzTrailer : pack_writer::Wrap::kMzHeader;
    return pack_writer::buildPack(entries, options);
  }

  fs::path previousDirectory;
  fs::path root;
  fs::path game;
  std::string executable;
};

}  // namespace

TEST_F(StartupTest, RootPackIsChosenInOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;  // file name in the game folder; "" for the executable itself
  };
  const std::string packed = executableWithPack(false);
  const std::vector<Case> cases = {
      {{{"orvenda.pfs", "pf0"}, {"root.pfs", "pf0"}}, "orvenda.pfs"},
      {{{"root.pfs", "pf0"}}, "root.pfs"},
      {{{"orvenda.exe", packed}, {"root.pfs", "pf0"}}, "root.pfs"},
      {{{"orvenda.exe", packed}, {"game.exe", packed}}, "orvenda.exe"},
      {{{"Game.EXE", packed}}, "Game.EXE"},
      {{{"game.exe", packed}, {"setup.exe", "MZ"}}, ""},
      {{{"game.exe", "MZ without a pack"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(game);
    fs::create_directories(game);
    for (const auto& [name, bytes] : c.files) write(game / name, bytes);
    const std::string expected = c.expected.empty() ? executable : (game / c.expected).string();
    EXPECT_EQ(expected, chooseRootPack(executable, game.string())) << "expected " << c.expected;
  }
  // A folder named like a pack is no pack; an executable with an extension
  // has it replaced.
  fs::remove_all(game);
  fs::create_directories(game / "root.pfs");
  write(game / "tool.pfs", "pf0");
  EXPECT_EQ((game / "tool.pfs").string(),
            chooseRootPack((root / "bin" / "tool.bin").string(), game.string()));
  EXPECT_EQ(executable, chooseRootPack(executable, game.string()));
}

TEST_F(StartupTest, AppendedPackIsFoundByHeaderOrTrailer) {
  struct Case {
    std::string bytes;
    bool expected;
  };
  const std::vector<Case> cases = {
      {executableWithPack(false), true},
      {executableWithPack(true), true},
      {[] {
         std::string bytes = executableWithPack(false);
         const uint32_t start = static_cast<uint8_t>(bytes[28]) | static_cast<uint8_t>(bytes[29]) << 8 |
                                static_cast<uint8_t>(bytes[30]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(bytes[31])) << 24;
         bytes[start + 2] = 'x';  // "pf" without its version digit
         return bytes;
       }(),
       false},
      {"MZ", false},
      {std::string("MZ") + std::string(26, '\0') + "\xff\xff\xff\x7f", false},
      {"pf0 not an executable", false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path path = game / ("case" + std::to_string(i) + ".exe");
    write(path, cases[i].bytes);
    EXPECT_EQ(cases[i].expected, holdsAppendedPack(path.string())) << i;
  }
  EXPECT_FALSE(holdsAppendedPack((game / "missing.exe").string()));
}

TEST_F(StartupTest, GameIsTheFirstArgumentOrTheGameBesideTheProgram) {
  using Status = CGameLocation::Status;
  write(game / "file.txt", "x");
  write(game / "data.pfs", "pf6");
  write(game / "Game.exe", executableWithPack(true));
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  struct Case {
    CommandLineArguments arguments;
    Status status;
    fs::path folder;    // when found
    fs::path rootPack;  // when a pack was named
  };
  const std::vector<Case> cases = {
      {{}, Status::NoneGiven, "", ""},
      {{{"1", game.string()}}, Status::NoneGiven, "", ""},
      {{{"0", game.string()}}, Status::Found, game, ""},
      {{{"0", game.string() + "/"}}, Status::Found, game, ""},
      {{{"0", (game / ".." / "game").string()}}, Status::Found, game, ""},
      {{{"0", (game / "data.pfs").string()}}, Status::Found, game, game / "data.pfs"},
      {{{"0", (game / "Game.exe").string()}}, Status::Found, game, game / "Game.exe"},
      {{{"0", (game / "file.txt").string()}}, Status::NotAFolder, "", ""},
      {{{"0", "/dev/null"}}, Status::NotAFolder, "", ""},
      {{{"0", (root / "missing").string()}}, Status::NotFound, "", ""},
      {{{"0", (game / "file.txt" / "below").string()}}, Status::NotFound, "", ""},
      {{{"0", ""}}, Status::NotFound, "", ""},
  };
  for (const auto& c : cases) {
    const std::string row = c.arguments.empty() ? "(none)" : c.arguments.begin()->second;
    const CGameLocation location = locateGame(executable, c.arguments);
    EXPECT_EQ(c.status, location.status) << row;
    EXPECT_EQ(c.folder.string(), location.folder) << row;
    EXPECT_EQ(c.rootPack.string(), location.rootPack) << row;
    if (c.status != Status::NoneGiven) {
      EXPECT_EQ(c.arguments.at("0"), location.argument) << row;
    }
  }
  fs::current_path(root);
  EXPECT_EQ(game.string(), locateGame(executable, {{"0", "game"}}).folder) << "relative to where it was started";

  // Without an argument, a game beside the program is run: its settings,
  // its boot script (in any case) or its pack.
  for (const char* name : {"system.ini", "MAIN.IET", "root.pfs", "orvenda.pfs"}) {
    fs::remove_all(bin);
    write(bin / name, "pf0");
    clearNativePathCache();
    const CGameLocation location = locateGame(executable, {});
    EXPECT_EQ(Status::Found, location.status) << name;
    EXPECT_EQ(bin.string(), location.folder) << name;
    EXPECT_TRUE(location.rootPack.empty()) << name;
    EXPECT_EQ(Status::Found, locateGame(executable, {{"fsr", ""}}).status) << "switches alone " << name;
  }
  fs::remove_all(bin);
  write(bin / "readme.txt", "not a game");
  write(bin / "setup.exe", "MZ");
  EXPECT_EQ(Status::NoneGiven, locateGame(executable, {}).status);
}

TEST_F(StartupTest, SaveFolderIsMadeWithoutTouchingFilesInIt) {
  EXPECT_EQ(game.string(), saveFolder("", -1));
  EXPECT_EQ(std::vector<fs::path>{},
            std::vector<fs::path>(fs::directory_iterator(game), fs::directory_iterator()))
      << "nothing is created for the game folder itself";

  write(game / "save" / "slot" / "dummy", "precious");
  const std::string folder = saveFolder("save\\slot", -1);
  EXPECT_EQ((game / "save" / "slot").string(), folder);
  std::ifstream kept(game / "save" / "slot" / "dummy");
  std::string content;
  kept >> content;
  EXPECT_EQ("precious", content) << "a file named dummy survives";

  EXPECT_EQ((game / "a" / "b").string(), saveFolder("a/b", -1));
  EXPECT_TRUE(fs::is_directory(game / "a" / "b"));
  EXPECT_EQ((game / "Save" / "new").string(),
            saveFolder("SAVE\\new", -1).replace(game.string().size() + 1, 4, "Save"))
      << "an existing folder is found whatever its case";
}

TEST_F(StartupTest, SaveFolderUnderAUserFolder) {
  const char* previousHome = std::getenv("HOME");
  const std::string savedHome = previousHome != nullptr ? previousHome : "";
  const fs::path home = root / "home";
  fs::create_directories(home / ".config");
  write(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  setenv("HOME", home.c_str(), 1);
  const char* previousConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = previousConfig != nullptr ? previousConfig : "";
  unsetenv("XDG_CONFIG_HOME");

  EXPECT_EQ((home / "Docs" / "Maker" / "Game").string(),
            saveFolder("Maker\\Game", 0x05));
  EXPECT_TRUE(fs::is_directory(home / "Docs" / "Maker" / "Game"));
  // The Windows system folder has no counterpart: the game folder serves.
  EXPECT_EQ((game / "save").string(), saveFolder("save", 0x25));

  setenv("HOME", savedHome.c_str(), 1);
  if (previousConfig != nullptr) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

// An environment variable set for one test and put back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name(name) {
    const char* previous = std::getenv(name);
    had = previous != nullptr;
    if (had) saved = previous;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (had)
      setenv(name, saved.c_str(), 1);
    else
      unsetenv(name);
  }

 private:
  const char* name;
  bool had = false;
  std::string saved;
};

// The files a fallback save folder holds besides the record of the game
// folder it serves.
std::vector<std::string> savesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != ".orvenda-game-folder") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The identity saveFolder gives a game known by its folder's name and save
// path alone.
CGameIdentity identityOf(const std::string& name, const std::string& savePath = "") {
  CStartupSettings settings;
  settings.savePath = savePath;
  return gameIdentityOf(name, settings);
}

TEST_F(StartupTest, ASaveFolderThatCannotBeWrittenGivesWayToTheUsersDataFolder) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  const fs::path user = userSaveFolderFor(identityOf("game"));
  ASSERT_EQ(root / "data" / "orvenda", user.parent_path());
  // Root may write anywhere, so the check is told which folders refuse.
  auto refuses = [](const fs::path& refused) {
    return [refused](const std::string& folder) { return fs::path(folder) != refused; };
  };
  struct Case {
    const char* what;
    std::string savePath;
    fs::path refused;
  };
  const Case cases[] = {
      {"the game folder", "", game},
      {"a save folder in it", "save\\slot", game / "save" / "slot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "data");
    const fs::path saves = userSaveFolderFor(identityOf("game", c.savePath));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(saves.string(), saveFolder(c.savePath, -1, refuses(c.refused)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find(saves.string())) << log;
    // Made for the user alone, every level the folder needed.
    for (const fs::path& level : {root / "data", root / "data" / "orvenda", saves}) {
      ASSERT_TRUE(fs::is_directory(level)) << level;
      EXPECT_EQ(fs::perms::owner_all, fs::status(level).permissions() & fs::perms::all) << level;
    }
  }

  // A data folder that already exists keeps its mode; the game folder that
  // can be written is used as before, and nothing is left in it.
  fs::remove_all(game / "save");
  fs::permissions(root / "data", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(user.string(), saveFolder("", -1, refuses(game)));
  EXPECT_EQ(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
            fs::status(root / "data").permissions() & fs::perms::all);
  EXPECT_EQ(game.string(), saveFolder("", -1));
  EXPECT_EQ(std::vector<fs::path>{},
            std::vector<fs::path>(fs::directory_iterator(game), fs::directory_iterator()));

  // Nowhere to go: the chosen folder stays, with a line saying so.
  const ScopedEnvironment noHome("HOME", "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(game.string(), saveFolder("", -1, [](const std::string&) { return false; }));
  EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("cannot be written"));
}

// A read-only game saves in a folder named by what it is, not where: the
// folder's name as given and what "system.ini" says of the game. Its next
// version, reached through the re-pointed "current" link, and the whole
// install moved elsewhere, find the saves; a different game in a folder of
// the same name starts apart, and is told where the other game's saves are.
TEST_F(StartupTest, AMovedOrUpdatedReadOnlyGameFindsItsSavesAndAnotherGameOfTheNameDoesNot) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  // A file where SAVEPATH's folder would go: no write gets through, even
  // for root, so the saves go to the user's data folder.
  const std::string ini = "[WINDOWS]\nWIDTH=640\nHEIGHT=480\nSAVEPATH=locked\\save\n";
  auto install = [&](const fs::path& folder, const std::string& settings) {
    write(folder / "system.ini", settings);
    write(folder / "locked", "a file");
    write(folder / "main.iet", "[stop]\n");
  };
  struct Start {
    std::string saves;
    std::string log;
  };
  auto start = [&](const fs::path& given) {
    CDynamicVariables::destroyInstance();
    resetPackTables();
    clearNativePathCache();
    ::testing::internal::CaptureStderr();
    Start started;
    started.saves = planStartup({{"0", given.string()}}, executable).saveDataPath;
    started.log = ::testing::internal::GetCapturedStderr();
    return started;
  };
  const fs::path vendor = root / "opt" / "MyGame";
  install(vendor / "1.0", ini);
  fs::create_directory_symlink("1.0", vendor / "current");

  const Start first = start(vendor / "current");
  EXPECT_EQ(root / "data" / "orvenda", fs::path(first.saves).parent_path());
  EXPECT_TRUE(fs::path(first.saves).filename().string().starts_with("current-")) << first.saves;
  EXPECT_NE(std::string::npos, first.log.find(first.saves + " instead (a new folder; no other folder holds saves of "
                                                             "a game named \"current\")"))
      << first.log;
  write(fs::path(first.saves) / "saveg.dat", "globals");

  // The update boots elsewhere and turns the window and debug knobs.
  install(vendor / "1.1", ini + "BOOT=start.iet\nDEBUG_MODE=1\nRESIZABLE=1\nSURFACE_CACHE_SIZE=64\n");
  fs::remove(vendor / "current");
  fs::create_directory_symlink("1.1", vendor / "current");
  const Start updated = start(vendor / "current");
  EXPECT_EQ(first.saves, updated.saves);
  EXPECT_EQ(std::string::npos, updated.log.find("a new folder")) << updated.log;

  fs::create_directories(root / "games");
  fs::rename(vendor, root / "games" / "MyGame");
  EXPECT_EQ(first.saves, start(root / "games" / "MyGame" / "current" / "").saves) << "moved";
  EXPECT_TRUE(fs::exists(fs::path(first.saves) / "saveg.dat"));

  // Same folder name, another game: drawn for another screen, or saving
  // under another name on Windows.
  for (const std::string& settings : {std::string("[WINDOWS]\nWIDTH=800\nHEIGHT=600\nSAVEPATH=locked\\save\n"),
                                      std::string("[WINDOWS]\nWIDTH=640\nHEIGHT=480\nSAVEPATH=locked\\other\n")}) {
    SCOPED_TRACE(settings);
    fs::remove_all(root / "other");
    install(root / "other" / "current", settings);
    const Start other = start(root / "other" / "current");
    EXPECT_NE(first.saves, other.saves);
    EXPECT_EQ(savesIn(other.saves), std::vector<std::string>{});
    const size_t others = other.log.find("(a new folder; saves of other games named \"current\" are in ");
    EXPECT_NE(std::string::npos, others) << other.log;
    EXPECT_NE(std::string::npos, other.log.find(" " + first.saves, others)) << other.log;
  }
}

// Two read-only games in folders of one name whose "system.ini" says the
// same (as the defaults of one era do) are still two games: the second
// gets a folder of its own, and the line says whose the first one is. Each
// finds its own again, through a link too, and a moved game keeps its
// folder. Folder names in UTF-8 and in Shift_JIS bytes (one with the trail
// byte 0x5C) alike.
TEST_F(StartupTest, TwoReadOnlyGamesOfOneFolderNameAndSettingsKeepTheirSavesApart) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  auto start = [&](const fs::path& given, std::string* log = nullptr) {
    CDynamicVariables::destroyInstance();
    resetPackTables();
    clearNativePathCache();
    ::testing::internal::CaptureStderr();
    const std::string saves = planStartup({{"0", given.string()}}, executable).saveDataPath;
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (log != nullptr) *log = said;
    return saves;
  };
  auto read = [](const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string content;
    std::getline(file, content);
    return content;
  };
  for (const std::string& name :
       {std::string("game"), std::string("ゲーム"), std::string("\x95\x5c\x8e\xa6")}) {
    SCOPED_TRACE(name);
    fs::remove_all(root / "data");
    fs::remove_all(root / "games");
    const fs::path alpha = root / "games" / "alpha" / name;
    const fs::path beta = root / "games" / "beta" / name;
    for (const fs::path& folder : {alpha, beta}) {
      // A file where SAVEPATH's folder would go: no write gets through,
      // even for root, as in a read-only install.
      write(folder / "system.ini", "[WINDOWS]\nCHARSET=utf-8\nSAVEPATH=locked\\save\n");
      write(folder / "locked", "a file");
      write(folder / "main.iet", "[exit]\n");
    }
    const std::string alphaSaves = start(alpha);
    ASSERT_EQ(root / "data" / "orvenda", fs::path(alphaSaves).parent_path());
    write(fs::path(alphaSaves) / "save1.dat", "alpha");

    std::string log;
    const std::string betaSaves = start(beta, &log);
    EXPECT_NE(alphaSaves, betaSaves);
    EXPECT_EQ(savesIn(betaSaves), std::vector<std::string>{});
    EXPECT_NE(std::string::npos,
              log.find("saving in " + betaSaves + " instead (a new folder, since the game in " +
                       alpha.string() + " saves in " + alphaSaves + "; "))
        << log;
    write(fs::path(betaSaves) / "save1.dat", "beta");

    EXPECT_EQ(alphaSaves, start(alpha));
    EXPECT_EQ(betaSaves, start(beta, &log));
    EXPECT_EQ(std::string::npos, log.find("a new folder")) << log;
    // The same folder through a link of the same name is the same game.
    fs::create_directories(root / "games" / "linked");
    fs::create_directory_symlink(beta, root / "games" / "linked" / name);
    EXPECT_EQ(betaSaves, start(root / "games" / "linked" / name));

    // Moved, the game takes its folder along; the other keeps its own.
    fs::rename(root / "games" / "alpha", root / "games" / "moved");
    EXPECT_EQ(alphaSaves, start(root / "games" / "moved" / name)) << "moved";
    EXPECT_EQ(betaSaves, start(beta));
    EXPECT_EQ("alpha", read(fs::path(alphaSaves) / "save1.dat"));
    EXPECT_EQ("beta", read(fs::path(betaSaves) / "save1.dat"));
  }
}

// A folder an earlier version named by the game's whole canonical path is
// found by the game that stays where it was, and moved to its new name.
TEST_F(StartupTest, SavesUnderTheEarlierPathNameMoveToTheGamesNewFolder) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  const fs::path folder = root / "installed" / "ゲーム";
  write(folder / "system.ini", "[WINDOWS]\nSAVEPATH=locked\\save\n");
  write(folder / "locked", "a file");
  // The earlier name: the folder's name, "-" and the first four bytes of
  // the SHA-1 of its whole path, in hex.
  const std::string whole = fs::canonical(folder).string();
  const CSha1::Digest digest = CSha1::hash(whole.data(), whole.size());
  char hash[9];
  std::snprintf(hash, sizeof hash, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  const fs::path earlier = root / "data" / "orvenda" / ("ゲーム-" + std::string(hash));
  write(earlier / "saveg.dat", "earlier saves");
  fs::permissions(earlier, fs::perms::owner_all);
  ::testing::internal::CaptureStderr();
  const std::string saves = planStartup({{"0", folder.string()}}, executable).saveDataPath;
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(earlier.string(), saves);
  EXPECT_NE(std::string::npos, log.find("The saves in " + earlier.string() + " are this game's now and have moved to " +
                                        saves))
      << log;
  EXPECT_EQ(std::string::npos, log.find("a new folder")) << log;
  EXPECT_FALSE(fs::exists(earlier));
  std::ifstream kept(fs::path(saves) / "saveg.dat");
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ("earlier saves", content);
}

// The user's save folder is never reached through a link, nor kept where
// another user could read its files or put others in their place: each is
// refused with one line, and the saves stay where they were chosen.
TEST_F(StartupTest, AFallbackSaveFolderThroughALinkOrOpenToOthersIsRefused) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  const fs::path engine = root / "data" / "orvenda";
  const fs::path user = userSaveFolderFor(identityOf("game"));
  const fs::path elsewhere = root / "someone-elses";
  struct Case {
    const char* what;
    std::function<void()> plant;
    fs::path named;
  };
  const Case cases[] = {
      {"the engine's folder is a link", [&] { fs::create_directory_symlink(elsewhere, engine); }, engine},
      {"the game's folder is a link",
       [&] {
         fs::create_directories(engine);
         fs::create_directory_symlink(elsewhere, user);
       },
       user},
      {"a link to a file",
       [&] {
         fs::create_directories(engine);
         fs::create_symlink(elsewhere / "file", user);
       },
       user},
      {"the game's folder may be written by the group",
       [&] {
         fs::create_directories(user);
         fs::permissions(user, fs::perms::owner_all | fs::perms::group_all);
       },
       user},
      {"the engine's folder may be written by others",
       [&] {
         fs::create_directories(engine);
         fs::permissions(engine, fs::perms::owner_all | fs::perms::others_all);
       },
       engine},
      {"the data folder is open to everyone", [&] {
         fs::create_directories(root / "data");
         fs::permissions(root / "data", fs::perms::all);
       },
       root / "data"},
      {"the game's folder belongs to another user",
       [&] {
         fs::create_directories(user);
         if (::chown(user.c_str(), 12345, 12345) != 0) fs::remove(user);
       },
       user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "data");
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::all);
    write(elsewhere / "file", "x");
    fs::create_directories(root / "data");
    c.plant();
    if (!fs::exists(fs::symlink_status(c.named))) {
      GTEST_SKIP() << "only root can give a folder to another user";
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(game.string(), saveFolder("", -1, [&](const std::string& folder) {
                return folder != game.string();
              }));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find(c.named.string() + " ")) << log;
    EXPECT_EQ(std::vector<fs::path>{elsewhere / "file"},
              std::vector<fs::path>(fs::directory_iterator(elsewhere), fs::directory_iterator()))
        << "nothing was made through the link";
  }
}

// Saves an earlier version kept under the game folder's bare name become
// the first such game's, moved, never copied: a second game of the name
// starts with a folder of its own. A folder others could have written is
// not taken.
TEST_F(StartupTest, SavesUnderTheEarlierBareNameMoveToTheFirstGameOfThatName) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  const fs::path bare = root / "data" / "orvenda" / "game";
  const fs::path other = root / "elsewhere" / "game";
  fs::create_directories(other);
  auto readOnly = [](const std::string& folder) { return folder.find("/data/") != std::string::npos; };
  write(bare / "saveg.dat", "earlier saves");
  fs::permissions(bare, fs::perms::owner_all);
  ::testing::internal::CaptureStderr();
  const fs::path saves = saveFolder("", -1, readOnly);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("have moved to " + saves.string())) << log;
  EXPECT_FALSE(fs::exists(bare));
  std::ifstream kept(saves / "saveg.dat");
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ("earlier saves", content);

  // Another game of that name: "system.ini" draws it on another screen.
  CStartupSettings otherSettings;
  otherSettings.width = 1280;
  ::testing::internal::CaptureStderr();
  const fs::path otherSaves =
      prepareSaveFolder(other.string(), "", -1, gameIdentityOf("game", otherSettings), readOnly);
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(saves, otherSaves);
  EXPECT_EQ(savesIn(otherSaves), std::vector<std::string>{})
      << "nothing of the first game reaches the second";

  // A bare-named folder the group may write is left where it is.
  fs::remove_all(root / "data");
  write(bare / "saveg.dat", "planted");
  fs::permissions(bare, fs::perms::owner_all | fs::perms::group_all);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(savesIn(saveFolder("", -1, readOnly)), std::vector<std::string>{});
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(bare / "saveg.dat"));
}

// Two read-only games of one folder name, started for the first time at
// the same moment, each in a process of its own: each takes a folder of its
// own and records itself there, so that neither later reads or overwrites
// the other's saves.
TEST_F(StartupTest, TwoFirstStartsAtOnceOfReadOnlyGamesOfOneNameTakeTwoFolders) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  const fs::path alpha = root / "games" / "alpha" / "game";
  const fs::path beta = root / "games" / "beta" / "game";
  for (const fs::path& folder : {alpha, beta}) {
    // A file where SAVEPATH's folder would go: no write gets through, even
    // for root, as in a read-only install.
    write(folder / "system.ini", "[WINDOWS]\nSAVEPATH=locked\\save\n");
    write(folder / "locked", "a file");
    write(folder / "main.iet", "[exit]\n");
  }
  auto recordIn = [](const std::string& saves) {
    std::ifstream file(fs::path(saves) / ".orvenda-game-folder", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  // Both starts wait on one pipe and go on when it is closed.
  auto startPair = [&]() {
    int gate[2];
    EXPECT_EQ(0, ::pipe(gate));
    std::vector<std::pair<pid_t, int>> children;
    for (const fs::path& folder : {alpha, beta}) {
      int result[2];
      EXPECT_EQ(0, ::pipe(result));
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(gate[1]);
        ::close(result[0]);
        char byte;
        while (::read(gate[0], &byte, 1) > 0) {
        }
        std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
        (void)quiet;
        CDynamicVariables::destroyInstance();
        const std::string saves = planStartup({{"0", folder.string()}}, executable).saveDataPath;
        const bool written = ::write(result[1], saves.data(), saves.size()) == static_cast<ssize_t>(saves.size());
        ::_exit(written ? 0 : 1);
      }
      ::close(result[1]);
      children.emplace_back(child, result[0]);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<std::string> saves;
    for (const auto& [child, output] : children) {
      std::string text;
      char buffer[4096];
      for (ssize_t got; (got = ::read(output, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
      ::close(output);
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      saves.push_back(text);
    }
    return saves;
  };
  constexpr int kPairs = 50;
  int apart = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    fs::remove_all(root / "data");
    const std::vector<std::string> saves = startPair();
    ASSERT_EQ(2u, saves.size());
    const bool kept = !saves[0].empty() && saves[0] != saves[1] && recordIn(saves[0]) == alpha.string() &&
                      recordIn(saves[1]) == beta.string();
    EXPECT_TRUE(kept) << "pair " << pair << ": " << saves[0] << " (" << recordIn(saves[0]) << ") and " << saves[1]
                      << " (" << recordIn(saves[1]) << ")";
    if (kept) ++apart;
  }
  EXPECT_EQ(kPairs, apart) << "pairs that took two folders";
  // Started again, one after the other, each finds the folder it took.
  const std::vector<std::string> saves = startPair();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(saves[0], planStartup({{"0", alpha.string()}}, executable).saveDataPath);
  CDynamicVariables::destroyInstance();
  EXPECT_EQ(saves[1], planStartup({{"0", beta.string()}}, executable).saveDataPath);
  ::testing::internal::GetCapturedStderr();
}

// The record of the game a fallback folder serves is read only from a
// regular file of a path's size: a FIFO in its place (which would hold the
// start until somebody wrote to it), a folder, a link or a huge file count
// as no record, with one line, and the game takes the folder and records
// itself there.
TEST_F(StartupTest, ARecordThatIsNoSmallRegularFileCountsAsNoneWithOneLine) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  const fs::path user = userSaveFolderFor(identityOf("game"));
  const fs::path record = user / ".orvenda-game-folder";
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool replaced;  // the game's own record stands in its place afterwards
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(0, ::mkfifo(record.c_str(), 0600)); }, true},
      {"a huge file", [&] { write(record, "/" + std::string(64 * 1024, 'x')); }, true},
      {"a link to another game's record",
       [&] {
         write(root / "elsewhere" / "record", (root / "elsewhere").string());
         fs::create_symlink(root / "elsewhere" / "record", record);
       },
       true},
      {"a folder", [&] { fs::create_directories(record / "inside"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "data");
    fs::remove_all(root / "elsewhere");
    fs::create_directories(user);
    fs::permissions(root / "data" / "orvenda", fs::perms::owner_all);
    fs::permissions(user, fs::perms::owner_all);
    c.plant();
    ::testing::internal::CaptureStderr();
    std::future<std::string> chosen = std::async(std::launch::async, [&] {
      return saveFolder("", -1, [&](const std::string& folder) { return folder != game.string(); });
    });
    if (chosen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "start-up waits on the record";
      // A writer that comes and goes lets the reader go on.
      const int writer = ::open(record.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(user.string(), chosen.get());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find(record.string() + " is ")) << log;
    const size_t said = log.find("taken as recording no game");
    EXPECT_NE(std::string::npos, said) << log;
    EXPECT_EQ(std::string::npos, log.find("taken as recording no game", said + 1)) << "one line: " << log;
    if (c.replaced) {
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(record)));
      std::ifstream file(record, std::ios::binary);
      EXPECT_EQ(game.string(),
                std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
      EXPECT_EQ(fs::exists(root / "elsewhere"), fs::exists(root / "elsewhere" / "record")) << "what a link named stays";
    }
  }
}

// A game folder on a full disk stays the save folder: its saves and
// settings are where the player left them, and what fails to be saved
// meanwhile says so; only a folder the user may not write, or one on a
// read-only file system, sends the saves to the user's data folder.
TEST_F(StartupTest, AFullDiskKeepsTheGamesSaveFolderAndAReadOnlyOneSendsSavesElsewhere) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  const fs::path disk = root / "disk";
  fs::create_directories(disk);
  if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "a small file system can be mounted by root alone";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const fs::path installed = disk / "game";
  write(installed / "save" / "saveg.dat", "the player's saves");
  {
    // Filled to the last byte.
    std::FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
    ASSERT_NE(nullptr, filler);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  auto start = [&](const std::string& savePath, std::string& log) {
    ::testing::internal::CaptureStderr();
    const std::string saves = prepareSaveFolder(installed.string(), savePath, -1, identityOf("game", savePath));
    log = ::testing::internal::GetCapturedStderr();
    return saves;
  };
  std::string log;
  for (const std::string& savePath : {std::string(""), std::string("save")}) {
    SCOPED_TRACE(savePath);
    const fs::path own = savePath.empty() ? installed : installed / savePath;
    EXPECT_EQ(own.string(), start(savePath, log));
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find(own.string() + " cannot take files now (" + std::strerror(ENOSPC) + ")"))
        << log;
    EXPECT_FALSE(fs::exists(root / "data")) << "nothing was made or moved elsewhere";
  }
  ASSERT_EQ(0, ::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k"));
  const std::string elsewhere = start("save", log);
  EXPECT_EQ(userSaveFolderFor(identityOf("game", "save")), elsewhere);
  EXPECT_NE(std::string::npos, log.find("saving in " + elsewhere + " instead")) << log;
}

// Why a folder takes no files decides where the saves go: the reasons a
// folder cannot hold them as it stands send them to the user's data
// folder, the reasons that room made later mends keep them where they are.
TEST_F(StartupTest, OnlyAFolderThatMayNotBeWrittenSendsSavesElsewhere) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (root / "data").string());
  const std::string user = userSaveFolderFor(identityOf("game"));
  struct Row {
    int error;
    bool elsewhere;
  };
  const Row rows[] = {
      {EACCES, true},  {EPERM, true},   {EROFS, true}, {ENOTDIR, true},
      {ENOSPC, false}, {EDQUOT, false}, {EIO, false},  {EMFILE, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::strerror(row.error));
    fs::remove_all(root / "data");
    ::testing::internal::CaptureStderr();
    const std::string saves = saveFolder("", -1, [&](const std::string& folder) {
      return folder == game.string() ? CFolderWriteCheck::because(row.error) : CFolderWriteCheck(true);
    });
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(row.elsewhere ? user : game.string(), saves);
    EXPECT_EQ(row.elsewhere, fs::exists(root / "data"));
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find(row.elsewhere ? "saving in " + user + " instead"
                                                        : game.string() + " cannot take files now (" +
                                                              std::strerror(row.error) + ")"))
        << log;
  }
}

// A second engine on a save folder another one holds is told so in one
// line and refrains from saving; the folder is free again once the first
// lets go (as it does when its process ends, however it ends).
TEST_F(StartupTest, ASecondEngineOnASaveFolderInUseSaysSoAndSavesNothing) {
  CFolderLock first;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(claimSaveFolder(game.string(), first));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_FALSE(CDynamicVariables::getInstance()->getBool(kSaveFolderInUse));

  CFolderLock second;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(claimSaveFolder(game.string(), second));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
  EXPECT_NE(std::string::npos, log.find(game.string() + " is in use by another engine")) << log;
  EXPECT_TRUE(CDynamicVariables::getInstance()->getBool(kSaveFolderInUse));

  first.release();
  EXPECT_FALSE(claimSaveFolder(game.string(), second));
  EXPECT_FALSE(CDynamicVariables::getInstance()->getBool(kSaveFolderInUse));
  EXPECT_EQ(std::vector<fs::path>{}, std::vector<fs::path>(fs::directory_iterator(game), fs::directory_iterator()))
      << "the claim leaves no file behind";
}

TEST_F(StartupTest, AFolderTakesFilesOnlyWhenAFileCanBeMadeInIt) {
  write(game / "file", "x");
  write(game / ".orvenda-write-check-0", "a game's own file of that name");
  EXPECT_TRUE(folderTakesFiles(game.string()));
  std::ifstream kept(game / ".orvenda-write-check-0");
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ("a game's own file of that name", content);
  EXPECT_FALSE(fs::exists(game / ".orvenda-write-check-1")) << "the probe is removed";
  EXPECT_FALSE(folderTakesFiles((game / "file").string())) << "a file is no folder";
  EXPECT_FALSE(folderTakesFiles((game / "file" / "below").string())) << "nor is a path through a file";
  EXPECT_FALSE(folderTakesFiles((game / "missing").string()));
  // A read-only file system refuses even root.
  if (fs::is_directory("/proc/self")) {
    EXPECT_FALSE(folderTakesFiles("/proc/self"));
  }
}

TEST_F(StartupTest, FailureReportListsPackPatchesAndFolders) {
  const std::string pack = (game / "root.pfs").string();
  write(pack, "pf0");
  for (const char* patch : {".000", ".007", ".999"}) write(pack + patch, "pf0");
  write(pack + ".7", "pf0");              // not a patch name
  fs::create_directories(pack + ".010");  // a folder is not a patch
  EXPECT_EQ(
      "起動スクリプトの読み込みに失敗しました。 (The start-up script could not be read.)\n"
      "main.iet がゲームフォルダー /g にもパック " + pack + " にも見つかりません。 (main.iet was not found in /g nor in "
      "the pack " + pack + ".)\n\n"
      "パックファイルパス (pack file): " +
          pack +
          " <OK>\n"
          "パッチファイル状況 (patches): 0 7 999 \n"
          "ホームディレクトリ (game folder): /g\n"
          "セーブディレクトリ (save folder): /s\n"
          "起動スクリプトパス (start-up script): main.iet\n",
      composeStartupFailureReport(pack, "/g", "/s", "main.iet"));
  EXPECT_EQ(
      "起動スクリプトの読み込みに失敗しました。 (The start-up script could not be read.)\n\n"
      "パックファイルパス (pack file): /nowhere.pfs <NG>\n"
      "パッチファイル状況 (patches): \n"
      "ホームディレクトリ (game folder): \n"
      "セーブディレクトリ (save folder): \n"
      "起動スクリプトパス (start-up script): \n",
      composeStartupFailureReport("/nowhere.pfs", "", "", ""));
}

TEST_F(StartupTest, ScreenSaverGateStyleAndRenderer) {
  struct GateCase {
    bool screenSaver;
    CommandLineArguments arguments;
    ScreenSaverGate expected;
  };
  const std::vector<GateCase> gates = {
      {false, {}, ScreenSaverGate::Run},
      {false, {{"p", ""}}, ScreenSaverGate::Run},
      {true, {{"p", "1234"}}, ScreenSaverGate::EndQuietly},
      {true, {{"P", ""}}, ScreenSaverGate::EndQuietly},
      {true, {{"c", ""}}, ScreenSaverGate::ShowTitleAndEnd},
      {true, {}, ScreenSaverGate::ShowTitleAndEnd},
      {true, {{"s", ""}}, ScreenSaverGate::Run},
      {true, {{"S", ""}}, ScreenSaverGate::Run},
      {true, {{"s", ""}, {"p", ""}}, ScreenSaverGate::EndQuietly},
  };
  for (const auto& g : gates) EXPECT_EQ(g.expected, decideScreenSaver(g.screenSaver, g.arguments));

  CStartupSettings settings;
  EXPECT_EQ(CWindow::kStyleFixedFrame, windowStyleFor(settings));
  settings.resizable = true;
  EXPECT_EQ(CWindow::kStyleOverlappedWindow, windowStyleFor(settings));
  settings.frameless = true;
  EXPECT_EQ(CWindow::kStylePopup, windowStyleFor(settings));
}

TEST_F(StartupTest, PlanRecordsArgumentsAndPathsAndEntersTheGameFolder) {
  write(game / "root.pfs", "pf0");
  const CommandLineArguments arguments{{"0", game.string()}, {"fsr", ""}};
  const CStartupPlan plan = planStartup(arguments, executable);
  const CDynamicVariables* store = CDynamicVariables::getInstance();
  EXPECT_EQ(arguments, store->getStringMap("ApplicationArguments"));
  EXPECT_EQ(executable, store->getString("ApplicationPath"));
  EXPECT_EQ(game.string(), store->getString("GameDataPath"));
  EXPECT_EQ(game.string(), store->getString("SaveDataPath"));
  EXPECT_EQ((game / "root.pfs").string(), plan.rootPackPath);
  EXPECT_EQ(game, fs::current_path());
  EXPECT_EQ(800, plan.settings.width);
  EXPECT_EQ(600, plan.settings.height);
  EXPECT_EQ("main.iet", plan.settings.boot);
  EXPECT_EQ(ScreenSaverGate::Run, plan.gate);

  // A pack named in place of the folder is the root pack, whatever its name.
  write(game / "Data Disc.pfs", pack_writer::buildPack({{"system.ini", "[WINDOWS]\nWIDTH=320\n"}}));
  resetPackTables();
  const CStartupPlan packed = planStartup({{"0", (game / "Data Disc.pfs").string()}}, executable);
  EXPECT_EQ((game / "Data Disc.pfs").string(), packed.rootPackPath);
  EXPECT_EQ(game.string(), packed.gameDataPath);
  EXPECT_EQ(320, packed.settings.width);
}

namespace {

// Boots as told and ends after a few frames.
class ScriptedBoot : public IGameInterpreter {
 public:
  explicit ScriptedBoot(bool fail) : fail(fail) {}
  bool start() override { return fail; }
  void update(uint32_t) override {
    if (++frames >= 3) status = kStatusExit;
  }
  void updateWithoutScript(uint32_t) override {}
  void draw() override {}
  int getStatus() const override { return status; }
  bool isSkipping() const override { return false; }
  bool onWindowButton(int) override { return false; }
  void onResize() override {}
  void toggleFullscreen() override {}
  void onMouseMove(int, int) override {}
  void onWheel(int) override {}
  void saveOnClose() override {}
  bool isSoftwareRendering() const override { return software; }

  bool fail;
  bool software = false;
  int frames = 0;
  int status = 0;
};

}  // namespace

TEST_F(StartupTest, ProgramExitsWithZeroAfterARunAndNonZeroWhenTheBootFails) {
  std::vector<std::string> boxes;
  size_t windowsBehindBoxes = 0;
  setMessageBoxSink([&](MessageBoxKind, const std::string& caption, const std::string& text) {
    boxes.push_back(caption + "|" + text);
    windowsBehindBoxes += CNativeWindow::all().size();
  });
  const std::string folder = game.string();
  const char* argv[] = {executable.c_str(), folder.c_str()};
  const std::vector<uint32_t> engineIcon = makeEngineIcon().pixels;
  for (bool fail : {false, true}) {
    boxes.clear();
    std::vector<uint32_t> icon;
    const int status = runProgram(
        2, argv,
        [fail, &icon](CMainWindow& window, const CStartupPlan&) {
          icon = window.getIcon().pixels;
          return std::make_shared<ScriptedBoot>(fail);
        },
        kOpenGlFirst);
    EXPECT_EQ(fail ? 1 : 0, status);
    EXPECT_EQ(engineIcon, icon) << "the main window carries the engine's own icon";
    if (fail) {
      ASSERT_EQ(1u, boxes.size());
      EXPECT_EQ(0u, boxes[0].find("起動エラー (Start-up error)|起動スクリプトの読み込みに失敗しました。")) << boxes[0];
      EXPECT_NE(std::string::npos, boxes[0].find("ホームディレクトリ (game folder): " + folder + "\n"));
      EXPECT_EQ(0u, windowsBehindBoxes) << "the report comes after the empty game window is gone";
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
  setMessageBoxSink(nullptr);
}

TEST_F(StartupTest, WithoutSdlTheCommandLineIsStillAnsweredAndAGameEndsWithOneLine) {
  setSdlLibraryNames({"liborvenda-missing-sdl.so.0"});
  struct Restore {
    ~Restore() {
      setSdlLibraryNames({});
      setMessageBoxSink(nullptr);
    }
  } restore;
  std::vector<std::string> boxes;
  setMessageBoxSink([&](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
  int windows = 0;
  const ProgramInterpreterFactory factory = [&](CMainWindow&, const CStartupPlan&) {
    ++windows;
    return std::make_shared<ScriptedBoot>(false);
  };
  const std::string folder = game.string();
  struct Case {
    std::vector<const char*> arguments;
    int status;
    std::string errStart;  // what standard error begins with
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, ""},
      {{"--help"}, 0, ""},
      {{}, 2, "orvenda: no game folder given\n"},
      {{folder.c_str()}, 1, "orvenda: SDL cannot be loaded (liborvenda-missing-sdl.so.0"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{executable.c_str()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = runProgram(static_cast<int>(argv.size()), argv.data(), factory, kOpenGlFirst);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(0u, err.find(c.errStart)) << err;
    if (c.status == 1) {
      EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
      EXPECT_NE(std::string::npos, err.find("): the game cannot run\n")) << err;
      EXPECT_EQ("", out);
    }
  }
  EXPECT_EQ(0, windows);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(StartupTest, PlanLoadsSystemIniFromTheChosenPackAndPreparesItsSaveFolder) {
  // The packed settings are read through the root pack found in the game
  // folder; the save folder they name is made.
  write(game / "root.pfs", pack_writer::buildPack({{"system.ini",
                                                    "[WINDOWS]\r\nWIDTH=1024\r\nHEIGHT=576\r\nFRAMELESS=1\r\n"
                                                    "SAVEPATH=save\\slot\r\nBOOT=start.iet\r\n"}}));
  const CStartupPlan plan = planStartup({{"0", game.string()}}, executable);
  EXPECT_EQ((game / "root.pfs").string(), rootPackPath());
  EXPECT_EQ(1024, plan.settings.width);
  EXPECT_EQ(576, plan.settings.height);
  EXPECT_TRUE(plan.settings.frameless);
  EXPECT_EQ("start.iet", plan.settings.boot);
  EXPECT_EQ((game / "save" / "slot").string(), plan.saveDataPath);
  EXPECT_TRUE(fs::is_directory(game / "save" / "slot"));
  EXPECT_EQ(plan.saveDataPath, CDynamicVariables::getInstance()->getString("SaveDataPath"));

  // A loose "system.ini" beside the pack wins.
  write(game / "system.ini", "[WINDOWS]\nWIDTH=640\n");
  resetPackTables();
  clearNativePathCache();
  EXPECT_EQ(640, planStartup({{"0", game.string()}}, executable).settings.width);
}

TEST_F(StartupTest, ScreenSaverGameEndsWithoutAWindowUnlessStartedWithS) {
  // "テスト" in Shift_JIS: the title box shows it as UTF-8.
  write(game / "system.ini", "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=\x83\x65\x83\x58\x83\x67\n");
  std::vector<std::string> boxes;
  setMessageBoxSink(
      [&](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
  const std::string folder = game.string();
  int windows = 0;
  const ProgramInterpreterFactory factory = [&](CMainWindow&, const CStartupPlan&) {
    ++windows;
    return std::make_shared<ScriptedBoot>(false);
  };
  struct Case {
    std::vector<const char*> switches;
    std::vector<std::string> expectedBoxes;
    int expectedWindows;
  };
  const std::vector<Case> cases = {
      {{}, {"テスト"}, 0},
      {{"-c"}, {"テスト"}, 0},
      {{"-p", "12345"}, {}, 0},
      {{"-s"}, {}, 1},
  };
  for (const auto& c : cases) {
    boxes.clear();
    windows = 0;
    std::vector<const char*> argv{executable.c_str(), folder.c_str()};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    resetPackTables();
    EXPECT_EQ(0, runProgram(static_cast<int>(argv.size()), argv.data(), factory, {}));
    EXPECT_EQ(c.expectedBoxes, boxes);
    EXPECT_EQ(c.expectedWindows, windows);
  }
  setMessageBoxSink(nullptr);
}

TEST_F(StartupTest, WindowThatCannotBeMadeIsReportedAndFails) {
  // Larger than the X display's desktop (Xvfb under scripts/test): the
  // window is shrunk, which a software-drawing game refuses; the report
  // follows. (Without a display there is no desktop to refuse for.)
  CXDisplay display;
  if (!display.isUp()) GTEST_SKIP() << display.skipReason();
  write(game / "system.ini", "[WINDOWS]\nWIDTH=8000\nHEIGHT=6000\nFORCE_SOFTWARE_RENDER=1\n");
  std::vector<std::string> boxes;
  size_t windowsBehindBoxes = 0;
  setMessageBoxSink([&](MessageBoxKind, const std::string&, const std::string& text) {
    boxes.push_back(text);
    windowsBehindBoxes += CNativeWindow::all().size();
  });
  const std::string folder = game.string();
  const char* argv[] = {executable.c_str(), folder.c_str()};
  auto software = [](CMainWindow&, const CStartupPlan&) {
    auto boot = std::make_shared<ScriptedBoot>(false);
    boot->software = true;
    return boot;
  };
  EXPECT_EQ(1, runProgram(2, argv, software, {}));
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(0u, boxes[0].rfind("デスクトップ解像度が不足しているため起動できません。 (The desktop is smaller", 0)) << boxes[0];
  EXPECT_EQ(0u, boxes[1].find("起動スクリプトの読み込みに失敗しました。"));
  EXPECT_EQ(0u, windowsBehindBoxes) << "both come after the window is gone";
  setMessageBoxSink(nullptr);
}

namespace {

// Boots by reading its boot script through the game's packs, as the
// interpreter does, and fails when it cannot.
class BootReadsItsScript : public ScriptedBoot {
 public:
  BootReadsItsScript() : ScriptedBoot(false) {}
  bool start() override {
    COrvendaPackFile script;
    return script.open(CDynamicVariables::getInstance()->getString("ini.Boot"));
  }
};

struct CBootRun {
  int status = 0;
  std::string stderrText;
};

// Runs the program on the game folder with that boot, as the program does.
CBootRun runBootingFromItsScript(const std::string& executable, const std::string& folder) {
  const char* argv[] = {executable.c_str(), folder.c_str()};
  const ProgramInterpreterFactory factory = [](CMainWindow&, const CStartupPlan&) {
    return std::make_shared<BootReadsItsScript>();
  };
  ::testing::internal::CaptureStderr();
  CBootRun run;
  run.status = runProgram(2, argv, factory, {});
  run.stderrText = ::testing::internal::GetCapturedStderr();
  return run;
}

}  // namespace

TEST_F(StartupTest, ScrambledPackIsNamedWithItsVersionWhenTheBootFails) {
  const std::string pack = (game / "root.pfs").string();
  write(pack, pack_writer::buildPack({{"main.iet", "[exit]\n"}}, test_scramble::options(7)));
  write(pack + ".002", pack_writer::buildPack({{"extra.iet", "x"}}, test_scramble::options(9)));
  write(pack + ".003", pack_writer::buildPack({{"more.iet", "x"}}, test_scramble::options(6)));
  CPackFile probe;
  ASSERT_FALSE(probe.getArchive(pack)) << "no unscramblers: the pack does not mount";
  resetPackTables();

  std::vector<std::string> boxes;
  setMessageBoxSink(
      [&](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
  const std::string folder = game.string();
  const char* argv[] = {executable.c_str(), folder.c_str()};
  const ProgramInterpreterFactory factory = [](CMainWindow&, const CStartupPlan&) {
    return std::make_shared<BootReadsItsScript>();
  };
  ::testing::internal::CaptureStderr();
  const int status = runProgram(2, argv, factory, {});
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, status);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("起動スクリプトの読み込みに失敗しました。 (The start-up script could not be read.)\n"
            "パックファイル " + pack + " のバージョン 7 はスクランブルされているため読み込めません。 (The pack's version 7 "
            "is scrambled and cannot be read.)\n"
            "パックファイル " + pack + ".002 のバージョン 9 はスクランブルされているため読み込めません。 (The pack's "
            "version 9 is scrambled and cannot be read.)\n"
            "main.iet がゲームフォルダー " + folder + " にもパック " + pack + " にも見つかりません。 (main.iet was not found "
            "in " + folder + " nor in the pack " + pack + ".)\n"
            "\n"
            "パックファイルパス (pack file): " + pack + " <OK>\n"
            "パッチファイル状況 (patches): 2 3 \n"
            "ホームディレクトリ (game folder): " + folder + "\n"
            "セーブディレクトリ (save folder): " + folder + "\n"
            "起動スクリプトパス (start-up script): main.iet\n",
            boxes[0]);
  EXPECT_NE(std::string::npos, stderrText.find(pack + ": pack version 7 is scrambled and cannot be read"))
      << stderrText;
  EXPECT_NE(std::string::npos, stderrText.find(pack + ".002: pack version 9 is scrambled and cannot be read"))
      << stderrText;

  // With unscramblers the same game starts, and nothing is said.
  boxes.clear();
  resetPackTables();
  setPackUnscramblers(test_scramble::hooks());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(0, runProgram(2, argv, factory, {}));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(boxes.empty());
  setMessageBoxSink(nullptr);
}

TEST_F(StartupTest, FailureReportSaysWhenTheNamedFileHoldsNoPack) {
  const std::string notAPack = (game / "root.pfs").string();
  write(notAPack, "PK\x03\x04 a zip, not a pack");
  const std::string program = (root / "bin" / "orvenda").string();
  write(program, "\x7f" "ELF and no pack after it");
  const std::string carrier = (root / "bin" / "carrier").string();
  write(carrier, executableWithPack(true, {{"main.iet", "[exit]\n"}}));
  struct Case {
    std::string rootPack;
    std::string programPath;
    std::string mark;
  };
  const std::vector<Case> cases = {
      {notAPack, program, notAPack + " <パックなし: パックファイルではありません> (not a pack file)"},
      {notAPack, "", notAPack + " <パックなし: パックファイルではありません> (not a pack file)"},
      // The program is not named as if it were the game's pack.
      {program, program, "<パックなし: ゲームにパックファイルがなく、プログラムにも含まれていません> (none: the game has no pack)"},
      {carrier, carrier, carrier + " <OK>"},  // the program carries the game's pack
      {(game / "gone.pfs").string(), program, (game / "gone.pfs").string() + " <NG>"},
  };
  for (const Case& c : cases) {
    const std::string report = composeStartupFailureReport(c.rootPack, "/g", "/s", "main.iet", c.programPath);
    const std::string where = c.mark.find("<OK>") != std::string::npos
                                  ? "main.iet がゲームフォルダー /g にもパック " + c.rootPack +
                                        " にも見つかりません。 (main.iet was not found in /g nor in the pack " +
                                        c.rootPack + ".)\n"
                                  : "main.iet がゲームフォルダー /g に見つかりません。 (main.iet was not found in /g.)\n";
    EXPECT_EQ("起動スクリプトの読み込みに失敗しました。 (The start-up script could not be read.)\n" + where + "\n"
              "パックファイルパス (pack file): " + c.mark + "\n"
              "パッチファイル状況 (patches): \n"
              "ホームディレクトリ (game folder): /g\n"
              "セーブディレクトリ (save folder): /s\n"
              "起動スクリプトパス (start-up script): main.iet\n",
              report)
        << c.rootPack;
  }
}

// The commonest first failure, said in plain words: which boot script was
// looked for where, and the file an editor saved in its place.
TEST_F(StartupTest, FailureReportSaysWhichBootScriptWasNotFoundWhere) {
  const std::string folder = game.string();
  const std::string pack = (game / "root.pfs").string();
  struct Case {
    const char* label;
    std::vector<std::string> files;  // in the game folder
    std::string boot;
    std::vector<std::string> said;
    std::vector<std::string> unsaid;
  };
  const std::vector<Case> cases = {
      {"an empty folder", {}, "main.iet", {"(main.iet was not found in " + folder + ".)\n"}, {"rename", "nor in the pack"}},
      {"a main.iet.txt", {"main.iet.txt"}, "main.iet",
       {"(main.iet was not found in " + folder + ".)\n",
        "main.iet.txt があります。名前を main.iet に変えてください。 (There is a main.iet.txt: rename it to main.iet.)\n"},
       {}},
      {"a pack without it", {"root.pfs"}, "main.iet",
       {"(main.iet was not found in " + folder + " nor in the pack " + pack + ".)\n"}, {"rename"}},
      {"BOOT names a file in a folder", {}, "scenario\\start.iet",
       {"(scenario\\start.iet was not found in " + folder + ".)\n"}, {}},
      {"the file is there", {"main.iet"}, "main.iet", {"(main.iet is there, but could not be read.)\n"}, {"not found"}},
      {"the file is there without its extension", {"main.iet"}, "main", {"(main is there, but could not be read.)\n"}, {}},
      // A name ending in "/" is made a folder, one beginning with "|" a FIFO.
      {"a folder of the name", {"main.iet/"}, "main.iet",
       {"(main.iet in " + folder + " is no regular file (a folder, a FIFO or a device): the start-up script must be "
        "a file.)\n"},
       {"not found"}},
      {"a FIFO of the name", {"|main.iet"}, "main.iet",
       {"(main.iet in " + folder + " is no regular file (a folder, a FIFO or a device): the start-up script must be "
        "a file.)\n"},
       {"not found"}},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(game)) fs::remove_all(entry.path());
    for (const std::string& name : c.files) {
      if (name.back() == '/') {
        fs::create_directory(game / name.substr(0, name.size() - 1));
      } else if (name.front() == '|') {
        ASSERT_EQ(0, ::mkfifo((game / name.substr(1)).c_str(), 0600));
      } else {
        write(game / name, name == "root.pfs" ? "pf0" : "[exit]\n");
      }
    }
    const std::string report = composeStartupFailureReport(pack, folder, folder, c.boot, executable);
    for (const std::string& text : c.said) EXPECT_NE(std::string::npos, report.find(text)) << c.label << "\n" << report;
    for (const std::string& text : c.unsaid) EXPECT_EQ(std::string::npos, report.find(text)) << c.label << "\n" << report;
  }
}

TEST_F(StartupTest, AGameWithoutAPackWhoseBootFailsIsNotToldThatItsPackIsFine) {
  // Loose settings and no pack: the root pack falls back to the program,
  // which carries none.
  write(game / "system.ini", "[WINDOWS]\nBOOT=missing.iet\n");
  std::vector<std::string> boxes;
  setMessageBoxSink(
      [&](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
  const std::string folder = game.string();
  const char* argv[] = {executable.c_str(), folder.c_str()};
  const ProgramInterpreterFactory factory = [](CMainWindow&, const CStartupPlan&) {
    return std::make_shared<BootReadsItsScript>();
  };
  EXPECT_EQ(1, runProgram(2, argv, factory, {}));
  setMessageBoxSink(nullptr);
  ASSERT_EQ(1u, boxes.size());
  const std::string self = findExecutablePath(executable.c_str());
  EXPECT_EQ(self, rootPackPath());
  EXPECT_NE(std::string::npos,
            boxes[0].find("パックファイルパス (pack file): <パックなし: ゲームにパックファイルがなく、プログラムにも含まれて"
                          "いません> (none: the game has no pack)\n"))
      << boxes[0];
  EXPECT_EQ(std::string::npos, boxes[0].find("<OK>")) << boxes[0];
}

// A boot script named with control bytes in "system.ini" (a terminal's
// title sequence, a screen clear): the report on standard error shows them
// as "\xNN" instead of passing them to the player's terminal.
TEST_F(StartupTest, ABootNameWithControlBytesReachesStandardErrorShownNotObeyed) {
  write(game / "system.ini", "[WINDOWS]\nBOOT=main\x1b]0;owned\x07\x1b[2J.iet\n");
  // No box can be shown: the report goes to standard error alone.
  const char* savedDriver = std::getenv("SDL_VIDEODRIVER");
  const std::string driver = savedDriver ? savedDriver : "";
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  const CBootRun run = runBootingFromItsScript(executable, game.string());
  if (savedDriver) {
    ::setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
  } else {
    ::unsetenv("SDL_VIDEODRIVER");
  }
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.stderrText.find("起動スクリプトパス (start-up script): main\\x1B]0;owned\\x07\\x1B[2J.iet\n"))
      << run.stderrText;
  EXPECT_EQ(std::string::npos, run.stderrText.find_first_of("\x1b\x07")) << run.stderrText;
}
