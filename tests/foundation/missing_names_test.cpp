// A name found nowhere is answered from memory while the game's files stay
// as they were, and searched again once anything it depends on changed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/file.h"
#include "foundation/pack_file.h"
#include "support/pack_fixture.h"

namespace {

namespace fs = std::filesystem;

class MissingNamesTest : public GameFolderTest {
 protected:
  // The folders as they would be long after the game was put in place: a
  // folder modified just now is not trusted.
  void settle() {
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& folder : {fs::path(m_dir.path()), fs::path(m_dir / "images"), fs::path(m_dir / "saves")}) {
      std::error_code ignored;
      if (fs::is_directory(folder)) fs::last_write_time(folder, past, ignored);
    }
  }
};

TEST_F(MissingNamesTest, AMissingNameIsRememberedUntilAFileAPackOrAPatchChanges) {
  const std::string name = "images\\room.png";
  struct Case {
    const char* change;
    std::function<void()> make;
  } cases[] = {
      {"the loose file put in place by another program", [this] { write("images/room.png", "x"); }},
      {"the loose file in another case", [this] { write("Images/ROOM.PNG", "x"); }},
      {"a patch of the root pack put beside it",
       [this] { writePack("root.pfs.001", {{"images\\room.png", "x"}}); }},
      {"a nested pack of the folder", [this] { writePack("images.pfs", {{"room.png", "x"}}); }},
      {"the root pack rewritten in place",
       [this] { writePack("root.pfs", {{"images\\room.png", "x"}}); }},
      // The engine's own writes are seen whatever the folders' times say: a
      // save or a screenshot into another folder than the name's.
      {"a file the engine writes", [] { ASSERT_FALSE(createFileForWriting("saves\\a.dat", nullptr)); }},
      {"the packs dropped by the game", [] { clearPackCache(); }},
      {"another root pack", [] { rootPackPath() = "other.pfs"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    resetPackTables();
    clearNativePathCache();
    for (const fs::directory_entry& entry : fs::directory_iterator(m_dir.path())) fs::remove_all(entry.path());
    fs::create_directories(m_dir / "images");
    fs::create_directories(m_dir / "saves");
    write("images/other.png", "y");
    // A root pack that holds something else, and that did not mount.
    write("root.pfs", "not a pack");
    settle();
    CMissingNames missing;
    EXPECT_FALSE(missing.contains(name));
    missing.insert(name);
    EXPECT_TRUE(missing.contains(name));
    EXPECT_TRUE(missing.contains(name)) << "asked again with nothing changed";
    c.make();
    EXPECT_FALSE(missing.contains(name));
    EXPECT_FALSE(missing.contains(name)) << "forgotten, not remembered again";
  }
}

TEST_F(MissingNamesTest, ANameInAFolderModifiedJustNowIsSearchedAgain) {
  fs::create_directories(m_dir / "images");
  CMissingNames missing;
  // The game folder changed just now: a file made in the same tick of the
  // file clock would leave its time as it is.
  fs::last_write_time(m_dir.path(), fs::file_time_type::clock::now() + std::chrono::seconds(5));
  missing.insert("images\\room.png");
  EXPECT_FALSE(missing.contains("images\\room.png"));
  settle();
  missing.insert("images\\room.png");
  EXPECT_TRUE(missing.contains("images\\room.png"));
  // A name without a folder depends on the game folder alone.
  missing.insert("bgm.ogg");
  EXPECT_TRUE(missing.contains("bgm.ogg"));
  write("bgm.ogg", "x");
  EXPECT_FALSE(missing.contains("bgm.ogg"));
  missing.clear();
  EXPECT_FALSE(missing.contains("images\\room.png"));
}

}  // namespace
