// A whole stage frame read back with captureScreen and held byte for byte
// against a picture worked out here from the plain blend formulas and the
// sampling rules: every layer kind the software path draws, and a
// cross-fade over a prepared back scene.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "display/layer.h"
#include "display_fixtures.h"
#include "foundation/dynamic_variables.h"
#include "graphics/layer_factory.h"
#include "graphics/pixel_reference.h"
#include "graphics/stage.h"

using namespace display_fixtures;

namespace {

constexpr int kSceneW = 64;
constexpr int kSceneH = 48;

// The expected picture: 4-byte pixels of a 24-bit back buffer.
using Picture = std::vector<uint32_t>;

// Splits both words into four bytes, lowest byte first, runs them through reference::blendPixel
// with the given kernel and alpha, then packs the low 8 bits of each output channel back into a
// word.
uint32_t blend(Kernel k, uint32_t d, uint32_t s, int alpha) {
  uint8_t db[4], sb[4];
  for (int c = 0; c < 4; ++c) db[c] = static_cast<uint8_t>(d >> (8 * c)), sb[c] = static_cast<uint8_t>(s >> (8 * c));
  int out[4];
  reference::blendPixel(k, db, sb, 0, alpha, out);
  uint32_t w = 0;
  for (int c = 0; c < 4; ++c) w |= static_cast<uint32_t>(out[c] & 255) << (8 * c);
  return w;
}

// Blends source(x, y) (empty optional: not covered) over every pixel.
void paint(Picture& picture, Kernel k, int alpha, const std::function<bool(int, int, uint32_t&)>& source) {
  // Visits every scene pixel in row order; a source that returns false leaves that pixel as it
  // was, so each source only has to answer for its own rectangle.
  for (int y = 0; y < kSceneH; ++y)
    for (int x = 0; x < kSceneW; ++x) {
      uint32_t s;
      if (source(x, y, s)) picture[y * kSceneW + x] = blend(k, picture[y * kSceneW + x], s, alpha);
    }
}

// Each channel is a different linear mix of x, y and seed taken mod 256, so neighbouring pixels
// and different seeds all differ; for example x=1, y=0, seed=1 gives r=90, g=22, b=104 and, with
// alpha, a=24. Without alpha the top byte stays 0.
std::vector<uint32_t> pattern(int w, int h, bool withAlpha, int seed) {
  std::vector<uint32_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t r = static_cast<uint32_t>((x * 37 + y * 11 + seed * 53) & 255);
      const uint32_t g = static_cast<uint32_t>((x * 5 + y * 29 + seed * 17) & 255);
      const uint32_t b = static_cast<uint32_t>((x * 13 + y * 7 + seed * 91) & 255);
      const uint32_t a = withAlpha ? static_cast<uint32_t>((x * 23 + y * 41 + seed) & 255) : 0;
      out.push_back((a << 24) | (r << 16) | (g << 8) | b);
    }
  return out;
}

