#include "graphics/renderers/gdi_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cmath>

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

CGdiRenderer::CScaling::~CScaling() {
  if (windowView != nullptr) SDL_FreeSurface(sdlSurface(windowView));
}

void CGdiRenderer::takeDown() {
  if (view_ != nullptr) {
    SDL_FreeSurface(sdlSurface(view_));
    view_ = nullptr;
  }
  scaling_.reset();
  (void)CSurface::create(0, 0, PIXEL_BITS_24, 0);  // emptying cannot fail
  window_ = nullptr;
}

bool CGdiRenderer::makeView() {
  // Our pixels are blue, green, red, unused at increasing addresses: SDL's
  // XRGB8888 on a little-endian machine, the window surface's usual format,
  // so presenting is a plain copy.
  view_ = SDL_CreateRGBSurfaceWithFormatFrom(getLine(0), CSurface::getWidth(), CSurface::getHeight(), 32,
                                             getPitch(), SDL_PIXELFORMAT_XRGB8888);
  if (view_ == nullptr) return true;
  SDL_SetSurfaceBlendMode(sdlSurface(view_), SDL_BLENDMODE_NONE);
  return false;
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
  if (makeView()) {
    takeDown();
    return true;
  }
  composeAll_ = true;
  return false;
}

bool CGdiRenderer::resizeBackBuffer(int width, int height) {
  if (width < 1 || height < 1) return true;
  if (width == CSurface::getWidth() && height == CSurface::getHeight()) return false;
  const int oldWidth = CSurface::getWidth();
  const int oldHeight = CSurface::getHeight();
  const bool viewed = view_ != nullptr;
  if (viewed) {
    SDL_FreeSurface(sdlSurface(view_));
    view_ = nullptr;
  }
  bool failed = CSurface::create(width, height, PIXEL_BITS_24, 0);
  // The old size again when the new one cannot be had.
  if (failed) (void)CSurface::create(oldWidth, oldHeight, PIXEL_BITS_24, 0);
  CSurface::clear();
  if (viewed && makeView()) {
    // Without a view nothing reaches the window: as after a failed start.
    takeDown();
    return true;
  }
  scaling_.reset();
  frame_.clear();
  lastFrame_.clear();
  composeAll_ = true;
  return failed;
}

bool CGdiRenderer::getWindowSize(int& width, int& height) const {
  width = height = 0;
  if (window_ == nullptr) return false;
  SDL_GetWindowSizeInPixels(sdlWindow(window_), &width, &height);
  return width > 0 && height > 0;
}

void CGdiRenderer::setLetterbox(bool sideCut, std::shared_ptr<ISurface> sidePicture) {
  sideCut_ = sideCut;
  sidePicture_ = std::move(sidePicture);
  scaling_.reset();
  composeAll_ = true;
}

