/*
 * Tests reading of the XDG user-dirs file and the mapping from Windows special-folder numbers to
 * XDG folders. parseUserDirs gets the file text and a home path directly. getSpecialFolderPath
 * reads HOME, the XDG variables and the user-dirs file, so those tests run inside ScopedHome,
 * which points HOME at a fresh temporary folder and restores the environment afterwards.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Points HOME and the XDG variables at a temporary folder for one test.
class ScopedHome {
 public:
  ScopedHome() {
    // The random seed and test name give each test its own folder, and leftovers from an earlier
    // run are removed first.
    root = std::filesystem::temp_directory_path() /
           ("orvenda-home-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / ".config");
    save("HOME");
    save("XDG_CONFIG_HOME");
    save("XDG_DATA_HOME");
    setenv("HOME", root.c_str(), 1);
    // With both XDG variables unset, the code under test falls back to defaults under HOME, which
    // is why the user-dirs file goes in root/.config.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }
  ~ScopedHome() {
    // Each saved variable is put back, and those that were unset are unset again rather than left
    // set to an empty string.
    for (const auto& [name, value] : saved) {
      if (value.first) {
        setenv(name.c_str(), value.second.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::filesystem::remove_all(root);
  }
  void writeUserDirs(const std::string& text) const {
    std::ofstream(root / ".config" / "user-dirs.dirs") << text;
  }
  std::string home() const { return root.string(); }

 private:
  void save(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // The bool records whether the variable existed, because the string alone could not tell unset
    // from empty.
    saved[name] = {value != nullptr, value != nullptr ? value : ""};
  }
  std::filesystem::path root;
  std::map<std::string, std::pair<bool, std::string>> saved;
};

}  // namespace

TEST(SpecialFolders, UserDirsAreReadAsTextWithHomeExpanded) {
  // Parsing is text only. $HOME and ${HOME} take the given home and a trailing slash is dropped.
  // Absolute paths stay, while relative paths and command substitutions are dropped. Escaped
  // quotes are unescaped, and lines that are not assignments are ignored.
  const auto dirs = parseUserDirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOCUMENTS_DIR=\"${HOME}/Docs/\"\n"
      "XDG_MUSIC_DIR=\"/srv/music\"\n"
      "XDG_VIDEOS_DIR=\"relative/not/allowed\"\n"
      "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
      "XDG_TEMPLATES_DIR=\"$(rm -rf /)\"\n"
      "garbage line\n",
      "/home/u");
  EXPECT_EQ("/home/u/Schreibtisch", dirs.at("XDG_DESKTOP_DIR"));
  EXPECT_EQ("/home/u/Docs", dirs.at("XDG_DOCUMENTS_DIR"));
  EXPECT_EQ("/srv/music", dirs.at("XDG_MUSIC_DIR"));
  EXPECT_EQ(0u, dirs.count("XDG_VIDEOS_DIR"));
  EXPECT_EQ("/home/u/My \"Pics\"", dirs.at("XDG_PICTURES_DIR"));
  EXPECT_EQ(0u, dirs.count("XDG_TEMPLATES_DIR")) << "never run through a shell";
}

TEST(SpecialFolders, CsidlValuesMapToXdgFolders) {
  ScopedHome home;
  home.writeUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n");
  const std::string h = home.home();
  // 0x05 maps to the documents entry, and high flag bits such as 0x8000 are masked off.
  EXPECT_EQ(h + "/Dokumente", getSpecialFolderPath(0x05));
  EXPECT_EQ(h + "/Dokumente", getSpecialFolderPath(0x05 | 0x8000)) << "flag bits are ignored";
  EXPECT_EQ(h + "/Desk", getSpecialFolderPath(0x00));
  EXPECT_EQ(h + "/Desk", getSpecialFolderPath(0x10));
  EXPECT_EQ(h, getSpecialFolderPath(0x0D)) << "a folder the file does not name falls back to home";
  // Both 0x1A and 0x1C give XDG_DATA_HOME's default, HOME/.local/share.
  EXPECT_EQ(h + "/.local/share", getSpecialFolderPath(0x1A));
  EXPECT_EQ(h + "/.local/share", getSpecialFolderPath(0x1C));
  EXPECT_EQ(h, getSpecialFolderPath(0x28));
  EXPECT_EQ("", getSpecialFolderPath(0x24)) << "the Windows folder has no counterpart";
  EXPECT_EQ("", getSpecialFolderPath(0x25));
  // A set XDG_DATA_HOME wins, with its trailing slash removed. ScopedHome puts the variable back
  // afterwards.
  setenv("XDG_DATA_HOME", (h + "/data/").c_str(), 1);
  EXPECT_EQ(h + "/data", getSpecialFolderPath(0x1A));
}

TEST(SpecialFolders, WithoutUserDirsFileDesktopIsHomeDesktop) {
  ScopedHome home;
  // With no user-dirs file, the desktop defaults to HOME/Desktop, while documents fall back to
  // HOME itself.
  EXPECT_EQ(home.home() + "/Desktop", getSpecialFolderPath(0x00));
  EXPECT_EQ(home.home(), getSpecialFolderPath(0x05));
}
