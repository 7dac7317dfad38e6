#include "platform/sdl_video.h"

#include <SDL.h>

namespace {

int acquireCount = 0;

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
