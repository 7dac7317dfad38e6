// What the OpenGL renderer's blend computes for one pixel (0 to 255 per
// channel) with the real arithmetic: the texture stages of the hardware
// path, then the blend equation of the mode.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gpu_reference {

// source24: the texture is 24-bit (alpha 1 whatever its fourth byte holds)
// and has no second texture.
inline uint32_t expectedBlend(int mode, uint32_t source, bool source24, int alpha, uint32_t target) {
  const auto channel = [](uint32_t pixel, int index) { return static_cast<int>((pixel >> (8 * index)) & 255); };
  double sa = source24 ? 1.0 : channel(source, 3) / 255.0;
  if (alpha != 255) sa *= alpha / 255.0;
  const bool opaque24 = source24 && alpha == 255;
  const double da = channel(target, 3) / 255.0;
  uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    double s = i == 3 ? sa : channel(source, i) / 255.0;
    const double d = i == 3 ? da : channel(target, i) / 255.0;
    if (i < 3 && !opaque24 && mode == 2) s = s * sa + (1.0 - sa);
    if (i < 3 && !opaque24 && mode == 4) s = s * sa;
    double out = 0;
    switch (mode) {
      case 1:
        out = s * sa + d;
        break;
      case 2:
        out = d * (i == 3 ? sa : s);
        break;
      case 4:
        out = s * (1.0 - d) + d;
        break;
      default:
        out = s * sa + d * (1.0 - sa);
        break;
    }
    result |= static_cast<uint32_t>(std::lround(std::clamp(out, 0.0, 1.0) * 255.0)) << (8 * i);
  }
  return result;
}

}  // namespace gpu_reference
