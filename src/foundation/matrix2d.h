// The affine transform of the display tree: a 2 x 3 matrix of single-precision
// floats. Every composing operation snaps coefficients that are tinier than
// the tolerance to zero, so that right-angle rotations give exact zeros and
// matrices built from them compare exactly.
#pragma once

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include "foundation/rect.h"

using PointF = boost::geometry::model::d2::point_xy<float>;
// Closed rings whose points run clockwise on the screen, where y grows
// downwards: in Boost.Geometry's y-up terms that is counter-clockwise.
using PolygonF = boost::geometry::model::polygon<PointF, false, true>;

class CMatrix2D {
 public:
  // 2 to the power -23.
  static constexpr float kTolerance = 1.1920928955078125e-07f;

  CMatrix2D() = default;
  CMatrix2D(const CMatrix2D&) = default;
  CMatrix2D& operator=(const CMatrix2D&) = default;
  // A copy of other, inverted when invert is true.
  CMatrix2D(const CMatrix2D& other, bool invert);
  virtual ~CMatrix2D() = default;

  void setIdentity();
  // Each composing operation multiplies on the right: it acts on points
  // before the transform already held.
  void translate(float x, float y);
  void scale(float sx, float sy);
  // Radians.
  void rotate(float angle);
  // A singular matrix is left as it is.
  void invert();
  // Coefficients strictly below the tolerance in magnitude become zero.
  void snapToZero();

  // Each coefficient within the tolerance.
  bool operator==(const CMatrix2D& other) const;
  bool operator!=(const CMatrix2D& other) const { return !(*this == other); }
  // linearOnly ignores the translation.
  bool equals(const CMatrix2D& other, bool linearOnly) const;
  // False only for exactly m00 = m11 = 1 and m01 = m10 = 0.
  bool hasScaleOrRotation() const;
  PointF transformPoint(float x, float y) const;

  // (x, y) maps to (m00 x + m01 y + tx, m10 x + m11 y + ty).
  float m00 = 1, m01 = 0, tx = 0;
  float m10 = 0, m11 = 1, ty = 0;
};

// The four corners of rect (with its inclusive right and bottom edges)
// mapped through m, as a closed ring starting at the mapped top-left corner.
// The ring is put into the orientation Boost.Geometry expects for PolygonF,
// so mirrored transforms give positive areas and working intersections too.
PolygonF transformRectToPolygon(const IRect& rect, const CMatrix2D& m);
