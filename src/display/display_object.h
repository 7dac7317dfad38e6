// The base of every display class: stores the properties, keeps the dirty
// flags, turns the properties into a world matrix and runs the update and
// draw passes, handing each to a hook the subclasses fill.
#pragma once

#include "graphics/display_object_interface.h"

class CDisplayObject : public virtual IDisplayObject {
 public:
  CDisplayObject() = default;
  ~CDisplayObject() override = default;

  int getX() const override { return x_; }
  int getY() const override { return y_; }
  // Inclusive edges; 0 for an object without content.
  int getRight() const override { return getWidth() == 0 ? 0 : x_ + getWidth() - 1; }
  int getBottom() const override { return getHeight() == 0 ? 0 : y_ + getHeight() - 1; }
  int getWidth() const override { return 0; }
  int getHeight() const override { return 0; }
  std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
  void update(const CMatrix2D& parent, float alpha) override { render(parent, alpha, false); }
  void draw(const CMatrix2D& parent, float alpha) override { render(parent, alpha, true); }

  int getAlpha() const override { return alpha_; }
  int getOriginX() const override { return originX_; }
  int getOriginY() const override { return originY_; }
  int getScaleX() const override { return scaleX_; }
  int getScaleY() const override { return scaleY_; }
  int getRotation() const override { return rotation_; }
  bool getFlipX() const override { return flipX_; }
  bool getFlipY() const override { return flipY_; }
  const CRect& getClipRect() const override { return clipRect_; }
  int getMode() const override { return mode_; }
  bool isVisible() const override { return visible_; }
  int getDirtyFlags() const override { return dirtyFlags_; }

  // Alpha and visibility set no dirty bit: the passes apply them, and a fade
  // must not make anything rebuild its picture. The rotation is reduced by
  // the remainder of division by 360 (-30 stays -30, 370 is 10).
  ORVENDA_DISPLAY_OBJECT_SETTERS(ORVENDA_OVERRIDE_DISPLAY_OBJECT_SETTER)
  void collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const override;
  uint64_t getChangeStamp() const override { return changeStamp_; }

  const CMatrix2D& getWorldMatrix() const { return worldMatrix_; }

 protected:
  CDisplayObject(const CDisplayObject&) = default;
  CDisplayObject& operator=(const CDisplayObject&) = default;

  // Post-multiplies the object's own transform onto m.
  virtual void computeLocalMatrix(CMatrix2D& m) const;
  virtual void render(const CMatrix2D& parent, float alpha, bool drawPass);
  virtual void updateMatrix();
  virtual void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
    (void)world;
    (void)alpha;
    (void)dirtyFlags;
  }
  virtual void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
    (void)world;
    (void)alpha;
    (void)dirtyFlags;
  }
  // Records a change for holders that compare stamps.
  void touch() { changeStamp_ = nextChangeStamp(); }
  void clearDirtyFlags(int bits) { dirtyFlags_ &= ~bits; }
  // The world matrix of this pass, for hooks that move the object while it
  // runs (drags).
  CMatrix2D& worldMatrix() { return worldMatrix_; }

 private:
  int x_ = 0;
  int y_ = 0;
  int alpha_ = 255;
  int originX_ = 0;
  int originY_ = 0;
  int scaleX_ = 0x10000;
  int scaleY_ = 0x10000;
  int rotation_ = 0;
  bool flipX_ = false;
  bool flipY_ = false;
  CRect clipRect_;
  int mode_ = MODE_NORMAL;
  bool visible_ = true;
  int dirtyFlags_ = DIRTY_MATRIX | DIRTY_REDRAW;
  CMatrix2D worldMatrix_;
  CMatrix2D parentMatrix_;
  uint64_t changeStamp_ = nextChangeStamp();
};
