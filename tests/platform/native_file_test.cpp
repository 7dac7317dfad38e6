#include "platform/native_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
    EXPECT_EQ(readAll(dir / "save.dat"), "old");
    ASSERT_FALSE(file.finishWriting());
    EXPECT_EQ(readAll(file.temporary()), "new");  // a caller may check the bytes here
    ASSERT_FALSE(file.commit());
  }
  EXPECT_EQ(readAll(dir / "save.dat"), "new");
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
  EXPECT_EQ(readAll(dir / "a.png"), "old");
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
  EXPECT_EQ(readAll(outside / "victim"), "keep");
  EXPECT_EQ(readAll(dir / "bg.png"), "new");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"bg.png"}));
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
  EXPECT_EQ(readAll(dir / "got.bin"), "second");
  ASSERT_FALSE(first.commit());
  EXPECT_EQ(readAll(dir / "got.bin"), "first");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"got.bin"}));
}

}  // namespace
