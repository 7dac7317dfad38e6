#include "platform/standard_error.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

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

// What waits for a reader per stream: enough for minutes of a dense trace
// held by Ctrl-S, little against the game's own memory.
constexpr size_t kWaitingBound = size_t{4} << 20;
// The end of the program waits for a reader as long as it takes bytes; one
// that has taken nothing for this long (a launcher that never reads, a
// terminal held by Ctrl-S) is waited for no more.
constexpr auto kEndStall = std::chrono::milliseconds(1300);
// Then the line that counts what was lost gets a moment of its own.
constexpr auto kCountStall = std::chrono::milliseconds(200);
// A close after a signal must end before the close timer does, with the
// saves written and, in a sanitised or loaded build, a slow exit after it:
// readers get a short while in all, and one that takes nothing is left at
// once.
constexpr auto kHurriedWait = std::chrono::milliseconds(150);
constexpr auto kHurriedStall = std::chrono::milliseconds(20);
constexpr auto kHurriedCountWait = std::chrono::milliseconds(50);
// Room a pipe always keeps free for the line that counts lost lines, so
// that it goes in even when the reader stopped taking anything: a write
// needs a free page of the pipe, and what waits in it may touch two pages
// it does not fill. A pipe made smaller than a few times this keeps none.
constexpr size_t kCountRoom = 3 * 4096;

// Bytes waiting for the reader: a line (or the rest of one), and when it
// was written, so that two streams that share a terminal keep their order.
struct Waiting {
  std::string bytes;
  size_t written = 0;
  uint64_t order = 0;
};

// One of the two standard streams the engine writes lines to: standard
// error (mistakes, the library's messages) and standard output (the log).
// Each keeps its own route, its own waiting lines and its own count, so a
// full standard output never drops a line of standard error or the other
// way. Touched under g_lock only.
struct Channel {
  Channel(int number, const char* title) : standardFd(number), fd(number), name(title) {}
  const int standardFd;
  bool prepared = false;
  Route route = Route::Plain;
  int fd;
  bool pipe = false;      // SIGPIPE may come of a write
  bool terminal = false;  // a hang-up's EIO means the reader has gone
  // Which file the standard descriptor was when the route was chosen; a
  // terminal is known by its device number, whatever name opened it.
  dev_t device = 0;
  ino_t inode = 0;
  dev_t characterDevice = 0;
  bool isCharacterDevice = false;
  std::deque<Waiting> waiting;
  size_t waitingBytes = 0;
  bool midLine = false;  // the last byte written was not a line feed
  bool lineOpen = false;  // the last bytes taken to wait did not end a line
  bool dropping = false;  // the rest of the line being written is dropped
  bool gone = false;     // the reader left: what is written goes nowhere
  bool full = false;     // the last try found the reader without room
  int failure = 0;       // the error of the last failed try, when not full
  uint64_t dropped = 0;
  uint64_t taken = 0;     // bytes the reader took, all told
  // A pipe: its size, when room for the count line is kept in it (0 when
  // none is), and how many bytes may go in before it is asked again.
  size_t pipeSize = 0;
  size_t room = 0;
  bool countRoomOpen = false;  // the count line may use that room now
  bool heldForCount = false;   // the last try stopped at that room
  const char* name;
};

std::mutex g_lock;
uint64_t g_order = 0;
// True while a line waits on either stream (read without the lock, so that
// a frame with nothing waiting takes no lock).
std::atomic<bool> g_anyWaiting{false};
std::atomic<bool> g_finished{false};
std::atomic<int64_t> g_endBy{INT64_MAX};  // steady clock, nanoseconds

// Never destroyed: a library's destructor that writes to standard error
// after the program's own end still finds them.
Channel& outputChannel() {
  static Channel& channel = *new Channel(STDOUT_FILENO, "standard output");
  return channel;
}

Channel& errorChannel() {
  static Channel& channel = *new Channel(STDERR_FILENO, "standard error");
  return channel;
}

enum class Outcome {
  Written,
  // The reader has no room now.
  Full,
  // A failure that may pass (a full disk, a quota, a signal): try again.
  Failed,
  // The reader went away or the descriptor is no more.
  Gone,
};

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
  if (c.pipeSize > 0 && !c.countRoomOpen) {
    // What the reader has not read yet only shrinks, so the room known
    // is asked for again only when it is used up.
    if (c.room < size) {
      int unread = 0;
      if (::ioctl(c.fd, FIONREAD, &unread) == 0 && unread >= 0) {
        const size_t used = static_cast<size_t>(unread) + kCountRoom;
        c.room = used < c.pipeSize ? c.pipeSize - used : 0;
      } else {
        c.pipeSize = 0;  // a pipe that cannot say: written as any other
      }
    }
    c.heldForCount = c.pipeSize > 0 && c.room == 0;
    if (c.pipeSize > 0) {
      if (c.room == 0) {
        errno = EAGAIN;
        return -1;
      }
      size = std::min(size, c.room);
    }
  }
  const ssize_t written = c.pipe ? writeHoldingSigpipe(c.fd, data, size) : ::write(c.fd, data, size);
  if (written > 0) c.room -= std::min(c.room, static_cast<size_t>(written));
  return written;
}

