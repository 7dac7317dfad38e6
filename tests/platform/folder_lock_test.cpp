#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/folder_holder.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> lockFolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Two engines of the player on one folder keep each other out; the second
// gets the lock once the first lets go. While held, the lock is a file only
// the player can open; once let go, nothing is left in the folder.
TEST(FolderLockTest, TwoHoldersOfThePlayerKeepEachOtherOutAndLeaveNothingBehind) {
  TempDir folder;
  CFolderLock first;
  ASSERT_EQ(CFolderLock::Result::Held, first.acquire(folder.path(), 0));
  struct stat held {};
  ASSERT_EQ(0, ::stat((folder / CFolderLock::kFileName).c_str(), &held));
  EXPECT_TRUE(S_ISREG(held.st_mode));
  EXPECT_EQ(0600u, held.st_mode & 07777);
  EXPECT_EQ(::geteuid(), held.st_uid);

  CFolderLock second;
  EXPECT_EQ(CFolderLock::Result::Busy, second.acquire(folder.path(), 0));
  EXPECT_EQ(CFolderLock::Result::Busy, second.acquire(folder.path(), 30)) << "waited for, and still held";
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_EQ(std::vector<std::string>{}, lockFolderEntries(folder.path()));
  EXPECT_EQ(CFolderLock::Result::Held, second.acquire(folder.path(), 0));
  EXPECT_EQ(CFolderLock::Result::Busy, first.acquire(folder.path(), 0));
  second.release();
  EXPECT_EQ(std::vector<std::string>{}, lockFolderEntries(folder.path()));
}

// An engine that was killed leaves its lock file; the next takes it over
// (the lock itself ended with the process).
TEST(FolderLockTest, TheFileOfAKilledHolderIsTakenOver) {
  TempDir folder;
  const pid_t child = ::fork();
  if (child == 0) {
    CFolderLock lock;
    ::_exit(lock.acquire(folder.path(), 0) == CFolderLock::Result::Held ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(std::filesystem::exists(folder / CFolderLock::kFileName)) << "_exit ran no destructor";
  CFolderLock next;
  EXPECT_EQ(CFolderLock::Result::Held, next.acquire(folder.path(), 0));
}

// A file under the lock's name that is not the player's own regular file of
// one name (a link to one of the player's files, a second name of one, a
// FIFO, a folder) is no lock: acquiring says why, and the file, whatever it
// leads to, is left exactly as it was (never followed, opened for a mode
// change or chmodded).
TEST(FolderLockTest, AFileUnderTheLockNameThatIsNoLockIsLeftAsItWas) {
  struct Case {
    const char* what;
    CFolderLock::Foreign kind;
  };
  const Case cases[] = {
      {"a symbolic link to the player's file", CFolderLock::Foreign::Link},
      {"a second name of the player's file", CFolderLock::Foreign::SecondName},
      {"a FIFO", CFolderLock::Foreign::NotRegular},
      {"a folder", CFolderLock::Foreign::NotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    TempDir elsewhere;
    const std::string target = elsewhere / "notes.txt";
    elsewhere.write("notes.txt", "the player's");
    ASSERT_EQ(0, ::chmod(target.c_str(), 0644));
    const std::string lock = folder / CFolderLock::kFileName;
    switch (c.kind) {
      case CFolderLock::Foreign::Link:
        ASSERT_EQ(0, ::symlink(target.c_str(), lock.c_str()));
        break;
      case CFolderLock::Foreign::SecondName:
        ASSERT_EQ(0, ::link(target.c_str(), lock.c_str()));
        break;
      default:
        if (std::string(c.what) == "a FIFO")
          ASSERT_EQ(0, ::mkfifo(lock.c_str(), 0644));
        else
          ASSERT_EQ(0, ::mkdir(lock.c_str(), 0755));
        break;
    }
    struct stat before {};
    ASSERT_EQ(0, ::lstat(lock.c_str(), &before));
    CFolderLock holder;
    EXPECT_EQ(CFolderLock::Result::Unsupported, holder.acquire(folder.path(), 0));
    EXPECT_EQ(c.kind, holder.foreign());
    EXPECT_FALSE(holder.held());
    holder.release();
    struct stat after {};
    ASSERT_EQ(0, ::lstat(lock.c_str(), &after)) << "still there";
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_ino, after.st_ino);
    struct stat file {};
    ASSERT_EQ(0, ::stat(target.c_str(), &file));
    EXPECT_EQ(0644u, file.st_mode & 07777);
    EXPECT_EQ(std::filesystem::file_size(target), 12u);
  }
  // The player's own file of one name is a lock, made private.
  TempDir folder;
  const std::string lock = folder / CFolderLock::kFileName;
  folder.write(CFolderLock::kFileName, "");
  ASSERT_EQ(0, ::chmod(lock.c_str(), 0644));
  CFolderLock holder;
  EXPECT_EQ(CFolderLock::Result::Held, holder.acquire(folder.path(), 0));
  EXPECT_EQ(CFolderLock::Foreign::None, holder.foreign());
}

// Whatever another local user holds on the player's folder, the player's
// engine gets its lock (or, where that user has put a file of their own
// under the lock's name, goes on without one): another user never keeps
// the player's saves out. The folder is readable by all, as game folders
// are.
TEST(FolderLockTest, NothingAnotherUserHoldsKeepsThePlayerOut) {
  struct Row {
    const char* what;
    bool anotherUser;
    FolderHolder::Holds holds;
    mode_t folderMode;
    bool holderHolds;  // what the holder gets
    CFolderLock::Result player;
  };
  const Row rows[] = {
      {"a lock on the folder itself, which any reader can take", false, FolderHolder::Holds::TheFolderItself, 0755,
       true, CFolderLock::Result::Held},
      {"another user's lock on the folder itself", true, FolderHolder::Holds::TheFolderItself, 0755, true,
       CFolderLock::Result::Held},
      {"another user after the lock file, in a folder only the player writes", true,
       FolderHolder::Holds::TheLockFile, 0755, false, CFolderLock::Result::Held},
      {"another user's own lock file, in a folder all may write", true, FolderHolder::Holds::TheLockFile, 0777, true,
       CFolderLock::Result::Unsupported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.anotherUser && !FolderHolder::canBeAnotherUser()) {
      std::printf("skipped (needs root to be another user): %s\n", row.what);
      continue;
    }
    TempDir folder;
    ASSERT_EQ(0, ::chmod(folder.path().c_str(), row.folderMode));
    FolderHolder holder(folder.path(), row.holds, row.anotherUser);
    ASSERT_EQ(row.holderHolds, holder.holds());
    CFolderLock player;
    EXPECT_EQ(row.player, player.acquire(folder.path(), 0));
    // And again while the player holds it: the other user's attempts come
    // to nothing.
    if (player.held()) {
      FolderHolder late(folder.path(), FolderHolder::Holds::TheLockFile, row.anotherUser);
      if (row.anotherUser) {
        EXPECT_FALSE(late.holds());
      }
    }
  }
}

}  // namespace
