// A masked layer at whole pixels (every frame of a rule transition) takes a
// one-pass way to its picture; it must give the very bytes the general
// resampler gives, which a clip rectangle of the whole picture still takes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/layer.h"
#include "display_fixtures.h"

using namespace display_fixtures;

namespace {

std::vector<uint32_t> words(int count, uint32_t seed) {
  std::vector<uint32_t> out;
  uint32_t v = seed;
  for (int i = 0; i < count; ++i) out.push_back(v = v * 1664525u + 1013904223u);
  return out;
}

TEST(MaskedCompose, OnePassPictureEqualsTheResampledOne) {
  struct Case {
    const char* what;
    ISurface::PIXEL_BITS bits;
    int x, y;
    int vague, threshold;  // vague < 0: the plain mask
    int alpha;
  };
  const Case cases[] = {
      {"24-bit, rule halfway", ISurface::PIXEL_BITS_24, 0, 0, 16, 127, 255},
      {"24-bit, rule with a hard edge", ISurface::PIXEL_BITS_24, 0, 0, 0, 60, 255},
      {"32-bit, rule, moved", ISurface::PIXEL_BITS_32, 5, 3, 64, 10, 255},
      {"24-bit, plain mask, faded", ISurface::PIXEL_BITS_24, 7, 1, -1, 0, 140},
      {"32-bit, plain mask", ISurface::PIXEL_BITS_32, 0, 9, -1, 0, 255},
  };
  constexpr int kW = 40, kH = 30, kSide = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto picture = surfaceOf(kSide, kSide, c.bits, words(kSide * kSide, 7));
    const auto mask = surfaceOf(kSide, kSide, ISurface::PIXEL_BITS_8, words(kSide * kSide, 11));
    std::vector<std::shared_ptr<CSurface>> shots;
    for (bool general : {false, true}) {
      auto renderer = windowlessRenderer(kW, kH, 0x00336699);
      auto layer = std::make_shared<CLayer>(renderer);
      layer->setSurface(picture);
      layer->setMaskSurface(mask);
      layer->setRuleTransition(c.vague, c.threshold);
      layer->setX(c.x);
      layer->setY(c.y);
      layer->setAlpha(c.alpha);
      if (general) layer->setClipRect(CRect(0, 0, kSide, kSide, true));
      layer->draw(CMatrix2D(), 255);
      // A second frame with the threshold moved reuses the picture.
      if (c.vague >= 0) {
        layer->setRuleTransition(c.vague, c.threshold + 20);
        layer->draw(CMatrix2D(), 255);
      }
      auto shot = std::make_shared<CSurface>();
      renderer->captureScreen(shot);
      shots.push_back(shot);
    }
    int differing = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if ((word(*shots[0], x, y) & 0xFFFFFF) != (word(*shots[1], x, y) & 0xFFFFFF)) ++differing;
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
