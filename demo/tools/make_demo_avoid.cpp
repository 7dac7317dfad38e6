// Draws the demo game's avoid-mode picture: an 800 x 600 spreadsheet-like
// work screen (title bar, column headers, grid and a few filled cells) and
// writes it as a PNG file to the path given on the command line.
#include <cstdio>
#include <memory>

#include "demo_picture.h"
#include "graphics/surface.h"

namespace {

void fillRect(CSurface& s, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = y0; y < y1 && y < s.getHeight(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(s.getLine(y));
    for (int x = x0; x < x1 && x < s.getWidth(); ++x) row[x] = colour;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  constexpr int kWidth = 800, kHeight = 600, kCellW = 80, kCellH = 24, kTop = 72;
  auto picture = std::make_shared<CSurface>();
  if (picture->create(kWidth, kHeight, ISurface::PIXEL_BITS_24, 0)) return 1;
  fillRect(*picture, 0, 0, kWidth, kHeight, 0xFFFFFFFF);
  fillRect(*picture, 0, 0, kWidth, 32, 0xFF2B579A);           // title bar
  fillRect(*picture, 0, 32, kWidth, kTop, 0xFFF3F3F3);        // tool bar
  fillRect(*picture, 0, kTop, 40, kHeight, 0xFFE6E6E6);       // row numbers
  fillRect(*picture, 0, kTop, kWidth, kTop + kCellH, 0xFFE6E6E6);  // column letters
  for (int x = 40; x < kWidth; x += kCellW) fillRect(*picture, x, kTop, x + 1, kHeight, 0xFFC8C8C8);
  for (int y = kTop; y < kHeight; y += kCellH) fillRect(*picture, 0, y, kWidth, y + 1, 0xFFC8C8C8);
  // A block of "figures": short dark bars in some cells.
  for (int row = 1; row < 12; ++row)
    for (int column = 0; column < 6; ++column) {
      const int x = 40 + column * kCellW + 10;
      const int y = kTop + row * kCellH + 8;
      const int length = 20 + ((row * 7 + column * 13) % 45);
      fillRect(*picture, x, y, x + length, y + 8, column == 0 ? 0xFF404040 : 0xFF707070);
    }
  fillRect(*picture, 40 + 2 * kCellW, kTop + 3 * kCellH, 40 + 3 * kCellW + 1, kTop + 4 * kCellH + 1, 0xFF217346);
  fillRect(*picture, 40 + 2 * kCellW + 2, kTop + 3 * kCellH + 2, 40 + 3 * kCellW - 1, kTop + 4 * kCellH - 1,
           0xFFE8F3EC);

  return demo_picture::savePng(picture, argv[1]) ? 0 : 1;
}
