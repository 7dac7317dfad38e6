/*
 * Tests for point and rectangle value types and for clipBlitRects, which matches two rectangles
 * for a copy. A CRect keeps inclusive edges: built with true, the last two arguments are width and
 * height and right = x + w - 1; built with false, they are the right and bottom edges. The edge
 * setters either resize, keeping the opposite edge, or move, keeping the size. clipBlitRects
 * returns offsets into each rectangle plus a common size, or valid false when nothing overlaps.
 */
#include "foundation/rect.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Checks all four edges and both sizes at once, so each case states the full derived state.
void expectRect(const CRect& r, int left, int top, int right, int bottom, int width, int height) {
  EXPECT_EQ(left, r.getX());
  EXPECT_EQ(top, r.getY());
  EXPECT_EQ(right, r.getRight());
  EXPECT_EQ(bottom, r.getBottom());
  EXPECT_EQ(width, r.getWidth());
  EXPECT_EQ(height, r.getHeight());
}

// Shorthand for the width-and-height form, so 5 wide starting at 10 ends at 14.
CRect bySize(int x, int y, int w, int h) { return CRect(x, y, w, h, true); }

}  // namespace

TEST(Point, DefaultsAndSetters) {
  CPoint p;
  EXPECT_EQ(0, p.getX());
  p.setX(3);
  p.setY(-4);
  const CPoint copy(p);
  EXPECT_EQ(3, copy.getX());
  EXPECT_EQ(-4, copy.getY());
}

TEST(Rect, ConstructionKeepsInclusiveEdges) {
  expectRect(CRect(), 0, 0, 0, 0, 0, 0);
  const CRect a(10, 20, 5, 4, true);
  expectRect(a, 10, 20, 14, 23, 5, 4);
  EXPECT_EQ(20, a.getArea());
  const CRect b(10, 20, 14, 23, false);
  EXPECT_TRUE(a.equals(b));
  // A 1 by 1 rectangle has right equal to left.
  expectRect(bySize(5, 5, 1, 1), 5, 5, 5, 5, 1, 1);
  const IRect& asInterface = a;
  expectRect(CRect(asInterface), 10, 20, 14, 23, 5, 4);
}

// Without true a setter keeps the far edge: setLeft(12) on 10..14 leaves width 14 - 12 + 1 = 3.
// With true it keeps the size and shifts the other edge, so right becomes 16.
TEST(Rect, EdgeSettersMoveOrResize) {
  CRect r = bySize(10, 20, 5, 4);
  r.setLeft(12);
  expectRect(r, 12, 20, 14, 23, 3, 4);
  r = bySize(10, 20, 5, 4);
  r.setLeft(12, true);
  expectRect(r, 12, 20, 16, 23, 5, 4);
  r = bySize(10, 20, 5, 4);
  r.setTop(18);
  expectRect(r, 10, 18, 14, 23, 5, 6);
  r.setTop(0, true);
  expectRect(r, 10, 0, 14, 5, 5, 6);
  r = bySize(10, 20, 5, 4);
  // Right one below left gives width 0, which hasArea rejects.
  r.setRight(9);
  expectRect(r, 10, 20, 9, 23, 0, 4);
  EXPECT_FALSE(r.hasArea());
  r = bySize(10, 20, 5, 4);
  r.setRight(30, true);
  expectRect(r, 26, 20, 30, 23, 5, 4);
  r.setBottom(40);
  expectRect(r, 26, 20, 30, 40, 5, 21);
  r.setBottom(10, true);
  expectRect(r, 26, -10, 30, 10, 5, 21);
  // setWidth(-3) puts right at 26 - 3 - 1 = 22 and setHeight(2) puts bottom at -10 + 2 - 1 = -9; a
  // negative width has no area.
  r.setWidth(-3);
  r.setHeight(2);
  expectRect(r, 26, -10, 22, -9, -3, 2);
  EXPECT_FALSE(r.hasArea());
}

TEST(Rect, SetTakesEdgesAndIntersection) {
  CRect r = bySize(100, 100, 1, 1);
  r.set(bySize(-5, 7, 10, 3));
  expectRect(r, -5, 7, 4, 9, 10, 3);

  CRect i;
  i.setIntersection(bySize(0, 0, 10, 10), bySize(5, 5, 10, 10));
  expectRect(i, 5, 5, 9, 9, 5, 5);
  i.setIntersection(bySize(0, 0, 10, 10), bySize(20, 0, 10, 10));
  EXPECT_FALSE(i.hasArea());
  // Either argument may be the rectangle itself.
  CRect self = bySize(0, 0, 10, 10);
  self.setIntersection(self, bySize(5, 5, 10, 10));
  expectRect(self, 5, 5, 9, 9, 5, 5);
}

TEST(Rect, ExtremeValuesWrapInsteadOfOverflowing) {
  // INT_MAX + 2 - 1 wraps to INT_MIN instead of being undefined.
  CRect r = bySize(INT_MAX, INT_MIN, 2, 2);
  EXPECT_EQ(INT_MIN, r.getRight());
  EXPECT_EQ(INT_MIN + 1, r.getBottom());
  const CRect wide(INT_MIN, 0, INT_MAX, 0, false);
  EXPECT_EQ(0, wide.getWidth());  // 2^32 wraps
  // Area is computed in 64 bits, so INT_MAX squared still fits.
  EXPECT_EQ(int64_t{INT_MAX} * INT_MAX, bySize(0, 0, INT_MAX, INT_MAX).getArea());
}

