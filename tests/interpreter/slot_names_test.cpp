// Names a save slot brings are held inside the game folder by the native
// path they would be opened by. The game folders here are named so that
// their last byte is a Shift_JIS lead byte ("ブ" and "ボ" in UTF-8 end in
// 0x96 and 0x9C), or so that it is 0x5C ("表" kept in its Shift_JIS bytes,
// 95 5C), and the names carry characters whose trail byte is 0x5C ("ソ" 83
// 5C, "表" 95 5C) next to "..".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"
#include "platform/native_path.h"
#include "support/temp_dir.h"

namespace {

class SlotNamesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CDynamicVariables::destroyInstance();
    setFileNameCharsetKind(0);
    clearNativePathCache();
  }
  TempDir root;
};

TEST_F(SlotNamesTest, ANameLeavesTheGameByTheNativePathItOpensNotByItsText) {
  const std::string so = "\x83\x5c";     // "ソ" in Shift_JIS
  const std::string table = "\x95\x5c";  // "表" in Shift_JIS
  root.write("outside/secret.iet", "[stop]\n");
  // Folders as the system names them: two in UTF-8, one in Shift_JIS bytes.
  const std::vector<std::string> folders = {"ゲームブ", "ノベルボ", table};
  for (const std::string& leaf : folders) {
    SCOPED_TRACE(leaf);
    const std::string game = root / leaf;
    std::filesystem::create_directories(game + "/data");
    std::filesystem::create_directories(game + "/表");
    setFileNameCharsetKind(0);
    clearNativePathCache();
    CDynamicVariables::getInstance()->setString("GameDataPath", game);
    // The running game has joined names to its folder.
    rememberNativeFolder(game);
    struct Case {
      std::string name;
      bool leaves;
    };
    const Case cases[] = {
        {game + "\\..\\outside\\secret.iet", true},
        {game + "\\" + table + "\\..\\..\\outside\\secret.iet", true},
        {game + "\\" + so + "\\..\\..\\outside\\secret.iet", true},
        {game + "\\..\\" + leaf + "\\data\\bg.png", true},  // climbs, even back in
        {game + "x\\secret.iet", true},                      // a folder beside the game's
        {root / "outside/secret.iet", true},
        {"C:\\secret.iet", true},
        {"..\\outside\\secret.iet", true},
        {table + "\\..\\..\\outside\\secret.iet", true},
        {so + "\\..\\..\\outside\\secret.iet", true},
        {game + "\\data\\bg.png", false},
        {game + "\\" + table + "\\bg.png", false},
        {game + "/data/bg.png", false},
        {"data\\bg.png", false},
        {so + "\\bg.png", false},
        {table + "\\data\\bg.png", false},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(c.leaves, nameLeavesGame(c.name)) << c.name << " opens " << resolveNativePath(c.name);
    }
  }
}

}  // namespace
