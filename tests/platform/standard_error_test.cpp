// Standard error as launchers, terminals and shells leave it: a pipe nobody
// reads, a pipe whose reader went away, a descriptor that was closed. The
// program writing to it is never held, never ended, and never writes its
// lines anywhere else. Each case runs in a child process, since the stream
// is replaced once per process.
#include "platform/standard_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shown_text.h"
#include "support/temp_dir.h"

namespace {

// Runs `body` in a child whose descriptor `target` is `fd` (closed when
// -1); its result is the child's exit status. Every other descriptor the
// parent passes stays open in the child.
pid_t startChild(int fd, int target, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (fd < 0) {
      ::close(target);
    } else if (fd != target) {
      ::dup2(fd, target);
    }
    std::exit(body());
  }
  return child;
}

// The same, with `errorFd` as descriptor 2.
pid_t startChild(int errorFd, const std::function<int()>& body) {
  return startChild(errorFd, STDERR_FILENO, body);
}

// "exit N", or the signal that ended the child.
std::string endOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return "lost";
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// Waits up to `seconds` for the descriptor to be readable.
bool readableWithin(int fd, int seconds) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, seconds * 1000) == 1;
}

// What the pipe holds now, without waiting for more.
std::string drain(int fd) {
  std::string text;
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::fcntl(fd, F_SETFL, flags);
  return text;
}

std::string readToEnd(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The two streams the engine writes lines to without waiting: standard
// error, through the C library's stream, and standard output, where the
// log goes.
struct Stream {
  const char* name;
  int fd;
  // Writes a line; false when the writer reported an error.
  bool (*write)(const std::string& line);
};

const Stream kStreams[] = {
    {"standard error", STDERR_FILENO,
     [](const std::string& line) { return std::fputs(line.c_str(), stderr) >= 0 && !std::ferror(stderr); }},
    {"standard output", STDOUT_FILENO,
     [](const std::string& line) {
       writeStandardOutput(line);
       return true;
     }},
};

// Each stream with each of the two values of a case.
std::vector<std::pair<const Stream*, bool>> eachStreamWith() {
  std::vector<std::pair<const Stream*, bool>> cases;
  for (const Stream& stream : kStreams) {
    for (const bool value : {false, true}) cases.emplace_back(&stream, value);
  }
  return cases;
}

std::string mistake(int i) {
  char line[80];
  std::snprintf(line, sizeof line, "main.iet(%d): [lyc file=\"room%d.png\"] The file is not there.\n", i, i);
  return line;
}

// A launcher that keeps the pipe open and reads nothing, then everything
// once the game has written its mistakes (or its log): the game writes its
// lines at once whether or not the pipe's description is non-blocking, and
// the reader finds them whole, in order, with nothing else between: all of
// 2,000 short ones, which wait in memory until it reads; of 6 MB, those
// that fitted under the bound of what may wait, and a last line that counts
// the rest.
TEST(StandardErrorTest, AFullPipeHoldsNoWriterAndDropsWholeLinesOnlyPastTheBound) {
  struct Size {
    int lines;
    size_t padding;  // bytes added to each line
    bool allArrive;
  };
  for (const Size size : {Size{2000, 0, true}, Size{6000, 1000, false}}) {
    for (const auto& each : eachStreamWith()) {
      // Plain names, not a structured binding: the child's lambda captures them.
      const Stream* stream = each.first;
      const bool nonBlocking = each.second;
      SCOPED_TRACE(std::string(stream->name) + (nonBlocking ? ", non-blocking, " : ", blocking, ") +
                   std::to_string(size.lines) + " lines");
      const std::string padding(size.padding, 'p');
      const auto lineOf = [&](int i) {
        std::string line = mistake(i);
        line.insert(line.size() - 1, padding);
        return line;
      };
      int output[2], written[2], drained[2];
      ASSERT_EQ(0, ::pipe(output));
      ASSERT_EQ(0, ::pipe(written));
      ASSERT_EQ(0, ::pipe(drained));
      (void)::fcntl(output[1], F_SETPIPE_SZ, 4096);
      if (nonBlocking) ::fcntl(output[1], F_SETFL, ::fcntl(output[1], F_GETFL) | O_NONBLOCK);
      const pid_t child = startChild(output[1], stream->fd, [&] {
        ::close(output[0]);
        if (escapeStandardError()) return 2;
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < size.lines; ++i) {
          if (!stream->write(lineOf(i))) return 3;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(2)) return 4;
        (void)!::write(written[1], "w", 1);
        char go;
        (void)!::read(drained[0], &go, 1);
        return 0;
      });
      ::close(output[1]);
      ::close(written[1]);
      ::close(drained[0]);
      const bool wrote = readableWithin(written[0], 10);
      EXPECT_TRUE(wrote) << "the writer was held by the full pipe";
      if (!wrote) ::kill(child, SIGKILL);
      std::string text = drain(output[0]);
      (void)!::write(drained[1], "d", 1);
      text += readToEnd(output[0]);
      EXPECT_EQ("exit 0", endOf(child));
      for (const int fd : {output[0], written[0], drained[1]}) ::close(fd);
      if (!wrote) continue;

      const std::vector<std::string> lines = linesOf(text);
      ASSERT_FALSE(lines.empty());
      const size_t heard = size.allArrive ? lines.size() : lines.size() - 1;
      int previous = -1;
      for (size_t i = 0; i < heard; ++i) {
        int number = -1;
        ASSERT_EQ(1, std::sscanf(lines[i].c_str(), "main.iet(%d)", &number)) << lines[i].substr(0, 100);
        EXPECT_TRUE(lineOf(number) == lines[i] + "\n") << lines[i].substr(0, 100);
        EXPECT_GT(number, previous);
        previous = number;
      }
      if (size.allArrive) {
        EXPECT_EQ(static_cast<size_t>(size.lines), heard);
      } else {
        // The first lines are the ones that wait; the bound is a few MB.
        EXPECT_EQ(static_cast<int>(heard) - 1, previous);
        EXPECT_GT(heard, static_cast<size_t>(size.lines / 2));
        EXPECT_LT(heard, static_cast<size_t>(size.lines));
        EXPECT_EQ("orvenda: " + std::to_string(size.lines - heard) + " lines of " + stream->name +
                      " could not be written: the reader did not take them in time.",
                  lines.back());
      }
    }
  }
}

