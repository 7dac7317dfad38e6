#include "platform/input_device.h"

#include <cstring>

namespace {

// Video drivers that can say where the cursor is while it is outside every
// window of the program.
bool hasGlobalCursor() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  return std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "windows") == 0 || std::strcmp(driver, "cocoa") == 0;
}

}  // namespace

const uint8_t* CSdlInputDevice::getKeyboardState(int& count) { return SDL_GetKeyboardState(&count); }

SDL_Keycode CSdlInputDevice::getKeyFromScancode(SDL_Scancode scancode) { return SDL_GetKeyFromScancode(scancode); }

uint32_t CSdlInputDevice::getMouseButtons() { return SDL_GetMouseState(nullptr, nullptr); }

bool CSdlInputDevice::hasFocus() { return window != nullptr && SDL_GetKeyboardFocus() == window; }

bool CSdlInputDevice::getCursorPosition(int& x, int& y) {
  if (window == nullptr) return false;
  if (SDL_GetMouseFocus() == window) {
    // Relative to the window; while a button is held SDL keeps reporting
    // points outside it too.
    SDL_GetMouseState(&x, &y);
    return true;
  }
  if (!hasGlobalCursor()) return false;
  int windowX = 0;
  int windowY = 0;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_GetWindowPosition(window, &windowX, &windowY);
  x -= windowX;
  y -= windowY;
  return true;
}

void CSdlInputDevice::getClientSize(int& width, int& height) {
  width = 0;
  height = 0;
  if (window != nullptr) SDL_GetWindowSize(window, &width, &height);
}

void CSdlInputDevice::warpCursor(int x, int y) {
  if (window != nullptr) SDL_WarpMouseInWindow(window, x, y);
}
