/*
 * Holds the state of a bitmap layer and answers the per-frame update: mouse events, hit testing
 * and dragging, plus the rule-transition alpha derived from the mask. Setters mark the layer dirty
 * so that the draw pass rebuilds its picture. updateMatrix keeps the inverse world matrix that
 * hitTest uses to map the pointer into the picture. updateRuleTable and updateRuleAlpha cache
 * their results and recompute only when vague, threshold, mask identity or mask version change.
 * installLayers registers the factory that picks the layer class per renderer.
 */
#include "display/layer.h"

#include <algorithm>
#include <cmath>

#include "display/gpu_layer.h"
#include "graphics/layer_factory.h"
#include "shell/input.h"

CLayer::CLayer(std::shared_ptr<IGraphicsRenderer> renderer)
    : renderer_(std::move(renderer)), input_(CInputBase::getInstance()) {}

int CLayer::getWidth() const {
  if (!surface_) return 0;
  // Each side falls back on its own, so a 0×50 clip on a 100×80 surface gives width 100 and height
  // 50.
  return getClipRect().getWidth() != 0 ? getClipRect().getWidth() : surface_->getWidth();
}

int CLayer::getHeight() const {
  if (!surface_) return 0;
  return getClipRect().getHeight() != 0 ? getClipRect().getHeight() : surface_->getHeight();
}

// Inclusive edges: at x 10 with width 5 the right edge is 14.
int CLayer::getRight() const { return surface_ ? getX() + getWidth() - 1 : 0; }
int CLayer::getBottom() const { return surface_ ? getY() + getHeight() - 1 : 0; }

std::shared_ptr<IDisplayObject> CLayer::clone(bool copyState) const {
  // With copyState the protected copy constructor copies every field, handlers and surface
  // included; otherwise a blank layer shares only the renderer.
  if (copyState) return std::shared_ptr<CLayer>(new CLayer(*this));
  return std::make_shared<CLayer>(renderer_);
}

void CLayer::setVisible(bool visible) {
  // Re-reads the inside state as the layer reappears, so the next onUpdate compares against the
  // pointer now rather than a value from before it was hidden.
  if (handlers_[ROLLOUT] && !isVisible() && visible) mouseInside_ = hitTest();
  CDisplayObject::setVisible(visible);
}

void CLayer::getRuleTransition(int& vague, int& threshold) const {
  vague = vague_;
  threshold = threshold_;
}

ILayer::Handler CLayer::getEventHandler(EVENT_TYPE type) const {
  if (type < 0 || type >= kEventTypeCount) return {};
  return handlers_[type];
}

bool CLayer::isEventEnabled(EVENT_TYPE type) const {
  if (type < 0 || type >= kEventTypeCount) return false;
  return enabled_[type];
}

void CLayer::setSurface(std::shared_ptr<ISurface> surface) {
  // In colour-key mode the key must also be applied to the new picture.
  addDirtyFlags(getMode() == MODE_COLORKEY ? DIRTY_REDRAW | DIRTY_COLORKEY : DIRTY_REDRAW);
  surface_ = std::move(surface);
  // The old mask was checked against the old surface's size, so it cannot be kept.
  maskSurface_.reset();
  composite_.reset();
}

void CLayer::setMaskSurface(std::shared_ptr<ISurface> mask) {
  if (!mask) {
    maskSurface_.reset();
    addDirtyFlags(DIRTY_REDRAW);
    return;
  }
  // Refused without a surface, over an 8-bit surface, for a format takesMaskBits rejects, or for a
  // size that differs from the surface's.
  if (!surface_ || surface_->getPixelBits() == ISurface::PIXEL_BITS_8 ||
      !takesMaskBits(mask->getPixelBits()) || mask->getWidth() != surface_->getWidth() ||
      mask->getHeight() != surface_->getHeight())
    return;
  maskSurface_ = std::move(mask);
  // The rule alpha follows a new mask even when its address is reused.
  ruleMask_ = nullptr;
  addDirtyFlags(DIRTY_REDRAW);
}

void CLayer::setColorKey(int key) {
  if (colorKey_ == key) return;
  colorKey_ = key;
  addDirtyFlags(DIRTY_COLORKEY);
}

void CLayer::setRuleTransition(int vague, int threshold) {
  if (vague_ == vague && threshold_ == threshold) return;
  vague_ = vague;
  threshold_ = threshold;
  addDirtyFlags(DIRTY_REDRAW);
}

