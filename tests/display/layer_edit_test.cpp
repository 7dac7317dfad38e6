// Pixel edits of a layer's surface: the colour filters and tints byte by
// byte against formulas written out here, drawing an image onto the surface
// for every pair of formats, and the private copy a layer edits when the
// surface cache shares its image.
#include "display/layer_edit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "display/layer.h"
#include "display_fixtures.h"
#include "graphics/surface_manager.h"

using namespace display_fixtures;

namespace {

uint32_t bgra(int a, int r, int g, int b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// The grey sum with the weights' exact double values, left to right.
double weighted(uint32_t p) {
  return ((p >> 16) & 0xFF) * 0.298911988735199 + ((p >> 8) & 0xFF) * 0.5866109728813171 +
         (p & 0xFF) * 0.11447799950838089;
}

std::vector<uint32_t> words(ISurface& s) {
  std::vector<uint32_t> out;
  for (int y = 0; y < s.getHeight(); ++y)
    for (int x = 0; x < s.getWidth(); ++x) out.push_back(word(s, x, y));
  return out;
}

const std::vector<uint32_t> kPixels = {bgra(0xFF, 0xFF, 0xFF, 0xFF), bgra(0x80, 0x10, 0x20, 0xF0),
                                       bgra(0x00, 0x00, 0x00, 0x00), bgra(0x7F, 0xC8, 0x64, 0x32)};

TEST(LayerEditModes, EachModeChangesTheBytesItShould) {
  struct Case {
    const char* mode;
    uint32_t colour;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"negative", 0,
       {bgra(0xFF, 0, 0, 0), bgra(0x80, 0xEF, 0xDF, 0x0F), bgra(0, 0xFF, 0xFF, 0xFF), bgra(0x7F, 0x37, 0x9B, 0xCD)}},
      {"gray", 0, {bgra(0xFF, 255, 255, 255), bgra(0x80, 51, 51, 51), 0, bgra(0x7F, 124, 124, 124)}},
      // The largest results are 239, 199 and 144.
      {"sepia", 0, {bgra(0xFF, 239, 199, 144), bgra(0x80, 47, 39, 28), 0, bgra(0x7F, 116, 97, 70)}},
      // Six digits: alpha 0 is added to alpha. Blue 0xF0 + 0x40 stops at 255.
      {"add", 0x404040,
       {bgra(0xFF, 0xFF, 0xFF, 0xFF), bgra(0x80, 0x50, 0x60, 0xFF), bgra(0, 0x40, 0x40, 0x40),
        bgra(0x7F, 0xFF, 0xA4, 0x72)}},
      // Eight digits: every byte on its own, none carrying into the next.
      {"add", 0x90C00180,
       {bgra(0xFF, 0xFF, 0xFF, 0xFF), bgra(0xFF, 0xD0, 0x21, 0xFF), bgra(0x90, 0xC0, 0x01, 0x80),
        bgra(0xFF, 0xFF, 0x65, 0xB2)}},
      {"multiply", 0xFFFFFF,
       {bgra(0xFF, 254, 254, 254), bgra(0x80, 0x0F, 0x1F, 0xEF), 0, bgra(0x7F, 0xC7, 0x63, 0x31)}},
      {"multiply", 0x00800040,
       {bgra(0xFF, 127, 0, 63), bgra(0x80, 8, 0, 60), 0, bgra(0x7F, 100, 0, 12)}},
      {"unknown", 0x123456, kPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.colour));
    // Rows of six: four pixels through the vector loop, two through the
    // one-pixel tail.
    auto surface = surfaceOf(6, 2, ISurface::PIXEL_BITS_32, kPixels);
    ASSERT_FALSE(editSurfacePixels(*surface, layerEditModeOf(c.mode), c.colour));
    std::vector<uint32_t> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(words(*surface), expected);
  }
}