// Whether a failed write means nobody will ever read what is written there.
// A full disk, a quota or a file-size limit may pass; a terminal that hung
// up, a pipe or socket whose reader left, a descriptor that is no more do
// not.
bool readerGone(const Channel& c, int error) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case EBADF:
    case ENXIO:
    case ENODEV:
      return true;
    case EIO:
      return c.terminal;
    default:
      return false;
  }
}

// All of the bytes, or as many as fit; `done` says how many.
Outcome writeAll(Channel& c, const char* data, size_t size, size_t& done) {
  done = 0;
  int interrupted = 0;
  while (done < size) {
    const ssize_t n = writeOnce(c, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR && ++interrupted < 100) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return Outcome::Full;
    c.failure = errno;
    return readerGone(c, errno) ? Outcome::Gone : Outcome::Failed;
  }
  return Outcome::Written;
}

// The reader has gone: what waits goes nowhere, and nothing is tried or
// counted any more (a reader that left on purpose, `| head -3`, lost
// nothing it wanted).
void giveUp(Channel& c) {
  c.route = Route::Nothing;
  if (c.fd >= 0 && c.fd != c.standardFd) ::close(c.fd);
  c.fd = -1;
  c.gone = true;
  c.waiting.clear();
  c.waitingBytes = 0;
  c.midLine = c.lineOpen = c.dropping = false;
}

// Writes bytes that wait nowhere (a line feed that ends a cut line);
// true when they went out.
bool writeNow(Channel& c, std::string_view bytes) {
  size_t done = 0;
  const Outcome outcome = writeAll(c, bytes.data(), bytes.size(), done);
  c.full = outcome == Outcome::Full;
  c.taken += done;
  if (outcome == Outcome::Gone) giveUp(c);
  if (done > 0) c.midLine = bytes[done - 1] != '\n';
  return outcome == Outcome::Written;
}

// Writes the first waiting line as far as the reader takes it; true when
// it went out whole.
bool writeFirst(Channel& c) {
  Waiting& first = c.waiting.front();
  size_t done = 0;
  const Outcome outcome =
      writeAll(c, first.bytes.data() + first.written, first.bytes.size() - first.written, done);
  c.full = outcome == Outcome::Full;
  if (outcome == Outcome::Written || outcome == Outcome::Full) c.failure = 0;
  c.taken += done;
  if (done > 0) {
    first.written += done;
    c.waitingBytes -= done;
    c.midLine = first.written < first.bytes.size() || first.bytes.back() != '\n';
  }
  if (outcome == Outcome::Gone) {
    giveUp(c);
    return false;
  }
  if (first.written < first.bytes.size()) return false;
  c.waiting.pop_front();
  return true;
}

// A piece (a line, or the start or rest of one) waits its turn, unless it
// would make the waiting lines pass their bound: then the line is dropped
// from there on and counted once. A line whose start waits already is ended
// by a line feed, so that the next line does not run on from it.
void addWaiting(Channel& c, std::string_view piece) {
  if (c.route == Route::Nothing || piece.empty()) return;
  const bool ends = piece.back() == '\n';
  if (!c.dropping && c.waitingBytes + piece.size() > kWaitingBound) {
    c.dropping = true;
    if (c.lineOpen) {
      c.waitingBytes += 1;
      c.waiting.push_back(Waiting{"\n", 0, ++g_order});
      c.lineOpen = false;
    }
  }
  if (c.dropping) {
    if (ends) {
      ++c.dropped;
      c.dropping = false;
    }
    return;
  }
  c.waitingBytes += piece.size();
  c.lineOpen = !ends;
  // The rest of a line joins its start while neither has gone out.
  if (!c.waiting.empty() && c.waiting.back().written == 0 && c.waiting.back().bytes.back() != '\n') {
    c.waiting.back().bytes.append(piece);
    return;
  }
  c.waiting.push_back(Waiting{std::string(piece), 0, ++g_order});
}

// Standard output and error are the same terminal or pipe (`2>&1`, a
// terminal both were left on): their lines share one place.
bool shareReader(const Channel& a, const Channel& b) {
  if (a.route == Route::Nothing || b.route == Route::Nothing) return false;
  if (a.isCharacterDevice && b.isCharacterDevice) return a.characterDevice == b.characterDevice;
  return a.device == b.device && a.inode == b.inode;
}

