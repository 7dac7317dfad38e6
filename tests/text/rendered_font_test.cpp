/*
 * Tests CRenderedFontFile, which opens a window onto one glyph record of an rft file, and
 * CRenderedFont, which finds the file for a face and size and decodes its records into glyph
 * bitmaps. Files live in an in-memory file system whose opened list logs each name tried, with a
 * factory and PNG loaders built over it. Open, openGlyph, seek and getGlyph return true on
 * failure. The charset read from a file is cached process-wide by file name, so it is reset around
 * each test and before a file is rewritten under the same name.
 */
#include "text/rendered_font.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/image_loader.h"
#include "graphics/memory_file.h"
#include "graphics/png.h"
#include "text/rendered_font_file.h"
#include "text/rft_writer.h"

namespace {

using fixtures::CMemoryFileFactory;
using fixtures::MemoryFileSystem;

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class RenderedFontTest : public testing::Test {
 protected:
  // The PNG loader lets CRenderedFont decode records. Like the calls under test, addLoader returns
  // false on success.
  void SetUp() override {
    CRenderedFontFile::resetCharsetCache();
    ASSERT_FALSE(loaders_->addLoader(std::make_shared<CPng>()));
  }
  void TearDown() override { CRenderedFontFile::resetCharsetCache(); }

  // Asks for 8 bytes more than the window's size, so a read running past the record would show as
  // extra bytes. The vector is then cut to what read returned.
  std::vector<uint8_t> readWindow(CRenderedFontFile& window) {
    std::vector<uint8_t> out(static_cast<size_t>(window.getSize()) + 8);
    out.resize(window.read(out.data(), out.size()));
    return out;
  }

  std::shared_ptr<MemoryFileSystem> fs_ = std::make_shared<MemoryFileSystem>();
  std::shared_ptr<CMemoryFileFactory> factory_ = std::make_shared<CMemoryFileFactory>(fs_);
  std::shared_ptr<CImageLoaders> loaders_ = std::make_shared<CImageLoaders>(factory_);
};

TEST_F(RenderedFontTest, WindowCoversExactlyOneRecord) {
  fs_->files["f_8.rft"] = fixtures::writeRft("rft1", {{'A', bytes("alpha")}, {'B', bytes("bravo!")}});
  CRenderedFontFile window(factory_);
  // A plain open is refused, since a window opens only through openGlyph. close then gives -1
  // because nothing is open.
  EXPECT_TRUE(window.open("f_8.rft"));
  EXPECT_EQ(window.close(), -1);
  ASSERT_FALSE(window.openGlyph("f_8.rft", 'B'));
  EXPECT_EQ(window.getVersion(), 1);
  EXPECT_FALSE(window.isColor());
  EXPECT_EQ(window.getName(), "f_8.rft");
  EXPECT_EQ(window.getSize(), 6);
  EXPECT_EQ(window.tell(), 0);
  EXPECT_EQ(readWindow(window), bytes("bravo!"));
  EXPECT_EQ(window.tell(), 6);
  // Seeks outside the record fail and leave the position where it was.
  struct Seek {
    int64_t offset;
    int origin;
    bool failed;
    int64_t position;
  };
  // From 2, {3,1} reaches 5, while {2,1} would reach 7, past the six-byte record. The end itself,
  // 6, is a valid position. INT64_MIN and INT64_MAX must fail without wrapping, and origin 3 is
  // unknown.
  const Seek seeks[] = {{2, 0, false, 2},  {7, 0, true, 2},   {-1, 0, true, 2},  {3, 1, false, 5},
                        {2, 1, true, 5},   {-6, 1, true, 5},  {-5, 1, false, 0}, {0, 2, false, 6},
                        {1, 2, true, 6},   {-6, 2, false, 0}, {-7, 2, true, 0},  {INT64_MIN, 1, true, 0},
                        {INT64_MAX, 2, true, 0}, {1, 3, true, 0}};
  for (const Seek& s : seeks) {
    EXPECT_EQ(window.seek(s.offset, s.origin), s.failed) << s.offset << "/" << s.origin;
    EXPECT_EQ(window.tell(), s.position) << s.offset << "/" << s.origin;
  }
  ASSERT_FALSE(window.seek(3, 0));
  // clone(true) copies the open record and position 3, so the copy reads the last three bytes.
  // clone(false) opens nothing.
  const auto copy = std::dynamic_pointer_cast<CRenderedFontFile>(window.clone(true));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->tell(), 3);
  EXPECT_EQ(readWindow(*copy), bytes("vo!"));
  EXPECT_EQ(window.clone(false)->getSize(), -1);
  // close gives 0 when a window was open. Afterwards size and tell are -1 and read returns 0.
  EXPECT_EQ(window.close(), 0);
  EXPECT_EQ(window.getSize(), -1);
  EXPECT_EQ(window.tell(), -1);
  uint8_t b;
  EXPECT_EQ(window.read(&b, 1), 0u);
}

