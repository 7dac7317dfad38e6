// What the input object reads from the system about one game window:
// keyboard and mouse-button state, keyboard focus, the cursor and the
// client size. CSdlInputDevice reads SDL; tests put in their own, since
// SDL cannot be made to report a key as held.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <vector>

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
  explicit CSdlInputDevice(SDL_Window* window);
  ~CSdlInputDevice() override;
  CSdlInputDevice(const CSdlInputDevice&) = delete;
  CSdlInputDevice& operator=(const CSdlInputDevice&) = delete;

  const uint8_t* getKeyboardState(int& count) override;
  SDL_Keycode getKeyFromScancode(SDL_Scancode scancode) override;
  uint32_t getMouseButtons() override;
  bool hasFocus() override;
  bool getCursorPosition(int& x, int& y) override;
  void getClientSize(int& width, int& height) override;
  void warpCursor(int x, int y) override;
  void dropPresses() override;

private:
  static int SDLCALL watch(void* self, SDL_Event* event);
  bool isOurs(uint32_t eventWindowId) const;

  SDL_Window* window;
  uint32_t windowId;
  std::mutex mutex;  // SDL may call the watch on the thread that pushes
  std::vector<uint8_t> pressedKeys;  // by scancode, since the last read
  uint32_t pressedButtons = 0;       // SDL button mask, since the last read
  std::vector<uint8_t> reported;     // the keyboard state handed out
};
