/*
 * Extends the tree node with a surface cache, an optional attached player, tween ids, drag
 * suspension and animation pausing, keeping the three node kinds of the base constructors.
 * makeGroup and makeCopy keep nodes made by setLayer and clone in this class. Copies give up tween
 * ids and surface ownership, so the destructor stops and releases each only once. The draw passes
 * advance the attached player before drawing. setProperties writes attributes into the back
 * content, which shows after commit, and the lookups and state queries walk the back children
 * recursively.
 */
#include "display/orvenda_layer.h"

#include <vector>

#include "display/animation_layer.h"
#include "display/fixed_point.h"
#include "display/tween_registry.h"
#include "foundation/int32.h"
#include "foundation/text_helpers.h"
#include "graphics/blend_modes.h"
#include "graphics/mjo.h"
#include "graphics/surface_manager.h"

COrvendaLayer::COrvendaLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<CSurfaceManager> surfaceManager)
    : CLayerSet(std::move(renderer)), surfaceManager_(std::move(surfaceManager)) {}

COrvendaLayer::COrvendaLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<IDisplayObject> object,
                             bool singleBuffer)
    : CLayerSet(std::move(renderer), std::move(object)),
      surfaceManager_(std::move(surfaceManager)),
      singleBuffer_(singleBuffer) {}

COrvendaLayer::COrvendaLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<ILayer> layer,
                             std::shared_ptr<CMjo> player)
    : CLayerSet(std::move(renderer), std::move(layer)),
      surfaceManager_(std::move(surfaceManager)),
      attachedPlayer_(std::move(player)) {}

COrvendaLayer::~COrvendaLayer() {
  // Tweens are stopped even when this node owns no surfaces.
  stopTweens();
  if (!surfaceManager_ || !ownsSurfaces_) return;
  // Each distinct surface once: a back copy made by clone shares the front
  // layer's surface and mask, and the cache counted one get for them.
  std::vector<ISurface*> released;
  // Deduplicates by raw pointer: if the front and back layers hold the same surface S, it is
  // released once, because the cache counted one get for it.
  const auto release = [&](const std::shared_ptr<ISurface>& surface) {
    if (!surface) return;
    for (ISurface* done : released)
      if (done == surface.get()) return;
    released.push_back(surface.get());
    surfaceManager_->release(surface.get());
  };
  // A group holds no layer surfaces of its own, only the mask the base class answers for it.
  if (getKind() == KIND_GROUP) {
    release(CLayerSet::getMaskSurface());
    return;
  }
  // An object node has no layers, so both entries are null and skipped; the back layer is only
  // checked when the back content is separate.
  for (const std::shared_ptr<ILayer>& layer : {getFrontLayer(), hasSeparateBackContent() ? getBackLayer() : nullptr}) {
    if (!layer) continue;
    release(layer->getSurface());
    release(layer->getMaskSurface());
  }
}

std::shared_ptr<CLayerSet> COrvendaLayer::makeGroup() const {
  auto group = std::make_shared<COrvendaLayer>(renderer(), surfaceManager_);
  // Groups made on the way inherit the charset kind, so later paths below them split the same way.
  group->setCharsetKind(getCharsetKind());
  return group;
}

std::shared_ptr<CLayerSet> COrvendaLayer::makeCopy() const {
  auto copy = std::shared_ptr<COrvendaLayer>(new COrvendaLayer(*this));
  // The copy's tweens are the source's: stopping them twice would stop a
  // tween the other still relies on.
  copy->tweenIds_.clear();
  // Nor did it take the cache's references of the surfaces it shares.
  copy->ownsSurfaces_ = false;
  return copy;
}

std::shared_ptr<IDisplayObject> COrvendaLayer::clone(bool copyState) const {
  // With copyState the result shares contents and children; without it, it is an empty group.
  if (copyState) return makeCopy();
  return makeGroup();
}

// ---- Passes ----

void COrvendaLayer::advancePlayer() {
  // A node without a player has nothing to advance and sets no dirty flag.
  if (!attachedPlayer_) return;
  // Decodes only when another frame is due, so a node drawn for both sides
  // of a transition advances once.
  if (attachedPlayer_->update()) addDirtyFlags(DIRTY_REDRAW);
}

void COrvendaLayer::prepareDraw(bool back) {
  (void)back;
  // The base class calls this on every node before a group signs its picture, so a newly decoded
  // frame reaches the signature and the picture is redrawn.
  advancePlayer();
}

void COrvendaLayer::draw(const CMatrix2D& parent, float alpha) {
  // The player advances first, so the pass draws the frame that is due now.
  advancePlayer();
  CLayerSet::draw(parent, alpha);
}

