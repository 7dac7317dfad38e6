// What the input object reads from the system about one game window:
// keyboard and mouse-button state, keyboard focus, the cursor and the
// client size. CSdlInputDevice reads SDL; tests put in their own, since
// SDL cannot be made to report a key as held.
#pragma once

#include <SDL.h>

#include <cstdint>

class IInputDevice {
public:
  virtual ~IInputDevice() = default;

  // The keyboard state indexed by scancode (SDL_GetKeyboardState); the
  // input object reads it once per poll. count receives the array length.
  virtual const uint8_t* getKeyboardState(int& count) = 0;
  // The keycode the current layout puts on a scancode.
  virtual SDL_Keycode getKeyFromScancode(SDL_Scancode scancode) = 0;
  // Pressed mouse buttons as an SDL button mask.
  virtual uint32_t getMouseButtons() = 0;
  // True while the game window has the keyboard focus.
  virtual bool hasFocus() = 0;
  // The cursor in client coordinates of the game window (it may lie
  // outside the client area); false when it is not known.
  virtual bool getCursorPosition(int& x, int& y) = 0;
  virtual void getClientSize(int& width, int& height) = 0;
  // Moves the system cursor to a point in client coordinates.
  virtual void warpCursor(int x, int y) = 0;
};

class CSdlInputDevice : public IInputDevice {
public:
  // The window may be null (no game window: no focus, no cursor).
  explicit CSdlInputDevice(SDL_Window* window) : window(window) {}

  const uint8_t* getKeyboardState(int& count) override;
  SDL_Keycode getKeyFromScancode(SDL_Scancode scancode) override;
  uint32_t getMouseButtons() override;
  bool hasFocus() override;
  bool getCursorPosition(int& x, int& y) override;
  void getClientSize(int& width, int& height) override;
  void warpCursor(int x, int y) override;

private:
  SDL_Window* window;
};
