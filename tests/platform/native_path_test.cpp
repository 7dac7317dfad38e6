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

namespace {

// Names of a game made on Windows, as unzip or 7z leave them on Linux: the
// game's own bytes (Shift_JIS here), not UTF-8.
// 背景ソ: its last byte 5C is the trail byte of ソ (83 5C), no separator.
const std::string kHaikeiSoSjis = "\x94\x77\x8C\x69\x83\x5C";
const std::string kHaikeiSoUtf8 = "背景ソ";
const std::string kESjis = "\x8A\x47";  // 絵

// Names relative to the game folder are looked up from the current folder,
// which the program sets once at start; the test sets it for its own time.
class GameFolderAsCurrent {
 public:
  explicit GameFolderAsCurrent(const std::string& folder) : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
    clearNativePathCache();
  }
  ~GameFolderAsCurrent() {
    std::filesystem::current_path(m_old);
    clearNativePathCache();
  }

 private:
  std::filesystem::path m_old;
};

TEST_F(NativePathTest, FindsNamesKeptInTheGamesOwnBytesAtEveryLevel) {
  TempDir dir;
  const std::string pngSjis = kHaikeiSoSjis + ".png", pngUtf8 = kHaikeiSoUtf8 + ".png";
  // A plain folder holding a raw name, a raw folder holding a plain name and
  // a UTF-8 one, a UTF-8 folder holding a raw name, raw in raw.
  dir.write("pic/" + pngSjis, "1");
  dir.write(kHaikeiSoSjis + "/a.png", "2");
  dir.write(kHaikeiSoSjis + "/" + kHyouUtf8 + ".png", "3");
  dir.write(kHyouUtf8 + "/" + pngSjis, "4");
  dir.write(kESjis + "/" + kHaikeiSoSjis + "/" + kHyouSjis + ".ogg", "5");
  // Both forms side by side: the UTF-8 one is taken, as before.
  dir.write("both/" + kHyouUtf8 + ".txt", "6");
  dir.write("both/" + kHyouSjis + ".txt", "7");
  // Other case in the ASCII part of a raw name, and full-width letters.
  dir.write("Upper/" + kHaikeiSoSjis + ".PNG", "8");
  dir.write("wide/\x82\x60\x82\x61.txt", "9");  // ＡＢ
  struct Case {
    std::string engineName;  // as the game writes it: Shift_JIS and "\"
    std::string onDisk;      // below the game folder, "" when nothing matches
  } cases[] = {
      {"pic\\" + pngSjis, "pic/" + pngSjis},
      {kHaikeiSoSjis + "\\a.png", kHaikeiSoSjis + "/a.png"},
      {kHaikeiSoSjis + "/a.png", kHaikeiSoSjis + "/a.png"},
      {kHaikeiSoSjis + "\\" + kHyouSjis + ".png", kHaikeiSoSjis + "/" + kHyouUtf8 + ".png"},
      {kHyouSjis + "\\" + pngSjis, kHyouUtf8 + "/" + pngSjis},
      {kESjis + "\\" + kHaikeiSoSjis + "\\" + kHyouSjis + ".ogg", kESjis + "/" + kHaikeiSoSjis + "/" + kHyouSjis + ".ogg"},
      {"both\\" + kHyouSjis + ".txt", "both/" + kHyouUtf8 + ".txt"},
      {"PIC\\" + kHaikeiSoSjis + ".PNG", "pic/" + pngSjis},
      {"upper\\" + pngSjis, "Upper/" + kHaikeiSoSjis + ".PNG"},
      {"WIDE\\\x82\x81\x82\x82.TXT", "wide/\x82\x60\x82\x61.txt"},  // ａｂ
  };
  auto check = [&](const std::string& gamePrefix, const std::string& nativePrefix) {
    for (const Case& c : cases) {
      SCOPED_TRACE(gamePrefix + c.engineName);
      const std::string found = resolveNativePath(gamePrefix + c.engineName);
      EXPECT_EQ(nativePrefix + c.onDisk, found);
      EXPECT_TRUE(std::filesystem::is_regular_file(dir / c.onDisk));
    }
  };
  // Below a folder of the system (the game folder, the save folder), and
  // relative to the game folder, as the program opens loose files.
  rememberNativeFolder(dir.path());
  check(dir.path() + "\\", dir.path() + "/");
  {
    GameFolderAsCurrent current(dir.path());
    check("", "");
    // The second look-up is remembered: no folder is read again.
    const size_t listings = getNativeDirectoryListingCount();
    check("", "");
    EXPECT_EQ(listings, getNativeDirectoryListingCount());
  }
}

