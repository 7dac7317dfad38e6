// The built orvenda program: it runs a small game to its end without a
// display and prints the trace of every tag, and it answers its command
// line as a Linux program does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/pack_fixture.h"
#include "support/pack_writer.h"
#include "support/private_x_server.h"
#include "support/sound_writer.h"
#include "support/temp_dir.h"
#include "../graphics/image_fixtures.h"

namespace {

TEST(OrvendaProgramTest, RunsAGameToItsEndAndTracesEveryTag) {
  TempDir game;
  game.write("system.ini",
             "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\nBOOT=start.iet\n");
  game.write("start.iet",
             "[call file=sub.iet label=entry]\n[if estimate=$0]\n[exit]\n[/if]\n[wait time=40]\n"
             "[tag data=\"jump,file,last\"]\n");
  game.write("sub.iet", "[exit]\n*entry\n[wait time=30]\n[return]\n");
  game.write("last.iet", "[wait]\n");
  // In sanitizer builds the program's own leak check must ignore what
  // libdbus keeps for the life of the process (SDL talks to D-Bus even
  // under its dummy driver), as the test programs themselves do.
  game.write("leaks.supp", "leak:libdbus-1.so\n");
  const std::string command = std::string("cd / && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LSAN_OPTIONS='suppressions=") +
                              game.path() + "/leaks.supp' '" + ORVENDA_PROGRAM + "' '" + game.path() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  const std::string expected =
      "start.iet(1): call file=\"sub.iet\" label=\"entry\"\n"
      "  sub.iet(3): wait time=\"30\"\n"
      "  sub.iet(4): return\n"
      "start.iet(2): if estimate=\"$0\"(0)\n"
      "start.iet(5): wait time=\"40\"\n"
      "start.iet(6): tag data=\"jump,file,last\"\n"
      "jump file=\"last\"\n"
      "last.iet(1): wait\n";
  EXPECT_NE(output.find(expected), std::string::npos) << output;
}

}  // namespace

namespace {

struct ProgramRun {
  double seconds = 0;  // from the start (or the SIGTERM) to the end of the program
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Runs the built program with these arguments from the folder `where`,
// standard output and error kept apart. With windowAllowed false the video
// driver is one that does not exist: a program that tried to open a window
// would fail loudly ("ウィンドウを開けません") instead of quietly.
// Limits of one run: the seconds after which it is killed, an address-space
// limit in megabytes (0: none) and a SIGTERM (or the signal given) sent once
// standard output holds a phrase (empty: none).
struct RunLimits {
  int killAfterSeconds = 60;
  long addressSpaceMb = 0;
  std::string termOnceOutputHas;
  int signal = SIGTERM;
};

// A program started by startOrvenda: its process and where its output goes.
struct StartedProgram {
  pid_t child = -1;
  std::string outPath;
  std::string errPath;
  std::chrono::steady_clock::time_point started;
};

// `changes` come last: "NAME=value" sets a variable, a bare "NAME" removes it.
StartedProgram startOrvenda(const std::vector<std::string>& arguments, const std::string& where, bool windowAllowed,
                            const TempDir& scratch, const RunLimits& limits = RunLimits(),
                            const std::vector<std::string>& changes = {}) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    if (entry.rfind("SDL_VIDEODRIVER=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0 &&
        entry.rfind("LSAN_OPTIONS=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) {
      environment.push_back(entry);
    }
  }
  environment.push_back(std::string("SDL_VIDEODRIVER=") + (windowAllowed ? "dummy" : "no-window-may-open"));
  environment.push_back("SDL_AUDIODRIVER=dummy");
  // See the test above: what libdbus keeps for the process is no leak.
  scratch.write("leaks.supp", "leak:libdbus-1.so\n");
  // The suppressions are not listed at exit: a test may count the lines said.
  environment.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + scratch / "leaks.supp");
  // A game whose save folder cannot be written would save in the user's
  // data folder; a path through a file refuses that too, so such a game
  // reports its failed writes and nothing lands in the real home.
  environment.push_back("XDG_DATA_HOME=" + scratch / "leaks.supp/data");
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
    if (change.size() > name.size()) environment.push_back(change);
  }
  const std::string outPath = scratch / "out.txt", errPath = scratch / "err.txt";

