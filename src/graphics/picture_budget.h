// The bound on every picture the engine holds at once: the rows of memory
// surfaces and the textures of the graphics processor count alike. It is
// far above what a 2D game at 4K holds, and nothing a game's files or a
// save slot carry can raise it; a picture that would pass it is refused
// before its memory is taken, as a failed allocation is.
#pragma once

#include <cstddef>
#include <cstdint>

class CPictureBudget {
 public:
  static constexpr int64_t kLimit = int64_t{2} << 30;

  // Counts bytes against the bound. True on failure: they would pass it,
  // and nothing was counted.
  [[nodiscard]] static bool take(size_t bytes);
  static void giveBack(size_t bytes);
  // Whether this many bytes fit under the bound with nothing else held: a
  // save slot is judged by it before its load gives back what the running
  // game holds.
  [[nodiscard]] static bool couldHold(int64_t bytes);
  // Bytes counted now, and the bound.
  static int64_t held();
  static int64_t limit();
  // Tests reach the bound with a smaller one instead of gigabytes; 0 puts
  // kLimit back.
  static void setLimitForTesting(int64_t bytes);
};
