#include "foundation/save_folder_gate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "platform/native_file.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

class SaveFolderGateTest : public ::testing::Test {
 protected:
  void TearDown() override { CSaveFolderGate::get().release(); }
  CSaveFolderGate& gate = CSaveFolderGate::get();
};

// The game started twice: the second engine writes nothing while the
// first has the folder, asks again before every write, and writes from the
// moment the first has gone; then it holds the folder itself. Its first
// refusal, and only that, is there to be told.
TEST_F(SaveFolderGateTest, ASecondEngineWritesOnceTheFirstHasLetGo) {
  TempDir folder;
  CFolderLock first;
  ASSERT_EQ(CFolderLock::Result::Held, first.acquire(folder.path(), 0));
  EXPECT_EQ(CFolderLock::Result::Busy, gate.claim(folder.path()));
  EXPECT_EQ(folder.path(), gate.folder());
  EXPECT_EQ(CSaveFolderGate::Refusal::None, gate.takeRefusal()) << "nothing was refused yet";
  EXPECT_FALSE(gate.admits());
  EXPECT_FALSE(gate.admits());
  EXPECT_EQ(CSaveFolderGate::Refusal::First, gate.takeRefusal());
  EXPECT_EQ(CSaveFolderGate::Refusal::None, gate.takeRefusal()) << "told once";

  first.release();
  EXPECT_TRUE(gate.admits());
  EXPECT_EQ(CFolderLock::Result::Busy, first.acquire(folder.path(), 0)) << "the second holds it now";
  EXPECT_TRUE(gate.admits());
  EXPECT_EQ(CSaveFolderGate::Refusal::None, gate.takeRefusal());

  gate.release();
  EXPECT_EQ("", gate.folder());
  EXPECT_EQ(CFolderLock::Result::Held, first.acquire(folder.path(), 0));
  EXPECT_TRUE(gate.admits()) << "nothing claimed: nothing gated";
}

TEST_F(SaveFolderGateTest, TheFirstEngineAndAFolderWithoutLocksAlwaysWrite) {
  TempDir folder;
  EXPECT_EQ(CFolderLock::Result::Held, gate.claim(folder.path()));
  EXPECT_TRUE(gate.admits());
  // A folder that takes no file cannot keep anyone out.
  EXPECT_EQ(CFolderLock::Result::Unsupported, gate.claim(folder / "missing"));
  EXPECT_TRUE(gate.admits());
  EXPECT_EQ(CSaveFolderGate::Refusal::None, gate.takeRefusal());
}

// Whoever writes, the file layer asks the gate: while the first engine
// has the folder, nothing of the second makes, replaces, removes or renames
// an entry there (also by a name that leads in through a link), and writes
// elsewhere go ahead. These are not saves the player asked for: nothing is
// kept to be told. Once the first has gone they go ahead.
TEST_F(SaveFolderGateTest, EveryChangeOfTheFileLayerInTheFolderWaitsForTheFirstToLetGo) {
  TempDir folder;
  TempDir elsewhere;
  folder.write("slot1.dat", "the first's");
  elsewhere.write("outside.txt", "x");
  ASSERT_EQ(0, ::symlink(folder.path().c_str(), (elsewhere / "into").c_str()));
  CFolderLock first;
  ASSERT_EQ(CFolderLock::Result::Held, first.acquire(folder.path(), 0));
  ASSERT_EQ(CFolderLock::Result::Busy, gate.claim(folder.path()));

  auto replace = [](const std::string& path) {
    CEngineFileReplacement file(path);
    return file.open() || file.write("new", 3) || file.commit();
  };
  EXPECT_TRUE(replace(folder / "slot1.dat"));
  EXPECT_TRUE(replace(elsewhere / "into/slot2.dat")) << "through a link";
  EXPECT_TRUE(replace(folder / "sub/slot3.dat"));
  EXPECT_TRUE(createFileForWriting(folder / "made.txt", nullptr));
  EXPECT_TRUE(removeNativeFile(folder / "slot1.dat"));
  EXPECT_EQ(EBUSY, errno);
  EXPECT_TRUE(renameNativeFile(elsewhere / "outside.txt", folder / "moved.txt"));
  EXPECT_TRUE(makeNativeDirectory(folder / "made"));
  EXPECT_FALSE(replace(elsewhere / "free.txt")) << "outside the folder";
  EXPECT_EQ("the first's", readFileBytes(folder / "slot1.dat"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{CFolderLock::kFileName, "slot1.dat"}), names);
  EXPECT_EQ(CSaveFolderGate::Refusal::None, gate.takeRefusal()) << "no save of the player's was kept out";

  first.release();
  EXPECT_FALSE(replace(folder / "slot1.dat"));
  EXPECT_FALSE(removeNativeFile(folder / "slot1.dat"));
  EXPECT_FALSE(makeNativeDirectory(folder / "made"));
}

// A lock file that is no lock of the player's (here a link another user
// could have planted in a shared folder) lets every write through, and is
// there to be told once in the process.
TEST_F(SaveFolderGateTest, ALockFileThatIsNoLockIsToldOnce) {
  TempDir folder;
  TempDir elsewhere;
  elsewhere.write("target", "");
  const std::string lock = folder / CFolderLock::kFileName;
  ASSERT_EQ(0, ::symlink((elsewhere / "target").c_str(), lock.c_str()));
  EXPECT_EQ(CFolderLock::Result::Unsupported, gate.claim(folder.path()));
  EXPECT_TRUE(gate.admits());
  EXPECT_EQ(lock, gate.takeUntoldForeignLock());
  EXPECT_EQ("", gate.takeUntoldForeignLock());
  EXPECT_EQ(CFolderLock::Result::Unsupported, gate.claim(folder.path()));
  EXPECT_EQ("", gate.takeUntoldForeignLock()) << "told once";
}

}  // namespace