  // Everything the child needs is prepared before the fork.
  std::vector<char*> argv{const_cast<char*>(ORVENDA_PROGRAM)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // The phrase awaited must come from this run, not from the last one's
  // output still in the file before the child truncates it.
  std::error_code ignored;
  std::filesystem::remove(outPath, ignored);
  auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (limits.addressSpaceMb > 0) {
      const rlim_t bytes = static_cast<rlim_t>(limits.addressSpaceMb) << 20;
      const struct rlimit limit = {bytes, bytes};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::chdir(where.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    ::alarm(static_cast<unsigned>(limits.killAfterSeconds));  // a program that hangs is ended
    ::execve(ORVENDA_PROGRAM, argv.data(), envp.data());
    ::_exit(127);
  }
  return {child, outPath, errPath, started};
}

ProgramRun runOrvenda(const std::vector<std::string>& arguments, const std::string& where, bool windowAllowed,
                      const TempDir& scratch, const RunLimits& limits = RunLimits(),
                      const std::vector<std::string>& changes = {}) {
  const StartedProgram program = startOrvenda(arguments, where, windowAllowed, scratch, limits, changes);
  const pid_t child = program.child;
  const std::string& outPath = program.outPath;
  const std::string& errPath = program.errPath;
  auto started = program.started;
  int status = 0;
  ProgramRun run;
  if (child > 0 && !limits.termOnceOutputHas.empty()) {
    // Only a program that is running its script has anything to answer.
    while (readFileBytes(outPath).find(limits.termOnceOutputHas) == std::string::npos &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(limits.killAfterSeconds)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    started = std::chrono::steady_clock::now();
    ::kill(child, limits.signal);
  }
  if (child > 0 && ::waitpid(child, &status, 0) == child) {
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.out = readFileBytes(outPath);
  run.err = readFileBytes(errPath);
  return run;
}

TEST(OrvendaProgramTest, CommandLineIsAnsweredOnTheRightStreamWithTheRightStatus) {
  TempDir scratch;
  TempDir empty;  // where the program is started: no game in it
  TempDir games;
  const std::string trace = "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n";
  // A one-line game in a folder whose name has spaces and Japanese in it; it
  // prints the folder it was given and the build date it runs with.
  const std::string japanese = games / "ゲーム フォルダ (体験版)";
  games.write("ゲーム フォルダ (体験版)/system.ini", trace);
  games.write("ゲーム フォルダ (体験版)/main.iet", "[debugprint data=$s.datapath][debugprint data=$s.builddate]\n");
  // A screen saver runs only when its switch reaches it.
  games.write("saver/system.ini", trace + "SCREEN_SAVER=1\n");
  games.write("saver/main.iet", "[debugprint data=saver-running]\n");
  // A game shipped in a scrambled pack.
  games.write("scrambled/root.pfs",
              pack_writer::buildPack({{"main.iet", "[exit]\n"}}, test_scramble::options(7)));
  games.write("notes.txt", "not a game");

  const ProgramRun version = runOrvenda({"--version"}, empty.path(), false, scratch);
  const std::string buildDate = version.out.substr(version.out.find("Built ") + 6, 24);

  enum Stream { kOut, kErr };
  struct Row {
    std::vector<std::string> arguments;
    bool windowAllowed;
    int exitStatus;
    Stream stream;                     // where the phrases are
    std::vector<std::string> phrases;  // each appears in that stream
    bool otherStreamEmpty;
  };
  const std::vector<Row> rows = {
      {{}, false, 2, kErr, {"orvenda: no game folder given\n", "Usage: orvenda [--help] [--version] [GAMEFOLDER]"}, true},
      {{"--help"}, false, 0, kOut, {"Usage: orvenda", "GAMEFOLDER", "DEBUG_MODE=1", "SDL_VIDEODRIVER=dummy"}, true},
      {{"--version"}, false, 0, kOut, {"Orvenda 0.", "\nBuilt "}, true},
      {{games / "missing"}, false, 2, kErr, {"orvenda: game folder not found: " + games / "missing" + "\n"}, true},
      {{games / "notes.txt"}, false, 2, kErr, {"orvenda: " + games / "notes.txt" + " is not a folder"}, true},
      {{"--frobnicate", japanese}, false, 2, kErr, {"orvenda: unknown option --frobnicate\n", "Usage: orvenda"}, true},
      {{japanese}, true, 0, kOut, {"debugprint " + japanese + "\n", "debugprint " + buildDate + "\n"}, false},
      {{games / "saver", "-s"}, true, 0, kOut, {"debugprint saver-running\n"}, false},
      {{games / "saver", "-p", "4711"}, false, 0, kOut, {}, true},
      {{games / "scrambled"}, true, 1, kErr,
       {"scrambled/root.pfs: pack version 7 is scrambled and cannot be read",
        "起動エラー (Start-up error): 起動スクリプトの読み込みに失敗しました。 (The start-up script could not be read.)\n"
        "パックファイル " + games / "scrambled/root.pfs" + " のバージョン 7 はスクランブルされているため読み込めません。"},
       false},
  };
  ASSERT_EQ(24u, buildDate.size()) << version.out;
  for (const Row& row : rows) {
    std::string label;
    for (const std::string& argument : row.arguments) label += "[" + argument + "]";
    const ProgramRun run = runOrvenda(row.arguments, empty.path(), row.windowAllowed, scratch);
    EXPECT_EQ(row.exitStatus, run.exitStatus) << label << "\nout: " << run.out << "\nerr: " << run.err;
    const std::string& carrying = row.stream == kOut ? run.out : run.err;
    const std::string& other = row.stream == kOut ? run.err : run.out;
    for (const std::string& phrase : row.phrases) {
      EXPECT_NE(std::string::npos, carrying.find(phrase)) << label << " lacks: " << phrase << "\nin: " << carrying;
    }
    if (row.otherStreamEmpty) {
      EXPECT_EQ("", other) << label;
    }
    if (!row.windowAllowed) {
      EXPECT_EQ(std::string::npos, run.err.find("ウィンドウを開けません")) << label << ": a window was tried";
      EXPECT_EQ(std::string::npos, run.err.find("起動エラー")) << label << ": a message box was shown";
    }
  }
}

TEST(OrvendaProgramTest, ScreenSaverTitleWithoutADisplayGoesStraightToStandardError) {
  TempDir scratch;
  TempDir games;
  // A stand-in for the dialog helper that SDL falls back on: it says when
  // it runs, as the real one's Gtk warning would.
  scratch.write("bin/zenity", "#!/bin/sh\necho zenity ran >&2\nexit 1\n");
  std::filesystem::permissions(scratch / "bin/zenity", std::filesystem::perms::owner_all);
  // The title in Shift_JIS, as a game written for Windows has it: 時計.
  games.write("saver/system.ini", "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=\x8E\x9E\x8C\x76\n");
  const char* path = std::getenv("PATH");
  const ProgramRun run = runOrvenda({games / "saver"}, games.path(), true, scratch, RunLimits(),
                                    {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY",
                                     "PATH=" + scratch / "bin" + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ("", run.out);
  EXPECT_EQ("時計\n", run.err);
}

// A display number no X server answers on.
std::string displayWithoutServer() {
  for (int number = 990; number > 900; --number) {
    const std::string n = std::to_string(number);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) && !std::filesystem::exists("/tmp/.X" + n + "-lock")) {
      return ":" + n;
    }
  }
  return "";
}

TEST(OrvendaProgramTest, DisplayThatCannotBeOpenedEndsTheStartInOneLine) {
  TempDir scratch;
  TempDir games;
  games.write("game/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n");
  games.write("game/main.iet", "[debugprint data=running][wait time=60000]\n");
  const std::string display = displayWithoutServer();
  ASSERT_NE("", display);
  RunLimits limits;
  limits.killAfterSeconds = 30;
  struct Row {
    const char* what;
    std::vector<std::string> changes;
    std::string named;  // what the line names as the cause
  };
  const std::vector<Row> rows = {
      // A stale ssh or VNC display: no other window system stands in for it.
      {"the display named", {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY=" + display}, "DISPLAY=" + display},
      // The driver the player chose is the one the report names.
      {"the driver chosen", {"SDL_VIDEODRIVER=x11", "WAYLAND_DISPLAY", "DISPLAY=" + display}, "SDL_VIDEODRIVER=x11"},
  };
  for (const Row& row : rows) {
    const ProgramRun run = runOrvenda({games / "game"}, games.path(), true, scratch, limits, row.changes);
    EXPECT_EQ(1, run.exitStatus) << row.what << "\nerr: " << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("running")) << row.what << ": the game ran where nobody sees it";
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << row.what << "\nerr: " << run.err;
    EXPECT_EQ(0u, run.err.rfind("起動エラー (Start-up error): ウィンドウを開けません (the window cannot be opened): ", 0)) << row.what << "\nerr: " << run.err;
    EXPECT_NE(std::string::npos, run.err.find(row.named)) << row.what << "\nerr: " << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("デスクトップ解像度")) << row.what << "\nerr: " << run.err;
  }
}

// The first line a shell command prints, "" for none.
std::string commandLine(const std::string& command) {
  std::string line;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line = buffer;
    ::pclose(pipe);
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string xdotoolLine(const std::string& display, const std::string& arguments) {
  return commandLine("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null");
}

TEST(OrvendaProgramTest, WindowIsListedUnderTheEngineClassAndTitledWithItsFolderUntilItsCaption) {
  CPrivateXServer server;
  if (!server.isUp()) GTEST_SKIP() << server.skipReason();
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool or xprop is missing";
  }
  TempDir scratch;
  TempDir games;
  games.write("My Game/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
  games.write("My Game/main.iet", "[wait time=10000][caption data=\"Captioned\"][wait time=5000][exit]\n");
  // The titles the window is seen with while the game runs, and its class
  // (xdotool's search ignores case; xprop tells it as it is).
  std::vector<std::string> titles;
  std::string windowClass;
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end && (titles.empty() || titles.back() != "Captioned")) {
      const std::string window = xdotoolLine(server.display(), "search --class '^orvenda$'");
      if (!window.empty()) {
        const std::string title = xdotoolLine(server.display(), "getwindowname " + window);
        if (!title.empty() && (titles.empty() || titles.back() != title)) titles.push_back(title);
        if (windowClass.empty()) {
          windowClass = commandLine("xprop -display " + server.display() + " -id " + window + " WM_CLASS");
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  RunLimits limits;
  limits.killAfterSeconds = 60;
  const ProgramRun run = runOrvenda({games / "My Game"}, games.path(), true, scratch, limits,
                                    {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY=" + server.display()});
  watcher.join();
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ((std::vector<std::string>{"My Game", "Captioned"}), titles);
  EXPECT_EQ("WM_CLASS(STRING) = \"Orvenda\", \"Orvenda\"", windowClass);
}

// The loader's own account (LD_DEBUG=files) of every library the program
// opens, before main and after.
std::vector<std::string> librariesOpened(const std::string& loaderTrace) {
  std::vector<std::string> names;
  for (size_t at = loaderTrace.find("file="); at != std::string::npos; at = loaderTrace.find("file=", at + 1)) {
    const size_t end = loaderTrace.find_first_of(" \t\n[", at);
    names.push_back(loaderTrace.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
  }
  return names;
}

bool opened(const std::vector<std::string>& names, const std::string& prefix) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
}

TEST(OrvendaProgramTest, LibrariesThatOnlySomeGamesNeedAreOpenedOnlyWhenNeeded) {
  TempDir scratch;
  TempDir game;
  game.write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n");
  game.write("main.iet", "[exit]\n");
  struct Row {
    std::vector<std::string> arguments;
    std::vector<std::string> openedPrefixes;
    std::vector<std::string> unopenedPrefixes;
  };
  // `--version` needs none of them; a game without films or https requests
  // run without a display needs SDL, and neither OpenSSL, FFmpeg nor
  // OpenGL's loader.
  const std::vector<Row> rows = {
      {{"--version"},
       {"libstdc++.so"},
       {"libSDL2", "libssl.so", "libcrypto.so", "libavcodec.so", "libavformat.so", "libfreetype.so",
        "libfontconfig.so", "libepoxy.so"}},
      {{game.path()},
       {"libstdc++.so", "libSDL2-2.0.so.0"},
       {"libssl.so", "libcrypto.so", "libavcodec.so", "libepoxy.so"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments[0]);
    ::setenv("LD_DEBUG", "files", 1);
    const ProgramRun run = runOrvenda(row.arguments, game.path(), true, scratch);
    ::unsetenv("LD_DEBUG");
    EXPECT_EQ(0, run.exitStatus) << run.err;
    const std::vector<std::string> names = librariesOpened(run.err);
    for (const std::string& prefix : row.openedPrefixes) EXPECT_TRUE(opened(names, prefix)) << prefix << "\n" << run.err;
    for (const std::string& prefix : row.unopenedPrefixes) EXPECT_FALSE(opened(names, prefix)) << prefix << "\n" << run.err;
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

// Runs a game that is to close in time. Under the sanitizers a close takes
// several times as long as in an optimised build, and on a machine busy
// with other tests it can pass the program's limit on closing after a
// signal, which the program says ("did not close within"); such a run is
// tried again, at most twice. An optimised build gets one try.
ProgramRun runClosingInTime(const std::function<ProgramRun()>& run) {
  ProgramRun result = run();
  for (int again = 0; kSanitized && again < 2 && result.err.find("did not close within") != std::string::npos; ++again)
    result = run();
  return result;
}

// Games broken the way real downloads, disks and authors break them: each
// ends on its own (or on SIGTERM) in time, with one clear line.
// GCC 12 at -O3 takes the strings of the aggregate rows below for read
// before they are built (GCC bug 105562, -Wmaybe-uninitialized on a
// std::string member of a braced aggregate).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(OrvendaProgramTest, BrokenGamesEndInTimeWithTheirReport) {
  TempDir scratch;
  TempDir empty;
  TempDir games;
  const std::string trace = "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n";

  // A pack whose one script claims 4 GB; the bytes there are a whole script.
  std::string oversized = pack_writer::buildPack({{"main.iet", "[debugprint data=started]\n"}});
  pack_writer::setU32(oversized, 3 + 4 + 260 + 4, 0xFFFFFFFFu);
  games.write("oversized/system.ini", trace);
  games.write("oversized/root.pfs", oversized);

  // Saves into a folder whose place a plain file takes.
  games.write("unsaveable/system.ini", trace + "SAVEPATH=occupied\n");
  games.write("unsaveable/occupied", "x");
  games.write("unsaveable/main.iet", "[var name=g.x data=1]\n[exit]\n");
  // A "saveg.dat" damaged on disk: kept aside, a fresh one written at exit.
  const std::string damaged = "BOWG\xEA\x03\0\0junk";
  games.write("damaged/system.ini", trace);
  games.write("damaged/saveg.dat", damaged);
  games.write("damaged/main.iet", "[var name=g.x data=1]\n[exit]\n");
  auto checkDamagedKeptAside = [&] {
    EXPECT_EQ("BOWG", readFileBytes(games / "damaged/saveg.dat").substr(0, 4));
    int asides = 0;
    for (const auto& entry : std::filesystem::directory_iterator(games / "damaged")) {
      if (entry.path().filename().string().rfind("saveg.dat.damaged-", 0) != 0) continue;
      ++asides;
      EXPECT_EQ(damaged, readFileBytes(entry.path().string()));
    }
    EXPECT_EQ(1, asides);
  };

  // A game folder named in Shift_JIS bytes (ゲーム), as archives unpacked
  // on Linux keep it: it starts, saves into itself and reads the save back.
  const std::string sjis = "\x83\x51\x81\x5B\x83\x80";
  games.write(sjis + "/system.ini", trace);
  games.write(sjis + "/main.iet", "[debugprint data=$s.datapath][debugprint data=$g.seen][var name=g.seen data=yes][exit]\n");
  auto checkSjisSavesAndReadsBack = [&] {
    EXPECT_EQ("BOWG", readFileBytes(games / (sjis + "/saveg.dat")).substr(0, 4));
    const ProgramRun again = runOrvenda({games / sjis}, empty.path(), true, scratch);
    EXPECT_EQ(0, again.exitStatus) << again.err;
    EXPECT_NE(std::string::npos, again.out.find("debugprint yes\n")) << again.out;
  };

  // Scripts that never wait: SIGTERM ends them, and a self-call stops at
  // the depth cap and unwinds to its end.
  games.write("endless/system.ini", trace);
  games.write("endless/main.iet", "*a\n[jump label=a]\n");
  games.write("selfcall/system.ini", trace);
  games.write("selfcall/main.iet", "*a\n[call label=a]\n");
  const double slack = kSanitized ? 3.0 : 1.0;

  struct Row {
    std::string game;
    RunLimits limits;
    double withinSeconds;
    int exitStatus;
    std::vector<std::string> outPhrases;
    std::vector<std::string> errPhrases;
    std::function<void()> check;
    std::vector<std::string> errAbsent = {};
  };
  std::vector<Row> rows = {
      // Reading the 4 GB the pack claims would take far longer than these
      // bounds; they leave room for start-up on a machine busy with other tests.
      {"oversized", {10, kSanitized ? 0 : 1024, ""}, 5.0, 0,
       {"root.pfs: main.iet など 1 個のエントリがファイルの終わりを越えています。", "debugprint started\n"}, {}, nullptr},
      {"unsaveable", {}, 10.0, 0, {"occupied/saveg.dat を書き込めませんでした: " + std::string(std::strerror(ENOTDIR))},
       {"セーブファイル " + games / "unsaveable/occupied/saveg.dat" + " を書き込めませんでした: " +
        std::strerror(ENOTDIR) + " (The save file could not be written.)\n",
        "occupied/system.dat を書き込めませんでした"},
       nullptr},
      {"damaged", {}, 10.0, 0, {"saveg.dat は壊れているため " + games / "damaged/saveg.dat.damaged-"},
       {"saveg.dat は壊れているため "}, checkDamagedKeptAside},
      {"endless", {10, 0, "待たずに 50 ミリ秒実行し続けたため、このフレームを終えます。"}, slack, 0, {}, {}, nullptr},
      {"selfcall", {30, 0, ""}, kSanitized ? 30.0 : 10.0, 0, {"main.iet: [call label=\"a\"] (10000): 呼び出しが深すぎるため、呼び出しません。 (Calls are nested too deep, so this one is not made: a [call] that never reaches its [return] repeats.)"}, {},
       nullptr},
      // The folder's name in Shift_JIS is no UTF-8: the log shows its bytes
      // by their values, never raw.
      {sjis, {}, 10.0, 0, {"debugprint " + games.path() + "/\\x83Q\\x81[\\x83\\x80\n"}, {}, checkSjisSavesAndReadsBack},
  };
  // Window sizes no window can have: one report naming the setting.
  for (const auto& [game, setting] : std::vector<std::pair<std::string, std::string>>{
           {"wide", "WIDTH=100000"}, {"negative", "HEIGHT=-5"}, {"zero", "WIDTH=0"}}) {
    games.write(game + "/system.ini", trace + setting + "\n");
    games.write(game + "/main.iet", "[exit]\n");
    const std::string key = setting.substr(0, setting.find('='));
    const std::string value = setting.substr(setting.find('=') + 1);
    rows.push_back({game, {}, 10.0, 1, {}, {"起動エラー", "system.ini の " + key + " の値 " + value + " は使えません。"},
                    nullptr, {"デスクトップ解像度", "起動スクリプトの読み込みに失敗しました"}});
  }
  for (const Row& row : rows) {
    const ProgramRun run =
        runClosingInTime([&] { return runOrvenda({games / row.game}, empty.path(), true, scratch, row.limits); });
    EXPECT_EQ(row.exitStatus, run.exitStatus) << row.game << "\nout: " << run.out << "\nerr: " << run.err;
    EXPECT_LT(run.seconds, row.withinSeconds) << row.game;
    for (const std::string& phrase : row.outPhrases) {
      EXPECT_NE(std::string::npos, run.out.find(phrase)) << row.game << " lacks: " << phrase << "\nin: " << run.out;
    }
    for (const std::string& phrase : row.errPhrases) {
      EXPECT_NE(std::string::npos, run.err.find(phrase)) << row.game << " lacks: " << phrase << "\nin: " << run.err;
    }
    for (const std::string& phrase : row.errAbsent) {
      EXPECT_EQ(std::string::npos, run.err.find(phrase)) << row.game << " has: " << phrase << "\nin: " << run.err;
    }
    if (row.check) {
      SCOPED_TRACE(row.game);
      row.check();
    }
  }
}

#pragma GCC diagnostic pop

}  // namespace

namespace {

// One name of the game: its Shift_JIS bytes, as the scripts and an archive
// made on Windows hold it, and its UTF-8 form, as a Linux tool writes it.
struct GameName {
  std::string sjis;
  std::string utf8;
};

// A path of such names below a folder, in one of the two forms.
std::string pathOn(const std::vector<GameName>& parts, bool raw) {
  std::string out;
  for (const GameName& part : parts) out += (out.empty() ? "" : "/") + (raw ? part.sjis : part.utf8);
  return out;
}

std::string onePixelRow(int width) {
  fixtures::PngPicture picture;
  picture.width = width;
  picture.height = 1;
  picture.samples.assign(static_cast<size_t>(width) * 3, 200);
  const fixtures::Bytes bytes = fixtures::encodePng(picture);
  return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A game unpacked on Linux from an archive made on Windows: every Japanese
// name on disk is in Shift_JIS bytes (unzip and 7z keep them so), and the
// player copied a save slot over from Windows. It plays to its end, every
// file found, the slot loaded and written over under its own name; the same
// game with UTF-8 names plays the same.
TEST(OrvendaProgramTest, GamesUnpackedWithTheirShiftJisNamesPlayToTheirEnd) {
  const GameName haikeiSo{"\x94\x77\x8C\x69\x83\x5C", "背景ソ"};  // ソ is 83 5C: its "\" byte splits nothing
  const GameName koukaon{"\x8C\xF8\x89\xCA\x89\xB9", "効果音"};
  const GameName kettei{"\x8C\x88\x92\xE8.wav", "決定.wav"};
  const GameName scenario{"\x83\x56\x83\x69\x83\x8A\x83\x49", "シナリオ"};
  const GameName tsuzuki{"\x91\xB1\x82\xAB.iet", "続き.iet"};
  const GameName honpen{"\x96\x7B\x95\xD2.iet", "本編.iet"};
  const GameName save{"\x83\x5A\x81\x5B\x83\x75", "セーブ"};
  const GameName slot{"\x83\x58\x83\x8D\x83\x62\x83\x67.dat", "スロット.dat"};
  const GameName shinki{"\x90\x56\x8B\x4B.dat", "新規.dat"};
  const GameName pack{"\x8A\x47.pfs", "絵.pfs"};
  const GameName patch{"\x8A\x47.pfs.000", "絵.pfs.000"};
  const GameName hyou{"\x95\x5C.png", "表.png"};  // 表 is 95 5C
  auto ascii = [](const std::string& name) { return GameName{name, name}; };

  const std::string systemIni = "[WINDOWS]\r\nWIDTH=320\r\nHEIGHT=240\r\nDEBUG_MODE=1\r\nDEBUG_LEVEL=3\r\nSAVEPATH=" +
                                save.sjis + "\r\n";
  const std::string main =
      // A name in the game's bytes in a plain folder, a plain name in a
      // folder in the game's bytes, the first again in other case ("\\"
      // in a quoted value is one "\").
      "[lyc id=a file=\"pic\\\\" + haikeiSo.sjis + ".png\"]\r\n[var name=A system=get_layer_info id=a]\r\n"
      "[debugprint data=$A.width]\r\n"
      "[lyc id=b file=\"" + haikeiSo.sjis + "\\\\a.png\"]\r\n[var name=B system=get_layer_info id=b]\r\n"
      "[debugprint data=$B.width]\r\n"
      "[lyc id=c file=\"PIC/" + haikeiSo.sjis + ".PNG\"]\r\n[var name=C system=get_layer_info id=c]\r\n"
      "[debugprint data=$C.width]\r\n"
      // An entry of a nested pack that its patch replaces.
      "[lyc id=d file=\"\x8A\x47/" + hyou.sjis + "\"]\r\n[var name=D system=get_layer_info id=d]\r\n"
      "[debugprint data=$D.width]\r\n"
      "[seplay id=s file=\"" + koukaon.sjis + "\\\\" + kettei.sjis + "\" loop=1]\r\n"
      "[var name=S system=get_sound_info id=s]\r\n[debugprint data=$S.playing]\r\n"
      "[call file=\"" + scenario.sjis + "\\\\" + tsuzuki.sjis + "\" label=sub]\r\n"
      "[save file=" + shinki.sjis + "]\r\n"
      "[load file=" + slot.sjis + "]\r\n"
      "[debugprint data=not-loaded]\r\n[exit]\r\n";
  // The script the slot was saved in; a load goes on after its save. On
  // the machine that made the slot (which has "maker.iet") it ends there.
  const std::string slotScript = "[var name=f.slot data=from-slot]\r\n[save file=" + slot.sjis +
                                 "]\r\n[var name=f.maker system=file_exist file=maker.iet]\r\n"
                                 "[if estimate=$f.maker]\r\n[exit]\r\n[/if]\r\n"
                                 "[var name=K system=get_layer_info id=k]\r\n[debugprint data=$K.width]\r\n"
                                 "[debugprint data=$f.slot]\r\n[save file=" + slot.sjis + "]\r\n[exit]\r\n";
  const std::vector<std::pair<std::vector<GameName>, std::string>> files = {
      {{ascii("main.iet")}, main},
      {{ascii("pic"), {haikeiSo.sjis + ".png", haikeiSo.utf8 + ".png"}}, onePixelRow(3)},
      {{haikeiSo, ascii("a.png")}, onePixelRow(5)},
      {{pack}, pack_writer::buildPack({{hyou.sjis, onePixelRow(2)}})},
      {{patch}, pack_writer::buildPack({{hyou.sjis, onePixelRow(9)}})},
      {{koukaon, kettei}, sound_writer::wave(sound_writer::WaveFormat(), sound_writer::pcm16(std::vector<int16_t>(8820)))},
      {{scenario, tsuzuki}, "*sub\r\n[debugprint data=called]\r\n[return]\r\n"},
      {{scenario, honpen}, slotScript},
  };
  auto writeGame = [&](const TempDir& folder, bool raw, const std::string& ini) {
    folder.write("system.ini", ini);
    for (const auto& [parts, bytes] : files) folder.write(pathOn(parts, raw), bytes);
  };

  TempDir scratch;
  TempDir empty;
  // The slot, as the game made it on the player's Windows machine: saved at
  // its first [save], with the layer k made before.
  TempDir windows;
  writeGame(windows, false, systemIni + "BOOT=maker.iet\r\n");
  windows.write("maker.iet", "[lyc id=k file=\"" + haikeiSo.sjis + "\\\\a.png\"]\r\n[jump file=\"" + scenario.sjis + "\\\\" +
                                 honpen.sjis + "\"]\r\n");
  const ProgramRun making = runOrvenda({windows.path()}, empty.path(), true, scratch);
  ASSERT_EQ(0, making.exitStatus) << making.out << making.err;
  const std::string copiedSlot = readFileBytes(windows / pathOn({save, slot}, false));
  ASSERT_EQ("BOW", copiedSlot.substr(0, 3)) << making.out;

  for (const bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "names in Shift_JIS bytes" : "names in UTF-8");
    TempDir game;
    writeGame(game, raw, systemIni);
    game.write(pathOn({save, slot}, raw), copiedSlot);
    const ProgramRun run = runOrvenda({game.path()}, empty.path(), true, scratch);
    EXPECT_EQ(0, run.exitStatus) << run.err;
    // Every picture at its own width (the patch's 9, not the pack's 2), the
    // looping sound playing, the called script, then the slot's script with
    // the slot's layer and variable.
    size_t at = 0;
    for (const char* phrase : {"debugprint 3\n", "debugprint 5\n", "debugprint 3\n", "debugprint 9\n",
                               "debugprint 2\n", "debugprint called\n", "debugprint 5\n", "debugprint from-slot\n"}) {
      const size_t found = run.out.find(phrase, at);
      EXPECT_NE(std::string::npos, found) << "lacks, in order: " << phrase << "\nin: " << run.out;
      if (found != std::string::npos) at = found + 1;
    }
    EXPECT_EQ(std::string::npos, run.out.find("not-loaded")) << run.out;
    // The slot was written over under its name on disk; the new slot got its
    // UTF-8 name; nothing else was made beside the game's own files.
    const std::string saveFolder = game / pathOn({save}, raw);
    EXPECT_EQ((std::set<std::string>{raw ? slot.sjis : slot.utf8, shinki.utf8, "saveg.dat", "system.dat"}),
              entriesOf(saveFolder));
    const std::string writtenOver = readFileBytes(saveFolder + "/" + (raw ? slot.sjis : slot.utf8));
    EXPECT_EQ("BOW", writtenOver.substr(0, 3));
    EXPECT_NE(copiedSlot, writtenOver);
    std::set<std::string> top;
    for (const auto& [parts, bytes] : files) top.insert(pathOn({parts.front()}, raw));
    top.insert("system.ini");
    top.insert(pathOn({save}, raw));
    EXPECT_EQ(top, entriesOf(game.path()));
  }
}

}  // namespace

namespace {

// SIGTERM, SIGINT and SIGHUP (the terminal the game was started from
// closed) end the program within a second wherever it is. At a
// frame the game closes as a forced close of its window does, writing
// what a close writes (the autosave here); in a tag that does not return
// (Lua that loops, the game's onLoad after a [load]) it ends without
// writing anything, with the signal's status, and says so.
TEST(OrvendaProgramTest, TerminationSignalsEndTheProgramWithinASecondWhereverItIs) {
  TempDir scratch;
  TempDir empty;
  TempDir games;
  const std::string ini = "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n";
  const std::string spin = "[lua]\nfunction spin(e)\n  while true do end\nend\n[/lua]\n";
  games.write("frame/system.ini", ini);
  const std::string start = "[autosave allow=1]\n[var name=g.x data=1]\n";
  games.write("frame/main.iet", start + "[debugprint data=ready]\n[stop]\n");
  games.write("tag/system.ini", ini);
  games.write("tag/main.iet", spin + start + "[debugprint data=ready]\n[calllua function=spin]\n");
  games.write("load/system.ini", ini);
  games.write("load/main.iet", spin + start +
                                   "[lua]\nfunction slowLoads(e)\n  e:setEventHandler({onLoad = \"spin\"})\nend\n[/lua]\n"
                                   "[lyc id=bg width=320 height=240 color=204060]\n[calllua function=slowLoads]\n"
                                   "[save file=slot.dat]\n[debugprint data=ready]\n[load file=slot.dat]\n[stop]\n");
  const double within = kSanitized ? 3.0 : 1.0;
  struct Row {
    std::string game;
    int signal;
    int exitStatus;
    bool saved;  // the autosave of the close was written
  };
  const Row rows[] = {
      {"frame", SIGTERM, 0, true},
      {"frame", SIGINT, 0, true},
      {"frame", SIGHUP, 0, true},
      {"tag", SIGTERM, 128 + SIGTERM, false},
      {"tag", SIGINT, 128 + SIGINT, false},
      {"tag", SIGHUP, 128 + SIGHUP, false},
      {"load", SIGTERM, 128 + SIGTERM, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.game + (row.signal == SIGINT ? " SIGINT" : row.signal == SIGHUP ? " SIGHUP" : " SIGTERM"));
    const ProgramRun run = runClosingInTime([&] {
      std::error_code ignored;
      std::filesystem::remove(games / (row.game + "/autosave.dat"), ignored);
      return runOrvenda({games / row.game}, empty.path(), true, scratch, RunLimits{20, 0, "debugprint ready", row.signal});
    });
    EXPECT_EQ(row.exitStatus, run.exitStatus) << "out: " << run.out << "\nerr: " << run.err;
    EXPECT_LT(run.seconds, within);
    EXPECT_EQ(row.saved, std::filesystem::exists(games / (row.game + "/autosave.dat")));
    if (!row.saved) {
      EXPECT_NE(std::string::npos, run.err.find("did not come to a frame")) << run.err;
    }
    // Nothing half written is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(games / row.game)) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name == "system.ini" || name == "main.iet" || name.ends_with(".dat")) << name;
    }
  }
}

// The game started twice: the second engine says so in one line and keeps
// out of the save folder while the first runs (the first engine's slot,
// global and system data and its [savess] picture stay as it wrote them,
// and with -savewaits no click wait is said to be saved). Its player is
// told once, at the first save kept out. Once the first has ended, the
// second's next save is written, without a restart.
TEST(OrvendaProgramTest, ASecondEngineKeepsOutOfTheFirstsSavesAndSavesOnceTheFirstHasGone) {
  TempDir scratch;
  TempDir second;
  TempDir unattended;
  TempDir empty;
  TempDir games;
  // Games whose SAVEPATH is one folder.
  const std::string ini = "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n"
                          "SAVEPATH=..\\shared\n";
  games.write("first/system.ini", ini);
  games.write("first/main.iet",
              "[var name=g.who data=first]\n[var name=s.who data=first]\n[save file=slot.dat]\n"
              "[takess]\n[savess file=quick]\n[debugprint data=ready]\n[wait time=100000]\n");
  games.write("second/system.ini", ini);
  games.write("second/main.iet",
              "[var name=g.who data=second]\n[var name=s.who data=second]\n[save file=slot.dat]\n"
              "[takess]\n[savess file=quick]\n[save file=slot.dat]\n[debugprint data=refused]\n"
              "[wait time=4000]\n[save file=own.dat]\n[exit]\n");
  games.write("waits/system.ini", ini);
  games.write("waits/main.iet", "\xE3\x81\x82[@]\n[exit]\n");
  const StartedProgram first = startOrvenda({games / "first"}, empty.path(), true, scratch);
  ASSERT_GT(first.child, 0);
  while (readFileBytes(first.outPath).find("debugprint ready") == std::string::npos &&
         std::chrono::steady_clock::now() - first.started < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::map<std::string, std::string> written;
  for (const char* name : {"slot.dat", "saveg.dat", "system.dat", "quick.png"})
    written[name] = readFileBytes(games / ("shared/" + std::string(name)));
  for (const auto& [name, bytes] : written) ASSERT_FALSE(bytes.empty()) << name << " of the first engine";

  const ProgramRun waits = runOrvenda({games / "waits", "-unattended", "-savewaits", "w"}, empty.path(), true, unattended);
  EXPECT_EQ(0, waits.exitStatus) << waits.err;
  EXPECT_EQ(std::string::npos, (waits.out + waits.err).find("Unattended: the click wait was saved.")) << waits.out << waits.err;
  EXPECT_NE(std::string::npos, (waits.out + waits.err).find("Unattended: the click wait could not be saved."))
      << waits.out << waits.err;
  EXPECT_NE(std::string::npos, waits.err.find("in use by another copy of this game")) << "told without a box: " << waits.err;
  EXPECT_FALSE(std::filesystem::exists(games / "shared/w1.dat"));
  EXPECT_FALSE(std::filesystem::exists(games / "shared/w1.png"));

  const StartedProgram refused = startOrvenda({games / "second"}, empty.path(), true, second);
  ASSERT_GT(refused.child, 0);
  while (readFileBytes(refused.outPath).find("debugprint refused") == std::string::npos &&
         std::chrono::steady_clock::now() - refused.started < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(std::string::npos, readFileBytes(refused.outPath).find("debugprint refused"));
  for (const auto& [name, bytes] : written) EXPECT_EQ(bytes, readFileBytes(games / ("shared/" + std::string(name)))) << name;
  EXPECT_FALSE(std::filesystem::exists(games / "shared/own.dat"));

  ::kill(first.child, SIGTERM);
  int status = 0;
  ASSERT_EQ(first.child, ::waitpid(first.child, &status, 0));
  const std::string firstsLast = readFileBytes(games / "shared/saveg.dat");
  ASSERT_EQ(refused.child, ::waitpid(refused.child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string err = readFileBytes(refused.errPath);
  // The folder as SAVEPATH names it: "second/../shared".
  const std::string line = "The save folder " + games / "second/../shared" + " is in use by another engine";
  const size_t said = err.find(line);
  EXPECT_NE(std::string::npos, said) << err;
  EXPECT_EQ(std::string::npos, err.find(line, said + 1)) << "said once: " << err;
  const std::string told = "The save folder is in use by another copy of this game that is running, so nothing was saved.";
  const size_t box = err.find(told);
  EXPECT_NE(std::string::npos, box) << err;
  EXPECT_EQ(std::string::npos, err.find(told, box + 1)) << "told once for three saves kept out: " << err;
  EXPECT_TRUE(std::filesystem::exists(games / "shared/own.dat")) << err;
  EXPECT_NE(firstsLast, readFileBytes(games / "shared/saveg.dat")) << "the second game's g.who";
  EXPECT_FALSE(std::filesystem::exists(games / ("shared/" + std::string(".orvenda-lock")))) << "both have let go";
}

}  // namespace
