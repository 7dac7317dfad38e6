#include "shell/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/timer.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/native_window.h"
#include "platform/sdl_library.h"
#include "shell/engine_icon.h"
#include "support/pack_fixture.h"
#include "support/pack_writer.h"
#include "support/x_display.h"
#include "startup_fixture.h"

namespace fs = std::filesystem;

namespace {

// The renderers of an interpreter that draws with OpenGL where it can.
constexpr CRendererKind kOpenGlFirst[] = {{"opengl", RendererWindow::OpenGl}, {"software", RendererWindow::Plain}};

// The start-up tests' game folder, with packs appended to executables.
class StartupTest : public TemporaryGameTest {
 protected:
  // An executable image with a pack appended, its start in the header word
  // at 28 or, when that is 0, in the file's last four bytes.
  static std::string executableWithPack(bool startInTrailer,
                                        const std::vector<pack_writer::Entry>& entries = {}) {
    pack_writer::Options options;
    // The header form writes the pack's start into the word at offset 28; the trailer form leaves
    // that word 0 and puts the start in the file's last four bytes.
    options.wrap = startInTrailer ? pack_writer::Wrap::kMzTrailer : pack_writer::Wrap::kMzHeader;
    return pack_writer::buildPack(entries, options);
  }
};

}  // namespace