TEST_F(RenderedFontTest, NameThenNameWithExtension) {
  fs_->files["g.rft"] = fixtures::writeRft("rft1", {{'A', bytes("a")}});
  CRenderedFontFile window(factory_);
  // A name is tried as given, then with .rft appended, and getName reports the one that opened.
  EXPECT_FALSE(window.openGlyph("g", 'A'));
  EXPECT_EQ(window.getName(), "g.rft");
  EXPECT_TRUE(window.openGlyph("h", 'A'));
  EXPECT_EQ(fs_->opened, (std::vector<std::string>{"g", "g.rft", "h", "h.rft"}));

  fs_->opened.clear();
  CRenderedFont font(loaders_, factory_);
  EXPECT_TRUE(font.open("gothic", 128, 24, false, false));
  EXPECT_EQ(fs_->opened, (std::vector<std::string>{"gothic_24.rft", "gothic_24.rft.rft", "gothic_24.rft",
                                                   "gothic_24.rft.rft"}));
  // Asked again (as every ruby run does), the missing face costs nothing.
  EXPECT_TRUE(font.open("gothic", 128, 24, false, false));
  EXPECT_EQ(fs_->opened.size(), 4u);
}

// First and last code of every range of every table, a code between ranges,
// and the codes that tell "rft0" from "rft1".
TEST_F(RenderedFontTest, EveryTableFindsTheEndsOfItsRanges) {
  // Magic and settings written into t.rft, the charset kind passed to openGlyph, the codes that
  // get a record and the codes whose lookup must fail.
  struct Case {
    std::string magic;
    std::string settings;
    int charsetKind;
    std::vector<uint32_t> present;
    std::vector<uint32_t> absent;
  };
  // rft0 starts its second range at 0x8141 and rft1 at 0x8140, so 0x8140 is missing only from
  // rft0. 0xA040 lies between 0x9FFC and 0xE040, and the UTF-8 table skips 0xD800 to 0xDFFF.
  const std::vector<Case> cases = {
      {"rft0", "", 0, {0x21, 0x7E, 0xA1, 0xDF, 0x8141, 0x9FFC, 0xE040, 0xEAA4, 0xF040, 0xF9FC},
       {0x20, 0x7F, 0xA0, 0xE0, 0x8140, 0xA040, 0xEAA5, 0xF9FD}},
      {"rft1", "", 0, {0x21, 0x7E, 0xA1, 0xDF, 0x8140, 0x9FFC, 0xE040, 0xEAA4, 0xF040, 0xF9FC},
       {0x20, 0x7F, 0xA0, 0xE0, 0x813F, 0xEAA5, 0xF9FD}},
      {"rft2", "", 0, {0x21, 0x8140, 0xF9FC}, {0x20}},
      {"rft3", "[FONT]\nCHARSET=Shift_JIS\n", 0, {0x21, 0x7E, 0xA1, 0xDF, 0x8140, 0x9FFC, 0xE040, 0xF9FC},
       {0x20, 0x7F, 0xFA40}},
      {"rft3", "[FONT]\nCHARSET=UTF-8\n", 2, {0x21, 0x7E, 0x80, 0xD7FF, 0xE000, 0xFFFF},
       {0x20, 0x7F, 0xD800, 0xDFFF}},
  };
  for (const Case& c : cases) {
    // Each case rewrites t.rft under the same name. Without this reset, the Shift_JIS reading of
    // the fourth case would stay for the UTF-8 one.
    CRenderedFontFile::resetCharsetCache();
    std::map<uint32_t, std::vector<uint8_t>> records;
    for (uint32_t code : c.present) records[code] = bytes("code " + std::to_string(code));
    fs_->files["t.rft"] = fixtures::writeRft(c.magic, records, c.settings);
    CRenderedFontFile window(factory_);
    for (uint32_t code : c.present) {
      ASSERT_FALSE(window.openGlyph("t.rft", static_cast<uint16_t>(code), c.charsetKind)) << c.magic << " " << code;
      EXPECT_EQ(readWindow(window), records[code]) << c.magic << " " << code;
    }
    for (uint32_t code : c.absent) {
      EXPECT_TRUE(window.openGlyph("t.rft", static_cast<uint16_t>(code), c.charsetKind)) << c.magic << " " << code;
    }
    // A failed lookup leaves no window open, so a present code is opened again before the version
    // and colour are read. rft0 gives 0, rft3 gives 3, rft1 and rft2 give 1.
    EXPECT_FALSE(window.openGlyph("t.rft", 0x21, c.charsetKind));
    EXPECT_EQ(window.getVersion(), c.magic == "rft0" ? 0 : c.magic == "rft3" ? 3 : 1);
    EXPECT_EQ(window.isColor(), c.magic == "rft2");
  }
}

