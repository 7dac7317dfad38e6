// Pages drawn by the software renderer and captured: every box the capture
// shows must be where the layout rules put that character's cell, inset by
// the box font's one-pixel margin. The expected rectangles are worked out
// here from the rules (advances, line heights, alignment, ruby spreading,
// hanging, pulling down, indentation, turning), not read from the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/surface.h"
#include "text_layer_fixtures.h"

using text_fixtures::makePage;

namespace {

// Inclusive edges.
using Box = std::tuple<int, int, int, int>;

// The bounding boxes of the 4-connected groups of lit pixels.
std::vector<Box> findBoxes(ISurface& s) {
  const int w = s.getWidth();
  const int h = s.getHeight();
  std::vector<char> seen(static_cast<size_t>(w * h), 0);
  const auto lit = [&](int x, int y) { return (static_cast<uint32_t>(s.getPixel(CPoint(x, y))) & 0xFFFFFF) != 0; };
  std::vector<Box> boxes;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (seen[static_cast<size_t>(y * w + x)] || !lit(x, y)) continue;
      Box box{x, y, x, y};
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[static_cast<size_t>(y * w + x)] = 1;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        auto& [l, t, r, b] = box;
        l = std::min(l, px), t = std::min(t, py), r = std::max(r, px), b = std::max(b, py);
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[static_cast<size_t>(ny * w + nx)] || !lit(nx, ny))
            continue;
          seen[static_cast<size_t>(ny * w + nx)] = 1;
          stack.emplace_back(nx, ny);
        }
      }
      boxes.push_back(box);
    }
  }
  std::sort(boxes.begin(), boxes.end());
  return boxes;
}

// Cells given as (x, y, width, height) in screen pixels become the boxes the
// font draws in them.
struct Expect {
  std::vector<Box> boxes;
  void cell(int x, int y, int w, int h) { boxes.emplace_back(x + 1, y + 1, x + w - 2, y + h - 2); }
  // A row of n cells of one size from x.
  void row(int x, int y, int n, int w, int h) {
    for (int i = 0; i < n; ++i) cell(x + i * w, y, w, h);
  }
  std::vector<Box> sorted() {
    std::sort(boxes.begin(), boxes.end());
    return boxes;
  }
};

std::vector<Box> capture(text_fixtures::Page& page) {
  page.layer->draw(CMatrix2D(), 255);
  auto shot = std::make_shared<CSurface>();
  page.renderer->captureScreen(shot);
  return findBoxes(*shot);
}

constexpr int kLeft = 20;
constexpr int kTop = 30;

text_fixtures::Page pageAt(int columns, int rows, int size, bool hung) {
  auto page = makePage(columns, rows, size, hung);
  page.layer->getProperty().left = kLeft;
  page.layer->getProperty().top = kTop;
  return page;
}

TEST(TextPageCapture, WrapCarriesTheOpeningBracket) {
  auto page = pageAt(10, 3, 10, true);
  page.layer->appendText("あいうえおかきくけ「こ");
  Expect e;
  e.row(kLeft, kTop, 9, 10, 10);
  e.row(kLeft, kTop + 10, 2, 10, 10);
  EXPECT_EQ(capture(page), e.sorted());
}

TEST(TextPageCapture, FullStopHangsOrPullsDown) {
  auto hung = pageAt(10, 3, 10, true);
  hung.layer->appendText("あいうえおかきくけこ。");
  Expect e;
  e.row(kLeft, kTop, 11, 10, 10);  // the eleventh sticks out of the area
  EXPECT_EQ(capture(hung), e.sorted());

  auto pulled = pageAt(10, 3, 10, false);
  pulled.layer->appendText("あいうえおかきくけこ。");
  Expect f;
  f.row(kLeft, kTop, 9, 10, 10);
  f.row(kLeft, kTop + 10, 2, 10, 10);
  EXPECT_EQ(capture(pulled), f.sorted());
}