// A reader that went away (`orvenda GAME 2>&1 | head -3`, `orvenda GAME |
// head -3` with the log on, a launcher that closed its end) ends no
// program: the lines go nowhere, nothing is counted as an error of the
// stream, and SIGPIPE keeps its default for the rest of the program (no
// signal is left waiting either).
TEST(StandardErrorTest, AReaderThatWentAwayEndsNothing) {
  for (const auto& each : eachStreamWith()) {
    const Stream* stream = each.first;
    const bool goneBeforeStart = each.second;
    SCOPED_TRACE(std::string(stream->name) +
                 (goneBeforeStart ? ", gone before the start" : ", gone after the first line"));
    int output[2], first[2], gone[2];
    ASSERT_EQ(0, ::pipe(output));
    ASSERT_EQ(0, ::pipe(first));
    ASSERT_EQ(0, ::pipe(gone));
    if (goneBeforeStart) ::close(output[0]);
    const pid_t child = startChild(output[1], stream->fd, [&] {
      if (!goneBeforeStart) ::close(output[0]);
      if (escapeStandardError()) return 2;
      if (!stream->write("first line\n")) return 6;
      (void)!::write(first[1], "1", 1);
      char go;
      (void)!::read(gone[0], &go, 1);  // the reader has gone now
      for (int i = 0; i < 100; ++i) {
        if (!stream->write(mistake(i))) return 3;
      }
      struct sigaction action {};
      sigset_t pending;
      if (::sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_DFL) return 4;
      if (::sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE)) return 5;
      return 0;
    });
    ::close(output[1]);
    char got;
    ASSERT_TRUE(readableWithin(first[0], 10));
    ASSERT_EQ(1, ::read(first[0], &got, 1));
    if (!goneBeforeStart) {
      char line[11];
      EXPECT_EQ(11, ::read(output[0], line, sizeof line));
      ::close(output[0]);
    }
    (void)!::write(gone[1], "g", 1);
    EXPECT_EQ("exit 0", endOf(child));
    for (const int fd : {first[0], first[1], gone[0], gone[1]}) ::close(fd);
  }
}

