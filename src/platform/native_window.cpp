/*
 * Implements CNativeWindow on SDL: each object holds at most one SDL_Window, and a list in this
 * file keeps the live ones in order of creation for fromId, fromHandle, first and all. create adds
 * an object to it and destroy removes it. While no window exists, setters do nothing, getters
 * report zeros and the rest report failure. dispatch passes a message through the filters (newest
 * first), the handler and the hooks (in order of owner key). defaultProcessing then turns an
 * unstopped Close into a Destroy message followed by destruction, and an unstopped minimise or
 * maximise request into a Size message.
 */
#include "platform/native_window.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "platform/shown_text.h"

namespace {

SDL_Window* sdl(void* window) { return static_cast<SDL_Window*>(window); }

// SDL's error text from the latest create that asked for OpenGL, or "" when that window was made;
// creates without OpenGL leave it alone.
std::string& openGlFailure() {
  static std::string failure;
  return failure;
}

// Live windows in the order they were made.
std::vector<CNativeWindow*>& liveWindows() {
  // Raw pointers: destroy, which the destructor also runs, takes an object out again.
  static std::vector<CNativeWindow*> windows;
  return windows;
}

}  // namespace

CNativeWindow::~CNativeWindow() { destroy(); }

bool CNativeWindow::create(const CreateOptions& options) {
  // Destroying first takes the object out of the live list before it is added again below.
  destroy();
  Uint32 flags = options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.openGl) flags |= SDL_WINDOW_OPENGL;
  window =
      SDL_CreateWindow(escapeControls(options.title, true).c_str(), options.x, options.y, options.width, options.height, flags);
  // Recorded before the null check, so a failed OpenGL create keeps SDL's reason.
  if (options.openGl) openGlFailure() = window == nullptr ? SDL_GetError() : "";
  if (window == nullptr) return true;
  id = SDL_GetWindowID(sdl(window));
  openGl = options.openGl;
  liveWindows().push_back(this);
  // A window without its icon is still usable.
  if (options.icon != nullptr) (void)applyIcon(*options.icon);
  return false;
}

std::string CNativeWindow::lastOpenGlFailure() { return openGlFailure(); }

bool CNativeWindow::applyIcon(const Icon& icon) {
  if (window == nullptr || icon.width <= 0 || icon.height <= 0 ||
      icon.pixels.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height)) {
    return true;
  }
  // SDL copies the pixels into the window system's own form at once.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(icon.pixels.data()), icon.width, icon.height, 32, icon.width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return true;
  SDL_SetWindowIcon(sdl(window), surface);
  SDL_FreeSurface(surface);
  return false;
}

void CNativeWindow::destroy() {
  if (window == nullptr) return;
  auto& windows = liveWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  SDL_DestroyWindow(sdl(window));
  window = nullptr;
  id = 0;
  openGl = false;
}

void CNativeWindow::setTitle(const std::string& utf8) {
  if (window != nullptr) SDL_SetWindowTitle(sdl(window), escapeControls(utf8, true).c_str());
}

void CNativeWindow::setBordered(bool bordered) {
  if (window != nullptr) SDL_SetWindowBordered(sdl(window), bordered ? SDL_TRUE : SDL_FALSE);
}

void CNativeWindow::setResizable(bool resizable) {
  if (window != nullptr) SDL_SetWindowResizable(sdl(window), resizable ? SDL_TRUE : SDL_FALSE);
}

void CNativeWindow::setPosition(int x, int y) {
  if (window != nullptr) SDL_SetWindowPosition(sdl(window), x, y);
}

void CNativeWindow::getPosition(int& x, int& y) const {
  x = 0;
  y = 0;
  if (window != nullptr) SDL_GetWindowPosition(sdl(window), &x, &y);
}

void CNativeWindow::setClientSize(int width, int height) {
  if (window != nullptr && width > 0 && height > 0) SDL_SetWindowSize(sdl(window), width, height);
}

void CNativeWindow::getClientSize(int& width, int& height) const {
  width = 0;
  height = 0;
  if (window != nullptr) SDL_GetWindowSize(sdl(window), &width, &height);
}

bool CNativeWindow::getFrameSize(int& width, int& height) const {
  width = 0;
  height = 0;
  int top = 0, left = 0, bottom = 0, right = 0;
  // A nonzero result means SDL could not get the borders. For example, left 1, right 1, top 30 and
  // bottom 1 give a frame of 2 x 31.
  if (window == nullptr || SDL_GetWindowBordersSize(sdl(window), &top, &left, &bottom, &right) != 0) return true;
  width = left + right;
  height = top + bottom;
  return false;
}