TEST(LayerEditModes, NegativeTwiceGivesThePixelsBack) {
  auto surface = surfaceOf(3, 2, ISurface::PIXEL_BITS_24, kPixels);
  const std::vector<uint32_t> before = words(*surface);
  ASSERT_FALSE(editSurfacePixels(*surface, LayerEditMode::kNegative, 0));
  ASSERT_FALSE(editSurfacePixels(*surface, LayerEditMode::kNegative, 0));
  EXPECT_EQ(words(*surface), before);
}

// Grey and sepia match the double formula (sepia through its single-precision
// sum) exactly, over every grey level and random colours; rows 255 pixels
// wide take both the four-pixel loop and the one-pixel tail.
TEST(LayerEditModes, GrayAndSepiaMatchTheFloatingPointFormulasExactly) {
  std::vector<uint32_t> pixels;
  std::mt19937 random(11);
  for (int i = 0; i < 255 * 257; ++i) pixels.push_back(i < 256 ? bgra(i, i, i, i) : static_cast<uint32_t>(random()));
  auto gray = surfaceOf(255, 257, ISurface::PIXEL_BITS_32, pixels);
  auto sepia = surfaceOf(255, 257, ISurface::PIXEL_BITS_32, pixels);
  ASSERT_FALSE(editSurfacePixels(*gray, LayerEditMode::kGray, 0));
  ASSERT_FALSE(editSurfacePixels(*sepia, LayerEditMode::kSepia, 0));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = pixels[i];
    const int g = static_cast<int>(weighted(p));
    const float f = static_cast<float>(weighted(p));
    const uint32_t expectGray = (p & 0xFF000000u) | bgra(0, g, g, g);
    const uint32_t expectSepia = (p & 0xFF000000u) | bgra(0, static_cast<int>(f * 240) >> 8,
                                                          static_cast<int>(f * 200) >> 8, static_cast<int>(f * 145) >> 8);
    const int x = static_cast<int>(i % 255), y = static_cast<int>(i / 255);
    ASSERT_EQ(word(*gray, x, y), expectGray) << std::hex << p;
    ASSERT_EQ(word(*sepia, x, y), expectSepia) << std::hex << p;
  }
}

TEST(LayerEditModes, EightBitSurfacesAreRefusedUntouched) {
  auto mask = surfaceOf(3, 3, ISurface::PIXEL_BITS_8, {1, 2, 3, 250});
  const std::vector<uint32_t> before = words(*mask);
  for (LayerEditMode mode : {LayerEditMode::kNegative, LayerEditMode::kGray, LayerEditMode::kSepia,
                             LayerEditMode::kAdd, LayerEditMode::kMultiply}) {
    EXPECT_TRUE(editSurfacePixels(*mask, mode, 0xFFFFFFFF));
  }
  EXPECT_EQ(words(*mask), before);
  CSurface empty;
  EXPECT_TRUE(editSurfacePixels(empty, LayerEditMode::kNegative, 0)) << "no pixels";
}

