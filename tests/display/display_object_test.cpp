/*
 * Checks CDisplayObject through a probe subclass that records every update and draw hook call with
 * the dirty bits and alpha it received. The tests cover the values the setters store, the dirty
 * bits and change stamp a setter raises, which passes are skipped, the order in which the world
 * matrix applies its properties, cloning, and bounds collection. Each case builds a fresh object.
 * In the setter table, one update pass and one draw pass run first, so every case starts from zero
 * dirty bits.
 */
#include "display/display_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Counts the hook calls and keeps what they were given.
class ProbeObject : public CDisplayObject {
 public:
  int getWidth() const override { return width; }
  int getHeight() const override { return height; }
  // The three vectors grow in step, one entry per hook call, so bits[i] and alphas[i] belong to
  // calls[i].
  std::vector<std::string> calls;
  std::vector<int> bits;
  std::vector<float> alphas;
  // Content size returned by getWidth and getHeight; a test sets width to 0 to make the content
  // empty.
  int width = 10;
  int height = 10;

 protected:
  void onUpdate(const CMatrix2D&, float alpha, int dirtyFlags) override {
    calls.push_back("update");
    bits.push_back(dirtyFlags);
    alphas.push_back(alpha);
  }
  void onDraw(const CMatrix2D&, float alpha, int dirtyFlags) override {
    calls.push_back("draw");
    bits.push_back(dirtyFlags);
    alphas.push_back(alpha);
  }
};

// One setter under test: set applies a value, get reads it back, and expected is what the getter
// must return after any normalising.
struct SetterCase {
  std::string name;
  std::function<void(CDisplayObject&)> set;
  std::function<int(const CDisplayObject&)> get;
  int expected;
  int bits;  // dirty bits the change adds
};

// In this table, position and origin add bit 1, the clip adds bit 2, scale, rotation and flips add
// both, mode 3 adds bit 4, and alpha, mode 1 and visibility add none. Rotation wraps by whole
// turns and keeps its sign: 725 is stored as 5 and -30 as -30, while 360 becomes 0, the initial
// value, so that case adds no bits.
TEST(DisplayObject, SettersStoreMarkAndStampOnlyOnChange) {
  const std::vector<SetterCase> cases = {
      {"x", [](CDisplayObject& o) { o.setX(7); }, [](const CDisplayObject& o) { return o.getX(); }, 7, 1},
      {"y", [](CDisplayObject& o) { o.setY(-3); }, [](const CDisplayObject& o) { return o.getY(); }, -3, 1},
      {"alpha", [](CDisplayObject& o) { o.setAlpha(100); }, [](const CDisplayObject& o) { return o.getAlpha(); }, 100, 0},
      {"originX", [](CDisplayObject& o) { o.setOriginX(4); }, [](const CDisplayObject& o) { return o.getOriginX(); }, 4, 1},
      {"originY", [](CDisplayObject& o) { o.setOriginY(5); }, [](const CDisplayObject& o) { return o.getOriginY(); }, 5, 1},
      {"scaleX", [](CDisplayObject& o) { o.setScaleX(0x20000); }, [](const CDisplayObject& o) { return o.getScaleX(); }, 0x20000, 3},
      {"scaleY", [](CDisplayObject& o) { o.setScaleY(0x8000); }, [](const CDisplayObject& o) { return o.getScaleY(); }, 0x8000, 3},
      {"rotation 725", [](CDisplayObject& o) { o.setRotation(725); }, [](const CDisplayObject& o) { return o.getRotation(); }, 5, 3},
      {"rotation -30", [](CDisplayObject& o) { o.setRotation(-30); }, [](const CDisplayObject& o) { return o.getRotation(); }, -30, 3},
      {"rotation 360", [](CDisplayObject& o) { o.setRotation(360); }, [](const CDisplayObject& o) { return o.getRotation(); }, 0, 0},
      {"flipX", [](CDisplayObject& o) { o.setFlipX(true); }, [](const CDisplayObject& o) { return int(o.getFlipX()); }, 1, 3},
      {"flipY", [](CDisplayObject& o) { o.setFlipY(true); }, [](const CDisplayObject& o) { return int(o.getFlipY()); }, 1, 3},
      {"clip", [](CDisplayObject& o) { o.setClipRect(CRect(1, 2, 3, 4, true)); },
       [](const CDisplayObject& o) { return o.getClipRect().getRight(); }, 3, 2},
      {"mode 1", [](CDisplayObject& o) { o.setMode(1); }, [](const CDisplayObject& o) { return o.getMode(); }, 1, 0},
      {"mode 3", [](CDisplayObject& o) { o.setMode(3); }, [](const CDisplayObject& o) { return o.getMode(); }, 3, 4},
      {"visible", [](CDisplayObject& o) { o.setVisible(false); }, [](const CDisplayObject& o) { return int(o.isVisible()); }, 0, 0},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeObject o;
    // A first pass of each kind clears the matrix and redraw bits.
    o.update(CMatrix2D(), 255);
    o.draw(CMatrix2D(), 255);
    ASSERT_EQ(o.getDirtyFlags(), 0);
    const uint64_t before = o.getChangeStamp();
    c.set(o);
    EXPECT_EQ(c.get(o), c.expected);
    EXPECT_EQ(o.getDirtyFlags(), c.bits);
    // Only rotation 360 stores the value the object already had, so it is the single case whose
    // stamp must not grow.
    const bool changed = c.name != "rotation 360";
    EXPECT_EQ(o.getChangeStamp() > before, changed);
    // The same value again changes nothing, not even the stamp.
    const uint64_t after = o.getChangeStamp();
    c.set(o);
    EXPECT_EQ(o.getChangeStamp(), after);
  }
}