// A stream whose reader takes nothing more (a full pipe a launcher keeps
// open and never reads): the end waits for it about a second and a half,
// then says on the other stream how many of its lines were lost.
TEST(StandardErrorTest, TheCountOfAStreamStillStuckAtTheEndIsSaidOnTheOther) {
  for (const Stream& stream : kStreams) {
    SCOPED_TRACE(stream.name);
    const int otherFd = stream.fd == STDERR_FILENO ? STDOUT_FILENO : STDERR_FILENO;
    TempDir folder;
    const std::string said = folder / "other.txt";
    int stuck[2];
    ASSERT_EQ(0, ::pipe(stuck));
    const int size = ::fcntl(stuck[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(size, 0);
    const std::string full(static_cast<size_t>(size), 'x');
    ASSERT_EQ(size, ::write(stuck[1], full.data(), full.size()));
    const int other = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(other, 0);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = startChild(stuck[1], stream.fd, [&] {
      ::dup2(other, otherFd);
      if (escapeStandardError()) return 2;
      for (int i = 0; i < 50; ++i) {
        if (!stream.write(mistake(i))) return 3;
      }
      return 0;
    });
    ::close(stuck[1]);
    ::close(other);
    EXPECT_EQ("exit 0", endOf(child));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 5.0);
    ::close(stuck[0]);
    EXPECT_EQ("orvenda: 50 lines of " + std::string(stream.name) +
                  " could not be written: the reader did not take them in time.\n",
              readFileBytes(said));
  }
}

// A file on a disk that fills for a moment (ENOSPC), or that meets the
// file-size limit (EFBIG): the lines wait, and once there is room again
// the next frame writes them, and every later line, in order. Neither is
// a reader that left.
TEST(StandardErrorTest, AFullDiskKeepsItsLinesAndWritesOnOnceThereIsRoomAgain) {
  struct Fullness {
    const char* name;
    bool mountsADisk;  // a small disk of its own (needs root), else a file-size limit
  };
  for (const Fullness fullness : {Fullness{"a full disk", true}, Fullness{"the file-size limit", false}}) {
    SCOPED_TRACE(fullness.name);
    TempDir folder;
    const std::string disk = folder / "disk";
    const std::string copy = folder / "copy.txt";
    std::filesystem::create_directory(disk);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      // The disk is mounted where only this child sees it, and goes with it.
      if (fullness.mountsADisk &&
          (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)) {
        std::_Exit(77);
      }
      const std::string errors = disk + "/err.txt";
      const std::string filler = disk + "/filler";
      const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (file < 0 || ::dup2(file, STDERR_FILENO) < 0) std::_Exit(2);
      if (escapeStandardError()) std::_Exit(3);
      if (std::fputs(mistake(0).c_str(), stderr) < 0) std::_Exit(4);
      rlimit unlimited{};
      ::getrlimit(RLIMIT_FSIZE, &unlimited);
      if (fullness.mountsADisk) {
        // Every block of the disk taken.
        const int fill = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string block(4096, 'f');
        while (::write(fill, block.data(), block.size()) > 0) {
        }
        ::close(fill);
      } else {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = unlimited;
        limit.rlim_cur = static_cast<rlim_t>(::lseek(file, 0, SEEK_END));
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(5);
      }
      for (int i = 1; i < 100; ++i) {
        if (std::fputs(mistake(i).c_str(), stderr) < 0 || std::ferror(stderr)) std::_Exit(6);
        flushStandardStreams();
      }
      if (fullness.mountsADisk) {
        ::unlink(filler.c_str());
      } else {
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
      }
      flushStandardStreams();
      if (std::fputs(mistake(100).c_str(), stderr) < 0) std::_Exit(7);
      const std::string text = readFileBytes(errors);
      std::FILE* out = std::fopen(copy.c_str(), "wb");
      if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::_Exit(8);
      std::fclose(out);
      std::_Exit(0);
    }
    const std::string end = endOf(child);
    if (end == "exit 77") {
      std::cout << "[ SKIPPED  ] " << fullness.name << ": no disk of its own can be mounted here\n";
      continue;
    }
    ASSERT_EQ("exit 0", end);
    std::string expected;
    for (int i = 0; i <= 100; ++i) expected += mistake(i);
    EXPECT_EQ(expected, readFileBytes(copy));
  }
}

// Standard output and error on one terminal (or `2>&1` into one pipe), its
// reader slower than the game: a line one stream began is finished before
// the other stream writes, so each line arrives whole, and every line of
// both arrives in its stream's order.
TEST(StandardErrorTest, TwoStreamsOnOneTerminalNeverRunIntoEachOther) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(0, ::grantpt(terminal));
  ASSERT_EQ(0, ::unlockpt(terminal));
  const std::string name = ::ptsname(terminal);
  constexpr int kLines = 400;
  const auto lineOf = [](char stream, int i) {
    char head[16];
    std::snprintf(head, sizeof head, "%c%04d ", stream, i);
    return head + std::string(1500 + static_cast<size_t>(i % 7) * 300, stream) + "\n";
  };
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int screen = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    if (screen < 0) std::_Exit(2);
    termios raw{};
    ::tcgetattr(screen, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(screen, TCSANOW, &raw);
    ::dup2(screen, STDOUT_FILENO);
    ::dup2(screen, STDERR_FILENO);
    ::close(screen);
    ::close(terminal);
    if (escapeStandardError()) std::_Exit(3);
    for (int i = 0; i < kLines; ++i) {
      std::fputs(lineOf('E', i).c_str(), stderr);
      writeStandardOutput(lineOf('O', i));
    }
    std::exit(0);
  }
  // A reader that keeps up only in part: a few KB at a time.
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the game has closed the terminal
    text.append(buffer, static_cast<size_t>(got));
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  ::close(terminal);
  EXPECT_EQ("exit 0", endOf(child));
  int next[2] = {0, 0};
  size_t whole = 0;
  for (const std::string& line : linesOf(text)) {
    const char stream = line.empty() ? '?' : line[0];
    const int index = stream == 'E' ? 0 : stream == 'O' ? 1 : -1;
    ASSERT_NE(-1, index) << line.substr(0, 80);
    EXPECT_TRUE(lineOf(stream, next[index]) == line + "\n") << "line " << whole << ": " << line.substr(0, 80)
                                                             << "... of " << line.size() << " bytes";
    ++next[index];
    ++whole;
  }
  EXPECT_EQ(kLines, next[0]);
  EXPECT_EQ(kLines, next[1]);
}

