// What the input object reads from the system about one game window:
// keyboard and mouse-button state, keyboard focus, the cursor and the
// client size. CSdlInputDevice reads SDL; tests put in their own, since
// SDL cannot be made to report a key as held.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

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
  // The input object skips reading this frame (a dialog owns the keys, or
  // touch gestures play): presses that arrived since the last read are not
  // to be reported later.
  virtual void dropPresses() {}
};

// A key or button that went down and up again between two reads would be
// missed by the state SDL keeps: the device watches SDL's events and reports
// every key and button pressed since the previous read as down in that read,
// so a quick tap is seen once (pressed, then released at the next read).
class CSdlInputDevice : public IInputDevice {
public:
  // The window may be null (no game window: no focus, no cursor).
  explicit CSdlInputDevice(CWindowHandle window);
  ~CSdlInputDevice() override;
  CSdlInputDevice(const CSdlInputDevice&) = delete;
  CSdlInputDevice& operator=(const CSdlInputDevice&) = delete;

  void readPressedKeys(VirtualKeySet& down) override;
  bool hasFocus() override;
  bool getCursorPosition(int& x, int& y) override;
  void getClientSize(int& width, int& height) override;
  void warpCursor(int x, int y) override;
  void dropPresses() override;

  // What the event watch records: a key (by scancode) or a mouse button
  // (1 to 32) that went down in the window with the given id.
  void noteKeyDown(int scancode, uint32_t eventWindowId);
  void noteButtonDown(int button, uint32_t eventWindowId);

private:
  bool isOurs(uint32_t eventWindowId) const;

  CWindowHandle window;
  uint32_t windowId;
  std::mutex mutex;  // SDL may call the watch on the thread that pushes
  std::vector<uint8_t> pressedKeys;  // by scancode, since the last read
  uint32_t pressedButtons = 0;       // SDL button mask, since the last read
  std::vector<uint8_t> reported;     // the keyboard state handed out
};
