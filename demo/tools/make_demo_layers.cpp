// Draws the pictures of the demo game's layer scene and writes them as PNG
// files into the folder given on the command line:
//   bg.png        800 x 600 background: sky, hills and a sun (opaque)
//   button.png    200 x 56 button, rounded by its alpha
//   button_hi.png the same shape in grey, added over the button on rollover
//   piece.png     64 x 64 round piece with soft edges
//   area.png      the frame the piece may be dragged in, mostly transparent
//   bar.png       300 x 24 slider track; knob.png 24 x 24 slider knob
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "demo_picture.h"
#include "graphics/surface.h"

using demo_picture::argb;
using demo_picture::write;

namespace {

// Alpha of a rounded rectangle of the given corner radius at (x, y).
int roundedAlpha(int x, int y, int width, int height, int radius) {
  const double cx = std::clamp<double>(x + 0.5, radius, width - radius);
  const double cy = std::clamp<double>(y + 0.5, radius, height - radius);
  const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
  return static_cast<int>(std::clamp(radius - d + 0.5, 0.0, 1.0) * 255);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;
  ok &= write(folder, "bg.png", 800, 600, ISurface::PIXEL_BITS_24, [](int x, int y) {
    const double hill = 420 + 40 * std::sin(x / 90.0) + 25 * std::sin(x / 37.0 + 1);
    if (y > hill) return argb(255, 40 + (y - 400) / 6, 120 - (y - 400) / 8, 50);
    const double sun = std::hypot(x - 620, y - 130);
    if (sun < 55) return argb(255, 255, 220, 90);
    const int t = y * 255 / 600;
    return argb(255, 90 + t / 3, 150 + t / 4, 235);
  });
  ok &= write(folder, "button.png", 200, 56, ISurface::PIXEL_BITS_32, [](int x, int y) {
    const int a = roundedAlpha(x, y, 200, 56, 14);
    const bool stripe = y >= 24 && y < 32 && x >= 50 && x < 150;
    return stripe ? argb(a, 240, 240, 250) : argb(a, 40, 70 + y, 150 + y);
  });
  ok &= write(folder, "button_hi.png", 200, 56, ISurface::PIXEL_BITS_32,
              [](int x, int y) { return argb(roundedAlpha(x, y, 200, 56, 14), 70, 70, 70); });
  ok &= write(folder, "piece.png", 64, 64, ISurface::PIXEL_BITS_32, [](int x, int y) {
    const double d = std::hypot(x - 31.5, y - 31.5);
    const int a = static_cast<int>(std::clamp(30.0 - d, 0.0, 1.0) * 255);
    return argb(a, 230, 90 + static_cast<int>(d * 3), 60);
  });
  ok &= write(folder, "area.png", 304, 304, ISurface::PIXEL_BITS_32, [](int x, int y) {
    const bool edge = x < 3 || y < 3 || x >= 301 || y >= 301;
    return edge ? argb(220, 255, 255, 255) : argb(50, 255, 255, 255);
  });
  // The track is as tall as the knob, which slides along its middle.
  ok &= write(folder, "bar.png", 300, 24, ISurface::PIXEL_BITS_32, [](int x, int y) {
    const int a = y >= 4 && y < 20 ? roundedAlpha(x, y - 4, 300, 16, 8) : 0;
    return argb(a, 30, 30, 40 + x / 4);
  });
  ok &= write(folder, "knob.png", 24, 24, ISurface::PIXEL_BITS_32, [](int x, int y) {
    const double d = std::hypot(x - 11.5, y - 11.5);
    return argb(static_cast<int>(std::clamp(11.5 - d, 0.0, 1.0) * 255), 250, 250, 250 - static_cast<int>(d * 6));
  });
  return ok ? 0 : 1;
}
