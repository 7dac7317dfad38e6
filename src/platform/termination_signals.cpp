#include "platform/termination_signals.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <string_view>
#include <thread>

#include "platform/folder_lock.h"
#include "platform/standard_error.h"

namespace {

// Touched from the signal handler: lock-free atomics and a semaphore only.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_signal{0};  // the first request's signal; 0 before one
std::atomic<bool> g_taken{false};
std::atomic<bool> g_installed{false};
static_assert(std::atomic<int64_t>::is_always_lock_free);
std::atomic<int64_t> g_requestedAt{0};  // CLOCK_MONOTONIC, nanoseconds
sem_t g_requested;
constexpr int kGrace = CTerminationSignals::kGraceMilliseconds;
// What a close leaves itself between the end of standard error's last wait
// and the close timer: the process's own end.
constexpr int kEndMarginMilliseconds = 250;
// The player at a terminal (Ctrl+C, or closing the terminal the game was
// started from), the desktop session or a system going down.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void restoreDefault(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

// Runs on whichever thread the signal meets: async-signal-safe calls only.
extern "C" void onTerminationRequest(int signal) {
  // The time is there before the request is: a frame that sees the request
  // never reads a time not yet set. A second request overwrites it, but
  // that one ends the process below anyway.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  g_requestedAt.store(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
  int none = 0;
  if (g_signal.compare_exchange_strong(none, signal)) {
    sem_post(&g_requested);
    return;
  }
  // Asked again: the signal's default action, now.
  restoreDefault(signal);
  raise(signal);
}

timespec after(const timespec& start, int milliseconds) {
  timespec until = start;
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  return until;
}

void sleepUntil(const timespec& until) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// Sleeps until a request, then gives the engine its grace to come to a
// frame and, once it has, the rest of the second to close (ending the
// process ends this thread too); past them the process ends here.
void endAfterGrace() {
  sigset_t both;
  sigemptyset(&both);
  for (const int signal : kSignals) sigaddset(&both, signal);
  pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
  while (sem_wait(&g_requested) != 0) {
  }
  const int signal = g_signal.load();
  timespec requested{};
  clock_gettime(CLOCK_MONOTONIC, &requested);
  sleepUntil(after(requested, kGrace));
  const bool closing = g_taken.load();
  if (closing) sleepUntil(after(requested, CTerminationSignals::kCloseMilliseconds));
  // Written past the stream, whose lock the thread that holds the engine
  // may hold, and never waiting for a reader that does not read: the end
  // must come within the second whatever standard error is.
  char text[200];
  const char* name = signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "SIGTERM";
  const int length =
      closing ? std::snprintf(text, sizeof text, "orvenda: %s: the game did not close within %d ms and ends now.\n", name,
                              CTerminationSignals::kCloseMilliseconds)
              : std::snprintf(text, sizeof text,
                              "orvenda: %s: the game did not come to a frame within %d ms and ends without writing "
                              "its saves.\n",
                              name, kGrace);
  if (length > 0) writeStandardError(std::string_view(text, std::min(static_cast<size_t>(length), sizeof text - 1)));
  finishStandardStreams(false);
  CFolderLock::removeFilesAtForcedEnd();
  restoreDefault(signal);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace

bool CTerminationSignals::install() {
  if (g_installed.exchange(true)) return false;
  if (sem_init(&g_requested, 0, 0) != 0) return true;
  try {
    std::thread(endAfterGrace).detach();
  } catch (const std::system_error&) {
    return true;
  }
  struct sigaction action {};
  action.sa_handler = onTerminationRequest;
  sigemptyset(&action.sa_mask);
  // Reads and waits the signal interrupts go on as if nothing happened.
  action.sa_flags = SA_RESTART;
  bool failed = false;
  for (const int signal : kSignals) {
    // A signal the program was started to ignore (a job started in the
    // background with nohup) stays ignored.
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) != 0) {
      failed = true;
      continue;
    }
    if (before.sa_handler == SIG_IGN) continue;
    if (sigaction(signal, &action, nullptr) != 0) failed = true;
  }
  return failed;
}

bool CTerminationSignals::takeRequest() {
  if (g_signal.load() == 0 || g_taken.exchange(true)) return false;
  // The close ends with the lines that wait for a slow reader; their wait
  // must end before the close timer ends the program, or the saves written
  // would be reported as a close that did not finish.
  const std::chrono::steady_clock::time_point requested{std::chrono::nanoseconds(g_requestedAt.load())};
  finishStandardStreamsBy(requested + std::chrono::milliseconds(kCloseMilliseconds - kEndMarginMilliseconds));
  return true;
}
