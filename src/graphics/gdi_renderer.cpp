/*
 * Software renderer: the frame is drawn into the renderer's own 24-bit surface, sized to the
 * window's pixels, and shown through SDL's window surface. initialize comes first; it builds the
 * frame and an SDL surface view over the same pixel memory, so showing is a blit of that view.
 * takeDown undoes both, and runs before each new setup and on destruction. present copies the
 * whole frame, presentRect one clipped rectangle, and captureScreen copies the frame into another
 * surface. Layers come from the software layer factory.
 */
#include "graphics/gdi_renderer.h"

#include <SDL.h>

#include "graphics/layer_factory.h"
#include "graphics/pixel_kernels.h"

CGdiRenderer::~CGdiRenderer() { takeDown(); }

void CGdiRenderer::takeDown() {
  if (view_ != nullptr) {
    // The view wraps the frame's pixels without owning them, so it is freed before the frame is
    // emptied.
    SDL_FreeSurface(view_);
    view_ = nullptr;
  }
  CSurface::create(0, 0, PIXEL_BITS_24, 0);
  window_ = nullptr;
}

bool CGdiRenderer::initialize(SDL_Window* window) {
  takeDown();
  // No window leaves the renderer empty. As elsewhere here, true means nothing was set up.
  if (window == nullptr) return true;
  window_ = window;
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(window, &width, &height);
  if (width < 1 || height < 1) {
    // A zero-sized window that is not minimized is given up on; a minimized one is restored so its
    // real size can be read.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) == 0) return true;
    SDL_RestoreWindow(window);
    SDL_GetWindowSizeInPixels(window, &width, &height);
    if (width < 1 || height < 1) return true;
  }
  if (CSurface::create(width, height, PIXEL_BITS_24, 0)) return true;
  // Our pixels are blue, green, red, unused at increasing addresses: SDL's
  // XRGB8888 on a little-endian machine, the window surface's usual format,
  // so presenting is a plain copy.
  view_ = SDL_CreateRGBSurfaceWithFormatFrom(getLine(0), width, height, 32, getPitch(), SDL_PIXELFORMAT_XRGB8888);
  if (view_ == nullptr) {
    takeDown();
    return true;
  }
  // With blending off, the blit overwrites the window's pixels rather than mixing with them.
  SDL_SetSurfaceBlendMode(view_, SDL_BLENDMODE_NONE);
  return false;
}

SDL_Surface* CGdiRenderer::windowSurface() {
  // Fetched anew every frame: SDL replaces the window surface when the
  // window's size changes.
  return window_ != nullptr && view_ != nullptr ? SDL_GetWindowSurface(window_) : nullptr;
}

void CGdiRenderer::present() {
  SDL_Surface* screen = windowSurface();
  if (screen == nullptr) return;
  SDL_Rect where{0, 0, view_->w, view_->h};
  SDL_BlitSurface(view_, nullptr, screen, &where);
  SDL_UpdateWindowSurface(window_);
}

bool CGdiRenderer::presentRect(const IRect& destination, const IRect& source) {
  const CRect bounds(0, 0, CSurface::getWidth(), CSurface::getHeight(), true);
  // The frame's bounds limit both sides, so the copied part lies inside the frame where it is read
  // and where it is placed.
  const CBlitClip clip = clipBlitRects(bounds, bounds, &source, &destination);
  if (!clip.valid) return true;
  SDL_Surface* screen = windowSurface();
  if (screen == nullptr) return true;
  SDL_Rect from{clip.firstX, clip.firstY, clip.width, clip.height};
  SDL_Rect to{clip.secondX, clip.secondY, clip.width, clip.height};
  SDL_BlitSurface(view_, &from, screen, &to);
  // SDL_BlitSurface leaves in `to` the part that landed inside the window.
  if (to.w > 0 && to.h > 0) SDL_UpdateWindowSurfaceRects(window_, &to, 1);
  return false;
}

void CGdiRenderer::captureScreen(const std::shared_ptr<ISurface>& destination) {
  if (destination == nullptr) return;
  const int width = CSurface::getWidth();
  const int height = CSurface::getHeight();
  // The destination is re-created at the frame's size; if that fails, nothing is copied.
  if (destination->create(width, height, PIXEL_BITS_24, 0)) return;
  const CRect bounds(0, 0, width, height, true);
  const CBlitClip clip = clipBlitRects(bounds, bounds);
  if (clip.valid) copyPixels(*destination, *this, clip);
}

std::shared_ptr<ILayer> CGdiRenderer::createLayer() {
  const LayerFactory& make = getSoftwareLayerFactory();
  // The factory may be empty, and then there is no layer. shared_from_this needs the renderer to
  // be owned by a shared_ptr.
  return make ? make(shared_from_this()) : nullptr;
}

std::shared_ptr<ISurface> CGdiRenderer::createSurface() { return std::make_shared<CSurface>(); }
