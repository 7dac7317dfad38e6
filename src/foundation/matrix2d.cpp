/*
 * Implements the display tree's 2 x 3 affine transform. Translate, scale and rotate fold a new
 * step into the existing coefficients, and invert replaces the linear part with its inverse and
 * maps the translation back through it; each of these ends with snapToZero. Equality compares
 * within the tolerance, and the rectangle mapping builds a ring oriented for Boost.Geometry.
 */
#include "foundation/matrix2d.h"

// Before any Boost.Geometry algorithm (see there).
#include "foundation/quiet_boost.h"

#include <boost/geometry/algorithms/append.hpp>
#include <boost/geometry/algorithms/correct.hpp>
#include <cmath>

CMatrix2D::CMatrix2D(const CMatrix2D& other, bool invert) : CMatrix2D(other) {
  if (invert) this->invert();
}

void CMatrix2D::setIdentity() { *this = CMatrix2D(); }

void CMatrix2D::translate(float x, float y) {
  // The offset goes through the current linear part: after scale(2, 2), translate(1, 0) raises tx
  // by 2, not 1.
  tx += m00 * x + m01 * y;
  ty += m10 * x + m11 * y;
  snapToZero();
}

void CMatrix2D::scale(float sx, float sy) {
  m00 *= sx;
  m10 *= sx;
  m01 *= sy;
  m11 *= sy;
  snapToZero();
}

void CMatrix2D::rotate(float angle) {
  // Single-precision trigonometry on purpose: the residue of cosf at a right
  // angle (about -4.4e-08) is what snapping is tuned to remove.
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // The old coefficients are kept because m00 and m10 are overwritten before m01 and m11 need
  // them.
  const float a = m00, b = m01, d = m10, e = m11;
  m00 = a * c + b * s;
  m01 = b * c - a * s;
  m10 = d * c + e * s;
  m11 = e * c - d * s;
  snapToZero();
}

void CMatrix2D::invert() {
  // The products are taken in double to limit cancellation; only an exactly zero determinant
  // counts as singular.
  const float det = static_cast<float>(double{m00} * m11 - double{m01} * m10);
  if (det == 0.0f) return;
  const float inv = 1.0f / det;
  const CMatrix2D old(*this);
  // The new translation is minus the inverse linear part applied to the old one: for m00 = m11 = 2
  // and tx = 4, det is 4 and tx becomes (0 - 8) * 0.25 = -2.
  tx = static_cast<float>((double{old.m01} * old.ty - double{old.m11} * old.tx) * inv);
  ty = static_cast<float>((double{old.m10} * old.tx - double{old.m00} * old.ty) * inv);
  m00 = old.m11 * inv;
  m01 = -old.m01 * inv;
  m10 = -old.m10 * inv;
  m11 = old.m00 * inv;
  snapToZero();
}

void CMatrix2D::snapToZero() {
  for (float* v : {&m00, &m01, &tx, &m10, &m11, &ty})
    if (std::fabs(*v) < kTolerance) *v = 0.0f;
}

namespace {

bool near(float a, float b) { return std::fabs(a - b) < CMatrix2D::kTolerance; }

}  // namespace

bool CMatrix2D::operator==(const CMatrix2D& other) const {
  // The recursion with equals ends because this call passes true.
  return equals(other, true) && near(tx, other.tx) && near(ty, other.ty);
}

bool CMatrix2D::equals(const CMatrix2D& other, bool linearOnly) const {
  if (!linearOnly) return *this == other;
  return near(m00, other.m00) && near(m01, other.m01) && near(m10, other.m10) && near(m11, other.m11);
}

bool CMatrix2D::hasScaleOrRotation() const {
  // Compares exactly, not within the tolerance.
  return !(m00 == 1.0f && m01 == 0.0f && m10 == 0.0f && m11 == 1.0f);
}

PointF CMatrix2D::transformPoint(float x, float y) const {
  return PointF(m00 * x + m01 * y + tx, m10 * x + m11 * y + ty);
}

PolygonF transformRectToPolygon(const IRect& rect, const CMatrix2D& m) {
  const auto left = static_cast<float>(rect.getX()), top = static_cast<float>(rect.getY());
  const auto right = static_cast<float>(rect.getRight()), bottom = static_cast<float>(rect.getBottom());
  PolygonF polygon;
  auto& ring = polygon.outer();
  ring.push_back(m.transformPoint(left, top));
  ring.push_back(m.transformPoint(right, top));
  ring.push_back(m.transformPoint(right, bottom));
  ring.push_back(m.transformPoint(left, bottom));
  // PolygonF rings are closed, so the first corner is repeated at the end.
  ring.push_back(ring.front());
  // A mirroring transform reverses the ring; Boost.Geometry would then see a
  // negative area and empty intersections.
  boost::geometry::correct(polygon);
  return polygon;
}