TEST(ClipBlitRects, OverlapsAndMisses) {
  // firstX is 5 - 0 into the first rectangle and secondX is 5 - 5 into the second; the shared
  // width is 5.
  CBlitClip c = clipBlitRects(bySize(0, 0, 10, 10), bySize(5, 5, 10, 10));
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(5, c.firstX);
  EXPECT_EQ(5, c.firstY);
  EXPECT_EQ(0, c.secondX);
  EXPECT_EQ(0, c.secondY);
  EXPECT_EQ(5, c.width);
  EXPECT_EQ(5, c.height);

  EXPECT_FALSE(clipBlitRects(bySize(0, 0, 10, 10), bySize(50, 50, 10, 10)).valid);
  // Touching: right of one is the left of the other minus one.
  EXPECT_FALSE(clipBlitRects(bySize(0, 0, 10, 10), bySize(10, 0, 10, 10)).valid);
  EXPECT_FALSE(clipBlitRects(bySize(0, 0, 10, 10), bySize(0, 10, 10, 10)).valid);
}

TEST(ClipBlitRects, ClipRectanglesInOwnCoordinates) {
  const CRect screen = bySize(0, 0, 100, 100);
  const CRect clip = bySize(10, 10, 20, 20);
  CBlitClip c = clipBlitRects(screen, screen, nullptr, &clip);
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(10, c.firstX);
  EXPECT_EQ(10, c.firstY);
  EXPECT_EQ(10, c.secondX);
  EXPECT_EQ(10, c.secondY);
  EXPECT_EQ(20, c.width);
  EXPECT_EQ(20, c.height);

  // A clip starting left of the rectangle caps only the width.
  const CRect overhang = bySize(-5, 0, 20, 100);
  c = clipBlitRects(screen, screen, &overhang, nullptr);
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(0, c.firstX);
  EXPECT_EQ(20, c.width);
  EXPECT_EQ(100, c.height);

  // Offsets come from the rectangles as given, both clips applied.
  const CRect src = bySize(50, 50, 100, 100);
  const CRect srcClip = bySize(30, 40, 10, 10);
  const CRect dstClip = bySize(70, 85, 100, 100);
  // Each clip is local to its rectangle: srcClip spans global 80..89 by 90..99, dstClip 70..99 by
  // 85..99. Their overlap gives offsets 30 and 40 into src, 80 and 90 into screen, and a 10 by 10
  // size.
  c = clipBlitRects(src, screen, &srcClip, &dstClip);
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(30, c.firstX);
  EXPECT_EQ(40, c.firstY);
  EXPECT_EQ(80, c.secondX);
  EXPECT_EQ(90, c.secondY);
  EXPECT_EQ(10, c.width);
  EXPECT_EQ(10, c.height);

  // Clips entirely outside their rectangle.
  for (const CRect& outside :
       {bySize(100, 0, 5, 5), bySize(0, 100, 5, 5), bySize(-10, 0, 10, 5), bySize(0, -10, 5, 10)}) {
    EXPECT_FALSE(clipBlitRects(screen, screen, &outside, nullptr).valid);
    EXPECT_FALSE(clipBlitRects(screen, screen, nullptr, &outside).valid);
  }
  // A clip with zero width refuses the copy even though it lies inside.
  const CRect empty = bySize(5, 5, 0, 5);
  EXPECT_FALSE(clipBlitRects(screen, screen, &empty, nullptr).valid);
}

TEST(ClipBlitRects, ExtremeEdgesNeitherOverflowNorWrap) {
  // Right edges past INT_MAX wrap in a CRect; the clipping must not take
  // the wrapped edge for a real one and must not overflow.
  const CRect farRight = bySize(INT_MAX - 4, 0, 10, 10);
  EXPECT_FALSE(clipBlitRects(farRight, bySize(0, 0, 10, 10)).valid);
  const CRect huge(INT_MIN, INT_MIN, INT_MAX, INT_MAX, false);
  // huge spans every int, though its CRect width wraps to 0; clipping still finds the overlap at
  // the far right.
  CBlitClip c = clipBlitRects(huge, bySize(INT_MAX - 1, INT_MAX - 1, 2, 2));
  ASSERT_TRUE(c.valid);
  EXPECT_EQ(2, c.width);
  EXPECT_EQ(0, c.secondX);
  EXPECT_EQ(INT_MAX, c.firstX);  // 2^32 - 2 does not fit; clamped
  const CRect bigClip = bySize(INT_MAX, INT_MAX, INT_MAX, INT_MAX);
  // The clip starts at INT_MAX inside a 10-wide rectangle, so nothing is left to copy.
  EXPECT_FALSE(clipBlitRects(bySize(0, 0, 10, 10), bySize(0, 0, 10, 10), &bigClip, nullptr).valid);
}