// A fresh object starts with bits 3. The update pass consumes bit 1 and the draw pass consumes bit
// 2. The alpha handed to the draw hook is the parent's alpha times the object's over 255: 200 *
// 128 / 255 is about 100.4.
TEST(DisplayObject, HooksSeeDirtyBitsAndTheMultipliedAlpha) {
  ProbeObject o;
  o.setAlpha(128);
  o.update(CMatrix2D(), 255);
  o.draw(CMatrix2D(), 200);
  ASSERT_EQ(o.calls, (std::vector<std::string>{"update", "draw"}));
  EXPECT_EQ(o.bits[0], 3);
  EXPECT_EQ(o.bits[1], 2);  // the matrix bit went in the update pass
  EXPECT_FLOAT_EQ(o.alphas[1], 200.0f * 128.0f / 255.0f);
  EXPECT_EQ(o.getDirtyFlags(), 0);

  // A parent that only moves hands on the matrix bit, one that scales both.
  CMatrix2D moved;
  moved.translate(5, 0);
  o.draw(moved, 255);
  EXPECT_EQ(o.bits.back(), 1);
  // scaled keeps the translation of moved, so only the added scale accounts for the extra bit 2.
  CMatrix2D scaled = moved;
  scaled.scale(2, 2);
  o.draw(scaled, 255);
  EXPECT_EQ(o.bits.back(), 3);
  EXPECT_EQ(o.getDirtyFlags(), 0);  // pass bits never stick to the object
}