bool CNativeWindow::setFullscreenDesktop(bool fullscreen) {
  if (window == nullptr) return true;
  // SDL returns 0 on success, so "!= 0" gives true on failure. The flag 0 returns the window to
  // windowed mode.
  return SDL_SetWindowFullscreen(sdl(window), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0;
}

bool CNativeWindow::isFullscreenDesktop() const {
  // The whole mask is compared because SDL_WINDOW_FULLSCREEN_DESKTOP contains the
  // SDL_WINDOW_FULLSCREEN bit; exclusive fullscreen sets only that bit and does not count.
  return window != nullptr &&
         (SDL_GetWindowFlags(sdl(window)) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

bool CNativeWindow::isMinimized() const {
  return window != nullptr && (SDL_GetWindowFlags(sdl(window)) & SDL_WINDOW_MINIMIZED) != 0;
}

bool CNativeWindow::isMaximized() const {
  return window != nullptr && (SDL_GetWindowFlags(sdl(window)) & SDL_WINDOW_MAXIMIZED) != 0;
}

void CNativeWindow::restore() {
  if (window != nullptr) SDL_RestoreWindow(sdl(window));
}

void CNativeWindow::show() {
  if (window != nullptr) SDL_ShowWindow(sdl(window));
}

void CNativeWindow::hide() {
  if (window != nullptr) SDL_HideWindow(sdl(window));
}

void CNativeWindow::addHook(const void* owner, Handler hook) { hooks[owner] = std::move(hook); }

void CNativeWindow::removeHook(const void* owner) { hooks.erase(owner); }

void CNativeWindow::addFilter(const void* owner, Handler filter) {
  // Removing first moves a re-added owner to the back, which dispatch visits first.
  removeFilter(owner);
  filters.emplace_back(owner, std::move(filter));
}

void CNativeWindow::removeFilter(const void* owner) {
  filters.erase(std::remove_if(filters.begin(), filters.end(), [owner](const auto& f) { return f.first == owner; }),
                filters.end());
}

void CNativeWindow::dispatch(const CWindowMessage& message) {
  bool goOn = true;
  if (!filters.empty()) {
    // A filter may open or close widgets while it runs.
    const auto snapshot = filters;
    // Walked from the back, so the newest filter runs first. The first filter that returns false
    // stops the rest.
    for (auto it = snapshot.rbegin(); it != snapshot.rend() && goOn; ++it) {
      const void* owner = it->first;
      // A filter that an earlier one removed during this message is skipped. One added during it
      // sees only later messages.
      if (std::none_of(filters.begin(), filters.end(), [owner](const auto& f) { return f.first == owner; })) continue;
      goOn = it->second(message);
    }
  }
  if (goOn && handler) goOn = handler(message);
  if (goOn && !hooks.empty()) {
    // A hook may add or remove hooks while it runs.
    const auto snapshot = hooks;
    for (const auto& [owner, hook] : snapshot) {
      // Hooks run in key order of the map, the order of the owner pointers. A hook removed during
      // the walk is skipped.
      if (hooks.find(owner) == hooks.end()) continue;
      if (!hook(message)) {
        goOn = false;
        break;
      }
    }
  }
  if (goOn) {
    defaultProcessing(message);
  } else if (message.kind == CWindowMessage::Kind::MinimizeRequest ||
             message.kind == CWindowMessage::Kind::MaximizeRequest) {
    // The window system minimises and maximises before it tells us; a
    // refusal therefore puts the window back.
    restore();
  }
}

void CNativeWindow::defaultProcessing(const CWindowMessage& message) {
  using Kind = CWindowMessage::Kind;
  switch (message.kind) {
    case Kind::Close: {
      // A close that nobody stopped destroys the window, telling it first.
      CWindowMessage destroyMessage;
      destroyMessage.kind = Kind::Destroy;
      destroyMessage.windowId = id;
      dispatch(destroyMessage);
      destroy();
      break;
    }
    case Kind::MinimizeRequest:
    case Kind::MaximizeRequest: {
      // The Size message carries the client size in x and y, read after the window system has
      // already changed it.
      CWindowMessage size;
      size.kind = Kind::Size;
      size.windowId = id;
      size.sizeKind = message.kind == Kind::MaximizeRequest ? CWindowMessage::kSizeMaximized
                                                            : CWindowMessage::kSizeMinimized;
      getClientSize(size.x, size.y);
      dispatch(size);
      break;
    }
    default:
      break;
  }
}

CNativeWindow* CNativeWindow::fromId(uint32_t windowId) {
  for (CNativeWindow* window : liveWindows()) {
    if (window->id == windowId) return window;
  }
  return nullptr;
}

CNativeWindow* CNativeWindow::fromHandle(const CWindowHandle& handle) {
  // An empty handle matches nothing.
  if (!handle) return nullptr;
  for (CNativeWindow* window : liveWindows()) {
    if (window->getHandle() == handle) return window;
  }
  return nullptr;
}

CNativeWindow* CNativeWindow::first() {
  const auto& windows = liveWindows();
  return windows.empty() ? nullptr : windows.front();
}

// Returned by value, so destroying windows while walking the result leaves the caller's vector
// unchanged.
std::vector<CNativeWindow*> CNativeWindow::all() { return liveWindows(); }
