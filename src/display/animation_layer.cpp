/*
 * Shows frames keyed by their start time in ms, measured from startTime_ on the process timer.
 * frameDue scans the sorted map for the last frame already started. On reaching an empty entry,
 * the loop point, it moves startTime_ forward by whole periods and scans again. onUpdate records a
 * change when that frame differs from the one onDraw last drew. makeCachedFrame wraps a bitmap
 * layer so that its cached surfaces are released when its last holder drops it.
 */
#include "display/animation_layer.h"

#include <utility>

#include "foundation/timer.h"
#include "graphics/surface_manager.h"

void CAnimationLayer::setFirstFrame(std::shared_ptr<IDisplayObject> frame) {
  startTime_ = CTimer::getInstance()->getTime();
  frames_.clear();
  frames_[0] = std::move(frame);
  touch();
}

void CAnimationLayer::addFrame(std::shared_ptr<IDisplayObject> frame, int time) {
  // Keys are unique, so a frame at a time already used replaces the old one.
  frames_[static_cast<uint32_t>(time)] = std::move(frame);
  touch();
}

const IDisplayObject* CAnimationLayer::firstFrame() const {
  auto first = frames_.find(0);
  return first != frames_.end() ? first->second.get() : nullptr;
}

int CAnimationLayer::getWidth() const {
  const IDisplayObject* first = firstFrame();
  return first ? first->getWidth() : 0;
}

int CAnimationLayer::getHeight() const {
  const IDisplayObject* first = firstFrame();
  return first ? first->getHeight() : 0;
}

int CAnimationLayer::getRight() const {
  const IDisplayObject* first = firstFrame();
  // Without a frame at time 0 the right edge falls back to the position.
  return first ? first->getRight() : getX();
}

int CAnimationLayer::getBottom() const {
  const IDisplayObject* first = firstFrame();
  return first ? first->getBottom() : getY();
}

std::shared_ptr<IDisplayObject> CAnimationLayer::clone(bool copyState) const {
  if (!copyState) return std::make_shared<CAnimationLayer>();
  // The copy shares the frames' shared pointers and copies the start time and lastDrawn_.
  return std::shared_ptr<CAnimationLayer>(new CAnimationLayer(*this));
}

IDisplayObject* CAnimationLayer::frameDue() {
  for (;;) {
    const uint32_t elapsed = CTimer::getInstance()->getTime() - startTime_;
    // The last frame started by now (none before the first one starts).
    IDisplayObject* shown = nullptr;
    bool restart = false;
    for (const auto& [time, frame] : frames_) {
      // The map is ordered by time, so the first frame starting later ends the scan.
      if (time > elapsed) return shown;
      if (!frame) {
        // A loop point at 0 would loop for ever: nothing shows.
        if (time == 0) return nullptr;
        // Every whole period that passed at once, however long the pause.
        startTime_ += (elapsed / time) * time;
        restart = true;
        break;
      }
      shown = frame.get();
    }
    // Past the last frame without a loop point: the animation ran out.
    if (!restart) return nullptr;
  }
}

void CAnimationLayer::onUpdate(const CMatrix2D&, float, int) {
  // lastDrawn_ is only compared, never dereferenced.
  if (frameDue() != lastDrawn_) touch();
}

void CAnimationLayer::onDraw(const CMatrix2D& world, float alpha, int) {
  IDisplayObject* frame = frameDue();
  lastDrawn_ = frame;
  if (frame) frame->draw(world, alpha);
}

namespace {

// Owns a frame's bitmap layer and the cache's references of its pictures.
struct CCachedFrame {
  std::shared_ptr<ILayer> layer;
  std::shared_ptr<CSurfaceManager> cache;
  std::shared_ptr<ISurface> surface;
  std::shared_ptr<ISurface> mask;
  // The body runs before the members are destroyed, so the surfaces go back to the cache while the
  // layer still exists.
  ~CCachedFrame() {
    if (!cache) return;
    if (surface) cache->release(surface.get());
    if (mask) cache->release(mask.get());
  }
};

}  // namespace

std::shared_ptr<IDisplayObject> CAnimationLayer::makeCachedFrame(std::shared_ptr<ILayer> layer,
                                                                 std::shared_ptr<CSurfaceManager> cache) {
  if (!layer) return nullptr;
  auto holder = std::make_shared<CCachedFrame>();
  holder->surface = layer->getSurface();
  holder->mask = layer->getMaskSurface();
  holder->cache = std::move(cache);
  holder->layer = std::move(layer);
  IDisplayObject* object = holder->layer.get();
  // The aliasing constructor points at the layer but owns the holder, so the holder's destructor
  // runs when the last copy goes.
  return std::shared_ptr<IDisplayObject>(std::move(holder), object);
}
