// An input device whose keys, buttons, focus and cursor a test sets by hand.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>

#include "platform/input_device.h"
#include "platform/virtual_keys.h"

struct FakeInputState {
  std::array<uint8_t, SDL_NUM_SCANCODES> keys{};
  uint32_t buttons = 0;
  bool focus = true;
  bool cursorKnown = true;
  int cursorX = 10;
  int cursorY = 10;
  int width = 640;
  int height = 480;
  int warpedX = -1;
  int warpedY = -1;
  int keyboardReads = 0;
  int cursorReads = 0;
};

class FakeInputDevice : public IInputDevice {
public:
  explicit FakeInputDevice(std::shared_ptr<FakeInputState> state) : state(std::move(state)) {}

  // Translates the held scancodes and SDL button mask as the SDL device does.
  void readPressedKeys(VirtualKeySet& down) override {
    ++state->keyboardReads;
    addPressedVirtualKeys(state->keys.data(), static_cast<int>(state->keys.size()), usLayout, down);
    addPressedMouseButtons(state->buttons, down);
  }
  bool hasFocus() override { return state->focus; }
  bool getCursorPosition(int& x, int& y) override {
    ++state->cursorReads;
    x = state->cursorX;
    y = state->cursorY;
    return state->cursorKnown;
  }
  void getClientSize(int& width, int& height) override {
    width = state->width;
    height = state->height;
  }
  void warpCursor(int x, int y) override {
    state->warpedX = x;
    state->warpedY = y;
  }

private:
  // A US layout is all the tests need: letters by position.
  static int32_t usLayout(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return SDLK_a + (scancode - SDL_SCANCODE_A);
    return SDLK_UNKNOWN;
  }

  std::shared_ptr<FakeInputState> state;
};
