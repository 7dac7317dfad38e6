/*
 * Keeps a display object's properties and turns them into a world matrix. Each setter ignores an
 * unchanged value; otherwise it sets dirty bits and takes a new change stamp. render adds matrix
 * and redraw bits when the parent matrix changes and rebuilds the world matrix when needed. It
 * then runs onUpdate or onDraw with the combined alpha. Only a completed draw clears DIRTY_REDRAW.
 */
#include "display/display_object.h"

namespace {

// The single-precision value of pi, as the rotation has always used it.
constexpr double kPi = 3.1415927410125732;

}  // namespace

std::shared_ptr<IDisplayObject> CDisplayObject::clone(bool copyState) const {
  if (copyState) return std::shared_ptr<CDisplayObject>(new CDisplayObject(*this));
  return std::make_shared<CDisplayObject>();
}

// An equal value changes nothing, not even the stamp.
#define ORVENDA_SETTER(name, field, type, bits) \
  void CDisplayObject::name(type value) {      \
    if (field == value) return;                \
    field = value;                             \
    dirtyFlags_ |= (bits);                     \
    touch();                                   \
  }

ORVENDA_SETTER(setX, x_, int, DIRTY_MATRIX)
ORVENDA_SETTER(setY, y_, int, DIRTY_MATRIX)
ORVENDA_SETTER(setAlpha, alpha_, int, 0)
ORVENDA_SETTER(setOriginX, originX_, int, DIRTY_MATRIX)
ORVENDA_SETTER(setOriginY, originY_, int, DIRTY_MATRIX)
ORVENDA_SETTER(setScaleX, scaleX_, int, DIRTY_MATRIX | DIRTY_REDRAW)
ORVENDA_SETTER(setScaleY, scaleY_, int, DIRTY_MATRIX | DIRTY_REDRAW)
ORVENDA_SETTER(setFlipX, flipX_, bool, DIRTY_MATRIX | DIRTY_REDRAW)
ORVENDA_SETTER(setFlipY, flipY_, bool, DIRTY_MATRIX | DIRTY_REDRAW)
ORVENDA_SETTER(setVisible, visible_, bool, 0)
#undef ORVENDA_SETTER

void CDisplayObject::setRotation(int degrees) {
  degrees %= 360;
  // Compared after reduction, so setting 370 when the rotation is 10 changes nothing.
  if (rotation_ == degrees) return;
  rotation_ = degrees;
  dirtyFlags_ |= DIRTY_MATRIX | DIRTY_REDRAW;
  touch();
}

void CDisplayObject::setClipRect(const IRect& clip) {
  // Only the four edges are compared; equal edges cause no redraw.
  if (clipRect_.getX() == clip.getX() && clipRect_.getY() == clip.getY() && clipRect_.getRight() == clip.getRight() &&
      clipRect_.getBottom() == clip.getBottom())
    return;
  clipRect_.set(clip);
  dirtyFlags_ |= DIRTY_REDRAW;
  touch();
}

void CDisplayObject::setMode(int mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  // Only entering colour-key mode sets a bit; leaving it just takes a new stamp.
  if (mode == MODE_COLORKEY) dirtyFlags_ |= DIRTY_COLORKEY;
  touch();
}

void CDisplayObject::addDirtyFlags(int bits) {
  dirtyFlags_ |= bits;
  touch();
}

// Rotation, scale and flips pivot on the origin: move there, transform, move back. A scale of
// 0x18000 is 1.5.
void CDisplayObject::computeLocalMatrix(CMatrix2D& m) const {
  m.translate(static_cast<float>(x_), static_cast<float>(y_));
  m.translate(static_cast<float>(originX_), static_cast<float>(originY_));
  // Degrees to radians: 90 gives 90 / 180 x pi.
  if (rotation_ != 0) m.rotate(static_cast<float>(rotation_ / 180.0 * kPi));
  m.scale(static_cast<float>(scaleX_ / 65536.0), static_cast<float>(scaleY_ / 65536.0));
  if (flipX_) m.scale(-1, 1);
  if (flipY_) m.scale(1, -1);
  m.translate(static_cast<float>(-originX_), static_cast<float>(-originY_));
}

void CDisplayObject::updateMatrix() {
  worldMatrix_ = parentMatrix_;
  computeLocalMatrix(worldMatrix_);
  dirtyFlags_ &= ~DIRTY_MATRIX;
}

void CDisplayObject::render(const CMatrix2D& parent, float alpha, bool drawPass) {
  // A fixed-point scale of 0 or below skips the whole pass, matrix update and hooks included.
  if (scaleX_ < 1 || scaleY_ < 1) return;
  int bits = dirtyFlags_;
  if (parent != parentMatrix_) {
    bits |= DIRTY_MATRIX;
    // A parent change that equals(..., true) still accepts rebuilds the matrix without asking for
    // a redraw.
    if (!parent.equals(parentMatrix_, true)) bits |= DIRTY_REDRAW;
    parentMatrix_ = parent;
  }
  if ((bits & DIRTY_MATRIX) != 0) updateMatrix();
  if (!visible_) return;
  // Alpha scales on 0..255: a parent alpha of 255 with alpha_ 128 gives 128.
  const float a = alpha * static_cast<float>(alpha_) / 255.0f;
  if (!drawPass) {
    onUpdate(worldMatrix_, a, bits);
    return;
  }
  // Below the tolerance nothing draws and DIRTY_REDRAW stays set for a later visible draw.
  if (a >= CMatrix2D::kTolerance) {
    onDraw(worldMatrix_, a, bits);
    dirtyFlags_ &= ~DIRTY_REDRAW;
  }
}

void CDisplayObject::collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const {
  CMatrix2D m = parent;
  // With parentOnly the object's own transform is left out.
  if (!parentOnly) computeLocalMatrix(m);
  const int width = getWidth();
  const int height = getHeight();
  // An object without content adds no polygon.
  if (width == 0 || height == 0) return;
  polygons.push_back(transformRectToPolygon(CRect(0, 0, width, height, true), m));
}