TEST(TextPageCapture, RubyWiderAndNarrowerThanItsBase) {
  auto page = pageAt(10, 3, 24, true);
  page.layer->getProperty().rubysize = 10;
  page.layer->addUnit("漢", "かんじか");
  page.layer->getProperty().rubysize = 8;
  page.layer->addUnit("漢字", "かん");
  // The line is as high as the taller block (10 + 24 and 8 + 24): the
  // second block stands 2 pixels lower on the common bottom.
  Expect e;
  e.row(kLeft, kTop, 4, 10, 10);        // ruby from 0
  e.cell(kLeft + 8, kTop + 10, 24, 24);  // base spread: gap (40 - 24) / 2
  const int x2 = kLeft + 40;
  e.cell(x2 + 10, kTop + 2, 8, 8);  // gap (48 - 16) / 3 = 10.67: floor 10.67, floor 29.33
  e.cell(x2 + 29, kTop + 2, 8, 8);
  e.row(x2, kTop + 2 + 8, 2, 24, 24);
  EXPECT_EQ(capture(page), e.sorted());
}

TEST(TextPageCapture, IndentationAfterTheOpeningBracket) {
  auto page = pageAt(10, 3, 10, true);
  page.layer->setIndent({{"「", "」"}}, 0, false);
  page.layer->appendText("あ「いうえおかきくけこさ」しすせそたちつ");
  Expect e;
  e.row(kLeft, kTop, 10, 10, 10);
  e.row(kLeft + 20, kTop + 10, 8, 10, 10);  // under the character after 「
  e.row(kLeft, kTop + 20, 2, 10, 10);       // closed: no indentation
  EXPECT_EQ(capture(page), e.sorted());
}

TEST(TextPageCapture, CenterRightAndEqualize) {
  struct Case {
    int align;
    std::vector<int> xs;  // the three cells' x within the area
  };
  // Width 100, three cells of 10: center (100 - 30) / 2 = 35; right 70;
  // equalize gaps (100 - 30) / 2 = 35.
  for (const Case& c : {Case{1, {35, 45, 55}}, Case{2, {70, 80, 90}}, Case{3, {0, 45, 90}}}) {
    SCOPED_TRACE(c.align);
    auto page = pageAt(10, 3, 10, true);
    page.layer->getProperty().align = c.align;
    page.layer->appendText("あいう");
    Expect e;
    for (int x : c.xs) e.cell(kLeft + x, kTop, 10, 10);
    EXPECT_EQ(capture(page), e.sorted());
  }
}

TEST(TextPageCapture, TwoLineFeedsLeaveAnEmptyLine) {
  auto page = pageAt(10, 4, 10, true);
  page.layer->getProperty().spacetop = 2;  // blocks and the empty line are 12 high
  page.layer->appendText("あ\n\nい");
  Expect e;
  e.cell(kLeft, kTop + 2, 10, 10);
  e.cell(kLeft, kTop + 24 + 2, 10, 10);
  EXPECT_EQ(capture(page), e.sorted());
}

TEST(TextPageCapture, VerticalPageTurnsLinesIntoColumns) {
  auto page = pageAt(10, 3, 10, true);
  page.layer->getProperty().left = 200;
  page.layer->getProperty().vertical = 1;
  page.layer->getProperty().anchorcenter = 0;
  page.layer->appendText("あいうえおかきくけこさし");
  // A cell at (dx, dy) from the area's corner turns 90 degrees clockwise
  // about the corner: it covers x from left - dy - h to left - dy, y from
  // top + dx to top + dx + w. Lines further down become columns further left.
  Expect e;
  for (int i = 0; i < 12; ++i) {
    const int dx = (i % 10) * 10;
    const int dy = (i / 10) * 10;
    e.cell(200 - dy - 10, kTop + dx, 10, 10);
  }
  EXPECT_EQ(capture(page), e.sorted());
}

}  // namespace
