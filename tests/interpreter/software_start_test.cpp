// The whole start-up with the real interpreter in the program's window:
// "fsr" and ForceSoftwareRender give a window without OpenGL and a stage
// drawing in software, and a software renderer that cannot start ends the
// start-up with one message box and status 1.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/timer.h"
#include "graphics/gdi_renderer.h"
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
  int run(const std::vector<const char*>& switches, const std::function<void(COrvendaGame&, CMainWindow&)>& inspect) {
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

}  // namespace
