// What a picture scaled into a window looks like, worked out plainly in
// doubles: a window pixel's centre lies at (x + 0.5 - offset) / scale in the
// picture, read between the four nearest picture pixel centres (bilinear),
// the picture's edge pixels repeated beyond its outermost centres. This is
// how OpenGL samples a scaled quad with linear filtering.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace reference {

// 0x00RRGGBB of the window pixel (x, y); picture holds w x h words, top
// row first.
inline uint32_t scaledPixel(const std::vector<uint32_t>& picture, int w, int h, double scale, double offsetX,
                            double offsetY, int x, int y) {
  const double u = std::clamp((x + 0.5 - offsetX) / scale - 0.5, 0.0, static_cast<double>(w - 1));
  const double v = std::clamp((y + 0.5 - offsetY) / scale - 0.5, 0.0, static_cast<double>(h - 1));
  const int x0 = static_cast<int>(std::floor(u));
  const int y0 = static_cast<int>(std::floor(v));
  const int x1 = std::min(x0 + 1, w - 1);
  const int y1 = std::min(y0 + 1, h - 1);
  const double fx = u - x0;
  const double fy = v - y0;
  const auto at = [&](int px, int py, int shift) {
    return static_cast<double>((picture[static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)] >>
                                shift) &
                               0xFF);
  };
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double top = at(x0, y0, shift) * (1 - fx) + at(x1, y0, shift) * fx;
    const double bottom = at(x0, y1, shift) * (1 - fx) + at(x1, y1, shift) * fx;
    const double value = top * (1 - fy) + bottom * fy;
    out |= static_cast<uint32_t>(std::lround(value)) << shift;
  }
  return out;
}

// The largest difference of the three colour bytes of two pixels.
inline int colourDistance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

}  // namespace reference
