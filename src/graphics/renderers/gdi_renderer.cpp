#include "graphics/renderers/gdi_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>

#include "graphics/changed_places.h"
#include "graphics/layer_factory.h"
#include "graphics/pixel_kernels.h"

namespace {

SDL_Window* sdlWindow(void* window) { return static_cast<SDL_Window*>(window); }

SDL_Surface* sdlSurface(void* surface) { return static_cast<SDL_Surface*>(surface); }

// The window surface of this frame, or null. Fetched anew every frame: SDL
// replaces the window surface when the window's size changes.
SDL_Surface* windowSurface(void* window, void* view) {
  return window != nullptr && view != nullptr ? SDL_GetWindowSurface(sdlWindow(window)) : nullptr;
}

}  // namespace

CGdiRenderer::~CGdiRenderer() { takeDown(); }

void CGdiRenderer::takeDown() {
  if (view_ != nullptr) {
    SDL_FreeSurface(sdlSurface(view_));
    view_ = nullptr;
  }
  (void)CSurface::create(0, 0, PIXEL_BITS_24, 0);  // emptying cannot fail
  window_ = nullptr;
}

bool CGdiRenderer::initialize(CWindowHandle handle) {
  takeDown();
  SDL_Window* const window = sdlWindow(handle.getNative());
  if (window == nullptr) return true;
  window_ = window;
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(window, &width, &height);
  if (width < 1 || height < 1) {
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) == 0) return true;
    SDL_RestoreWindow(window);
    SDL_GetWindowSizeInPixels(window, &width, &height);
    if (width < 1 || height < 1) return true;
  }
  // The window surface is then plain shared memory put into the window
  // rectangle by rectangle (XShm on X11). SDL's default on X11 backs it with
  // an OpenGL texture instead: that loads the whole OpenGL driver and
  // uploads and shows the whole window for every update. Read when SDL
  // makes its first window surface; SDL_FRAMEBUFFER_ACCELERATION in the
  // environment still decides over this.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (CSurface::create(width, height, PIXEL_BITS_24, 0)) return true;
  // Our pixels are blue, green, red, unused at increasing addresses: SDL's
  // XRGB8888 on a little-endian machine, the window surface's usual format,
  // so presenting is a plain copy.
  view_ = SDL_CreateRGBSurfaceWithFormatFrom(getLine(0), width, height, 32, getPitch(), SDL_PIXELFORMAT_XRGB8888);
  if (view_ == nullptr) {
    takeDown();
    return true;
  }
  SDL_SetSurfaceBlendMode(sdlSurface(view_), SDL_BLENDMODE_NONE);
  composeAll_ = true;
  return false;
}

void CGdiRenderer::present() {
  SDL_Surface* screen = windowSurface(window_, view_);
  if (screen == nullptr) return;
  SDL_Surface* const view = sdlSurface(view_);
  SDL_Rect where{0, 0, view->w, view->h};
  SDL_BlitSurface(view, nullptr, screen, &where);
  SDL_UpdateWindowSurface(sdlWindow(window_));
  ++presentCount_;
}

void CGdiRenderer::presentRects(const std::vector<CRect>& rects) {
  SDL_Surface* screen = windowSurface(window_, view_);
  if (screen == nullptr) return;
  SDL_Surface* const view = sdlSurface(view_);
  const CRect bounds(0, 0, CSurface::getWidth(), CSurface::getHeight(), true);
  std::vector<SDL_Rect> shown;
  shown.reserve(rects.size());
  for (const CRect& rect : rects) {
    const CBlitClip clip = clipBlitRects(bounds, bounds, &rect, &rect);
    if (!clip.valid) continue;
    SDL_Rect from{clip.firstX, clip.firstY, clip.width, clip.height};
    SDL_Rect to{clip.secondX, clip.secondY, clip.width, clip.height};
    SDL_BlitSurface(view, &from, screen, &to);
    if (to.w > 0 && to.h > 0) shown.push_back(to);
  }
  if (shown.empty()) return;
  // One update for the whole frame.
  SDL_UpdateWindowSurfaceRects(sdlWindow(window_), shown.data(), static_cast<int>(shown.size()));
  ++presentCount_;
}

bool CGdiRenderer::presentRect(const IRect& destination, const IRect& source) {
  const CRect bounds(0, 0, CSurface::getWidth(), CSurface::getHeight(), true);
  const CBlitClip clip = clipBlitRects(bounds, bounds, &source, &destination);
  if (!clip.valid) return true;
  SDL_Surface* screen = windowSurface(window_, view_);
  if (screen == nullptr) return true;
  SDL_Rect from{clip.firstX, clip.firstY, clip.width, clip.height};
  SDL_Rect to{clip.secondX, clip.secondY, clip.width, clip.height};
  SDL_BlitSurface(sdlSurface(view_), &from, screen, &to);
  // SDL_BlitSurface leaves in `to` the part that landed inside the window.
  if (to.w > 0 && to.h > 0) {
    SDL_UpdateWindowSurfaceRects(sdlWindow(window_), &to, 1);
    ++presentCount_;
  }
  return false;
}

