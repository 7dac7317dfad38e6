#include "graphics/renderers/software_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "graphics/changed_places.h"
#include "graphics/layer_factory.h"
#include "graphics/pixel_kernels.h"

namespace {

SDL_Window* sdlWindow(void* window) { return static_cast<SDL_Window*>(window); }

SDL_Surface* sdlSurface(void* surface) { return static_cast<SDL_Surface*>(surface); }

}  // namespace

CSoftwareRenderer::~CSoftwareRenderer() { takeDown(); }

CSoftwareRenderer::CScaling::~CScaling() {
  if (barView != nullptr) SDL_FreeSurface(sdlSurface(barView));
  if (windowView != nullptr) SDL_FreeSurface(sdlSurface(windowView));
}

void CSoftwareRenderer::takeDown() {
  if (view_ != nullptr) {
    SDL_FreeSurface(sdlSurface(view_));
    view_ = nullptr;
  }
  scaling_.reset();
  screen_ = nullptr;
  (void)CSurface::create(0, 0, PIXEL_BITS_24, 0);  // emptying cannot fail
  window_ = nullptr;
  windowId_ = 0;
}

void* CSoftwareRenderer::windowSurface() {
  // A window that was destroyed is no longer asked: its surface went with it.
  if (window_ == nullptr || view_ == nullptr || SDL_GetWindowFromID(windowId_) != sdlWindow(window_)) return nullptr;
  // A window over the bound gets no surface of its size: the frames are
  // not shown until it is smaller again.
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(sdlWindow(window_), &width, &height);
  if (!canScaleInto(width, height)) return nullptr;
  // SDL makes the surface anew when the window's size changed, and frees
  // the old one then.
  return SDL_GetWindowSurface(sdlWindow(window_));
}

void CSoftwareRenderer::placeBackBuffer() {
  SDL_Surface* const screen = sdlSurface(windowSurface());
  if (screen != nullptr && screen->userdata != this) {
    // A window surface we have not drawn into (the first one, or one SDL
    // made anew) holds nothing of ours yet. SDL leaves userdata alone.
    screen->userdata = this;
    composeAll_ = true;
  }
  // The frame is drawn straight into the window surface when that has the
  // back buffer's size and pixel layout (blue, green, red, unused: our own);
  // then showing it copies nothing. Any other window surface gets our own
  // rows copied or converted into it.
  const bool fits = screen != nullptr && screen->pixels != nullptr && !SDL_MUSTLOCK(screen) &&
                    screen->format->format == SDL_PIXELFORMAT_XRGB8888 && screen->w == CSurface::getWidth() &&
                    screen->h == CSurface::getHeight() && screen->pitch >= 4 * screen->w && screen->pitch % 4 == 0;
  void* const chosen = fits ? screen : nullptr;
  // Our rows and the window's do not hold the same frame.
  if (chosen != screen_) composeAll_ = true;
  screen_ = chosen;
  screenPixels_ = fits ? static_cast<uint8_t*>(screen->pixels) : nullptr;
  screenPitch_ = fits ? screen->pitch : 0;
}

bool CSoftwareRenderer::keepsWindowSurface(void* screen) {
  if (screen_ == nullptr) return true;
  if (screen == screen_ && sdlSurface(screen)->userdata == this) return true;
  // The surface drawn into is gone: the next frame starts over in whatever
  // the window has then.
  screen_ = nullptr;
  composeAll_ = true;
  return false;
}

uint8_t* CSoftwareRenderer::getLine(int y) {
  if (screen_ == nullptr) return CSurface::getLine(y);
  if (y < 0 || y >= CSurface::getHeight()) return nullptr;
  return screenPixels_ + static_cast<size_t>(y) * static_cast<size_t>(screenPitch_);
}

int CSoftwareRenderer::getPitch() const { return screen_ != nullptr ? screenPitch_ : CSurface::getPitch(); }