void CGdiRenderer::presentScaled(void* target, const std::vector<CRect>& rects, bool whole) {
  SDL_Surface* const screen = sdlSurface(target);
  const int width = CSurface::getWidth();
  const int height = CSurface::getHeight();
  if (width < 1 || height < 1 || screen->w < 1 || screen->h < 1) return;
  if (!scaling_ || scaling_->windowWidth != screen->w || scaling_->windowHeight != screen->h ||
      scaling_->pictureWidth != width || scaling_->pictureHeight != height) {
    auto made = std::make_unique<CScaling>();
    made->windowWidth = screen->w;
    made->windowHeight = screen->h;
    made->pictureWidth = width;
    made->pictureHeight = height;
    const CPictureFit fit = fitPicture(width, height, screen->w, screen->h, sideCut_);
    made->fit = fit;
    // The bars cover the window's edges; the picture the rest, to the
    // pixel, so that nothing of an earlier frame stays between them.
    made->picture = CRect(0, 0, screen->w, screen->h, true);
    if (fit.bars && fit.offsetX > 0.0f) {
      made->picture = CRect(fit.barWidth, 0, screen->w - 2 * fit.barWidth, screen->h, true);
    } else if (fit.bars) {
      made->picture = CRect(0, fit.barHeight, screen->w, screen->h - 2 * fit.barHeight, true);
    }
    made->columns = makeScaleAxis(width, screen->w, fit.scale, fit.offsetX);
    made->rows = makeScaleAxis(height, screen->h, fit.scale, fit.offsetY);
    if (fit.bars && fit.barWidth > 0 && fit.barHeight > 0 &&
        !made->bar.create(fit.barWidth, fit.barHeight, PIXEL_BITS_24, 0)) {
      made->bar.fill(static_cast<int>(0xff000000u));
      if (sidePicture_ && sidePicture_->getPixelBits() != PIXEL_BITS_8) {
        sidePicture_->lockForReading();
        tileSurface(made->bar, *sidePicture_);
        sidePicture_->unlockForReading();
      }
    }
    scaling_ = std::move(made);
    whole = true;
  }
  CScaling& scaling = *scaling_;
  const SDL_PixelFormat* format = screen->format;
  // The window's pixels are written directly where they are laid out as
  // ours; otherwise through a copy that SDL converts.
  const bool direct = format->BytesPerPixel == 4 && format->Rmask == 0x00FF0000u && format->Gmask == 0x0000FF00u &&
                      format->Bmask == 0x000000FFu;
  SDL_Surface* into = screen;
  if (!direct) {
    if (scaling.windowView == nullptr) {
      if (scaling.window.create(screen->w, screen->h, PIXEL_BITS_24, 0)) return;
      scaling.windowView = SDL_CreateRGBSurfaceWithFormatFrom(scaling.window.getLine(0), screen->w, screen->h, 32,
                                                              scaling.window.getPitch(), SDL_PIXELFORMAT_XRGB8888);
      if (scaling.windowView == nullptr) return;
      SDL_SetSurfaceBlendMode(sdlSurface(scaling.windowView), SDL_BLENDMODE_NONE);
    }
    into = sdlSurface(scaling.windowView);
  }

  // The window rectangles to fill: all of the picture, or the part each
  // changed place of the back buffer reaches (a pixel of the window reads
  // the two nearest pixels of the back buffer on each axis).
  std::vector<SDL_Rect> shown;
  const CRect& picture = scaling.picture;
  const auto reach = [](int from, int last, float scale, float offset, int low, int high, int& begin, int& end) {
    begin = std::max(low, static_cast<int>(std::floor((from - 1.0) * scale + offset - 1.0)));
    end = std::min(high, static_cast<int>(std::ceil((last + 2.0) * scale + offset + 1.0)));
  };
  if (whole) {
    shown.push_back(SDL_Rect{picture.getX(), picture.getY(), picture.getWidth(), picture.getHeight()});
  } else {
    const CRect bounds(0, 0, width, height, true);
    for (const CRect& rect : rects) {
      CRect part;
      part.setIntersection(rect, bounds);
      if (!part.hasArea()) continue;
      SDL_Rect to;
      int endX = 0;
      int endY = 0;
      reach(part.getX(), part.getRight(), scaling.fit.scale, scaling.fit.offsetX, picture.getX(),
            picture.getX() + picture.getWidth(), to.x, endX);
      reach(part.getY(), part.getBottom(), scaling.fit.scale, scaling.fit.offsetY, picture.getY(),
            picture.getY() + picture.getHeight(), to.y, endY);
      to.w = endX - to.x;
      to.h = endY - to.y;
      if (to.w > 0 && to.h > 0) shown.push_back(to);
    }
    if (shown.empty()) return;
  }
  if (SDL_MUSTLOCK(into) && SDL_LockSurface(into) != 0) return;
  for (const SDL_Rect& rect : shown) {
    scaleBilinear(getLine(0), getPitch(), static_cast<uint8_t*>(into->pixels), into->pitch, scaling.columns,
                  scaling.rows, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h);
  }
  if (SDL_MUSTLOCK(into)) SDL_UnlockSurface(into);
  if (!direct) {
    for (SDL_Rect rect : shown) SDL_BlitSurface(into, &rect, screen, &rect);
  }
  if (whole && scaling.fit.bars && scaling.fit.barWidth > 0 && scaling.fit.barHeight > 0) {
    SDL_Rect first{0, 0, scaling.fit.barWidth, scaling.fit.barHeight};
    SDL_Rect second{scaling.fit.secondBarX, scaling.fit.secondBarY, scaling.fit.barWidth, scaling.fit.barHeight};
    SDL_Surface* bar = scaling.bar.getWidth() > 0 ? SDL_CreateRGBSurfaceWithFormatFrom(
                                                        scaling.bar.getLine(0), scaling.bar.getWidth(),
                                                        scaling.bar.getHeight(), 32, scaling.bar.getPitch(),
                                                        SDL_PIXELFORMAT_XRGB8888)
                                                  : nullptr;
    if (bar != nullptr) {
      SDL_SetSurfaceBlendMode(bar, SDL_BLENDMODE_NONE);
      SDL_BlitSurface(bar, nullptr, screen, &first);
      SDL_BlitSurface(bar, nullptr, screen, &second);
      SDL_FreeSurface(bar);
    } else {
      // Without their picture the bars are at least black.
      const Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
      SDL_FillRect(screen, &first, black);
      SDL_FillRect(screen, &second, black);
    }
  }
  if (whole) {
    SDL_UpdateWindowSurface(sdlWindow(window_));
  } else {
    SDL_UpdateWindowSurfaceRects(sdlWindow(window_), shown.data(), static_cast<int>(shown.size()));
  }
  ++presentCount_;
}