void COrvendaLayer::drawBack(const CMatrix2D& parent, float alpha) {
  advancePlayer();
  CLayerSet::drawBack(parent, alpha);
}

std::shared_ptr<IDisplayObject> COrvendaLayer::makeBackContent() {
  // A single-buffered node returns the shown content, so edits go straight to the front side and
  // commit has nothing to swap for it.
  if (singleBuffer_) return getFrontContent();
  return CLayerSet::makeBackContent();
}

void COrvendaLayer::setEventEnabled(EVENT_TYPE type, bool enabled) {
  // Object nodes ignore this. A group passes it to each child of both maps, walking copies of the
  // maps so a call that changes them does not disturb the loop.
  if (getKind() == KIND_LAYER) {
    CLayerSet::setEventEnabled(type, enabled);
    return;
  }
  if (getKind() != KIND_GROUP) return;
  for (const auto& [name, child] : Children(getFrontChildren()))
    if (child) child->setEventEnabled(type, enabled);
  if (hasSeparateBackChildren())
    for (const auto& [name, child] : Children(getBackChildren()))
      if (child) child->setEventEnabled(type, enabled);
}

void COrvendaLayer::setLayer(const std::string& path, std::shared_ptr<IStageTree> node) {
  // An empty node removes the entry; a node that is not a tree node is dropped without effect.
  if (!node) {
    CLayerSet::setLayer(path, std::shared_ptr<CLayerSet>());
    return;
  }
  // Only nodes of the tree can go into the tree.
  if (auto set = std::dynamic_pointer_cast<CLayerSet>(node)) CLayerSet::setLayer(path, std::move(set));
}

// ---- Lookups ----

std::shared_ptr<COrvendaLayer> COrvendaLayer::findLayer(const std::string& path) const {
  return std::dynamic_pointer_cast<COrvendaLayer>(CLayerSet::findLayer(path));
}

void COrvendaLayer::collectLayers(const std::string& path, LayerList& out, const std::string& prefix) {
  // Empty path: every back descendant under dotted names, so group a with child b yields "a" and
  // "a.b".
  if (path.empty()) {
    for (const auto& [name, child] : Children(getBackChildren())) {
      auto node = std::dynamic_pointer_cast<COrvendaLayer>(child);
      if (!node) continue;
      out[prefix + name.str()] = node;
      if (node->getKind() == KIND_GROUP) node->collectLayers(std::string(), out, prefix + name.str() + ".");
    }
    return;
  }
  // A named path yields that node, plus its subtree under "path." when it is a group.
  std::shared_ptr<COrvendaLayer> node = findLayer(path);
  if (!node) return;
  out[path] = node;
  if (node->getKind() == KIND_GROUP) node->collectLayers(std::string(), out, path + ".");
}

void COrvendaLayer::collectLayers(const std::string& path, LayerMap& layers) {
  LayerList list;
  collectLayers(path, list);
  // Entries with equal names overwrite what the map already held.
  for (auto& [name, node] : list) layers[name] = node;
}

// ---- Properties ----

void COrvendaLayer::setProperties(const CAttributeMap& attributes) {
  // The back content is made on first edit, so the change shows only after commit.
  std::shared_ptr<IDisplayObject> back = makeBackContent();
  if (back) applyLayerProperties(*back, attributes);
}

void COrvendaLayer::applyLayerProperties(IDisplayObject& object, const CAttributeMap& attributes) {
  // Numbers go through atoi32. For a flag, any value other than "0" counts as true.
  const auto number = [&](const char* name, auto apply) {
    auto found = attributes.find(name);
    if (found != attributes.end()) apply(atoi32(found->second));
  };
  const auto flag = [&](const char* name, auto apply) {
    auto found = attributes.find(name);
    if (found != attributes.end()) apply(found->second != "0");
  };
  number("left", [&](int32_t v) { object.setX(v); });
  number("top", [&](int32_t v) { object.setY(v); });
  number("alpha", [&](int32_t v) { object.setAlpha(v); });
  number("anchorx", [&](int32_t v) { object.setOriginX(v); });
  number("anchory", [&](int32_t v) { object.setOriginY(v); });
  number("rotate", [&](int32_t v) { object.setRotation(v); });
  // Scales are percents; for example, 50 becomes percentToFixed(50) before it is stored.
  number("xscale", [&](int32_t v) { object.setScaleX(percentToFixed(v)); });
  number("yscale", [&](int32_t v) { object.setScaleY(percentToFixed(v)); });
  flag("reversex", [&](bool v) { object.setFlipX(v); });
  flag("reversey", [&](bool v) { object.setFlipY(v); });
  flag("visible", [&](bool v) { object.setVisible(v); });
  if (auto clip = attributes.find("clip"); clip != attributes.end()) {
    std::vector<std::string> parts;
    split(clip->second.c_str(), parts, ",");
    // Anything but exactly four comma-separated parts leaves the clip unchanged.
    if (parts.size() == 4)
      object.setClipRect(CRect(atoi32(parts[0]), atoi32(parts[1]), atoi32(parts[2]), atoi32(parts[3]), true));
  }
  if (auto word = attributes.find("layermode"); word != attributes.end()) {
    // The blend modes' own words; an unknown word changes nothing.
    if (const int mode = blendModeOfWord(word->second); mode >= 0) object.setMode(mode);
  }
}

