// Draws the demo game's side picture: a 64 x 64 tile (a dark blue field with
// a lighter diamond lattice) that the engine repeats in the bars beside or
// above and below the game when the window's shape differs from the game's.
// Writes it as a PNG file to the path given on the command line.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "demo_picture.h"
#include "graphics/surface.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  constexpr int kSize = 64;
  auto picture = std::make_shared<CSurface>();
  if (picture->create(kSize, kSize, ISurface::PIXEL_BITS_24, 0)) return 1;
  for (int y = 0; y < kSize; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(picture->getLine(y));
    for (int x = 0; x < kSize; ++x) {
      // Distance from the nearest diamond edge: |x - 32| + |y - 32| = 32
      // and the tile's own border meet into a lattice when repeated.
      const int d = std::abs(std::abs(x - kSize / 2) + std::abs(y - kSize / 2) - kSize / 2);
      const int glow = d < 3 ? 90 - d * 25 : 0;
      const int shade = 12 + (x + y) / 8;
      const uint32_t r = static_cast<uint32_t>(shade + glow / 2);
      const uint32_t g = static_cast<uint32_t>(shade + 8 + glow * 3 / 4);
      const uint32_t b = static_cast<uint32_t>(40 + shade + glow);
      row[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  return demo_picture::savePng(picture, argv[1]) ? 0 : 1;
}
