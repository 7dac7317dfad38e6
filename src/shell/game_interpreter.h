// What the main window needs of the interpreter: the frame step, drawing and
// the reactions to window events. The interpreter implements it; tests use
// a fake.
#pragma once

#include <cstdint>
#include <string>

class IGameInterpreter {
 public:
  // The interpreter's status once the script has ended.
  static constexpr int kStatusExit = 14;

  // Codes of onWindowButton.
  static constexpr int kButtonClose = 0;
  static constexpr int kButtonMaximize = 1;  // also Alt+Enter
  static constexpr int kButtonMinimize = 2;

  // Key codes of the wheel for the input object.
  static constexpr int kKeyWheelForward = 136;
  static constexpr int kKeyWheelBackward = 137;

  virtual ~IGameInterpreter() = default;

  // Boots the scenario; true on failure.
  [[nodiscard]] virtual bool start() = 0;
  // One frame: input, tweens, stage, sound, script. frameTime is the
  // pacer's millisecond clock value of this frame.
  virtual void update(uint32_t frameTime) = 0;
  // A frame that only moves time along (tweens, stage, sound), without
  // input, script or Lua.
  virtual void updateWithoutScript(uint32_t frameTime) = 0;
  virtual void draw() = 0;
  virtual int getStatus() const = 0;
  // While the script skips, frames run back to back.
  virtual bool isSkipping() const = 0;
  // A window button or its key; true when the script took the event, which
  // suppresses the default action.
  virtual bool onWindowButton(int button) = 0;
  // The window's client size changed: lay the stage out again.
  virtual void onResize() = 0;
  // Switches between window and full screen (and lays out again).
  virtual void toggleFullscreen() = 0;
  virtual void onMouseMove(int x, int y) = 0;
  // A wheel notch as a key code (kKeyWheelForward or kKeyWheelBackward).
  virtual void onWheel(int keyCode) = 0;
  // Writes the save data that a close while the script runs must keep.
  virtual void saveOnClose() = 0;
  // Draws in software to the window surface (as opposed to OpenGL); such a
  // window must not be shrunk to fit a desktop.
  virtual bool isSoftwareRendering() const = 0;
  // Why start failed, when the interpreter can say it better than the
  // start-up report ("" otherwise). The program shows it in place of the
  // report, once the window is gone.
  virtual std::string getStartFailure() const { return {}; }
};
