// Keyboard, mouse and joystick input, asked once per frame and for any key
// code: is the key pushed, held, just pressed, just released, and where is
// the mouse in game coordinates.
//
// Key codes are the numbers scripts, Lua and save files use:
//   0-255    Windows virtual-key numbers (1 and 2 the logical left and right
//            mouse buttons, 4 the middle one), except
//   136/137  one wheel notch forward / backward,
//   139/140  two / three fingers on the touch screen (emulated),
//   143      long press (emulated click),
//   151-154  flick up, right, down, left (emulated clicks),
//   256-287  joystick buttons 0-31,
//   288-303  joystick axes and sliders at or beyond half deflection,
//   304-319  four directions (left, up, right, down) of hats 0-3.
// Any other code answers false.
//
// Each code has a state: 0 up, 1 pressed in this frame, 2 held, 3 held
// longer than the repeat delay (reported in every such frame), 4 released
// in this frame.
#pragma once


#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/matrix2d.h"
#include "foundation/rect.h"
#include "platform/input_device.h"
#include "platform/joystick.h"
#include "platform/window_handle.h"

class CInputBase {
public:
  static constexpr int kKeyCount = 256;
  static constexpr int kCodeCount = 320;
  static constexpr int kJoystickFirstCode = 256;
  static constexpr int kJoystickCodeCount = 64;

  enum : int { kStateUp = 0, kStatePressed = 1, kStateHeld = 2, kStateRepeat = 3, kStateReleased = 4 };

  enum : int {
    kKeyLeftButton = 1,
    kKeyRightButton = 2,
    kKeyWheelForward = 136,
    kKeyWheelBackward = 137,
    kKeyTwoFingers = 139,
    kKeyThreeFingers = 140,
    kKeyLongPress = 143,
    kKeyFlickUp = 151,  // then right, down, left
  };

  static constexpr int kDefaultRepeatDelay = 500;

  CInputBase();
  virtual ~CInputBase();
  CInputBase(const CInputBase&) = delete;
  CInputBase& operator=(const CInputBase&) = delete;

  // One frame: the emulated states take one step. Frame time in ms.
  virtual void update(uint32_t time);
  // Every state and press time back to 0.
  virtual void reset();
  // Pressed now or repeating (states 1 and 3).
  virtual bool isPush(int code);
  // Down in any way (states 1, 2, 3).
  virtual bool isDown(int code);
  // Pressed in this frame (state 1).
  virtual bool isDownEdge(int code);
  // Released in this frame (state 4).
  virtual bool isUpEdge(int code);
  // The key decides (a click on press, a tap on release).
  virtual bool isDecide(int code) = 0;
  // The mouse within a rectangle in game coordinates, edges included.
  virtual bool isMouseInRect(const IRect& rect);
  virtual bool isMouseInClient();
  // The pointer in game pixels (rounded to the nearest pixel corner, as
  // scripts and Lua read it).
  virtual CPoint getMousePoint();
  // The pointer in window pixels. Only the mapping to the game reads it:
  // everything that reacts to the pointer asks for a game point.
  virtual CPoint getWindowMousePoint();
  // The pointer in the pixels the stage draws its layers into, where their
  // world matrices end: the centre of the window pixel under the pointer,
  // taken to the game by the window's fit, fractions kept, and on by the
  // stage's matrix. The one point hit tests and sliders compare with what
  // is drawn, whether the picture follows the window or keeps the game's
  // size and is scaled when shown.
  PointF getPicturePoint();
  // The pointer is over the game's screen: in the window, not on a bar
  // beside the picture, and known at all.
  bool isMouseOnScreen();
  // A window point in game pixels, as the mouse point is mapped.
  CPoint gamePointOf(int windowX, int windowY) const;
  virtual int getRepeatDelay() const { return repeatDelay; }
  virtual float getScale() const { return scale; }
  virtual float getOffsetX() const { return offsetX; }
  virtual float getOffsetY() const { return offsetY; }
  virtual void setRepeatDelay(int milliseconds) { repeatDelay = milliseconds; }
  // Client-to-game scale and the client offset of the game picture; the
  // stage sets both whenever it lays the picture out.
  virtual void setScale(float value);
  virtual void setOffset(float x, float y);
  // The game's screen (width x height game pixels; 0 x 0 for no bounds)
  // and the matrix from game pixels to the pixels the stage draws into; the
  // stage sets them with the scale and offset. Before it does, the screen
  // has no bounds.
  void setStageMapping(int width, int height, const CMatrix2D& gameToPicture);

