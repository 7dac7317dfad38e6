/*
 * Tests the font renderer against a scripted fake font, checking pixel by pixel how body, shadow,
 * outline and underline or strikeout bands compose into one glyph cell, and checking the shelf
 * atlas, the shared glyph cache, font selection, style flags and charset decoding. The fake font
 * serves one 2 x 2 glyph and counts its getGlyph calls, so a test can tell a cache hit from a
 * fresh draw. The fixture clears the renderer's static tables before and after each test, since
 * the cache and atlas outlive any one renderer. Each pixel picture is written as letters and
 * turned into 0xAARRGGBB words through a legend.
 */
#include "text/font_renderer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "support/surface_only_renderer.h"

namespace {

// A 2 x 2 glyph of full coverage at (1, 1) in a 4 x 4 cell, advance 4, for
// every code; or whatever a test sets.
class CFakeFont : public CFont {
 public:
  CFakeFont() {
    underscorePosition_ = 3;
    underscoreSize_ = 1;
    strikeoutPosition_ = 1;
    strikeoutSize_ = 1;
  }
  // Returns true to refuse, for the refused face or a bold request while refuseBold is set; every
  // face asked for is recorded first, refused or not.
  bool open(const std::string& face, int, int size, bool bold, bool) override {
    opened.push_back(face);
    if (face == refusedFace || (bold && refuseBold)) return true;
    size_ = static_cast<uint8_t>(size);
    return false;
  }
  // Counts every call, including failures, so a count that does not grow means the renderer served
  // a cached cell. The space code yields advance and cell height but no bitmap; every other
  // non-missing code shares the same 2 x 2 bitmap.
  bool getGlyph(uint16_t code, CGlyph& glyph) override {
    ++glyphs;
    if (code == missing) return true;
    glyph = CGlyph();
    glyph.advance = advance;
    glyph.cellHeight = cellHeight;
    if (code == 32) return false;
    glyph.bitmap = bitmap.data();
    glyph.left = 1;
    glyph.top = 1;
    glyph.width = 2;
    glyph.height = 2;
    glyph.bytesPerPixel = bytesPerPixel;
    glyph.pitch = 2 * bytesPerPixel;
    return false;
  }
  void setLines(int underPosition, int underSize, int strikePosition, int strikeSize) {
    underscorePosition_ = underPosition;
    underscoreSize_ = underSize;
    strikeoutPosition_ = strikePosition;
    strikeoutSize_ = strikeSize;
  }

  // Four full-coverage bytes fill the 2 x 2 glyph at one byte per pixel; a test that sets
  // bytesPerPixel to 4 must also supply 16 bytes.
  std::vector<uint8_t> bitmap = std::vector<uint8_t>(4, 255);
  int bytesPerPixel = 1;
  int advance = 4;
  int cellHeight = 4;
  int glyphs = 0;
  // 0xFFFF by default, so no code a test draws is missing unless it sets one.
  uint16_t missing = 0xFFFF;
  std::string refusedFace = "refused";
  bool refuseBold = false;
  std::vector<std::string> opened;
};

// The colours carry no alpha byte; the legends show drawn pixels with full alpha, so the renderer
// supplies it.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

// Cell pixels as 0xAARRGGBB words, row by row.
std::vector<std::vector<uint32_t>> cellOf(const CFontRenderer::CClippedSurface& glyph) {
  std::vector<std::vector<uint32_t>> rows;
  for (int y = 0; y < glyph.rect.getHeight(); ++y) {
    rows.emplace_back();
    for (int x = 0; x < glyph.rect.getWidth(); ++x)
      rows.back().push_back(
          static_cast<uint32_t>(glyph.surface->getPixel(CPoint(glyph.rect.getX() + x, glyph.rect.getY() + y))));
  }
  return rows;
}

// A picture drawn with one letter per pixel.
std::vector<std::vector<uint32_t>> picture(const std::vector<std::string>& rows,
                                           const std::map<char, uint32_t>& legend) {
  std::vector<std::vector<uint32_t>> out;
  for (const std::string& row : rows) {
    out.emplace_back();
    // at() throws on a letter outside the legend, so a mistyped picture fails the test instead of
    // drawing black.
    for (char c : row) out.back().push_back(legend.at(c));
  }
  return out;
}

class FontRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    // One renderer's cached cells are visible to another, as the cache test shows, so the tables
    // are cleared to keep tests from seeing each other's glyphs or atlas pages.
    CFontRenderer::resetTables();
    renderer_ = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font_}, graphics_);
    ASSERT_FALSE(renderer_->selectFont("fake", 128, 20, false, false, false, false));
  }
  void TearDown() override { CFontRenderer::resetTables(); }

  CFontRenderer::CClippedSurface draw(int style, uint16_t code = 'A') {
    // Style bits: 2 shadow, 4 outline, 32 underline, 64 strikeout. The face is reselected on each
    // draw so the line flags follow the style, while shadow and outline are set apart; body is
    // red, shadow blue, outline green.
    EXPECT_FALSE(renderer_->selectFont("fake", 128, 20, false, false, (style & 32) != 0, (style & 64) != 0));
    renderer_->setShadow((style & 2) != 0);
    renderer_->setOutline((style & 4) != 0);
    return renderer_->renderGlyph(code, kRed, kBlue, kGreen);
  }

  std::shared_ptr<CSurfaceOnlyRenderer> graphics_ = std::make_shared<CSurfaceOnlyRenderer>();
  std::shared_ptr<CFakeFont> font_ = std::make_shared<CFakeFont>();
  std::shared_ptr<CFontRenderer> renderer_;
};

