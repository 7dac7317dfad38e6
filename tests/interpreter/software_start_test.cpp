// The whole start-up with the real interpreter in the program's window:
// "fsr" and ForceSoftwareRender give a window without OpenGL and a stage
// drawing in software, and a software renderer that cannot start ends the
// start-up with one message box and status 1. The picture an unattended run
// keeps of a click wait does not follow the pace of the machine.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/timer.h"
#include "graphics/picture_budget.h"
#include "graphics/renderer.h"
#include "graphics/renderers/gdi_renderer.h"
#include "interpreter/orvenda_game.h"
#include "interpreter/orvenda_input.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/native_window.h"
#include "shell/main_window.h"
#include "shell/save_folder.h"
#include "shell/startup.h"
#include "platform/charset_converter.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "../graphics/image_fixtures.h"

namespace fs = std::filesystem;

namespace {

class SoftwareStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDirectory = fs::current_path();
    CDynamicVariables::destroyInstance();
    resetPackTables();
    clearNativePathCache();
    setMessageBoxSink([this](MessageBoxKind, const std::string&, const std::string& text) {
      boxes.push_back(text);
      windowsBehindBoxes += CNativeWindow::all().size();
    });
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
    const std::string folder = gameFolder.empty() ? game.path() : gameFolder;
    std::vector<const char*> argv{"orvenda", folder.c_str()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    resetPackTables();
    return runProgram(
        static_cast<int>(argv.size()), argv.data(),
        [&](CMainWindow& window, const CStartupPlan& plan) {
          auto made = std::make_shared<COrvendaGame>(
              window.getHandle(),
              [&window]() -> CWindowHandle { return window.remakeWithoutOpenGl() ? CWindowHandle() : window.getHandle(); },
              plan.renderer);
          inspect(*made, window);
          if (keep != nullptr) *keep = made;
          return made;
        },
        rendererKinds());
  }

