// The layer-tree node the engine and its scripts use: the stage's main tree,
// every layer a script names, message layers and the backlog layer. On top
// of CLayerSet it returns its images to the surface cache when it goes,
// keeps the ids of the tweens that animate it, can carry a motion-JPEG
// player for a video layer, applies the property attributes of the layer
// tags and tells whether anything in it is still changing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "display/layer_set.h"
#include "foundation/script_block.h"
#include "graphics/stage.h"

class CMjo;
class CSurfaceManager;

class COrvendaLayer : public CLayerSet, public IStageTree {
 public:
  // Full dotted paths in tree order.
  using LayerList = std::map<std::string, std::shared_ptr<COrvendaLayer>, CLayerPathLess>;

  // A group: the stage's main tree, groups made on the way, clones.
  COrvendaLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager);
  // Wraps a display object (animation layers; message and backlog layers
  // single-buffered, so that edits show at once).
  COrvendaLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager,
                std::shared_ptr<IDisplayObject> object, bool singleBuffer = false);
  // Wraps a bitmap layer (image layers), optionally with the player of a
  // motion-JPEG video that plays into the layer's surface.
  COrvendaLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager,
                std::shared_ptr<ILayer> layer, std::shared_ptr<CMjo> player = nullptr);
  // Stops its tweens and gives its surfaces back to the cache, each
  // distinct surface once.
  ~COrvendaLayer() override;

  std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
  // A player advances first: a new frame adds DIRTY_REDRAW to the node.
  void draw(const CMatrix2D& parent, float alpha) override;
  void drawBack(const CMatrix2D& parent, float alpha) override;
  // Single-buffered nodes edit their front content.
  std::shared_ptr<IDisplayObject> makeBackContent() override;
  // Kind 2 as in CLayerSet; a group passes it to every child of both maps.
  void setEventEnabled(EVENT_TYPE type, bool enabled) override;
  void commit() override { CLayerSet::commit(); }
  using CLayerSet::setLayer;
  void setLayer(const std::string& path, std::shared_ptr<IStageTree> node) override;
  void setLayer(const std::string& path, std::shared_ptr<COrvendaLayer> node) {
    setLayer(path, std::shared_ptr<IStageTree>(std::move(node)));
  }
  void setLayer(const std::string& path, std::nullptr_t) { setLayer(path, std::shared_ptr<IStageTree>()); }
  bool hasFrontChildren() const override { return !getFrontChildren().empty(); }

  virtual std::shared_ptr<COrvendaLayer> findLayer(const std::string& path) const;
  // Adds the node at path and every node below it under full dotted names;
  // an empty path adds the nodes below this one. The map is not cleared.
  void collectLayers(const std::string& path, LayerList& out, const std::string& prefix);
  void collectLayers(const std::string& path, LayerList& out) { collectLayers(path, out, std::string()); }
  void collectLayers(const std::string& path, LayerMap& layers) override;

  // The layer tags' property attributes onto the back content.
  void setProperties(const CAttributeMap& attributes);
  // "left", "top", "alpha", "anchorx", "anchory", "rotate", "xscale",
  // "yscale" (percent), "reversex", "reversey", "visible", "clip" (four
  // numbers) and "layermode", each only when present.
  static void applyLayerProperties(IDisplayObject& object, const CAttributeMap& attributes);

  // Tween ids: adding one forgets the ids no longer registered, so the set
  // of a long-lived layer stays small.
  virtual void addTween(int32_t id);
  virtual void stopTweens();
  virtual void finishTweens();
  const std::set<int32_t>& getTweenIds() const { return tweenIds_; }
  // Visible and changing: tweens, a player, an animation, or a busy child.
  bool isBusy() override;
  virtual bool isAttachedPlaying() const;
  // Dragging off (remembering which layers could be dragged) or back on.
  virtual void suspendDragging(bool on);
  // Running players below stop where they are (true) and go on from there
  // (false); a group applies it to every child of both sides.
  virtual void pauseAnimations(bool pause);

  virtual int32_t getBaseAlpha() const { return baseAlpha_; }
  void setBaseAlpha(int32_t alpha) { baseAlpha_ = alpha; }
  std::shared_ptr<CSurfaceManager> getSurfaceManager() const { return surfaceManager_; }
  std::shared_ptr<CMjo> getAttachedPlayer() const { return attachedPlayer_; }
  bool isSingleBuffer() const { return singleBuffer_; }

 protected:
  COrvendaLayer(const COrvendaLayer& other) = default;
  std::shared_ptr<CLayerSet> makeGroup() const override;
  std::shared_ptr<CLayerSet> makeCopy() const override;
  void prepareDraw(bool back) override;

 private:
  // Lets the player decode the frame that is due; true when a new one was.
  void advancePlayer();

  int32_t baseAlpha_ = 255;
  std::shared_ptr<CSurfaceManager> surfaceManager_;
  std::shared_ptr<CMjo> attachedPlayer_;
  bool singleBuffer_ = false;
  std::set<int32_t> tweenIds_;
  std::array<bool, 2> dragMemory_{false, false};
  // The player was running when the animations were paused.
  bool pausedPlayer_ = false;
  // False for copies made by clone: they took no reference of the cache.
  bool ownsSurfaces_ = true;
};