// Full coverage composes to a byte short of full colour wherever blending
// runs (255 x 255 >> 8 = 254), and to exact colour where it does not.
const std::map<char, uint32_t> kLegend = {
    {'.', 0x00000000}, {'R', 0xFFFF0000}, {'r', 0xFFFE0000}, {'g', 0xFF00FE00}, {'b', 0xFF0000FE},
    {'d', 0xFE0000FD},  // shadow under the outline pass, outside the mask
};

TEST_F(FontRendererTest, ComposesBodyShadowOutlineAndLines) {
  struct Case {
    const char* name;
    int style;
    uint16_t code;
    std::vector<std::string> expected;
  };
  // The 4 x 4 cell grows by one column and row for the shadow (5 x 5) and by one pixel on every
  // side for the outline (6 x 6), 7 x 7 with both. Underline row 3 and strikeout row 1 come from
  // the fake's constructor metrics. The fake would hand 0x8140 a bitmap, so its empty cell shows
  // that the renderer blanks that code itself.
  const std::vector<Case> cases = {
      {"plain", 0, 'A', {"....", ".RR.", ".RR.", "...."}},
      {"shadow", 2, 'A', {".....", ".rr..", ".rrb.", "..bb.", "....."}},
      {"outline", 4, 'A', {"......", ".gggg.", ".grrg.", ".grrg.", ".gggg.", "......"}},
      {"shadow and outline", 6, 'A',
       {".......", ".gggg..", ".grrg..", ".grrg..", ".ggggd.", "....dd.", "......."}},
      {"underline", 32, 'A', {"....", ".RR.", ".RR.", "RRRR"}},
      {"strikeout", 64, 'A', {"....", "RRRR", ".RR.", "...."}},
      {"blank", 0, 32, {"....", "....", "....", "...."}},
      {"blank with underline", 32, 32, {"....", "....", "....", "RRRR"}},
      {"ideographic blank", 0, 0x8140, {"....", "....", "....", "...."}},
  };
  for (const Case& c : cases) {
    // Restored on each pass so every case draws a glyph.
    font_->missing = 0xFFFF;
    const auto glyph = draw(c.style, c.code);
    ASSERT_NE(glyph.surface, nullptr) << c.name;
    EXPECT_EQ(cellOf(glyph), picture(c.expected, kLegend)) << c.name;
  }
}

TEST_F(FontRendererTest, ShadowAndUnderlineUnderTheOutline) {
  // Underline row 3 (of the glyph cell): the shadow band lies at row 6 in
  // full blue, which the outline pass then fades by its (255 - m) >> 8; the
  // outline mask covers rows 3 and 5, the body band row 4.
  const auto glyph = draw(2 | 4 | 32);
  // 'e' is the shadow's full blue faded one step by the outline pass, alpha and blue both 0xFE.
  const std::map<char, uint32_t> legend = {
      {'.', 0}, {'g', 0xFF00FE00}, {'r', 0xFFFE0000}, {'R', 0xFFFF0000}, {'e', 0xFE0000FE}};
  EXPECT_EQ(cellOf(glyph), picture({".......", ".gggg..", ".grrg..", "ggrrggg", "RRRRRRR", "ggggggg", "eeeeeee"},
                                   legend));
}