// A program started with standard error closed (`2>&-`, some service
// managers) writes its lines nowhere: not into the next file it opens,
// which would otherwise take descriptor 2 (a save file), and the stream
// reports no error for them. The program is this test's own, started anew
// with descriptor 2 closed, since a stream replaced by an earlier test of
// the same process would not be started again.
TEST(StandardErrorTest, AClosedStandardErrorWritesNothingAnywhere) {
  const char* kSaveVariable = "ORVENDA_TEST_CLOSED_STANDARD_ERROR_SAVE";
  if (const char* save = std::getenv(kSaveVariable)) {
    if (escapeStandardError()) std::_Exit(2);
    const int file = ::open(save, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || ::write(file, "saved", 5) != 5) std::_Exit(3);
    for (int i = 0; i < 3; ++i) {
      const std::string line = mistake(i);
      if (std::fputs(line.c_str(), stderr) < 0 || std::ferror(stderr)) std::_Exit(4);
    }
    std::_Exit(::close(file) == 0 ? 0 : 5);
  }
  TempDir folder;
  const std::string save = folder / "save.dat";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kSaveVariable, save.c_str(), 1);
    ::close(STDERR_FILENO);
    ::execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=StandardErrorTest.AClosedStandardErrorWritesNothingAnywhere",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  EXPECT_EQ("exit 0", endOf(child));
  EXPECT_EQ("saved", readFileBytes(save));
}

// The C library formats a long line into a buffer of 8 KiB and writes it on
// whenever the buffer fills, so a two-byte C1 control can fall across two
// writes: it is shown all the same, and a character whose lead byte is the
// same (U+00A9, "©") reaches the terminal whole, as do characters of three
// and four bytes cut anywhere. A lead byte that ends the
// output is written at the end as it is.
TEST(StandardErrorTest, ControlsAreShownWhereverTheLibrarysBufferEnds) {
  const std::vector<size_t> before = {10, 8190, 8191, 8192, 8193, 16383, 16384};
  TempDir folder;
  const std::string shown = folder / "err.txt";
  const int output = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(output, 0);
  const pid_t child = startChild(output, [&] {
    if (escapeStandardError()) return 2;
    for (const size_t count : before) {
      const std::string run(count, 'a');
      std::fprintf(stderr, "%s\xC2\x85|%d\n", run.c_str(), 1);
      std::fprintf(stderr, "%s\xC2\xA9|%d\n", run.c_str(), 2);
      std::fprintf(stderr, "%s\xE3\x81\x82|%d\n", run.c_str(), 3);
      std::fprintf(stderr, "%s\xF0\x9F\x98\x80|%d\n", run.c_str(), 4);
    }
    std::fputs("tail\xC2", stderr);
    return 0;
  });
  ::close(output);
  EXPECT_EQ("exit 0", endOf(child));
  const std::string text = readFileBytes(shown);
  std::string expected;
  for (const size_t count : before) {
    expected += std::string(count, 'a') + "\\xC2\\x85|1\n";
    expected += std::string(count, 'a') + "\xC2\xA9|2\n";
    expected += std::string(count, 'a') + "\xE3\x81\x82|3\n";
    expected += std::string(count, 'a') + "\xF0\x9F\x98\x80|4\n";
  }
  expected += "tail\xC2";
  EXPECT_EQ(expected.size(), text.size());
  EXPECT_TRUE(expected == text) << "the first difference is at byte "
                                << std::mismatch(expected.begin(), expected.end(), text.begin(), text.end()).first -
                                       expected.begin();
}

}  // namespace
