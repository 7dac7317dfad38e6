#include "platform/standard_error.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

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

// One of the two standard streams the engine writes lines to: standard
// error (mistakes, the library's messages) and standard output (the log).
// Each keeps its own route, its own cut line and its own count, so a full
// standard output never drops a line of standard error or the other way.
struct Channel {
  Channel(int number, const char* title) : standardFd(number), fd(number), name(title) {}
  const int standardFd;
  std::mutex lock;
  bool prepared = false;
  Route route = Route::Plain;
  int fd;
  bool pipe = false;      // SIGPIPE may come of a write
  bool lineOpen = false;  // the last byte written was not a line feed
  bool lineCut = false;   // the open line will get no more bytes: end it first
  bool dropping = false;  // the rest of the line being written is dropped
  // Which file the standard descriptor was when the route was chosen.
  dev_t device = 0;
  ino_t inode = 0;
  std::atomic<uint64_t> dropped{0};
  std::atomic<bool> droppedSaid{false};
  const char* name;
};

Channel g_output(STDOUT_FILENO, "standard output");
Channel g_error(STDERR_FILENO, "standard error");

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
ssize_t writeOnce(Channel& c, const char* data, size_t size) {
  switch (c.route) {
    case Route::Socket:
      return ::send(c.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Route::Polled: {
      pollfd ready{c.fd, POLLOUT, 0};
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
  return c.pipe ? writeHoldingSigpipe(c.fd, data, size) : ::write(c.fd, data, size);
}

// All of the bytes, or as many as fit; `done` says how many.
Outcome writeAll(Channel& c, const char* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = writeOnce(c, data + done, size - done);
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

void giveUp(Channel& c) {
  c.route = Route::Nothing;
  if (c.fd >= 0 && c.fd != c.standardFd) ::close(c.fd);
  c.fd = -1;
}

// A piece that is not written: a line is counted once its end is dropped.
void dropPiece(Channel& c, bool ends) {
  c.dropping = !ends;
  if (ends) c.dropped.fetch_add(1);
}

// One piece: a line with its line feed, or the start of one.
void writePiece(Channel& c, std::string_view piece) {
  const bool ends = piece.back() == '\n';
  if (c.dropping || c.route == Route::Nothing) {
    dropPiece(c, ends);
    return;
  }
  size_t done = 0;
  if (c.lineCut) {
    const Outcome ended = writeAll(c, "\n", 1, done);
    if (ended == Outcome::Gone) giveUp(c);
    if (ended != Outcome::Written) {
      dropPiece(c, ends);
      return;
    }
    c.lineCut = false;
    c.lineOpen = false;
  }
  const Outcome outcome = writeAll(c, piece.data(), piece.size(), done);
  if (outcome == Outcome::Written) {
    c.lineOpen = !ends;
    return;
  }
  if (outcome == Outcome::Gone) giveUp(c);
  // Part of the line is out: the next line must not run on from it.
  c.lineCut = done > 0 || c.lineOpen;
  c.lineOpen = false;
  dropPiece(c, ends);
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// The same pipe or terminal as the standard descriptor, opened anew
// without waiting; -1 when it cannot be (errno set: ENXIO for a pipe
// nobody reads any more).
int reopenStandard(const Channel& c) {
  const std::string path = "/proc/self/fd/" + std::to_string(c.standardFd);
  return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Chooses the route for what the standard descriptor is now.
void chooseRoute(Channel& c) {
  if (c.fd != c.standardFd && c.fd >= 0) ::close(c.fd);
  c.fd = c.standardFd;
  c.route = Route::Plain;
  c.pipe = false;
  c.lineOpen = c.lineCut = c.dropping = false;
  struct stat st {};
  if (::fstat(c.standardFd, &st) != 0) {
    c.route = Route::Nothing;
    c.fd = -1;
    c.device = 0;
    c.inode = 0;
    return;
  }
  c.device = st.st_dev;
  c.inode = st.st_ino;
  if (S_ISSOCK(st.st_mode)) {
    c.route = Route::Socket;
    return;
  }
  const bool fifo = S_ISFIFO(st.st_mode);
  if (!fifo && !(S_ISCHR(st.st_mode) && ::isatty(c.standardFd))) return;
  // A pipe's write raises SIGPIPE unless the program ignores it anyway.
  struct sigaction action {};
  c.pipe = fifo && (::sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_IGN);
  const int own = reopenStandard(c);
  if (own >= 0) {
    c.route = Route::OwnNonBlocking;
    c.fd = own;
  } else if (fifo && errno == ENXIO) {
    c.route = Route::Nothing;  // the pipe's reader is gone already
    c.fd = -1;
  } else {
    c.route = Route::Polled;
  }
}

// Whoever put another file on the standard descriptor since (a test
// capturing it, a library redirecting it) is followed there.
void followStandard(Channel& c) {
  struct stat st {};
  const bool open = ::fstat(c.standardFd, &st) == 0;
  if (open ? st.st_dev == c.device && st.st_ino == c.inode : c.device == 0 && c.inode == 0) return;
  chooseRoute(c);
}

void writeLines(Channel& c, std::string_view bytes) {
  std::lock_guard<std::mutex> hold(c.lock);
  if (c.prepared) followStandard(c);
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
    writePiece(c, bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
}

void sayLinesDropped(Channel& c) {
  const uint64_t dropped = c.dropped.load();
  if (dropped == 0 || c.droppedSaid.exchange(true)) return;
  char line[200];
  const int length = std::snprintf(line, sizeof line,
                                   "orvenda: %llu line%s of %s could not be written: the reader "
                                   "did not take them in time.\n",
                                   static_cast<unsigned long long>(dropped), dropped == 1 ? "" : "s", c.name);
  if (length <= 0) return;
  std::lock_guard<std::mutex> hold(c.lock);
  if (c.prepared) followStandard(c);
  if (c.route == Route::Nothing) return;
  // A line left open by a cut is ended first, as before any line.
  c.dropping = false;
  writePiece(c, std::string_view(line, std::min(static_cast<size_t>(length), sizeof line - 1)));
}

}  // namespace

void prepareStandardError() {
  static std::once_flag once;
  std::call_once(once, [] {
    bool closed[3] = {};
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      closed[fd] = !isOpen(fd);
      if (!closed[fd]) continue;
      const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
    for (Channel* c : {&g_output, &g_error}) {
      std::lock_guard<std::mutex> hold(c->lock);
      c->prepared = true;
      chooseRoute(*c);
      // Closed at the start: the null device put in its place is written
      // to nobody, so nothing is written at all, until another file is put
      // there.
      if (closed[c->standardFd] && c->route == Route::Plain) c->route = Route::Nothing;
    }
  });
}

void writeStandardError(std::string_view bytes) { writeLines(g_error, bytes); }

void writeStandardOutput(std::string_view bytes) { writeLines(g_output, bytes); }

void sayStandardErrorLinesDropped() { sayLinesDropped(g_error); }

void sayStandardOutputLinesDropped() { sayLinesDropped(g_output); }
