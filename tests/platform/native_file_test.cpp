#include "platform/native_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/native_path.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileReplacementTest, TheTargetChangesOnlyAtCommitAndNothingElseStays) {
  TempDir dir;
  dir.write("save.dat", "old");
  dir.write("save.dat.partial", "left by a writer that was killed");
  {
    CFileReplacement file(dir / "save.dat");
    ASSERT_FALSE(file.open());
    ASSERT_FALSE(file.write("ne", 2));
    ASSERT_FALSE(file.write("w", 1));
    EXPECT_EQ(readFileBytes(dir / "save.dat"), "old");
    ASSERT_FALSE(file.finishWriting());
    EXPECT_EQ(readFileBytes(file.temporary()), "new");  // a caller may check the bytes here
    ASSERT_FALSE(file.commit());
  }
  EXPECT_EQ(readFileBytes(dir / "save.dat"), "new");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"save.dat"}));
}

TEST(FileReplacementTest, AnythingButACommitLeavesTheTargetAndRemovesTheTemporary) {
  TempDir dir;
  dir.write("a.png", "old");
  {
    CFileReplacement dropped(dir / "a.png");
    ASSERT_FALSE(dropped.open());
    ASSERT_FALSE(dropped.write("half", 4));
  }
  {
    CFileReplacement abandoned(dir / "a.png");
    ASSERT_FALSE(abandoned.open());
    abandoned.abandon();
    EXPECT_TRUE(abandoned.write("x", 1));
    EXPECT_TRUE(abandoned.commit());
  }
  EXPECT_EQ(readFileBytes(dir / "a.png"), "old");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a.png"}));

  CFileReplacement missingFolder(dir / "no/such/a.png");
  EXPECT_TRUE(missingFolder.open());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(missingFolder.commit());
}

TEST(FileReplacementTest, APlantedLinkUnderTheTemporaryNameIsNeverFollowed) {
  TempDir dir;
  TempDir outside;
  outside.write("victim", "keep");
  std::filesystem::create_symlink(outside / "victim", dir / "bg.png.partial");
  CFileReplacement file(dir / "bg.png");
  ASSERT_FALSE(file.open());
  ASSERT_FALSE(file.write("new", 3));
  ASSERT_FALSE(file.commit());
  EXPECT_EQ(readFileBytes(outside / "victim"), "keep");
  EXPECT_EQ(readFileBytes(dir / "bg.png"), "new");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"bg.png"}));
}

// A player who links a save into a synced folder keeps the link: the file
// it names gets the bytes, relative links, chains and links to a file not
// made yet alike. A link another user made is replaced as a plain name is.
TEST(FileReplacementTest, ALinkedTargetStaysALinkAndItsFileIsReplaced) {
  struct Case {
    const char* what;
    std::string link;   // what save.dat links to
    std::string named;  // the file that gets the bytes, in `synced`
    bool othersLink = false;
  };
  TempDir dir;
  TempDir synced;
  const Case cases[] = {
      {"absolute", synced / "save.dat", "save.dat"},
      {"relative", "../" + std::filesystem::path(synced.path()).filename().string() + "/save.dat",
       "save.dat"},
      {"through a second link", synced / "hop", "save.dat"},
      {"to a file not made yet", synced / "new.dat", "new.dat"},
      {"another user's link", synced / "save.dat", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "save.dat");
    std::filesystem::remove(synced / "new.dat");
    synced.write("save.dat", "old");
    std::filesystem::remove(synced / "hop");
    std::filesystem::create_symlink("save.dat", synced / "hop");
    std::filesystem::create_symlink(c.link, dir / "save.dat");
    if (c.othersLink && ::lchown((dir / "save.dat").c_str(), 12345, 12345) != 0) continue;
    CFileReplacement file(dir / "save.dat");
    ASSERT_FALSE(file.open());
    ASSERT_FALSE(file.write("new", 3));
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(readFileBytes(dir / "save.dat"), "new");
    if (c.othersLink) {
      EXPECT_FALSE(std::filesystem::is_symlink(dir / "save.dat"));
      EXPECT_EQ(readFileBytes(synced / "save.dat"), "old");
    } else {
      EXPECT_TRUE(std::filesystem::is_symlink(dir / "save.dat"));
      EXPECT_EQ(readFileBytes(synced / c.named), "new");
      EXPECT_TRUE(std::filesystem::is_symlink(synced / "hop"));
    }
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"save.dat"}));
  }
  // A chain of links that never ends names no file.
  std::filesystem::remove(dir / "save.dat");
  std::filesystem::create_symlink("loop.dat", dir / "save.dat");
  std::filesystem::create_symlink("save.dat", dir / "loop.dat");
  CFileReplacement loop(dir / "save.dat");
  EXPECT_TRUE(loop.open());
  EXPECT_EQ(errno, ELOOP);
}

