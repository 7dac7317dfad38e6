// Xlib helpers for tests that run the game's window on an X server of
// their own (CPrivateXServer): whether a window manager runs there, what
// the server shows of a window, and the X server's own pointer, driven as
// a player's hand would (XTest, loaded when asked for: a machine without it
// skips those tests).
//
// Include it last: Xlib's macros (None, Status) must not meet the engine's
// headers.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace x_window_tools {

// A failed request reads as no picture instead of ending the test.
inline int ignoreXError(Display*, XErrorEvent*) { return 0; }

// What the X server holds for the window: 0xRRGGBB, top row first; empty
// when the window is not shown at that size.
// What the X server holds for a rectangle of the window's client area:
// 0xRRGGBB, top row first; empty when it cannot be read (a window reaching
// past the screen can be read only where it is on it).
inline std::vector<uint32_t> windowRegionPixels(SDL_Window* window, int x, int y, int width, int height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  Display* display = info.info.x11.display;
  XSync(display, False);
  const auto previous = XSetErrorHandler(ignoreXError);
  XImage* image = XGetImage(display, info.info.x11.window, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (image == nullptr) return {};
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFFu);
  XDestroyImage(image);
  return pixels;
}

// The whole window once it is shown at that size; empty when it is not.
inline std::vector<uint32_t> windowPixels(SDL_Window* window, int width, int height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  Display* display = info.info.x11.display;
  // Mapping a window takes the server a moment.
  for (int i = 0; i < 300; ++i) {
    XWindowAttributes attributes;
    XSync(display, False);
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) && attributes.map_state == IsViewable &&
        attributes.width == width && attributes.height == height)
      break;
    SDL_Delay(10);
  }
  return windowRegionPixels(window, 0, 0, width, height);
}

// A window manager runs on the display and maps the windows shown there;
// within a few seconds. Naming itself on the root window is not enough:
// openbox does so before it handles its first request, and a window shown
// in between may never be mapped, while SDL waits for that without end.
inline bool windowManagerRuns(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  bool found = false;
  for (int i = 0; i < 500 && !found; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                               &format, &count, &remaining, &data) == Success &&
            count > 0;
    if (data != nullptr) XFree(data);
    if (!found) SDL_Delay(10);
  }
  // A window of our own, shown again until the manager maps it.
  bool mapped = false;
  if (found) {
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
    XSelectInput(display, probe, StructureNotifyMask);
    for (int i = 0; i < 500 && !mapped; ++i) {
      if (i % 25 == 0) XMapWindow(display, probe);
      XFlush(display);
      XEvent event;
      while (!mapped && XCheckTypedWindowEvent(display, probe, MapNotify, &event)) mapped = true;
      if (!mapped) SDL_Delay(10);
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return mapped;
}

// The X server's pointer, moved and pressed through XTest on a connection
// of its own, at points of an SDL window's client area.
class CXPointer {
 public:
  explicit CXPointer(const std::string& displayName) {
    library_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    motion_ = reinterpret_cast<MotionFn>(dlsym(library_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<ButtonFn>(dlsym(library_, "XTestFakeButtonEvent"));
    if (motion_ == nullptr || button_ == nullptr) return;
    display_ = XOpenDisplay(displayName.c_str());
  }
  ~CXPointer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (library_ != nullptr) dlclose(library_);
  }
  CXPointer(const CXPointer&) = delete;
  CXPointer& operator=(const CXPointer&) = delete;

  bool isUp() const { return display_ != nullptr; }

  // The pointer to client pixel (x, y) of the window; false when the
  // window's place cannot be read.
  bool moveTo(SDL_Window* window, int x, int y) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (display_ == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, info.info.x11.window, DefaultRootWindow(display_), x, y, &rootX, &rootY,
                               &child))
      return false;
    motion_(display_, DefaultScreen(display_), rootX, rootY, 0);
    XSync(display_, False);
    return true;
  }
  // The left button down or up where the pointer is.
  void press(bool down) {
    if (display_ == nullptr) return;
    button_(display_, 1, down ? True : False, 0);
    XSync(display_, False);
  }

 private:
  using MotionFn = int (*)(Display*, int, int, int, unsigned long);
  using ButtonFn = int (*)(Display*, unsigned int, Bool, unsigned long);
  void* library_ = nullptr;
  MotionFn motion_ = nullptr;
  ButtonFn button_ = nullptr;
  Display* display_ = nullptr;
};

}  // namespace x_window_tools
