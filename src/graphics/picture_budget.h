// The bound on every picture the engine holds at once: the rows of memory
// surfaces and the textures of the graphics processor count alike. It is
// far above what a 2D game at 4K holds, and nothing a game's files or a
// save slot carry can raise it; a picture that would pass it is refused
// before its memory is taken, as a failed allocation is.
//
// Pictures that are only kept for reuse (the surface cache's parked ones)
// give way first: before refusing, the budget asks whoever keeps such
// pictures to let them go, and counts again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class CPictureBudget {
 public:
  static constexpr int64_t kLimit = int64_t{2} << 30;

  // Counts the bytes of a width x height picture against the bound (the
  // size is for the report of a refusal). True on failure: they would pass
  // it even after the kept pictures gave way, and nothing was counted.
  [[nodiscard]] static bool take(size_t bytes, int width, int height);
  static void giveBack(size_t bytes);
  // Whether this many bytes fit under the bound with nothing else held: a
  // save slot is judged by it before its load gives back what the running
  // game holds.
  [[nodiscard]] static bool couldHold(int64_t bytes);
  // Bytes counted now, and the bound.
  static int64_t held();
  static int64_t limit();
  // Tests reach the bound with a smaller one instead of gigabytes; 0 puts
  // the bound of the start (kLimit, or the player's) back.
  static void setLimitForTesting(int64_t bytes);
  // The player's bound, in mebibytes (1 to 1048576), from this environment
  // variable, read once when the program starts; without it, kLimit.
  static constexpr const char* kEnvironmentVariable = "ORVENDA_PICTURE_MB";
  // Sets that bound from the variable's value; true (bound unchanged) when
  // the value is set but no such number. Null or empty changes nothing.
  static bool setLimitFromEnvironment(const char* value);
  // The least bound a game drawn on a width x height screen can play with,
  // in whole mebibytes: the picture each frame is composed in and one
  // picture of the screen's size (the background), four bytes a pixel.
  static int64_t leastMegabytesForScreen(int width, int height);
  // A player's bound below that would stop the game at its start, or leave
  // it without a background: it is refused with one line on standard error
  // that names the variable and the least value, and kLimit holds instead.
  // True when it was refused.
  static bool refuseLimitTooSmallForScreen(int width, int height);

  // A refusal as the log reports it: what was asked for, what was held
  // then and the bound. The count grows by one with every refusal, so a
  // caller that saw a picture fail can tell whether the budget refused it.
  struct CRefusal {
    uint64_t count = 0;
    int64_t bytes = 0;
    int width = 0;  // 0 when the picture's size was not given
    int height = 0;
    int64_t held = 0;
    int64_t limit = 0;
  };
  static CRefusal lastRefusal();

  // Something that keeps pictures only for reuse: asked to let go of them
  // until `bytes` more would fit (or it has nothing left to give). Called
  // on the thread that asks for the bytes, never while another call runs.
  using Reclaimer = std::function<void(int64_t bytes)>;
  // Returns an id for removeReclaimer.
  static int addReclaimer(Reclaimer reclaimer);
  static void removeReclaimer(int id);
};
