/*
 * Tests CMatrix2D, a 2D affine matrix with coefficients m00 m01 tx over m10 m11 ty. translate,
 * rotate and scale compose on the right, near-zero coefficients snap to exact zeros below
 * kTolerance, and equality allows that tolerance. transformRectToPolygon maps a CRect through such
 * a matrix into a Boost.Geometry ring. The helpers compare coefficients with exact float equality,
 * so only snapped results pass, and they sum intersection areas to compare shapes independently of
 * ring order.
 */
#include "foundation/matrix2d.h"

#include <gtest/gtest.h>

// Before any Boost.Geometry algorithm (see there).
#include "foundation/quiet_boost.h"

// g++ 12 reports a false maybe-uninitialized inside Boost.Geometry's rescaling
// when intersection is inlined at -O2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry/algorithms/area.hpp>
#include <boost/geometry/algorithms/intersection.hpp>
#include <boost/geometry/algorithms/within.hpp>
#pragma GCC diagnostic pop
#include <numbers>
#include <vector>

namespace {

// In float, the cosine of this angle is small but not zero, so rotate must snap it for the exact
// checks below.
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

void expectCoefficients(const CMatrix2D& m, float m00, float m01, float tx, float m10, float m11, float ty) {
  EXPECT_EQ(m00, m.m00);
  EXPECT_EQ(m01, m.m01);
  EXPECT_EQ(tx, m.tx);
  EXPECT_EQ(m10, m.m10);
  EXPECT_EQ(m11, m.m11);
  EXPECT_EQ(ty, m.ty);
}

// Ring points in stored order, including the repeated closing point.
std::vector<std::pair<float, float>> ringPoints(const PolygonF& p) {
  std::vector<std::pair<float, float>> out;
  for (const auto& pt : p.outer()) out.emplace_back(pt.x(), pt.y());
  return out;
}

// An intersection may split into several polygons; their areas are summed, so no overlap gives 0.
double intersectionArea(const PolygonF& a, const PolygonF& b) {
  std::vector<PolygonF> parts;
  boost::geometry::intersection(a, b, parts);
  double area = 0;
  for (const auto& part : parts) area += boost::geometry::area(part);
  return area;
}

}  // namespace

// A quarter turn maps (x, y) to (-y, x): m01 becomes -1 and m10 becomes 1.
TEST(Matrix2D, RightAngleRotationsSnapToExactZeros) {
  CMatrix2D m;
  m.rotate(kHalfPi);
  expectCoefficients(m, 0, -1, 0, 1, 0, 0);
  // Four quarter turns come back to exactly the identity.
  m.rotate(kHalfPi);
  m.rotate(kHalfPi);
  m.rotate(kHalfPi);
  expectCoefficients(m, 1, 0, 0, 0, 1, 0);
  EXPECT_FALSE(m.hasScaleOrRotation());
}

// m01 at exactly kTolerance is kept, while m10 at 0.99 of it and tx at 1e-9 become 0, so a value
// snaps only when its magnitude is below kTolerance.
TEST(Matrix2D, SnapIsStrictlyBelowTheTolerance) {
  CMatrix2D m;
  m.m01 = CMatrix2D::kTolerance;
  m.m10 = -CMatrix2D::kTolerance * 0.99f;
  m.tx = 1e-9f;
  m.snapToZero();
  expectCoefficients(m, 1, CMatrix2D::kTolerance, 0, 0, 1, 0);
}

TEST(Matrix2D, ComposesOnTheRight) {
  // translate, rotate, scale: a point is scaled, then rotated, then moved.
  CMatrix2D m;
  m.translate(100, 50);
  m.rotate(kHalfPi);
  m.scale(2, 2);
  // (3, 0) is scaled to (6, 0), rotated to (0, 6), then moved to (100, 56).
  const PointF p = m.transformPoint(3, 0);
  EXPECT_FLOAT_EQ(100, p.x());
  EXPECT_FLOAT_EQ(56, p.y());
  expectCoefficients(m, 0, -2, 100, 2, 0, 50);
  // Translating a scaled matrix moves by the scaled amount.
  CMatrix2D s;
  s.scale(2, 3);
  s.translate(1, 1);
  // The translation passes through the earlier scale: tx = 2 * 1 = 2 and ty = 3 * 1 = 3.
  expectCoefficients(s, 2, 0, 2, 0, 3, 3);
}

