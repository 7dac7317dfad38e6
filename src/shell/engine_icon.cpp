#include "shell/engine_icon.h"

#include <algorithm>
#include <cmath>

namespace {

struct Colour {
  float r = 0, g = 0, b = 0, a = 0;  // straight alpha, 0..1
};

// Painter's order over one point of the unit square (y down).
Colour paint(float x, float y) {
  Colour out;
  // The rounded square, a vertical gradient from indigo to plum.
  constexpr float kInset = 0.03f, kRadius = 0.2f;
  const float qx = std::max(std::abs(x - 0.5f) - (0.5f - kInset - kRadius), 0.0f);
  const float qy = std::max(std::abs(y - 0.5f) - (0.5f - kInset - kRadius), 0.0f);
  if (qx * qx + qy * qy > kRadius * kRadius) return out;
  const float t = std::clamp((y - kInset) / (1.0f - 2 * kInset), 0.0f, 1.0f);
  out = {0.29f + (0.55f - 0.29f) * t, 0.23f + (0.25f - 0.23f) * t, 0.66f + (0.62f - 0.66f) * t, 1.0f};

  // The bubble: an ellipse with a tail to the lower left.
  const float ex = (x - 0.5f) / 0.34f, ey = (y - 0.44f) / 0.25f;
  bool bubble = ex * ex + ey * ey <= 1.0f;
  // Tail: the triangle (0.30, 0.58) (0.46, 0.64) (0.24, 0.82).
  auto side = [](float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  };
  const float d1 = side(0.30f, 0.58f, 0.46f, 0.64f, x, y);
  const float d2 = side(0.46f, 0.64f, 0.24f, 0.82f, x, y);
  const float d3 = side(0.24f, 0.82f, 0.30f, 0.58f, x, y);
  bubble = bubble || ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0));
  if (!bubble) return out;
  out = {0.97f, 0.96f, 1.0f, 1.0f};

  // Three dots of text waiting to be read.
  for (float cx : {0.34f, 0.5f, 0.66f}) {
    const float dx = x - cx, dy = y - 0.44f;
    if (dx * dx + dy * dy <= 0.055f * 0.055f) return {0.33f, 0.24f, 0.65f, 1.0f};
  }
  return out;
}

uint32_t channel(float value) { return static_cast<uint32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

CNativeWindow::Icon makeEngineIcon(int size) {
  size = std::max(size, 16);
  CNativeWindow::Icon icon;
  icon.width = size;
  icon.height = size;
  icon.pixels.resize(static_cast<size_t>(size) * static_cast<size_t>(size));
  // Four by four samples per pixel smooth the edges.
  constexpr int kSamples = 4;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Colour c = paint((static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSamples) / static_cast<float>(size),
                                 (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSamples) / static_cast<float>(size));
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      uint32_t pixel = 0;
      if (a > 0) pixel = channel(a / (kSamples * kSamples)) << 24 | channel(r / a) << 16 | channel(g / a) << 8 | channel(b / a);
      icon.pixels[static_cast<size_t>(py) * static_cast<size_t>(size) + static_cast<size_t>(px)] = pixel;
    }
  }
  return icon;
}
