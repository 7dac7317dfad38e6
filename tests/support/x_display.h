// SDL video on the X display, for the tests that need a real OpenGL context
// (Xvfb and Mesa's llvmpipe under scripts/test); ctest's default video
// driver is the dummy one. Holding a CXDisplay keeps video up, the x11
// driver selected and OpenGL forced (ORVENDA_RENDERER=opengl: llvmpipe is
// a software rasteriser, which the engine would otherwise pass over);
// letting it go restores all three.
//
//   display_.emplace();
//   if (!display_->isUp()) GTEST_SKIP() << display_->skipReason();
#pragma once

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <string>

class CXDisplay {
 public:
  CXDisplay() {
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) savedDriver_ = driver;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (const char* renderer = std::getenv("ORVENDA_RENDERER")) savedRenderer_ = renderer;
    setenv("ORVENDA_RENDERER", "opengl", 1);
    // SDL and Mesa unload these libraries when video stops; what they keep
    // for the whole process would then lie in unmapped memory and be
    // reported as leaks of unknown code. Pinned, it stays reachable.
    for (const char* library : {"libdbus-1.so.3", "libGL.so.1", "libGLX_mesa.so.0", "libEGL.so.1",
                                "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
      dlopen(library, RTLD_LAZY | RTLD_NODELETE);
    }
    // Connecting to the X server right after an earlier test let go of it
    // now and then fails at once; a few patient tries tell that apart from a
    // missing display.
    int failures = 0;
    while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 && ++failures < 10) SDL_Delay(50);
    up_ = failures < 10;
    if (!up_) error_ = SDL_GetError();
  }
  ~CXDisplay() {
    if (up_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (savedDriver_) {
      setenv("SDL_VIDEODRIVER", savedDriver_->c_str(), 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
    }
    if (savedRenderer_) {
      setenv("ORVENDA_RENDERER", savedRenderer_->c_str(), 1);
    } else {
      unsetenv("ORVENDA_RENDERER");
    }
  }
  CXDisplay(const CXDisplay&) = delete;
  CXDisplay& operator=(const CXDisplay&) = delete;

  bool isUp() const { return up_; }
  std::string skipReason() const {
    return "No X display to make an OpenGL context on (" + error_ + "); run under Xvfb, as scripts/test does";
  }

 private:
  std::optional<std::string> savedDriver_;
  std::optional<std::string> savedRenderer_;
  std::string error_;
  bool up_ = false;
};
