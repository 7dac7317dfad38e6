#include "foundation/save_folder_gate.h"

#include <gtest/gtest.h>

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
  EXPECT_FALSE(gate.takeUntoldRefusal()) << "nothing was refused yet";
  EXPECT_FALSE(gate.admits());
  EXPECT_FALSE(gate.admits());
  EXPECT_TRUE(gate.takeUntoldRefusal());
  EXPECT_FALSE(gate.takeUntoldRefusal()) << "told once";

  first.release();
  EXPECT_TRUE(gate.admits());
  EXPECT_EQ(CFolderLock::Result::Busy, first.acquire(folder.path(), 0)) << "the second holds it now";
  EXPECT_TRUE(gate.admits());
  EXPECT_FALSE(gate.takeUntoldRefusal());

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
  EXPECT_FALSE(gate.takeUntoldRefusal());
}

}  // namespace