TEST_F(FontRendererTest, LinesNeverLeaveTheCell) {
  struct Case {
    const char* name;
    int underPosition, underSize;
    int style;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"band cut at the last row", 2, 9, 32, {"....", ".RR.", "RRRR", "RRRR"}},
      {"band starting above the cell", -2, 3, 32, {"RRRR", ".RR.", ".RR.", "...."}},
      {"band wholly below", 7, 2, 32, {"....", ".RR.", ".RR.", "...."}},
      {"no metrics", 0, 0, 32, {"....", ".RR.", ".RR.", "...."}},
      // Mask row 5 only (row 7 is outside); the body band would start at row 6.
      {"outline mask cut too", 5, 4, 32 | 4,
       {"......", ".gggg.", ".grrg.", ".grrg.", ".gggg.", "gggggg"}},
  };
  const std::map<char, uint32_t> legend = {{'.', 0}, {'R', 0xFFFF0000}, {'g', 0xFF00FE00}, {'r', 0xFFFE0000}};
  for (const Case& c : cases) {
    // Line metrics are not part of anything the cases vary in the draw call, so without clearing,
    // every case after the first would get the first case's cached cell.
    CFontRenderer::resetTables();
    // Strikeout size 0, so only the underline band is drawn. For example, position 2 with size 9
    // asks for rows 2 to 10 and keeps rows 2 and 3.
    font_->setLines(c.underPosition, c.underSize, 0, 0);
    const auto glyph = draw(c.style);
    ASSERT_NE(glyph.surface, nullptr) << c.name;
    EXPECT_EQ(cellOf(glyph), picture(c.expected, legend)) << c.name;
  }
}

TEST_F(FontRendererTest, ColourGlyphsAndUnpremultipliedChannels) {
  // A 4-byte glyph: copied as it is when plain.
  font_->bytesPerPixel = 4;
  font_->bitmap = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0, 1, 2, 3, 4};
  auto glyph = draw(0);
  // The bytes read as blue, green, red, alpha: 10, 20, 30, 255 come back as 0xFF1E140A.
  EXPECT_EQ(glyph.surface->getPixel(CPoint(glyph.rect.getX() + 1, glyph.rect.getY() + 1)), 0xFF1E140A);
  EXPECT_EQ(glyph.surface->getPixel(CPoint(glyph.rect.getX() + 2, glyph.rect.getY() + 1)), static_cast<int>(0x803C3228));
  // A pixel of alpha 0 keeps its colour channels; they are not zeroed.
  EXPECT_EQ(glyph.surface->getPixel(CPoint(glyph.rect.getX() + 1, glyph.rect.getY() + 2)), 0x005A5046);

  // Over a shadow the body is blended and un-premultiplied.
  CFontRenderer::resetTables();
  font_->bytesPerPixel = 1;
  font_->bitmap = {128, 128, 128, 128};
  // Shadow and outline are set directly, with no new selectFont; the face chosen by the earlier
  // draw stays.
  renderer_->setShadow(true);
  renderer_->setOutline(false);
  glyph = renderer_->renderGlyph('A', 0xFFFFFF, 0xFFFFFF, 0);
  // Body pixel (1, 1) has no shadow under it: alpha' = 128,
  // channel = (255 x 128 / 256) / (128 / 255) = 127 / 0.50196 = 253.
  EXPECT_EQ(glyph.surface->getPixel(CPoint(glyph.rect.getX() + 1, glyph.rect.getY() + 1)), static_cast<int>(0x80FDFDFD));
  // Pixel (2, 2) lies on shadow (127, alpha 128): alpha' = 128 + 63 = 191,
  // channel = (127 + 63) / (191 / 255) = 253.66 -> 253.
  EXPECT_EQ(glyph.surface->getPixel(CPoint(glyph.rect.getX() + 2, glyph.rect.getY() + 2)), static_cast<int>(0xBFFDFDFD));
  // A 4-byte glyph over its shadow takes its own channels.
  CFontRenderer::resetTables();
  font_->bytesPerPixel = 4;
  font_->bitmap = {255, 255, 255, 2, 255, 255, 255, 2, 255, 255, 255, 2, 255, 255, 255, 2};
  glyph = renderer_->renderGlyph('B', 0, 0xFFFFFF, 0);
  // Coverage 2 on a shadow pixel of (1, alpha 2): alpha' = 2 + (2 x 253 >> 8) = 3,
  // channel = (255 x 2 / 256 + (1 x 253 >> 8)) / (3 / 255) = 1 / 0.0118 = 85.
  EXPECT_EQ(glyph.surface->getPixel(CPoint(glyph.rect.getX() + 2, glyph.rect.getY() + 2)), 0x03555555);
}