TEST(LayerEditBlend, DrawsByTheFormatPairClippedToTheSurface) {
  const uint32_t target = 0x40112233;
  const uint32_t half = bgra(0x80, 0xFF, 0x00, 0x00);  // red at half alpha
  struct Case {
    ISurface::PIXEL_BITS to, from;
    uint32_t imageWord;
    uint32_t expected;  // the pixel under the image; 0xFFFFFFFF: unchanged
  };
  const Case cases[] = {
      {ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_24, bgra(0x00, 0xFF, 0, 0), bgra(0x00, 0xFF, 0, 0)},
      // Source alpha over an opaque target: (255 x 128 + 0x11 x 127) / 255.
      {ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_32, half, 0xFFFFFFFF},
      // A transparent image pixel keeps the target.
      {ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_32, bgra(0, 0xFF, 0xFF, 0xFF), target},
      {ISurface::PIXEL_BITS_32, ISurface::PIXEL_BITS_24, bgra(0x12, 0x01, 0x02, 0x03), bgra(0xFF, 0x01, 0x02, 0x03)},
      {ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_8, 0xFF, target},
      {ISurface::PIXEL_BITS_8, ISurface::PIXEL_BITS_32, half, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to) + " <- " + std::to_string(c.from));
    auto layer = surfaceOf(8, 4, c.to, {c.to == ISurface::PIXEL_BITS_8 ? 0x33u : target});
    auto image = surfaceOf(4, 2, c.from, {c.imageWord});
    const std::vector<uint32_t> before = words(*layer);
    // A 4-wide image at x -10 lies wholly outside; at -2 its two right
    // columns fall inside.
    blendImageOnto(*layer, *image, -10, 0);
    EXPECT_EQ(words(*layer), before) << "entirely outside";
    blendImageOnto(*layer, *image, -2, 1);
    if (c.to == ISurface::PIXEL_BITS_8) {
      EXPECT_EQ(words(*layer), before);
      continue;
    }
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool under = x < 2 && (y == 1 || y == 2);
        const uint32_t got = word(*layer, x, y);
        if (!under) {
          EXPECT_EQ(got, target) << x << "," << y;
        } else if (c.expected != 0xFFFFFFFF) {
          EXPECT_EQ(got, c.expected) << x << "," << y;
        } else {
          // Blended: red rises to about half way, green and blue fall.
          EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), (255 * 128 + 0x11 * 127) / 255, 1);
          EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), 0x22 * 127 / 255, 1);
        }
      }
    }
  }
}

TEST(LayerEditBlend, ThirtyTwoOverThirtyTwoCombinesTheAlphas) {
  auto layer = surfaceOf(2, 1, ISurface::PIXEL_BITS_32, {bgra(0x00, 0, 0, 0xFF)});
  auto image = surfaceOf(1, 1, ISurface::PIXEL_BITS_32, {bgra(0x80, 0xFF, 0, 0)});
  blendImageOnto(*layer, *image, 1, 0);
  EXPECT_EQ(word(*layer, 0, 0), bgra(0x00, 0, 0, 0xFF));
  // Over a transparent target the image's own colour and alpha show (up to
  // the kernel's rounding).
  EXPECT_NEAR(static_cast<int>((word(*layer, 1, 0) >> 16) & 0xFF), 0xFF, 2);
  EXPECT_EQ(word(*layer, 1, 0) & 0xFFFF, 0u);
  EXPECT_NEAR(static_cast<int>(word(*layer, 1, 0) >> 24), 0x80, 1);
}

// A surface whose rows are padded beyond width x 4 bytes, the way other
// surface kinds may lay them out.
class PaddedSurface : public CSurface {
 public:
  static constexpr int kPad = 64;
  bool create(int width, int height, PIXEL_BITS bits, int flags) override {
    if (CSurface::create(width + kPad / 4, height, bits, flags)) return true;
    width_ = width;
    return false;
  }
  int getWidth() const override { return width_; }
  int getPitch() const override { return CSurface::getPitch(); }

 private:
  int width_ = 0;
};

class LayerPrivateSurfaceTest : public ::testing::Test {
 protected:
  LayerPrivateSurfaceTest() {
    installLayers();
    loaders->images["pic"] = {4, 3, ISurface::PIXEL_BITS_32, {bgra(0xFF, 1, 2, 3), bgra(0x80, 4, 5, 6)}};
    loaders->images["mask"] = {4, 3, ISurface::PIXEL_BITS_8, {0x00, 0xFF}};
  }
  std::shared_ptr<CLayer> layerOf(const std::string& image) {
    auto layer = std::make_shared<CLayer>(renderer);
    layer->setSurface(cache->get(image));
    return layer;
  }

  std::shared_ptr<CSoftwareRenderer> renderer = windowlessRenderer(16, 16);
  std::shared_ptr<FakeImageLoaders> loaders = std::make_shared<FakeImageLoaders>();
  std::shared_ptr<CSurfaceManager> cache = std::make_shared<CSurfaceManager>(renderer, loaders, 1 << 20);
};

