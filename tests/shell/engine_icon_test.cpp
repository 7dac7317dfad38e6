/*
 * Checks that makeEngineIcon draws a square picture of the requested size, with see-through
 * rounded corners, an opaque indigo rim, a near-white bubble with dark dots and some
 * part-transparent pixels along the edges, for 64, 32 and 16 pixels, and that a size of 4 gives
 * 16.
 */
#include "shell/engine_icon.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Pixels are packed with alpha in the top byte, then red, green and blue; each helper shifts and
// masks one byte out.
uint32_t alpha(uint32_t pixel) { return pixel >> 24; }
uint32_t red(uint32_t pixel) { return (pixel >> 16) & 0xFF; }
uint32_t green(uint32_t pixel) { return (pixel >> 8) & 0xFF; }
uint32_t blue(uint32_t pixel) { return pixel & 0xFF; }

}  // namespace

TEST(EngineIcon, WhiteBubbleWithDarkDotsOnAnIndigoSquareWithSmoothEdges) {
  for (int size : {64, 32, 16}) {
    const CNativeWindow::Icon icon = makeEngineIcon(size);
    ASSERT_EQ(size, icon.width);
    ASSERT_EQ(size, icon.height);
    ASSERT_EQ(static_cast<size_t>(size * size), icon.pixels.size());
    // Fractions map to a row-major index; at size 16, (0.5, 0.3) is row 4, column 8, index 72.
    auto at = [&](double x, double y) {
      return icon.pixels[static_cast<size_t>(y * size) * static_cast<size_t>(size) + static_cast<size_t>(x * size)];
    };
    // Rounded corners are see-through; the square's rim is opaque indigo.
    for (double corner : {0.0, 0.99}) {
      EXPECT_EQ(0u, alpha(at(corner, corner))) << size;
      EXPECT_EQ(0u, alpha(at(corner, 0.99 - corner))) << size;
    }
    for (uint32_t rim : {at(0.5, 0.08), at(0.08, 0.5), at(0.92, 0.3)}) {
      EXPECT_EQ(255u, alpha(rim)) << size;
      // Indigo here means blue above red above green.
      EXPECT_GT(blue(rim), red(rim)) << size;
      EXPECT_GT(red(rim), green(rim)) << size;
    }
    // The bubble is near white, its dots dark.
    const uint32_t bubble = at(0.5, 0.3);
    EXPECT_EQ(255u, alpha(bubble)) << size;
    EXPECT_GE(std::min({red(bubble), green(bubble), blue(bubble)}), 240u) << size;
    for (double dot : {0.34, 0.5, 0.66}) {
      const uint32_t pixel = at(dot, 0.44);
      EXPECT_EQ(255u, alpha(pixel)) << size;
      EXPECT_LT(red(pixel) + green(pixel), 2 * blue(pixel)) << size;
      EXPECT_LT(green(pixel), 128u) << size;
    }
    size_t partial = 0;
    // Counts pixels whose alpha is neither 0 nor 255.
    for (uint32_t pixel : icon.pixels) partial += alpha(pixel) > 0 && alpha(pixel) < 255 ? 1 : 0;
    EXPECT_GE(partial, 8u) << "the rounded corners are smoothed at size " << size;
  }
  EXPECT_EQ(16, makeEngineIcon(4).width) << "too small to show anything";
}