void CLayer::setEventHandler(EVENT_TYPE type, Handler handler) {
  if (type < 0 || type >= kEventTypeCount) return;
  // onUpdate skips hitTest while no event is set, so mouseInside_ is stale; it is seeded when the
  // first handler, a ROLLOUT, arrives on a visible layer.
  if (type == ROLLOUT && isVisible() && !draggable_ &&
      std::none_of(handlers_.begin(), handlers_.end(), [](const Handler& h) { return static_cast<bool>(h); }))
    mouseInside_ = hitTest();
  handlers_[type] = std::move(handler);
}

void CLayer::setEventEnabled(EVENT_TYPE type, bool enabled) {
  if (type < 0 || type >= kEventTypeCount) return;
  enabled_[type] = enabled;
}

void CLayer::beginDrag() {
  if (!draggable_) return;
  fire(DRAG_IN);
  dragStartMouse_ = input_ != nullptr ? input_->getMousePoint() : CPoint();
  dragStartPos_ = CPoint(getX(), getY());
}

void CLayer::updateMatrix() {
  CDisplayObject::updateMatrix();
  // Kept so hitTest can map the pointer back into picture space.
  inverseWorldMatrix_ = CMatrix2D(getWorldMatrix(), true);
  matrixChanged_ = true;
}

bool CLayer::hitTest() const {
  // A pointer on a bar beside the picture is over no layer, whatever lies
  // beyond the game's screen there.
  if (!surface_ || input_ == nullptr || !input_->isMouseOnScreen()) return false;
  const PointF at = input_->getPicturePoint();
  const PointF uv = inverseWorldMatrix_.transformPoint(at.x(), at.y());
  int px = static_cast<int>(std::floor(uv.x()));
  int py = static_cast<int>(std::floor(uv.y()));
  // Floor, not truncation: a point at v = -0.2 gives py = -1 and misses instead of landing on row
  // 0.
  if (px < 0 || py < 0 || px >= getWidth() || py >= getHeight()) return false;
  // Offsets inside the clip window become surface coordinates.
  px += getClipRect().getX();
  py += getClipRect().getY();
  surface_->lockForReading();
  const int pixel = surface_->getPixel(CPoint(px, py));
  const ISurface::PIXEL_BITS bits = surface_->getPixelBits();
  surface_->unlockForReading();
  // A -1 read from a non-8-bit surface counts as a hit only when the threshold is 0 or less.
  if (pixel == -1 && bits != ISurface::PIXEL_BITS_8) return clickableThreshold_ <= 0;
  // 24-bit pixels carry no alpha: they are opaque wherever they are.
  const int alpha = bits == ISurface::PIXEL_BITS_24  ? 255
                    : bits == ISurface::PIXEL_BITS_8 ? (pixel & 255)
                                                     : (static_cast<unsigned>(pixel) >> 24) & 255;
  return alpha >= clickableThreshold_;
}

void CLayer::onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)world;
  (void)alpha;
  (void)dirtyFlags;
  // No handler and no dragging: hitTest is not worth doing.
  if (!draggable_ && !hasEvent(CLICK) && !hasEvent(ROLLOVER) && !hasEvent(ROLLOUT)) return;
  const bool inside = hitTest();
  // A draggable layer never fires CLICK; the press starts a drag instead.
  if (hasEvent(CLICK) && inside && !draggable_ && input_ != nullptr && input_->isDecide(1)) fire(CLICK);
  if (hasEvent(ROLLOVER) && inside && !mouseInside_) fire(ROLLOVER);
  if (hasEvent(ROLLOUT) && !inside && mouseInside_) fire(ROLLOUT);
  if (draggable_ && input_ != nullptr) {
    if (!isDragging()) {
      if (inside && input_->isDownEdge(1)) beginDrag();
    } else {
      const CPoint m = input_->getMousePoint();
      int nx = dragStartPos_.getX() + m.getX() - dragStartMouse_.getX();
      int ny = dragStartPos_.getY() + m.getY() - dragStartMouse_.getY();
      // An all-zero drag area means no bounds; otherwise an area from x 0 to 100 turns a target x
      // of 130 into 100.
      if (dragArea_.getX() != 0 || dragArea_.getY() != 0 || dragArea_.getRight() != 0 || dragArea_.getBottom() != 0) {
        nx = std::min(std::max(nx, dragArea_.getX()), dragArea_.getRight());
        ny = std::min(std::max(ny, dragArea_.getY()), dragArea_.getBottom());
      }
      // The layer follows the mouse in this very frame.
      worldMatrix().translate(static_cast<float>(nx - getX()), static_cast<float>(ny - getY()));
      inverseWorldMatrix_ = CMatrix2D(getWorldMatrix(), true);
      matrixChanged_ = true;
      setX(nx);
      setY(ny);
      if (input_->isDown(1)) {
        fire(DRAG);
      } else {
        fire(DRAG_OUT);
        // (-1, -1) is what isDragging reads as not dragging.
        dragStartMouse_ = CPoint(-1, -1);
      }
    }
  }
  // Updated after the events so that each comparison above used the previous frame's state.
  mouseInside_ = inside;
}

