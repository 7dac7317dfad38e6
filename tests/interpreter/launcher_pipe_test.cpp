// The program as launchers start it: standard error a pipe that the
// launcher keeps open and never reads, or one whose reader has gone. A
// game full of mistakes keeps its frames, closes on a signal in time and
// writes its saves either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace launcher_pipes {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int kMistakes = 2000;

// A game that makes 2,000 (or `mistakes`) different mistakes (a missing
// picture on each of as many lines), 100 to a frame with a wait of 50 ms
// after each hundred, while Lua counts the frames; then it says how many
// frames the waits took and that it is ready. The log is on at level 0
// only, so standard output holds just what the game says.
void writeGame(const TempDir& game, const std::string& ending, int mistakes = kMistakes) {
  game.write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=0\n");
  std::string script =
      "[lua]\nframes = 0\nfunction count(e) frames = frames + 1 end\n"
      "function start(e) e:setEventHandler({onEnterFrame = \"count\"}) end\n"
      "function report(e) e:debug(\"frames \" .. frames) end\n[/lua]\n"
      "[autosave allow=1]\n[var name=g.x data=1]\n[calllua function=start]\n";
  for (int i = 0; i < mistakes; ++i) {
    script += "[lyc id=bg file=room" + std::to_string(i) + ".png]\n";
    if (i % 100 == 99) script += "[wait time=50]\n";
  }
  script += "[calllua function=report]\n[debugprint data=ready level=0]\n" + ending;
  game.write("main.iet", script);
  // See the program's other tests: what libdbus keeps is no leak.
  game.write("leaks.supp", "leak:libdbus-1.so\n");
}

