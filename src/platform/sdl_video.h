// Process-wide use of SDL's video and event subsystems and the desktop size.
// Message boxes are message_box.h's.
#pragma once

#include <string>

#include "platform/window_handle.h"

class CSdlVideo {
 public:
  // Initialises SDL video and events on the first call (counted; each
  // successful call is matched by one release). True on failure: SDL cannot
  // start, with the reason in lastError. The close button then only ever
  // reports a close request: the engine, not SDL, decides when to quit, and
  // SDL's quit event comes from SIGINT or SIGTERM alone.
  //
  // A display named by DISPLAY or WAYLAND_DISPLAY is the one the player
  // looks at: unless SDL_VIDEODRIVER chooses a driver, only the window
  // systems named are tried, and when none opens, start fails instead of
  // SDL going on to a driver nobody sees.
  [[nodiscard]] static bool start();
  // Why the last start failed, naming the display tried ("the display
  // cannot be opened (DISPLAY=:9: x11 not available)"); "" when it did not.
  static std::string whyStartFailed();
  // The class the window system lists the windows under (X11's WM_CLASS),
  // for windows made after the next start; SDL_VIDEO_X11_WMCLASS set by the
  // player keeps its say.
  static void setWindowClass(const std::string& name);
  static void release();
  static bool isActive();
  // The video driver in use ("x11", "wayland", "dummy"), "" before start.
  static std::string driverName();
  // A driver without a display (dummy, offscreen): its desktop is made up
  // and nobody sees its windows.
  static bool isHeadless();
  // Why the last failing SDL call of this thread failed ("" when unknown).
  static std::string lastError();
  // The help text's lines on the environment variables that choose SDL's
  // video and audio drivers.
  static std::string environmentHelp();
};

// The size of the primary display's desktop; false (and 0 x 0) when unknown.
bool getDesktopSize(int& width, int& height);
