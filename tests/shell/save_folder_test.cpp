#include "shell/save_folder.h"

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
#include <memory>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/save_folder_gate.h"
#include "foundation/sha1.h"
#include "platform/folder_lock.h"
#include "platform/native_path.h"
#include "shell/startup.h"
#include "startup_fixture.h"
#include "support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

// The save folder's tests on a temporary game folder.
class SaveFolderTest : public TemporaryGameTest {
 protected:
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
};

}  // namespace

TEST_F(SaveFolderTest, SaveFolderIsMadeWithoutTouchingFilesInIt) {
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

TEST_F(SaveFolderTest, SaveFolderUnderAUserFolder) {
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

TEST_F(SaveFolderTest, ASaveFolderThatCannotBeWrittenGivesWayToTheUsersDataFolder) {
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
TEST_F(SaveFolderTest, AMovedOrUpdatedReadOnlyGameFindsItsSavesAndAnotherGameOfTheNameDoesNot) {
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
TEST_F(SaveFolderTest, TwoReadOnlyGamesOfOneFolderNameAndSettingsKeepTheirSavesApart) {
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
TEST_F(SaveFolderTest, SavesUnderTheEarlierPathNameMoveToTheGamesNewFolder) {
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
TEST_F(SaveFolderTest, AFallbackSaveFolderThroughALinkOrOpenToOthersIsRefused) {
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
TEST_F(SaveFolderTest, SavesUnderTheEarlierBareNameMoveToTheFirstGameOfThatName) {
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
TEST_F(SaveFolderTest, TwoFirstStartsAtOnceOfReadOnlyGamesOfOneNameTakeTwoFolders) {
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
  auto recordIn = [](const std::string& saves) { return readFileBytes(fs::path(saves) / ".orvenda-game-folder"); };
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
TEST_F(SaveFolderTest, ARecordThatIsNoSmallRegularFileCountsAsNoneWithOneLine) {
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
      EXPECT_EQ(game.string(), readFileBytes(record));
      EXPECT_EQ(fs::exists(root / "elsewhere"), fs::exists(root / "elsewhere" / "record")) << "what a link named stays";
    }
  }
}

// A game folder on a full disk stays the save folder: its saves and
// settings are where the player left them, and what fails to be saved
// meanwhile says so; only a folder the user may not write, or one on a
// read-only file system, sends the saves to the user's data folder.
TEST_F(SaveFolderTest, AFullDiskKeepsTheGamesSaveFolderAndAReadOnlyOneSendsSavesElsewhere) {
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
TEST_F(SaveFolderTest, OnlyAFolderThatMayNotBeWrittenSendsSavesElsewhere) {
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
// line and keeps out of it; once the first lets go (as it does when its
// process ends, however it ends) the second takes the folder at its next
// write. Nothing of the claims is left in the folder once they end.
TEST_F(SaveFolderTest, ASecondEngineOnASaveFolderInUseSaysSoAndSavesOnceItIsFree) {
  auto first = std::make_unique<CSaveFolderClaim>();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(claimSaveFolder(game.string(), *first));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(CSaveFolderGate::get().admits());

  // The other engine, as a process of its own would hold it.
  CFolderLock other;
  first.reset();
  ASSERT_EQ(CFolderLock::Result::Held, other.acquire(game.string(), 0));
  CSaveFolderClaim second;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(claimSaveFolder(game.string(), second));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
  EXPECT_NE(std::string::npos, log.find(game.string() + " is in use by another engine")) << log;
  EXPECT_FALSE(CSaveFolderGate::get().admits());

  other.release();
  EXPECT_TRUE(CSaveFolderGate::get().admits());
  EXPECT_EQ(CFolderLock::Result::Busy, other.acquire(game.string(), 0)) << "the second holds it now";
  CSaveFolderGate::get().release();
  EXPECT_EQ(std::vector<fs::path>{}, std::vector<fs::path>(fs::directory_iterator(game), fs::directory_iterator()))
      << "the claim leaves no file behind";
}

TEST_F(SaveFolderTest, AFolderTakesFilesOnlyWhenAFileCanBeMadeInIt) {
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
