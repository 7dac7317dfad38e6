// Opening documents and addresses with xdg-open, and calling a game's own
// native library, both confined to what the game itself holds.
#include "shell/windows_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/dynamic_variables.h"
#include "platform/native_path.h"
#include "support/temp_dir.h"

namespace {

class WindowsHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDynamicVariables::getInstance()->setString("GameDataPath", game.path());
    setFileNameCharsetKind(0);
  }
  void TearDown() override {
    freeNativeLibraries();
    CDynamicVariables::destroyInstance();
    clearNativePathCache();
  }

  void copyLibrary(const char* from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(game / to).parent_path());
    std::filesystem::copy_file(from, game / to);
  }

  TempDir game;
};

TEST_F(WindowsHelpersTest, NativeFunctionReturnsACopyTheLibraryFrees) {
  copyLibrary(ORVENDA_ECHO_LIBRARY, "bin/Echo.so");
  // The script's name: "\" separators and a case the disk does not have.
  EXPECT_EQ(callNativeFunction("BIN\\echo.so", "echo", "hello"), "echo:hello");
  EXPECT_EQ(callNativeFunction("BIN\\echo.so", "nothing", "x"), "");
  EXPECT_EQ(callNativeFunction("BIN\\echo.so", "missing", "x"), "");
  // Another spelling is another cache entry for the same file; both work.
  EXPECT_EQ(callNativeFunction("bin\\Echo.so", "echo", "again"), "echo:again");
}

TEST_F(WindowsHelpersTest, NativeFunctionWithoutDeleteGivesNothing) {
  copyLibrary(ORVENDA_NO_DELETE_LIBRARY, "nodelete.so");
  EXPECT_EQ(callNativeFunction("nodelete.so", "echo", "hello"), "");
}

TEST_F(WindowsHelpersTest, LibrariesOutsideTheGameFolderAreNeverLoaded) {
  TempDir outside;
  std::filesystem::copy_file(ORVENDA_ECHO_LIBRARY, outside / "echo.so");
  std::filesystem::create_symlink(outside / "echo.so", game / "link.so");
  const std::string escape = "..\\" + std::filesystem::path(outside.path()).filename().string() + "\\echo.so";
  for (const std::string& name : {outside / "echo.so", escape, std::string("link.so"), std::string("C:\\echo.so"),
                                  std::string("libc.so.6"), std::string("")}) {
    EXPECT_EQ(callNativeFunction(name, "echo", "x"), "") << name;
  }
  // A library that failed is looked for again: once it is there, it loads.
  EXPECT_EQ(callNativeFunction("late.so", "echo", "x"), "");
  copyLibrary(ORVENDA_ECHO_LIBRARY, "late.so");
  clearNativePathCache();
  EXPECT_EQ(callNativeFunction("late.so", "echo", "x"), "echo:x");
}

