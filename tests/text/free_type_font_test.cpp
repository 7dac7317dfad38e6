#include "text/free_type_font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "graphics/memory_file.h"
#include "platform/large_pages.h"
#include "support/peak_resident.h"
#include "text/font_fixtures.h"
#include "text/freetype_bitmap.h"

namespace {

using fixtures::CMemoryFileFactory;
using fixtures::MemoryFileSystem;

class FreeTypeFontTest : public testing::Test {
 protected:
  void SetUp() override {
    CFreeTypeFont::resetFaceCache();
    fs_->files["tiny.bdf"] = fixtures::bytesOf(fixtures::tinyBdf());
    fs_->files["copy.bdf"] = fixtures::bytesOf(fixtures::tinyBdf());
    fs_->files["junk.ttf"] = fixtures::bytesOf("not a font at all");
  }
  void TearDown() override { CFreeTypeFont::resetFaceCache(); }

  std::unique_ptr<CFreeTypeFont> makeFont() { return std::make_unique<CFreeTypeFont>(factory_); }

  std::shared_ptr<MemoryFileSystem> fs_ = std::make_shared<MemoryFileSystem>();
  std::shared_ptr<CMemoryFileFactory> factory_ = std::make_shared<CMemoryFileFactory>(fs_);
};

std::vector<uint8_t> rowsOf(const CFont::CGlyph& g) {
  std::vector<uint8_t> out;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) out.push_back(g.bitmap[y * g.pitch + x]);
  return out;
}

TEST_F(FreeTypeFontTest, BdfGlyphsDrawExactly) {
  auto font = makeFont();
  ASSERT_FALSE(font->open("tiny.bdf", 128, 8, false, false));
  EXPECT_EQ(font->getSize(), 8);
  CFont::CGlyph g;
  ASSERT_FALSE(font->getGlyph('A', g));
  EXPECT_EQ(g.advance, 6);
  EXPECT_EQ(g.cellHeight, 8);
  EXPECT_EQ(g.left, 1);
  EXPECT_EQ(g.top, 2);  // ascent 6 - glyph top 4
  EXPECT_EQ(g.width, 5);
  EXPECT_EQ(g.height, 4);
  EXPECT_EQ(g.bytesPerPixel, 1);
  const uint8_t O = 0, X = 255;
  EXPECT_EQ(rowsOf(g), (std::vector<uint8_t>{O, O, X, O, O, O, X, O, X, O, X, X, X, X, X, X, O, O, O, X}));

  // Half-width katakana in a Shift_JIS game are single bytes above 0x80.
  font->setCharset(0);
  ASSERT_FALSE(font->getGlyph(0xB1, g));
  EXPECT_EQ(g.advance, 4);
  EXPECT_EQ(rowsOf(g), std::vector<uint8_t>(6, 255));
  // A double-byte code goes through the code page: 0x82A0 is U+3042.
  ASSERT_FALSE(font->getGlyph(0x82A0, g));
  EXPECT_EQ(g.width, 8);
  EXPECT_EQ(g.height, 8);
  EXPECT_EQ(g.top, 0);
  // The same character as UTF-16 in a UTF-8 game.
  font->setCharset(2);
  ASSERT_FALSE(font->getGlyph(0x3042, g));
  EXPECT_EQ(g.width, 8);
}

TEST_F(FreeTypeFontTest, CodesOutsideTheCodePageFail) {
  auto font = makeFont();
  ASSERT_FALSE(font->open("tiny.bdf", 128, 8, false, false));
  CFont::CGlyph g;
  ASSERT_FALSE(font->getGlyph('A', g));
  font->setCharset(0);
  EXPECT_TRUE(font->getGlyph(0x80, g));    // no character in the code page
  EXPECT_TRUE(font->getGlyph(0xA0, g));
  EXPECT_TRUE(font->getGlyph(0xFDFD, g));
  EXPECT_TRUE(font->getGlyph(0x8240, g));  // a hole of the code page
}

TEST_F(FreeTypeFontTest, RefusesStylesMissingFilesJunkAndSizesTheFaceLacks) {
  auto font = makeFont();
  EXPECT_TRUE(font->open("tiny.bdf", 128, 8, true, false));
  EXPECT_TRUE(font->open("tiny.bdf", 128, 8, false, true));
  EXPECT_TRUE(font->open("absent.ttf", 128, 8, false, false));
  EXPECT_TRUE(font->open("junk.ttf", 128, 8, false, false));
  // A bitmap face has one strike: any other size is refused and the face
  // is not kept.
  EXPECT_TRUE(font->open("tiny.bdf", 128, 24, false, false));
  EXPECT_TRUE(CFreeTypeFont::getFaceCache().empty());
  CFont::CGlyph g;
  EXPECT_TRUE(font->getGlyph('A', g));
  // A refused name is not searched for again.
  const size_t opens = fs_->opened.size();
  EXPECT_TRUE(font->open("absent.ttf", 128, 8, false, false));
  EXPECT_TRUE(font->open("absent.ttf", 128, 16, false, false));
  EXPECT_EQ(fs_->opened.size(), opens);
}

