/*
 * Caches image surfaces by file name, each either in use (counted per get in uses_) or parked
 * after its last release. get revives parked surfaces before loading anew, and release parks or
 * discards by the byte limit. total_ counts bytes of both kinds, and parked surfaces leave oldest
 * release first through letParkedGo, driven by trim before each load or by the picture budget's
 * reclaimer.
 */
#include "graphics/surface_manager.h"

#include <algorithm>

#include "graphics/image_loader.h"
#include "graphics/picture_budget.h"
#include "graphics/renderer.h"
#include "graphics/surface.h"

CSurfaceManager::CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer,
                                 std::shared_ptr<CImageLoaders> imageLoaders, int limit)
    : renderer_(std::move(renderer)), imageLoaders_(std::move(imageLoaders)), limit_(limit) {
  // The budget calls this with the bytes it needs; the destructor removes it, so no callback
  // reaches a destroyed cache.
  reclaimer_ = CPictureBudget::addReclaimer([this](int64_t bytes) { giveWay(bytes); });
}

CSurfaceManager::~CSurfaceManager() { CPictureBudget::removeReclaimer(reclaimer_); }

void CSurfaceManager::giveWay(int64_t bytes) {
  // One held elsewhere too would stay in memory: letting it go frees
  // nothing now and loses it for reuse.
  letParkedGo([bytes] { return CPictureBudget::held() <= CPictureBudget::limit() - bytes; }, true);
}

template <typename Enough>
void CSurfaceManager::letParkedGo(Enough enough, bool keepShared) {
  // enough() is checked before each step, so nothing goes once it holds; names no longer parked
  // are just erased from the order.
  for (auto order = releaseOrder_.begin(); order != releaseOrder_.end() && !enough();) {
    auto it = parked_.find(*order);
    // A skipped shared surface keeps its place in the order for a later pass.
    if (it != parked_.end() && keepShared && it->second.use_count() > 1) {
      ++order;
      continue;
    }
    if (it != parked_.end()) {
      std::shared_ptr<ISurface> surface = std::move(it->second);
      total_ -= surface->getByteSize();
      parked_.erase(it);
      // Its memory goes back here (unless a layer still shows it).
      surface.reset();
    }
    order = releaseOrder_.erase(order);
  }
}

std::shared_ptr<ISurface> CSurfaceManager::get(const std::string& name) {
  if (auto it = active_.find(name); it != active_.end()) {
    // Counts are keyed by surface pointer, so each get must be matched by one release of that
    // pointer.
    ++uses_[it->second.get()].count;
    return it->second;
  }
  // A parked surface returns to use with a fresh count of 1 and leaves the release order.
  if (auto it = parked_.find(name); it != parked_.end()) {
    std::shared_ptr<ISurface> surface = it->second;
    releaseOrder_.erase(std::find(releaseOrder_.begin(), releaseOrder_.end(), name));
    parked_.erase(it);
    active_[name] = surface;
    uses_[surface.get()] = CUse{name, 1};
    return surface;
  }
  // Trimming first frees parked bytes before the new picture adds its own.
  trim();
  if (!renderer_ || !imageLoaders_) return nullptr;
  std::shared_ptr<ISurface> surface = renderer_->createSurface();
  // loadFile answers true on failure, which yields no surface and leaves total_ unchanged.
  if (!surface || imageLoaders_->loadFile(surface, name)) return nullptr;
  // A loaded picture rarely changes: a surface that keeps a second copy of
  // its pixels (the OpenGL renderer's) may let it go once the picture is up.
  surface->economize();
  active_[name] = surface;
  uses_[surface.get()] = CUse{name, 1};
  total_ += surface->getByteSize();
  return surface;
}

std::optional<int64_t> CSurfaceManager::pictureBytes(const std::string& name) const {
  for (const SurfaceMap* held : {&active_, &parked_}) {
    if (auto it = held->find(name); it != held->end() && it->second) return it->second->getByteSize();
  }
  if (!imageLoaders_) return std::nullopt;
  const std::optional<CImageHeader> header = imageLoaders_->findPicture(name);
  if (!header) return std::nullopt;
  return header->bytes();
}

void CSurfaceManager::release(ISurface* surface) {
  auto use = uses_.find(surface);
  if (use == uses_.end()) return;
  if (--use->second.count > 0) return;
  const std::string name = use->second.name;
  uses_.erase(use);
  auto it = active_.find(name);
  if (it == active_.end()) return;
  // With limit 100 and total 120, releasing a 30-byte surface gives total 90 and no parking.
  if (total_ > limit_) {
    total_ -= it->second->getByteSize();
  } else {
    parked_[name] = it->second;
    releaseOrder_.push_back(name);
  }
  active_.erase(it);
}

void CSurfaceManager::forgetParked(SurfaceMap::iterator it) {
  total_ -= it->second->getByteSize();
  auto order = std::find(releaseOrder_.begin(), releaseOrder_.end(), it->first);
  if (order != releaseOrder_.end()) releaseOrder_.erase(order);
  parked_.erase(it);
}

void CSurfaceManager::drop(const std::string& name) {
  if (auto it = parked_.find(name); it != parked_.end()) forgetParked(it);
}

void CSurfaceManager::clearCache() {
  // Only parked bytes leave total_; surfaces in use still count.
  for (const auto& [name, surface] : parked_) total_ -= surface->getByteSize();
  parked_.clear();
  releaseOrder_.clear();
}

int CSurfaceManager::getReferenceCount(ISurface* surface) const {
  auto it = uses_.find(surface);
  return it == uses_.end() ? 0 : it->second.count;
}

void CSurfaceManager::trim() {
  // Unlike giveWay, shared parked surfaces go too, since only the cache's own limit is at stake.
  letParkedGo([this] { return total_ <= limit_; }, false);
}
