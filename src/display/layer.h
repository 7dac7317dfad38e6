// A bitmap layer: one surface shown as a display object, with an optional
// 8-bit mask, a colour key, a rule-image transition, a click threshold, six
// mouse events and dragging. It composes itself onto the renderer's current
// target in software with the pixel kernels.
#pragma once

#include <array>
#include <memory>

#include "display/display_object.h"
#include "graphics/renderer.h"
#include "graphics/surface.h"

class CInputBase;

class CLayer : public ILayer, public CDisplayObject {
 public:
  explicit CLayer(std::shared_ptr<IGraphicsRenderer> renderer);
  ~CLayer() override = default;

  // Without a surface 0; otherwise the clip's size where it has one, else
  // the surface's, each side decided by itself.
  int getWidth() const override;
  int getHeight() const override;
  int getRight() const override;
  int getBottom() const override;
  std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
  void setVisible(bool visible) override;

  std::shared_ptr<ISurface> getSurface() const override { return surface_; }
  std::shared_ptr<ISurface> getMaskSurface() const override { return maskSurface_; }
  int getColorKey() const override { return colorKey_; }
  void getRuleTransition(int& vague, int& threshold) const override;
  int getClickableThreshold() const override { return clickableThreshold_; }
  bool isDraggable() const override { return draggable_; }
  CRect getDragArea() const override { return dragArea_; }
  Handler getEventHandler(EVENT_TYPE type) const override;
  bool isEventEnabled(EVENT_TYPE type) const override;
  // Drops the mask and the composite.
  void setSurface(std::shared_ptr<ISurface> surface) override;
  // Taken only as a mask of the size of a 24- or 32-bit surface and of a
  // format takesMaskBits accepts (8-bit here); anything else changes nothing.
  void setMaskSurface(std::shared_ptr<ISurface> mask) override;
  void setColorKey(int key) override;
  void setRuleTransition(int vague, int threshold) override;
  void setClickableThreshold(int threshold) override { clickableThreshold_ = threshold; }
  void setDraggable(bool draggable) override { draggable_ = draggable; }
  void setDragArea(const IRect& area) override { dragArea_.set(area); }
  void setEventHandler(EVENT_TYPE type, Handler handler) override;
  void setEventEnabled(EVENT_TYPE type, bool enabled) override;
  void beginDrag() override;

  // The picture last composed for the software path, and where it lies on
  // the render target (inclusive edges).
  std::shared_ptr<ISurface> getComposite() const { return composite_; }
  const CRect& getCompositeRect() const { return compositeRect_; }
  void setRolloutHandler(Handler handler) { setEventHandler(ROLLOUT, std::move(handler)); }
  // The mouse is over a pixel of the layer whose alpha reaches the click
  // threshold (24-bit pixels count as opaque).
  bool hitTest() const;
  // Resamples the layer into a screen-aligned picture covering only the
  // visible part of its bounds; reuses the old one when the layer only moved.
  void updateComposite(const CMatrix2D& world, int dirtyFlags, bool smooth);
  // Turns the mask into the alpha of the rule transition's current step.
  void updateRuleAlpha();
  // The rule levels to alphas for the current vague and threshold; true when
  // they changed.
  bool updateRuleTable();
  // Replaces the input object the events read (tests; the process-wide
  // object otherwise).
  void setInput(CInputBase* input) { input_ = input; }

  // The alpha a rule transition gives mask value g: 255 up to threshold -
  // vague, 0 from threshold + vague, a linear edge between.
  static int ruleAlpha(int g, int vague, int threshold);

 protected:
  CLayer(const CLayer&) = default;

  void updateMatrix() override;
  void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;
  void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;

  IGraphicsRenderer* renderer() const { return renderer_.get(); }
  const std::shared_ptr<IGraphicsRenderer>& sharedRenderer() const { return renderer_; }
  virtual bool takesMaskBits(ISurface::PIXEL_BITS bits) const { return bits == ISurface::PIXEL_BITS_8; }
  // The mask the picture is drawn through: the rule alpha during a rule
  // transition, else the mask (null without one).
  ISurface* activeMask() const;
  // The colour key (0xRRGGBB) that a masked colour-key layer turns into its
  // composite's alpha; -1 when the composite carries no key.
  int64_t keyInComposite() const;
  bool isDragging() const { return dragStartMouse_.getX() != -1 || dragStartMouse_.getY() != -1; }

 private:
  bool hasEvent(EVENT_TYPE type) const { return handlers_[type] && enabled_[type]; }
  void fire(EVENT_TYPE type) const {
    if (hasEvent(type)) handlers_[type]();
  }
  // Builds the resampled composite. True on failure (it cannot be made).
  [[nodiscard]] bool buildResampled(const CMatrix2D& world, bool smooth);
  // Clips the composite's rectangle to the render target; true when nothing
  // of it is visible.
  [[nodiscard]] bool clipCompositeToTarget();
  // The same picture for a masked layer placed at whole pixels, neither
  // scaled nor turned nor clipped, inside the target: each row in one pass
  // (a rule transition's every frame). True on failure: the layer is not
  // such, and nothing was made.
  [[nodiscard]] bool composeMasked(const CMatrix2D& world);
  bool fitsOnePass(const CMatrix2D& world) const;

  std::shared_ptr<IGraphicsRenderer> renderer_;
  CInputBase* input_;
  std::shared_ptr<ISurface> surface_;
  std::shared_ptr<ISurface> maskSurface_;
  std::shared_ptr<ISurface> ruleAlphaSurface_;
  int colorKey_ = 0;
  int vague_ = -1;
  int threshold_ = 0;
  int clickableThreshold_ = 0;
  bool draggable_ = false;
  CRect dragArea_;
  std::array<Handler, kEventTypeCount> handlers_;
  std::array<bool, kEventTypeCount> enabled_{true, true, true, true, true, true};
  bool mouseInside_ = false;
  CPoint dragStartMouse_{-1, -1};
  CPoint dragStartPos_;
  CMatrix2D inverseWorldMatrix_;
  CRect compositeRect_;
  std::shared_ptr<ISurface> composite_;
  // The world matrix the composite was made for; only its turn and scale
  // count. The update pass, which runs first in a frame, is the one that
  // sees a parent turn or stop turning, so the draw pass cannot rely on the
  // redraw bit to learn that the composite no longer fits.
  CMatrix2D compositeMatrix_;
  bool matrixChanged_ = false;
  bool compositeClipped_ = false;
  // The write counts of the surface and mask the composite was made from:
  // pixel edits make it again even without a redraw bit.
  uint64_t compositeSourceVersion_ = 0;
  uint64_t compositeMaskVersion_ = 0;
  // The colour key turned into the composite's alpha (a masked colour-key
  // layer), -1 for none.
  int64_t compositeKey_ = -1;
  // What the rule-alpha surface was last computed from.
  std::array<uint8_t, 256> ruleTable_{};
  int ruleTableVague_ = -2;
  int ruleTableThreshold_ = 0;
  uint64_t ruleMaskStamp_ = 0;
  const ISurface* ruleMask_ = nullptr;
  // This draw takes the rule levels straight from the mask through the
  // table (the rule-alpha surface is not made); and the last draw did.
  bool onePassRule_ = false;
  bool lastOnePassRule_ = false;
};

// Makes the renderers' createLayer give layers of their kind: CGpuLayer
// objects for a renderer that draws quads, CLayer objects for the others.
// Called once at start-up, before the stage is built.
void installLayers();
