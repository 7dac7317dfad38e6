// The window icon as the X server holds it, read back from the window's
// _NET_WM_ICON property (width, height, then 0xAARRGGBB pixels).
#include "platform/native_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/sdl_video.h"

#ifdef ORVENDA_TEST_HAS_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

#ifdef ORVENDA_TEST_HAS_X11
std::vector<uint32_t> readIconProperty(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  Display* display = info.info.x11.display;
  const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<uint32_t> values;
  if (XGetWindowProperty(display, info.info.x11.window, property, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<uint32_t>(items[i]));
  }
  if (data != nullptr) XFree(data);
  return values;
}
#endif

}  // namespace

TEST(NativeWindow, IconReachesTheWindowSystemPixelForPixel) {
#ifndef ORVENDA_TEST_HAS_X11
  GTEST_SKIP() << "built without Xlib";
#else
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; run under Xvfb, as scripts/test does";
  std::optional<std::string> savedDriver;
  if (const char* driver = std::getenv("SDL_VIDEODRIVER")) savedDriver = driver;
  setenv("SDL_VIDEODRIVER", "x11", 1);
  const bool videoUp = !CSdlVideo::start();
  if (savedDriver) {
    setenv("SDL_VIDEODRIVER", savedDriver->c_str(), 1);
  } else {
    unsetenv("SDL_VIDEODRIVER");
  }
  if (!videoUp) GTEST_SKIP() << "the X display does not answer: " << SDL_GetError();

  // Every channel of every pixel distinct, so that a swapped channel, row or
  // column shows.
  CNativeWindow::Icon icon;
  icon.width = 3;
  icon.height = 2;
  icon.pixels = {0x00000000u, 0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x40102030u, 0xFFFFFFFFu};
  CNativeWindow::CreateOptions options;
  options.width = 64;
  options.height = 48;
  options.hidden = true;
  options.icon = &icon;
  {
    CNativeWindow window;
    ASSERT_FALSE(window.create(options)) << SDL_GetError();
    std::vector<uint32_t> expected{3, 2};
    expected.insert(expected.end(), icon.pixels.begin(), icon.pixels.end());
    EXPECT_EQ(expected, readIconProperty(SDL_GetWindowFromID(window.getId())));

    // A picture whose pixels do not match its size is refused and changes
    // nothing.
    CNativeWindow::Icon broken = icon;
    broken.pixels.pop_back();
    EXPECT_TRUE(window.applyIcon(broken));
    broken.width = 0;
    broken.pixels.clear();
    EXPECT_TRUE(window.applyIcon(broken));
    EXPECT_EQ(expected, readIconProperty(SDL_GetWindowFromID(window.getId())));
  }
  CNativeWindow closed;
  EXPECT_TRUE(closed.applyIcon(icon));
  CSdlVideo::release();
#endif
}