void CGdiRenderer::captureScreen(const std::shared_ptr<ISurface>& destination) {
  if (destination == nullptr) return;
  const int width = CSurface::getWidth();
  const int height = CSurface::getHeight();
  if (destination->create(width, height, PIXEL_BITS_24, 0)) return;
  const CRect bounds(0, 0, width, height, true);
  const CBlitClip clip = clipBlitRects(bounds, bounds);
  if (clip.valid) copyPixels(*destination, *this, clip);
}

std::shared_ptr<ILayer> CGdiRenderer::createLayer() {
  const LayerFactory& make = getSoftwareLayerFactory();
  return make ? make(shared_from_this()) : nullptr;
}

std::shared_ptr<ISurface> CGdiRenderer::createSurface() { return std::make_shared<CSurface>(); }

bool CGdiRenderer::supportsBlendMode(int mode) const { return chooseBlendFunction(mode, true, true, 255) != nullptr; }

void CGdiRenderer::setDirtyRectangles(bool on) {
  dirtyRectangles_ = on;
  frame_.clear();
  lastFrame_.clear();
  composeAll_ = true;
}

void CGdiRenderer::beginFrame() { frame_.clear(); }

void CGdiRenderer::clear() {
  if (!dirtyRectangles_) CSurface::clear();
}

bool CGdiRenderer::deferBlend(BlendFunction blend, const std::shared_ptr<ISurface>& source, const CBlitClip& clip,
                              int key, int alpha) {
  if (!dirtyRectangles_ || renderTarget_ != this || blend == nullptr || !source || !clip.valid) return false;
  frame_.push_back(CBlend{blend, source, source, source->getVersion(), clip, key, alpha});
  return true;
}

bool CGdiRenderer::CBlend::operator==(const CBlend& o) const {
  // Owners compare as the same surface even when one side's is gone: the
  // weak reference keeps its control block, so no new surface can share it.
  const bool sameSource = !identity.owner_before(o.identity) && !o.identity.owner_before(identity);
  return function == o.function && sameSource && version == o.version && key == o.key && alpha == o.alpha &&
         clip.firstX == o.clip.firstX && clip.firstY == o.clip.firstY && clip.secondX == o.clip.secondX &&
         clip.secondY == o.clip.secondY && clip.width == o.clip.width && clip.height == o.clip.height;
}

bool CGdiRenderer::CBlend::replaces(const CRect& place) const {
  const CRect drawn = targetRect();
  return blendReplacesTarget(function) && drawn.getX() <= place.getX() && drawn.getY() <= place.getY() &&
         drawn.getRight() >= place.getRight() && drawn.getBottom() >= place.getBottom();
}

std::vector<CRect> CGdiRenderer::changedRects() const {
  // Many small places cost more to walk than one.
  constexpr size_t kMostRects = 16;
  return changedPlaces(
      frame_, lastFrame_, [](const CBlend& a, const CBlend& b) { return a == b; },
      [](const CBlend& blend) { return blend.targetRect(); }, kMostRects);
}

void CGdiRenderer::endFrame() {
  if (!dirtyRectangles_) {
    present();
    return;
  }
  const CRect bounds(0, 0, CSurface::getWidth(), CSurface::getHeight(), true);
  SDL_Surface* screen = windowSurface(window_, view_);
  // A new window surface holds nothing of ours yet.
  const bool all = composeAll_ || screen != lastScreen_;
  std::vector<CRect> rects = all ? std::vector<CRect>{bounds} : changedRects();
  for (CRect& rect : rects) {
    rect.setIntersection(rect, bounds);
    if (!rect.hasArea()) continue;
    // The place starts from black and takes every blend that touches it,
    // unless a blend replaces all of it (an opaque picture over the whole
    // place): then the place starts from that one, as what lies under it
    // never shows.
    size_t first = frame_.size();
    while (first > 0 && !frame_[first - 1].replaces(rect)) --first;
    if (first > 0) {
      --first;
    } else {
      for (int y = rect.getY(); y <= rect.getBottom(); ++y)
        std::fill_n(getLine(y) + 4 * static_cast<size_t>(rect.getX()), 4 * static_cast<size_t>(rect.getWidth()), 0);
      clearedPixels_ += static_cast<uint64_t>(rect.getWidth()) * static_cast<uint64_t>(rect.getHeight());
    }
    for (size_t i = first; i < frame_.size(); ++i) {
      const CBlend& blend = frame_[i];
      // A recorded source must not change before the frame ends.
      assert(blend.source->getVersion() == blend.version);
      CRect hit;
      hit.setIntersection(blend.targetRect(), rect);
      if (!hit.hasArea()) continue;
      CBlitClip part = blend.clip;
      part.firstX += hit.getX() - blend.clip.secondX;
      part.firstY += hit.getY() - blend.clip.secondY;
      part.secondX = hit.getX();
      part.secondY = hit.getY();
      part.width = hit.getWidth();
      part.height = hit.getHeight();
      blend.function(*this, *blend.source, part, blend.key, blend.alpha);
    }
  }
  if (all) {
    present();
  } else {
    // A frame in which nothing changed shows nothing.
    std::erase_if(rects, [](const CRect& rect) { return !rect.hasArea(); });
    if (!rects.empty()) presentRects(rects);
  }
  lastScreen_ = screen;
  composeAll_ = false;
  lastFrame_.swap(frame_);
  for (CBlend& blend : lastFrame_) blend.source.reset();
  frame_.clear();
}
