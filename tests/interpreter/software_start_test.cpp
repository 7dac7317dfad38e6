// The whole start-up with the real interpreter in the program's window:
// "fsr" and ForceSoftwareRender give a window without OpenGL and a stage
// drawing in software, and a software renderer that cannot start ends the
// start-up with one message box and status 1.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/timer.h"
#include "graphics/renderers/gdi_renderer.h"
#include "interpreter/orvenda_game.h"
#include "platform/native_path.h"
#include "platform/sdl_video.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class SoftwareStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDirectory = fs::current_path();
    CDynamicVariables::destroyInstance();
    resetPackTables();
    clearNativePathCache();
    setMessageBoxSink([this](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
  }
  void TearDown() override {
    setMessageBoxSink(nullptr);
    // Start-up makes the game folder the current directory.
    fs::current_path(previousDirectory);
    CDynamicVariables::destroyInstance();
    CTimer::destroyInstance();
    resetPackTables();
    clearNativePathCache();
  }

  // Runs the program on the game folder with the given switches; the
  // factory makes the real interpreter as the program does, then lets the
  // test look at it (and spoil it) before it starts.
  // `keep` (when given) receives the interpreter, to be looked at after
  // the program ended.
  int run(const std::vector<const char*>& switches, const std::function<void(COrvendaGame&, CMainWindow&)>& inspect,
          std::shared_ptr<COrvendaGame>* keep = nullptr) {
    const std::string folder = game.path();
    std::vector<const char*> argv{"orvenda", folder.c_str()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    resetPackTables();
    return runProgram(
        static_cast<int>(argv.size()), argv.data(),
        [&](CMainWindow& window, const CStartupPlan&) {
          auto made = std::make_shared<COrvendaGame>(window.getHandle(), [&window]() -> CWindowHandle {
            return window.remakeWithoutOpenGl() ? CWindowHandle() : window.getHandle();
          });
          inspect(*made, window);
          if (keep != nullptr) *keep = made;
          return made;
        },
        true);
  }

  TempDir game;
  fs::path previousDirectory;
  std::vector<std::string> boxes;
};

TEST_F(SoftwareStartTest, SoftwareSwitchesGiveAWindowWithoutOpenGl) {
  game.write("main.iet", "[exit]\n");
  struct Case {
    const char* name;
    std::string systemIni;
    std::vector<const char*> switches;
  };
  const std::vector<Case> cases = {
      {"command line", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\n", {"-fsr"}},
      {"settings", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nFORCE_SOFTWARE_RENDER=1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game.write("system.ini", c.systemIni);
    boxes.clear();
    int made = 0;
    const int status = run(c.switches, [&](COrvendaGame& interpreter, CMainWindow& window) {
      ++made;
      COrvenda& orvenda = interpreter.getOrvenda();
      ASSERT_TRUE(orvenda.stage);
      EXPECT_TRUE(interpreter.isSoftwareRendering());
      EXPECT_TRUE(std::dynamic_pointer_cast<CGdiRenderer>(orvenda.stage->getRenderer()));
      EXPECT_EQ(orvenda.stage->getRenderer()->getWidth(), 64);
      EXPECT_EQ(orvenda.stage->getRenderer()->getHeight(), 48);
      auto* native = static_cast<SDL_Window*>(window.getHandle().getNative());
      ASSERT_NE(native, nullptr);
      EXPECT_EQ(SDL_GetWindowFlags(native) & SDL_WINDOW_OPENGL, 0u);
      EXPECT_FALSE(orvenda.drawingFailed);
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(status, 0) << "the game ran to its [exit]";
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(SoftwareStartTest, SoftwareRendererThatCannotStartShowsOneBoxAndFails) {
  game.write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\n");
  game.write("main.iet", "[exit]\n");
  const int status = run({"-fsr"}, [](COrvendaGame& interpreter, CMainWindow&) {
    // What the stage would have found had the back buffer not been made.
    interpreter.getOrvenda().drawingFailed = true;
  });
  EXPECT_EQ(status, 1);
  ASSERT_EQ(boxes.size(), 1u) << "no second report of a failed boot";
  EXPECT_EQ(boxes[0], "画面の描画を開始できませんでした。");
}

// A game whose save folder cannot be made (a file lies where it would be:
// no write gets through, even for root) saves in the user's data folder,
// and the next start reads its global files and slots from there.
TEST_F(SoftwareStartTest, AGameThatCannotSaveInItsFolderSavesInTheUsersDataFolder) {
  TempDir data;
  // Put back however the test ends.
  struct DataHome {
    explicit DataHome(const std::string& path) {
      const char* previous = std::getenv("XDG_DATA_HOME");
      had = previous != nullptr;
      if (had) saved = previous;
      setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() {
      if (had)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
      else
        unsetenv("XDG_DATA_HOME");
    }
    bool had = false;
    std::string saved;
  } dataHome(data.path());
  const std::string ini = "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nSAVEPATH=locked\\save\n";
  game.write("locked", "a file where the save folder would go");
  game.write("system.ini", ini);
  game.write("main.iet", "[var name=plain data=7]\n[var name=g.seen data=2]\n[save file=slot.dat]\n[exit]\n");
  game.write("second.iet", "[load file=slot.dat]\n[stop]\n");
  const fs::path user = fs::path(data.path()) / "orvenda" / fs::path(game.path()).filename();

  std::shared_ptr<COrvendaGame> first;
  ASSERT_EQ(0, run({"-fsr"}, [](COrvendaGame&, CMainWindow&) {}, &first));
  ASSERT_TRUE(first);
  EXPECT_EQ(user.string(), first->getOrvenda().variables->getString("s.savepath"));
  for (const char* file : {"slot.dat", "saveg.dat", "system.dat"}) EXPECT_TRUE(fs::exists(user / file)) << file;
  EXPECT_EQ(fs::perms::owner_all, fs::status(user).permissions() & fs::perms::all);

  // The next start boots a script that loads the slot, which goes on at
  // its [exit].
  fs::current_path(previousDirectory);
  CDynamicVariables::destroyInstance();
  clearNativePathCache();
  game.write("system.ini", ini + "BOOT=second.iet\n");
  std::shared_ptr<COrvendaGame> second;
  ASSERT_EQ(0, run({"-fsr"}, [](COrvendaGame&, CMainWindow&) {}, &second));
  ASSERT_TRUE(second);
  COrvenda& orvenda = second->getOrvenda();
  EXPECT_EQ(2, orvenda.variables->getInt("g.seen")) << "saveg.dat was read at the start";
  EXPECT_EQ(7, orvenda.variables->getInt("plain")) << "the slot was loaded";
  EXPECT_EQ("main.iet", orvenda.caret.file);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