// A stand-in xdg-open on PATH that writes its arguments to a file.
class ShellOpenTest : public WindowsHelpersTest {
 protected:
  void SetUp() override {
    WindowsHelpersTest::SetUp();
    oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    record = tools / "opened";
    tools.write("xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + record + ".tmp\"\nmv \"" + record + ".tmp\" \"" +
                                record + "\"\n");
    std::filesystem::permissions(tools / "xdg-open", std::filesystem::perms::owner_all);
    setenv("PATH", (tools.path() + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    WindowsHelpersTest::TearDown();
  }

  // What the stand-in received, once it has run; "" after five seconds.
  std::string opened() {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(record);
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        std::filesystem::remove(record);
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  TempDir tools;
  std::string record;
  std::string oldPath;
};

TEST_F(ShellOpenTest, AddressesGoAsOneArgumentInUtf8) {
  EXPECT_GT(shellOpen("https://example.org/a b;touch x"), 32);
  EXPECT_EQ(opened(), "https://example.org/a b;touch x|");
  // "?q=ア" in Shift_JIS.
  EXPECT_GT(shellOpen("mailto:a@b?q=\x83\x41"), 32);
  EXPECT_EQ(opened(), "mailto:a@b?q=ア|");
}

TEST_F(ShellOpenTest, DocumentsAreFilesOfTheGame) {
  game.write("docs/manual.txt", "read me");
  EXPECT_GT(shellOpen("DOCS\\Manual.txt"), 32);
  char* real = realpath((game / "docs/manual.txt").c_str(), nullptr);
  EXPECT_EQ(opened(), std::string(real) + "|");
  std::free(real);
  EXPECT_EQ(shellOpen("docs\\missing.txt"), kShellOpenFileNotFound);
  EXPECT_EQ(shellOpen("..\\secret.txt"), kShellOpenFileNotFound);
}

// A game folder whose name ends in a byte that Shift_JIS reads as a lead
// byte (ブ is E3 83 96): the script's names below it ("ソフト\表.txt" with
// the trail byte 0x5C twice) are still found, for documents and libraries.
TEST_F(ShellOpenTest, FilesOfAGameInAFolderWithAJapaneseName) {
  const std::string folder = game / "ゲームブ";
  CDynamicVariables::getInstance()->setString("GameDataPath", folder);
  game.write("ゲームブ/ソフト/表.txt", "read me");
  copyLibrary(ORVENDA_ECHO_LIBRARY, "ゲームブ/ソフト/echo.so");
  const std::string software = "\x83\x5C\x83\x74\x83\x67";
  EXPECT_GT(shellOpen(software + "\\\x95\x5C.txt"), 32);
  char* real = realpath((folder + "/ソフト/表.txt").c_str(), nullptr);
  EXPECT_EQ(opened(), std::string(real) + "|");
  std::free(real);
  EXPECT_EQ(callNativeFunction(software + "\\echo.so", "echo", "x"), "echo:x");
}

TEST_F(ShellOpenTest, OptionsAndEmptyTextAreRefused) {
  EXPECT_EQ(shellOpen("--help"), kShellOpenRefused);
  EXPECT_EQ(shellOpen(""), kShellOpenRefused);
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(shellOpen("https://example.org"), kShellOpenRefused);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

class SaveFolderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDynamicVariables::getInstance()->setString("SaveDataPath", save.path());
    setFileNameCharsetKind(0);
  }
  void TearDown() override {
    CDynamicVariables::destroyInstance();
    clearNativePathCache();
  }

  static std::string read(const std::string& path) { return readFileBytes(path); }
  // Every path below the folder, relative, sorted.
  static std::vector<std::string> tree(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(e.path().lexically_relative(folder));
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir save;
  TempDir outside;
};

TEST_F(SaveFolderFileTest, WritesBelowTheSaveFolderMakingItsFolders) {
  const std::string bytes = "\x89PNG";
  ASSERT_FALSE(writeFileInsideSaveFolder("shots/bg1.png", bytes.data(), bytes.size()));
  ASSERT_FALSE(writeFileInsideSaveFolder("shots\\deep\\er\\x.png", "ab", 2));
  EXPECT_EQ(read(save / "shots/bg1.png"), bytes);
  EXPECT_EQ(read(save / "shots/deep/er/x.png"), "ab");
  // Writing again replaces the file whole.
  ASSERT_FALSE(writeFileInsideSaveFolder("shots/bg1.png", "z", 1));
  EXPECT_EQ(read(save / "shots/bg1.png"), "z");
  // A Shift_JIS name whose trail byte is "\" stays one component.
  ASSERT_FALSE(writeFileInsideSaveFolder("\x95\x5c.png", "t", 1));
  EXPECT_EQ(read(save / "\xe8\xa1\xa8.png"), "t");
  EXPECT_EQ(tree(save.path()), (std::vector<std::string>{"shots", "shots/bg1.png", "shots/deep", "shots/deep/er",
                                                         "shots/deep/er/x.png", "\xe8\xa1\xa8.png"}));
}

TEST_F(SaveFolderFileTest, RefusedNamesWriteNothingAnywhere) {
  fs::create_symlink(outside.path(), save / "out");
  fs::create_directories(save / "dir");
  const std::string outsideName = fs::path(outside.path()).filename();
  const std::vector<std::string> refused = {
      "",
      "../x",
      "..\\" + outsideName + "\\x",
      "/x",
      "\\x",
      outside / "x",
      "C:\\x",
      "c:x",
      "a\\..\\..\\x",
      "shots\\..\\x",
      "shots\\",
      "out\\x",          // a link in the save folder pointing out
      "out\\sub\\x",     // and no folder is made out there either
      "dir",             // a folder is no file
  };
  for (const std::string& name : refused) {
    EXPECT_TRUE(prepareFileInsideSaveFolder(name).empty()) << name;
    std::string reason;
    EXPECT_TRUE(writeFileInsideSaveFolder(name, "x", 1, &reason)) << name;
    EXPECT_FALSE(reason.empty()) << name;
  }
  EXPECT_TRUE(tree(outside.path()).empty());
  EXPECT_EQ(tree(save.path()), (std::vector<std::string>{"dir", "out"}));
}

// Names kept on disk in the game's Shift_JIS bytes (a save folder copied
// from Windows) are used where they are, and confined as any other: a link
// named so leads nowhere, and ソ (83 5C) is one name whose "\" byte
// separates nothing.
TEST_F(SaveFolderFileTest, NamesInTheGamesOwnBytesAreWrittenOverInPlaceAndConfined) {
  const std::string so = "\x83\x5C", hyou = "\x95\x5C";  // ソ, 表
  fs::create_symlink(outside.path(), save / so);
  fs::create_directories(save / hyou);
  std::ofstream(save / (hyou + "/" + so + ".png")) << "old";
  for (const std::string& name : {so + "\\x", so + "/x", so + "\\sub\\x", hyou + "\\..\\..\\x"}) {
    EXPECT_TRUE(prepareFileInsideSaveFolder(name).empty()) << name;
    EXPECT_TRUE(writeFileInsideSaveFolder(name, "x", 1)) << name;
  }
  EXPECT_TRUE(tree(outside.path()).empty());
  ASSERT_FALSE(writeFileInsideSaveFolder(hyou + "\\" + so + ".png", "new", 3));
  ASSERT_FALSE(writeFileInsideSaveFolder(hyou + "\\y.png", "y", 1));
  EXPECT_EQ(read(save / (hyou + "/" + so + ".png")), "new");
  EXPECT_EQ(tree(save.path()), (std::vector<std::string>{so, hyou, hyou + "/y.png", hyou + "/" + so + ".png"}));
}

TEST_F(SaveFolderFileTest, APlantedPartialLinkIsReplacedNotFollowed) {
  std::ofstream(outside / "victim") << "keep";
  fs::create_symlink(outside / "victim", save / "bg.png.partial");
  ASSERT_FALSE(writeFileInsideSaveFolder("bg.png", "new", 3));
  EXPECT_EQ(read(outside / "victim"), "keep");
  EXPECT_EQ(read(save / "bg.png"), "new");
  EXPECT_EQ(tree(save.path()), (std::vector<std::string>{"bg.png"}));
  // Nor is a link under the file's own name: the file stays in the folder.
  fs::remove(save / "bg.png");
  fs::create_symlink(outside / "victim", save / "bg.png");
  ASSERT_FALSE(writeFileInsideSaveFolder("bg.png", "new", 3));
  EXPECT_EQ(read(outside / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(save / "bg.png"));
  EXPECT_EQ(read(save / "bg.png"), "new");
}

TEST_F(SaveFolderFileTest, WithoutASaveFolderNothingIsWritten) {
  CDynamicVariables::getInstance()->setString("SaveDataPath", "");
  EXPECT_TRUE(writeFileInsideSaveFolder("x.png", "x", 1));
  CDynamicVariables::getInstance()->setString("SaveDataPath", save / "missing");
  EXPECT_TRUE(writeFileInsideSaveFolder("x.png", "x", 1));
  EXPECT_FALSE(fs::exists(save / "missing"));
}

}  // namespace
