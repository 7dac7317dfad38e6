#include "platform/sdl_video.h"

#include <SDL.h>

#include <cstdio>

namespace {

int acquireCount = 0;
MessageBoxSink messageBoxSink;

}  // namespace

bool CSdlVideo::start() {
  if (acquireCount == 0) {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A message posted while another is handled must come up before the
    // next frame, as on the engine's original platform; the poll sentinel
    // would hold it back for one frame.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    // A full-screen game window must not minimise when another window takes
    // the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return true;
  }
  ++acquireCount;
  return false;
}

void CSdlVideo::release() {
  if (acquireCount == 0) return;
  if (--acquireCount == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool CSdlVideo::isActive() { return acquireCount > 0; }

std::string CSdlVideo::driverName() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr ? name : "";
}

std::string CSdlVideo::lastError() { return SDL_GetError(); }

std::string CSdlVideo::environmentHelp() {
  return "  SDL_VIDEODRIVER=dummy   run without a display (headless); x11 or wayland\n"
         "                          choose the window system\n"
         "  SDL_AUDIODRIVER=dummy   run without sound output\n";
}

bool getDesktopSize(int& width, int& height) {
  width = 0;
  height = 0;
  SDL_DisplayMode mode{};
  if (!CSdlVideo::isActive() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  width = mode.w;
  height = mode.h;
  return width > 0 && height > 0;
}

void showMessageBox(MessageBoxKind kind, const std::string& caption, const std::string& text,
                    CWindowHandle owner) {
  if (messageBoxSink) {
    messageBoxSink(kind, caption, text);
    return;
  }
  std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
  std::fflush(stderr);
  const char* env = SDL_getenv("SDL_VIDEODRIVER");
  const std::string driver = CSdlVideo::isActive() ? CSdlVideo::driverName() : (env != nullptr ? env : "");
  if (driver == "dummy" || driver == "offscreen") return;
  const Uint32 flags = kind == MessageBoxKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), static_cast<SDL_Window*>(owner.getNative()));
}

void setMessageBoxSink(MessageBoxSink sink) { messageBoxSink = std::move(sink); }
