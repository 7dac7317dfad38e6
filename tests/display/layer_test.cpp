/*
 * Drives CLayer with a ScriptedInput and a windowless software renderer. It covers hit tests under
 * alpha thresholds, pixel formats, clip, scale and rotation, and the order of click, rollover,
 * rollout and drag events across update calls. It also covers which masks are kept, and what
 * content setters do to the dirty flags and change stamp. Each test builds its own layer, attaches
 * the input, sets a surface and calls update before reading hits or positions. The last test shows
 * a renderer creates CLayer instances only once installLayers has run.
 */
#include "display/layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fixtures.h"
#include "graphics/layer_factory.h"

using namespace display_fixtures;

namespace {

// One row of the table below: surface format, clickable threshold, mouse position in window
// coordinates and the hitTest result the row expects.
struct HitCase {
  std::string name;
  ISurface::PIXEL_BITS bits;
  int threshold;
  int mouseX, mouseY;
  bool expected;
};

// A 4 x 4 layer at (10, 20) whose left half has alpha 127 and right half 200.
TEST(LayerHitTest, ThresholdAndFormats) {
  // At (10, 20) the layer covers window x 10 to 13 and y 20 to 23, so (9, 21) is one pixel left
  // and (12, 24) one pixel below. Mouse (11, 21) is content (1, 1) in the alpha 127 half and (13,
  // 21) is content (3, 1) in the alpha 200 half, so a pixel hits when its alpha is at least the
  // threshold. The 24-bit row still hits at threshold 255 on the 127 half, so that format ignores
  // the alpha byte.
  const std::vector<HitCase> cases = {
      {"threshold 0 takes any pixel", ISurface::PIXEL_BITS_32, 0, 10, 20, true},
      {"alpha 127 below 128", ISurface::PIXEL_BITS_32, 128, 11, 21, false},
      {"alpha 200 reaches 128", ISurface::PIXEL_BITS_32, 128, 13, 21, true},
      {"left of the layer", ISurface::PIXEL_BITS_32, 0, 9, 21, false},
      {"below the layer", ISurface::PIXEL_BITS_32, 0, 12, 24, false},
      {"24-bit pixels are opaque", ISurface::PIXEL_BITS_24, 255, 11, 21, true},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInput input;
    CLayer layer(windowlessRenderer(64, 64));
    layer.setInput(&input);
    layer.setSurface(surfaceOf(4, 4, c.bits, {0x7F112233, 0x7F112233, 0xC8112233, 0xC8112233}));
    layer.setX(10);
    layer.setY(20);
    layer.setClickableThreshold(c.threshold);
    layer.update(CMatrix2D(), 255);
    input.at(c.mouseX, c.mouseY);
    EXPECT_EQ(layer.hitTest(), c.expected);
  }
}

TEST(LayerHitTest, ClipRotationAndScale) {
  ScriptedInput input;
  // 8 x 8 layer: opaque only in the 4 x 4 block at (4, 4).
  std::vector<uint32_t> words(64, 0x00000000);
  // Word index is y * 8 + x; only rows and columns 4 to 7 get alpha 0xFF, and every other word
  // stays at alpha 0, a miss under threshold 1.
  for (int y = 4; y < 8; ++y)
    for (int x = 4; x < 8; ++x) words[y * 8 + x] = 0xFF000000;
  CLayer layer(windowlessRenderer(64, 64));
  layer.setInput(&input);
  layer.setSurface(surfaceOf(8, 8, ISurface::PIXEL_BITS_32, words));
  layer.setClickableThreshold(1);

  // The clip shows the opaque block at the layer's own (0, 0).
  layer.setClipRect(CRect(4, 4, 4, 4, true));
  // Each geometry change is followed by update before hitTest, so the hit test sees the new
  // transform.
  layer.update(CMatrix2D(), 255);
  input.at(0, 0);
  EXPECT_TRUE(layer.hitTest());
  input.at(4, 0);
  EXPECT_FALSE(layer.hitTest()) << "outside the clipped width";

  // Doubled: window pixel 7 is content pixel 3.
  layer.setScaleX(0x20000);
  layer.setScaleY(0x20000);
  layer.update(CMatrix2D(), 255);
  input.at(7, 7);
  EXPECT_TRUE(layer.hitTest());
  input.at(8, 7);
  EXPECT_FALSE(layer.hitTest());

  // Turned 90 degrees clockwise about (0, 0): content x runs down, content
  // y runs left, so window (-1, 0) is content (0, 0).
  layer.setScaleX(0x10000);
  layer.setScaleY(0x10000);
  layer.setRotation(90);
  layer.update(CMatrix2D(), 255);
  input.at(-1, 0);
  EXPECT_TRUE(layer.hitTest());
  // Window (1, 0) lies right of the pivot, which under this turn is negative content y, outside
  // the layer.
  input.at(1, 0);
  EXPECT_FALSE(layer.hitTest());
}

TEST(LayerEvents, OrderOverFrames) {
  ScriptedInput input;
  CLayer layer(windowlessRenderer(64, 64));
  layer.setInput(&input);
  layer.setSurface(surfaceOf(10, 10, ISurface::PIXEL_BITS_32, {0xFFFFFFFF}));
  std::vector<std::string> log;
  layer.setEventHandler(ILayer::CLICK, [&] { log.push_back("click"); });
  layer.setEventHandler(ILayer::ROLLOVER, [&] { log.push_back("over"); });
  layer.setEventHandler(ILayer::ROLLOUT, [&] { log.push_back("out"); });
  input.at(50, 50);
  layer.update(CMatrix2D(), 255);
  input.at(5, 5);
  layer.update(CMatrix2D(), 255);  // over
  // Setting decide with the mouse still inside produces the click; the expected log shows it adds
  // no second over.
  input.decide = true;
  layer.update(CMatrix2D(), 255);  // click, no second over
  input.decide = false;
  // The leave below logs nothing, yet the later return logs over again, so leaving is still
  // tracked while the rollout handler is disabled.
  layer.setEventEnabled(ILayer::ROLLOUT, false);
  input.at(50, 50);
  layer.update(CMatrix2D(), 255);  // rollout disabled
  layer.setEventEnabled(ILayer::ROLLOUT, true);
  input.at(5, 5);
  layer.update(CMatrix2D(), 255);  // over again
  input.at(50, 50);
  layer.update(CMatrix2D(), 255);  // out
  EXPECT_EQ(log, (std::vector<std::string>{"over", "click", "over", "out"}));
  EXPECT_FALSE(layer.getEventHandler(static_cast<ILayer::EVENT_TYPE>(6)));
  EXPECT_FALSE(layer.isEventEnabled(static_cast<ILayer::EVENT_TYPE>(-1)));
}

TEST(LayerEvents, RolloutTrackingStartsWithTheMouseAlreadyInside) {
  ScriptedInput input;
  CLayer layer(windowlessRenderer(64, 64));
  layer.setInput(&input);
  layer.setSurface(surfaceOf(10, 10, ISurface::PIXEL_BITS_32, {0xFFFFFFFF}));
  layer.update(CMatrix2D(), 255);
  input.at(5, 5);
  int outs = 0;
  // The only update so far ran before the mouse moved in, so the single expected rollout means
  // setting the handler takes the current mouse position as already inside.
  layer.setRolloutHandler([&] { ++outs; });
  input.at(50, 50);
  layer.update(CMatrix2D(), 255);
  EXPECT_EQ(outs, 1);
}

TEST(LayerEvents, DragFollowsTheMouseWithinItsAreaAndNeverClicks) {
  ScriptedInput input;
  CLayer layer(windowlessRenderer(256, 256));
  layer.setInput(&input);
  layer.setSurface(surfaceOf(10, 10, ISurface::PIXEL_BITS_32, {0xFFFFFFFF}));
  layer.setDraggable(true);
  layer.setDragArea(CRect(0, 0, 100, 50, false));
  std::vector<std::string> log;
  layer.setEventHandler(ILayer::CLICK, [&] { log.push_back("click"); });
  layer.setEventHandler(ILayer::DRAG_IN, [&] { log.push_back("in"); });
  layer.setEventHandler(ILayer::DRAG, [&] { log.push_back("drag"); });
  layer.setEventHandler(ILayer::DRAG_OUT, [&] { log.push_back("out"); });
  input.at(5, 5);
  input.decide = input.down = input.downEdge = true;
  layer.update(CMatrix2D(), 255);  // drag starts
  input.decide = input.downEdge = false;
  input.at(35, 25);
  layer.update(CMatrix2D(), 255);
  EXPECT_EQ(layer.getX(), 30);
  EXPECT_EQ(layer.getY(), 20);
  // (500, 500) asks for (495, 495) after the (5, 5) grab offset, which is clamped to the drag
  // area's right and bottom, 100 and 50.
  input.at(500, 500);
  layer.update(CMatrix2D(), 255);
  EXPECT_EQ(layer.getX(), 100) << "right edge of the area is inclusive";
  EXPECT_EQ(layer.getY(), 50);
  EXPECT_FLOAT_EQ(layer.getWorldMatrix().tx, 100) << "the layer follows in the same frame";
  // Releasing ends the drag and logs out; decide was set when the drag began, yet no click is
  // logged.
  input.down = false;
  layer.update(CMatrix2D(), 255);
  input.at(5, 5);
  layer.update(CMatrix2D(), 255);  // no drag runs any more
  EXPECT_EQ(log, (std::vector<std::string>{"in", "drag", "drag", "out"}));
  EXPECT_EQ(layer.getX(), 100);
}

TEST(LayerMask, AcceptsOnlyAnEightBitMaskOfTheSurfaceSize) {
  CLayer layer(windowlessRenderer(8, 8));
  auto mask = surfaceOf(4, 4, ISurface::PIXEL_BITS_8, {0x80});
  // The mask is refused while the layer has no surface, then for a 4 x 3 size and for a 32-bit
  // format; only an 8-bit mask of the surface's 4 x 4 is kept.
  layer.setMaskSurface(mask);
  EXPECT_FALSE(layer.getMaskSurface()) << "no surface yet";
  layer.setSurface(surfaceOf(4, 4, ISurface::PIXEL_BITS_32, {0xFF000000}));
  layer.setMaskSurface(surfaceOf(4, 3, ISurface::PIXEL_BITS_8, {0x80}));
  EXPECT_FALSE(layer.getMaskSurface());
  layer.setMaskSurface(surfaceOf(4, 4, ISurface::PIXEL_BITS_32, {0x80}));
  EXPECT_FALSE(layer.getMaskSurface());
  layer.setMaskSurface(mask);
  EXPECT_EQ(layer.getMaskSurface(), mask);
  layer.setSurface(surfaceOf(4, 4, ISurface::PIXEL_BITS_32, {0xFF000000}));
  EXPECT_FALSE(layer.getMaskSurface()) << "a new surface drops the mask";
}

TEST(LayerContent, ChangesMarkRedrawAndStamp) {
  CLayer layer(windowlessRenderer(8, 8));
  layer.update(CMatrix2D(), 255);
  layer.draw(CMatrix2D(), 255);
  uint64_t stamp = layer.getChangeStamp();
  layer.setSurface(surfaceOf(2, 2, ISurface::PIXEL_BITS_32, {0}));
  // Bits 2 and 4 are read separately: setSurface raises 2 but not 4, setColorKey raises 4, and
  // each change advances the stamp.
  EXPECT_EQ(layer.getDirtyFlags() & 6, 2);
  EXPECT_GT(layer.getChangeStamp(), stamp);
  stamp = layer.getChangeStamp();
  layer.setColorKey(0x123456);
  EXPECT_EQ(layer.getDirtyFlags() & 4, 4);
  EXPECT_GT(layer.getChangeStamp(), stamp);
  stamp = layer.getChangeStamp();
  // The stamp moves only when the transition values change: (-1, 0) leaves it, (8, 0) advances it.
  layer.setRuleTransition(-1, 0);
  EXPECT_EQ(layer.getChangeStamp(), stamp) << "no change";
  layer.setRuleTransition(8, 0);
  EXPECT_GT(layer.getChangeStamp(), stamp);
  EXPECT_EQ(layer.getWidth(), 2);
  // Clip width 1 and height 0: the width follows the clip, while the zero height falls back to the
  // surface's 2.
  layer.setClipRect(CRect(0, 0, 1, 0, true));
  EXPECT_EQ(layer.getWidth(), 1);
  EXPECT_EQ(layer.getHeight(), 2) << "each side decided by itself";
}

}  // namespace

namespace {

TEST(SoftwareRenderer, CreatesBitmapLayersOnceTheDisplayLibraryIsInstalled) {
  auto renderer = windowlessRenderer(4, 4);
  // With the factory cleared createLayer returns nothing; installLayers then makes it hand back a
  // CLayer with no surface yet.
  setLayerFactory(nullptr);
  EXPECT_FALSE(renderer->createLayer());
  installLayers();
  std::shared_ptr<ILayer> layer = renderer->createLayer();
  ASSERT_TRUE(layer);
  EXPECT_TRUE(std::dynamic_pointer_cast<CLayer>(layer));
  EXPECT_FALSE(layer->getSurface());
}

}  // namespace
