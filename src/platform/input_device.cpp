#include "platform/input_device.h"

#include <SDL.h>

#include <algorithm>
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

int SDLCALL watchPresses(void* self, SDL_Event* event) {
  auto* device = static_cast<CSdlInputDevice*>(self);
  if (event->type == SDL_KEYDOWN) {
    // A repeat comes while the key is down anyway.
    if (event->key.repeat == 0)
      device->noteKeyDown(static_cast<int>(event->key.keysym.scancode), event->key.windowID);
  } else if (event->type == SDL_MOUSEBUTTONDOWN) {
    // Touches are the touch object's; SDL's own mouse from them is off.
    if (event->button.which != SDL_TOUCH_MOUSEID) device->noteButtonDown(event->button.button, event->button.windowID);
  }
  return 1;
}

}  // namespace

CSdlInputDevice::CSdlInputDevice(CWindowHandle window)
    : window(window), windowId(window ? SDL_GetWindowID(sdlWindow(window)) : 0) {
  SDL_AddEventWatch(&watchPresses, this);
}

CSdlInputDevice::~CSdlInputDevice() { SDL_DelEventWatch(&watchPresses, this); }

bool CSdlInputDevice::isOurs(uint32_t eventWindowId) const {
  // Some back-ends cannot tell the window (0); without a window of its own
  // the device has no focus, and what it records is never answered.
  return !window || eventWindowId == 0 || eventWindowId == windowId;
}

void CSdlInputDevice::noteKeyDown(int scancode, uint32_t eventWindowId) {
  if (!isOurs(eventWindowId) || scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (pressedKeys.size() <= static_cast<size_t>(scancode)) pressedKeys.resize(SDL_NUM_SCANCODES, 0);
  pressedKeys[static_cast<size_t>(scancode)] = 1;
}

void CSdlInputDevice::noteButtonDown(int button, uint32_t eventWindowId) {
  if (!isOurs(eventWindowId) || button < 1 || button > 32) return;
  std::lock_guard<std::mutex> lock(mutex);
  pressedButtons |= SDL_BUTTON(button);
}

void CSdlInputDevice::readPressedKeys(VirtualKeySet& down) {
  int count = 0;
  const uint8_t* keys = SDL_GetKeyboardState(&count);
  uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!pressedKeys.empty()) {
      const size_t size = std::max(static_cast<size_t>(std::max(count, 0)), pressedKeys.size());
      reported.assign(size, 0);
      if (keys != nullptr && count > 0) std::copy(keys, keys + count, reported.begin());
      for (size_t i = 0; i < pressedKeys.size(); ++i) reported[i] |= pressedKeys[i];
      pressedKeys.clear();
      keys = reported.data();
      count = static_cast<int>(reported.size());
    }
    buttons |= pressedButtons;
    pressedButtons = 0;
  }
  const auto layout = [](int scancode) { return SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)); };
  addPressedVirtualKeys(keys, count, layout, down);
  addPressedMouseButtons(buttons, down);
}

void CSdlInputDevice::dropPresses() {
  std::lock_guard<std::mutex> lock(mutex);
  pressedKeys.clear();
  pressedButtons = 0;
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
