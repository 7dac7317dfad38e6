#include "foundation/file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/lead_bytes.h"
#include "platform/native_path.h"
#include "support/temp_dir.h"

namespace {

std::string readAll(CFile& f) {
  std::string out;
  char buffer[7];
  size_t n;
  while ((n = f.read(buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

TEST(File, ClosedFileAnswersHarmlessly) {
  CFile f;
  char b[4];
  EXPECT_EQ(0u, f.read(b, 4));
  EXPECT_TRUE(f.seek(0, 0));
  EXPECT_EQ(-1, f.tell());
  EXPECT_EQ(-1, f.getSize());
  EXPECT_EQ(-1, f.close());
  EXPECT_EQ("", f.getName());
}

TEST(File, OpenReadSeekAndSize) {
  TempDir dir;
  dir.write("a.bin", "0123456789");
  CFile f;
  ASSERT_FALSE(f.open(dir / "a.bin"));
  EXPECT_EQ(dir / "a.bin", f.getName());
  EXPECT_FALSE(f.seek(3, 0));
  EXPECT_EQ(10, f.getSize());
  EXPECT_EQ(3, f.tell());  // getSize keeps the position
  EXPECT_FALSE(f.seek(2, 1));
  EXPECT_EQ(5, f.tell());
  EXPECT_FALSE(f.seek(-1, 2));
  EXPECT_EQ("9", readAll(f));
  EXPECT_TRUE(f.seek(0, 3));
  EXPECT_EQ(0, f.close());
  EXPECT_EQ("", f.getName());
}

TEST(File, FailedOpenLeavesTheObjectClosed) {
  TempDir dir;
  dir.write("a.bin", "abc");
  std::filesystem::create_directories(dir / "folder");
  CFile f;
  ASSERT_FALSE(f.open(dir / "a.bin"));
  EXPECT_TRUE(f.open(dir / "missing.bin"));
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ("", f.getName());
  // A directory opens with fopen on Linux; it must not open here.
  EXPECT_TRUE(f.open(dir / "folder"));
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(-1, f.getSize());
}

// A FIFO, unlike a folder, would hold an open (and every read) until a
// writer came; it is refused at once, with one line naming it.
TEST(File, AFifoIsRefusedWithoutWaitingAndSaidOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  ASSERT_EQ(0, ::mkfifo((dir / "pipe.iet").c_str(), 0600));
  EXPECT_EXIT(
      {
        ::alarm(10);
        ::testing::internal::CaptureStderr();
        CFile f;
        const bool failed = f.open(dir / "pipe.iet");
        const std::string log = ::testing::internal::GetCapturedStderr();
        std::_Exit(failed && !f.isOpen() && log == dir / "pipe.iet" + " is not a regular file and is not read.\n"
                       ? 0
                       : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// The script's prefetch and its load both try the start-up script: a FIFO
// in its place is said once, not once a try.
TEST(File, AFifoTriedAgainIsSaidOnlyTheFirstTime) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  ASSERT_EQ(0, ::mkfifo((dir / "again.iet").c_str(), 0600));
  EXPECT_EXIT(
      {
        ::alarm(10);
        ::testing::internal::CaptureStderr();
        CFile first;
        CFile second;
        const bool failed = first.open(dir / "again.iet") && second.open(dir / "again.iet");
        const std::string log = ::testing::internal::GetCapturedStderr();
        std::_Exit(failed && log == dir / "again.iet" + " is not a regular file and is not read.\n" ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(File, CopiesHaveTheirOwnHandle) {
  TempDir dir;
  dir.write("a.bin", "abcdef");
  auto original = std::make_shared<CFile>();
  ASSERT_FALSE(original->open(dir / "a.bin"));
  ASSERT_FALSE(original->seek(2, 0));
  std::shared_ptr<CFile> copy = original->clone(true);
  std::shared_ptr<CFile> blank = original->clone(false);
  EXPECT_FALSE(blank->isOpen());
  EXPECT_EQ(2, copy->tell());
  EXPECT_EQ(original->getName(), copy->getName());
  original.reset();  // closes only its own handle
  EXPECT_EQ("cdef", readAll(*copy));
  CFile assigned;
  assigned = *copy;
  EXPECT_EQ(6, assigned.tell());
  EXPECT_EQ(0, copy->close());
  EXPECT_FALSE(assigned.seek(0, 0));
  EXPECT_EQ("abcdef", readAll(assigned));
}

TEST(File, FactoryMakesUnopenedFiles) {
  CFileFactory factory;
  auto f = factory.create();
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->isOpen());
}

TEST(File, OpensNamesWithBackslashesAndOtherCase) {
  TempDir dir;
  dir.write("Scenario/Main.IET", "text");
  clearNativePathCache();
  CFile f;
  ASSERT_FALSE(f.open(dir.path() + "\\scenario\\main.iet"));
  EXPECT_EQ("text", readAll(f));
}

TEST(CreateFileForWriting, CreatesFoldersAndTheFile) {
  TempDir dir;
  EXPECT_FALSE(createFileForWriting(dir.path() + "\\save\\sub\\game1.dat", nullptr));
  EXPECT_EQ(0u, std::filesystem::file_size(dir / "save/sub/game1.dat"));
  FILE* out = nullptr;
  EXPECT_FALSE(createFileForWriting(dir.path() + "/fwd/x.dat", &out));
  ASSERT_NE(nullptr, out);
  std::fputs("hi", out);
  std::fclose(out);
  EXPECT_EQ(2u, std::filesystem::file_size(dir / "fwd/x.dat"));
  // An existing folder is reused whatever the case of the name.
  EXPECT_FALSE(createFileForWriting(dir.path() + "\\SAVE\\Sub\\game2.dat", nullptr));
  EXPECT_TRUE(std::filesystem::exists(dir / "save/sub/game2.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "SAVE"));
  // A file name that is a folder cannot be created.
  EXPECT_TRUE(createFileForWriting(dir.path() + "\\save", nullptr));
  EXPECT_TRUE(createFileForWriting(dir.path() + "\\save\\", nullptr));
}

TEST(CreateFileForWriting, KeepsShiftJisFolderNamesWhole) {
  TempDir dir;
  // 表 (95 5C) ends in the "\" byte; its folder is made once, whole, in UTF-8.
  EXPECT_FALSE(createFileForWriting(dir.path() + "\\\x95\x5C\\a.dat", nullptr));
  EXPECT_TRUE(std::filesystem::exists(dir / "\xE8\xA1\xA8/a.dat"));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
  // A lead byte at the very end of the name is not followed past the end.
  EXPECT_FALSE(createFileForWriting(dir.path() + "\\b\x95", nullptr));
}

// A folder of the system (UTF-8, or Shift_JIS bytes kept by an archive
// unpacked on Linux) whose last byte is a lead byte of the game's charset
// must not swallow the "\" that a join puts after it; only the game's
// name below it is split and converted. Every way in (open, create, times,
// nested joins, the folder on its own) finds the same file.
TEST(CreateFileForWriting, FoldersOfTheSystemEndWhereTheJoinPutsTheirSeparator) {
  struct Case {
    std::string folder;  // name on disk
    int kind;
    std::string name;    // the game's, in its charset
    std::string onDisk;  // where the file must be, below the folder
  } cases[] = {
      // ブ ends in 96, 語 in 9E: Shift_JIS lead bytes.
      {"ゲームブ", kCharsetShiftJis, "\x83\x5A\x81\x5B\x83\x75\\a.dat", "セーブ/a.dat"},
      {"語", kCharsetShiftJis, "\x95\x5C.dat", "表.dat"},
      {"ゲームブ", kCharsetUtf8, "セーブ\\データ\\a.dat", "セーブ/データ/a.dat"},
      // ソ in Shift_JIS bytes on disk (83 5C): whole, also in a UTF-8 game.
      {"\x83\x5C", kCharsetUtf8, "a.dat", "a.dat"},
      {"\x83\x5C", kCharsetShiftJis, "b\\c.dat", "b/c.dat"},
      {"plain", kCharsetShiftJis, "A\\b.dat", "A/b.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.name);
    TempDir dir;
    std::filesystem::create_directory(dir / c.folder);
    const std::string folder = dir / c.folder;
    setFileNameCharsetKind(c.kind);
    clearNativePathCache();
    EXPECT_EQ(0, createFileForWriting(joinEngineName(folder, c.name), nullptr));
    EXPECT_EQ(folder + "/" + c.onDisk, resolveNativePath(joinEngineName(folder, c.name)));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + c.onDisk));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()))
        << "nothing beside the folder";
    CFile f;
    EXPECT_FALSE(f.open(nameInFolder(folder, c.name)));
    EXPECT_NE(0, getFileModifiedTime(joinEngineName(folder, c.name), nullptr));
    EXPECT_EQ(folder, resolveNativePath(folder));
    // A name joined again goes on in the game's charset: it is no folder
    // of the system.
    const size_t cut = c.name.rfind('\\');
    if (cut != std::string::npos) {
      const std::string below = joinEngineName(folder, c.name.substr(0, cut));
      EXPECT_EQ(folder + "/" + c.onDisk, resolveNativePath(joinEngineName(below, c.name.substr(cut + 1))));
    }
  }
  setFileNameCharsetKind(kCharsetShiftJis);
  clearNativePathCache();
  // Below such a folder names are still found whatever their case.
  TempDir dir;
  dir.write("ゲームブ/Save/File.dat", "x");
  EXPECT_EQ(dir / "ゲームブ/Save/File.dat", resolveNativePath(joinEngineName(dir / "ゲームブ", "SAVE\\file.DAT")));
  clearNativePathCache();
}

// Files a player copied from Windows, or unpacked with unzip or 7z, keep
// their names' Shift_JIS bytes on disk. They are read and written over
// under those names, at every level; a file made anew beside them gets
// its UTF-8 name, and nothing is made twice.
TEST(CreateFileForWriting, WritesOverFilesNamedInTheGamesOwnBytes) {
  const std::string saveSjis = "\x83\x5A\x81\x5B\x83\x75";             // セーブ
  const std::string slotSjis = "\x83\x58\x83\x8D\x83\x62\x83\x67.dat";  // スロット.dat
  const std::string newSjis = "\x90\x56\x8B\x4B.dat";                  // 新規.dat
  setFileNameCharsetKind(kCharsetShiftJis);
  for (const bool belowSystemFolder : {true, false}) {
    SCOPED_TRACE(belowSystemFolder ? "below the game folder" : "relative to the current folder");
    TempDir dir;
    dir.write(saveSjis + "/" + slotSjis, "old");
    dir.write("plain/" + slotSjis, "old");
    const std::filesystem::path before = std::filesystem::current_path();
    if (!belowSystemFolder) std::filesystem::current_path(dir.path());
    clearNativePathCache();
    auto name = [&](const std::string& game) { return belowSystemFolder ? joinEngineName(dir.path(), game) : game; };
    for (const std::string& folder : {saveSjis, std::string("plain"), std::string("PLAIN")}) {
      const std::string slot = name(folder + "\\" + slotSjis);
      CFile f;
      ASSERT_FALSE(f.open(slot));
      EXPECT_EQ("old", readAll(f));
      f.close();
      EXPECT_NE(0, getFileModifiedTime(slot, nullptr));
      FILE* out = nullptr;
      ASSERT_FALSE(createFileForWriting(slot, &out));
      std::fputs("new", out);
      std::fclose(out);
      ASSERT_FALSE(f.open(slot));
      EXPECT_EQ("new", readAll(f));
      f.close();
      // A new name below a folder in the game's bytes.
      ASSERT_FALSE(createFileForWriting(name(folder + "\\" + newSjis), nullptr));
      ASSERT_FALSE(createFileForWriting(name(folder + "\\" + saveSjis + "\\" + newSjis), nullptr));
      std::fstream(dir / (saveSjis + "/" + slotSjis), std::ios::out | std::ios::binary) << "old";
      std::fstream(dir / ("plain/" + slotSjis), std::ios::out | std::ios::binary) << "old";
      clearNativePathCache();
    }
    for (const std::string& folder : {saveSjis, std::string("plain")}) {
      std::set<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir / folder)) names.insert(entry.path().filename());
      EXPECT_EQ((std::set<std::string>{slotSjis, "新規.dat", "セーブ"}), names) << folder;
      EXPECT_TRUE(std::filesystem::is_regular_file(dir / (folder + "/セーブ/新規.dat")));
    }
    std::set<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) top.insert(entry.path().filename());
    EXPECT_EQ((std::set<std::string>{saveSjis, "plain"}), top);
    std::filesystem::current_path(before);
  }
  clearNativePathCache();
}

// A file replaced by the game's name for it goes where that name leads:
// folders made as needed, names converted to UTF-8 when new, an existing
// file found in any case or in the game's own bytes, a save the player
// linked elsewhere written through the link. Any spelling of the name
// finds the new bytes at once, though it was looked up before the write.
TEST(EngineFileReplacement, GoesWhereTheGamesNameLeadsAndIsFoundAtOnce) {
  namespace fs = std::filesystem;
  const std::string saveSjis = "\x83\x5A\x81\x5B\x83\x75";  // セーブ
  const std::string hyouSjis = "\x95\x5C";                  // 表, its trail byte "\"
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // on disk before, below the folder
    std::string name;                                         // the game's, below the folder
    std::string other;                                        // another spelling of it
    std::string onDisk;                                       // the file that gets the bytes
  };
  const Case cases[] = {
      {"a new file in new folders", {}, saveSjis + "\\" + hyouSjis + "\\slot.dat", saveSjis + "\\" + hyouSjis + "\\SLOT.DAT",
       "セーブ/表/slot.dat"},
      {"an existing file in another case", {{"Save/Slot.dat", "old"}}, "SAVE\\slot.DAT", "save\\SLOT.dat",
       "Save/Slot.dat"},
      {"an existing file in the game's bytes", {{saveSjis + "/" + hyouSjis + ".dat", "old"}},
       saveSjis + "\\" + hyouSjis + ".dat", saveSjis + "\\" + hyouSjis + ".DAT", saveSjis + "/" + hyouSjis + ".dat"},
      {"a save the player linked elsewhere", {{"elsewhere/real.dat", "old"}}, "linked.dat", "LINKED.DAT",
       "elsewhere/real.dat"},
  };
  setFileNameCharsetKind(kCharsetShiftJis);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [file, bytes] : c.files) dir.write(file, bytes);
    if (c.name == "linked.dat") fs::create_symlink(dir / "elsewhere/real.dat", dir / "linked.dat");
    clearNativePathCache();
    CFile before;
    EXPECT_EQ(before.open(joinEngineName(dir.path(), c.other)), c.files.empty());
    before.close();

    CEngineFileReplacement file(joinEngineName(dir.path(), c.name));
    ASSERT_FALSE(file.open());
    ASSERT_FALSE(file.write("new", 3));
    ASSERT_FALSE(file.commit());

    EXPECT_EQ(readFileBytes(dir / c.onDisk), "new");
    CFile after;
    ASSERT_FALSE(after.open(joinEngineName(dir.path(), c.other)));
    EXPECT_EQ(readAll(after), "new");
    std::vector<std::string> everything;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      everything.push_back(fs::relative(entry.path(), dir.path()).string());
    std::sort(everything.begin(), everything.end());
    const size_t levels = static_cast<size_t>(std::count(c.onDisk.begin(), c.onDisk.end(), '/'));
    EXPECT_EQ(everything.size(), 1 + levels + (c.name == "linked.dat" ? 1 : 0))
        << "nothing made twice, no temporary left: " << ::testing::PrintToString(everything);
  }
  TempDir dir;
  for (const std::string& name : {std::string(), dir.path() + "\\save\\"}) {
    CEngineFileReplacement noFile(name);
    EXPECT_TRUE(noFile.open()) << name;
    EXPECT_TRUE(noFile.write("x", 1));
    EXPECT_TRUE(noFile.commit());
  }
  EXPECT_FALSE(fs::exists(dir / "save"));
  clearNativePathCache();
}

class ModifiedTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_hadTz = tz != nullptr;
    if (tz) m_oldTz = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz) {
      setenv("TZ", m_oldTz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool m_hadTz = false;
  std::string m_oldTz;
};

TEST_F(ModifiedTime, ReturnsTheRealTimeInSummerAndWinter) {
  TempDir dir;
  dir.write("f.dat", "x");
  struct Case {
    time_t when;
    int hour, mday, mon, isdst;
  } cases[] = {
      {1719835200, 14, 1, 6, 1},  // 2024-07-01 12:00:00 UTC, 14:00 summer time
      {1704110400, 13, 1, 0, 0},  // 2024-01-01 12:00:00 UTC, 13:00 standard time
  };
  for (const Case& c : cases) {
    struct timespec times[2] = {{c.when, 0}, {c.when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / "f.dat").c_str(), times, 0));
    struct tm fields {};
    EXPECT_EQ(c.when, getFileModifiedTime(dir / "f.dat", &fields));
    EXPECT_EQ(c.hour, fields.tm_hour);
    EXPECT_EQ(0, fields.tm_min);
    EXPECT_EQ(c.mday, fields.tm_mday);
    EXPECT_EQ(c.mon, fields.tm_mon);
    EXPECT_EQ(124, fields.tm_year);
    EXPECT_EQ(c.isdst, fields.tm_isdst);
  }
}

TEST_F(ModifiedTime, MissingFilesAndFoldersGiveZero) {
  TempDir dir;
  struct tm fields {};
  fields.tm_year = 77;
  EXPECT_EQ(0, getFileModifiedTime(dir / "missing", &fields));
  EXPECT_EQ(0, getFileModifiedTime(dir.path(), &fields));
  EXPECT_EQ(77, fields.tm_year);
  EXPECT_EQ(0, getFileModifiedTime(dir / "missing", nullptr));
}

}  // namespace
