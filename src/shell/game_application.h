// A frame-driven application: handles window messages while any wait, and
// whenever the queue is empty waits for the next frame, runs update and,
// unless the frame is late, draw.
#pragma once

#include <memory>

#include "foundation/timer.h"

// A measuring run: ORVENDA_FRAME_TIMES is set to anything but "" or "0".
// Every frame step then prints "frame: MS ms" on standard error, the time
// its update took, and other parts may print a summary line of their own
// as the run ends (scripts/bench-program reads them).
bool measuringFrameTimes();

class CGameApplication {
 public:
  explicit CGameApplication(unsigned framesPerSecond);
  virtual ~CGameApplication() = default;

  // Runs until the quit message; returns its exit code.
  virtual int run();
  virtual void update() = 0;
  virtual void draw() = 0;

  CFps& getFps() { return *fps; }

 protected:
  std::shared_ptr<CFps> fps;
};