TEST_F(FreeTypeFontTest, FacesAreSharedAndKeptWhileAFontHoldsThem) {
  auto first = makeFont();
  auto second = makeFont();
  ASSERT_FALSE(first->open("tiny.bdf", 128, 8, false, false));
  ASSERT_FALSE(second->open("tiny.bdf", 128, 8, false, false));
  EXPECT_EQ(fs_->opened, (std::vector<std::string>{"tiny.bdf"}));
  ASSERT_EQ(CFreeTypeFont::getFaceCache().size(), 1u);
  const auto face = CFreeTypeFont::getFaceCache().at("tiny.bdf");
  EXPECT_EQ(face->useCount, 2);

  // The same face and size again: no work at all.
  ASSERT_FALSE(first->open("tiny.bdf", 128, 8, false, false));
  EXPECT_EQ(face->useCount, 2);
  EXPECT_EQ(fs_->opened.size(), 1u);

  // Another face: the first one is given up by this font only.
  ASSERT_FALSE(first->open("copy.bdf", 128, 8, false, false));
  EXPECT_EQ(face->useCount, 1);
  EXPECT_EQ(CFreeTypeFont::getFaceCache().size(), 2u);
  second.reset();
  EXPECT_EQ(CFreeTypeFont::getFaceCache().count("tiny.bdf"), 0u);
  EXPECT_EQ(CFreeTypeFont::getFaceCache().at("copy.bdf")->useCount, 1);

  // Destroying one layer's font keeps the face for the other.
  auto third = makeFont();
  ASSERT_FALSE(third->open("copy.bdf", 128, 8, false, false));
  first.reset();
  CFont::CGlyph g;
  EXPECT_FALSE(third->getGlyph('A', g));
  EXPECT_EQ(g.width, 5);
  third.reset();
  EXPECT_TRUE(CFreeTypeFont::getFaceCache().empty());
}

TEST(FreeTypeFontMemory, AGameFontOfMegabytesAddsItsSizeAndNoMoreThanAMegabyteToThePeak) {
  // A Japanese game font as games ship it: 6 MB.
  const char* path = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no IPAGothic (fonts-ipafont-gothic)";
  const double fileMb = static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024);
  auto openAndDraw = [&] {
    CFreeTypeFont::resetFaceCache();
    CFreeTypeFont font(std::make_shared<CFileFactory>());
    ASSERT_FALSE(font.open(path, 128, 24, false, false));
    CFont::CGlyph glyph;
    ASSERT_FALSE(font.getGlyph(0x82A0, glyph));  // "あ"
    EXPECT_GT(glyph.width, 0);
    CFreeTypeFont::resetFaceCache();
  };
  // Once first, so that FreeType's own code and tables are in, as a game
  // that draws in the system font has them too; then again in fresh memory.
  openAndDraw();
  large_pages::returnFreeMemory();
  ASSERT_TRUE(resetPeakResident());
  const long before = peakResident();
  openAndDraw();
  const double addedMb = static_cast<double>(peakResident() - before) / 1024;
  EXPECT_LE(addedMb, fileMb + 1) << "for a file of " << fileMb << " MB";
}

TEST(GlyphBitmapCopy, EveryPixelModeBecomesBytes) {
  struct Case {
    const char* name;
    unsigned char mode;
    unsigned width;
    unsigned rows;
    int pitch;
    std::vector<uint8_t> buffer;
    int bytesPerPixel;
    std::vector<uint8_t> expected;
    bool refused;
  };
  const std::vector<Case> cases = {
      // 10 pixels need two bytes a row; the second byte's tail is never read.
      {"mono", FT_PIXEL_MODE_MONO, 10, 2, 2, {0xA0, 0xC0, 0x01, 0x40}, 1,
       {255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255}, false},
      {"gray2", FT_PIXEL_MODE_GRAY2, 4, 1, 1, {0x1B}, 1, {0, 85, 170, 255}, false},
      {"gray4", FT_PIXEL_MODE_GRAY4, 3, 1, 2, {0x0F, 0x80}, 1, {0, 255, 136}, false},
      {"gray upside down", FT_PIXEL_MODE_GRAY, 2, 2, -2, {1, 2, 3, 4}, 1, {3, 4, 1, 2}, false},
      {"bgra", FT_PIXEL_MODE_BGRA, 1, 1, 4, {1, 2, 3, 4}, 4, {1, 2, 3, 4}, false},
      {"lcd", FT_PIXEL_MODE_LCD, 1, 1, 3, {1, 2, 3}, 0, {}, true},
      {"too wide", FT_PIXEL_MODE_GRAY, 4096, 1, 4096, std::vector<uint8_t>(4096), 0, {}, true},
  };
  for (const Case& c : cases) {
    FT_Bitmap bitmap{};
    bitmap.pixel_mode = c.mode;
    bitmap.width = c.width;
    bitmap.rows = c.rows;
    bitmap.pitch = c.pitch;
    std::vector<uint8_t> source = c.buffer;
    bitmap.buffer = source.data();
    std::vector<uint8_t> out;
    int bytesPerPixel = 0;
    int pitch = 0;
    const bool refused = copyGlyphBitmap(bitmap, out, bytesPerPixel, pitch);
    EXPECT_EQ(refused, c.refused) << c.name;
    if (refused) continue;
    EXPECT_EQ(bytesPerPixel, c.bytesPerPixel) << c.name;
    EXPECT_EQ(pitch, static_cast<int>(c.width) * c.bytesPerPixel) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

}  // namespace
