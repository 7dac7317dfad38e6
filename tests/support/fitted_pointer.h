// Input for tests whose pointer is set in game pixels but held, as the
// hardware has it, in window pixels: by default the window shows the game
// twice its size with the picture 40 and 24 pixels in, so that anything
// that takes window pixels for game pixels misses its target. A stage that
// lays the picture out sets the fit of its own window instead.
#pragma once

#include <cmath>

#include "shell/input.h"

class CFittedPointerInput : public CInputBase {
 public:
  static constexpr float kWindowScale = 2.0f;
  static constexpr float kOffsetX = 40.0f;
  static constexpr float kOffsetY = 24.0f;

  CFittedPointerInput() {
    setScale(1.0f / kWindowScale);
    setOffset(kOffsetX, kOffsetY);
  }
  bool isDecide(int) override { return false; }

  // The pointer at game pixel (x, y): on the first window pixel the fit
  // maps there.
  void at(int x, int y) {
    setWindowMousePoint(CPoint(static_cast<int>(std::lround(static_cast<float>(x) / scale + offsetX)),
                               static_cast<int>(std::lround(static_cast<float>(y) / scale + offsetY))));
  }
};
