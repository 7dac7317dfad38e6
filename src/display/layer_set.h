// The node of the layer tree: a group of named child nodes, or a wrapper
// around one display object (text, animation, slider) or one bitmap layer.
// Every node exists twice, as a front side that the stage draws and a back
// side that the layer tags edit; the back shares everything with the front
// until an edit copies just what is edited, and commit makes the back the
// new front. A group may render through an intermediate bitmap layer of its
// own, so that the whole group is masked and faded as one picture.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/display_object.h"
#include "graphics/display_object_interface.h"
#include "graphics/layer_name.h"
#include "graphics/renderer.h"

class CLayerSet : public virtual ILayer {
 public:
  using Children = std::map<CLayerName, std::shared_ptr<CLayerSet>, CLayerNameLess>;
  enum KIND { KIND_GROUP = 0, KIND_OBJECT = 1, KIND_LAYER = 2 };

  // The group's own properties (position, alpha, scale...); its passes hand
  // over to the owner's children.
  class CPropertyHolder : public CDisplayObject {
   public:
    explicit CPropertyHolder(CLayerSet* owner) : owner_(owner) {}
    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
    void collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const override;
    CLayerSet* getOwner() const { return owner_; }
    void setOwner(CLayerSet* owner) { owner_ = owner; }

   protected:
    CPropertyHolder(const CPropertyHolder&) = default;
    void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;
    void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;

   private:
    CLayerSet* owner_;
  };

  // Pre-order walk of one side of a subtree: the node's content, then each
  // child's subtree in child order.
  class CIterator {
   public:
    CIterator() = default;
    CIterator(std::shared_ptr<IDisplayObject> content, const Children* children, bool back);
    bool isValid() const { return valid_; }
    std::shared_ptr<IDisplayObject> current() const;
    void next();

   private:
    void enterChild();

    bool valid_ = false;
    bool hasChildren_ = false;
    bool back_ = false;
    std::shared_ptr<IDisplayObject> content_;
    std::shared_ptr<CIterator> child_;
    Children::const_iterator position_;
    Children::const_iterator end_;
  };