// Width and height are set before the renderer and stage are made, so the windowless back buffer
// is exactly kSceneW x kSceneH and matches the Picture's indexing.
TEST(StageScene, CapturedFrameEqualsTheWorkedOutPicture) {
  CDynamicVariables* settings = CDynamicVariables::getInstance();
  settings->setInt("ini.Width", kSceneW);
  settings->setInt("ini.Height", kSceneH);
  settings->setBool("ini.SideCut", false);
  settings->setString("ini.SidePicture", "");
  installLayers();
  std::shared_ptr<SceneTree> tree;
  CStage::CParts parts;
  // The tree the stage builds is kept in `tree`, so the test can fill its front and back lists
  // after the stage exists.
  parts.makeTree = [&](const auto&, const auto&) { return tree = std::make_shared<SceneTree>(); };
  auto renderer = CStage::makeWindowlessRenderer();
  CStage stage(renderer, nullptr, parts, nullptr);
  const auto layerOf = [&](int w, int h, ISurface::PIXEL_BITS bits, const std::vector<uint32_t>& words) {
    auto layer = std::make_shared<CLayer>(renderer);
    layer->setSurface(surfaceOf(w, h, bits, words));
    return layer;
  };

  // Front scene.
  const auto bgWords = pattern(kSceneW, kSceneH, false, 1);
  auto background = layerOf(kSceneW, kSceneH, ISurface::PIXEL_BITS_24, bgWords);
  const auto glassWords = pattern(20, 16, true, 2);
  auto glass = layerOf(20, 16, ISurface::PIXEL_BITS_32, glassWords);
  glass->setX(4), glass->setY(3), glass->setAlpha(200);
  // One word is enough, since the expected picture below reads redWords[0] for every pixel of the
  // 16 x 8 photo.
  const auto redWords = std::vector<uint32_t>{0x00E03020};
  auto masked = layerOf(16, 8, ISurface::PIXEL_BITS_24, redWords);
  std::vector<uint32_t> maskWords;
  // Mask bytes step by 17 and wrap: index 15 gives 255 and index 16 gives 16.
  for (int i = 0; i < 16 * 8; ++i) maskWords.push_back(static_cast<uint32_t>((i * 17) & 255));
  masked->setMaskSurface(surfaceOf(16, 8, ISurface::PIXEL_BITS_8, maskWords));
  masked->setX(30), masked->setY(2);
  const auto addWords = pattern(10, 10, true, 3);
  auto added = layerOf(10, 10, ISurface::PIXEL_BITS_32, addWords);
  added->setX(50), added->setY(5), added->setMode(IDisplayObject::MODE_ADD);
  const auto mulWords = pattern(12, 6, false, 4);
  auto multiplied = layerOf(12, 6, ISurface::PIXEL_BITS_24, mulWords);
  multiplied->setX(2), multiplied->setY(24), multiplied->setMode(IDisplayObject::MODE_MULTIPLY);
  multiplied->setAlpha(100);
  const auto screenWords = pattern(8, 8, true, 5);
  auto screened = layerOf(8, 8, ISurface::PIXEL_BITS_32, screenWords);
  screened->setX(18), screened->setY(24), screened->setMode(IDisplayObject::MODE_SCREEN);
  const auto clipWords = pattern(20, 20, true, 6);
  auto clipped = layerOf(20, 20, ISurface::PIXEL_BITS_32, clipWords);
  // The expected picture reads this layer from texel (5, 4), 6 wide and 7 high, drawn at the
  // layer's position (28, 20).
  clipped->setClipRect(CRect(5, 4, 6, 7, true));
  clipped->setX(28), clipped->setY(20);
  const auto bigWords = pattern(8, 8, true, 7);
  auto doubled = layerOf(8, 8, ISurface::PIXEL_BITS_32, bigWords);
  // The expected picture treats 0x20000 as a factor of two: the 8 x 8 picture covers 16 x 16
  // pixels starting at (44, 28).
  doubled->setScaleX(0x20000), doubled->setScaleY(0x20000);
  doubled->setX(44), doubled->setY(28);
  // The list order is the draw order, and the paints below follow the same order, because every
  // blend reads the result of the ones before it.
  tree->front = {background, glass, masked, added, multiplied, screened, clipped, doubled};

  // Back scene, prepared for the cross-fade.
  const auto backWords = pattern(kSceneW, kSceneH, false, 8);
  auto backdrop = layerOf(kSceneW, kSceneH, ISurface::PIXEL_BITS_24, backWords);
  const auto spriteWords = pattern(10, 12, true, 9);
  auto sprite = layerOf(10, 12, ISurface::PIXEL_BITS_32, spriteWords);
  // At x = -3 the first three sprite columns fall off the left edge, and rectSource clips them in
  // the same way.
  sprite->setX(-3), sprite->setY(40);
  tree->back = {backdrop, sprite};
  stage.startTransition(CStage::TRANSITION_FADE);
  // Half-way alpha makes each final pixel depend on both scenes, so an error in either one shows
  // up.
  stage.getTransitionLayer()->setAlpha(128);

  stage.draw();
  auto captured = std::make_shared<CSurface>();
  renderer->captureScreen(captured);

  // The same frame worked out pixel by pixel.
  const auto at = [](const std::vector<uint32_t>& words, int w, int x, int y) { return words[y * w + x]; };
  // The returned lambda holds `words` and `at` by reference, so the pattern vectors have to
  // outlive every paint that uses it; they do, as locals of this test.
  const auto rectSource = [&](const std::vector<uint32_t>& words, int w, int h, int lx, int ly) {
    return [&words, w, h, lx, ly, &at](int x, int y, uint32_t& s) {
      if (x < lx || y < ly || x >= lx + w || y >= ly + h) return false;
      s = at(words, w, x - lx, y - ly);
      return true;
    };
  };
  Picture front(kSceneW * kSceneH, 0);
  paint(front, Kernel::Normal24To24Alpha, 255, [&](int x, int y, uint32_t& s) {
    s = at(bgWords, kSceneW, x, y);
    return true;
  });
  // Normal 24 to 24 at 255 is a plain copy of the colour bytes.
  for (int i = 0; i < kSceneW * kSceneH; ++i) front[i] = bgWords[i];
  paint(front, Kernel::Normal32To24Alpha, 200, rectSource(glassWords, 20, 16, 4, 3));
  // The masked photo becomes colour with the mask as alpha.
  paint(front, Kernel::Normal32To24, 255, [&](int x, int y, uint32_t& s) {
    if (x < 30 || y < 2 || x >= 46 || y >= 10) return false;
    const uint32_t m = maskWords[(y - 2) * 16 + (x - 30)];
    // The mask byte becomes alpha as (255 * (m + 1)) >> 8: m=0 gives 0, m=16 gives 4335 >> 8 = 16,
    // and m=255 gives 255.
    s = (redWords[0] & 0xFFFFFF) | (((255u * (m + 1)) >> 8) << 24);
    return true;
  });
  paint(front, Kernel::Add32To24, 255, rectSource(addWords, 10, 10, 50, 5));
  paint(front, Kernel::Multiply24To24Alpha, 100, rectSource(mulWords, 12, 6, 2, 24));
  paint(front, Kernel::Screen32To24, 255, rectSource(screenWords, 8, 8, 18, 24));
  paint(front, Kernel::Normal32To24, 255, [&](int x, int y, uint32_t& s) {
    if (x < 28 || y < 20 || x >= 34 || y >= 27) return false;
    s = at(clipWords, 20, x - 28 + 5, y - 20 + 4);
    return true;
  });
  // Doubled: each pixel centre sampled half a texel back, edges repeated,
  // bilinear weights exact in quarters, rounded.
  paint(front, Kernel::Normal32To24, 255, [&](int x, int y, uint32_t& s) {
    if (x < 44 || y < 28 || x >= 60 || y >= 44) return false;
    // Pixel centres are mapped back into texel space: x=44 gives u=-0.25, whose two taps both
    // clamp to texel 0, so the value is exactly texel 0; x=45 gives u=0.25, which is 0.75 of texel
    // 0 plus 0.25 of texel 1.
    const double u = (x - 44 + 0.5) / 2 - 0.5, v = (y - 28 + 0.5) / 2 - 0.5;
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const double fx = u - x0, fy = v - y0;
    const auto texel = [&](int tx, int ty) { return at(bigWords, 8, std::clamp(tx, 0, 7), std::clamp(ty, 0, 7)); };
    s = 0;
    // All four bytes are interpolated, alpha included, because Normal32To24 then blends with that
    // interpolated alpha.
    for (int c = 0; c < 4; ++c) {
      const auto byte = [&](uint32_t w) { return static_cast<double>((w >> (8 * c)) & 255); };
      const double value = byte(texel(x0, y0)) * (1 - fx) * (1 - fy) + byte(texel(x0 + 1, y0)) * fx * (1 - fy) +
                           byte(texel(x0, y0 + 1)) * (1 - fx) * fy + byte(texel(x0 + 1, y0 + 1)) * fx * fy;
      s |= static_cast<uint32_t>(std::floor(value + 0.5)) << (8 * c);
    }
    return true;
  });
  // The back scene in the transition picture, from opaque black.
  Picture back(kSceneW * kSceneH, 0xFF000000);
  // The back scene starts from backWords with the alpha byte forced to 0xFF, so the 24-bit
  // backdrop counts as fully opaque.
  for (int i = 0; i < kSceneW * kSceneH; ++i) back[i] = (backWords[i] & 0xFFFFFF) | 0xFF000000;
  paint(back, Kernel::Normal32To24, 255, rectSource(spriteWords, 10, 12, -3, 40));
  // Cross-faded at 128 over the front.
  for (int i = 0; i < kSceneW * kSceneH; ++i) front[i] = blend(Kernel::Normal24To24Alpha, front[i], back[i], 128);

  // Only the width is checked; word() below is indexed on the assumption that the capture is a
  // full scene.
  ASSERT_EQ(captured->getWidth(), kSceneW);
  int wrong = 0;
  for (int y = 0; y < kSceneH; ++y)
    for (int x = 0; x < kSceneW; ++x) {
      // Only the colour bytes are compared, because the fourth byte of a 24-bit back buffer pixel
      // carries no colour.
      const uint32_t got = word(*captured, x, y) & 0xFFFFFF;
      const uint32_t expected = front[y * kSceneW + x] & 0xFFFFFF;
      // Every mismatch is counted, but only the first ten are reported with their position, so
      // that one systematic error does not flood the output.
      if (got != expected && ++wrong <= 10) ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got " << got << " expected " << expected;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
