#include "platform/sdl_video.h"

#include <SDL.h>

#include <cstdio>

#include "platform/message_box.h"
#include "platform/shown_text.h"

namespace {

int acquireCount = 0;
MessageBoxSink messageBoxSink;

bool isDisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = SDL_getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

bool CSdlVideo::start() {
  if (acquireCount == 0) {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A message posted while another is handled must come up before the
    // next frame, as on the engine's original platform; the poll sentinel
    // would hold it back for one frame.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    // A full-screen game window must not minimise when another window takes
    // the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return true;
  }
  ++acquireCount;
  return false;
}

void CSdlVideo::release() {
  if (acquireCount == 0) return;
  if (--acquireCount == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool CSdlVideo::isActive() { return acquireCount > 0; }

std::string CSdlVideo::driverName() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr ? name : "";
}

bool CSdlVideo::isHeadless() {
  const std::string driver = driverName();
  return driver == "dummy" || driver == "offscreen";
}

std::string CSdlVideo::lastError() { return SDL_GetError(); }

std::string CSdlVideo::environmentHelp() {
  return "  SDL_VIDEODRIVER=dummy   run without a display (headless); x11 or wayland\n"
         "                          choose the window system\n"
         "  SDL_AUDIODRIVER=dummy   run without sound output\n";
}

bool getDesktopSize(int& width, int& height) {
  width = 0;
  height = 0;
  SDL_DisplayMode mode{};
  if (!CSdlVideo::isActive() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  width = mode.w;
  height = mode.h;
  return width > 0 && height > 0;
}

void showMessageBox(MessageBoxKind kind, const std::string& caption, const std::string& text,
                    CWindowHandle owner) {
  if (messageBoxSink) {
    messageBoxSink(kind, caption, text);
    return;
  }
  std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
  std::fflush(stderr);
  // A box before any window (the screen saver's title) needs the window
  // system opened for it. Only a window system (X11, Wayland) can show one;
  // without one there is no display, and asking SDL for a box anyway runs
  // its helper programs (zenity), which only add their own complaints to
  // stderr. Without a display named in the environment, not even an
  // attempt is made: opening SDL's video would have the Wayland library
  // complain too.
  const bool opened = !CSdlVideo::isActive();
  if (opened && !isDisplayNamed()) return;
  if (opened && CSdlVideo::start()) return;
  const std::string driver = CSdlVideo::driverName();
  // The engine draws the box itself; SDL's own box, whose X11 text has no
  // Japanese, only stands in when the engine's cannot be shown.
  if ((driver == "x11" || driver == "wayland") && runMessageBoxWindow(kind, caption, text, owner)) {
    const Uint32 flags = kind == MessageBoxKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, escapeControls(caption, true).c_str(), text.c_str(), static_cast<SDL_Window*>(owner.getNative()));
  }
  if (opened) CSdlVideo::release();
}

void setMessageBoxSink(MessageBoxSink sink) { messageBoxSink = std::move(sink); }
