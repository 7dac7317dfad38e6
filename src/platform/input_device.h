// What the input object reads from the system about one game window:
// keyboard and mouse-button state, keyboard focus, the cursor and the
// client size. CSdlInputDevice reads SDL; tests put in their own, since
// SDL cannot be made to report a key as held.
#pragma once

#include "platform/virtual_keys.h"
#include "platform/window_handle.h"

class IInputDevice {
public:
  virtual ~IInputDevice() = default;

  // Adds the virtual keys of every pressed keyboard key (a sided modifier
  // also sets its generic number) and mouse button (1, 2, 4, 5, 6); the
  // input object reads them once per poll.
  virtual void readPressedKeys(VirtualKeySet& down) = 0;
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
  explicit CSdlInputDevice(CWindowHandle window) : window(window) {}

  void readPressedKeys(VirtualKeySet& down) override;
  bool hasFocus() override;
  bool getCursorPosition(int& x, int& y) override;
  void getClientSize(int& width, int& height) override;
  void warpCursor(int x, int y) override;

private:
  CWindowHandle window;
};