TEST(Matrix2D, InvertExactlyAndLeavesSingularAlone) {
  CMatrix2D m;
  m.scale(2, 4);
  m.invert();
  // Powers of two invert exactly: 2 becomes 0.5 and 4 becomes 0.25.
  expectCoefficients(m, 0.5f, 0, 0, 0, 0.25f, 0);

  CMatrix2D singular;
  singular.translate(3, 4);
  // A zero scale makes the determinant zero, so invert must leave every coefficient unchanged.
  singular.scale(0, 1);
  const CMatrix2D before(singular);
  singular.invert();
  expectCoefficients(singular, before.m00, before.m01, before.tx, before.m10, before.m11, before.ty);

  // Inverting undoes translation and rotation: points map back.
  CMatrix2D t;
  t.translate(10, -20);
  t.rotate(0.3f);
  t.scale(1.5f, 0.5f);
  // The flag true builds the inverse of t; false builds a plain copy, as the last check shows.
  const CMatrix2D inverse(t, true);
  const PointF there = t.transformPoint(7, 9);
  const PointF back = inverse.transformPoint(there.x(), there.y());
  EXPECT_NEAR(7, back.x(), 1e-4);
  EXPECT_NEAR(9, back.y(), 1e-4);
  EXPECT_EQ(t, CMatrix2D(t, false));
}

TEST(Matrix2D, ComparisonsUseTheTolerance) {
  CMatrix2D a, b;
  a.tx = 5;
  b.tx = 5 + 1e-08f;
  // A difference of 1e-8 falls within the tolerance but 2e-7 does not, which places kTolerance
  // between the two.
  EXPECT_TRUE(a == b);
  CMatrix2D c, d;
  d.tx = 2e-07f;
  EXPECT_TRUE(c != d);
  EXPECT_FALSE(c.equals(d, false));
  CMatrix2D e;
  e.translate(40, -7);
  // With true, equals compares only the linear part, so a pure translation matches the identity.
  EXPECT_TRUE(e.equals(CMatrix2D(), true));
  EXPECT_FALSE(e.equals(CMatrix2D(), false));
}

TEST(Matrix2D, HasScaleOrRotationIgnoresTranslationAndTolerance) {
  CMatrix2D m;
  m.translate(5, 6);
  EXPECT_FALSE(m.hasScaleOrRotation());
  // 1.0001 differs from 1 by more than the tolerance, so it counts as a scale.
  m.scale(1.0001f, 1);
  EXPECT_TRUE(m.hasScaleOrRotation());
  m.setIdentity();
  expectCoefficients(m, 1, 0, 0, 0, 1, 0);
}

TEST(TransformRectToPolygon, IdentityRingUsesInclusiveEdges) {
  const PolygonF p = transformRectToPolygon(CRect(0, 0, 10, 10, true), CMatrix2D());
  // With the flag true, the ring's far corners lie at 9, not 10, giving a 9 by 9 area of 81.
  const std::vector<std::pair<float, float>> expected = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}};
  EXPECT_EQ(expected, ringPoints(p));
  EXPECT_FLOAT_EQ(81, boost::geometry::area(p));
}

TEST(TransformRectToPolygon, AreasAndIntersectionsWorkInEveryOrientation) {
  const PolygonF square = transformRectToPolygon(CRect(0, 0, 10, 10, true), CMatrix2D());
  const PolygonF other = transformRectToPolygon(CRect(5, 5, 15, 15, false), CMatrix2D());
  // The two rectangles overlap from 5 to 9 on each axis: 4 * 4 = 16.
  EXPECT_FLOAT_EQ(16, intersectionArea(square, other));

  // Mirroring reverses the ring; it must still have a positive area and
  // intersect like the plain one.
  CMatrix2D mirror;
  mirror.translate(9, 0);
  // x becomes 9 - x, which maps 0..9 back onto 9..0: the same square with its winding reversed.
  mirror.scale(-1, 1);
  const PolygonF mirrored = transformRectToPolygon(CRect(0, 0, 10, 10, true), mirror);
  EXPECT_FLOAT_EQ(81, boost::geometry::area(mirrored));
  EXPECT_FLOAT_EQ(16, intersectionArea(mirrored, other));

  CMatrix2D turned;
  turned.rotate(kHalfPi);
  // The square turns to x in -9..0 and y in 0..9. It contains (-4, 4) and never reaches x ≥ 5, so
  // its overlap with other is 0.
  const PolygonF rotated = transformRectToPolygon(CRect(0, 0, 10, 10, true), turned);
  EXPECT_FLOAT_EQ(81, boost::geometry::area(rotated));
  EXPECT_TRUE(boost::geometry::within(PointF(-4, 4), rotated));
  EXPECT_FLOAT_EQ(0, intersectionArea(rotated, other));
}
