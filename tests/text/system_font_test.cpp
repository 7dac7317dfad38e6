/*
 * Tests CSystemFont against a fontconfig setup of its own, built once for the whole suite:
 * SetUpTestSuite writes a configuration that names only the IPA and DejaVu folders and a cache
 * folder, plus two matching rules, and TearDownTestSuite removes it all again. Each test starts
 * with fresh renderer tables and is skipped when the IPA Gothic file is absent. The tests open
 * faces by their Windows names, in UTF-8 and in Shift_JIS, and check the matched family, glyph
 * advances and boxes, synthesised bold and italic, and how vertical faces turn glyphs. `open` and
 * `getGlyph` return false on success, which is why nearly every call sits in ASSERT_FALSE. Glyphs
 * are compared by drawing each one into a whole cell with cellOf.
 */
#include "text/system_font.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/charset_converter.h"
#include "platform/font_match.h"
#include "text/font_renderer.h"

namespace {

// A fontconfig configuration of our own: the IPA fonts and DejaVu only,
// whatever else the machine has and whatever its rules say.
class SystemFontTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the folder name keeps two runs of the suite from sharing one folder or
    // font cache.
    folder_ = std::filesystem::path(testing::TempDir()) / ("orvenda-fonts-" + std::to_string(getpid()));
    // create_directories also makes the folder itself, so the configuration file can be written
    // into it next.
    std::filesystem::create_directories(folder_ / "cache");
    const std::string config = (folder_ / "fonts.conf").string();
    std::ofstream out(config);
    // The second rule works like the first one for slant: an upright face that was asked for in
    // any other slant is reported as italic.
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
        << "  <dir>/usr/share/fonts/opentype/ipafont-mincho</dir>\n"
        << "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
        << "  <cachedir>" << (folder_ / "cache").string() << "</cachedir>\n"
        // Rules like a desktop's: a regular face asked for in bold is
        // reported bold, with fontconfig's own synthesis asked for.
        << "  <match target=\"font\">\n"
        << "    <test name=\"weight\" compare=\"less_eq\"><const>medium</const></test>\n"
        << "    <test target=\"pattern\" name=\"weight\" compare=\"more_eq\"><const>bold</const></test>\n"
        << "    <edit name=\"embolden\" mode=\"assign\"><bool>true</bool></edit>\n"
        << "    <edit name=\"weight\" mode=\"assign\"><const>bold</const></edit>\n"
        << "  </match>\n"
        << "  <match target=\"font\">\n"
        << "    <test name=\"slant\" compare=\"eq\"><const>roman</const></test>\n"
        << "    <test target=\"pattern\" name=\"slant\" compare=\"not_eq\"><const>roman</const></test>\n"
        << "    <edit name=\"slant\" mode=\"assign\"><const>italic</const></edit>\n"
        << "  </match>\n"
        << "</fontconfig>\n";
    out.close();
    // The configuration is set only after close, so the whole file has been written out before
    // anything reads it.
    setFontMatchConfiguration(config);
  }
  static void TearDownTestSuite() {
    setFontMatchConfiguration("");
    // The error_code overload of remove_all reports a failure instead of throwing, so teardown
    // cannot throw.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  void SetUp() override {
    // The tables are reset before the skip check, so each test starts from the same state whether
    // or not it ends up skipped.
    CFontRenderer::resetTables();
    if (!std::filesystem::exists("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"))
      GTEST_SKIP() << "fonts-ipafont-gothic is not installed (scripts/setup installs it)";
  }

  // A single folder serves every test in the suite; it is set in SetUpTestSuite and removed in
  // TearDownTestSuite.
  static std::filesystem::path folder_;
};
std::filesystem::path SystemFontTest::folder_;

std::string sjis(const std::string& utf8) { return CCharsetConverter::utf8ToSjis(utf8); }

