// Test-only helpers for looking at what a loader left in a surface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/surface.h"

namespace fixtures {

// Every pixel as getPixel reads it (0xAARRGGBB, or the byte of an 8-bit
// surface), rows top to bottom.
inline std::vector<uint32_t> pixelWords(ISurface& s) {
  std::vector<uint32_t> out;
  for (int y = 0; y < s.getHeight(); ++y)
    for (int x = 0; x < s.getWidth(); ++x) out.push_back(static_cast<uint32_t>(s.getPixel(CPoint(x, y))));
  return out;
}

// A surface that already holds something, so a test can tell whether a
// refused load touched it.
inline std::shared_ptr<CSurface> markedSurface() {
  auto s = std::make_shared<CSurface>();
  EXPECT_FALSE(s->create(3, 2, ISurface::PIXEL_BITS_8, 0));
  s->fill(0x5A);
  return s;
}

inline void expectUntouched(ISurface& s) {
  EXPECT_EQ(s.getWidth(), 3);
  EXPECT_EQ(s.getHeight(), 2);
  EXPECT_EQ(s.getPixelBits(), ISurface::PIXEL_BITS_8);
  EXPECT_EQ(pixelWords(s), std::vector<uint32_t>(6, 0x5A));
}

}  // namespace fixtures
