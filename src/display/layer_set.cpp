/*
 * Keeps one node of a display tree with a front side that is shown and a back side that is edited,
 * each side being a content object plus a map of named children, held in two-slot arrays picked by
 * frontContent_/backContent_ and frontChildren_/backChildren_. While a pair of indices is equal
 * the two sides share one slot; the first edit of the back side copies the front into the other
 * slot (makeBackContent, separateChildren), and commit makes the back the front after committing
 * every child. A group's content is a CPropertyHolder whose update, draw and bounds calls come
 * back to the owner's children, and the backPass_ flag tells those calls which side to walk. A
 * group with intermediate rendering draws its children once into an offscreen picture and reuses
 * it until a hash of the subtree (pictureSignature) changes.
 */
#include "display/layer_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/int32.h"
#include "foundation/text_helpers.h"

// ---- Property holder ----

std::shared_ptr<IDisplayObject> CLayerSet::CPropertyHolder::clone(bool copyState) const {
  // With state the holder is copy-constructed from this one; without, only the owner is passed on,
  // so both still reach the same node's children.
  if (copyState) return std::shared_ptr<CPropertyHolder>(new CPropertyHolder(*this));
  return std::make_shared<CPropertyHolder>(owner_);
}

void CLayerSet::CPropertyHolder::collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent,
                                               bool parentOnly) const {
  // The owner is set to null when its node is destroyed or drops this holder, and from then on the
  // holder adds nothing.
  if (owner_ == nullptr) return;
  CMatrix2D m = parent;
  // parentOnly leaves out the holder's own transform, so the bounds come out in the group's own
  // space; drawThroughPicture relies on this with an identity matrix.
  if (!parentOnly) computeLocalMatrix(m);
  owner_->collectChildBounds(polygons, m);
}

void CLayerSet::CPropertyHolder::onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  // The holder's update is the owner's children's update, with the world matrix the holder was
  // given.
  if (owner_ != nullptr) owner_->updateChildren(world, alpha);
}

void CLayerSet::CPropertyHolder::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  if (owner_ != nullptr) owner_->drawChildren(world, alpha);
}

// ---- Iterator ----

CLayerSet::CIterator::CIterator(std::shared_ptr<IDisplayObject> content, const Children* children, bool back)
    : valid_(content != nullptr), back_(back), content_(std::move(content)) {
  // With no children hasChildren_ stays unset and the iterator yields the content alone.
  if (children != nullptr && !children->empty()) {
    hasChildren_ = true;
    position_ = children->begin();
    end_ = children->end();
    enterChild();
  }
}

// Skips entries whose node is null or whose own iterator is already invalid; a null child_ on
// return means no child is left.
void CLayerSet::CIterator::enterChild() {
  child_.reset();
  while (position_ != end_) {
    child_ = position_->second ? position_->second->makeIterator(back_) : nullptr;
    if (child_ && child_->isValid()) return;
    ++position_;
  }
  child_.reset();
}

// The content is yielded before anything from the children.
std::shared_ptr<IDisplayObject> CLayerSet::CIterator::current() const {
  if (!valid_) return nullptr;
  if (content_) return content_;
  return child_ ? child_->current() : nullptr;
}

// The first step drops the content; later steps advance the current child's iterator and, once it
// runs out, move to the next entry of the map.
void CLayerSet::CIterator::next() {
  if (!valid_) return;
  if (content_) {
    content_.reset();
    if (!child_) valid_ = false;
    return;
  }
  if (!child_) {
    valid_ = false;
    return;
  }
  child_->next();
  if (child_->isValid()) return;
  ++position_;
  enterChild();
  if (!child_) valid_ = false;
}