// Kind 2 passes Unicode codes and kind 0 Shift_JIS codes. Each is converted into the code space of
// the file's table, so either side finds the same record.
TEST_F(RenderedFontTest, CodesAreConvertedIntoTheTablesCodeSpace) {
  // 語 is U+8A9E and Shift_JIS 0x8CEA; あ is U+3042 and 0x82A0.
  fs_->files["s.rft"] = fixtures::writeRft("rft1", {{0x8CEA, bytes("go")}, {0x82A0, bytes("a")}});
  fs_->files["u.rft"] =
      fixtures::writeRft("rft3", {{0x8A9E, bytes("go")}, {0x3042, bytes("a")}}, "[FONT]\nCHARSET=UTF-8\n");
  CRenderedFontFile window(factory_);
  struct Case {
    const char* file;
    uint16_t code;
    int kind;
    const char* expected;  // null: no glyph
  };
  const Case cases[] = {
      {"s.rft", 0x8A9E, 2, "go"},   {"s.rft", 0x8CEA, 0, "go"}, {"s.rft", 0x3042, 2, "a"},
      {"s.rft", 0x00E9, 2, nullptr},  // é: no Shift_JIS code
      {"u.rft", 0x8CEA, 0, "go"},   {"u.rft", 0x8A9E, 2, "go"}, {"u.rft", 0x82A0, 0, "a"},
      {"u.rft", 0x8240, 0, nullptr},  // a hole of the code page
  };
  for (const Case& c : cases) {
    const bool failed = window.openGlyph(c.file, c.code, c.kind);
    if (c.expected == nullptr) {
      EXPECT_TRUE(failed) << c.file << " " << c.code;
      continue;
    }
    ASSERT_FALSE(failed) << c.file << " " << c.code;
    EXPECT_EQ(readWindow(window), bytes(c.expected)) << c.file << " " << c.code;
  }
}

