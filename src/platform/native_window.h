// One system window with the message routing the engine's windows expect: each
// message goes first to the filters of widgets that take the window's input
// while they are open (the newest first), then to the window's handler,
// then to the hooks that other objects install (ordered by owner key), then
// to the default processing. Any but the last can stop it by returning false.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window_handle.h"
#include "platform/window_message.h"

class CNativeWindow {
 public:
  // A picture for the window system to show for the window (title bar,
  // task switcher): width x height pixels of 0xAARRGGBB, top row first.
  struct Icon {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
  };

  struct CreateOptions {
    std::string title;  // UTF-8
    int x = 0;
    int y = 0;
    int width = 0;  // client size
    int height = 0;
    bool borderless = false;
    bool resizable = false;
    bool hidden = false;
    bool openGl = false;
    const Icon* icon = nullptr;  // none: the window system's default
  };

  // Returns true to let the message go on, false to stop it.
  using Handler = std::function<bool(const CWindowMessage&)>;

  CNativeWindow() = default;
  CNativeWindow(const CNativeWindow&) = delete;
  CNativeWindow& operator=(const CNativeWindow&) = delete;
  virtual ~CNativeWindow();

  // Makes the window (destroying an earlier one first). True on failure,
  // with the reason in CSdlVideo::lastError.
  [[nodiscard]] bool create(const CreateOptions& options);
  void destroy();
  bool exists() const { return window != nullptr; }
  CWindowHandle getHandle() const { return CWindowHandle(window); }
  uint32_t getId() const { return id; }
  bool isOpenGl() const { return openGl; }
  // Why the last window asked for with OpenGL could not be made ("" once
  // one was made): the renderer that then draws in software names it.
  static std::string lastOpenGlFailure();

  void setTitle(const std::string& utf8);
  // Gives the window its icon. True on failure: the picture is malformed, no
  // window exists, or SDL cannot take the picture.
  [[nodiscard]] bool applyIcon(const Icon& icon);
  void setBordered(bool bordered);
  void setResizable(bool resizable);
  void setPosition(int x, int y);
  void getPosition(int& x, int& y) const;
  void setClientSize(int width, int height);
  void getClientSize(int& width, int& height) const;
  // The decoration the window manager adds around the client area. True
  // on failure (0 x 0 then), when the window manager does not say.
  [[nodiscard]] bool getFrameSize(int& width, int& height) const;
  // Borderless, covering the desktop, without a display-mode change. True
  // on failure, with the window as it was.
  [[nodiscard]] bool setFullscreenDesktop(bool fullscreen);
  bool isFullscreenDesktop() const;
  bool isMinimized() const;
  bool isMaximized() const;
  void restore();
  void show();
  void hide();

  void setHandler(Handler function) { handler = std::move(function); }
  // Replaces an earlier hook of the same owner.
  void addHook(const void* owner, Handler hook);
  void removeHook(const void* owner);
  // A filter sees each message before the window's own handler: a widget
  // drawn inside the window (a dialog, a text field) takes the keys that
  // way. Replaces an earlier filter of the same owner, which then counts as
  // the newest.
  void addFilter(const void* owner, Handler filter);
  void removeFilter(const void* owner);

  // Routes one message: handler, hooks, then the default processing.
  void dispatch(const CWindowMessage& message);

  // The live window with this id (the system's number for it), or null.
  static CNativeWindow* fromId(uint32_t windowId);
  // The live window behind a handle, or null.
  static CNativeWindow* fromHandle(const CWindowHandle& handle);
  // The earliest made window that still exists, or null.
  static CNativeWindow* first();
  // Every live window, earliest first.
  static std::vector<CNativeWindow*> all();

 private:
  void defaultProcessing(const CWindowMessage& message);

  void* window = nullptr;  // the system's window object
  uint32_t id = 0;
  bool openGl = false;
  Handler handler;
  std::map<const void*, Handler> hooks;
  std::vector<std::pair<const void*, Handler>> filters;
};
