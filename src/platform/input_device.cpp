#include "platform/input_device.h"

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

}  // namespace

CSdlInputDevice::CSdlInputDevice(SDL_Window* window)
    : window(window), windowId(window != nullptr ? SDL_GetWindowID(window) : 0) {
  SDL_AddEventWatch(&CSdlInputDevice::watch, this);
}

CSdlInputDevice::~CSdlInputDevice() { SDL_DelEventWatch(&CSdlInputDevice::watch, this); }

bool CSdlInputDevice::isOurs(uint32_t eventWindowId) const {
  // Some back-ends cannot tell the window (0); without a window of its own
  // the device has no focus, and what it records is never answered.
  return window == nullptr || eventWindowId == 0 || eventWindowId == windowId;
}

int SDLCALL CSdlInputDevice::watch(void* self, SDL_Event* event) {
  auto* device = static_cast<CSdlInputDevice*>(self);
  if (event->type == SDL_KEYDOWN) {
    const SDL_KeyboardEvent& key = event->key;
    // A repeat comes while the key is down anyway.
    if (key.repeat != 0 || !device->isOurs(key.windowID)) return 1;
    const int scancode = static_cast<int>(key.keysym.scancode);
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 1;
    std::lock_guard<std::mutex> lock(device->mutex);
    if (device->pressedKeys.size() <= static_cast<size_t>(scancode)) device->pressedKeys.resize(SDL_NUM_SCANCODES, 0);
    device->pressedKeys[static_cast<size_t>(scancode)] = 1;
  } else if (event->type == SDL_MOUSEBUTTONDOWN) {
    const SDL_MouseButtonEvent& button = event->button;
    // Touches are the touch object's; SDL's own mouse from them is off.
    if (button.which == SDL_TOUCH_MOUSEID || !device->isOurs(button.windowID)) return 1;
    if (button.button < 1 || button.button > 32) return 1;
    std::lock_guard<std::mutex> lock(device->mutex);
    device->pressedButtons |= SDL_BUTTON(button.button);
  }
  return 1;
}

const uint8_t* CSdlInputDevice::getKeyboardState(int& count) {
  int held = 0;
  const uint8_t* state = SDL_GetKeyboardState(&held);
  std::lock_guard<std::mutex> lock(mutex);
  if (pressedKeys.empty()) {
    count = held;
    return state;
  }
  const size_t size = std::max(static_cast<size_t>(std::max(held, 0)), pressedKeys.size());
  reported.assign(size, 0);
  if (state != nullptr && held > 0) std::copy(state, state + held, reported.begin());
  for (size_t i = 0; i < pressedKeys.size(); ++i) reported[i] |= pressedKeys[i];
  pressedKeys.clear();
  count = static_cast<int>(reported.size());
  return reported.data();
}

SDL_Keycode CSdlInputDevice::getKeyFromScancode(SDL_Scancode scancode) { return SDL_GetKeyFromScancode(scancode); }

uint32_t CSdlInputDevice::getMouseButtons() {
  const uint32_t held = SDL_GetMouseState(nullptr, nullptr);
  std::lock_guard<std::mutex> lock(mutex);
  const uint32_t buttons = held | pressedButtons;
  pressedButtons = 0;
  return buttons;
}

void CSdlInputDevice::dropPresses() {
  std::lock_guard<std::mutex> lock(mutex);
  pressedKeys.clear();
  pressedButtons = 0;
}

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