// Every face is tried in UTF-8 and in Shift_JIS, each with and without the "@" prefix, giving four
// opens per case. The prefix only makes the font vertical and leaves the family unchanged. "ms
// gothic", in lower case with two spaces, still reaches IPAGothic.
TEST_F(SystemFontTest, WindowsFacesReachTheirIpaFamilies) {
  struct Case {
    const char* face;
    const char* family;
  };
  const Case cases[] = {
      {"ＭＳ ゴシック", "IPAGothic"},  {"MS Gothic", "IPAGothic"},     {"ms  gothic", "IPAGothic"},
      {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"},   {"MS UI Gothic", "IPAPGothic"},
      {"メイリオ", "IPAPGothic"},       {"Meiryo", "IPAPGothic"},       {"Meiryo UI", "IPAPGothic"},
      {"游ゴシック", "IPAPGothic"},     {"Yu Gothic", "IPAPGothic"},    {"Yu Gothic UI", "IPAPGothic"},
      {"ＭＳ 明朝", "IPAMincho"},       {"MS Mincho", "IPAMincho"},     {"ＭＳ Ｐ明朝", "IPAPMincho"},
      {"MS PMincho", "IPAPMincho"},     {"游明朝", "IPAPMincho"},       {"Yu Mincho", "IPAPMincho"},
      {"IPAMincho", "IPAMincho"},
  };
  for (const Case& c : cases) {
    for (const std::string& face : {std::string(c.face), sjis(c.face)}) {
      for (const std::string prefix : {"", "@"}) {
        CSystemFont font;
        ASSERT_FALSE(font.open(prefix + face, 128, 24, false, false)) << prefix + face;
        EXPECT_EQ(font.getMatchedFamily(), c.family) << prefix + face;
        EXPECT_EQ(font.isVertical(), prefix == "@");
      }
    }
  }
}

TEST_F(SystemFontTest, FacesWithoutJapaneseGiveWayToAJapaneseFont) {
  CSystemFont font;
  ASSERT_FALSE(font.open("No Such Face", 128, 24, false, false));
  // rfind with position 0 checks for the prefix only. With charset 128, both an unknown face and
  // the Latin-only DejaVu face end up on an IPA family.
  EXPECT_EQ(font.getMatchedFamily().rfind("IPA", 0), 0u) << font.getMatchedFamily();
  ASSERT_FALSE(font.open("DejaVu Sans", 128, 24, false, false));
  EXPECT_EQ(font.getMatchedFamily().rfind("IPA", 0), 0u) << font.getMatchedFamily();
  // Without the Shift_JIS charset the Latin family is what was asked for.
  ASSERT_FALSE(font.open("DejaVu Sans", 0, 24, false, false));
  EXPECT_EQ(font.getMatchedFamily(), "DejaVu Sans");
  // A character the face lacks comes from the first face that has it.
  font.setCharset(2);
  CFont::CGlyph glyph;
  // Charset 2 looks codes up as Unicode, and 0x3042 is あ. DejaVu lacks it, so the glyph comes from
  // a fallback face, at the full-width advance of 24.
  ASSERT_FALSE(font.getGlyph(0x3042, glyph));
  EXPECT_EQ(glyph.advance, 24);
  EXPECT_GT(glyph.width, 10);
  // 0xE000 is in the Unicode private use area. A true result is a failure.
  EXPECT_TRUE(font.getGlyph(0xE000, glyph));  // in no installed font
}

TEST_F(SystemFontTest, AdvancesOfIpaGothic) {
  CSystemFont font;
  font.setCharset(0);
  ASSERT_FALSE(font.open(sjis("ＭＳ ゴシック"), 128, 24, false, false));
  const int average = font.getAverageWidth();
  EXPECT_GT(average, 0);
  struct Case {
    int kind;
    uint16_t code;
    int advance;  // -1: no glyph
  };
  // Kind 0 takes Shift_JIS codes: 0x82A0 is full width, 0xB1 is a single-byte half-width code, and
  // the full-width space 0x8140 advances two average widths. Kind 2 takes Unicode, where 0x3000 is
  // the full-width space. Under kind 2, 0x8140 is read as a Unicode code point and must fail
  // rather than give a blank. Kind 1 finds not even 'A'.
  const Case cases[] = {
      {0, 'A', 12},   {0, 0x82A0, 24}, {0, 0xB1, 12}, {0, 32, average}, {0, 0x8140, 2 * average},
      {0, 0x80, -1},  {2, 'A', 12},    {2, 0x3042, 24}, {2, 0xFF71, 12}, {2, 32, average},
      {2, 0x3000, 2 * average},        {2, 0x8140, -1},  // a kanji no font here has, not a blank
      {2, 0xE000, -1}, {1, 'A', -1},
  };
  for (const Case& c : cases) {
    font.setCharset(c.kind);
    CFont::CGlyph glyph;
    const bool failed = font.getGlyph(c.code, glyph);
    if (c.advance < 0) {
      EXPECT_TRUE(failed) << c.kind << " " << c.code;
      continue;
    }
    ASSERT_FALSE(failed) << c.kind << " " << c.code;
    EXPECT_EQ(glyph.advance, c.advance) << c.kind << " " << c.code;
    // Along with the two checks below, this keeps the glyph box inside its cell, which cellOf
    // relies on.
    EXPECT_EQ(glyph.cellHeight, 24) << c.kind << " " << c.code;
    EXPECT_LE(glyph.left + glyph.width, glyph.advance);
    EXPECT_LE(glyph.top + glyph.height, glyph.cellHeight);
  }
  // Underline and strikeout lie inside the cell, the underline below the
  // strikeout.
  EXPECT_GT(font.getUnderscoreSize(), 0);
  EXPECT_GT(font.getStrikeoutSize(), 0);
  // y grows downward, so a larger position puts the underline lower than the strikeout; the next
  // check keeps its bottom within the 24 rows.
  EXPECT_GT(font.getUnderscorePosition(), font.getStrikeoutPosition());
  EXPECT_LT(font.getUnderscorePosition() + font.getUnderscoreSize(), 24 + 1);
  EXPECT_GT(font.getStrikeoutPosition(), 0);
}

// Copies the glyph bitmap, row by row using its pitch, into a zeroed buffer of advance ×
// cellHeight at (left, top). This needs left + width ≤ advance and top + height ≤ cellHeight.
std::vector<uint8_t> cellOf(const CFont::CGlyph& g) {
  std::vector<uint8_t> cell(static_cast<size_t>(g.advance) * g.cellHeight, 0);
  for (int i = 0; i < g.height; ++i)
    for (int j = 0; j < g.width; ++j)
      cell[static_cast<size_t>(g.top + i) * g.advance + g.left + j] = g.bitmap[static_cast<size_t>(i) * g.pitch + j];
  return cell;
}

// The cell as a reader of the vertical line sees it: turned 90 degrees
// clockwise with the line.
std::vector<uint8_t> turnClockwise(const std::vector<uint8_t>& cell, int w, int h) {
  // In a 24 × 24 cell, the top-left pixel (0, 0) lands at row 0, column 23, that is, the top-right
  // corner, which is a clockwise quarter turn.
  std::vector<uint8_t> out(cell.size(), 0);
  // (x, y) goes to (h - 1 - y, x) in a picture h wide and w tall.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[static_cast<size_t>(x) * h + (h - 1 - y)] = cell[static_cast<size_t>(y) * w + x];
  return out;
}

TEST_F(SystemFontTest, StylesDifferFromPlain) {
  CSystemFont plain, bold, italic;
  ASSERT_FALSE(plain.open("MS Gothic", 128, 24, false, false));
  ASSERT_FALSE(bold.open("MS Gothic", 128, 24, true, false));
  ASSERT_FALSE(italic.open("MS Gothic", 128, 24, false, true));
  // The suite's rules report the regular IPA face asked for in bold or italic as synthesised. The
  // plain open asks for neither, so neither flag may be set.
  EXPECT_TRUE(bold.isBoldSynthesised());
  EXPECT_TRUE(italic.isItalicSynthesised());
  EXPECT_FALSE(plain.isBoldSynthesised() || plain.isItalicSynthesised());
  CFont::CGlyph g;
  ASSERT_FALSE(plain.getGlyph(0x8A9E, g));
  const auto plainCell = cellOf(g);
  int plainInk = 0;
  for (uint8_t v : plainCell) plainInk += v;
  ASSERT_FALSE(bold.getGlyph(0x8A9E, g));
  const auto boldCell = cellOf(g);
  int boldInk = 0;
  for (uint8_t v : boldCell) boldInk += v;
  // Ink is the sum of all coverage values in the cell. Bold must beat plain by more than a tenth:
  // a plain sum of 10000 needs more than 11000.
  EXPECT_GT(boldInk, plainInk * 11 / 10);
  ASSERT_FALSE(italic.getGlyph(0x8A9E, g));
  // Italic is only required to change the cell, since slanting moves ink without adding much.
  EXPECT_NE(cellOf(g), plainCell);
}

TEST_F(SystemFontTest, VerticalFacesTurnFullWidthCharacters) {
  CSystemFont plain, vertical;
  ASSERT_FALSE(plain.open("MS Gothic", 128, 24, false, false));
  ASSERT_FALSE(vertical.open("@MS Gothic", 128, 24, false, false));
  CFont::CGlyph p, v;
  // あ: turned counter-clockwise, so the line stands it upright again.
  ASSERT_FALSE(plain.getGlyph(0x82A0, p));
  ASSERT_FALSE(vertical.getGlyph(0x82A0, v));
  EXPECT_EQ(v.advance, 24);
  EXPECT_EQ(v.cellHeight, 24);
  // Turning the vertical glyph back clockwise must give the plain glyph exactly. The next check
  // makes sure it was actually turned and not just left as it was.
  EXPECT_EQ(turnClockwise(cellOf(v), 24, 24), cellOf(p));
  EXPECT_NE(cellOf(v), cellOf(p));
  // 「 and ー: drawn as they are; the line makes them vertical.
  for (uint16_t code : {0x8175, 0x815B}) {
    ASSERT_FALSE(plain.getGlyph(code, p));
    const auto plainCell = cellOf(p);
    ASSERT_FALSE(vertical.getGlyph(code, v));
    // These code points have to come out identical to the horizontal face, with no turn and no
    // shift.
    EXPECT_EQ(cellOf(v), plainCell) << code;
  }
  // Half-width characters are not turned.
  ASSERT_FALSE(plain.getGlyph('A', p));
  const auto plainA = cellOf(p);
  ASSERT_FALSE(vertical.getGlyph('A', v));
  EXPECT_EQ(cellOf(v), plainA);
  // 。 and small ぁ: upright, in the top-right corner of the cell.
  for (uint16_t code : {0x8142, 0x829F}) {
    ASSERT_FALSE(vertical.getGlyph(code, v));
    const auto seen = turnClockwise(cellOf(v), 24, 24);
    // In the turned view, inkRight is one past the rightmost inked column and inkTop is the
    // topmost inked row; 24 is a sentinel until ink is found.
    int inkRight = 0, inkTop = 24, total = 0, topRight = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        const int a = seen[static_cast<size_t>(y) * 24 + x];
        if (a == 0) continue;
        total += a;
        // The top-right quarter of a 24-pixel cell is the rows above 12 and the columns from 12
        // on.
        if (y < 12 && x >= 12) topRight += a;
        inkRight = std::max(inkRight, x + 1);
        inkTop = std::min(inkTop, y);
      }
    ASSERT_GT(total, 0);
    if (code == 0x8142) {
      // Only 。 has to fit wholly in that quarter. Small ぁ is only checked to have moved up and
      // right.
      EXPECT_EQ(topRight, total) << "。 lies in the top-right quarter";
    }
    ASSERT_FALSE(plain.getGlyph(code, p));
    // The edges are compared against the plain glyph's box, so moving right means the ink reaches
    // at least as far as the plain glyph's right edge.
    EXPECT_GE(inkRight, p.left + p.width) << code;  // moved right (or stayed)
    EXPECT_LE(inkTop, p.top) << code;               // moved up (or stayed)
  }
}

}  // namespace