  TempDir game;
  // Where the program is started instead of `game` (a folder with a name
  // of a player's choosing).
  std::string gameFolder;
  fs::path previousDirectory;
  std::vector<std::string> boxes;
  size_t windowsBehindBoxes = 0;  // the windows that were open while they were shown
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

// Without a display the engine draws in software (no OpenGL window can be
// made) and says so in one line of standard error, whatever the reason it
// finds first on this machine; -fsr asks for it and says nothing.
TEST_F(SoftwareStartTest, AHeadlessStartSaysInOneLineWhyItDrawsInSoftware) {
  game.write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\n");
  game.write("main.iet", "[exit]\n");
  struct Case {
    std::vector<const char*> switches;
    size_t lines;
  };
  for (const Case& c : {Case{{}, 1}, Case{{"-fsr"}, 0}}) {
    SCOPED_TRACE(c.lines);
    // Standard error goes to a file while the program runs.
    const std::string capture = game / "stderr.txt";
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* file = std::fopen(capture.c_str(), "w");
    ASSERT_NE(file, nullptr);
    dup2(fileno(file), 2);
    int status = -1;
    {
      const char* previous = std::getenv("ORVENDA_RENDERER");
      const std::string kept = previous != nullptr ? previous : "";
      unsetenv("ORVENDA_RENDERER");
      status = run(c.switches, [](COrvendaGame&, CMainWindow&) {});
      if (previous != nullptr) setenv("ORVENDA_RENDERER", kept.c_str(), 1);
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(file);
    EXPECT_EQ(status, 0);
    std::ifstream in(capture);
    std::vector<std::string> about;
    for (std::string line; std::getline(in, line);) {
      if (line.find("oftware") != std::string::npos || line.find("OpenGL") != std::string::npos) about.push_back(line);
    }
    ASSERT_EQ(about.size(), c.lines) << (about.empty() ? "" : about.front());
    if (c.lines == 1) {
      EXPECT_NE(about[0].find(": Drawing in software: "), std::string::npos) << about[0];
    }
  }
}

// Without a display (SDL's dummy driver, whose desktop is a made-up
// 1024 x 768) a game larger than that desktop runs: there is no desktop to
// fit. Its window is the one the made-up desktop allows; the picture keeps
// the game's size (what screenshots and thumbnails read) and is shown
// scaled into the window.
TEST_F(SoftwareStartTest, AHeadlessGameLargerThanTheMadeUpDesktopRuns) {
  game.write("system.ini", "[WINDOWS]\nWIDTH=1280\nHEIGHT=720\n");
  game.write("main.iet", "[var name=w system=screen_width]\n[takess]\n[exit]\n");
  std::shared_ptr<COrvendaGame> kept;
  const int status = run({"-fsr"}, [](COrvendaGame&, CMainWindow&) {}, &kept);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_TRUE(kept);
  COrvenda& orvenda = kept->getOrvenda();
  ASSERT_TRUE(orvenda.stage);
  EXPECT_EQ(orvenda.stage->getRenderer()->getWidth(), 1280);
  EXPECT_EQ(orvenda.stage->getRenderer()->getHeight(), 720);
  EXPECT_EQ(orvenda.variables->getInt("w"), 1280);
  EXPECT_EQ(orvenda.stage->getSnapshot()->getWidth(), 1280);
  EXPECT_EQ(orvenda.stage->getSnapshot()->getHeight(), 720);
}

// A game drawn in software gets the frame its settings ask for (RESIZABLE)
// and goes full screen on [exec command=fullscreen]: the picture is then
// scaled to the desktop (the dummy driver's 1024 x 768 holds 64 x 40 16
// times, 640 high, centred) and the pointer follows.
TEST_F(SoftwareStartTest, ASoftwareWindowIsResizableAsAskedAndGoesFullScreen) {
  for (const bool resizable : {true, false}) {
    SCOPED_TRACE(resizable);
    game.write("system.ini", std::string("[WINDOWS]\nWIDTH=64\nHEIGHT=40\nRESIZABLE=") + (resizable ? "1" : "0") +
                                 "\n");
    game.write("main.iet",
               "[exec command=fullscreen]\n[wait time=300]\n[var name=f system=fullscreen]\n[exit]\n");
    bool resizableWindow = !resizable;
    std::shared_ptr<COrvendaGame> kept;
    const int status = run(
        {"-fsr"},
        [&](COrvendaGame&, CMainWindow& window) {
          const Uint32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(window.getHandle().getNative()));
          resizableWindow = (flags & SDL_WINDOW_RESIZABLE) != 0;
        },
        &kept);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(resizableWindow, resizable);
    ASSERT_TRUE(kept);
    COrvenda& orvenda = kept->getOrvenda();
    EXPECT_EQ(orvenda.variables->getInt("f"), 1);
    ASSERT_TRUE(orvenda.input);
    EXPECT_FLOAT_EQ(orvenda.input->getScale(), 64.0f / 1024.0f);
    EXPECT_FLOAT_EQ(orvenda.input->getOffsetX(), 0.0f);
    EXPECT_FLOAT_EQ(orvenda.input->getOffsetY(), 64.0f);
    EXPECT_EQ(orvenda.stage->getRenderer()->getWidth(), 64) << "the picture keeps the game's size";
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
  EXPECT_EQ(boxes[0], "画面の描画を開始できませんでした。 (Drawing could not start: no renderer could draw into the window.)");
  EXPECT_EQ(windowsBehindBoxes, 0u) << "the box comes after the empty game window is gone";
}

// A player's bound on pictures that the game's own screen does not fit in
// would stop the game at its start with a box that names nothing: it is
// refused with a line that names the variable and the least value (the
// frame and one background of 640 x 480, four bytes a pixel: 2.3 MB, so 3),
// and the game plays with the usual bound. A bound the screen fits in is
// kept.
TEST_F(SoftwareStartTest, APictureBoundTooSmallForTheGamesScreenIsRefusedAndTheGameStarts) {
  game.write("system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\n");
  game.write("main.iet", "[exit]\n");
  struct Case {
    const char* bound;
    std::string line;  // "" for none
    int64_t limit;
  };
  const std::string needs = " is less than the 3 MB this game's 640 x 480 screen needs; pictures may take 2048 MB.";
  const Case cases[] = {
      {"1", "ORVENDA_PICTURE_MB=1" + needs, CPictureBudget::kLimit},
      {"2", "ORVENDA_PICTURE_MB=2" + needs, CPictureBudget::kLimit},
      {"3", "", int64_t{3} << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    boxes.clear();
    ASSERT_FALSE(CPictureBudget::setLimitFromEnvironment(c.bound));
    ::testing::internal::CaptureStderr();
    int64_t limit = 0;
    const int status = run({"-fsr"}, [](COrvendaGame&, CMainWindow&) {});
    limit = CPictureBudget::limit();
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The bound of a run without the variable.
    ASSERT_FALSE(CPictureBudget::setLimitFromEnvironment("2048"));
    fs::current_path(previousDirectory);
    CDynamicVariables::destroyInstance();
    EXPECT_EQ(status, 0) << "the game ran to its [exit]";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(limit, c.limit);
    if (c.line.empty()) {
      EXPECT_EQ(log.find("ORVENDA_PICTURE_MB"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.line + "\n"), std::string::npos) << log;
    }
  }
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
  // The game as its "system.ini" describes it; BOOT, changed below, is no
  // part of that, so the next start finds the same folder.
  CStartupSettings described;
  described.width = 64;
  described.height = 48;
  described.savePath = "locked\\save";
  const fs::path user = userSaveFolderFor(gameIdentityOf(fs::path(game.path()).filename().string(), described));
  ASSERT_EQ(fs::path(data.path()) / "orvenda", user.parent_path());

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

// Players name their folders as they like, and the last byte of many
// Japanese characters in UTF-8 (ブ is E3 83 96) is a Shift_JIS lead byte:
// the folder names are the system's and must never be read with the game's
// lead-byte rules, while the names the game gives (SAVEPATH, slots,
// pictures, downloads, [unison] copies; here with the trail byte 0x5C in
// Shift_JIS) are the game's. Every file lands in its folder, nothing
// anywhere else, and a second start reads the save files from there.
TEST_F(SoftwareStartTest, SavesPicturesAndDownloadsLandInFoldersWithJapaneseNames) {
  allowLoopbackConnectionsOnly();
  // "/d" is a download; "/sync" a save server that always has a newer copy
  // of a file (the slot just written) and takes every upload.
  std::mutex slotLock;
  std::string slotOnDisk;
  LoopbackServer server([&](LoopbackServer::Connection& connection) {
    std::string request;
    if (!connection.readRequest(&request)) return;
    const std::string line = request.substr(0, request.find("\r\n"));
    std::string body = "OK";
    if (line.find(" /d ") != std::string::npos) {
      body = "downloaded";
    } else if (line.find("mode=info") != std::string::npos) {
      body = "OK,5";
    } else if (line.find("mode=down") != std::string::npos) {
      std::lock_guard<std::mutex> guard(slotLock);
      body = readFileBytes(slotOnDisk);
    }
    connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  const std::string slot = "記録ソ.dat", picture = "画面ソ", download = "取得表.txt", synced = "同期ソ.dat";
  const std::string first = "[var name=g.x data=42]\n[var name=s.custom data=kept]\n[var name=f.y data=7]\n"
                            "[save file=\"" + slot + "\"]\n[takess]\n[savess file=\"" + picture + "\"]\n"
                            "[httpget url=\"" + server.url("/d") + "\" filename=\"" + download + "\"]\n"
                            "[unison file=\"" + synced + "\" server=\"" + server.url("/sync") +
                            "\" appname=a id=i pass=p]\n[exit]\n";
  const std::string second = "[load file=\"" + slot + "\"]\n[var name=f.loadfailed data=1]\n[exit]\n";
  // The folder endings: the last UTF-8 byte is a Shift_JIS lead byte (ブ 96,
  // 語 9E, 記 98, セーブ) or not (ソ BD, 表 A8, 能 BD, ゲーム A0, ASCII).
  const std::vector<std::string> endings = {"ブ", "語", "記", "ソ", "表", "能", "セーブ", "ゲーム", "plain"};
  struct Case {
    bool utf8;
    std::string folder;    // the game folder's name on disk
    std::string savePath;  // SAVEPATH as the game writes it, here in UTF-8
    std::string saveRelative;  // where the saves go, below the game folder
  };
  std::vector<Case> cases;
  for (const bool utf8 : {false, true}) {
    for (const std::string& e : endings) {
      cases.push_back({utf8, "ゲーム" + e, "", ""});
      cases.push_back({utf8, "game" + e, "セーブ" + e + "\\データ" + e, "セーブ" + e + "/データ" + e});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.utf8 ? "UTF-8" : "Shift_JIS") + " game in " + c.folder + ", SAVEPATH=" + c.savePath);
    auto inGame = [&](const std::string& text) { return c.utf8 ? text : CCharsetConverter::utf8ToSjis(text); };
    TempDir root;
    const fs::path gamePath = fs::path(root.path()) / c.folder;
    const fs::path savePath = c.saveRelative.empty() ? gamePath : gamePath / c.saveRelative;
    gameFolder = gamePath.string();
    const std::string ini = inGame("[WINDOWS]\nWIDTH=64\nHEIGHT=48\n" +
                                   std::string(c.utf8 ? "CHARSET=utf-8\n" : "") +
                                   (c.savePath.empty() ? "" : "SAVEPATH=" + c.savePath + "\n"));
    root.write(c.folder + "/system.ini", ini);
    root.write(c.folder + "/main.iet", inGame(first));
    root.write(c.folder + "/second.iet", inGame(second));
    // Everything there may be in the end; the folders leading to the save
    // folder included.
    std::set<std::string> expected;
    for (const std::string& file : {std::string("system.ini"), std::string("main.iet"), std::string("second.iet"),
                                    download})
      expected.insert((gamePath / file).string());
    for (const std::string& file : {std::string("saveg.dat"), std::string("system.dat"), slot, picture + ".png", synced})
      expected.insert((savePath / file).string());
    {
      std::lock_guard<std::mutex> guard(slotLock);
      slotOnDisk = (savePath / slot).string();
    }
    for (fs::path folder = savePath; folder != fs::path(root.path()); folder = folder.parent_path())
      expected.insert(folder.string());
    auto everything = [&] {
      std::set<std::string> found;
      for (const auto& entry : fs::recursive_directory_iterator(root.path())) found.insert(entry.path().string());
      return found;
    };

    // The other charset than the game's before each start: nothing may
    // hang on what was in force before "system.ini" was read.
    const int otherKind = c.utf8 ? kCharsetShiftJis : kCharsetUtf8;
    setFileNameCharsetKind(otherKind);
    std::shared_ptr<COrvendaGame> played;
    ASSERT_EQ(0, run({"-fsr"}, [](COrvendaGame&, CMainWindow&) {}, &played));
    ASSERT_TRUE(played);
    EXPECT_EQ(savePath.string(), played->getOrvenda().variables->getString("s.savepath"));
    EXPECT_EQ("", played->getOrvenda().variables->getString("s.result")) << "[unison] went through";
    played.reset();
    EXPECT_EQ(expected, everything());
    EXPECT_EQ("downloaded", readFileBytes(gamePath / download));

    fs::current_path(previousDirectory);
    CDynamicVariables::destroyInstance();
    clearNativePathCache();
    root.write(c.folder + "/system.ini", ini + "BOOT=second.iet\n");
    setFileNameCharsetKind(otherKind);
    ASSERT_EQ(0, run({"-fsr"}, [](COrvendaGame&, CMainWindow&) {}, &played));
    ASSERT_TRUE(played);
    COrvendaVariables& variables = *played->getOrvenda().variables;
    EXPECT_EQ(42, variables.getInt("g.x")) << "saveg.dat was read";
    EXPECT_EQ("kept", variables.getString("s.custom")) << "system.dat was read";
    EXPECT_EQ(7, variables.getInt("f.y")) << "the slot was loaded";
    EXPECT_EQ(0, variables.getInt("f.loadfailed"));
    EXPECT_EQ("", variables.getString("s.result"));
    played.reset();
    EXPECT_EQ(expected, everything());
    fs::current_path(previousDirectory);
    CDynamicVariables::destroyInstance();
    clearNativePathCache();
  }
  setFileNameCharsetKind(kCharsetShiftJis);
  EXPECT_TRUE(boxes.empty());
}

// How long a frame step takes, in milliseconds, given the status the
// interpreter is in after it and how many steps in a row have ended in that
// status (1 for the step that entered it).
using StepCost = std::function<uint32_t(int status, int stepsInStatus)>;

// The program's interpreter, whose frame steps move the clock as the test
// says, as a busy machine's would.
class SlowGame : public COrvendaGame {
 public:
  SlowGame(CWindowHandle window, std::function<CWindowHandle()> remake, StepCost cost, uint32_t& clock)
      : COrvendaGame(window, std::move(remake)), cost_(std::move(cost)), clock_(clock) {}

  void update(uint32_t frameTime) override {
    COrvendaGame::update(frameTime);
    const int status = getStatus();
    steps_ = status == status_ ? steps_ + 1 : 1;
    status_ = status;
    clock_ += cost_(status, steps_);
  }

 private:
  StepCost cost_;
  uint32_t& clock_;
  int status_ = -1;
  int steps_ = 0;
};

// The program on a clock that moves only by its own sleeps and by the frame
// steps the test makes slow, so a stall lands on the same frame in every
// run. The frame pacer skips drawing late frames; a stall as long as auto
// mode's wait after them must not leave an older frame in the picture
// "-savewaits" keeps of a click wait.
class UnattendedPicturesTest : public SoftwareStartTest {
 protected:
  // Plays the game in `folder` unattended, saving every click wait, with
  // frame steps that cost what `cost` says; returns the exit status.
  int play(const std::string& folder, const StepCost& cost) {
    CTimer::destroyInstance();
    clock = 40000;  // test clocks never start at 0, "not started" to many timers
    CTimer::getInstance()->setClock([this] { return clock; });
    CTimer::getInstance()->setSleep([this](uint32_t ms) { clock += ms; });
    std::vector<const char*> argv{"orvenda", folder.c_str(), "-unattended", "-fsr", "-savewaits", "wait"};
    resetPackTables();
    return runProgram(
        static_cast<int>(argv.size()), argv.data(),
        [&](CMainWindow& window, const CStartupPlan&) {
          return std::make_shared<SlowGame>(
              window.getHandle(),
              [&window]() -> CWindowHandle { return window.remakeWithoutOpenGl() ? CWindowHandle() : window.getHandle(); },
              cost, clock);
        },
        rendererKinds());
  }

  uint32_t clock = 40000;
};

constexpr int kWait = COrvenda::WAIT;             // [wait time=]
constexpr int kClickWait = COrvenda::CLICK_WAIT;  // [@]

// A red screen is drawn while a timed wait runs; then the left half turns
// blue and the page waits for a click, which auto mode gives a second later.
TEST_F(UnattendedPicturesTest, TheSavedPictureIsTheWaitsPageHoweverLateTheFramesWere) {
  struct Case {
    const char* name;
    StepCost cost;
  };
  const std::vector<Case> cases = {
      {"every frame on time", [](int, int) { return 0u; }},
      // The step before the page and the page's first two steps run long:
      // their frames are late and not drawn, and the pacer catches up well
      // within auto mode's wait.
      {"late frames that catch up",
       [](int status, int steps) {
         return (status == kWait && steps == 2) || (status == kClickWait && steps <= 2) ? 200u : 0u;
       }},
      // The same late frames, then a stall longer than auto mode's wait
      // before the next frame: the pacer starts its schedule afresh and the
      // wait ends in that frame, before anything of the page was drawn.
      {"late frames, then a stall past auto mode's wait",
       [](int status, int steps) {
         if ((status == kWait && steps == 2) || (status == kClickWait && steps == 1)) return 200u;
         return status == kClickWait && steps == 2 ? 1500u : 0u;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = game / c.name;
    fs::create_directories(folder);
    std::ofstream(folder + "/system.ini") << "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=utf-8\n";
    std::ofstream(folder + "/main.iet") << "[lyc id=a width=64 height=48 color=ff0000]\n"
                                           "[flip]\n"
                                           "[wait time=100]\n"
                                           "[lyc id=b width=32 height=48 color=0000ff]\n"
                                           "[flip]\n"
                                           "[@]\n"
                                           "[exit]\n";
    ASSERT_EQ(play(folder, c.cost), 0);
    const std::string png = readFileBytes(folder + "/wait1.png");
    const fixtures::Bytes bytes(png.begin(), png.end());
    ASSERT_FALSE(bytes.empty()) << "no picture of the click wait";
    const fixtures::DecodedPng picture = fixtures::decodePng(bytes);
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    const int channels = fixtures::pngChannels(picture.colorType);
    auto rgb = [&](int x, int y) {
      const auto at = static_cast<size_t>(x * channels);
      const fixtures::Bytes& row = picture.rows[static_cast<size_t>(y)];
      return static_cast<uint32_t>(row[at] << 16 | row[at + 1] << 8 | row[at + 2]);
    };
    // Every row: blue on the left half, red on the right.
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) wrong += rgb(x, y) != (x < 32 ? 0x0000ffu : 0xff0000u);
    EXPECT_EQ(wrong, 0) << "pixels unlike the page; at (8, 24): " << std::hex << rgb(8, 24);
  }
}

}  // namespace
