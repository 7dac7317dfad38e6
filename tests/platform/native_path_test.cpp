#include "platform/native_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace {

class NativePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearNativePathCache();
    setFileNameCharsetKind(0);
  }
  void TearDown() override {
    clearNativePathCache();
    setFileNameCharsetKind(0);
  }
};

// 表 in Shift_JIS is 95 5C: its trail byte is the "\" byte.
const std::string kHyouSjis = "\x95\x5C";
const std::string kHyouUtf8 = "\xE8\xA1\xA8";

TEST_F(NativePathTest, SplitsOnlyOutsideMultibyteCharacters) {
  struct Case {
    std::string name;
    int kind;
    std::vector<std::string> parts;
  } cases[] = {
      {"a\\b/c", 0, {"a", "b", "c"}},
      {kHyouSjis + "\\x", 0, {kHyouSjis, "x"}},
      {"\\a", 0, {"", "a"}},
      {"a\\\\b", 0, {"a", "", "b"}},
      // A lead byte at the very end keeps only itself.
      {"a\\\x95", 0, {"a", "\x95"}},
      // The same bytes in UTF-8 mode are single bytes, so 0x5C separates.
      {"\x95\\x", 2, {"\x95", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.parts, splitEngineName(c.name, c.kind)) << c.name;
}

TEST_F(NativePathTest, ConvertsShiftJisNamesAndSeparators) {
  EXPECT_EQ("bg/a.png", toNativeName("bg\\a.png"));
  EXPECT_EQ(kHyouUtf8 + "/x.png", toNativeName(kHyouSjis + "\\x.png"));
  // Bytes that are not valid Shift_JIS stay as they are.
  EXPECT_EQ("\xFF\xFE/a", toNativeName("\xFF\xFE\\a"));
  // Folders that come from the system (absolute, already UTF-8) stay.
  EXPECT_EQ("/home/" + kHyouUtf8 + "/game/" + kHyouUtf8, toNativeName("/home/" + kHyouUtf8 + "/game\\" + kHyouSjis));
  setFileNameCharsetKind(2);
  EXPECT_EQ(kHyouUtf8 + "/x", toNativeName(kHyouUtf8 + "\\x"));
}

TEST_F(NativePathTest, FindsFilesWhateverTheCaseOfTheirNames) {
  TempDir dir;
  dir.write("Data/BG/Title.PNG", "t");
  dir.write(kHyouUtf8 + "/Ｆｉｌｅ.txt", "u");
  dir.write("exact/a.png", "1");
  dir.write("exact/A.png", "2");
  const std::string root = dir.path();
  struct Case {
    std::string engineName;
    std::string expected;
  } cases[] = {
      {root + "\\data\\bg\\title.png", root + "/Data/BG/Title.PNG"},
      {root + "/DATA/Bg/TITLE.png", root + "/Data/BG/Title.PNG"},
      {root + "\\" + kHyouSjis + "\\ｆｉｌｅ.TXT", root + "/" + kHyouUtf8 + "/Ｆｉｌｅ.txt"},
      // The exact name wins over a case-folded one.
      {root + "\\exact\\A.png", root + "/exact/A.png"},
      {root + "\\exact\\a.png", root + "/exact/a.png"},
      // A miss keeps what was found and the rest as asked.
      {root + "\\data\\new\\file.dat", root + "/Data/new/file.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, resolveNativePath(c.engineName)) << c.engineName;
}

TEST_F(NativePathTest, SystemFoldersNamedInShiftJisBytesAreNeverConverted) {
  // ゲーム in Shift_JIS: a game folder as an archive unpacked on Linux names it.
  const std::string gameSjis = "\x83\x51\x81\x5B\x83\x80";
  TempDir dir;
  dir.write(gameSjis + "/system.ini", "s");
  dir.write(gameSjis + "/" + kHyouUtf8 + ".txt", "t");
  const std::string folder = dir.path() + "/" + gameSjis;
  struct Case {
    std::string engineName;
    std::string expected;
  } cases[] = {
      {folder, folder},
      {folder + "\\system.ini", folder + "/system.ini"},
      // The game's own names under it are still converted.
      {folder + "\\" + kHyouSjis + ".txt", folder + "/" + kHyouUtf8 + ".txt"},
      {folder + "\\save\\" + kHyouSjis, folder + "/save/" + kHyouUtf8},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, resolveNativePath(c.engineName)) << c.engineName;
}

TEST_F(NativePathTest, FoldsFullWidthAndAccentedLetters) {
  EXPECT_EQ(foldNativeName("ＡＢＣ.PNG"), foldNativeName("ａｂｃ.png"));
  EXPECT_EQ(foldNativeName("ÉTÉ"), foldNativeName("été"));
  EXPECT_NE(foldNativeName("a"), foldNativeName("b"));
  // Invalid UTF-8 survives byte for byte.
  EXPECT_EQ("\xFF\xC3", foldNativeName("\xFF\xC3"));
}

TEST_F(NativePathTest, RepeatedProbesListEachFolderOnce) {
  TempDir dir;
  dir.write("Game/root.pfs", "x");
  clearNativePathCache();
  for (int n = 0; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "\\game\\root.pfs.%03d", n);
    resolveNativePath(dir.path() + name);
  }
  // The root's parents, the temporary folder and "Game": a handful, never
  // one per probe.
  EXPECT_LE(getNativeDirectoryListingCount(), 8u);
  EXPECT_EQ(dir.path() + "/Game/root.pfs", resolveNativePath(dir.path() + "\\GAME\\ROOT.PFS"));
}

}  // namespace

namespace {

TEST_F(NativePathTest, NumberedFilesComeFromOneListingAndAgreeWithLookUps) {
  TempDir dir;
  for (const char* name : {"game/root.pfs", "game/root.pfs.000", "game/ROOT.PFS.007", "game/root.pfs.010",
                           "game/Root.Pfs.010", "game/root.pfs.999",
                           // Not of the form: more or fewer digits, letters,
                           // anything before or after.
                           "game/root.pfs.0001", "game/root.pfs.01", "game/root.pfs.00a", "game/root.pfs.000.bak",
                           "game/xroot.pfs.001", "game/root.pfsx.002", "game/root.pfs.-01", "game/root.pfs.",
                           "game/other/root.pfs.003"})
    dir.write(name, "x");
  // A folder of that name is something on disk, as a look-up sees it.
  std::filesystem::create_directories(dir / "game/root.pfs.005");
  const std::vector<int> expected = {0, 5, 7, 10, 999};

  clearNativePathCache();
  EXPECT_EQ(expected, findNumberedFiles(dir / "game/root.pfs"));
  EXPECT_EQ(1u, getNativeDirectoryListingCount());
  // A folder named in another case is found as in any look-up.
  EXPECT_EQ(expected, findNumberedFiles(dir / "GAME/root.pfs"));
  EXPECT_TRUE(findNumberedFiles(dir / "missing/root.pfs").empty());
  EXPECT_TRUE(findNumberedFiles(dir / "game/nothing.pfs").empty());

  // Each number is found exactly when a look-up of its own name finds a
  // file, as probing all thousand names finds them.
  std::vector<int> probed;
  for (int n = 0; n < 1000; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    if (std::filesystem::exists(resolveNativePath(dir / "game/root.pfs" + suffix))) probed.push_back(n);
  }
  EXPECT_EQ(expected, probed);
}

}  // namespace