// The program on the game, headless, standard error into `errorFd` and
// standard output into `outputFd`, or into the file out.txt when that is -1.
pid_t startGame(const TempDir& game, int errorFd, int outputFd = -1) {
  const std::string out = game / "out.txt";
  const std::string leaks = "LSAN_OPTIONS=print_suppressions=0:suppressions=" + game / "leaks.supp";
  const std::string folder = game.path();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int output = outputFd >= 0 ? outputFd : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output < 0 || ::dup2(output, 1) < 0 || ::dup2(errorFd, 2) < 0) ::_exit(126);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::putenv(const_cast<char*>(leaks.c_str()));
    ::alarm(120);  // a program that hangs is ended
    ::execl(ORVENDA_PROGRAM, ORVENDA_PROGRAM, folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

// True once the game's file (standard output's out.txt unless named) holds
// the phrase, within the time.
bool waitForOutput(const TempDir& game, const std::string& phrase, std::chrono::seconds within,
                   const std::string& file = "out.txt") {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (readFileBytes(game / file).find(phrase) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The exit status, or 128 and the signal that ended it.
int statusOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int framesSaid(const std::string& out) {
  const size_t at = out.find("Lua: frames ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 12);
}

// How a game ended that was sent SIGTERM once its file held the phrase (or
// SIGKILL when it never did, so that no test waits on a game for good).
struct CClosed {
  bool ready = false;
  int status = -1;
  double seconds = 0;
};

CClosed closeOnceSaid(const TempDir& game, pid_t child, const std::string& phrase,
                      const std::string& file = "out.txt") {
  CClosed closed;
  closed.ready = waitForOutput(game, phrase, std::chrono::seconds(kSanitized ? 60 : 20), file);
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(child, closed.ready ? SIGTERM : SIGKILL);
  closed.status = statusOf(child);
  closed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  return closed;
}

// A launcher that keeps standard error open and never reads it: the pipe
// fills after a few hundred lines, and the game goes on at its frame rate
// (about 60 frames in its second of waits), then closes on SIGTERM within a
// second, writing what a close writes (the autosave).
TEST(LauncherPipeTest, AStandardErrorNobodyReadsHoldsNoFrameAndNoClose) {
  TempDir game;
  writeGame(game, "[stop]\n");
  int pipe[2];
  ASSERT_EQ(0, ::pipe(pipe));
  const pid_t child = startGame(game, pipe[1]);
  ::close(pipe[1]);
  ASSERT_GT(child, 0);
  const CClosed closed = closeOnceSaid(game, child, "debugprint ready");
  EXPECT_TRUE(closed.ready) << "out: " << readFileBytes(game / "out.txt");
  ::close(pipe[0]);
  if (!closed.ready) return;
  EXPECT_EQ(0, closed.status);
  EXPECT_LT(closed.seconds, kSanitized ? 3.0 : 1.0);
  EXPECT_TRUE(std::filesystem::exists(game / "autosave.dat"));
  EXPECT_GE(framesSaid(readFileBytes(game / "out.txt")), kSanitized ? 10 : 30);
}

// The same launcher, and a game that then never comes to a frame (Lua that
// loops): the close timer ends it within a second of SIGTERM, with the
// signal's status, its own line dropped rather than waited for.
TEST(LauncherPipeTest, TheCloseTimerEndsAGameWhoseStandardErrorNobodyReads) {
  TempDir game;
  writeGame(game, "[lua]\nfunction spin(e)\n  while true do end\nend\n[/lua]\n[calllua function=spin]\n");
  int pipe[2];
  ASSERT_EQ(0, ::pipe(pipe));
  const pid_t child = startGame(game, pipe[1]);
  ::close(pipe[1]);
  ASSERT_GT(child, 0);
  const CClosed closed = closeOnceSaid(game, child, "debugprint ready");
  EXPECT_TRUE(closed.ready) << "out: " << readFileBytes(game / "out.txt");
  ::close(pipe[0]);
  if (!closed.ready) return;
  EXPECT_EQ(128 + SIGTERM, closed.status);
  EXPECT_LT(closed.seconds, kSanitized ? 3.0 : 1.0);
}

// `orvenda GAME 2>&1 | head -1`, `orvenda GAME | head -1` with the log
// on, or a launcher that closed its end: the game plays on to its [exit]
// and ends with status 0, its saves written. The log writes another line
// once the reader has surely gone.
TEST(LauncherPipeTest, AStandardStreamWhoseReaderLeftEndsNoGame) {
  for (const int piped : {STDERR_FILENO, STDOUT_FILENO}) {
    SCOPED_TRACE(piped == STDERR_FILENO ? "standard error" : "standard output, the log");
    TempDir game;
    writeGame(game, "[wait time=500]\n[debugprint data=after level=0]\n[exit]\n");
    int pipe[2];
    // The game must not hold the reading end itself, or it never goes.
    ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
    const std::string err = game / "err.txt";
    const int errorFile =
        piped == STDOUT_FILENO ? ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    const pid_t child =
        piped == STDERR_FILENO ? startGame(game, pipe[1]) : startGame(game, errorFile, pipe[1]);
    ::close(pipe[1]);
    if (errorFile >= 0) ::close(errorFile);
    ASSERT_GT(child, 0);
    // The first line, then the reader goes.
    char byte = 0;
    while (byte != '\n' && ::read(pipe[0], &byte, 1) == 1) {
    }
    ::close(pipe[0]);
    EXPECT_EQ(0, statusOf(child));
    if (piped == STDERR_FILENO) {
      EXPECT_NE(std::string::npos, readFileBytes(game / "out.txt").find("debugprint after"));
    }
    EXPECT_TRUE(std::filesystem::exists(game / "saveg.dat"));
  }
}

// A launcher that keeps standard output open and never reads it, with the
// log on: its pipe is full before the game starts, so every line of the
// log finds no room. The game goes on through its waits to its last
// mistake (fewer than the engine tells before it stops telling), then
// closes on SIGTERM within a second, writing the autosave.
TEST(LauncherPipeTest, ALogNobodyReadsHoldsNoFrameAndNoClose) {
  TempDir game;
  writeGame(game, "[lyc id=bg file=last.png]\n[stop]\n", 900);
  int pipe[2];
  ASSERT_EQ(0, ::pipe(pipe));
  const int size = ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(size, 0);
  {
    const std::string full(static_cast<size_t>(size), 'x');
    ASSERT_EQ(size, ::write(pipe[1], full.data(), full.size()));
  }
  const std::string err = game / "err.txt";
  const int errorFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(errorFile, 0);
  const pid_t child = startGame(game, errorFile, pipe[1]);
  ::close(pipe[1]);
  ::close(errorFile);
  ASSERT_GT(child, 0);
  const CClosed closed = closeOnceSaid(game, child, "last.png", "err.txt");
  EXPECT_TRUE(closed.ready) << "the log held the game; err: " << readFileBytes(err).size() << " bytes";
  ::close(pipe[0]);
  if (!closed.ready) return;
  EXPECT_EQ(0, closed.status);
  EXPECT_LT(closed.seconds, kSanitized ? 3.0 : 1.0);
  EXPECT_TRUE(std::filesystem::exists(game / "autosave.dat"));
}

// `orvenda GAME 2>&1 >/dev/null | (sleep 1; cat)`, `| less` on a busy
// machine: the reader starts a second after the game, which has made its
// 300 mistakes and reached its [exit] by then, into a pipe that holds
// fewer of them. Every mistake arrives, whole and once, and the game still
// ends with status 0 within a couple of seconds of its [exit].
TEST(LauncherPipeTest, MistakesIntoAPipeReadASecondLateArriveWhole) {
  TempDir game;
  constexpr int kFew = 300;
  writeGame(game, "[exit]\n", kFew);
  int pipe[2];
  ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
  ASSERT_GT(::fcntl(pipe[1], F_SETPIPE_SZ, 16384), 0);
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = startGame(game, pipe[1]);
  ::close(pipe[1]);
  ASSERT_GT(child, 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(pipe[0]);
  EXPECT_EQ(0, statusOf(child));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            kSanitized ? 30.0 : 10.0);
  for (int i = 0; i < kFew; ++i) {
    const std::string line = "[lyc file=\"room" + std::to_string(i) + ".png\"] ";
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    EXPECT_EQ(1u, count) << line;
  }
  EXPECT_EQ(std::string::npos, text.find("could not be written")) << text.substr(text.size() - 300);
  EXPECT_TRUE(std::filesystem::exists(game / "saveg.dat"));
}

// A launcher that never reads standard error, and a game that ends by
// itself: it waits for the reader at most a second and a half after its
// [exit], then ends with status 0, its saves written.
TEST(LauncherPipeTest, AStandardErrorNobodyReadsStillEndsTheGameAtItsExit) {
  TempDir game;
  writeGame(game, "[exit]\n", 900);
  int pipe[2];
  ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
  const pid_t child = startGame(game, pipe[1]);
  ::close(pipe[1]);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(waitForOutput(game, "debugprint ready", std::chrono::seconds(kSanitized ? 60 : 20)));
  const auto ready = std::chrono::steady_clock::now();
  EXPECT_EQ(0, statusOf(child));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - ready).count(),
            kSanitized ? 6.0 : 3.0);
  ::close(pipe[0]);
  EXPECT_TRUE(std::filesystem::exists(game / "saveg.dat"));
}

// The trace lines of a run's log, in order.
std::vector<std::string> traceOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("main.iet(") != std::string::npos && line.find("待たずに") == std::string::npos) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// An author runs a game from a terminal with the trace on (DEBUG_LEVEL 3)
// and a loop traces 15,000 lines within a few frames, faster than the
// terminal shows them: the terminal, read at once, gets every line the
// same run writes into a file.
TEST(LauncherPipeTest, ADenseTraceOnATerminalReadAtOnceArrivesWhole) {
  TempDir game;
  game.write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n");
  game.write("main.iet", "*loop\n[var name=f.n data=\"$f.n + 1\"]\n"
                         "[if estimate=\"$f.n < 5001\"][jump label=loop][/if]\n[exit]\n");
  game.write("leaks.supp", "leak:libdbus-1.so\n");
  // The same run into a file: what the terminal must show.
  const std::string errors = game / "err.txt";
  const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(errorFile, 0);
  const pid_t inFile = startGame(game, errorFile);
  ::close(errorFile);
  ASSERT_EQ(0, statusOf(inFile));
  const std::vector<std::string> expected = traceOf(readFileBytes(game / "out.txt"));
  ASSERT_GE(expected.size(), 15000u);

  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(0, ::grantpt(terminal));
  ASSERT_EQ(0, ::unlockpt(terminal));
  const int screen = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(screen, 0);
  const pid_t onTerminal = startGame(game, screen, screen);
  ::close(screen);
  ASSERT_GT(onTerminal, 0);
  std::string text;
  char buffer[4096];
  ssize_t got;
  // EIO once the game has closed the terminal.
  while ((got = ::read(terminal, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(terminal);
  EXPECT_EQ(0, statusOf(onTerminal));
  const std::vector<std::string> shown = traceOf(text);
  EXPECT_EQ(expected.size(), shown.size());
  EXPECT_TRUE(expected == shown) << "the first difference is at line "
                                 << std::mismatch(expected.begin(), expected.end(), shown.begin(), shown.end())
                                            .first -
                                        expected.begin();
}

// A game whose trace (DEBUG_LEVEL 3) is some 20,000 lines, written within
// a few frames, and which then ends.
void writeTracingGame(const TempDir& game) {
  game.write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n");
  game.write("main.iet", "*loop\n[var name=f.n data=\"$f.n + 1\"]\n"
                         "[if estimate=\"$f.n < 6700\"][jump label=loop][/if]\n[exit]\n");
  game.write("leaks.supp", "leak:libdbus-1.so\n");
}

// `orvenda GAME | pv -L 100k`, a terminal over a slow link: the reader
// takes the log at 100 KB/s, long after the game reached its [exit]; it
// still gets every line the same run writes into a file, and the game then
// ends with status 0.
TEST(LauncherPipeTest, ATraceReadSlowlyThroughAPipeArrivesWhole) {
  TempDir game;
  writeTracingGame(game);
  const pid_t inFile = startGame(game, 2);
  ASSERT_EQ(0, statusOf(inFile));
  const std::vector<std::string> expected = traceOf(readFileBytes(game / "out.txt"));
  ASSERT_GE(expected.size(), 20000u);

  int pipe[2];
  ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
  const pid_t slowly = startGame(game, 2, pipe[1]);
  ::close(pipe[1]);
  ASSERT_GT(slowly, 0);
  std::string text;
  char buffer[10 * 1024];
  ssize_t got;
  // 10 KB each tenth of a second, until the game has closed its end.
  while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(pipe[0]);
  EXPECT_EQ(0, statusOf(slowly));
  EXPECT_EQ(std::string::npos, text.find("could not be written"));
  const std::vector<std::string> shown = traceOf(text);
  EXPECT_EQ(expected.size(), shown.size());
  EXPECT_TRUE(expected == shown);
}

// A launcher that keeps the pipe of both standard streams open and never
// reads it: the game still ends within two seconds of its [exit] (against
// the same game into a file), and whoever reads the pipe later finds, as
// its last line, how many lines of the log could not be written.
TEST(LauncherPipeTest, ATraceNobodyReadsEndsInTimeAndSaysWhatWasLost) {
  TempDir game;
  writeTracingGame(game);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(0, statusOf(startGame(game, 2)));
  const double intoAFile = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  int pipe[2];
  ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
  started = std::chrono::steady_clock::now();
  const pid_t child = startGame(game, pipe[1], pipe[1]);
  ::close(pipe[1]);
  ASSERT_GT(child, 0);
  EXPECT_EQ(0, statusOf(child));
  const double unread = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(unread - intoAFile, kSanitized ? 4.0 : 2.0);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(pipe[0]);
  const size_t last = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  const std::string lastLine = text.substr(last == std::string::npos ? 0 : last + 1);
  EXPECT_EQ(0u, lastLine.rfind("orvenda: ", 0)) << lastLine;
  EXPECT_NE(std::string::npos, lastLine.find(" lines of standard output could not be written")) << lastLine;
}

// A name of more than 8 KiB with a C1 control in it (a start-up script
// named in "system.ini"): the library writes such a line in pieces, and the
// control is shown wherever it falls, never sent to the terminal.
TEST(LauncherPipeTest, AControlPastTheLibrarysBufferIsShown) {
  TempDir game;
  game.write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nBOOT=" + std::string(8055, 'a') +
                               "\xC2\x85.iet\n");
  game.write("leaks.supp", "leak:libdbus-1.so\n");
  const std::string err = game / "err.txt";
  const int errorFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(errorFd, 0);
  const pid_t child = startGame(game, errorFd);
  ::close(errorFd);
  EXPECT_EQ(1, statusOf(child));
  const std::string shown = readFileBytes(err);
  EXPECT_NE(std::string::npos, shown.find(std::string(8055, 'a') + "\\xC2\\x85.iet")) << shown.size();
  EXPECT_EQ(std::string::npos, shown.find("\xC2\x85"));
}

}  // namespace launcher_pipes