// A zero scale skips both hooks and keeps both bits. A hidden object still refreshes its world
// matrix in draw, which clears bit 1 and takes tx 10 from setX, but it keeps bit 2. A zero alpha
// skips the draw hook and leaves bit 2 set.
TEST(DisplayObject, SkippedPassesLeaveTheirBits) {
  ProbeObject zeroScale;
  zeroScale.setScaleX(0);
  zeroScale.update(CMatrix2D(), 255);
  zeroScale.draw(CMatrix2D(), 255);
  EXPECT_TRUE(zeroScale.calls.empty());
  EXPECT_EQ(zeroScale.getDirtyFlags(), 3);

  ProbeObject hidden;
  hidden.setX(10);
  hidden.setVisible(false);
  hidden.draw(CMatrix2D(), 255);
  EXPECT_TRUE(hidden.calls.empty());
  EXPECT_EQ(hidden.getDirtyFlags(), 2);  // the matrix was still refreshed
  EXPECT_FLOAT_EQ(hidden.getWorldMatrix().tx, 10);

  ProbeObject transparent;
  transparent.setAlpha(0);
  transparent.draw(CMatrix2D(), 255);
  EXPECT_TRUE(transparent.calls.empty());
  EXPECT_EQ(transparent.getDirtyFlags() & 2, 2);
}

// Each case sets properties, runs one update under an identity parent and maps a content point
// through the world matrix. In the flipped-about-origin case, point 7 lies 2 to the right of
// origin 5 and lands 2 to the left of it, at 3.
TEST(DisplayObject, WorldMatrixAppliesOriginRotationScaleAndFlipInOrder) {
  struct Case {
    std::string name;
    std::function<void(CDisplayObject&)> set;
    float px, py;  // a content point
    float wx, wy;  // where it lands
  };
  const std::vector<Case> cases = {
      {"moved", [](CDisplayObject& o) { o.setX(10), o.setY(20); }, 1, 2, 11, 22},
      // origin (4, 2), scaled 2x: the origin stays, (5, 2) goes to (6, 2).
      {"scaled about origin", [](CDisplayObject& o) { o.setOriginX(4), o.setOriginY(2), o.setScaleX(0x20000), o.setScaleY(0x20000); },
       5, 2, 6, 2},
      // 90 degrees clockwise about (0, 0): (1, 0) goes down to (0, 1).
      {"quarter turn", [](CDisplayObject& o) { o.setRotation(90); }, 1, 0, 0, 1},
      // Turned about origin (10, 10) at position (100, 0): (20, 10) -> (110, 20).
      {"turn about origin", [](CDisplayObject& o) { o.setX(100), o.setOriginX(10), o.setOriginY(10), o.setRotation(90); },
       20, 10, 110, 20},
      {"flipped about origin", [](CDisplayObject& o) { o.setOriginX(5), o.setFlipX(true); }, 7, 3, 3, 3},
      {"flipped vertically", [](CDisplayObject& o) { o.setFlipY(true); }, 2, 3, 2, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeObject o;
    c.set(o);
    o.update(CMatrix2D(), 255);
    const PointF w = o.getWorldMatrix().transformPoint(c.px, c.py);
    EXPECT_NEAR(w.x(), c.wx, 1e-5);
    EXPECT_NEAR(w.y(), c.wy, 1e-5);
  }
}

// clone(true) carries x and rotation over. clone(false) gives an object in its initial state: x 0
// and dirty bits 3, like a new one.
TEST(DisplayObject, CloneCopiesStateOnlyWhenAsked) {
  CDisplayObject o;
  o.setX(3);
  o.setRotation(45);
  auto copy = o.clone(true);
  EXPECT_EQ(copy->getX(), 3);
  EXPECT_EQ(copy->getRotation(), 45);
  auto fresh = o.clone(false);
  EXPECT_EQ(fresh->getX(), 0);
  EXPECT_EQ(fresh->getDirtyFlags(), 3);
}

// The 10 x 10 content adds one polygon; with width 0 the second call adds none, so the list stays
// at one.
TEST(DisplayObject, CollectBoundsSkipsEmptyContent) {
  ProbeObject o;
  std::list<PolygonF> polygons;
  o.collectBounds(polygons, CMatrix2D(), false);
  EXPECT_EQ(polygons.size(), 1u);
  o.width = 0;
  o.collectBounds(polygons, CMatrix2D(), false);
  EXPECT_EQ(polygons.size(), 1u);
}

}  // namespace