TEST_F(RenderedFontTest, RecordsAndTextOutsideTheFileAreRefused) {
  auto file = fixtures::writeRft("rft1", {{'A', bytes("alpha")}, {'B', bytes("bravo")}});
  // Writes v low byte first. Table entry i starts at 4 + 8 * i with a four-byte offset then a
  // four-byte length, and 'A' is entry 32.
  const auto put = [&file](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // 'A' (entry 32) points past the end; 'B' (entry 33) is one byte too long;
  // 'C' (entry 34) has an offset near 4 GiB that an int would turn negative.
  put(4 + 8 * 32, static_cast<uint32_t>(file.size()));
  // bravo is the last record, so its offset is the size minus 5. A length of size minus offset
  // plus 1, which is 6, runs one byte past the end.
  const uint32_t bravoOffset = static_cast<uint32_t>(file.size() - 5);
  put(4 + 8 * 33 + 4, static_cast<uint32_t>(file.size()) - bravoOffset + 1);
  put(4 + 8 * 34, 0xFFFFFFF0u);
  put(4 + 8 * 34 + 4, 0x20u);
  fs_->files["bad.rft"] = file;
  // A table cut short: entries past the end are no records.
  fs_->files["short.rft"] = fixtures::writeRft("rft1", {{'A', bytes("alpha")}}, "", 40);
  // Settings text whose length runs past the end of the file.
  std::vector<uint8_t> longText = fixtures::writeRft("rft3", {{'A', bytes("alpha")}}, "[FONT]\n");
  // Bytes 8 to 11 of this rft3 file hold the settings length, set here to 0x7FFFFFFF.
  for (int i = 0; i < 4; ++i) longText[8 + i] = static_cast<uint8_t>(0x7FFFFFFF >> (8 * i));
  fs_->files["long.rft"] = longText;
  fs_->files["magic.rft"] = bytes("rft9");
  fs_->files["tiny.rft"] = bytes("rf");

  CRenderedFontFile window(factory_);
  EXPECT_TRUE(window.openGlyph("bad.rft", 'A'));
  EXPECT_TRUE(window.openGlyph("bad.rft", 'B'));
  EXPECT_TRUE(window.openGlyph("bad.rft", 'C'));
  // The 40-entry table holds 'A' at entry 32 but ends before 'I', whose entry would be number 40.
  EXPECT_FALSE(window.openGlyph("short.rft", 'A'));
  EXPECT_TRUE(window.openGlyph("short.rft", 'I'));
  EXPECT_TRUE(window.openGlyph("long.rft", 'A'));
  // A settings read that failed leaves nothing cached for long.rft.
  EXPECT_TRUE(CRenderedFontFile::getCharsetCache().empty());
  EXPECT_TRUE(window.openGlyph("magic.rft", 'A'));
  EXPECT_TRUE(window.openGlyph("tiny.rft", 'A'));
  EXPECT_EQ(window.getSize(), -1);
}

TEST_F(RenderedFontTest, GlyphsOfGreyAndColourFonts) {
  // Grey value 10x + 100y, so the bitmap reads 0, 10, 20, then 100, 110, 120, row by row.
  const auto grey = fixtures::glyphPng(3, 2, false, [](int x, int y) { return 10 * x + 100 * y; });
  const auto colour = fixtures::glyphPng(2, 1, true, [](int x, int) { return x == 0 ? 0x80112233u : 0xFF445566u; });
  fs_->files["g_12.rft"] = fixtures::writeRft("rft1", {{'A', grey}, {0x82A0, grey}, {'Z', bytes("not a picture")}});
  // A colour font may still hold a grey record: read it as grey.
  fs_->files["c_12.rft"] = fixtures::writeRft("rft2", {{'A', colour}, {'G', grey}});

  CRenderedFont font(loaders_, factory_);
  EXPECT_TRUE(font.open("g", 128, 12, true, false));
  EXPECT_TRUE(font.open("g", 128, 12, false, true));
  ASSERT_FALSE(font.open("g", 128, 12, false, false));
  EXPECT_FALSE(font.isColor());
  CFont::CGlyph glyph;
  ASSERT_FALSE(font.getGlyph('A', glyph));
  // For a record, the advance and cell height equal the picture's width and height, with no
  // offset.
  EXPECT_EQ(glyph.advance, 3);
  EXPECT_EQ(glyph.cellHeight, 2);
  EXPECT_EQ(glyph.width, 3);
  EXPECT_EQ(glyph.height, 2);
  EXPECT_EQ(glyph.left, 0);
  EXPECT_EQ(glyph.top, 0);
  EXPECT_EQ(glyph.bytesPerPixel, 1);
  ASSERT_EQ(glyph.pitch, 3);
  EXPECT_EQ(std::vector<uint8_t>(glyph.bitmap, glyph.bitmap + 6), (std::vector<uint8_t>{0, 10, 20, 100, 110, 120}));
  EXPECT_TRUE(font.getGlyph('Z', glyph));  // undecodable record
  EXPECT_TRUE(font.getGlyph('Y', glyph));  // no record
  // Blanks without a record: a space is half the size (rounded up), the
  // ideographic space (0x8140 in Shift_JIS games, 0x3000) the size.
  ASSERT_FALSE(font.getGlyph(32, glyph));
  EXPECT_EQ(glyph.advance, 6);
  EXPECT_EQ(glyph.cellHeight, 12);
  EXPECT_EQ(glyph.bytesPerPixel, 0);
  EXPECT_EQ(glyph.bitmap, nullptr);
  ASSERT_FALSE(font.getGlyph(0x8140, glyph));
  EXPECT_EQ(glyph.advance, 12);
  // Charset 2 switches the font to Unicode codes. 0x3000 becomes the ideographic space, and 0x3042
  // is converted to the Shift_JIS record 0x82A0.
  font.setCharset(2);
  EXPECT_TRUE(font.getGlyph(0x8140, glyph));  // in UTF-8 games 0x8140 is no blank
  ASSERT_FALSE(font.getGlyph(0x3000, glyph));
  EXPECT_EQ(glyph.advance, 12);
  ASSERT_FALSE(font.getGlyph(0x3042, glyph));  // あ, found under 0x82A0
  EXPECT_EQ(glyph.width, 3);

  CRenderedFont colourFont(loaders_, factory_);
  ASSERT_FALSE(colourFont.open("c", 128, 12, false, false));
  EXPECT_TRUE(colourFont.isColor());
  ASSERT_FALSE(colourFont.getGlyph('A', glyph));
  EXPECT_EQ(glyph.bytesPerPixel, 4);
  EXPECT_EQ(glyph.pitch, 8);
  // Each 32-bit pixel is laid out low byte first, so 0x80112233 gives 33 22 11 80. A row of two
  // pixels has a pitch of 8.
  EXPECT_EQ(std::vector<uint8_t>(glyph.bitmap, glyph.bitmap + 8),
            (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF}));
  ASSERT_FALSE(colourFont.getGlyph('G', glyph));
  EXPECT_EQ(glyph.bytesPerPixel, 1);
  EXPECT_EQ(glyph.pitch, 3);
  // An odd size rounds the space up.
  fs_->files["g_13.rft"] = fs_->files["g_12.rft"];
  ASSERT_FALSE(font.open("g", 128, 13, false, false));
  ASSERT_FALSE(font.getGlyph(32, glyph));
  EXPECT_EQ(glyph.advance, 7);
}

