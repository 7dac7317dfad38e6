// Atlas pages on the OpenGL renderer are textures: glyphs are composed into
// the page's processor copy and the changed rows go up once, before the page
// is drawn.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "graphics/renderers/gpu_renderer.h"
#include "graphics/renderers/gpu_surface.h"
#include "support/x_display.h"
#include "text/font_renderer.h"

namespace {

// A 2 x 2 glyph whose coverage depends on the code, so that every cell of
// the page differs.
class CPatternFont : public CFont {
 public:
  bool open(const std::string&, int, int size, bool, bool) override {
    size_ = static_cast<uint8_t>(size);
    return false;
  }
  bool getGlyph(uint16_t code, CGlyph& glyph) override {
    for (int k = 0; k < 4; ++k) bitmap_[k] = static_cast<uint8_t>(code * 7 + k * 50);
    glyph = CGlyph();
    glyph.bitmap = bitmap_;
    glyph.advance = 9;
    glyph.cellHeight = 12;
    glyph.left = 3;
    glyph.top = 5;
    glyph.width = 2;
    glyph.height = 2;
    glyph.bytesPerPixel = 1;
    glyph.pitch = 2;
    return false;
  }

 private:
  uint8_t bitmap_[4] = {};
};

class GlyphAtlasGpuTest : public testing::Test {
 protected:
  void SetUp() override {
    display_.emplace();
    if (!display_->isUp()) GTEST_SKIP() << display_->skipReason();
    window_ = SDL_CreateWindow("", 0, 0, 64, 48, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ASSERT_FALSE(gpu_->initialize(CWindowHandle(window_))) << SDL_GetError();
    CFontRenderer::resetTables();
  }
  void TearDown() override {
    CFontRenderer::resetTables();
    gpu_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    display_.reset();
  }

  std::shared_ptr<CGpuRenderer> gpu_ = std::make_shared<CGpuRenderer>();
  SDL_Window* window_ = nullptr;
  std::optional<CXDisplay> display_;
};

TEST_F(GlyphAtlasGpuTest, TwoHundredNewGlyphsGoUpInOneUploadPerPage) {
  CFontRenderer renderer({std::make_shared<CPatternFont>()}, gpu_);
  ASSERT_FALSE(renderer.selectFont("pattern", 128, 24, false, false, false, false));
  renderer.setOutline(true);
  std::vector<CFontRenderer::CClippedSurface> glyphs;
  std::set<CGpuSurface*> pages;
  for (uint16_t code = 1; code <= 200; ++code) {
    glyphs.push_back(renderer.renderGlyph(code, 0xFFFFFF, 0, 0x336699));
    auto page = std::dynamic_pointer_cast<CGpuSurface>(glyphs.back().surface);
    ASSERT_NE(page, nullptr) << "atlas pages are textures on this renderer";
    pages.insert(page.get());
  }
  // 200 cells of 12 x 15 with gaps: one page, still waiting for its upload.
  ASSERT_EQ(pages.size(), 1u);
  CGpuSurface& page = **pages.begin();
  EXPECT_EQ(page.getWidth(), 512);
  EXPECT_TRUE(page.hasChangedRows());
  // One upload takes every changed row; the texture then holds each glyph
  // exactly as composed.
  page.upload();
  EXPECT_FALSE(page.hasChangedRows());
  CSurface texture;
  ASSERT_FALSE(page.download(texture));
  page.lockReadOnly();
  for (const auto& glyph : glyphs) {
    for (int y = glyph.rect.getY(); y <= glyph.rect.getBottom(); ++y)
      for (int x = glyph.rect.getX(); x <= glyph.rect.getRight(); ++x)
        ASSERT_EQ(texture.getPixel(CPoint(x, y)), page.getPixel(CPoint(x, y))) << x << "," << y;
  }
  page.unlock();
  EXPECT_FALSE(page.hasChangedRows());
  // A cached glyph writes nothing: no rows wait afterwards.
  renderer.renderGlyph(7, 0xFFFFFF, 0, 0x336699);
  EXPECT_FALSE(page.hasChangedRows());
  // A new one marks only the rows of its cell.
  const auto fresh = renderer.renderGlyph(201, 0xFFFFFF, 0, 0x336699);
  EXPECT_TRUE(page.hasChangedRows());
  EXPECT_EQ(fresh.surface.get(), &page);
  EXPECT_GT(page.getPixel(CPoint(fresh.rect.getX() + 4, fresh.rect.getY() + 6)) & 0xFF000000, 0);
}

}  // namespace
