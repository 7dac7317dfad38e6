// Draws the pictures of the demo game's transition scene and writes them as
// PNG files into the folder given on the command line:
//   night.png      800 x 600 night sky with a moon and stars (opaque)
//   rule.png       800 x 600 grey levels of a wipe that opens from the
//                  centre in a swirl: darker parts change first
//   eye1.png ...   96 x 48 eye, open, half shut and shut (the blink frames)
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

// The eye: white almond, iris and pupil, the lid down to `shut` (0 open,
// 1 shut) with soft edges.
uint32_t eye(int x, int y, double shut) {
  const double u = (x + 0.5 - 48) / 44, v = (y + 0.5 - 24) / 20;
  const double almond = 1 - (u * u + v * v * (1 + 0.6 * u * u));
  if (almond <= 0) return argb(0, 0, 0, 0);
  const int a = static_cast<int>(std::clamp(almond * 12, 0.0, 1.0) * 255);
  const double lid = -1 + 2 * shut;
  if (v < lid) return argb(a, 200, 150, 120);
  if (std::abs(v - lid) < 0.12 && shut > 0) return argb(a, 60, 40, 30);
  const double r = std::hypot(x + 0.5 - 48, y + 0.5 - 24);
  if (r < 6) return argb(a, 10, 10, 20);
  if (r < 14) return argb(a, 40, 110 + static_cast<int>(r * 4), 90);
  return argb(a, 245, 245, 240);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;
  ok &= write(folder, "night.png", 800, 600, ISurface::PIXEL_BITS_24, [](int x, int y) {
    const double moon = std::hypot(x - 180, y - 140);
    if (moon < 50 && std::hypot(x - 200, y - 125) > 46) return argb(255, 250, 245, 200);
    const unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
    if (h % 997 == 0) return argb(255, 255, 255, 230);
    const int t = y * 60 / 600;
    return argb(255, 10 + t / 3, 15 + t / 2, 50 + t);
  });
  ok &= write(folder, "rule.png", 800, 600, ISurface::PIXEL_BITS_8, [](int x, int y) {
    const double dx = x - 400, dy = y - 300;
    const double r = std::hypot(dx, dy) / 500;
    const double turn = (std::atan2(dy, dx) + M_PI) / (2 * M_PI);
    return static_cast<uint32_t>(std::clamp(r * 200 + std::fmod(turn + r, 1.0) * 55, 0.0, 255.0));
  });
  const double lids[] = {0.0, 0.55, 1.0};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "eye" + std::to_string(i + 1) + ".png";
    ok &= write(folder, name.c_str(), 96, 48, ISurface::PIXEL_BITS_32,
                [&](int x, int y) { return eye(x, y, lids[i]); });
  }
  return ok ? 0 : 1;
}