TEST_F(RenderedFontTest, Rft3SettingsGiveMetricsAndTheCharsetIsReadOnce) {
  const auto grey = fixtures::glyphPng(2, 2, false, [](int, int) { return 255; });
  const std::string settings =
      "[FONT]\nCHARSET=UTF-8\nSTRIKEOUT_SIZE=2\nSTRIKEOUT_POSITION=9\nUNDERSCORE_SIZE=1\n"
      "UNDERSCORE_POSITION=20\nCOLOR_32=1\n";
  fs_->files["m_24.rft"] = fixtures::writeRft("rft3", {{0x3042, grey}}, settings);
  CRenderedFont font(loaders_, factory_);
  font.setCharset(2);
  // CHARSET=UTF-8 picks the Unicode table, the STRIKEOUT and UNDERSCORE keys give the metrics
  // below, and COLOR_32=1 makes the font colour.
  ASSERT_FALSE(font.open("m", 128, 24, false, false));
  EXPECT_EQ(font.getStrikeoutSize(), 2);
  EXPECT_EQ(font.getStrikeoutPosition(), 9);
  EXPECT_EQ(font.getUnderscoreSize(), 1);
  EXPECT_EQ(font.getUnderscorePosition(), 20);
  EXPECT_TRUE(font.isColor());
  EXPECT_EQ(font.getSize(), 0);  // this source keeps its size to itself
  CFont::CGlyph glyph;
  EXPECT_FALSE(font.getGlyph(0x3042, glyph));
  EXPECT_EQ(CRenderedFontFile::getCharsetCache().at("m_24.rft"), true);

  // "utf-8" in lower case is not "UTF-8": the Shift_JIS table is used.
  fs_->files["l_24.rft"] = fixtures::writeRft("rft3", {{0x82A0, grey}}, "[FONT]\nCHARSET=utf-8\n");
  CRenderedFont lower(loaders_, factory_);
  ASSERT_FALSE(lower.open("l", 128, 24, false, false));
  // This file has no metric keys, so the metrics stay 0 and the font is grey.
  EXPECT_EQ(lower.getStrikeoutSize(), 0);
  EXPECT_FALSE(lower.isColor());
  EXPECT_FALSE(lower.getGlyph(0x82A0, glyph));
  EXPECT_EQ(CRenderedFontFile::getCharsetCache().at("l_24.rft"), false);

  // The file changes under a running engine: the first reading stays.
  fs_->files["l_24.rft"] = fixtures::writeRft("rft3", {{0x3042, grey}}, "[FONT]\nCHARSET=UTF-8\n");
  CRenderedFontFile window(factory_);
  EXPECT_TRUE(window.openGlyph("l_24.rft", 0x82A0, 0));  // looked up in the Shift_JIS table still

  // "rft0" and "rft1" files carry no metrics; "rft0" has no 0x8140 record,
  // so the ideographic space falls back to an advance of the size.
  fs_->files["z_10.rft"] = fixtures::writeRft("rft0", {{'A', grey}});
  CRenderedFont old(loaders_, factory_);
  ASSERT_FALSE(old.open("z", 128, 10, false, false));
  EXPECT_EQ(old.getUnderscoreSize(), 0);
  ASSERT_FALSE(old.getGlyph(0x8140, glyph));
  EXPECT_EQ(glyph.advance, 10);
}

}  // namespace