TEST_F(FontRendererTest, ShelvesPagesAndOversizedCells) {
  CFontRenderer::CAtlas atlas(graphics_);
  const int pageBytes = 512 * 512 * 4;
  // Building the atlas alone counts one 512 x 512 page of four-byte pixels.
  EXPECT_EQ(getGlyphAtlasMemory(), pageBytes);
  const auto first = atlas.getPage();
  struct Step {
    int w, h;
    int x, y;
    bool newPage;
  };
  const Step steps[] = {
      {100, 10, 0, 0, false},    // first shelf
      {400, 20, 101, 0, false},  // one-pixel gap, the shelf grows to 20
      {11, 5, 0, 21, false},     // 502 + 11 > 512: a new shelf under the tallest
      {500, 3, 12, 21, false},   // 12 + 500 = 512 still fits
      {1, 1, 0, 27, false},      // next shelf
      {512, 485, 0, 0, true},    // 29 + 485 > 512: a new page
      {512, 26, 0, 486, false},  // exactly fills the page
  };
  for (const Step& s : steps) {
    const auto before = atlas.getPage();
    const auto cell = atlas.allocate(s.w, s.h);
    EXPECT_EQ(cell.rect.getX(), s.x) << s.w << "x" << s.h;
    EXPECT_EQ(cell.rect.getY(), s.y) << s.w << "x" << s.h;
    EXPECT_EQ(cell.rect.getWidth(), s.w);
    EXPECT_EQ(cell.rect.getHeight(), s.h);
    // A cell stays on the page it started from unless the step expects a new page.
    EXPECT_EQ(cell.surface == before, !s.newPage) << s.w << "x" << s.h;
    EXPECT_EQ(cell.surface, atlas.getPage());
  }
  EXPECT_EQ(getGlyphAtlasMemory(), 2 * pageBytes);
  EXPECT_NE(atlas.getPage(), first);
  EXPECT_EQ(first->getPixel(CPoint(0, 0)), 0);  // the old page lives on, cleared

  // Cells larger than a page get a surface of their own, counted, sides at
  // most 2048; the shelf state does not move.
  const auto wide = atlas.allocate(600, 30);
  EXPECT_NE(wide.surface, atlas.getPage());
  EXPECT_EQ(wide.surface->getWidth(), 600);
  EXPECT_EQ(wide.rect.getX(), 0);
  EXPECT_EQ(getGlyphAtlasMemory(), 2 * pageBytes + 600 * 30 * 4);
  // Each side of an oversized request is cut to 2048: 5000 x 9000 gives 2048 x 2048.
  const auto huge = atlas.allocate(5000, 9000);
  EXPECT_EQ(huge.rect.getWidth(), 2048);
  EXPECT_EQ(huge.rect.getHeight(), 2048);
  // 513 is the last cell's 512 columns from x 0 plus the one-pixel gap; 486 is the shelf that cell
  // opened.
  EXPECT_EQ(atlas.getNextX(), 513);
  EXPECT_EQ(atlas.getShelfTop(), 486);
}