// The cases fix the search order. A pack named after the program ("orvenda.pfs") beats "root.pfs",
// and "root.pfs" beats an executable carrying a pack. Among executables, the one named after the
// program wins, and a lone packed one is taken whatever the case of its extension. When a second
// executable stands beside a packed one and neither is named after the program, the answer is the
// program itself.
TEST_F(StartupTest, RootPackIsChosenInOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;  // file name in the game folder; "" for the executable itself
  };
  // Built once with the start in the header word and reused as the content of every packed ".exe"
  // row.
  const std::string packed = executableWithPack(false);
  const std::vector<Case> cases = {
      {{{"orvenda.pfs", "pf0"}, {"root.pfs", "pf0"}}, "orvenda.pfs"},
      {{{"root.pfs", "pf0"}}, "root.pfs"},
      {{{"orvenda.exe", packed}, {"root.pfs", "pf0"}}, "root.pfs"},
      {{{"orvenda.exe", packed}, {"game.exe", packed}}, "orvenda.exe"},
      {{{"Game.EXE", packed}}, "Game.EXE"},
      {{{"game.exe", packed}, {"setup.exe", "MZ"}}, ""},
      {{{"game.exe", "MZ without a pack"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // Each row starts from an empty game folder, so no file from an earlier row can change the
    // choice.
    fs::remove_all(game);
    fs::create_directories(game);
    for (const auto& [name, bytes] : c.files) write(game / name, bytes);
    // An empty expectation stands for the executable path given to `chooseRootPack`, which is the
    // fallback.
    const std::string expected = c.expected.empty() ? executable : (game / c.expected).string();
    EXPECT_EQ(expected, chooseRootPack(executable, game.string())) << "expected " << c.expected;
  }
  // A folder named like a pack is no pack; an executable with an extension
  // has it replaced.
  fs::remove_all(game);
  // A directory called "root.pfs" must be passed over, not taken for the pack.
  fs::create_directories(game / "root.pfs");
  write(game / "tool.pfs", "pf0");
  // The program "tool.bin" has its extension dropped, so "tool.pfs" counts as the pack named after
  // it.
  EXPECT_EQ((game / "tool.pfs").string(),
            chooseRootPack((root / "bin" / "tool.bin").string(), game.string()));
  // For a program named "orvenda", "tool.pfs" does not match and "root.pfs" is a folder, so the
  // program itself is returned.
  EXPECT_EQ(executable, chooseRootPack(executable, game.string()));
}

// `holdsAppendedPack` must accept either way of recording the pack's start. It must refuse a
// damaged signature, a file too short to hold the header word, a start past the file's end, a bare
// pack with no executable header, and a missing file.
TEST_F(StartupTest, AppendedPackIsFoundByHeaderOrTrailer) {
  struct Case {
    std::string bytes;
    bool expected;
  };
  const std::vector<Case> cases = {
      {executableWithPack(false), true},
      {executableWithPack(true), true},
      {[] {
         std::string bytes = executableWithPack(false);
         // Reads the little-endian word at offset 28. The top byte is widened to `uint32_t` before
         // the shift by 24, since a promoted `int` would overflow when that byte's high bit is
         // set.
         const uint32_t start = static_cast<uint8_t>(bytes[28]) | static_cast<uint8_t>(bytes[29]) << 8 |
                                static_cast<uint8_t>(bytes[30]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(bytes[31])) << 24;
         bytes[start + 2] = 'x';  // "pf" without its version digit
         return bytes;
       }(),
       false},
      {"MZ", false},
      {std::string("MZ") + std::string(26, '\0') + "\xff\xff\xff\x7f", false},
      {"pf0 not an executable", false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each row gets its own file name, so no write can replace an earlier row's file.
    const fs::path path = game / ("case" + std::to_string(i) + ".exe");
    write(path, cases[i].bytes);
    EXPECT_EQ(cases[i].expected, holdsAppendedPack(path.string())) << i;
  }
  EXPECT_FALSE(holdsAppendedPack((game / "missing.exe").string()));
}

// Only the argument under key "0" names the game, so a path under "1" leaves the status NoneGiven.
// A trailing slash or a ".." step still yields the plain folder path. Naming a pack, or an
// executable that carries one, gives its parent folder and records the file as the root pack. Any
// other file, or a device, is NotAFolder. A missing path, a path below a regular file, and an
// empty string are NotFound.
TEST_F(StartupTest, GameIsTheFirstArgumentOrTheGameBesideTheProgram) {
  using Status = CGameLocation::Status;
  write(game / "file.txt", "x");
  write(game / "data.pfs", "pf6");
  write(game / "Game.exe", executableWithPack(true));
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  struct Case {
    CommandLineArguments arguments;
    Status status;
    fs::path folder;    // when found
    fs::path rootPack;  // when a pack was named
  };
  const std::vector<Case> cases = {
      {{}, Status::NoneGiven, "", ""},
      {{{"1", game.string()}}, Status::NoneGiven, "", ""},
      {{{"0", game.string()}}, Status::Found, game, ""},
      {{{"0", game.string() + "/"}}, Status::Found, game, ""},
      {{{"0", (game / ".." / "game").string()}}, Status::Found, game, ""},
      {{{"0", (game / "data.pfs").string()}}, Status::Found, game, game / "data.pfs"},
      {{{"0", (game / "Game.exe").string()}}, Status::Found, game, game / "Game.exe"},
      {{{"0", (game / "file.txt").string()}}, Status::NotAFolder, "", ""},
      {{{"0", "/dev/null"}}, Status::NotAFolder, "", ""},
      {{{"0", (root / "missing").string()}}, Status::NotFound, "", ""},
      {{{"0", (game / "file.txt" / "below").string()}}, Status::NotFound, "", ""},
      {{{"0", ""}}, Status::NotFound, "", ""},
  };
  for (const auto& c : cases) {
    // Labels each failure with the argument tried, or "(none)" for the empty row.
    const std::string row = c.arguments.empty() ? "(none)" : c.arguments.begin()->second;
    const CGameLocation location = locateGame(executable, c.arguments);
    EXPECT_EQ(c.status, location.status) << row;
    EXPECT_EQ(c.folder.string(), location.folder) << row;
    EXPECT_EQ(c.rootPack.string(), location.rootPack) << row;
    // Only a row that named something is expected to echo that text back as `argument`.
    if (c.status != Status::NoneGiven) {
      EXPECT_EQ(c.arguments.at("0"), location.argument) << row;
    }
  }
  // A relative argument is resolved against the current directory, so "game" from `root` must come
  // out as the absolute game folder.
  fs::current_path(root);
  EXPECT_EQ(game.string(), locateGame(executable, {{"0", "game"}}).folder) << "relative to where it was started";

  // Without an argument, a game beside the program is run: its settings,
  // its boot script (in any case) or its pack.
  for (const char* name : {"system.ini", "MAIN.IET", "root.pfs", "orvenda.pfs"}) {
    // Each name is tried alone in a freshly emptied program folder.
    fs::remove_all(bin);
    write(bin / name, "pf0");
    // The native path cache is cleared after the folder's contents change, before the next lookup.
    clearNativePathCache();
    const CGameLocation location = locateGame(executable, {});
    EXPECT_EQ(Status::Found, location.status) << name;
    EXPECT_EQ(bin.string(), location.folder) << name;
    EXPECT_TRUE(location.rootPack.empty()) << name;
    // A switch without a "0" entry still counts as no game given, so the game beside the program
    // is found.
    EXPECT_EQ(Status::Found, locateGame(executable, {{"fsr", ""}}).status) << "switches alone " << name;
  }
  fs::remove_all(bin);
  // Neither a text file nor an executable without a pack makes the program's folder a game.
  write(bin / "readme.txt", "not a game");
  write(bin / "setup.exe", "MZ");
  EXPECT_EQ(Status::NoneGiven, locateGame(executable, {}).status);
}

TEST_F(StartupTest, FailureReportListsPackPatchesAndFolders) {
  const std::string pack = (game / "root.pfs").string();
  write(pack, "pf0");
  // Patch files take a three-digit suffix; the report lists them as plain numbers in ascending
  // order, "0 7 999".
  for (const char* patch : {".000", ".007", ".999"}) write(pack + patch, "pf0");
  write(pack + ".7", "pf0");              // not a patch name
  fs::create_directories(pack + ".010");  // a folder is not a patch
  EXPECT_EQ(
      "起動スクリプトの読み込みに失敗しました。 (The start-up script could not be read.)\n"
      "main.iet がゲームフォルダー /g にもパック " + pack + " にも見つかりません。 (main.iet was not found in /g nor in "
      "the pack " + pack + ".)\n\n"
      "パックファイルパス (pack file): " +
          pack +
          " <OK>\n"
          "パッチファイル状況 (patches): 0 7 999 \n"
          "ホームディレクトリ (game folder): /g\n"
          "セーブディレクトリ (save folder): /s\n"
          "起動スクリプトパス (start-up script): main.iet\n",
      composeStartupFailureReport(pack, "/g", "/s", "main.iet"));
  // A pack path that does not exist is marked "<NG>" and its patch list stays empty. With an empty
  // folder and boot name, no line saying where the script was looked for appears between the
  // headline and the blank line.
  EXPECT_EQ(
      "起動スクリプトの読み込みに失敗しました。 (The start-up script could not be read.)\n\n"
      "パックファイルパス (pack file): /nowhere.pfs <NG>\n"
      "パッチファイル状況 (patches): \n"
      "ホームディレクトリ (game folder): \n"
      "セーブディレクトリ (save folder): \n"
      "起動スクリプトパス (start-up script): \n",
      composeStartupFailureReport("/nowhere.pfs", "", "", ""));
}

// Outside screen-saver mode every argument list runs. In screen-saver mode "p" in either case ends
// quietly, with or without a value, and wins over "s". "c", or no switch at all, shows the title
// and ends, and "s" alone runs.
TEST_F(StartupTest, ScreenSaverGateStyleAndRenderer) {
  struct GateCase {
    bool screenSaver;
    CommandLineArguments arguments;
    ScreenSaverGate expected;
  };
  const std::vector<GateCase> gates = {
      {false, {}, ScreenSaverGate::Run},
      {false, {{"p", ""}}, ScreenSaverGate::Run},
      {true, {{"p", "1234"}}, ScreenSaverGate::EndQuietly},
      {true, {{"P", ""}}, ScreenSaverGate::EndQuietly},
      {true, {{"c", ""}}, ScreenSaverGate::ShowTitleAndEnd},
      {true, {}, ScreenSaverGate::ShowTitleAndEnd},
      {true, {{"s", ""}}, ScreenSaverGate::Run},
      {true, {{"S", ""}}, ScreenSaverGate::Run},
      {true, {{"s", ""}, {"p", ""}}, ScreenSaverGate::EndQuietly},
  };
  for (const auto& g : gates) EXPECT_EQ(g.expected, decideScreenSaver(g.screenSaver, g.arguments));

  CStartupSettings settings;
  // Default settings give a fixed frame. Resizable gives the overlapped style, and frameless takes
  // precedence over resizable to give a popup.
  EXPECT_EQ(CWindow::kStyleFixedFrame, windowStyleFor(settings));
  settings.resizable = true;
  EXPECT_EQ(CWindow::kStyleOverlappedWindow, windowStyleFor(settings));
  settings.frameless = true;
  EXPECT_EQ(CWindow::kStylePopup, windowStyleFor(settings));
}

// With no "system.ini" present, the plan falls back to 800×600 and "main.iet". The save folder
// defaults to the game folder, and the process's current directory becomes the game folder.
TEST_F(StartupTest, PlanRecordsArgumentsAndPathsAndEntersTheGameFolder) {
  write(game / "root.pfs", "pf0");
  const CommandLineArguments arguments{{"0", game.string()}, {"fsr", ""}};
  const CStartupPlan plan = planStartup(arguments, executable);
  const CDynamicVariables* store = CDynamicVariables::getInstance();
  // Arguments, program path, game path and save path are all published through the shared store
  // under these names.
  EXPECT_EQ(arguments, store->getStringMap("ApplicationArguments"));
  EXPECT_EQ(executable, store->getString("ApplicationPath"));
  EXPECT_EQ(game.string(), store->getString("GameDataPath"));
  EXPECT_EQ(game.string(), store->getString("SaveDataPath"));
  EXPECT_EQ((game / "root.pfs").string(), plan.rootPackPath);
  EXPECT_EQ(game, fs::current_path());
  EXPECT_EQ(800, plan.settings.width);
  EXPECT_EQ(600, plan.settings.height);
  EXPECT_EQ("main.iet", plan.settings.boot);
  EXPECT_EQ(ScreenSaverGate::Run, plan.gate);

  // A pack named in place of the folder is the root pack, whatever its name.
  write(game / "Data Disc.pfs", pack_writer::buildPack({{"system.ini", "[WINDOWS]\nWIDTH=320\n"}}));
  // Pack tables left by the first plan are dropped so the second plan reads the pack just written.
  resetPackTables();
  const CStartupPlan packed = planStartup({{"0", (game / "Data Disc.pfs").string()}}, executable);
  EXPECT_EQ((game / "Data Disc.pfs").string(), packed.rootPackPath);
  // The game data path is the named pack's parent folder.
  EXPECT_EQ(game.string(), packed.gameDataPath);
  EXPECT_EQ(320, packed.settings.width);
}

namespace {

// Boots as told and ends after a few frames.
class ScriptedBoot : public IGameInterpreter {
 public:
  explicit ScriptedBoot(bool fail) : fail(fail) {}
  bool start() override { return fail; }
  void update(uint32_t) override {
    // On the third update the status becomes `kStatusExit`, which is what ends the program's loop
    // in these runs.
    if (++frames >= 3) status = kStatusExit;
  }
  void updateWithoutScript(uint32_t) override {}
  void draw() override {}
  int getStatus() const override { return status; }
  bool isSkipping() const override { return false; }
  bool onWindowButton(int) override { return false; }
  void onResize() override {}
  void toggleFullscreen() override {}
  void onMouseMove(int, int) override {}
  void onWheel(int) override {}
  void saveOnClose() override {}
  // Reports the `software` field, so a test can present a software-drawing game.
  bool isSoftwareRendering() const override { return software; }

  bool fail;
  bool software = false;
  int frames = 0;
  int status = 0;
};

}  // namespace

// The sink records "caption|text" for each box and adds up how many native windows were open each
// time one was shown. The factory copies the main window's icon, so the test can check the window
// got the engine's icon.
TEST_F(StartupTest, ProgramExitsWithZeroAfterARunAndNonZeroWhenTheBootFails) {
  std::vector<std::string> boxes;
  size_t windowsBehindBoxes = 0;
  setMessageBoxSink([&](MessageBoxKind, const std::string& caption, const std::string& text) {
    boxes.push_back(caption + "|" + text);
    windowsBehindBoxes += CNativeWindow::all().size();
  });
  const std::string folder = game.string();
  // Two entries, program and game folder, as `argc` 2.
  const char* argv[] = {executable.c_str(), folder.c_str()};
  const std::vector<uint32_t> engineIcon = makeEngineIcon().pixels;
  for (bool fail : {false, true}) {
    boxes.clear();
    std::vector<uint32_t> icon;
    const int status = runProgram(
        2, argv,
        [fail, &icon](CMainWindow& window, const CStartupPlan&) {
          icon = window.getIcon().pixels;
          return std::make_shared<ScriptedBoot>(fail);
        },
        kOpenGlFirst);
    // A boot whose `start` returns true ends the program with 1, and one that returns false ends
    // it with 0.
    EXPECT_EQ(fail ? 1 : 0, status);
    EXPECT_EQ(engineIcon, icon) << "the main window carries the engine's own icon";
    if (fail) {
      ASSERT_EQ(1u, boxes.size());
      // The caption comes first in the recorded box, so a find at position 0 checks both caption
      // and headline.
      EXPECT_EQ(0u, boxes[0].find("起動エラー (Start-up error)|起動スクリプトの読み込みに失敗しました。")) << boxes[0];
      // The report names the game folder given on the command line.
      EXPECT_NE(std::string::npos, boxes[0].find("ホームディレクトリ (game folder): " + folder + "\n"));
      EXPECT_EQ(0u, windowsBehindBoxes) << "the report comes after the empty game window is gone";
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
  // The sink captures locals by reference, so it is removed before they go out of scope.
  setMessageBoxSink(nullptr);
}

TEST_F(StartupTest, WithoutSdlTheCommandLineIsStillAnsweredAndAGameEndsWithOneLine) {
  // Points the loader at a library name that cannot exist, so SDL fails to load.
  setSdlLibraryNames({"liborvenda-missing-sdl.so.0"});
  // Its destructor puts back the library names and the sink on any exit from the test.
  struct Restore {
    ~Restore() {
      setSdlLibraryNames({});
      setMessageBoxSink(nullptr);
    }
  } restore;
  std::vector<std::string> boxes;
  setMessageBoxSink([&](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
  int windows = 0;
  const ProgramInterpreterFactory factory = [&](CMainWindow&, const CStartupPlan&) {
    ++windows;
    return std::make_shared<ScriptedBoot>(false);
  };
  const std::string folder = game.string();
  struct Case {
    std::vector<const char*> arguments;
    int status;
    std::string errStart;  // what standard error begins with
  };
  // "--version" and "--help" succeed with 0 without SDL. No folder ends with 2, and a folder that
  // needs SDL ends with 1.
  const std::vector<Case> cases = {
      {{"--version"}, 0, ""},
      {{"--help"}, 0, ""},
      {{}, 2, "orvenda: no game folder given\n"},
      {{folder.c_str()}, 1, "orvenda: SDL cannot be loaded (liborvenda-missing-sdl.so.0"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{executable.c_str()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = runProgram(static_cast<int>(argv.size()), argv.data(), factory, kOpenGlFirst);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.status, status);
    // Checks that standard error starts with the expected text; an empty expectation matches at 0
    // whatever was written.
    EXPECT_EQ(0u, err.find(c.errStart)) << err;
    if (c.status == 1) {
      // The SDL failure must fit on a single line of standard error, ending in "the game cannot
      // run", with nothing on standard output.
      EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
      EXPECT_NE(std::string::npos, err.find("): the game cannot run\n")) << err;
      EXPECT_EQ("", out);
    }
  }
  // No interpreter is ever made and no box shown in any row, since there is no SDL to show one
  // with.
  EXPECT_EQ(0, windows);
  EXPECT_TRUE(boxes.empty());
}

// CRLF line ends are accepted, and the backslash in SAVEPATH is a separator, so "save\slot"
// becomes the nested folder `game/save/slot`, which the plan creates.
TEST_F(StartupTest, PlanLoadsSystemIniFromTheChosenPackAndPreparesItsSaveFolder) {
  // The packed settings are read through the root pack found in the game
  // folder; the save folder they name is made.
  write(game / "root.pfs", pack_writer::buildPack({{"system.ini",
                                                    "[WINDOWS]\r\nWIDTH=1024\r\nHEIGHT=576\r\nFRAMELESS=1\r\n"
                                                    "SAVEPATH=save\\slot\r\nBOOT=start.iet\r\n"}}));
  const CStartupPlan plan = planStartup({{"0", game.string()}}, executable);
  // `rootPackPath()` reports the root pack that the plan set up.
  EXPECT_EQ((game / "root.pfs").string(), rootPackPath());
  EXPECT_EQ(1024, plan.settings.width);
  EXPECT_EQ(576, plan.settings.height);
  EXPECT_TRUE(plan.settings.frameless);
  EXPECT_EQ("start.iet", plan.settings.boot);
  EXPECT_EQ((game / "save" / "slot").string(), plan.saveDataPath);
  EXPECT_TRUE(fs::is_directory(game / "save" / "slot"));
  EXPECT_EQ(plan.saveDataPath, CDynamicVariables::getInstance()->getString("SaveDataPath"));

  // A loose "system.ini" beside the pack wins.
  write(game / "system.ini", "[WINDOWS]\nWIDTH=640\n");
  // Pack tables and the path cache are reset so the second plan sees the loose file written beside
  // the pack.
  resetPackTables();
  clearNativePathCache();
  EXPECT_EQ(640, planStartup({{"0", game.string()}}, executable).settings.width);
}

// Every row exits 0. Without a switch or with "-c", only the converted title box appears. "-p"
// shows nothing, and only "-s" makes the interpreter, and so the window.
TEST_F(StartupTest, ScreenSaverGameEndsWithoutAWindowUnlessStartedWithS) {
  // "テスト" in Shift_JIS: the title box shows it as UTF-8.
  write(game / "system.ini", "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=\x83\x65\x83\x58\x83\x67\n");
  std::vector<std::string> boxes;
  setMessageBoxSink(
      [&](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
  const std::string folder = game.string();
  int windows = 0;
  const ProgramInterpreterFactory factory = [&](CMainWindow&, const CStartupPlan&) {
    ++windows;
    return std::make_shared<ScriptedBoot>(false);
  };
  struct Case {
    std::vector<const char*> switches;
    std::vector<std::string> expectedBoxes;
    int expectedWindows;
  };
  const std::vector<Case> cases = {
      {{}, {"テスト"}, 0},
      {{"-c"}, {"テスト"}, 0},
      {{"-p", "12345"}, {}, 0},
      {{"-s"}, {}, 1},
  };
  for (const auto& c : cases) {
    boxes.clear();
    windows = 0;
    std::vector<const char*> argv{executable.c_str(), folder.c_str()};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    // Each run starts with no pack tables left by the previous one.
    resetPackTables();
    // An empty renderer list is passed, unlike the OpenGL-first list used elsewhere.
    EXPECT_EQ(0, runProgram(static_cast<int>(argv.size()), argv.data(), factory, {}));
    EXPECT_EQ(c.expectedBoxes, boxes);
    EXPECT_EQ(c.expectedWindows, windows);
  }
  setMessageBoxSink(nullptr);
}

// The sink also counts native windows open as each box appears, to show both boxes follow the
// window's removal.
TEST_F(StartupTest, WindowThatCannotBeMadeIsReportedAndFails) {
  // Larger than the X display's desktop (Xvfb under scripts/test): the
  // window is shrunk, which a software-drawing game refuses; the report
  // follows. (Without a display there is no desktop to refuse for.)
  CXDisplay display;
  // Skipped when no X display can be reached, with the helper's reason.
  if (!display.isUp()) GTEST_SKIP() << display.skipReason();
  // Software drawing is forced, and the size exceeds the desktop.
  write(game / "system.ini", "[WINDOWS]\nWIDTH=8000\nHEIGHT=6000\nFORCE_SOFTWARE_RENDER=1\n");
  std::vector<std::string> boxes;
  size_t windowsBehindBoxes = 0;
  setMessageBoxSink([&](MessageBoxKind, const std::string&, const std::string& text) {
    boxes.push_back(text);
    windowsBehindBoxes += CNativeWindow::all().size();
  });
  const std::string folder = game.string();
  const char* argv[] = {executable.c_str(), folder.c_str()};
  auto software = [](CMainWindow&, const CStartupPlan&) {
    auto boot = std::make_shared<ScriptedBoot>(false);
    boot->software = true;
    return boot;
  };
  EXPECT_EQ(1, runProgram(2, argv, software, {}));
  // Two boxes in order: the desktop is too small, then the usual boot failure report.
  ASSERT_EQ(2u, boxes.size());
  // `rfind` from position 0 tests only whether the text starts with the desktop message.
  EXPECT_EQ(0u, boxes[0].rfind("デスクトップ解像度が不足しているため起動できません。 (The desktop is smaller", 0)) << boxes[0];
  EXPECT_EQ(0u, boxes[1].find("起動スクリプトの読み込みに失敗しました。"));
  EXPECT_EQ(0u, windowsBehindBoxes) << "both come after the window is gone";
  setMessageBoxSink(nullptr);
}

namespace {

// Boots by reading its boot script through the game's packs, as the
// interpreter does, and fails when it cannot.
class BootReadsItsScript : public ScriptedBoot {
 public:
  BootReadsItsScript() : ScriptedBoot(false) {}
  // Opens the name stored under "ini.Boot" through `COrvendaPackFile`, so success depends on what
  // the packs and folder hold.
  bool start() override {
    COrvendaPackFile script;
    return script.open(CDynamicVariables::getInstance()->getString("ini.Boot"));
  }
};

// The exit status and captured standard error of one run.
struct CBootRun {
  int status = 0;
  std::string stderrText;
};

// Runs the program on the game folder with that boot, as the program does.
CBootRun runBootingFromItsScript(const std::string& executable, const std::string& folder) {
  const char* argv[] = {executable.c_str(), folder.c_str()};
  const ProgramInterpreterFactory factory = [](CMainWindow&, const CStartupPlan&) {
    return std::make_shared<BootReadsItsScript>();
  };
  ::testing::internal::CaptureStderr();
  CBootRun run;
  run.status = runProgram(2, argv, factory, {});
  run.stderrText = ::testing::internal::GetCapturedStderr();
  return run;
}

}  // namespace

// The pack and its ".002" patch use scrambles 7 and 9, which each draw a line in the box and on
// standard error. The ".003" patch, scrambled with 6, draws no line, though it is still listed
// among the patches as "3".
TEST_F(StartupTest, ScrambledPackIsNamedWithItsVersionWhenTheBootFails) {
  const std::string pack = (game / "root.pfs").string();
  write(pack, pack_writer::buildPack({{"main.iet", "[exit]\n"}}, test_scramble::options(7)));
  write(pack + ".002", pack_writer::buildPack({{"extra.iet", "x"}}, test_scramble::options(9)));
  write(pack + ".003", pack_writer::buildPack({{"more.iet", "x"}}, test_scramble::options(6)));
  CPackFile probe;
  // Shows the setup holds: with no unscramblers registered, the root pack cannot be opened as an
  // archive.
  ASSERT_FALSE(probe.getArchive(pack)) << "no unscramblers: the pack does not mount";
  // Drops whatever tables the probe left before the real run.
  resetPackTables();

  std::vector<std::string> boxes;
  setMessageBoxSink(
      [&](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
  const std::string folder = game.string();
  const char* argv[] = {executable.c_str(), folder.c_str()};
  const ProgramInterpreterFactory factory = [](CMainWindow&, const CStartupPlan&) {
    return std::make_shared<BootReadsItsScript>();
  };
  ::testing::internal::CaptureStderr();
  const int status = runProgram(2, argv, factory, {});
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, status);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("起動スクリプトの読み込みに失敗しました。 (The start-up script could not be read.)\n"
            "パックファイル " + pack + " のバージョン 7 はスクランブルされているため読み込めません。 (The pack's version 7 "
            "is scrambled and cannot be read.)\n"
            "パックファイル " + pack + ".002 のバージョン 9 はスクランブルされているため読み込めません。 (The pack's "
            "version 9 is scrambled and cannot be read.)\n"
            "main.iet がゲームフォルダー " + folder + " にもパック " + pack + " にも見つかりません。 (main.iet was not found "
            "in " + folder + " nor in the pack " + pack + ".)\n"
            "\n"
            "パックファイルパス (pack file): " + pack + " <OK>\n"
            "パッチファイル状況 (patches): 2 3 \n"
            "ホームディレクトリ (game folder): " + folder + "\n"
            "セーブディレクトリ (save folder): " + folder + "\n"
            "起動スクリプトパス (start-up script): main.iet\n",
            boxes[0]);
  // Standard error names each scrambled file with its version, as the box does.
  EXPECT_NE(std::string::npos, stderrText.find(pack + ": pack version 7 is scrambled and cannot be read"))
      << stderrText;
  EXPECT_NE(std::string::npos, stderrText.find(pack + ".002: pack version 9 is scrambled and cannot be read"))
      << stderrText;

  // With unscramblers the same game starts, and nothing is said.
  boxes.clear();
  resetPackTables();
  // With the unscrambler hooks set and fresh tables, the same folder boots, exit is 0, and neither
  // box nor standard error says anything.
  setPackUnscramblers(test_scramble::hooks());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(0, runProgram(2, argv, factory, {}));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(boxes.empty());
  setMessageBoxSink(nullptr);
}

// A zip is "not a pack file" whether or not the program path is known. The program itself,
// standing as root pack without carrying one, is shown without its path as "none". A program
// carrying a pack is "<OK>", and a missing file is "<NG>".
TEST_F(StartupTest, FailureReportSaysWhenTheNamedFileHoldsNoPack) {
  const std::string notAPack = (game / "root.pfs").string();
  write(notAPack, "PK\x03\x04 a zip, not a pack");
  const std::string program = (root / "bin" / "orvenda").string();
  // The program file is given an ELF start and no pack.
  write(program, "\x7f" "ELF and no pack after it");
  const std::string carrier = (root / "bin" / "carrier").string();
  write(carrier, executableWithPack(true, {{"main.iet", "[exit]\n"}}));
  struct Case {
    std::string rootPack;
    std::string programPath;
    std::string mark;
  };
  const std::vector<Case> cases = {
      {notAPack, program, notAPack + " <パックなし: パックファイルではありません> (not a pack file)"},
      {notAPack, "", notAPack + " <パックなし: パックファイルではありません> (not a pack file)"},
      // The program is not named as if it were the game's pack.
      {program, program, "<パックなし: ゲームにパックファイルがなく、プログラムにも含まれていません> (none: the game has no pack)"},
      {carrier, carrier, carrier + " <OK>"},  // the program carries the game's pack
      {(game / "gone.pfs").string(), program, (game / "gone.pfs").string() + " <NG>"},
  };
  for (const Case& c : cases) {
    const std::string report = composeStartupFailureReport(c.rootPack, "/g", "/s", "main.iet", c.programPath);
    // Only an "<OK>" pack is mentioned in the not-found line; every other mark gets the line that
    // names the folder alone.
    const std::string where = c.mark.find("<OK>") != std::string::npos
                                  ? "main.iet がゲームフォルダー /g にもパック " + c.rootPack +
                                        " にも見つかりません。 (main.iet was not found in /g nor in the pack " +
                                        c.rootPack + ".)\n"
                                  : "main.iet がゲームフォルダー /g に見つかりません。 (main.iet was not found in /g.)\n";
    EXPECT_EQ("起動スクリプトの読み込みに失敗しました。 (The start-up script could not be read.)\n" + where + "\n"
              "パックファイルパス (pack file): " + c.mark + "\n"
              "パッチファイル状況 (patches): \n"
              "ホームディレクトリ (game folder): /g\n"
              "セーブディレクトリ (save folder): /s\n"
              "起動スクリプトパス (start-up script): main.iet\n",
              report)
        << c.rootPack;
  }
}

// The commonest first failure, said in plain words: which boot script was
// looked for where, and the file an editor saved in its place.
TEST_F(StartupTest, FailureReportSaysWhichBootScriptWasNotFoundWhere) {
  // Each case lists what the report must say and what it must not.
  const std::string folder = game.string();
  const std::string pack = (game / "root.pfs").string();
  struct Case {
    const char* label;
    std::vector<std::string> files;  // in the game folder
    std::string boot;
    std::vector<std::string> said;
    std::vector<std::string> unsaid;
  };
  const std::vector<Case> cases = {
      {"an empty folder", {}, "main.iet", {"(main.iet was not found in " + folder + ".)\n"}, {"rename", "nor in the pack"}},
      {"a main.iet.txt", {"main.iet.txt"}, "main.iet",
       {"(main.iet was not found in " + folder + ".)\n",
        "main.iet.txt があります。名前を main.iet に変えてください。 (There is a main.iet.txt: rename it to main.iet.)\n"},
       {}},
      {"a pack without it", {"root.pfs"}, "main.iet",
       {"(main.iet was not found in " + folder + " nor in the pack " + pack + ".)\n"}, {"rename"}},
      {"BOOT names a file in a folder", {}, "scenario\\start.iet",
       {"(scenario\\start.iet was not found in " + folder + ".)\n"}, {}},
      {"the file is there", {"main.iet"}, "main.iet", {"(main.iet is there, but could not be read.)\n"}, {"not found"}},
      {"the file is there without its extension", {"main.iet"}, "main", {"(main is there, but could not be read.)\n"}, {}},
      // A name ending in "/" is made a folder, one beginning with "|" a FIFO.
      {"a folder of the name", {"main.iet/"}, "main.iet",
       {"(main.iet in " + folder + " is no regular file (a folder, a FIFO or a device): the start-up script must be "
        "a file.)\n"},
       {"not found"}},
      {"a FIFO of the name", {"|main.iet"}, "main.iet",
       {"(main.iet in " + folder + " is no regular file (a folder, a FIFO or a device): the start-up script must be "
        "a file.)\n"},
       {"not found"}},
  };
  for (const Case& c : cases) {
    // Empties the game folder while keeping it, so the path given to the report stays valid.
    for (const auto& entry : fs::directory_iterator(game)) fs::remove_all(entry.path());
    for (const std::string& name : c.files) {
      if (name.back() == '/') {
        fs::create_directory(game / name.substr(0, name.size() - 1));
      } else if (name.front() == '|') {
        ASSERT_EQ(0, ::mkfifo((game / name.substr(1)).c_str(), 0600));
      } else {
        // "root.pfs" gets the pack signature, and every other file gets a script body.
        write(game / name, name == "root.pfs" ? "pf0" : "[exit]\n");
      }
    }
    // The pack path is passed even when no such file exists, so only the "a pack without it" case
    // can draw "nor in the pack". A boot named "main" without an extension is matched to
    // "main.iet" on disk and reported as present but unreadable.
    const std::string report = composeStartupFailureReport(pack, folder, folder, c.boot, executable);
    for (const std::string& text : c.said) EXPECT_NE(std::string::npos, report.find(text)) << c.label << "\n" << report;
    for (const std::string& text : c.unsaid) EXPECT_EQ(std::string::npos, report.find(text)) << c.label << "\n" << report;
  }
}

TEST_F(StartupTest, AGameWithoutAPackWhoseBootFailsIsNotToldThatItsPackIsFine) {
  // Loose settings and no pack: the root pack falls back to the program,
  // which carries none.
  write(game / "system.ini", "[WINDOWS]\nBOOT=missing.iet\n");
  std::vector<std::string> boxes;
  setMessageBoxSink(
      [&](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
  const std::string folder = game.string();
  const char* argv[] = {executable.c_str(), folder.c_str()};
  const ProgramInterpreterFactory factory = [](CMainWindow&, const CStartupPlan&) {
    return std::make_shared<BootReadsItsScript>();
  };
  EXPECT_EQ(1, runProgram(2, argv, factory, {}));
  setMessageBoxSink(nullptr);
  ASSERT_EQ(1u, boxes.size());
  // The fallback root pack is the path of the running program, worked out from the `argv[0]`
  // string.
  const std::string self = findExecutablePath(executable.c_str());
  EXPECT_EQ(self, rootPackPath());
  EXPECT_NE(std::string::npos,
            boxes[0].find("パックファイルパス (pack file): <パックなし: ゲームにパックファイルがなく、プログラムにも含まれて"
                          "いません> (none: the game has no pack)\n"))
      << boxes[0];
  // The report must not call the absent pack "<OK>".
  EXPECT_EQ(std::string::npos, boxes[0].find("<OK>")) << boxes[0];
}

// A boot script named with control bytes in "system.ini" (a terminal's
// title sequence, a screen clear): the report on standard error shows them
// as "\xNN" instead of passing them to the player's terminal.
TEST_F(StartupTest, ABootNameWithControlBytesReachesStandardErrorShownNotObeyed) {
  // The boot name carries ESC and BEL bytes between "main" and ".iet".
  write(game / "system.ini", "[WINDOWS]\nBOOT=main\x1b]0;owned\x07\x1b[2J.iet\n");
  // No box can be shown: the report goes to standard error alone.
  const char* savedDriver = std::getenv("SDL_VIDEODRIVER");
  // The previous value is kept as a copy, since `setenv` can invalidate the pointer `getenv`
  // returned.
  const std::string driver = savedDriver ? savedDriver : "";
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  // With SDL's dummy video driver, the report goes to standard error alone.
  const CBootRun run = runBootingFromItsScript(executable, game.string());
  // Puts back SDL_VIDEODRIVER as it was, or removes it if it was unset.
  if (savedDriver) {
    ::setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
  } else {
    ::unsetenv("SDL_VIDEODRIVER");
  }
  EXPECT_EQ(1, run.status);
  // Each control byte appears as "\x" and two uppercase hex digits.
  EXPECT_NE(std::string::npos, run.stderrText.find("起動スクリプトパス (start-up script): main\\x1B]0;owned\\x07\\x1B[2J.iet\n"))
      << run.stderrText;
  // No raw ESC or BEL byte may reach standard error anywhere.
  EXPECT_EQ(std::string::npos, run.stderrText.find_first_of("\x1b\x07")) << run.stderrText;
}
