#include "graphics/picture_scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scaled_picture_reference.h"

namespace {

// Every byte different from its neighbours', with steep and gentle steps.
std::vector<uint32_t> picturePattern(int w, int h) {
  std::vector<uint32_t> words;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      words.push_back(0xAB000000u | static_cast<uint32_t>((x * 37 + y * 5) & 0xFF) << 16 |
                      static_cast<uint32_t>((y * 53 + x) & 0xFF) << 8 | static_cast<uint32_t>((x * y * 11) & 0xFF));
  return words;
}

struct Window {
  int width;
  int height;
  std::vector<uint32_t> pixels;
  Window(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0x12345678u) {}
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

void scale(const std::vector<uint32_t>& picture, int w, int h, Window& window, float factor, float offsetX,
           float offsetY, int left, int top, int right, int bottom) {
  const CScaleAxis columns = makeScaleAxis(w, window.width, factor, offsetX);
  const CScaleAxis rows = makeScaleAxis(h, window.height, factor, offsetY);
  scaleBilinear(reinterpret_cast<const uint8_t*>(picture.data()), static_cast<ptrdiff_t>(w) * 4,
                reinterpret_cast<uint8_t*>(window.pixels.data()), static_cast<ptrdiff_t>(window.width) * 4, columns,
                rows, left, top, right, bottom);
}

// The scaled picture is the bilinear one to within the rounding of 8-bit
// weights, whatever the factor, offset or width (the vector loops take
// pixels by two and by four); the window's unused byte is 255.
TEST(PictureScale, WindowPixelsAreTheBilinearlyScaledPicture) {
  struct Case {
    std::string name;
    int w, h, ww, wh;
    float factor, offsetX, offsetY;
  };
  const std::vector<Case> cases = {
      {"twice, pillarbox", 40, 30, 100, 60, 2.0f, 10.0f, 0.0f},
      {"1.6, letterbox", 50, 30, 80, 64, 1.6f, 0.0f, 8.0f},
      {"odd factor and width", 37, 23, 83, 61, 2.25f, -0.5f, 4.125f},
      {"smaller", 64, 48, 37, 29, 0.6f, 0.3f, 0.1f},
      {"side cut", 40, 30, 60, 30, 1.5f, 0.0f, -7.5f},
      {"one row and column", 1, 1, 9, 7, 4.5f, 0.0f, 1.25f},
      {"one row", 13, 1, 31, 5, 2.4f, 0.0f, 1.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> picture = picturePattern(c.w, c.h);
    Window window(c.ww, c.wh);
    scale(picture, c.w, c.h, window, c.factor, c.offsetX, c.offsetY, 0, 0, c.ww, c.wh);
    int wrong = 0;
    for (int y = 0; y < c.wh; ++y)
      for (int x = 0; x < c.ww; ++x) {
        const uint32_t expected = reference::scaledPixel(picture, c.w, c.h, c.factor, c.offsetX, c.offsetY, x, y);
        const uint32_t got = window.at(x, y);
        if ((reference::colourDistance(got, expected) > 2 || got >> 24 != 0xFF) && wrong++ < 5)
          ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " for " << expected;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A rectangle scaled alone (what a frame that changed in places does) is
// byte for byte the same as that part of the whole, and nothing outside it
// is touched.
TEST(PictureScale, APartIsTheSameAsThatPartOfTheWhole) {
  const int w = 45, h = 35, ww = 131, wh = 97;
  const std::vector<uint32_t> picture = picturePattern(w, h);
  Window whole(ww, wh);
  scale(picture, w, h, whole, 2.75f, 3.0f, 0.0f, 0, 0, ww, wh);
  struct Part {
    int left, top, right, bottom;
  };
  for (const Part& p : {Part{0, 0, 1, 1}, Part{17, 9, 22, 40}, Part{50, 3, 131, 4}, Part{1, 60, 130, 97}}) {
    SCOPED_TRACE(std::to_string(p.left) + "," + std::to_string(p.top));
    Window part(ww, wh);
    scale(picture, w, h, part, 2.75f, 3.0f, 0.0f, p.left, p.top, p.right, p.bottom);
    for (int y = 0; y < wh; ++y)
      for (int x = 0; x < ww; ++x) {
        const bool inside = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
        ASSERT_EQ(part.at(x, y), inside ? whole.at(x, y) : 0x12345678u) << x << "," << y;
      }
  }
}

}  // namespace