TEST_F(FontRendererTest, WideGlyphsDrawInsideTheirOwnSurface) {
  font_->advance = 700;
  const auto glyph = draw(2 | 4 | 32);
  ASSERT_NE(glyph.surface, nullptr);
  // 700 advance plus 1 for the shadow plus 2 for the outline gives 703, wider than a 512 page, so
  // the glyph gets its own surface with the cell at its origin and pixel coordinates can be used
  // as they are.
  EXPECT_EQ(glyph.rect.getWidth(), 703);
  EXPECT_EQ(glyph.surface->getWidth(), 703);
  // Column 702 is the last one; row 4 is underline row 3 moved down one by the outline border.
  EXPECT_EQ(static_cast<uint32_t>(glyph.surface->getPixel(CPoint(702, 4))), 0xFFFF0000u);  // underline end
}

TEST_F(FontRendererTest, GlyphCacheSharesAcrossRenderersAndKeysOnEveryColour) {
  auto otherFont = std::make_shared<CFakeFont>();
  CFontRenderer other({otherFont}, graphics_);
  ASSERT_FALSE(other.selectFont("fake", 128, 20, false, false, false, false));
  const auto a = renderer_->renderGlyph('A', kRed, kBlue, kGreen);
  const auto b = other.renderGlyph('A', kRed, kBlue, kGreen);
  EXPECT_EQ(a.surface, b.surface);
  EXPECT_TRUE(a.rect.equals(b.rect));
  // One call between both fonts shows that the second renderer's draw was served from the shared
  // cache.
  EXPECT_EQ(font_->glyphs + otherFont->glyphs, 1);

  // Every colour is part of the key, even when the style does not show it.
  const auto shadowColour = renderer_->renderGlyph('A', kRed, 0x123456, kGreen);
  const auto outlineColour = renderer_->renderGlyph('A', kRed, kBlue, 0x654321);
  const auto bodyColour = renderer_->renderGlyph('A', 0x111111, kBlue, kGreen);
  // The first draw plus one for each of the three new colour keys gives 4; the second renderer's
  // font was never asked.
  EXPECT_EQ(font_->glyphs, 4);
  EXPECT_FALSE(shadowColour.rect.equals(a.rect));
  EXPECT_FALSE(outlineColour.rect.equals(shadowColour.rect));
  EXPECT_FALSE(bodyColour.rect.equals(outlineColour.rect));
  // Size bucket: sizes 16 to 23 share pages; 24 starts a new atlas.
  ASSERT_FALSE(renderer_->selectFont("fake", 128, 23, false, false, false, false));
  // Size 23 falls in the same bucket as the fixture's 20, so the cell lands on the same page.
  EXPECT_EQ(renderer_->renderGlyph('A', kRed, kBlue, kGreen).surface, a.surface);
  ASSERT_FALSE(renderer_->selectFont("fake", 128, 24, false, false, false, false));
  EXPECT_NE(renderer_->renderGlyph('A', kRed, kBlue, kGreen).surface, a.surface);
  // Another face is another glyph.
  ASSERT_FALSE(renderer_->selectFont("fake2", 128, 24, false, false, false, false));
  const int before = font_->glyphs;
  // The fake accepts any face but "refused", so "fake2" opens and the new face key forces a fresh
  // draw.
  renderer_->renderGlyph('A', kRed, kBlue, kGreen);
  EXPECT_EQ(font_->glyphs, before + 1);
}

TEST_F(FontRendererTest, NothingForCodeZeroMissingGlyphsOrNoFont) {
  // Code 0 returns nothing without asking the font: after the two 'Q' calls the count is exactly
  // 2.
  EXPECT_EQ(renderer_->renderGlyph(0, kRed, 0, 0).surface, nullptr);
  font_->missing = 'Q';
  EXPECT_EQ(renderer_->renderGlyph('Q', kRed, 0, 0).surface, nullptr);
  EXPECT_EQ(renderer_->renderGlyph('Q', kRed, 0, 0).surface, nullptr);
  EXPECT_EQ(font_->glyphs, 2);  // failures are not cached
  CFontRenderer empty({}, graphics_);
  // With no fonts, every selection fails with true and nothing can be drawn.
  EXPECT_TRUE(empty.selectFont("fake", 128, 20, false, false, false, false));
  EXPECT_EQ(empty.renderGlyph('A', kRed, 0, 0).surface, nullptr);
}