// ---- Construction ----

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer) : renderer_(std::move(renderer)) {
  // A group's content is a holder that draws this node's children.
  kind_ = KIND_GROUP;
  content_[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<IDisplayObject> object)
    : renderer_(std::move(renderer)) {
  kind_ = KIND_OBJECT;
  // A null object is replaced by an empty one, so the content slot is never null; update and draw
  // use it without a check.
  content_[0] = object ? std::move(object) : std::make_shared<CDisplayObject>();
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer)
    : renderer_(std::move(renderer)) {
  kind_ = KIND_LAYER;
  if (layer) {
    // Both arrays point at one object: content_ for the display passes, layer_ for the layer
    // getters and setters.
    layer_[0] = layer;
    content_[0] = std::move(layer);
  } else {
    // layer_ stays empty, so the layer getters below return their defaults.
    content_[0] = std::make_shared<CDisplayObject>();
  }
}

CLayerSet::CLayerSet(const CLayerSet& other)
    : IRect(other),
      IDisplayObject(other),
      ILayer(other),
      renderer_(other.renderer_),
      kind_(other.kind_),
      content_(other.content_),
      layer_(other.layer_),
      children_(other.children_),
      frontContent_(other.frontContent_),
      backContent_(other.backContent_),
      frontChildren_(other.frontChildren_),
      backChildren_(other.backChildren_),
      intermediateLayer_(other.intermediateLayer_),
      groupMask_(other.groupMask_),
      charsetKind_(other.charsetKind_) {
  // A group's holders draw their owner's children: the copy gets holders of
  // its own with the same properties, so that it never reaches back into a
  // node that may be gone.
  if (kind_ == KIND_GROUP) {
    // Runs once when both sides share a slot, twice when they differ.
    for (int slot = 0; slot < 2; ++slot) {
      if (slot == 1 && frontContent_ == backContent_) break;
      const int index = slot == 0 ? frontContent_ : backContent_;
      // Content that is not a holder keeps the pointer shared with the other node.
      auto holder = std::dynamic_pointer_cast<CPropertyHolder>(content_[index]->clone(true));
      if (holder) {
        holder->setOwner(this);
        content_[index] = holder;
      }
    }
  }
  // Only the picture's layer is taken over; the drawn state and signature of the pictures are not
  // copied.
  frontPicture_.layer = intermediateLayer_;
}

CLayerSet::~CLayerSet() {
  // A holder still held elsewhere, by a copy or an iterator, must not call back into this node
  // once it is gone.
  for (auto& content : content_)
    if (auto* holder = dynamic_cast<CPropertyHolder*>(content.get()); holder != nullptr && holder->getOwner() == this)
      holder->setOwner(nullptr);
}

std::shared_ptr<CLayerSet> CLayerSet::makeGroup() const {
  // A fresh empty group with the same renderer and the same way of splitting paths; clone without
  // state returns this.
  auto group = std::make_shared<CLayerSet>(renderer_);
  group->charsetKind_ = charsetKind_;
  return group;
}

std::shared_ptr<CLayerSet> CLayerSet::makeCopy() const { return std::shared_ptr<CLayerSet>(new CLayerSet(*this)); }

std::shared_ptr<IDisplayObject> CLayerSet::clone(bool copyState) const {
  if (copyState) return makeCopy();
  return makeGroup();
}

void CLayerSet::setContent(int slot, std::shared_ptr<IDisplayObject> content, std::shared_ptr<ILayer> layer) {
  // The content and its layer view are always set together, so the two arrays agree for each slot.
  content_[slot] = std::move(content);
  layer_[slot] = std::move(layer);
}

// ---- Passes ----

void CLayerSet::update(const CMatrix2D& parent, float alpha) {
  ILayer* front = layer_[frontContent_].get();
  // Objects, groups and layers whose sides are shared need no position sync.
  if (!front || backContent_ == frontContent_) {
    content_[frontContent_]->update(parent, alpha);
    return;
  }
  // A drag moves the front layer; the back copy must follow, or the next
  // commit would put the layer back where the drag began.
  const int x = front->getX(), y = front->getY();
  // The update may run a drag that moves the front layer; its position before and after are
  // compared.
  content_[frontContent_]->update(parent, alpha);
  if (front->getX() != x || front->getY() != y) {
    if (const auto& back = layer_[backContent_]) {
      back->setX(front->getX());
      back->setY(front->getY());
    }
  }
}

void CLayerSet::draw(const CMatrix2D& parent, float alpha) { content_[frontContent_]->draw(parent, alpha); }

void CLayerSet::runBack(const CMatrix2D& parent, float alpha, bool drawPass) {
  // The flag is restored, not cleared, so a back pass started inside another pass leaves the outer
  // state as it was.
  const bool saved = backPass_;
  backPass_ = true;
  if (drawPass)
    content_[backContent_]->draw(parent, alpha);
  else
    content_[backContent_]->update(parent, alpha);
  backPass_ = saved;
}

void CLayerSet::updateBack(const CMatrix2D& parent, float alpha) { runBack(parent, alpha, false); }

void CLayerSet::drawBack(const CMatrix2D& parent, float alpha) { runBack(parent, alpha, true); }

void CLayerSet::collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const {
  content_[frontContent_]->collectBounds(polygons, parent, parentOnly);
}

void CLayerSet::collectBackBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const {
  // The flag changes during a const bounds pass, so it is written through a cast.
  auto* self = const_cast<CLayerSet*>(this);
  const bool saved = self->backPass_;
  self->backPass_ = true;
  content_[backContent_]->collectBounds(polygons, parent, parentOnly);
  self->backPass_ = saved;
}

void CLayerSet::updateChildren(const CMatrix2D& world, float alpha) {
  // The children are held while the pass runs: an event handler run by a
  // child may edit or commit the tree. The list is kept between frames so
  // that the pass allocates nothing.
  std::vector<std::shared_ptr<CLayerSet>> local;
  // A nested call, made from a child's handler, gets its own list, so the outer loop's list is not
  // cleared under it.
  std::vector<std::shared_ptr<CLayerSet>>& list = updating_ ? local : updateList_;
  const bool outer = !updating_;
  updating_ = true;
  // Read once: the side walked does not change if the flag is set again during the pass.
  const bool back = backPass_;
  list.clear();
  for (const auto& entry : sideChildren(back))
    if (entry.second) list.push_back(entry.second);
  for (const auto& child : list) {
    if (back)
      child->updateBack(world, alpha);
    else
      child->update(world, alpha);
  }
  list.clear();
  if (outer) updating_ = false;
}

void CLayerSet::collectChildBounds(std::list<PolygonF>& polygons, const CMatrix2D& m) const {
  // The holder's bounds call reaches here; backPass_ picks which side's children are asked.
  if (backPass_) {
    for (const auto& [name, child] : getBackChildren())
      if (child) child->collectBackBounds(polygons, m, false);
  } else {
    for (const auto& [name, child] : getFrontChildren())
      if (child) child->collectBounds(polygons, m, false);
  }
}

void CLayerSet::drawChildrenDirect(const CMatrix2D& world, float alpha, bool back) {
  if (back) {
    for (const auto& [name, child] : getBackChildren())
      if (child) child->drawBack(world, alpha);
  } else {
    for (const auto& [name, child] : getFrontChildren())
      if (child) child->draw(world, alpha);
  }
}

void CLayerSet::drawChildren(const CMatrix2D& world, float alpha) {
  // Without intermediate rendering the children draw straight onto the current target.
  if (!intermediateLayer_) {
    drawChildrenDirect(world, alpha, backPass_);
    return;
  }
  drawThroughPicture(world, alpha, backPass_);
}

namespace {

inline void mix(uint64_t& hash, uint64_t value) {
  // Each value is folded into the hash with a fixed 64-bit constant and shifts of the running
  // hash, so the order of the values counts as well as the values.
  hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

void mixSurface(uint64_t& hash, const std::shared_ptr<ISurface>& surface) {
  // The surface's address and version: swapping the surface or editing its pixels both change the
  // hash.
  mix(hash, reinterpret_cast<uintptr_t>(surface.get()));
  mix(hash, surface ? surface->getVersion() : 0);
}

}  // namespace

void CLayerSet::signSubtree(bool back, uint64_t& hash, bool prepare) {
  // With prepare, each node is made ready to draw before its stamps are read, so the hash
  // describes what draw would use; groups prepare themselves in the recursion.
  if (prepare) prepareDraw(back);
  // structureStamp_ changes on adding, removing or splitting children, so any such change alters
  // the signature.
  mix(hash, structureStamp_);
  for (const auto& [name, child] : sideChildren(back)) {
    if (!child) continue;
    // The child's address counts: putting another node under the same name changes the signature
    // even if it draws alike.
    mix(hash, reinterpret_cast<uintptr_t>(child.get()));
    if (prepare && child->kind_ != KIND_GROUP) child->prepareDraw(back);
    if (const auto& content = child->sideContent(back)) mix(hash, content->getChangeStamp());
    if (child->kind_ == KIND_LAYER) {
      if (const auto& layer = back ? child->getBackLayer() : child->getFrontLayer()) {
        mixSurface(hash, layer->getSurface());
        mixSurface(hash, layer->getMaskSurface());
      }
    } else if (child->kind_ == KIND_GROUP) {
      // A nested group with a picture of its own has its mask in its output, so the mask counts
      // here.
      if (child->intermediateLayer_) mixSurface(hash, child->groupMask_);
      child->signSubtree(back, hash, prepare);
    }
  }
}

void CLayerSet::drawThroughPicture(const CMatrix2D& world, float alpha, bool back) {
  // Signed with prepare, so the hash is taken after the children are ready to draw.
  const uint64_t signature = pictureSignature(back, true);
  // The back pass draws the front's picture while both sides would draw the
  // same; a side that differs keeps a picture of its own, so a transition
  // does not draw the group twice per frame.
  CPicture* picture = &frontPicture_;
  // The back pass uses the front picture only when that picture is drawn and its signature matches
  // what the back side would draw; otherwise it keeps a separate back picture.
  if (back && !(frontPicture_.drawn && frontPicture_.signature == signature)) picture = &backPicture_;
  // The picture's layer is made on first use; without a renderer or layer nothing is drawn this
  // frame.
  if (!picture->layer) {
    picture->layer = renderer_ ? renderer_->createLayer() : nullptr;
    if (!picture->layer) return;
  }
  ILayer& layer = *picture->layer;
  // Redraws only when nothing is drawn yet or the subtree's hash changed.
  if (!picture->drawn || picture->signature != signature) {
    // Where the picture lies in the group's own space, and its size.
    float offsetX = 0, offsetY = 0;
    int width = 0, height = 0;
    // A mask sets the picture's size and the offset stays zero, so the picture lies at the group's
    // origin.
    if (groupMask_) {
      width = groupMask_->getWidth();
      height = groupMask_->getHeight();
    } else {
      std::list<PolygonF> bounds;
      CMatrix2D identity;
      if (back)
        collectBackBounds(bounds, identity, true);
      else
        collectBounds(bounds, identity, true);
      float minX = std::numeric_limits<float>::max(), minY = minX;
      float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
      for (const PolygonF& polygon : bounds)
        for (const PointF& p : polygon.outer()) {
          minX = std::min(minX, p.x());
          minY = std::min(minY, p.y());
          maxX = std::max(maxX, p.x());
          maxY = std::max(maxY, p.y());
        }
      // Empty bounds leave min above max, which this test rejects.
      if (!bounds.empty() && maxX >= minX && maxY >= minY) {
        offsetX = minX;
        offsetY = minY;
        // For example minX 10.5 and maxX 20.2 give floor(20.2 - 10.5 + 1) = floor(10.7) = 10
        // pixels.
        width = static_cast<int>(std::floor(maxX - minX + 1));
        height = static_cast<int>(std::floor(maxY - minY + 1));
      }
    }
    // Marked drawn with this signature, so an empty group is not measured again each frame.
    if (width <= 0 || height <= 0) {
      // Nothing to show: no surface is made and the old picture goes.
      picture->drawn = true;
      picture->signature = signature;
      if (layer.getSurface()) layer.setSurface(nullptr);
      return;
    }
    std::shared_ptr<ISurface> surface = layer.getSurface();
    // The old surface is reused when size and format match; otherwise a new 32-bit one is made.
    if (!surface || surface->getWidth() != width || surface->getHeight() != height ||
        surface->getPixelBits() != ISurface::PIXEL_BITS_32) {
      surface = renderer_->createSurface();
      // create returns true on failure; the picture stays undrawn and the next frame tries again.
      if (!surface || surface->create(width, height, ISurface::PIXEL_BITS_32, 0)) return;
      layer.setSurface(surface);
      // Setting a surface drops the layer's mask, so the mask is handed to the new surface again
      // below.
      picture->handedMask.reset();
    }
    // The mask is handed over only when it is another object or its version changed.
    if (picture->handedMask != groupMask_ || (groupMask_ && picture->handedMaskVersion != groupMask_->getVersion())) {
      layer.setMaskSurface(groupMask_);
      picture->handedMask = groupMask_;
      picture->handedMaskVersion = groupMask_ ? groupMask_->getVersion() : 0;
    }
    // The caller's target and state are saved and put back, so drawing after this goes on where it
    // was.
    ISurface* savedTarget = renderer_->getRenderTarget();
    const RenderTargetState savedState = renderer_->getTargetState();
    renderer_->setRenderTarget(surface.get());
    renderer_->setTargetState(RenderTargetState::FreshIntermediate);
    CMatrix2D m;
    // Moves the top-left of the bounds to pixel (0, 0) of the picture.
    m.translate(-offsetX, -offsetY);
    // Children draw at full opacity; the group's alpha is applied once, when the picture is drawn
    // below.
    drawChildrenDirect(m, 255, back);
    // The state is still FreshIntermediate only if no child drew anything.
    if (renderer_->getTargetState() == RenderTargetState::FreshIntermediate) {
      // Nothing was drawn: the picture must not keep an older one.
      surface->lock();
      surface->clear();
      surface->unlock();
    }
    renderer_->setRenderTarget(savedTarget);
    renderer_->setTargetState(savedState);
    // Drawn only when something in the group changes: a renderer that keeps
    // the picture twice (in a texture and in memory) may let the memory go
    // once the texture has it. The next redraw starts from a clear, which
    // makes it anew without reading the texture back.
    surface->economize();
    // Rounded to the nearest pixel: an offset of -3.6 gives floor(-3.1) = -4.
    layer.setX(static_cast<int>(std::floor(offsetX + 0.5f)));
    layer.setY(static_cast<int>(std::floor(offsetY + 0.5f)));
    // The surface object is the same one, so the layer is told its pixels changed.
    layer.addDirtyFlags(DIRTY_REDRAW);
    picture->drawn = true;
    // Drawing may have advanced what it drew (a player's due frame): sign
    // again so that only later changes count.
    picture->signature = pictureSignature(back, true);
    ++intermediateRedraws_;
  }
  // An empty group leaves the picture layer without a surface and draws nothing.
  if (!layer.getSurface()) return;
  layer.draw(world, alpha);
}

// ---- IDisplayObject setters ----

#define ORVENDA_FORWARD(name, type)                     \
  void CLayerSet::name(type value) {                    \
    forBoth([&](IDisplayObject& o) { o.name(value); }); \
  }
// Each display-object setter is applied to the content of both sides through forBoth.
ORVENDA_DISPLAY_OBJECT_SETTERS(ORVENDA_FORWARD)
#undef ORVENDA_FORWARD

// ---- ILayer ----

std::shared_ptr<ISurface> CLayerSet::getSurface() const {
  // A layer gives its front surface, a group with a picture gives the picture's surface, and any
  // other node gives null.
  if (kind_ == KIND_LAYER) return layer_[frontContent_] ? layer_[frontContent_]->getSurface() : nullptr;
  if (kind_ == KIND_GROUP && intermediateLayer_) return intermediateLayer_->getSurface();
  return nullptr;
}

std::shared_ptr<ISurface> CLayerSet::getMaskSurface() const {
  if (kind_ == KIND_LAYER) return layer_[frontContent_] ? layer_[frontContent_]->getMaskSurface() : nullptr;
  // A group's mask is kept on the node itself and read by drawThroughPicture.
  if (kind_ == KIND_GROUP) return groupMask_;
  return nullptr;
}

int CLayerSet::getColorKey() const { return layer_[frontContent_] ? layer_[frontContent_]->getColorKey() : 0; }

void CLayerSet::getRuleTransition(int& vague, int& threshold) const {
  // Defaults for a node with no front layer: vague -1, threshold 0.
  vague = -1;
  threshold = 0;
  if (layer_[frontContent_]) layer_[frontContent_]->getRuleTransition(vague, threshold);
}

int CLayerSet::getClickableThreshold() const {
  return layer_[frontContent_] ? layer_[frontContent_]->getClickableThreshold() : 0;
}

bool CLayerSet::isDraggable() const { return layer_[frontContent_] && layer_[frontContent_]->isDraggable(); }

CRect CLayerSet::getDragArea() const { return layer_[frontContent_] ? layer_[frontContent_]->getDragArea() : CRect(); }

ILayer::Handler CLayerSet::getEventHandler(EVENT_TYPE type) const {
  return layer_[frontContent_] ? layer_[frontContent_]->getEventHandler(type) : Handler();
}

bool CLayerSet::isEventEnabled(EVENT_TYPE type) const {
  return layer_[frontContent_] && layer_[frontContent_]->isEventEnabled(type);
}

void CLayerSet::setSurface(std::shared_ptr<ISurface> surface) {
  forBothLayers([&](ILayer& l) { l.setSurface(surface); });
}

void CLayerSet::setMaskSurface(std::shared_ptr<ISurface> mask) {
  // A group's mask is not passed to its holder; it is applied to the picture layer when the
  // picture is drawn.
  if (kind_ == KIND_GROUP) {
    groupMask_ = std::move(mask);
    return;
  }
  forBothLayers([&](ILayer& l) { l.setMaskSurface(mask); });
}

void CLayerSet::setColorKey(int key) {
  forBothLayers([&](ILayer& l) { l.setColorKey(key); });
}

void CLayerSet::setRuleTransition(int vague, int threshold) {
  forBothLayers([&](ILayer& l) { l.setRuleTransition(vague, threshold); });
}

void CLayerSet::setClickableThreshold(int threshold) {
  forBothLayers([&](ILayer& l) { l.setClickableThreshold(threshold); });
}

void CLayerSet::setDraggable(bool draggable) {
  forBothLayers([&](ILayer& l) { l.setDraggable(draggable); });
}

void CLayerSet::setDragArea(const IRect& area) {
  forBothLayers([&](ILayer& l) { l.setDragArea(area); });
}

void CLayerSet::setEventHandler(EVENT_TYPE type, Handler handler) {
  forBothLayers([&](ILayer& l) { l.setEventHandler(type, handler); });
}

void CLayerSet::setEventEnabled(EVENT_TYPE type, bool enabled) {
  forBothLayers([&](ILayer& l) { l.setEventEnabled(type, enabled); });
}

void CLayerSet::beginDrag() {
  // Only the front layer is dragged; update copies the moved position to the back.
  if (layer_[frontContent_]) layer_[frontContent_]->beginDrag();
}

// ---- The tree ----

std::shared_ptr<IDisplayObject> CLayerSet::makeBackContent() {
  if (frontContent_ == backContent_) {
    // 1 - index names the other slot: 0 gives 1 and 1 gives 0.
    backContent_ = 1 - frontContent_;
    std::shared_ptr<IDisplayObject> copy = content_[frontContent_]->clone(true);
    if (kind_ == KIND_LAYER) {
      // The layer view is taken from the copy; if the cast fails the back layer slot is null.
      auto layer = std::dynamic_pointer_cast<ILayer>(copy);
      setContent(backContent_, copy, layer);
    } else {
      setContent(backContent_, copy, nullptr);
    }
    // The back pass must draw anew: what it shows is now its own. A
    // group's own place, alpha and turn are not in its picture (they apply
    // to it as a whole), so a copy of its holder leaves the picture as it is.
    if (kind_ != KIND_GROUP) markStructureChanged();
  }
  // Returns the back content whether it was just made or already split.
  return content_[backContent_];
}

void CLayerSet::splitPath(const std::string& path, std::string& head, std::string& rest, bool& hasRest) const {
  // scanToChar gives the first dot by the node's charset, or a position at or past the end when
  // there is none: "a.b.c" gives head "a" and rest "b.c".
  const size_t dot = scanToChar(path.c_str(), '.', charsetKind_);
  if (dot < path.size()) {
    head = path.substr(0, dot);
    rest = path.substr(dot + 1);
    hasRest = true;
  } else {
    head = path;
    rest.clear();
    hasRest = false;
  }
}

std::shared_ptr<CLayerSet> CLayerSet::findLayer(const std::string& path) const {
  std::string head, rest;
  bool hasRest = false;
  splitPath(path, head, rest, hasRest);
  // Looks on the back side, so names set since the last commit are found.
  const Children& back = getBackChildren();
  auto found = back.find(CLayerName(head));
  if (found == back.end() || !found->second) return nullptr;
  if (!hasRest) return found->second;
  // A path cannot go on through a node that is not a group.
  if (found->second->kind_ != KIND_GROUP) return nullptr;
  return found->second->findLayer(rest);
}

void CLayerSet::markStructureChanged() { structureStamp_ = nextChangeStamp(); }

void CLayerSet::separateChildren() {
  // Only the map is copied: the child nodes are shared by both sides, each with its own front and
  // back.
  if (frontChildren_ == backChildren_) {
    backChildren_ = 1 - frontChildren_;
    children_[backChildren_] = children_[frontChildren_];
  }
  // Stamped even when the sides were already apart, since the caller is about to change the back
  // map.
  markStructureChanged();
}

void CLayerSet::setLayer(const std::string& path, std::shared_ptr<CLayerSet> node) {
  std::string head, rest;
  bool hasRest = false;
  splitPath(path, head, rest, hasRest);
  const CLayerName key(head);
  if (hasRest) {
    Children& back = children_[backChildren_];
    auto found = back.find(key);
    std::shared_ptr<CLayerSet> child;
    if (found != back.end() && found->second) {
      // A path through a non-group sets nothing.
      if (found->second->kind_ != KIND_GROUP) return;
      child = found->second;
    } else {
      // Removing under a missing group does nothing and makes no group.
      if (!node) return;
      // The back map is split before a new group is put in it.
      separateChildren();
      child = makeGroup();
      child->charsetKind_ = charsetKind_;
      children_[backChildren_][key] = child;
    }
    child->setLayer(rest, std::move(node));
    // A change below is a change of what this group draws.
    markStructureChanged();
    return;
  }
  separateChildren();
  if (!node) {
    // Erasing a name that is not there leaves the map unchanged.
    children_[backChildren_].erase(key);
    return;
  }
  // A node made elsewhere splits its paths as the tree it joins does.
  if (node->kind_ == KIND_GROUP) node->charsetKind_ = charsetKind_;
  children_[backChildren_][key] = std::move(node);
}

uint64_t CLayerSet::pictureSignature(bool back, bool prepare) {
  uint64_t signature = 0;
  // The group mask is mixed in first, then the whole subtree.
  mixSurface(signature, groupMask_);
  signSubtree(back, signature, prepare);
  return signature;
}

void CLayerSet::commit() {
  // The back side becomes the front: a picture of the group as the back
  // side draws it (composed for a transition, or the front's one when both
  // sides drew the same) is the front's picture from now on. Composing it
  // again would give the same pixels, and for a group of big pictures it
  // would read them all once more.
  CPicture kept;
  // Signed without prepare, so commit makes nothing ready to draw.
  if (intermediateLayer_ && (frontPicture_.drawn || backPicture_.drawn)) {
    const uint64_t backSignature = pictureSignature(true, false);
    if (backPicture_.drawn && backPicture_.signature == backSignature)
      kept = std::move(backPicture_);
    else if (frontPicture_.drawn && frontPicture_.signature == backSignature)
      kept = std::move(frontPicture_);
  }
  // Children commit first, so their front sides are final when this node signs again below; the
  // loop walks a copy of the map and holds each child meanwhile.
  for (const auto& [name, child] : Children(getBackChildren()))
    if (child) child->commit();
  bool changed = false;
  bool childrenChanged = false;
  if (frontContent_ != backContent_) {
    // The outgoing holder is detached so that, if held elsewhere, it no longer calls into this
    // node.
    if (auto* holder = dynamic_cast<CPropertyHolder*>(content_[frontContent_].get());
        holder != nullptr && holder->getOwner() == this)
      holder->setOwner(nullptr);
    content_[frontContent_].reset();
    layer_[frontContent_].reset();
    // Both indices now name the same slot, shared until the next edit.
    frontContent_ = backContent_;
    changed = true;
  }
  if (frontChildren_ != backChildren_) {
    // The old front map is emptied; its slot is reused at the next split.
    children_[frontChildren_].clear();
    frontChildren_ = backChildren_;
    changed = true;
    childrenChanged = true;
  }
  // A group whose holder alone changed (it moved or faded) draws the same
  // children: its picture stands.
  if (kind_ == KIND_GROUP ? childrenChanged : changed) markStructureChanged();
  if (kept.drawn && kept.layer) {
    // Signed again as the front, now that children have committed.
    kept.signature = pictureSignature(false, false);
    frontPicture_ = std::move(kept);
    // The kept picture may be the back one, so intermediateLayer_ follows its layer.
    intermediateLayer_ = frontPicture_.layer;
  }
  // The back pass now draws what the front does.
  backPicture_ = CPicture();
}

void CLayerSet::setIntermediateRender(bool on) {
  // Only groups draw through a picture.
  if (kind_ != KIND_GROUP) return;
  if (on) {
    if (!intermediateLayer_ && renderer_) intermediateLayer_ = renderer_->createLayer();
  } else {
    intermediateLayer_.reset();
  }
  // Both pictures start undrawn, so the next draw builds the picture anew.
  frontPicture_ = CPicture();
  frontPicture_.layer = intermediateLayer_;
  backPicture_ = CPicture();
}

CLayerSet::CIterator CLayerSet::getIterator(bool back) const {
  const Children& children = sideChildren(back);
  // Only a group with children on that side walks them; otherwise the iterator yields the content
  // alone.
  if (kind_ == KIND_GROUP && !children.empty()) return CIterator(sideContent(back), &children, back);
  return CIterator(sideContent(back), nullptr, back);
}

std::shared_ptr<CLayerSet::CIterator> CLayerSet::makeIterator(bool back) const {
  // Heap copies are what CIterator::enterChild keeps in child_ for each child in turn.
  return std::make_shared<CIterator>(getIterator(back));
}