// A file written over keeps its permission bits, whatever the umask; a new
// one takes the usual mode narrowed by the umask.
TEST(FileReplacementTest, AReplacedFileKeepsItsMode) {
  namespace fs = std::filesystem;
  TempDir dir;
  const mode_t umask = ::umask(022);
  for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                               fs::perms::owner_read}) {
    dir.write("save.dat", "old");
    fs::permissions(dir / "save.dat", mode);
    CFileReplacement file(dir / "save.dat");
    ASSERT_FALSE(file.open());
    ASSERT_FALSE(file.write("new", 3));
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(readFileBytes(dir / "save.dat"), "new");
    EXPECT_EQ(fs::status(dir / "save.dat").permissions() & fs::perms::all, mode);
    fs::remove(dir / "save.dat");
  }
  CFileReplacement fresh(dir / "fresh.dat");
  ASSERT_FALSE(fresh.open());
  ASSERT_FALSE(fresh.commit());
  EXPECT_EQ(fs::status(dir / "fresh.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ::umask(umask);
}

// Whatever stands under the temporary's usual name and cannot be removed
// (a folder) does not keep the file from being saved, now or later; nor
// does a target name too long to take ".partial".
TEST(FileReplacementTest, AFolderUnderTheTemporaryNameTakesAnotherName) {
  TempDir dir;
  std::filesystem::create_directories(std::filesystem::path(dir / "save.dat.partial") / "inside");
  const std::string longName(250, 'x');
  for (const std::string& name : {std::string("save.dat"), std::string("save.dat"), longName}) {
    SCOPED_TRACE(name.size());
    CFileReplacement file(dir / name);
    ASSERT_FALSE(file.open()) << std::strerror(errno);
    ASSERT_FALSE(file.write("new", 3));
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(readFileBytes(dir / name), "new");
  }
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"save.dat", "save.dat.partial", longName}));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(dir / "save.dat.partial") / "inside"));
}

TEST(FileReplacementTest, TwoWritersOfOneTargetEachPutTheirOwnBytesInPlace) {
  TempDir dir;
  CFileReplacement first(dir / "got.bin");
  CFileReplacement second(dir / "got.bin");
  ASSERT_FALSE(first.open());
  ASSERT_FALSE(second.open());
  EXPECT_NE(first.temporary(), second.temporary());
  ASSERT_FALSE(first.write("first", 5));
  ASSERT_FALSE(second.write("second", 6));
  ASSERT_FALSE(second.commit());
  EXPECT_EQ(readFileBytes(dir / "got.bin"), "second");
  ASSERT_FALSE(first.commit());
  EXPECT_EQ(readFileBytes(dir / "got.bin"), "first");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"got.bin"}));
}

// Windows games name their files in any case. Whatever the engine makes,
// renames or removes is seen at once by a name in another case, though
// the folder's listing was read (and a look-up missed) before.
// A small file the engine keeps for itself is read whole only when it is a
// regular file within the limit; nothing else is waited on, followed or
// read past the limit.
TEST(SmallFileReadTest, OnlyARegularFileWithinTheLimitIsRead) {
  TempDir dir;
  constexpr size_t kLimit = 16;
  dir.write("empty", "");
  dir.write("exact", std::string(kLimit, 'x'));
  dir.write("over", std::string(kLimit + 1, 'x'));
  dir.write("huge", std::string(1 << 20, 'x'));
  ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "exact", dir / "link");
  struct Row {
    const char* name;
    SmallFileRead result;
    size_t size;
  };
  const Row rows[] = {
      {"empty", SmallFileRead::Read, 0},        {"exact", SmallFileRead::Read, kLimit},
      {"over", SmallFileRead::TooLarge, 0},     {"huge", SmallFileRead::TooLarge, 0},
      {"fifo", SmallFileRead::NotRegular, 0},   {"folder", SmallFileRead::NotRegular, 0},
      {"link", SmallFileRead::NotRegular, 0},   {"missing", SmallFileRead::Missing, 0},
      {"exact/below", SmallFileRead::Missing, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = "left over";
    EXPECT_EQ(row.result, readSmallNativeFile(dir / row.name, kLimit, bytes));
    EXPECT_EQ(row.size, bytes.size());
    if (row.result == SmallFileRead::Read) {
      EXPECT_EQ(readFileBytes(dir / row.name), bytes);
    }
  }
}

