/*
 * A minimal interpreter for the main window. It counts frames, fills the window's surface with one
 * fixed colour on each draw, and asks to exit after a frame limit taken from the command line.
 */
#include "shell/placeholder_interpreter.h"

#include <cstdlib>

#include "platform/sdl_video.h"
#include "shell/main_window.h"

CPlaceholderInterpreter::CPlaceholderInterpreter(CMainWindow& owner, int limit)
    : window(owner), frameLimit(limit) {}

void CPlaceholderInterpreter::update(uint32_t) {
  ++frames;
  // A limit of 0 never exits; with limit 120, the 120th update sets exit.
  if (frameLimit > 0 && frames >= frameLimit) status = kStatusExit;
}

void CPlaceholderInterpreter::draw() {
  SDL_Window* sdlWindow = window.getSdlWindow();
  // Without a window or a surface, the draw does nothing.
  if (sdlWindow == nullptr) return;
  SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
  if (surface == nullptr) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x10, 0x14, 0x20));
  SDL_UpdateWindowSurface(sdlWindow);
}

void CPlaceholderInterpreter::toggleFullscreen() { window.toggleFullscreen(); }

int placeholderFrameLimit(const CommandLineArguments& arguments) {
  // Looks for "frames" and then "-frames"; the first one present decides, even if its value is
  // unusable.
  for (const char* key : {"frames", "-frames"}) {
    if (auto it = arguments.find(key); it != arguments.end()) {
      const long value = std::strtol(it->second.c_str(), nullptr, 10);
      // Non-numbers, zero, negatives and values of 1e9 or more all give 0, which means no limit.
      return value > 0 && value < 1000000000 ? static_cast<int>(value) : 0;
    }
  }
  // With neither key given, SDL's dummy driver gets 120 frames, so a run without a display ends by
  // itself.
  return CSdlVideo::driverName() == "dummy" ? 120 : 0;
}