int CLayer::ruleAlpha(int g, int vague, int threshold) {
  const int lo = threshold - vague;
  const int hi = threshold + vague;
  if (g <= lo) return 255;
  if (g >= hi) return 0;
  // With vague 16 and threshold 128 the edge runs from 112 to 144; g 128 gives 16*256/32 = 128 and
  // g 143 gives 8. With vague 0 one of the returns above always applies, so there is no division
  // by zero.
  return static_cast<int>(std::floor((hi - g) * 256.0 / (2.0 * vague)));
}

bool CLayer::updateRuleTable() {
  // ruleTableVague_ starts at -2, which vague_ can never equal while at its initial -1, so the
  // first call always builds the table.
  if (vague_ == ruleTableVague_ && threshold_ == ruleTableThreshold_) return false;
  for (int g = 0; g < 256; ++g) ruleTable_[g] = static_cast<uint8_t>(ruleAlpha(g, vague_, threshold_));
  ruleTableVague_ = vague_;
  ruleTableThreshold_ = threshold_;
  return true;
}

void CLayer::updateRuleAlpha() {
  // A negative vague means no rule transition is running.
  if (!maskSurface_ || vague_ < 0) return;
  ISurface& mask = *maskSurface_;
  const bool tableChanged = updateRuleTable();
  if (!ruleAlphaSurface_) ruleAlphaSurface_ = renderer_ ? renderer_->createSurface() : std::make_shared<CSurface>();
  if (!ruleAlphaSurface_) return;
  bool sized = ruleAlphaSurface_->getWidth() == mask.getWidth() &&
               ruleAlphaSurface_->getHeight() == mask.getHeight() &&
               ruleAlphaSurface_->getPixelBits() == ISurface::PIXEL_BITS_8;
  if (!sized) {
    // One retry: a failed allocation may succeed once memory was freed.
    sized = !ruleAlphaSurface_->create(mask.getWidth(), mask.getHeight(), ISurface::PIXEL_BITS_8, 0) ||
            !ruleAlphaSurface_->create(mask.getWidth(), mask.getHeight(), ISurface::PIXEL_BITS_8, 0);
    if (!sized) return;
    // A freshly allocated surface has no rule alpha yet, so the comparison below must not skip the
    // fill.
    ruleMask_ = nullptr;
  }
  // Nothing to do while the table, the mask object and its write count are all unchanged.
  if (!tableChanged && ruleMask_ == &mask && ruleMaskStamp_ == mask.getVersion()) return;
  mask.lockForReading();
  ruleAlphaSurface_->lock();
  for (int y = 0; y < mask.getHeight(); ++y) {
    const uint8_t* from = mask.getLine(y);
    uint8_t* to = ruleAlphaSurface_->getLine(y);
    if (from == nullptr || to == nullptr) continue;
    // A 32-bit mask (taken by the OpenGL layer) counts by its alpha byte.
    const int step = mask.getBytesPerPixel();
    // An 8-bit mask reads byte 0 at step 1; a 4-byte mask reads its last byte of each pixel.
    const int offset = step - 1;
    for (int x = 0; x < mask.getWidth(); ++x) to[x] = ruleTable_[from[x * step + offset]];
  }
  ruleAlphaSurface_->unlock();
  mask.unlockForReading();
  ruleMask_ = &mask;
  ruleMaskStamp_ = mask.getVersion();
}

ISurface* CLayer::activeMask() const {
  // The rule alpha stands in for the mask only when it matches the mask's size; otherwise the raw
  // mask is used.
  if (vague_ >= 0 && maskSurface_ && ruleAlphaSurface_ &&
      ruleAlphaSurface_->getWidth() == maskSurface_->getWidth() &&
      ruleAlphaSurface_->getHeight() == maskSurface_->getHeight())
    return ruleAlphaSurface_.get();
  return maskSurface_.get();
}

void installLayers() {
  setLayerFactory([](const std::shared_ptr<IGraphicsRenderer>& renderer) -> std::shared_ptr<ILayer> {
    // A renderer that draws quads takes layers that hand it their pictures
    // as textures; the others compose their layers in software.
    if (renderer && renderer->getQuadRenderer()) return std::make_shared<CGpuLayer>(renderer);
    return std::make_shared<CLayer>(renderer);
  });
}