  // Emulation (touch gestures): the hardware is left unread while queued
  // states play out, one per frame and code.
  virtual void beginEmulation();
  // Down queues 1 then 2, up 4 then 0.
  virtual void queueKey(int code, bool down);
  // Queues 1, 4, 0.
  virtual void queueClick(int code);
  // Empties the code's queue and queues 0.
  virtual void releaseKey(int code);
  // The pointer at a window point (touch emulation).
  virtual void setWindowMousePoint(const IPoint& point);
  // Ends the emulation one frame after the longest queue has played out.
  virtual void updateQueuedFrames();

  // One wheel notch: state 1 on code 136 (forward) or 137 (backward),
  // returned. The notch stays pending until a query consumes it.
  int onWheel(bool forward);
  // Forgets the notches no query took.
  void dropWheelNotches();

  // The state of a code 0-255 (0 for any other).
  int getState(int code) const;
  int getQueuedFrames() const { return queuedFrames; }

  // The process-wide input object: the first one made, until it goes.
  static CInputBase* getInstance();
  // Forgets the process-wide object without deleting it (test isolation).
  static void clearInstance();

protected:
  static bool isKeyCode(int code) { return code >= 0 && code < kKeyCount; }
  // One step of the per-code state machine for a key that is down or up.
  static void advance(int& state, uint32_t& pressTime, bool down, uint32_t time, int repeatDelay);
  static bool answerPush(int state) { return state == kStatePressed || state == kStateRepeat; }
  static bool answerDown(int state) { return state >= kStatePressed && state <= kStateRepeat; }
  // The centre of a window pixel in game pixels, fractions kept.
  PointF gamePositionOf(const CPoint& window) const;

  int state[kKeyCount] = {};
  uint32_t pressTime[kKeyCount] = {};
  CPoint mouse;
  CPoint rawMouse;
  int repeatDelay = kDefaultRepeatDelay;
  float scale = 1.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  int screenWidth = 0;
  int screenHeight = 0;
  CMatrix2D gameToPicture;
  int queuedFrames = 0;
  // A few states each, played from the front. Vectors, because an empty
  // one holds no memory: 256 empty deques took 150 KB (37 fresh pages) at
  // every start.
  std::vector<int> queues[kKeyCount];
};

// Input read from the system through SDL for one game window.
class CInput : public CInputBase {
public:
  // Reads SDL for the window, with SDL's first joystick. Stops SDL's text
  // input, which an input method would otherwise use to swallow game keys;
  // text fields start it while they are open.
  explicit CInput(CWindowHandle window);
  // Reads the given device; the joystick may be null.
  CInput(std::unique_ptr<IInputDevice> device, std::unique_ptr<CSdlJoystick> joystick);
  ~CInput() override;

  // The hardware poll (or, while emulating, the emulation step).
  void update(uint32_t time) override;
  void poll(uint32_t time) { update(time); }
  // A frame in which the hardware is not read (a dialog owns the keys): the
  // states stay as they are, and what was pressed meanwhile is not reported
  // by a later poll.
  void skipPoll();
  void reset() override;
  bool isPush(int code) override;
  bool isDown(int code) override;
  bool isDownEdge(int code) override;
  bool isUpEdge(int code) override;
  bool isDecide(int code) override;
  bool isMouseInClient() override;
  CPoint getMousePoint() override;
  CPoint getWindowMousePoint() override;

  // Moves the system cursor to a point in game coordinates.
  void moveCursor(int x, int y);

protected:
  // The state behind an answer; false when the answer is false whatever
  // the state (no focus, a button outside the client area, no such code).
  bool lookUp(int code, int& result);
  // A wheel notch answers one query that sees it down.
  void consumeWheel(int code);
  // Reads the cursor, at most once per poll.
  void refreshMouse();

  int joystickState[kJoystickCodeCount] = {};
  uint32_t joystickPressTime[kJoystickCodeCount] = {};
  std::unique_ptr<IInputDevice> device;
  bool mouseCached = false;
  std::unique_ptr<CSdlJoystick> joystick;
};
