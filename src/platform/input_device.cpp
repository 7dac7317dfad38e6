#include "platform/input_device.h"

#include <SDL.h>

#include <cstring>

namespace {

// Video drivers that can say where the cursor is while it is outside every
// window of the program.
bool hasGlobalCursor() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  return std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "windows") == 0 || std::strcmp(driver, "cocoa") == 0;
}

SDL_Window* sdlWindow(const CWindowHandle& window) { return static_cast<SDL_Window*>(window.getNative()); }

}  // namespace

void CSdlInputDevice::readPressedKeys(VirtualKeySet& down) {
  int count = 0;
  const uint8_t* keys = SDL_GetKeyboardState(&count);
  const auto layout = [](int scancode) { return SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)); };
  addPressedVirtualKeys(keys, count, layout, down);
  addPressedMouseButtons(SDL_GetMouseState(nullptr, nullptr), down);
}

bool CSdlInputDevice::hasFocus() { return window && SDL_GetKeyboardFocus() == sdlWindow(window); }

bool CSdlInputDevice::getCursorPosition(int& x, int& y) {
  if (!window) return false;
  if (SDL_GetMouseFocus() == sdlWindow(window)) {
    // Relative to the window; while a button is held SDL keeps reporting
    // points outside it too.
    SDL_GetMouseState(&x, &y);
    return true;
  }
  if (!hasGlobalCursor()) return false;
  int windowX = 0;
  int windowY = 0;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_GetWindowPosition(sdlWindow(window), &windowX, &windowY);
  x -= windowX;
  y -= windowY;
  return true;
}

void CSdlInputDevice::getClientSize(int& width, int& height) {
  width = 0;
  height = 0;
  if (window) SDL_GetWindowSize(sdlWindow(window), &width, &height);
}

void CSdlInputDevice::warpCursor(int x, int y) {
  if (window) SDL_WarpMouseInWindow(sdlWindow(window), x, y);
}