TEST_F(LayerPrivateSurfaceTest, ASharedImageIsCopiedAndKeepsTheMask) {
  auto first = layerOf("pic");
  auto second = layerOf("pic");
  auto mask = cache->get("mask");
  first->setMaskSurface(mask);
  const auto shared = first->getSurface();
  ASSERT_EQ(cache->getReferenceCount(shared.get()), 2);
  ASSERT_FALSE(makeLayerSurfacePrivate(*first, cache.get(), *renderer));
  ASSERT_NE(first->getSurface(), shared);
  EXPECT_EQ(first->getMaskSurface(), mask) << "the mask survives the copy";
  EXPECT_EQ(words(*first->getSurface()), words(*shared));
  EXPECT_EQ(cache->getReferenceCount(shared.get()), 1);
  ASSERT_FALSE(editSurfacePixels(*first->getSurface(), LayerEditMode::kGray, 0));
  EXPECT_EQ(word(*second->getSurface(), 0, 0), bgra(0xFF, 1, 2, 3)) << "the other layer keeps its colours";
  // The cache still serves the image unedited, without loading it again.
  EXPECT_EQ(cache->get("pic"), shared);
  EXPECT_EQ(loaders->loads["pic"], 1);
  // Editing again: the copy is the layer's own, nothing more happens.
  const auto copy = first->getSurface();
  ASSERT_FALSE(makeLayerSurfacePrivate(*first, cache.get(), *renderer));
  EXPECT_EQ(first->getSurface(), copy);
}

TEST_F(LayerPrivateSurfaceTest, AnImageOnlyThisLayerUsesLeavesTheCache) {
  auto layer = layerOf("pic");
  const auto surface = layer->getSurface();
  ASSERT_FALSE(makeLayerSurfacePrivate(*layer, cache.get(), *renderer));
  EXPECT_EQ(layer->getSurface(), surface) << "edited in place";
  EXPECT_EQ(cache->getActive().count("pic"), 0u);
  EXPECT_EQ(cache->getParked().count("pic"), 0u);
  ASSERT_FALSE(editSurfacePixels(*surface, LayerEditMode::kNegative, 0));
  // The next use of the name loads the image afresh, unedited.
  auto again = cache->get("pic");
  EXPECT_EQ(loaders->loads["pic"], 2);
  EXPECT_EQ(word(*again, 0, 0), bgra(0xFF, 1, 2, 3));
  // A surface the cache never knew (a plain-colour layer) stays as it is.
  auto plain = std::make_shared<CLayer>(renderer);
  auto colour = surfaceOf(2, 2, ISurface::PIXEL_BITS_24, {0x00FF0000});
  plain->setSurface(colour);
  ASSERT_FALSE(makeLayerSurfacePrivate(*plain, cache.get(), *renderer));
  EXPECT_EQ(plain->getSurface(), colour);
}

TEST_F(LayerPrivateSurfaceTest, TheCopyTakesWidthBytesOfEveryPaddedRow) {
  // A padded image shared by two layers: the copy is packed and must read
  // width x 4 bytes per row, not the wider pitch.
  class PaddedRenderer : public CSoftwareRenderer {
   public:
    std::shared_ptr<ISurface> createSurface() override { return std::make_shared<PaddedSurface>(); }
  };
  auto padded = std::make_shared<PaddedRenderer>();
  auto paddedCache = std::make_shared<CSurfaceManager>(padded, loaders, 1 << 20);
  auto layer = std::make_shared<CLayer>(renderer);
  layer->setSurface(paddedCache->get("pic"));
  auto other = paddedCache->get("pic");
  ASSERT_EQ(other->getPitch(), (4 + PaddedSurface::kPad / 4) * 4);
  ASSERT_FALSE(makeLayerSurfacePrivate(*layer, paddedCache.get(), *renderer));
  auto copy = layer->getSurface();
  ASSERT_NE(copy, other);
  EXPECT_EQ(copy->getPitch(), 16);
  EXPECT_EQ(words(*copy), words(*other));
}

}  // namespace
