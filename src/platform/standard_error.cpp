#include "platform/standard_error.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

// How bytes reach the reader without waiting for it.
enum class Route {
  // A regular file, the null device or another device that takes what it
  // is given at once.
  Plain,
  // A pipe or terminal opened a second time, non-blocking: the flag then
  // belongs to the engine's own open file alone, never to the one that
  // the parent shell or a sibling shares (a shell whose terminal turned
  // non-blocking would fail its reads).
  OwnNonBlocking,
  // A pipe or terminal that could not be opened again: written only as
  // much as poll says fits, a piece at most PIPE_BUF long (which a pipe
  // takes whole or not at all).
  Polled,
  // A socket (the system journal's stream): sent without waiting.
  Socket,
  // Closed when the program started, or gone since.
  Nothing,
};

std::mutex g_lock;
bool g_prepared = false;
Route g_route = Route::Plain;
int g_fd = STDERR_FILENO;
bool g_pipe = false;       // SIGPIPE may come of a write
bool g_lineOpen = false;   // the last byte written was not a line feed
bool g_lineCut = false;    // the open line will get no more bytes: end it first
bool g_dropping = false;   // the rest of the line being written is dropped
// Which file descriptor 2 was when the route was chosen.
dev_t g_device = 0;
ino_t g_inode = 0;
std::atomic<uint64_t> g_dropped{0};
std::atomic<bool> g_droppedSaid{false};

enum class Outcome { Written, Full, Gone };

// write(2) without the SIGPIPE a reader that went away raises: the signal
// is held back for this thread, and the one the write raised is taken off
// before it is let through again. One that was waiting already stays.
ssize_t writeHoldingSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSignal, before, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  const bool waiting = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = ::write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !waiting) {
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return written;
}

// One attempt of the route; bytes written, 0 when the reader has no room,
// -1 (errno set) on failure.
ssize_t writeOnce(const char* data, size_t size) {
  switch (g_route) {
    case Route::Socket:
      return ::send(g_fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Route::Polled: {
      pollfd ready{g_fd, POLLOUT, 0};
      if (::poll(&ready, 1, 0) < 0) return -1;
      if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        errno = EPIPE;
        return -1;
      }
      if ((ready.revents & POLLOUT) == 0) {
        errno = EAGAIN;
        return -1;
      }
      if (size > PIPE_BUF) size = PIPE_BUF;
      break;
    }
    case Route::Nothing:
      errno = EBADF;
      return -1;
    case Route::Plain:
    case Route::OwnNonBlocking:
      break;
  }
  return g_pipe ? writeHoldingSigpipe(g_fd, data, size) : ::write(g_fd, data, size);
}

// All of the bytes, or as many as fit; `done` says how many.
Outcome writeAll(const char* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = writeOnce(data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return Outcome::Full;
    // EPIPE, EBADF, EIO (a terminal hung up), ENOSPC...: nothing will be
    // read there any more.
    return Outcome::Gone;
  }
  return Outcome::Written;
}

void giveUp() {
  g_route = Route::Nothing;
  if (g_fd >= 0 && g_fd != STDERR_FILENO) ::close(g_fd);
  g_fd = -1;
}

// A piece that is not written: a line is counted once its end is dropped.
void dropPiece(bool ends) {
  g_dropping = !ends;
  if (ends) g_dropped.fetch_add(1);
}

// One piece: a line with its line feed, or the start of one.
void writePiece(std::string_view piece) {
  const bool ends = piece.back() == '\n';
  if (g_dropping || g_route == Route::Nothing) {
    dropPiece(ends);
    return;
  }
  size_t done = 0;
  if (g_lineCut) {
    const Outcome ended = writeAll("\n", 1, done);
    if (ended == Outcome::Gone) giveUp();
    if (ended != Outcome::Written) {
      dropPiece(ends);
      return;
    }
    g_lineCut = false;
    g_lineOpen = false;
  }
  const Outcome outcome = writeAll(piece.data(), piece.size(), done);
  if (outcome == Outcome::Written) {
    g_lineOpen = !ends;
    return;
  }
  if (outcome == Outcome::Gone) giveUp();
  // Part of the line is out: the next line must not run on from it.
  g_lineCut = done > 0 || g_lineOpen;
  g_lineOpen = false;
  dropPiece(ends);
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// The same pipe or terminal as file descriptor 2, opened anew without
// waiting; -1 when it cannot be (errno set: ENXIO for a pipe nobody reads
// any more).
int reopenStandardError() {
  return ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Chooses the route for what file descriptor 2 is now.
void chooseRoute() {
  if (g_fd != STDERR_FILENO && g_fd >= 0) ::close(g_fd);
  g_fd = STDERR_FILENO;
  g_route = Route::Plain;
  g_pipe = false;
  g_lineOpen = g_lineCut = g_dropping = false;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) {
    g_route = Route::Nothing;
    g_fd = -1;
    g_device = 0;
    g_inode = 0;
    return;
  }
  g_device = st.st_dev;
  g_inode = st.st_ino;
  if (S_ISSOCK(st.st_mode)) {
    g_route = Route::Socket;
    return;
  }
  const bool fifo = S_ISFIFO(st.st_mode);
  if (!fifo && !(S_ISCHR(st.st_mode) && ::isatty(STDERR_FILENO))) return;
  // A pipe's write raises SIGPIPE unless the program ignores it anyway.
  struct sigaction action {};
  g_pipe = fifo && (::sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_IGN);
  const int own = reopenStandardError();
  if (own >= 0) {
    g_route = Route::OwnNonBlocking;
    g_fd = own;
  } else if (fifo && errno == ENXIO) {
    g_route = Route::Nothing;  // the pipe's reader is gone already
    g_fd = -1;
  } else {
    g_route = Route::Polled;
  }
}

// Whoever put another file on descriptor 2 since (a test capturing it, a
// library redirecting it) is followed there.
void followStandardError() {
  struct stat st {};
  const bool open = ::fstat(STDERR_FILENO, &st) == 0;
  if (open ? st.st_dev == g_device && st.st_ino == g_inode : g_device == 0 && g_inode == 0) return;
  chooseRoute();
}

}  // namespace

void prepareStandardError() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_prepared) return;
  g_prepared = true;
  const bool closed = !isOpen(STDERR_FILENO);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isOpen(fd)) continue;
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  chooseRoute();
  // Closed at the start: the null device put in its place is written to
  // nobody, so nothing is written at all, until another file is put there.
  if (closed && g_route == Route::Plain) g_route = Route::Nothing;
}

void writeStandardError(std::string_view bytes) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_prepared) followStandardError();
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
    writePiece(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
}

void sayStandardErrorLinesDropped() {
  const uint64_t dropped = g_dropped.load();
  if (dropped == 0 || g_droppedSaid.exchange(true)) return;
  char line[200];
  const int length = std::snprintf(line, sizeof line,
                                   "orvenda: %llu line%s of standard error could not be written: the reader "
                                   "did not take them in time.\n",
                                   static_cast<unsigned long long>(dropped), dropped == 1 ? "" : "s");
  if (length <= 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_prepared) followStandardError();
  if (g_route == Route::Nothing) return;
  // A line left open by a cut is ended first, as before any line.
  g_dropping = false;
  writePiece(std::string_view(line, static_cast<size_t>(length)));
}