TEST_F(FontRendererTest, SelectionTriesSourcesInOrderAndKeepsShadowAndOutline) {
  auto first = std::make_shared<CFakeFont>();
  auto second = std::make_shared<CFakeFont>();
  // The first font refuses bold, so a bold request has to fall through to the second.
  first->refuseBold = true;
  CFontRenderer renderer({first, second}, graphics_);
  // The charset is handed on to every font the renderer holds.
  renderer.setCharset(2);
  EXPECT_EQ(first->getCharset(), 2);
  EXPECT_EQ(second->getCharset(), 2);
  renderer.setShadow(true);
  renderer.setOutline(true);
  ASSERT_FALSE(renderer.selectFont("f", 128, 30, false, false, true, false));
  // Without bold the first font in order accepts, and the underline flag is kept.
  EXPECT_EQ(renderer.getCurrentFont(), first);
  EXPECT_TRUE(renderer.isUnderline());
  ASSERT_FALSE(renderer.selectFont("f", 128, 30, true, true, false, true));
  EXPECT_EQ(renderer.getCurrentFont(), second);
  // Shadow and outline set before selection survive it alongside the new style flags.
  EXPECT_EQ(renderer.getFlags(), CFontRenderer::FLAG_BOLD | CFontRenderer::FLAG_ITALIC |
                                     CFontRenderer::FLAG_STRIKEOUT | CFontRenderer::FLAG_SHADOW |
                                     CFontRenderer::FLAG_OUTLINE);
  EXPECT_EQ(renderer.getFaceName(), "f");
  EXPECT_EQ(renderer.getSize(), 30);
  // Nobody has the face: true, and the current font stays.
  EXPECT_TRUE(renderer.selectFont("refused", 128, 12, false, false, false, false));
  EXPECT_EQ(renderer.getCurrentFont(), second);
  // The face name follows the request even though no font accepted it.
  EXPECT_EQ(renderer.getFaceName(), "refused");
}

TEST(FontRendererFlags, StyleBitsMapToRendererFlags) {
  struct Case {
    int style;
    uint8_t flags;
  };
  // Bit 1 maps to no flag, so 127, with every style bit set, gives the six flags together, 63.
  const Case cases[] = {{0, 0},
                        {1, 0},  // "single" draws nothing
                        {2, CFontRenderer::FLAG_SHADOW},
                        {4, CFontRenderer::FLAG_OUTLINE},
                        {8, CFontRenderer::FLAG_BOLD},
                        {16, CFontRenderer::FLAG_ITALIC},
                        {32, CFontRenderer::FLAG_UNDERLINE},
                        {64, CFontRenderer::FLAG_STRIKEOUT},
                        {127, 63}};
  for (const Case& c : cases) EXPECT_EQ(CFontRenderer::flagsFromStyle(c.style), c.flags) << c.style;
}

TEST(FontRendererCodes, CharacterCodesByCharset) {
  // No graphics are needed, since only code conversion is exercised.
  CFontRenderer renderer({}, nullptr);
  struct Case {
    int kind;
    const char* text;
    uint16_t code;
  };
  // Kind 0 reads 0x82 and 0xE0 as lead bytes of two-byte codes while 0xB1 stands alone. Kind 1
  // pairs 0xA4 and 0x8E lead bytes. Kind 2 decodes UTF-8 to UTF-16: a four-byte sequence yields
  // only its high surrogate and an invalid byte yields '?'. Kind 3 and empty text give 0.
  const Case cases[] = {
      {0, "A", 0x41},           {0, "\x82\xA0", 0x82A0},  {0, "\xB1", 0xB1},       {0, "\xE0\x40", 0xE040},
      {0, "", 0},               {1, "\xA4\xA2", 0xA4A2},  {1, "\x8E\xB1", 0x8EB1}, {1, "a", 'a'},
      {2, "\xE3\x81\x82", 0x3042}, {2, "\xF0\x9F\x98\x80", 0xD83D}, {2, "\xFF", '?'}, {2, "\xC3\xA9", 0xE9},
      {2, "", 0},               {3, "A", 0},
  };
  for (const Case& c : cases) {
    renderer.setCharset(c.kind);
    EXPECT_EQ(renderer.getCharCode(c.text), c.code) << c.kind << " " << c.text;
  }
}

}  // namespace