bool CGdiRenderer::isScaledInto(const void* target) const {
  const SDL_Surface* screen = static_cast<const SDL_Surface*>(target);
  return screen->w != CSurface::getWidth() || screen->h != CSurface::getHeight();
}

void CGdiRenderer::present() {
  SDL_Surface* screen = windowSurface(window_, view_);
  if (screen == nullptr) return;
  if (isScaledInto(screen)) {
    presentScaled(screen, {}, true);
    return;
  }
  SDL_Surface* const view = sdlSurface(view_);
  SDL_Rect where{0, 0, view->w, view->h};
  SDL_BlitSurface(view, nullptr, screen, &where);
  SDL_UpdateWindowSurface(sdlWindow(window_));
  ++presentCount_;
}

void CGdiRenderer::presentRects(const std::vector<CRect>& rects) {
  SDL_Surface* screen = windowSurface(window_, view_);
  if (screen == nullptr) return;
  if (isScaledInto(screen)) {
    presentScaled(screen, rects, false);
    return;
  }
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
  const bool newScreen = screen != lastScreen_ ||
                         (screen != nullptr && (screen->w != lastScreenWidth_ || screen->h != lastScreenHeight_));
  const bool all = composeAll_ || newScreen;
  std::vector<CRect> rects = all ? std::vector<CRect>{bounds} : changedRects();
  for (CRect& rect : rects) {
    rect.setIntersection(rect, bounds);
    if (!rect.hasArea()) continue;
    // The place starts from black and takes every blend that touches it.
    for (int y = rect.getY(); y <= rect.getBottom(); ++y)
      std::fill_n(getLine(y) + 4 * static_cast<size_t>(rect.getX()), 4 * static_cast<size_t>(rect.getWidth()), 0);
    for (const CBlend& blend : frame_) {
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
  lastScreenWidth_ = screen != nullptr ? screen->w : 0;
  lastScreenHeight_ = screen != nullptr ? screen->h : 0;
  composeAll_ = false;
  lastFrame_.swap(frame_);
  for (CBlend& blend : lastFrame_) blend.source.reset();
  frame_.clear();
}