TEST(NativeFileChangesTest, WhatTheEngineChangesIsSeenAtOnceInAnyCase) {
  TempDir dir;
  dir.write("old.dat", "o");
  dir.write("gone.dat", "g");
  rememberNativeFolder(dir.path());
  clearNativePathCache();
  auto resolve = [&](const std::string& name) { return resolveNativePath(dir.path() + "\\" + name); };
  for (const char* name : {"NEW.DAT", "NEW.DAT.PARTIAL", "SUB", "ASIDE.DAT", "LATE.DAT.PARTIAL"})
    EXPECT_EQ(resolve(name), dir / name) << "missing before";
  EXPECT_EQ(resolve("OLD.DAT"), dir / "old.dat");
  EXPECT_EQ(resolve("GONE.DAT"), dir / "gone.dat");

  {
    CFileReplacement file(dir / "New.dat");
    ASSERT_FALSE(file.open());
    // A caller that checks the bytes finds the temporary by the game's name.
    EXPECT_EQ(resolve("NEW.DAT.PARTIAL"), file.temporary());
    ASSERT_FALSE(file.write("n", 1));
    ASSERT_FALSE(file.commit());
  }
  EXPECT_EQ(resolve("NEW.DAT"), dir / "New.dat");
  EXPECT_EQ(resolve("NEW.DAT.PARTIAL"), dir / "NEW.DAT.PARTIAL") << "the temporary has gone";
  {
    CFileReplacement abandoned(dir / "Late.dat");
    ASSERT_FALSE(abandoned.open());
    EXPECT_EQ(resolve("LATE.DAT.PARTIAL"), dir / "Late.dat.partial");
  }
  EXPECT_EQ(resolve("LATE.DAT.PARTIAL"), dir / "LATE.DAT.PARTIAL");

  ASSERT_FALSE(makeNativeDirectory(dir / "Sub"));
  EXPECT_EQ(resolve("SUB"), dir / "Sub");
  ASSERT_FALSE(renameNativeFile(dir / "old.dat", dir / "Aside.dat"));
  EXPECT_EQ(resolve("ASIDE.DAT"), dir / "Aside.dat");
  EXPECT_EQ(resolve("OLD.DAT"), dir / "OLD.DAT");
  ASSERT_FALSE(removeNativeFile(dir / "gone.dat"));
  EXPECT_EQ(resolve("GONE.DAT"), dir / "GONE.DAT");
  EXPECT_TRUE(removeNativeFile(dir / "gone.dat"));
  EXPECT_EQ(errno, ENOENT);
  clearNativePathCache();
}

// A change is told for its own folder alone, under whatever name the
// engine wrote it ("a/../a" is the folder "a"): the listings of other
// folders stay cached.
TEST(NativeFileChangesTest, AChangeIsReadAgainOnlyInItsOwnFolder) {
  TempDir dir;
  dir.write("a/x.dat", "x");
  dir.write("b/y.dat", "y");
  rememberNativeFolder(dir.path());
  clearNativePathCache();
  auto resolve = [&](const std::string& name) { return resolveNativePath(dir.path() + "\\" + name); };
  EXPECT_EQ(resolve("A\\NEW.DAT"), dir / "a/NEW.DAT");
  EXPECT_EQ(resolve("B\\Y.DAT"), dir / "b/y.dat");
  const size_t listings = getNativeDirectoryListingCount();
  CFileReplacement file(dir / "a/../a/New.dat");
  ASSERT_FALSE(file.open());
  ASSERT_FALSE(file.commit());
  EXPECT_EQ(resolve("A\\NEW.DAT"), dir / "a/New.dat");
  EXPECT_EQ(resolve("B\\Y.DAT"), dir / "b/y.dat");
  EXPECT_EQ(getNativeDirectoryListingCount(), listings + 1) << "only the folder \"a\" is read again";
  clearNativePathCache();
}

}  // namespace
