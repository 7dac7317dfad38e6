// The engine's window objects. CWindow wraps one native window: it keeps the
// geometry and style given at creation and the desktop size, and routes each
// window message to its virtual handler and then to the hooks other objects
// install. A process-wide list keeps the top-level windows; its first entry
// is the main window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/native_window.h"
#include "platform/window_message.h"
#include "shell/renderer_choice.h"
#include "shell/window_sizing.h"

class CWindow {
 public:
  // Style bits, with the values games and their tools know them by.
  static constexpr uint32_t kStylePopup = 0x80000000u;
  static constexpr uint32_t kStyleClipChildren = 0x02000000u;
  static constexpr uint32_t kStyleCaption = 0x00C00000u;
  static constexpr uint32_t kStyleSysMenu = 0x00080000u;
  static constexpr uint32_t kStyleThickFrame = 0x00040000u;
  static constexpr uint32_t kStyleMinimizeBox = 0x00020000u;
  static constexpr uint32_t kStyleMaximizeBox = 0x00010000u;
  // Caption, system menu, sizing frame, minimise and maximise boxes.
  static constexpr uint32_t kStyleOverlappedWindow = 0x00CF0000u;
  // A fixed frame with a minimise button and no maximise button.
  static constexpr uint32_t kStyleFixedFrame = 0x00CA0000u;

  static constexpr int kShowHide = 0;
  static constexpr int kShowDefault = 10;

  // A hook returns true to let the message go on, false to stop it.
  using MessageHook = CNativeWindow::Handler;

  CWindow() = default;
  CWindow(const CWindow&) = delete;
  CWindow& operator=(const CWindow&) = delete;
  virtual ~CWindow();

  // Makes the window; true on failure. x or y kCentredOnDesktop centres that
  // axis; a width or height of 0 makes the window as large as the desktop.
  // A window that with its frame would not fit the desktop is not made at
  // all (hasWindow() then stays false).
  [[nodiscard]] virtual bool create(int x, int y, int width, int height, const std::string& className,
                                    const std::string& title, uint32_t style, int showCommand, CWindow* parent);
  // Changes the style and the client size of the made window; the stored
  // creation values stay. True on failure (no window, an empty size).
  [[nodiscard]] virtual bool setStyleAndClientSize(int x, int y, int width, int height, uint32_t style);
  virtual void destroy();

  virtual int getX() const { return x; }
  virtual int getY() const { return y; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  float getAspect() const { return aspect; }
  std::string getClassName() const { return className; }
  uint32_t getStyle() const { return style; }
  int getShowCommand() const { return showCommand; }
  CWindow* getParent() const { return parent; }
  int getDesktopWidth() const { return desktopWidth; }
  int getDesktopHeight() const { return desktopHeight; }
  int getFrameWidth() const { return frameWidth; }
  int getFrameHeight() const { return frameHeight; }
  bool hasWindow() const { return native.exists(); }
  // Why the last create could not start the window system (no display it
  // could open); "" when that was not why.
  const std::string& getVideoFailure() const { return videoFailure; }
  CNativeWindow& getNativeWindow() { return native; }
  CWindowHandle getHandle() const { return native.getHandle(); }
  uint32_t getWindowId() const { return native.getId(); }

  // The window the renderer that will draw into it needs, made at the next
  // create; an OpenGL window the window system refuses is made plain (see
  // isOpenGl).
  void setRendererWindow(RendererWindow needed) { rendererWindow = needed; }
  // The icon the window gets at the next create.
  void setIcon(const CNativeWindow::Icon& picture) { icon = picture; }
  const CNativeWindow::Icon& getIcon() const { return icon; }
  bool isOpenGl() const { return native.isOpenGl(); }
  // Makes the window again, without OpenGL, at its present place and size
  // with its style, title and message routing (the software renderer needs
  // a window surface, which SDL does not give OpenGL windows). The window
  // id changes. True on failure (then there is no window).
  [[nodiscard]] bool remakeWithoutOpenGl();

  void addMessageHook(const void* owner, MessageHook hook);
  void removeMessageHook(const void* owner);
  // The window's own handler: true lets the message go on to the hooks and
  // the default processing.
  virtual bool onMessage(const CWindowMessage& message);

  // The first top-level window made, or null.
  static CWindow* getMainWindow();

 protected:
  CNativeWindow native;

 private:
  [[nodiscard]] bool makeNativeWindow(const std::string& title);
  void readDesktopSize();

  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  float aspect = 1.0f;
  std::string className;
  std::string windowTitle;
  uint32_t style = 0;
  int showCommand = 0;
  CWindow* parent = nullptr;
  int desktopWidth = 0;
  int desktopHeight = 0;
  int frameWidth = 0;
  int frameHeight = 0;
  RendererWindow rendererWindow = RendererWindow::Plain;
  CNativeWindow::Icon icon;
  bool videoAcquired = false;
  std::string videoFailure;
};