TEST_F(NativePathTest, AGameUnpackedWholeInItsOwnBytesIsFoundWithoutReadingFolders) {
  TempDir dir;
  dir.write(kHyouSjis + "/" + kHaikeiSoSjis + "/" + kHyouSjis + ".png", "raw");
  // A UTF-8 folder of the same name beside it (a second unpacking) holds
  // other files: the raw path is still found.
  dir.write(kHyouUtf8 + "/other.png", "utf8");
  rememberNativeFolder(dir.path());
  clearNativePathCache();
  const std::string name = kHyouSjis + "\\" + kHaikeiSoSjis + "\\" + kHyouSjis + ".png";
  EXPECT_EQ(dir / (kHyouSjis + "/" + kHaikeiSoSjis + "/" + kHyouSjis + ".png"), resolveNativePath(dir.path() + "\\" + name));
  {
    GameFolderAsCurrent current(dir.path());
    EXPECT_EQ(kHyouSjis + "/" + kHaikeiSoSjis + "/" + kHyouSjis + ".png", resolveNativePath(name));
  }
  EXPECT_EQ(0u, getNativeDirectoryListingCount());
}

TEST_F(NativePathTest, TrailBytesOfRawNamesAreNeverFoldedAsLetters) {
  // ア is 83 41 and ヂ is 83 61: 41 and 61 are "A" and "a" only as single bytes.
  TempDir dir;
  dir.write("\x83\x61.txt", "ヂ");
  rememberNativeFolder(dir.path());
  EXPECT_EQ(dir / "\xE3\x82\xA2.txt", resolveNativePath(dir.path() + "\\\x83\x41.txt"));
  EXPECT_EQ(dir / "\x83\x61.txt", resolveNativePath(dir.path() + "\\\x83\x61.TXT"));
  // Greek and Cyrillic capitals in Shift_JIS bytes match their small letters
  // (Α 83 9F / α 83 BF, Ж 84 47 / ж 84 77, Ё 84 46 / ё 84 76).
  dir.write("\x83\x9F\x84\x47\x84\x46", "x");
  clearNativePathCache();
  EXPECT_EQ(dir / "\x83\x9F\x84\x47\x84\x46", resolveNativePath(dir.path() + "\\\x83\xBF\x84\x77\x84\x76"));
}

TEST_F(NativePathTest, EucJpGamesFindTheirOwnBytesToo) {
  setFileNameCharsetKind(1);
  // 表 in EUC-JP is C9 BD; ＡＢ is A3 C1 A3 C2, ａｂ A3 E1 A3 E2.
  TempDir dir;
  dir.write("\xC9\xBD/\xA3\xC1\xA3\xC2.png", "e");
  rememberNativeFolder(dir.path());
  EXPECT_EQ(dir / "\xC9\xBD/\xA3\xC1\xA3\xC2.png", resolveNativePath(dir.path() + "\\\xC9\xBD\\\xA3\xC1\xA3\xC2.png"));
  EXPECT_EQ(dir / "\xC9\xBD/\xA3\xC1\xA3\xC2.png", resolveNativePath(dir.path() + "\\\xC9\xBD\\\xA3\xE1\xA3\xE2.PNG"));
  // The Shift_JIS bytes of the same name are not the EUC-JP game's.
  dir.write("\x95\x5C.png", "s");
  clearNativePathCache();
  EXPECT_EQ(dir / "\xE8\xA1\xA8.png", resolveNativePath(dir.path() + "\\\xC9\xBD.png"));
}

TEST_F(NativePathTest, EucJpThreeByteCharactersAreNeverFoldedAsTheTwoByteOnesInsideThem) {
  setFileNameCharsetKind(1);
  // 8F A3 C1 is one character of the three-byte form; its last two bytes
  // alone would be Ａ (A3 C1), whose small letter is A3 E1.
  TempDir dir;
  dir.write("\x8F\xA3\xC1.png", "3");
  rememberNativeFolder(dir.path());
  EXPECT_EQ(dir / "\x8F\xA3\xC1.png", resolveNativePath(dir.path() + "\\\x8F\xA3\xC1.png"));
  EXPECT_EQ(dir / "\x8F\xA3\xE1.png", resolveNativePath(dir.path() + "\\\x8F\xA3\xE1.png"));
  // Two-byte characters of the same game still fold, beside it.
  dir.write("\xA3\xC1x.png", "2");
  clearNativePathCache();
  EXPECT_EQ(dir / "\xA3\xC1x.png", resolveNativePath(dir.path() + "\\\xA3\xE1X.PNG"));
}

TEST_F(NativePathTest, NewFilesInRawFoldersGetTheirUtf8Names) {
  TempDir dir;
  std::filesystem::create_directories(dir / kHaikeiSoSjis);
  rememberNativeFolder(dir.path());
  // What is found is kept; what is missing comes in UTF-8, ready to be made.
  EXPECT_EQ(dir / (kHaikeiSoSjis + "/" + kHyouUtf8 + "/new.dat"),
            resolveNativePath(dir.path() + "\\" + kHaikeiSoSjis + "\\" + kHyouSjis + "\\new.dat"));
}