  // A group with a new property holder.
  explicit CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer);
  // Wraps a display object (kind 1). Pass bitmap layers as ILayer.
  CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<IDisplayObject> object);
  // Wraps a bitmap layer (kind 2).
  CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer);
  ~CLayerSet() override;
  CLayerSet& operator=(const CLayerSet&) = delete;

  // ---- IDisplayObject: getters answer for the front, setters reach both
  // sides, passes run on the front.
  int getX() const override { return front().getX(); }
  int getY() const override { return front().getY(); }
  int getWidth() const override { return front().getWidth(); }
  int getHeight() const override { return front().getHeight(); }
  int getRight() const override { return front().getRight(); }
  int getBottom() const override { return front().getBottom(); }
  // A new group node of this node's class on the same renderer; with
  // copyState it shares contents and children with this one.
  std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
  void update(const CMatrix2D& parent, float alpha) override;
  void draw(const CMatrix2D& parent, float alpha) override;
  int getAlpha() const override { return front().getAlpha(); }
  int getOriginX() const override { return front().getOriginX(); }
  int getOriginY() const override { return front().getOriginY(); }
  int getScaleX() const override { return front().getScaleX(); }
  int getScaleY() const override { return front().getScaleY(); }
  int getRotation() const override { return front().getRotation(); }
  bool getFlipX() const override { return front().getFlipX(); }
  bool getFlipY() const override { return front().getFlipY(); }
  const CRect& getClipRect() const override { return front().getClipRect(); }
  int getMode() const override { return front().getMode(); }
  bool isVisible() const override { return front().isVisible(); }
  int getDirtyFlags() const override { return front().getDirtyFlags(); }
  uint64_t getChangeStamp() const override { return front().getChangeStamp(); }
  ORVENDA_DISPLAY_OBJECT_SETTERS(ORVENDA_OVERRIDE_DISPLAY_OBJECT_SETTER)
  void collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const override;

  // ---- ILayer: kind 2 forwards to the front layer (setters to both
  // layers); a group answers with its intermediate picture and groupMask.
  std::shared_ptr<ISurface> getSurface() const override;
  std::shared_ptr<ISurface> getMaskSurface() const override;
  int getColorKey() const override;
  void getRuleTransition(int& vague, int& threshold) const override;
  int getClickableThreshold() const override;
  bool isDraggable() const override;
  CRect getDragArea() const override;
  Handler getEventHandler(EVENT_TYPE type) const override;
  bool isEventEnabled(EVENT_TYPE type) const override;
  void setSurface(std::shared_ptr<ISurface> surface) override;
  void setMaskSurface(std::shared_ptr<ISurface> mask) override;
  void setColorKey(int key) override;
  void setRuleTransition(int vague, int threshold) override;
  void setClickableThreshold(int threshold) override;
  void setDraggable(bool draggable) override;
  void setDragArea(const IRect& area) override;
  void setEventHandler(EVENT_TYPE type, Handler handler) override;
  void setEventEnabled(EVENT_TYPE type, bool enabled) override;
  // The front layer only: the drag's events fire once, and the position it
  // reaches is copied to the back side by the update pass.
  void beginDrag() override;

  // ---- The tree.
  // Update and draw passes of the back side.
  virtual void updateBack(const CMatrix2D& parent, float alpha);
  virtual void drawBack(const CMatrix2D& parent, float alpha);
  int getKind() const { return kind_; }
  // The node at a dotted path of the back children; empty when the path
  // leads through a missing node or a node that is not a group.
  std::shared_ptr<CLayerSet> findLayer(const std::string& path) const;
  const Children& getFrontChildren() const { return children_[frontChildren_]; }
  const Children& getBackChildren() const { return children_[backChildren_]; }
  // The children of the shown side (what the stage asks about).
  const Children& getChildren() const { return getFrontChildren(); }
  const std::shared_ptr<IDisplayObject>& getFrontContent() const { return content_[frontContent_]; }
  const std::shared_ptr<IDisplayObject>& getBackContent() const { return content_[backContent_]; }
  const std::shared_ptr<ILayer>& getFrontLayer() const { return layer_[frontContent_]; }
  const std::shared_ptr<ILayer>& getBackLayer() const { return layer_[backContent_]; }
  bool hasSeparateBackContent() const { return frontContent_ != backContent_; }
  bool hasSeparateBackChildren() const { return frontChildren_ != backChildren_; }
  // Makes a separate back content on first use and returns it.
  virtual std::shared_ptr<IDisplayObject> makeBackContent();
  CIterator getIterator(bool back) const;
  std::shared_ptr<CIterator> makeIterator(bool back) const;
  // Puts node at a dotted path of the back children (groups on the way are
  // made as clones of this node's class); an empty node removes the entry
  // and everything below it. Shown after commit.
  virtual void setLayer(const std::string& path, std::shared_ptr<CLayerSet> node);
  // Groups: render through an intermediate layer, or stop doing so.
  virtual void setIntermediateRender(bool on);
  std::shared_ptr<ILayer> getIntermediateLayer() const { return intermediateLayer_; }
  virtual void collectBackBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const;
  // The back side becomes the front side, in the whole subtree.
  virtual void commit();
  virtual void updateChildren(const CMatrix2D& world, float alpha);
  virtual void drawChildren(const CMatrix2D& world, float alpha);
  virtual void collectChildBounds(std::list<PolygonF>& polygons, const CMatrix2D& m) const;
  // The charset kind that splits paths (a dot inside a multibyte character
  // is no separator); groups made on the way inherit it.
  void setCharsetKind(int kind) { charsetKind_ = kind; }
  int getCharsetKind() const { return charsetKind_; }
  // True while a back pass runs through this node.
  bool isBackPass() const { return backPass_; }
  // How many times the intermediate picture of each side was drawn anew.
  int getIntermediateRedraws() const { return intermediateRedraws_; }

 protected:
  // A copy sharing contents and children (clone with copyState); the holder
  // is re-owned by the caller.
  CLayerSet(const CLayerSet& other);

  const IDisplayObject& front() const { return *content_[frontContent_]; }
  const std::shared_ptr<IGraphicsRenderer>& renderer() const { return renderer_; }
  // A new empty node of the concrete class (what setLayer makes on the way
  // and clone(false) returns).
  virtual std::shared_ptr<CLayerSet> makeGroup() const;
  // A copy of the concrete class sharing everything (clone(true)).
  virtual std::shared_ptr<CLayerSet> makeCopy() const;
  // Runs once for every node of a subtree before a group decides whether to
  // draw its picture again (an intermediate group does not draw its
  // children otherwise): lets players advance.
  virtual void prepareDraw(bool back) { (void)back; }
  // Calls f on the front content and, when separate, the back content.
  template <class F>
  void forBoth(F f) {
    f(*content_[frontContent_]);
    if (backContent_ != frontContent_) f(*content_[backContent_]);
  }
  template <class F>
  void forBothLayers(F f) {
    if (layer_[frontContent_]) f(*layer_[frontContent_]);
    if (backContent_ != frontContent_ && layer_[backContent_]) f(*layer_[backContent_]);
  }
  // The side a pass over this node draws.
  const Children& sideChildren(bool back) const { return back ? getBackChildren() : getFrontChildren(); }
  const std::shared_ptr<IDisplayObject>& sideContent(bool back) const {
    return back ? getBackContent() : getFrontContent();
  }
  void setContent(int slot, std::shared_ptr<IDisplayObject> content, std::shared_ptr<ILayer> layer);
  int frontSlot() const { return frontContent_; }
  int backSlot() const { return backContent_; }

 private:
  struct CPicture {
    std::shared_ptr<ILayer> layer;
    uint64_t signature = 0;
    bool drawn = false;
    std::shared_ptr<ISurface> handedMask;
    uint64_t handedMaskVersion = 0;
  };
  // Splits at the first dot outside multibyte characters.
  void splitPath(const std::string& path, std::string& head, std::string& rest, bool& hasRest) const;
  void separateChildren();
  // A fingerprint of what one side of the subtree below this node would
  // draw; with `prepare`, calls prepareDraw on every node on the way.
  void signSubtree(bool back, uint64_t& hash, bool prepare = true);
  // The fingerprint of one side's picture: with `prepare` its players are
  // brought to their due frame first (as drawing would), without it the
  // picture is signed as it stands.
  uint64_t pictureSignature(bool back, bool prepare);
  void drawChildrenDirect(const CMatrix2D& world, float alpha, bool back);
  void drawThroughPicture(const CMatrix2D& world, float alpha, bool back);
  void markStructureChanged();
  void runBack(const CMatrix2D& parent, float alpha, bool drawPass);

  std::shared_ptr<IGraphicsRenderer> renderer_;
  int kind_ = KIND_GROUP;
  std::array<std::shared_ptr<IDisplayObject>, 2> content_;
  std::array<std::shared_ptr<ILayer>, 2> layer_;
  std::array<Children, 2> children_;
  int frontContent_ = 0;
  int backContent_ = 0;
  int frontChildren_ = 0;
  int backChildren_ = 0;
  std::shared_ptr<ILayer> intermediateLayer_;
  std::shared_ptr<ISurface> groupMask_;
  bool backPass_ = false;
  int charsetKind_ = 0;
  // Stamp of the last change of either children map.
  uint64_t structureStamp_ = nextChangeStamp();
  // The pictures of the front pass and of a back pass that differs from it.
  CPicture frontPicture_;
  CPicture backPicture_;
  int intermediateRedraws_ = 0;
  // The children an update pass holds while it runs.
  std::vector<std::shared_ptr<CLayerSet>> updateList_;
  bool updating_ = false;
};
