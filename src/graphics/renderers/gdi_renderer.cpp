#include "graphics/renderers/gdi_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "graphics/changed_places.h"
#include "graphics/layer_factory.h"
#include "graphics/pixel_kernels.h"

namespace {

SDL_Window* sdlWindow(void* window) { return static_cast<SDL_Window*>(window); }

SDL_Surface* sdlSurface(void* surface) { return static_cast<SDL_Surface*>(surface); }

}  // namespace

CGdiRenderer::~CGdiRenderer() { takeDown(); }

void CGdiRenderer::takeDown() {
  if (view_ != nullptr) {
    SDL_FreeSurface(sdlSurface(view_));
    view_ = nullptr;
  }
  screen_ = nullptr;
  (void)CSurface::create(0, 0, PIXEL_BITS_24, 0);  // emptying cannot fail
  window_ = nullptr;
  windowId_ = 0;
}

void* CGdiRenderer::windowSurface() {
  // A window that was destroyed is no longer asked: its surface went with it.
  if (window_ == nullptr || view_ == nullptr || SDL_GetWindowFromID(windowId_) != sdlWindow(window_)) return nullptr;
  // SDL makes the surface anew when the window's size changed, and frees
  // the old one then.
  return SDL_GetWindowSurface(sdlWindow(window_));
}

void CGdiRenderer::placeBackBuffer() {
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

bool CGdiRenderer::keepsWindowSurface(void* screen) {
  if (screen_ == nullptr) return true;
  if (screen == screen_ && sdlSurface(screen)->userdata == this) return true;
  // The surface drawn into is gone: the next frame starts over in whatever
  // the window has then.
  screen_ = nullptr;
  composeAll_ = true;
  return false;
}

uint8_t* CGdiRenderer::getLine(int y) {
  if (screen_ == nullptr) return CSurface::getLine(y);
  if (y < 0 || y >= CSurface::getHeight()) return nullptr;
  return screenPixels_ + static_cast<size_t>(y) * static_cast<size_t>(screenPitch_);
}

int CGdiRenderer::getPitch() const { return screen_ != nullptr ? screenPitch_ : CSurface::getPitch(); }

void CGdiRenderer::fill(int value) {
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

bool CGdiRenderer::initialize(CWindowHandle handle) {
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
  SDL_Surface* screen = sdlSurface(windowSurface());
  if (screen == nullptr || !keepsWindowSurface(screen)) return;
  if (screen_ == nullptr) {
    SDL_Surface* const view = sdlSurface(view_);
    SDL_Rect where{0, 0, view->w, view->h};
    SDL_BlitSurface(view, nullptr, screen, &where);
  }
  SDL_UpdateWindowSurface(sdlWindow(window_));
  ++presentCount_;
}

void CGdiRenderer::presentRects(const std::vector<CRect>& rects) {
  SDL_Surface* screen = sdlSurface(windowSurface());
  if (screen == nullptr || !keepsWindowSurface(screen)) return;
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

bool CGdiRenderer::presentRect(const IRect& destination, const IRect& source) {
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

void CGdiRenderer::captureScreen(const std::shared_ptr<ISurface>& destination) {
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

void CGdiRenderer::beginFrame() {
  frame_.clear();
  placeBackBuffer();
}

void CGdiRenderer::clear() {
  if (dirtyRectangles_) return;
  if (screen_ == nullptr) {
    CSurface::clear();
  } else {
    fill(0);
  }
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

void CGdiRenderer::changedRects(std::vector<CRect>& composed, std::vector<CRect>& shown) const {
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

void CGdiRenderer::endFrame() {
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
