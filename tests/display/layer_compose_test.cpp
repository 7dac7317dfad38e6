// The software draw of bitmap layers held against the plain blend formulas
// and sampling worked out here in floating point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/layer.h"
#include "display_fixtures.h"
#include "graphics/pixel_reference.h"
#include "support/sdl_log_capture.h"

using namespace display_fixtures;

namespace {

// The expected target word after blending source word s over target word d.
uint32_t blendWord(Kernel k, uint32_t d, uint32_t s, int key, int alpha) {
  uint8_t db[4], sb[4];
  for (int c = 0; c < 4; ++c) db[c] = static_cast<uint8_t>(d >> (8 * c)), sb[c] = static_cast<uint8_t>(s >> (8 * c));
  int out[4];
  reference::blendPixel(k, db, sb, key, alpha, out);
  uint32_t w = 0;
  for (int c = 0; c < 4; ++c) w |= static_cast<uint32_t>(out[c] & 255) << (8 * c);
  return w;
}

// The composite's pixel that lands on target pixel (x, y).
uint32_t composed(const CLayer& layer, int x, int y) {
  const CRect& at = layer.getCompositeRect();
  return word(*layer.getComposite(), x - at.getX(), y - at.getY());
}

TEST(RuleAlpha, TableFollowsTheEdgeFormulaForEveryGrey) {
  const std::vector<std::pair<int, int>> settings = {{0, 0}, {0, 100}, {16, 100}, {1, 0}, {32, 255}, {100, -20}};
  for (auto [vague, threshold] : settings) {
    for (int g = 0; g < 256; ++g) {
      int expected;
      if (g <= threshold - vague)
        expected = 255;
      else if (g >= threshold + vague)
        expected = 0;
      else
        expected = static_cast<int>(std::floor((threshold + vague - g) * 256.0 / (2.0 * vague)));
      ASSERT_EQ(CLayer::ruleAlpha(g, vague, threshold), expected) << vague << " " << threshold << " " << g;
    }
  }
  EXPECT_EQ(CLayer::ruleAlpha(84, 16, 100), 255);
  EXPECT_EQ(CLayer::ruleAlpha(100, 16, 100), 128);
  EXPECT_EQ(CLayer::ruleAlpha(116, 16, 100), 0);
}

TEST(RuleAlpha, MaskRevealsTheLayerByGrey) {
  auto renderer = windowlessRenderer(4, 1, 0x000000);
  CLayer layer(renderer);
  layer.setSurface(surfaceOf(4, 1, ISurface::PIXEL_BITS_24, {0xFFFFFFFF}));
  layer.setMaskSurface(surfaceOf(4, 1, ISurface::PIXEL_BITS_8, {0, 99, 100, 101}));
  layer.setRuleTransition(0, 100);
  layer.draw(CMatrix2D(), 255);
  // A hard edge: up to 100 fully shown, the rest not at all.
  const uint32_t shown = blendWord(Kernel::Normal32To24, 0, 0xFFFFFFFF, 0, 255) & 0xFFFFFF;
  EXPECT_EQ(word(*renderer, 0, 0) & 0xFFFFFF, shown);
  EXPECT_EQ(word(*renderer, 2, 0) & 0xFFFFFF, shown);
  EXPECT_EQ(word(*renderer, 3, 0) & 0xFFFFFF, 0x000000u);
}

TEST(LayerPlacement, LeftOfTheTargetLandsWhole) {
  auto renderer = windowlessRenderer(120, 2, 0x000000);
  CLayer layer(renderer);
  std::vector<uint32_t> words;
  for (int x = 0; x < 100; ++x) words.push_back(0xFF000000u | static_cast<uint32_t>(x));
  layer.setSurface(surfaceOf(100, 1, ISurface::PIXEL_BITS_24, words));
  layer.setX(-10);
  layer.draw(CMatrix2D(), 255);
  EXPECT_EQ(layer.getCompositeRect().getX(), -10);
  EXPECT_EQ(layer.getCompositeRect().getRight(), 89);
  for (int x = 0; x < 120; ++x) EXPECT_EQ(word(*renderer, x, 0) & 0xFF, x < 90 ? x + 10u : 0u) << x;

  // Turned half a circle, the same layer lies left of and above its position.
  auto turned = windowlessRenderer(8, 8, 0x000000);
  CLayer flipped(turned);
  flipped.setSurface(surfaceOf(4, 2, ISurface::PIXEL_BITS_32, words));
  flipped.setX(6);
  flipped.setY(3);
  flipped.setRotation(180);
  flipped.draw(CMatrix2D(), 255);
  EXPECT_EQ(flipped.getCompositeRect().getX(), 2);
  EXPECT_EQ(flipped.getCompositeRect().getY(), 1);
}

TEST(LayerSampling, FlipsAndQuarterTurnsCopyTexelsExactly) {
  // 3 x 2 texels, all different.
  const std::vector<uint32_t> texels = {0xFF010203, 0xFF111213, 0xFF212223, 0xFF313233, 0xFF414243, 0xFF515253};
  struct Case {
    std::string name;
    int rotation;
    bool flipX, flipY;
    int x, y;  // position that brings the picture to (0, 0)
    // Texel (tx, ty) lands on target (fx(tx, ty), fy(tx, ty)).
    std::function<CPoint(int, int)> where;
  };
  const std::vector<Case> cases = {
      {"flip x", 0, true, false, 3, 0, [](int tx, int ty) { return CPoint(2 - tx, ty); }},
      {"flip y", 0, false, true, 0, 2, [](int tx, int ty) { return CPoint(tx, 1 - ty); }},
      {"90", 90, false, false, 2, 0, [](int tx, int ty) { return CPoint(1 - ty, tx); }},
      {"180", 180, false, false, 3, 2, [](int tx, int ty) { return CPoint(2 - tx, 1 - ty); }},
      {"270", 270, false, false, 0, 3, [](int tx, int ty) { return CPoint(ty, 2 - tx); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = windowlessRenderer(6, 6, 0x000000);
    CLayer layer(renderer);
    layer.setSurface(surfaceOf(3, 2, ISurface::PIXEL_BITS_32, texels));
    layer.setRotation(c.rotation);
    layer.setFlipX(c.flipX);
    layer.setFlipY(c.flipY);
    layer.setX(c.x);
    layer.setY(c.y);
    layer.draw(CMatrix2D(), 255);
    for (int ty = 0; ty < 2; ++ty)
      for (int tx = 0; tx < 3; ++tx) {
        const CPoint p = c.where(tx, ty);
        EXPECT_EQ(composed(layer, p.getX(), p.getY()), texels[ty * 3 + tx]) << tx << "," << ty;
      }
  }
}

TEST(LayerSampling, DoubledCheckerIsFilteredAtPixelCentres) {
  // 2 x 2 checker of black and white, opaque, doubled.
  const std::vector<uint32_t> texels = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
  auto renderer = windowlessRenderer(4, 4, 0x000000);
  CLayer layer(renderer);
  layer.setSurface(surfaceOf(2, 2, ISurface::PIXEL_BITS_32, texels));
  layer.setScaleX(0x20000);
  layer.setScaleY(0x20000);
  layer.draw(CMatrix2D(), 255);
  ASSERT_TRUE(layer.getComposite());
  EXPECT_EQ(layer.getCompositeRect().getWidth(), 4);
  const auto grey = [&](int tx, int ty) {
    tx = std::clamp(tx, 0, 1), ty = std::clamp(ty, 0, 1);
    return static_cast<double>(texels[ty * 2 + tx] & 0xFF);
  };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Centre of target pixel in texel space, half a texel back.
      const double u = (x + 0.5) / 2 - 0.5, v = (y + 0.5) / 2 - 0.5;
      const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
      const double fx = u - x0, fy = v - y0;
      const double expected = grey(x0, y0) * (1 - fx) * (1 - fy) + grey(x0 + 1, y0) * fx * (1 - fy) +
                              grey(x0, y0 + 1) * (1 - fx) * fy + grey(x0 + 1, y0 + 1) * fx * fy;
      EXPECT_NEAR(composed(layer, x, y) & 0xFF, expected, 1.0) << x << "," << y;
      // Symmetric: opposite corners agree exactly.
      EXPECT_EQ(composed(layer, x, y), composed(layer, 3 - x, 3 - y));
    }
  EXPECT_EQ(composed(layer, 0, 0), 0xFF000000u) << "corner texels keep their colour";
  EXPECT_EQ(composed(layer, 3, 0), 0xFFFFFFFFu);
}

TEST(LayerSampling, TurnedPhotoKeepsTheBackgroundInItsCorners) {
  auto renderer = windowlessRenderer(40, 40, 0x0000FF);
  CLayer layer(renderer);
  layer.setSurface(surfaceOf(20, 20, ISurface::PIXEL_BITS_24, {0x00FF0000}));
  layer.setX(10);
  layer.setY(10);
  layer.setOriginX(10);
  layer.setOriginY(10);
  layer.setRotation(45);
  layer.draw(CMatrix2D(), 255);
  // The bounding box's corners lie outside the turned square.
  const CRect& box = layer.getCompositeRect();
  EXPECT_EQ(word(*renderer, box.getX(), box.getY()) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(word(*renderer, box.getRight(), box.getBottom()) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(composed(layer, box.getX(), box.getY()) >> 24, 0u) << "transparent outside the photo";
  EXPECT_EQ(composed(layer, 20, 20), 0xFFFF0000u) << "opaque inside";
  EXPECT_EQ(word(*renderer, 20, 20) & 0xFFFFFF, blendWord(Kernel::Normal32To24, 0xFF, 0xFFFF0000u, 0, 255) & 0xFFFFFF);
}

TEST(LayerSampling, MaskedOpaqueColourBlendsByTheMask) {
  auto renderer = windowlessRenderer(4, 1, 0x0000FF);
  CLayer layer(renderer);
  layer.setSurface(surfaceOf(4, 1, ISurface::PIXEL_BITS_24, {0x00FF0000}));
  const std::vector<uint32_t> mask = {0, 64, 128, 255};
  layer.setMaskSurface(surfaceOf(4, 1, ISurface::PIXEL_BITS_8, mask));
  layer.draw(CMatrix2D(), 255);
  for (int x = 0; x < 4; ++x) {
    const uint32_t source = 0x00FF0000u | (((255u * (mask[x] + 1)) >> 8) << 24);
    EXPECT_EQ(word(*renderer, x, 0) & 0xFFFFFF, blendWord(Kernel::Normal32To24, 0x000000FF, source, 0, 255) & 0xFFFFFF)
        << x;
  }
}

// A masked colour-key layer: the key makes its pixels transparent and the
// mask cuts the rest, as the OpenGL layer draws it. A new key, or the mode
// becoming colour key on a layer already drawn, takes effect at the next
// draw.
TEST(LayerSampling, AMaskedColourKeyHidesTheKeyAndFollowsItsChanges) {
  constexpr uint32_t kBack = 0x000000FF, kRed = 0x00FF0000, kGreen = 0x0000FF00;
  auto renderer = windowlessRenderer(4, 1, kBack);
  CLayer layer(renderer);
  layer.setSurface(surfaceOf(4, 1, ISurface::PIXEL_BITS_32, {0x10000000 | kRed, 0x10000000 | kGreen, kRed, kGreen}));
  const std::vector<uint32_t> mask = {255, 255, 128, 128};
  layer.setMaskSurface(surfaceOf(4, 1, ISurface::PIXEL_BITS_8, mask));
  const auto drawn = [&] {
    renderer->CSurface::fill(static_cast<int>(kBack));
    layer.draw(CMatrix2D(), 255);
    std::vector<uint32_t> out;
    for (int x = 0; x < 4; ++x) out.push_back(word(*renderer, x, 0) & 0xFFFFFF);
    return out;
  };
  // What shows where the colour is not the key: the picture's own alpha
  // gives way to the key's (opaque), which the mask cuts.
  const auto shown = [&](int x, uint32_t colour) {
    const uint32_t a = (255u * (mask[static_cast<size_t>(x)] + 1)) >> 8;
    return blendWord(Kernel::Normal32To24, kBack, colour | (a << 24), 0, 255) & 0xFFFFFF;
  };
  layer.setMode(IDisplayObject::MODE_MULTIPLY);
  drawn();
  layer.setColorKey(static_cast<int>(kRed));
  layer.setMode(IDisplayObject::MODE_COLORKEY);
  EXPECT_EQ(drawn(), (std::vector<uint32_t>{kBack, shown(1, kGreen), kBack, shown(3, kGreen)}));
  layer.setColorKey(static_cast<int>(kGreen));
  EXPECT_EQ(drawn(), (std::vector<uint32_t>{shown(0, kRed), kBack, shown(2, kRed), kBack}));
}

// Which kernel a layer of the given mode and formats draws with; the table
// the software draw is built on.
Kernel expectedKernel(int mode, bool target32, bool source32, bool opaque) {
  const Kernel table[5][2][2][2] = {
      {{{Kernel::Normal24To24Alpha, Kernel::Normal24To24Alpha /*copy*/}, {Kernel::Normal32To24Alpha, Kernel::Normal32To24}},
       {{Kernel::Normal24To32Alpha, Kernel::Normal24To32}, {Kernel::Normal32To32Alpha, Kernel::Normal32To32}}},
      {{{Kernel::Add24To24Alpha, Kernel::Add24To24}, {Kernel::Add32To24Alpha, Kernel::Add32To24}},
       {{Kernel::Add24To32Alpha, Kernel::Add24To32}, {Kernel::Add32To32Alpha, Kernel::Add32To32}}},
      {{{Kernel::Multiply24To24Alpha, Kernel::Multiply24To24}, {Kernel::Multiply32To24Alpha, Kernel::Multiply32To24}},
       {{Kernel::Multiply24To32Alpha, Kernel::Multiply24To32}, {Kernel::Multiply32To32Alpha, Kernel::Multiply32To32}}},
      {{{Kernel::ColorKeyTo24Alpha, Kernel::ColorKeyTo24}, {Kernel::ColorKeyTo24Alpha, Kernel::ColorKeyTo24}},
       {{Kernel::ColorKeyTo32Alpha, Kernel::ColorKeyTo32}, {Kernel::ColorKeyTo32Alpha, Kernel::ColorKeyTo32}}},
      {{{Kernel::Screen24To24Alpha, Kernel::Screen24To24}, {Kernel::Screen32To24Alpha, Kernel::Screen32To24}},
       {{Kernel::Screen24To32Alpha, Kernel::Screen24To32}, {Kernel::Screen32To32Alpha, Kernel::Screen32To32}}},
  };
  return table[mode][target32][source32][opaque];
}

TEST(LayerKernelChoice, ModeFormatsAndRoundedAlpha) {
  const std::vector<uint32_t> sources = {0x80FF8040, 0x00102030, 0xFF0A0B0C, 0x40123456};
  const uint32_t background = 0xC0406080;
  const int key = 0x102030;
  // Layer alpha as the pass hands it over, and what the kernels get.
  const std::vector<std::pair<float, int>> alphas = {{255.0f, 255}, {128.0f, 128}, {254.6f, 255}, {0.4f, 0}};
  for (int mode = 0; mode <= 4; ++mode)
    for (bool target32 : {false, true})
      for (bool source32 : {false, true})
        for (auto [passAlpha, kernelAlpha] : alphas) {
          SCOPED_TRACE(testing::Message() << "mode " << mode << " target32 " << target32 << " source32 " << source32
                                          << " alpha " << passAlpha);
          auto target = std::make_shared<CSurface>();
          ASSERT_FALSE(target->create(4, 1, target32 ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24, 0));
          target->fill(static_cast<int>(background));
          auto renderer = windowlessRenderer(4, 1);
          renderer->setRenderTarget(target.get());
          CLayer layer(renderer);
          layer.setSurface(surfaceOf(4, 1, source32 ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24, sources));
          layer.setMode(mode);
          layer.setColorKey(key);
          // The pass multiplies: give the layer the alpha through its parent.
          layer.draw(CMatrix2D(), passAlpha);
          const Kernel k = expectedKernel(mode, target32, source32, kernelAlpha == 255);
          for (int x = 0; x < 4; ++x) {
            uint32_t expected;
            if (!target32 && !source32 && mode == 0 && kernelAlpha == 255)
              expected = sources[x];  // a plain copy
            else
              expected = blendWord(k, background, sources[x], key, kernelAlpha);
            const uint32_t mask = target32 ? 0xFFFFFFFF : 0x00FFFFFF;
            EXPECT_EQ(word(*target, x, 0) & mask, expected & mask) << kernelName(k) << " pixel " << x;
          }
        }
}

TEST(LayerKernelChoice, EightBitSurfaceWithoutMaskDrawsNothing) {
  auto renderer = windowlessRenderer(2, 1, 0x123456);
  CLayer layer(renderer);
  layer.setSurface(surfaceOf(2, 1, ISurface::PIXEL_BITS_8, {0xFF}));
  layer.draw(CMatrix2D(), 255);
  EXPECT_EQ(word(*renderer, 0, 0) & 0xFFFFFF, 0x123456u);
}

// A mode the software kernels lack is refused, not drawn as normal: the
// target keeps its pixels, and the author reads one line per mode however
// many frames draw it.
TEST(LayerKernelChoice, AnUnknownBlendModeIsRefusedWithOneLogLine) {
  auto renderer = windowlessRenderer(2, 1, 0x123456);
  for (int mode = 0; mode < IDisplayObject::MODE_COUNT; ++mode) EXPECT_TRUE(renderer->supportsBlendMode(mode)) << mode;
  EXPECT_FALSE(renderer->supportsBlendMode(IDisplayObject::MODE_COUNT));
  CSdlLogCapture log;
  CLayer layer(renderer);
  layer.setSurface(surfaceOf(2, 1, ISurface::PIXEL_BITS_32, {0xFFFFFFFF, 0xFFFFFFFF}));
  layer.setMode(IDisplayObject::MODE_COUNT);
  for (int frame = 0; frame < 3; ++frame) layer.draw(CMatrix2D(), 255);
  EXPECT_EQ(word(*renderer, 1, 0) & 0xFFFFFF, 0x123456u);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Blend mode 5 is not one this renderer draws; layers of that mode are not drawn");
  layer.setMode(IDisplayObject::MODE_NORMAL);
  layer.draw(CMatrix2D(), 255);
  EXPECT_NE(word(*renderer, 1, 0) & 0xFFFFFF, 0x123456u) << "drawn once the mode is known";
}

// The first draw into a fresh intermediate picture starts from an empty
// (all zero) picture. Only an opaque normal 32-bit layer is copied as it is;
// every other draw blends onto the empty picture, so that alpha and mode
// keep their sense and a 24-bit source's unused fourth byte is never taken
// for alpha.
TEST(LayerIntermediateTarget, FirstDrawStartsFromAnEmptyPicture) {
  struct Case {
    std::string name;
    ISurface::PIXEL_BITS bits;
    int mode;
    float alpha;
    bool copied;
  };
  const std::vector<Case> cases = {
      {"opaque normal 32-bit is copied", ISurface::PIXEL_BITS_32, IDisplayObject::MODE_NORMAL, 255, true},
      {"half alpha blends", ISurface::PIXEL_BITS_32, IDisplayObject::MODE_NORMAL, 128, false},
      {"multiply blends", ISurface::PIXEL_BITS_32, IDisplayObject::MODE_MULTIPLY, 100, false},
      {"24-bit blends", ISurface::PIXEL_BITS_24, IDisplayObject::MODE_NORMAL, 255, false},
      {"24-bit add at alpha 200", ISurface::PIXEL_BITS_24, IDisplayObject::MODE_ADD, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = windowlessRenderer(4, 4);
    auto target = std::make_shared<CSurface>();
    ASSERT_FALSE(target->create(4, 4, ISurface::PIXEL_BITS_32, 0));
    target->fill(static_cast<int>(0xFFABCDEF));
    renderer->setRenderTarget(target.get());
    renderer->setTargetState(RenderTargetState::FreshIntermediate);
    // Byte 3 of the 24-bit source is 0x00: junk that must not become alpha.
    auto source = surfaceOf(2, 2, c.bits, {c.bits == ISurface::PIXEL_BITS_24 ? 0x00302010u : 0x80302010u});
    CLayer layer(renderer);
    layer.setSurface(source);
    layer.setX(1);
    layer.setY(1);
    layer.setMode(c.mode);
    layer.draw(CMatrix2D(), c.alpha);
    EXPECT_EQ(renderer->getTargetState(), RenderTargetState::DrawnIntermediate);
    // The expectation: the same draw onto an all-zero picture.
    CSurface expected;
    ASSERT_FALSE(expected.create(4, 4, ISurface::PIXEL_BITS_32, 0));
    expected.clear();
    const CBlitClip clip = clipBlitRects(CRect(1, 1, 2, 2, true), CRect(0, 0, 4, 4, true));
    if (c.copied) {
      copyPixels(expected, *source, clip);
    } else {
      const int a = static_cast<int>(std::floor(c.alpha + 0.5f));
      BlendFunction blend = chooseBlendFunction(c.mode, true, c.bits == ISurface::PIXEL_BITS_32, a);
      ASSERT_NE(blend, nullptr);
      blend(expected, *source, clip, 0, a);
    }
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(word(*target, x, y), word(expected, x, y)) << x << "," << y;
    if (c.bits == ISurface::PIXEL_BITS_24 && c.mode == IDisplayObject::MODE_NORMAL) {
      EXPECT_EQ(word(*target, 1, 1) >> 24, 0xFFu) << "an opaque source gives an opaque picture";
    }
  }
}

TEST(LayerComposite, MovingReusesThePictureAndAnEditRebuildsIt) {
  auto renderer = windowlessRenderer(64, 64);
  CLayer layer(renderer);
  layer.setSurface(surfaceOf(8, 8, ISurface::PIXEL_BITS_32, {0xFF102030}));
  layer.setScaleX(0x20000);
  layer.draw(CMatrix2D(), 255);
  const std::shared_ptr<ISurface> first = layer.getComposite();
  ASSERT_TRUE(first);
  layer.setX(5);
  layer.draw(CMatrix2D(), 255);
  EXPECT_EQ(layer.getComposite(), first);
  EXPECT_EQ(layer.getCompositeRect().getX(), 5);
  layer.addDirtyFlags(IDisplayObject::DIRTY_REDRAW);
  layer.draw(CMatrix2D(), 255);
  EXPECT_NE(layer.getComposite(), first);
  // Cut at the target's edge, the picture is made again once it moves back.
  layer.setX(60);
  layer.addDirtyFlags(IDisplayObject::DIRTY_REDRAW);
  layer.draw(CMatrix2D(), 255);
  EXPECT_EQ(layer.getComposite()->getWidth(), 4);
  const std::shared_ptr<ISurface> cut = layer.getComposite();
  layer.setX(0);
  layer.draw(CMatrix2D(), 255);
  EXPECT_NE(layer.getComposite(), cut);
  EXPECT_EQ(layer.getComposite()->getWidth(), 16);
}

// The frame runs the update pass before the draw pass, and the update pass is
// the one that sees a parent turn or stop turning. A layer that went from a
// turned parent to an unturned one (a click-wait glyph moving from a vertical
// page to a horizontal one) must not keep drawing the picture resampled for
// the turn: that one is 32-bit and blends a shade darker than the copy an
// unturned opaque picture gets.
TEST(LayerComposite, AParentThatStopsTurningDrawsThePictureUnturned) {
  const uint32_t colour = 0xFFD040;
  auto renderer = windowlessRenderer(40, 40, 0x000000);
  const std::shared_ptr<CSurface> surface = surfaceOf(10, 10, ISurface::PIXEL_BITS_24, {0xFF000000u | colour});
  CLayer layer(renderer);
  layer.setSurface(surface);
  const auto frame = [&](const CMatrix2D& parent) {
    renderer->CSurface::fill(0);
    layer.update(parent, 255);
    layer.draw(parent, 255);
  };
  CMatrix2D turned;
  turned.translate(30, 5);
  turned.rotate(static_cast<float>(std::acos(-1.0) / 2));
  frame(turned);
  ASSERT_NE(layer.getComposite(), surface);
  CMatrix2D straight;
  straight.translate(5, 20);
  frame(straight);
  frame(straight);
  EXPECT_EQ(layer.getComposite(), surface);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 5 && x < 15 && y >= 20 && y < 30;
      ASSERT_EQ(word(*renderer, x, y) & 0xFFFFFF, inside ? colour : 0u) << x << "," << y;
    }
  // And back: turned again, the picture is resampled for the turn.
  frame(turned);
  EXPECT_NE(layer.getComposite(), surface);
  EXPECT_EQ(layer.getComposite()->getWidth(), 10);
}

}  // namespace
