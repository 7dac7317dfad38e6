#include "platform/window_handle.h"

#include <SDL.h>

void CWindowHandle::setTitle(const std::string& utf8) const {
  if (window) SDL_SetWindowTitle(window, utf8.c_str());
}

void CWindowHandle::minimize() const {
  if (window) SDL_MinimizeWindow(window);
}

void CWindowHandle::restore() const {
  if (window) SDL_RestoreWindow(window);
}

bool CWindowHandle::isMinimized() const { return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0; }

bool CWindowHandle::isFullscreen() const {
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void CWindowHandle::showCursor(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

bool CWindowHandle::hasTouchDevice() { return SDL_GetNumTouchDevices() > 0; }