// Writes what waits, in order, as far as the readers take it now.
void flushLocked() {
  Channel& output = outputChannel();
  Channel& error = errorChannel();
  if (shareReader(output, error)) {
    // One place: lines go out in the order they were written, and a line
    // one stream began is finished (or, when that stream has nothing more,
    // ended) before the other writes.
    while (!output.waiting.empty() || !error.waiting.empty()) {
      Channel* next = error.waiting.empty() || (!output.waiting.empty() &&
                                                output.waiting.front().order < error.waiting.front().order)
                          ? &output
                          : &error;
      Channel* other = next == &output ? &error : &output;
      if (other->midLine) {
        if (!other->waiting.empty()) {
          next = other;
        } else if (!writeNow(*other, "\n")) {
          break;
        }
      }
      if (!writeFirst(*next)) break;
    }
  } else {
    for (Channel* c : {&output, &error}) {
      while (!c->waiting.empty() && writeFirst(*c)) {
      }
    }
  }
  g_anyWaiting.store(!output.waiting.empty() || !error.waiting.empty());
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// The same pipe or terminal as the standard descriptor, opened anew
// without waiting; -1 when it cannot be (errno set: ENXIO for a pipe
// nobody reads any more).
int reopenStandard(const Channel& c) {
  const std::string path = "/proc/self/fd/" + std::to_string(c.standardFd);
  return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Chooses the route for what the standard descriptor is now. Lines that
// wait go to the new file.
void chooseRoute(Channel& c) {
  if (c.fd != c.standardFd && c.fd >= 0) ::close(c.fd);
  c.fd = c.standardFd;
  c.route = Route::Plain;
  c.pipe = c.terminal = c.isCharacterDevice = false;
  c.midLine = c.gone = c.full = false;
  c.failure = 0;
  c.characterDevice = 0;
  c.pipeSize = c.room = 0;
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
  if (S_ISCHR(st.st_mode)) {
    c.isCharacterDevice = true;
    c.characterDevice = st.st_rdev;
  }
  if (S_ISSOCK(st.st_mode)) {
    c.route = Route::Socket;
    return;
  }
  const bool fifo = S_ISFIFO(st.st_mode);
  c.terminal = S_ISCHR(st.st_mode) && ::isatty(c.standardFd);
  if (!fifo && !c.terminal) return;
  // A pipe's write raises SIGPIPE unless the program ignores it anyway.
  struct sigaction action {};
  c.pipe = fifo && (::sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_IGN);
  if (fifo) {
    const int size = ::fcntl(c.standardFd, F_GETPIPE_SZ);
    if (size >= 0 && static_cast<size_t>(size) >= 4 * kCountRoom) c.pipeSize = static_cast<size_t>(size);
  }
  const int own = reopenStandard(c);
  if (own >= 0) {
    c.route = Route::OwnNonBlocking;
    c.fd = own;
  } else if (fifo && errno == ENXIO) {
    giveUp(c);  // the pipe's reader is gone already
  } else {
    c.route = Route::Polled;
  }
}

// Whoever put another file on the standard descriptor since (a test
// capturing it, a library redirecting it) is followed there.
void followStandard(Channel& c) {
  if (!c.prepared) return;
  struct stat st {};
  const bool open = ::fstat(c.standardFd, &st) == 0;
  if (open ? st.st_dev == c.device && st.st_ino == c.inode : c.device == 0 && c.inode == 0) return;
  chooseRoute(c);
}

void writeLines(Channel& c, std::string_view bytes) {
  std::lock_guard<std::mutex> hold(g_lock);
  followStandard(c);
  if (c.route == Route::Nothing) return;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
    addWaiting(c, bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  flushLocked();
}

int64_t nanosecondsOf(std::chrono::steady_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Lines the stream lost: dropped past the bound, or still waiting now.
uint64_t linesLost(const Channel& c) {
  return c.gone || c.route == Route::Nothing ? 0 : c.dropped + c.waiting.size();
}

// The line that says how many lines of `lost` were lost, and why.
std::string lostLine(const Channel& lost) {
  const uint64_t count = linesLost(lost);
  const std::string why = lost.full || lost.failure == 0
                              ? std::string("the reader did not take them in time")
                              : std::string(std::strerror(lost.failure));
  char line[300];
  const int length = std::snprintf(line, sizeof line, "orvenda: %llu line%s of %s could not be written: %s.\n",
                                   static_cast<unsigned long long>(count), count == 1 ? "" : "s", lost.name,
                                   why.c_str());
  return length <= 0 ? std::string() : std::string(line, std::min(static_cast<size_t>(length), sizeof line - 1));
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
    std::lock_guard<std::mutex> hold(g_lock);
    for (Channel* c : {&outputChannel(), &errorChannel()}) {
      c->prepared = true;
      chooseRoute(*c);
      // Closed at the start: the null device put in its place is written
      // to nobody, so nothing is written at all, until another file is put
      // there.
      if (closed[c->standardFd] && c->route == Route::Plain) c->route = Route::Nothing;
    }
  });
}

void writeStandardError(std::string_view bytes) { writeLines(errorChannel(), bytes); }

void writeStandardOutput(std::string_view bytes) { writeLines(outputChannel(), bytes); }

void flushStandardStreams() {
  if (!g_anyWaiting.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> hold(g_lock);
  for (Channel* c : {&outputChannel(), &errorChannel()}) followStandard(*c);
  flushLocked();
}

void finishStandardStreamsBy(std::chrono::steady_clock::time_point deadline) {
  const int64_t by = nanosecondsOf(deadline);
  int64_t before = g_endBy.load();
  while (by < before && !g_endBy.compare_exchange_weak(before, by)) {
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// What waits goes out while the readers take it: until nothing waits, the
// time is `until`, or no reader has taken a byte for `stall`.
void drainWhileTaken(Clock::duration stall, Clock::time_point until) {
  Channel& output = outputChannel();
  Channel& error = errorChannel();
  uint64_t lastTaken = UINT64_MAX;
  auto takenAt = Clock::now();
  for (;;) {
    std::vector<pollfd> readers;
    bool held = false;
    uint64_t taken = 0;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      flushLocked();
      for (Channel* c : {&output, &error}) {
        taken += c->taken;
        if (c->waiting.empty() || !c->full || c->fd < 0) continue;
        // A pipe held back by the count line's room says it has room
        // long before the engine writes: it is looked at again shortly.
        if (c->heldForCount) {
          held = true;
        } else {
          readers.push_back(pollfd{c->fd, POLLOUT, 0});
        }
      }
    }
    const auto now = Clock::now();
    if (taken != lastTaken) {
      lastTaken = taken;
      takenAt = now;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    if ((readers.empty() && !held) || left.count() <= 0 || now - takenAt >= stall) return;
    // Woken when a reader takes bytes (or leaves); a route that cannot
    // tell (a pipe that could not be opened again is written by poll
    // already) is tried again soon.
    const int64_t most = held ? 10 : 50;
    (void)::poll(readers.data(), readers.size(), static_cast<int>(std::min<int64_t>(left.count(), most)));
  }
}

}  // namespace

void finishStandardStreams(bool wait) {
  if (g_finished.exchange(true)) return;
  Channel& output = outputChannel();
  Channel& error = errorChannel();
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (Channel* c : {&output, &error}) followStandard(*c);
    flushLocked();
  }
  // Readers that are slow (or start late) take the rest while they take
  // anything: each is waited for while it has the descriptor open, a file
  // that failed (a full disk) is not. A close asked for by a signal must
  // end in time: there the readers get a short while in all, and one that
  // takes nothing for a moment is not waited for any longer.
  const bool hurried = g_endBy.load() != INT64_MAX;
  const Clock::time_point endBy{std::chrono::nanoseconds(g_endBy.load())};
  if (wait) {
    drainWhileTaken(hurried ? kHurriedStall : kEndStall,
                    hurried ? std::min(endBy, Clock::now() + kHurriedWait) : endBy);
  }
  bool counted = false;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The lines that did not go out are given up first, so that the line
    // counting them comes next: on its own stream, where a pipe kept room
    // for it; on the other when its own took nothing of it and the other
    // is another reader with nothing waiting.
    Channel* channels[2] = {&output, &error};
    std::string said[2];
    for (int i = 0; i < 2; ++i) {
      Channel& c = *channels[i];
      if (linesLost(c) == 0) continue;
      said[i] = lostLine(c);
      c.waiting.clear();
      c.waitingBytes = 0;
      c.lineOpen = c.dropping = false;
      c.countRoomOpen = true;
      if (c.midLine) said[i].insert(0, "\n");
    }
    for (int i = 0; i < 2; ++i) {
      if (said[i].empty()) continue;
      Channel& own = *channels[i];
      Channel& other = *channels[1 - i];
      addWaiting(own, said[i]);
      flushLocked();
      if (!own.waiting.empty() && own.waiting.front().written == 0 && other.route != Route::Nothing &&
          !shareReader(own, other) && other.waiting.empty()) {
        own.waiting.clear();
        own.waitingBytes = 0;
        other.countRoomOpen = true;
        addWaiting(other, said[i]);
      }
      counted = true;
    }
    flushLocked();
  }
  if (wait && counted) {
    drainWhileTaken(hurried ? kHurriedStall : kCountStall,
                    hurried ? std::min(endBy, Clock::now() + kHurriedCountWait) : endBy);
  }
}
