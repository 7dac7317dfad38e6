/*
 * Carries out CWindowHandle's calls with SDL on the SDL_Window that the handle holds. Every member
 * that uses the window checks the handle first: without one it does nothing, answers false or "",
 * or, for setFullscreen, reports failure. showCursor and hasTouchDevice act on the whole program
 * and need no window.
 */
#include "platform/window_handle.h"

#include <SDL.h>

#include "platform/shown_text.h"

namespace {

SDL_Window* sdlWindow(void* native) { return static_cast<SDL_Window*>(native); }

}  // namespace

void CWindowHandle::setTitle(const std::string& utf8) const {
  if (window) SDL_SetWindowTitle(sdlWindow(window), escapeControls(utf8, true).c_str());
}

std::string CWindowHandle::getTitle() const {
  if (!window) return "";
  const char* title = SDL_GetWindowTitle(sdlWindow(window));
  // SDL's title pointer is checked for null, and "" is returned in that case.
  return title ? title : "";
}

void CWindowHandle::minimize() const {
  if (window) SDL_MinimizeWindow(sdlWindow(window));
}

void CWindowHandle::restore() const {
  if (window) SDL_RestoreWindow(sdlWindow(window));
}

bool CWindowHandle::isMinimized() const {
  return window && (SDL_GetWindowFlags(sdlWindow(window)) & SDL_WINDOW_MINIMIZED) != 0;
}

bool CWindowHandle::isFullscreen() const {
  return window && (SDL_GetWindowFlags(sdlWindow(window)) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool CWindowHandle::hasOpenGl() const {
  return window && (SDL_GetWindowFlags(sdlWindow(window)) & SDL_WINDOW_OPENGL) != 0;
}

bool CWindowHandle::setFullscreen(bool fullscreen) const {
  if (!window) return true;
  // FULLSCREEN_DESKTOP takes the desktop's size without changing the display mode. SDL returns 0
  // on success, so a nonzero result becomes true, the failure value here.
  return SDL_SetWindowFullscreen(sdlWindow(window), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0;
}

void CWindowHandle::showCursor(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

bool CWindowHandle::hasTouchDevice() { return SDL_GetNumTouchDevices() > 0; }
