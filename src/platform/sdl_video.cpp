#include "platform/sdl_video.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

int acquireCount = 0;

// The window systems the environment names a display of, in SDL's order,
// each with how the environment names it ("DISPLAY=:0").
std::vector<std::pair<std::string, std::string>> namedDisplays() {
  std::vector<std::pair<std::string, std::string>> named;
  for (const auto& [variable, driver] : {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
    const char* value = SDL_getenv(variable);
    if (value != nullptr && *value != '\0') named.emplace_back(driver, std::string(variable) + "=" + value);
  }
  return named;
}

// Why the last start failed; "" after one that did not.
std::string startFailure;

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
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const std::string asked = hint != nullptr ? hint : "";
    const auto named = asked.empty() ? namedDisplays() : decltype(namedDisplays()){};
    bool failed = true;
    if (named.empty()) {
      failed = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0;
      startFailure = !failed ? "" : (asked.empty() ? "" : "SDL_VIDEODRIVER=" + asked + ": ") + SDL_GetError();
    } else {
      // One driver at a time: SDL's error after a list of them failed is
      // not to be relied on.
      std::string reasons;
      for (const auto& [driver, name] : named) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        failed = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0;
        if (failed) reasons += (reasons.empty() ? "" : "; ") + name + ": " + SDL_GetError();
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (!failed) break;
      }
      startFailure = failed ? "the display cannot be opened (" + reasons + ")" : "";
    }
    if (failed && startFailure.empty()) startFailure = "SDL's video could not start";
    if (failed) return true;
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

std::string CSdlVideo::whyStartFailed() { return startFailure; }

void CSdlVideo::setWindowClass(const std::string& name) {
  // SDL reads it from the environment when its X11 driver starts.
  if (!name.empty()) setenv("SDL_VIDEO_X11_WMCLASS", name.c_str(), 0);
}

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
