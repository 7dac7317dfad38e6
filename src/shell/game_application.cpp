#include "shell/game_application.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/event_pump.h"
#include "platform/folder_lock.h"
#include "platform/standard_error.h"

namespace {

// A measuring run: ORVENDA_FIRST_FRAME_CLOCK holds the monotonic clock in
// nanoseconds (CLOCK_MONOTONIC, as Python's time.monotonic_ns gives it)
// taken when the command was started. The first presented frame then prints
// "first frame: MS ms" on standard error, the time a player waited for it,
// and ends the program at once. Parsed once, before the first frame.
long long firstFrameClock() {
  const char* value = std::getenv("ORVENDA_FIRST_FRAME_CLOCK");
  if (value == nullptr || *value == '\0') return -1;
  char* end = nullptr;
  const long long clock = std::strtoll(value, &end, 10);
  return end != nullptr && *end == '\0' && clock > 0 ? clock : -1;
}

void reportFirstFrame(long long startClock) {
  const long long now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  std::fprintf(stderr, "first frame: %.1f ms\n", static_cast<double>(now - startClock) / 1e6);
  std::fflush(stderr);
  // Nothing closes on this way out: the save folder's lock file goes here.
  CFolderLock::removeFilesAtForcedEnd();
  std::_Exit(0);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Every frame step then prints "frame: MS ms" on standard error, the time
// its update took (scripts/bench-program reads it for the frame that starts a
// sound), and every frame drawn after it "drawn: MS ms", the time the drawing
// took (the pictures shown per second and the slowest frame).
bool measuringFrameTimes() {
  const char* value = std::getenv("ORVENDA_FRAME_TIMES");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

CGameApplication::CGameApplication(unsigned framesPerSecond) : fps(std::make_shared<CFps>(framesPerSecond)) {}

int CGameApplication::run() {
  const long long measureFrom = firstFrameClock();
  const bool frameTimes = measuringFrameTimes();
  while (true) {
    int exitCode = 0;
    switch (CEventPump::pumpOne(exitCode)) {
      case CEventPump::Result::Quit:
        return exitCode;
      case CEventPump::Result::Dispatched:
        continue;  // one message per pass: frames run only on an empty queue
      case CEventPump::Result::Empty:
        break;
    }
    fps->wait();
    if (frameTimes) {
      const auto start = std::chrono::steady_clock::now();
      update();
      std::fprintf(stderr, "frame: %.3f ms\n", millisecondsSince(start));
    } else {
      update();
    }
    // Lines a slow reader (a terminal held by Ctrl-S, a pipe read late)
    // had no room for go out as it takes them, never waited for.
    flushStandardStreams();
    if (!fps->isLate()) {
      if (frameTimes) {
        const auto start = std::chrono::steady_clock::now();
        draw();
        std::fprintf(stderr, "drawn: %.3f ms\n", millisecondsSince(start));
      } else {
        draw();
      }
      if (measureFrom > 0) reportFirstFrame(measureFrom);
    }
  }
}