void CSoftwareRenderer::fill(int value) {
  if (screen_ == nullptr) {
    CSurface::fill(value);
    return;
  }
  lock();
  const uint32_t word = static_cast<uint32_t>(value);
  for (int y = 0; y < CSurface::getHeight(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(getLine(y));
    std::fill_n(row, CSurface::getWidth(), word);
  }
  unlock();
}

bool CSoftwareRenderer::makeView() {
  // Our pixels are blue, green, red, unused at increasing addresses: SDL's
  // XRGB8888 on a little-endian machine, the window surface's usual format,
  // so presenting is a plain copy.
  view_ = SDL_CreateRGBSurfaceWithFormatFrom(CSurface::getLine(0), CSurface::getWidth(), CSurface::getHeight(), 32,
                                             CSurface::getPitch(), SDL_PIXELFORMAT_XRGB8888);
  if (view_ == nullptr) return true;
  SDL_SetSurfaceBlendMode(sdlSurface(view_), SDL_BLENDMODE_NONE);
  return false;
}

bool CSoftwareRenderer::initialize(CWindowHandle handle) {
  takeDown();
  SDL_Window* const window = sdlWindow(handle.getNative());
  if (window == nullptr) return true;
  window_ = window;
  windowId_ = SDL_GetWindowID(window);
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

bool CSoftwareRenderer::resizeBackBuffer(int width, int height) {
  if (width < 1 || height < 1) return true;
  if (width == CSurface::getWidth() && height == CSurface::getHeight()) return false;
  const int oldWidth = CSurface::getWidth();
  const int oldHeight = CSurface::getHeight();
  const bool viewed = view_ != nullptr;
  // The frame starts over in our own rows of the new size; the next frame
  // decides again whether the window surface can hold it.
  screen_ = nullptr;
  screenPixels_ = nullptr;
  screenPitch_ = 0;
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

bool CSoftwareRenderer::getWindowSize(int& width, int& height) const {
  width = height = 0;
  if (window_ == nullptr) return false;
  SDL_GetWindowSizeInPixels(sdlWindow(window_), &width, &height);
  return width > 0 && height > 0;
}

void CSoftwareRenderer::setLetterbox(bool sideCut, std::shared_ptr<ISurface> sidePicture) {
  sideCut_ = sideCut;
  sidePicture_ = std::move(sidePicture);
  scaling_.reset();
  composeAll_ = true;
}

void CSoftwareRenderer::presentScaled(void* target, const std::vector<CRect>& rects, bool whole) {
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
      made->barView = SDL_CreateRGBSurfaceWithFormatFrom(made->bar.getLine(0), made->bar.getWidth(),
                                                         made->bar.getHeight(), 32, made->bar.getPitch(),
                                                         SDL_PIXELFORMAT_XRGB8888);
      if (made->barView != nullptr) SDL_SetSurfaceBlendMode(sdlSurface(made->barView), SDL_BLENDMODE_NONE);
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
    scaleBilinear(CSurface::getLine(0), CSurface::getPitch(), static_cast<uint8_t*>(into->pixels), into->pitch, scaling.columns,
                  scaling.rows, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h);
  }
  if (SDL_MUSTLOCK(into)) SDL_UnlockSurface(into);
  if (!direct) {
    for (SDL_Rect rect : shown) SDL_BlitSurface(into, &rect, screen, &rect);
  }
  if (whole && scaling.fit.bars && scaling.fit.barWidth > 0 && scaling.fit.barHeight > 0) {
    SDL_Rect first{0, 0, scaling.fit.barWidth, scaling.fit.barHeight};
    SDL_Rect second{scaling.fit.secondBarX, scaling.fit.secondBarY, scaling.fit.barWidth, scaling.fit.barHeight};
    if (scaling.barView != nullptr) {
      SDL_BlitSurface(sdlSurface(scaling.barView), nullptr, screen, &first);
      SDL_BlitSurface(sdlSurface(scaling.barView), nullptr, screen, &second);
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

bool CSoftwareRenderer::isScaledInto(const void* target) const {
  const SDL_Surface* screen = static_cast<const SDL_Surface*>(target);
  return screen->w != CSurface::getWidth() || screen->h != CSurface::getHeight();
}

void CSoftwareRenderer::present() {
  SDL_Surface* screen = sdlSurface(windowSurface());
  if (screen == nullptr || !keepsWindowSurface(screen)) return;
  if (isScaledInto(screen)) {
    presentScaled(screen, {}, true);
    return;
  }
  if (screen_ == nullptr) {
    SDL_Surface* const view = sdlSurface(view_);
    SDL_Rect where{0, 0, view->w, view->h};
    SDL_BlitSurface(view, nullptr, screen, &where);
  }
  SDL_UpdateWindowSurface(sdlWindow(window_));
  ++presentCount_;
}

void CSoftwareRenderer::presentRects(const std::vector<CRect>& rects) {
  SDL_Surface* screen = sdlSurface(windowSurface());
  if (screen == nullptr || !keepsWindowSurface(screen)) return;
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
    // Drawn into the window surface already: only shown.
    if (screen_ == nullptr) SDL_BlitSurface(view, &from, screen, &to);
    if (to.w > 0 && to.h > 0) shown.push_back(to);
  }
  if (shown.empty()) return;
  // One update for the whole frame.
  SDL_UpdateWindowSurfaceRects(sdlWindow(window_), shown.data(), static_cast<int>(shown.size()));
  ++presentCount_;
}

bool CSoftwareRenderer::presentRect(const IRect& destination, const IRect& source) {
  const CRect bounds(0, 0, CSurface::getWidth(), CSurface::getHeight(), true);
  const CBlitClip clip = clipBlitRects(bounds, bounds, &source, &destination);
  if (!clip.valid) return true;
  SDL_Surface* screen = sdlSurface(windowSurface());
  if (screen == nullptr || !keepsWindowSurface(screen)) return true;
  SDL_Rect from{clip.firstX, clip.firstY, clip.width, clip.height};
  SDL_Rect to{clip.secondX, clip.secondY, clip.width, clip.height};
  if (screen_ == nullptr) {
    SDL_BlitSurface(sdlSurface(view_), &from, screen, &to);
  } else if (from.x != to.x || from.y != to.y) {
    // The back buffer is the window surface: the part moves within it (the
    // rows in the order that reads each before it is overwritten), and the
    // back buffer no longer holds the frame.
    const size_t bytes = 4 * static_cast<size_t>(clip.width);
    for (int i = 0; i < clip.height; ++i) {
      const int row = to.y > from.y ? clip.height - 1 - i : i;
      std::memmove(getLine(to.y + row) + 4 * static_cast<size_t>(to.x),
                   getLine(from.y + row) + 4 * static_cast<size_t>(from.x), bytes);
    }
    composeAll_ = true;
  }
  // SDL_BlitSurface leaves in `to` the part that landed inside the window.
  if (to.w > 0 && to.h > 0) {
    SDL_UpdateWindowSurfaceRects(sdlWindow(window_), &to, 1);
    ++presentCount_;
  }
  return false;
}

void CSoftwareRenderer::captureScreen(const std::shared_ptr<ISurface>& destination) {
  if (destination == nullptr) return;
  // Drawn into a window surface that went with its window: nothing of the
  // frame is left to read there.
  if (screen_ != nullptr && (window_ == nullptr || SDL_GetWindowFromID(windowId_) != sdlWindow(window_))) {
    screen_ = nullptr;
    composeAll_ = true;
  }
  const int width = CSurface::getWidth();
  const int height = CSurface::getHeight();
  if (destination->create(width, height, PIXEL_BITS_24, 0)) return;
  const CRect bounds(0, 0, width, height, true);
  const CBlitClip clip = clipBlitRects(bounds, bounds);
  if (clip.valid) copyPixels(*destination, *this, clip);
}

std::shared_ptr<ILayer> CSoftwareRenderer::createLayer() { return makeLayer(shared_from_this()); }

std::shared_ptr<ISurface> CSoftwareRenderer::createSurface() { return std::make_shared<CSurface>(); }

bool CSoftwareRenderer::supportsBlendMode(int mode) const { return chooseBlendFunction(mode, true, true, 255) != nullptr; }

void CSoftwareRenderer::setDirtyRectangles(bool on) {
  dirtyRectangles_ = on;
  frame_.clear();
  lastFrame_.clear();
  composeAll_ = true;
}

void CSoftwareRenderer::beginFrame() {
  frame_.clear();
  placeBackBuffer();
}

void CSoftwareRenderer::clear() {
  if (dirtyRectangles_) return;
  if (screen_ == nullptr) {
    CSurface::clear();
  } else {
    fill(0);
  }
}

bool CSoftwareRenderer::deferBlend(BlendFunction blend, const std::shared_ptr<ISurface>& source, const CBlitClip& clip,
                              int key, int alpha) {
  if (!dirtyRectangles_ || renderTarget_ != this || blend == nullptr || !source || !clip.valid) return false;
  frame_.push_back(CBlend{blend, source, source, source->getVersion(), clip, key, alpha});
  return true;
}

bool CSoftwareRenderer::CBlend::operator==(const CBlend& o) const {
  // Owners compare as the same surface even when one side's is gone: the
  // weak reference keeps its control block, so no new surface can share it.
  const bool sameSource = !identity.owner_before(o.identity) && !o.identity.owner_before(identity);
  return function == o.function && sameSource && version == o.version && key == o.key && alpha == o.alpha &&
         clip.firstX == o.clip.firstX && clip.firstY == o.clip.firstY && clip.secondX == o.clip.secondX &&
         clip.secondY == o.clip.secondY && clip.width == o.clip.width && clip.height == o.clip.height;
}

bool CSoftwareRenderer::CBlend::replaces(const CRect& place) const {
  const CRect drawn = targetRect();
  return blendReplacesTarget(function) && drawn.getX() <= place.getX() && drawn.getY() <= place.getY() &&
         drawn.getRight() >= place.getRight() && drawn.getBottom() >= place.getBottom();
}

void CSoftwareRenderer::changedRects(std::vector<CRect>& composed, std::vector<CRect>& shown) const {
  const CRect bounds(0, 0, CSurface::getWidth(), CSurface::getHeight(), true);
  shown = differingPlaces(
      frame_, lastFrame_, [](const CBlend& a, const CBlend& b) { return a == b; },
      [](const CBlend& blend) { return blend.targetRect(); });
  for (CRect& rect : shown) rect.setIntersection(rect, bounds);
  std::erase_if(shown, [](const CRect& rect) { return !rect.hasArea(); });
  // Exactly the changed pixels are composed: the rectangle around places
  // that touch holds many that did not change (thirty sprites that cross
  // each other's paths touch all over the screen). Past some hundred places
  // cutting them up costs more than it saves.
  constexpr size_t kMostCut = 128;
  if (shown.size() <= kMostCut) composed = disjointPlaces(shown);
  // The window gets fewer, larger places; the back buffer holds the frame
  // in all of them. Many small places cost more to walk than one.
  constexpr size_t kMostShown = 16;
  mergePlaces(shown, kMostShown);
  if (composed.empty()) composed = shown;
}

void CSoftwareRenderer::endFrame() {
  if (!dirtyRectangles_) {
    present();
    return;
  }
  const CRect bounds(0, 0, CSurface::getWidth(), CSurface::getHeight(), true);
  const bool all = composeAll_;
  std::vector<CRect> rects, shown;
  if (all) {
    rects.assign(1, bounds);
  } else {
    changedRects(rects, shown);
  }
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
  // Presenting sets it again when it finds the window surface gone.
  composeAll_ = false;
  if (all) {
    present();
  } else {
    // A frame in which nothing changed shows nothing.
    if (!shown.empty()) presentRects(shown);
  }
  lastFrame_.swap(frame_);
  for (CBlend& blend : lastFrame_) blend.source.reset();
  frame_.clear();
}