// ---- Tweens and state ----

void COrvendaLayer::addTween(int32_t id) {
  // Ids whose tween has ended are pruned first, so the set does not grow with finished tweens.
  for (auto it = tweenIds_.begin(); it != tweenIds_.end();) it = hasTween(*it) ? std::next(it) : tweenIds_.erase(it);
  tweenIds_.insert(id);
}

void COrvendaLayer::stopTweens() {
  // A stopped tween's on-finish work may reach this layer again.
  const std::set<int32_t> ids = std::move(tweenIds_);
  tweenIds_.clear();
  for (int32_t id : ids) stopTween(id);
}

void COrvendaLayer::finishTweens() {
  // The same take-then-clear order as stopTweens, for the same reason.
  const std::set<int32_t> ids = std::move(tweenIds_);
  tweenIds_.clear();
  for (int32_t id : ids) finishTween(id);
}

bool COrvendaLayer::isBusy() {
  std::shared_ptr<IDisplayObject> back = getBackContent();
  // A hidden or missing back content means not busy, whatever runs below it.
  if (!back || !back->isVisible()) return false;
  // An animation changes its frame by the clock alone.
  if (std::dynamic_pointer_cast<CAnimationLayer>(getFrontContent())) return true;
  if (attachedPlayer_) return true;
  for (int32_t id : tweenIds_)
    if (hasTween(id)) return true;
  // Only groups go on to ask their back children.
  if (getKind() != KIND_GROUP) return false;
  for (const auto& [name, child] : getBackChildren())
    if (auto node = std::dynamic_pointer_cast<COrvendaLayer>(child); node && node->isBusy()) return true;
  return false;
}

bool COrvendaLayer::isAttachedPlaying() const { return attachedPlayer_ && attachedPlayer_->isPlaying(); }

void COrvendaLayer::suspendDragging(bool on) {
  if (getKind() == KIND_GROUP) {
    for (const auto& [name, child] : Children(getBackChildren()))
      if (auto node = std::dynamic_pointer_cast<COrvendaLayer>(child)) node->suspendDragging(on);
    return;
  }
  if (getKind() != KIND_LAYER) return;
  // dragMemory_ is indexed by content slot and marks the layers this call disabled, so resuming
  // re-enables only those and leaves layers that were never draggable alone.
  const int slots[2] = {frontSlot(), backSlot()};
  const std::shared_ptr<ILayer> layers[2] = {getFrontLayer(), getBackLayer()};
  for (int i = 0; i < 2; ++i) {
    // When both sides share a slot, the first pass of a resume has already cleared the mark.
    // Suspending twice is harmless, since the layer is no longer draggable.
    if (i == 1 && slots[1] == slots[0] && !on) break;
    const std::shared_ptr<ILayer>& layer = layers[i];
    bool& memory = dragMemory_[static_cast<size_t>(slots[i])];
    if (on) {
      if (layer && layer->isDraggable()) {
        memory = true;
        layer->setDraggable(false);
      }
    } else if (memory) {
      memory = false;
      if (layer) layer->setDraggable(true);
    }
  }
}

void COrvendaLayer::pauseAnimations(bool pause) {
  if (attachedPlayer_) {
    // pausedPlayer_ is set only when this call paused a player, so a resume does not unpause a
    // player that was paused elsewhere.
    if (pause && attachedPlayer_->isPlaying() && !attachedPlayer_->isPaused()) {
      attachedPlayer_->setPaused(true);
      pausedPlayer_ = true;
    } else if (!pause && pausedPlayer_) {
      attachedPlayer_->setPaused(false);
      pausedPlayer_ = false;
    }
  }
  if (getKind() != KIND_GROUP) return;
  // A node in both maps is told twice; its mark keeps that harmless.
  for (const auto& [name, child] : Children(getFrontChildren()))
    if (auto node = std::dynamic_pointer_cast<COrvendaLayer>(child)) node->pauseAnimations(pause);
  // The back map is walked only when it is separate from the front map.
  if (hasSeparateBackChildren())
    for (const auto& [name, child] : Children(getBackChildren()))
      if (auto node = std::dynamic_pointer_cast<COrvendaLayer>(child)) node->pauseAnimations(pause);
}