TEST_F(NativePathTest, RawNamesStayOneComponentWhateverTheirBytes) {
  // ソ (83 5C) followed by ".." is one name of the folder, not a climb; the
  // "\" byte of ソ is no separator in either form. The split that confines
  // names sees ".." only where the look-up does.
  EXPECT_EQ((std::vector<std::string>{"\x83\x5C.."}), splitEngineName("\x83\x5C..", 0));
  EXPECT_EQ((std::vector<std::string>{"\x83\x5C", "..", "x"}), splitEngineName("\x83\x5C\\..\\x", 0));
  TempDir dir;
  dir.write("game/\x83\x5C../x", "inside");
  dir.write("x", "outside");
  rememberNativeFolder(dir / "game");
  EXPECT_EQ(dir / "game/\x83\x5C../x", resolveNativePath(dir / "game" + "\\\x83\x5C..\\x"));
  // A lead byte before "/" (no valid character) keeps its bytes as they
  // are, as before: they are no second form that could reach another folder.
  EXPECT_EQ(dir / "game/\x83/", resolveNativePath(dir / "game" + "\\\x83/"));
}

TEST_F(NativePathTest, NumberedFilesOfARawNameAreFound) {
  // 絵.pfs (8A 47) and its patches, as unpacked from a Windows archive; no
  // patch 000.
  TempDir dir;
  const std::string packSjis = "\x8A\x47.pfs";
  for (const char* suffix : {"", ".001", ".007"}) dir.write("data/" + packSjis + suffix, "p");
  dir.write("data/\x8A\x47.PFS.012", "p");
  rememberNativeFolder(dir.path());
  EXPECT_EQ((std::vector<int>{1, 7, 12}), findNumberedFiles(dir.path() + "\\data\\" + packSjis));
  {
    GameFolderAsCurrent current(dir.path());
    EXPECT_EQ((std::vector<int>{1, 7, 12}), findNumberedFiles("DATA\\" + packSjis));
    EXPECT_EQ("data/\x8A\x47.PFS.012", resolveNativePath("data\\" + packSjis + ".012"));
  }
  // The same with the folder and the pack in UTF-8.
  TempDir utf8;
  for (const char* suffix : {"", ".002"}) utf8.write(std::string("絵/絵.pfs") + suffix, "p");
  rememberNativeFolder(utf8.path());
  EXPECT_EQ((std::vector<int>{2}), findNumberedFiles(utf8.path() + "\\\x8A\x47\\" + packSjis));
}

}  // namespace

// Whether a path lies in a folder, as the disk stands: the folder itself
// and what is below it (made or not yet) do; a sibling whose name begins
// with the folder's, a ".." that climbs out, a link inside that leads out
// and anything in a folder that is not there do not; a link outside that
// leads in does.
TEST_F(NativePathTest, APathLiesInAFolderAsItsLinksLeadNow) {
  TempDir dir;
  dir.write("save/slot1.dat", "s");
  dir.write("saves/other.dat", "o");
  dir.write("outside/x.dat", "x");
  std::filesystem::create_directories(dir / "save/sub");
  std::filesystem::create_symlink(dir / "outside", dir / "save/away");
  std::filesystem::create_symlink(dir / "save", dir / "into");
  const std::string save = dir / "save";
  const struct {
    std::string path, folder;
    bool liesIn;
  } cases[] = {
      {save, save, true},
      {save + "/", save, true},
      {dir / "save/slot1.dat", save, true},
      {dir / "save/slot1.dat", save + "/", true},
      {dir / "save/new/deeper.dat", save, true},
      {dir / "save/sub/../slot2.dat", save, true},
      {dir / "into/slot1.dat", save, true},
      {dir / "save/sub/../../outside/x.dat", save, false},
      {dir / "save/missing/../../x.dat", save, false},
      {dir / "saves/other.dat", save, false},
      {dir / "save/away/x.dat", save, false},
      {dir / "save/away/new.dat", save, false},
      {dir / "outside/x.dat", save, false},
      {dir / "missing/x.dat", dir / "missing", false},
      {"", save, false},
      {dir / "save/slot1.dat", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.liesIn, nativePathLiesIn(c.path, c.folder)) << c.path << " in " << c.folder;
  }
}

// A name joined to a folder leaves it by its text when it is absolute or
// climbs; a ".." inside a multibyte name is no climb.
TEST_F(NativePathTest, AnEngineNameLeavesItsFolderWhenAbsoluteOrClimbing) {
  const struct {
    std::string name;
    bool leaves;
  } cases[] = {
      {"slot1.dat", false},
      {"sub\\slot1.dat", false},
      {"..x\\a..b", false},
      {"\x83\x5C..\\x", false},
      {"..", true},
      {"..\\slot1.dat", true},
      {"sub/../../x", true},
      {"sub\\..", true},
      {"\\x", true},
      {"/x", true},
      {"C:x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.leaves, engineNameLeavesFolder(c.name)) << c.name;
}
