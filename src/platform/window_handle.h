// A plain reference to one game window, for code that changes the window
// without owning it (the interpreter's caption, minimise and full-screen
// tags, the input and touch readers). Copying it copies the reference; an
// empty handle does nothing and answers false, so code without a window
// (tests, tools) needs no special case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CWindowHandle {
 public:
  CWindowHandle() = default;
  // Wraps the system's window object; only the platform layer and the
  // renderers know its type.
  explicit CWindowHandle(void* native) : window(native) {}
  // No window (tests and tools pass nullptr).
  CWindowHandle(std::nullptr_t) {}

  explicit operator bool() const { return window != nullptr; }
  bool operator==(const CWindowHandle& other) const = default;
  // The system's window object, for the platform layer and the renderers
  // only (null for an empty handle).
  void* getNative() const { return window; }

  void setTitle(const std::string& utf8) const;
  // The title as the window shows it, UTF-8 ("" without a window).
  std::string getTitle() const;
  void minimize() const;
  void restore() const;
  bool isMinimized() const;
  bool isFullscreen() const;
  // Made for OpenGL drawing.
  bool hasOpenGl() const;
  // Borderless over the whole desktop, or back to a window. True on failure
  // (no window, or the window system refused; the reason is in
  // CSdlVideo::lastError), with the window as it was.
  bool setFullscreen(bool fullscreen) const;

  // The mouse cursor over every window of the program.
  static void showCursor(bool shown);
  // True when the system has at least one touch device.
  static bool hasTouchDevice();

 private:
  void* window = nullptr;
};
