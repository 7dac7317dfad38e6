/*
 * Exercises CCharsetConverter's static conversions among Shift_JIS, EUC, JIS and UTF-8, both
 * through convert with a source and target code and through the one-way helpers and the
 * integer-kind fromUtf8 and toUtf8. A shared character table is checked across each ordered pair
 * of codes. A grid of Shift_JIS pairs must survive a round trip through EUC and JIS. A case table
 * fixes what REPLACE and REFUSE write and how many units they count. Outputs are compared through
 * hex, so a failure prints bytes rather than raw multibyte text.
 */
#include "platform/charset_converter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Code = CCharsetConverter::CODE;

// Writes each byte as two upper-case hex digits with single spaces between bytes, so "AB" becomes
// "41 42" and an empty string stays empty.
std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps c >> 4 within 0 to 15 for bytes above 0x7F; a plain char may
  // be signed, which would index outside digits.
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One character in the four codes, as the bytes each code writes.
struct CharRow {
  const char* label;
  std::string sjis, euc, jis, utf8;
  // Any value other than the three named codes falls to the UTF-8 column.
  const std::string& in(Code c) const {
    switch (c) {
      case CCharsetConverter::CODE_SJIS: return sjis;
      case CCharsetConverter::CODE_EUC: return euc;
      case CCharsetConverter::CODE_JIS: return jis;
      default: return utf8;
    }
  }
};

// Each row must hold the same text in all four columns, because the pair test uses every column
// both as input and as expected output. The mixed row joins the characters above into one string,
// so converters must carry their state from one character to the next. The empty row checks that
// empty input gives empty output.
const CharRow kRows[] = {
    {"hiragana a", "\x82\xA0", "\xA4\xA2", "\x1B$B$\"\x1B(B", "\xE3\x81\x82"},
    {"wave dash 81 60", "\x81\x60", "\xA1\xC1", "\x1B$B!A\x1B(B", "\xEF\xBD\x9E"},
    {"circled one 87 40", "\x87\x40", "\xAD\xA1", "\x1B$B-!\x1B(B", "\xE2\x91\xA0"},
    {"half-width ka", "\xB6", "\x8E\xB6", "\x1B(I6\x1B(B", "\xEF\xBD\xB6"},
    {"backslash", "\\", "\\", "\\", "\\"},
    {"tilde", "~", "~", "~", "~"},
    {"mixed", "\x82\xA0\x81\x60\x87\x40\xB6\\~", "\xA4\xA2\xA1\xC1\xAD\xA1\x8E\xB6\\~",
     "\x1B$B$\"!A-!\x1B(I6\x1B(B\\~", "\xE3\x81\x82\xEF\xBD\x9E\xE2\x91\xA0\xEF\xBD\xB6\\~"},
    {"empty", "", "", "", ""},
};

// Four codes give twelve ordered pairs, so each of the eight rows is converted twelve times, and
// the label and both codes are printed on failure.
TEST(CharsetConverter, ByteTableAcrossAllTwelvePairs) {
  const Code codes[] = {CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_EUC, CCharsetConverter::CODE_JIS,
                        CCharsetConverter::CODE_UTF8};
  for (const CharRow& row : kRows) {
    for (Code from : codes) {
      for (Code to : codes) {
        if (from == to) continue;
        EXPECT_EQ(hex(CCharsetConverter::convert(row.in(from), from, to)), hex(row.in(to)))
            << row.label << ": " << from << " -> " << to;
      }
    }
  }
}

// Only the four exact lower-case names are recognized; upper case, a hyphenated spelling and the
// empty string give a result that tests false.
TEST(CharsetConverter, NamedCodesAreExactAndLowerCase) {
  EXPECT_EQ(CCharsetConverter::codeFromName("sjis"), CCharsetConverter::CODE_SJIS);
  EXPECT_EQ(CCharsetConverter::codeFromName("euc"), CCharsetConverter::CODE_EUC);
  EXPECT_EQ(CCharsetConverter::codeFromName("jis"), CCharsetConverter::CODE_JIS);
  EXPECT_EQ(CCharsetConverter::codeFromName("utf8"), CCharsetConverter::CODE_UTF8);
  EXPECT_FALSE(CCharsetConverter::codeFromName("SJIS"));
  EXPECT_FALSE(CCharsetConverter::codeFromName("utf-8"));
  EXPECT_FALSE(CCharsetConverter::codeFromName(""));
}

// Nine lead bytes, each paired with every trail byte from 0x40 to 0xFC except 0x7F, give 9 × 188 =
// 1692 two-byte units. The 63 single bytes 0xA1 to 0xDF follow, then letters, backslash, tilde and
// CR LF.
TEST(CharsetConverter, EveryGridCharacterAndKanaRoundTripsThroughEucAndJis) {
  std::string all;
  for (int s1 : {0x81, 0x9F, 0xE0, 0xE5, 0xED, 0xEE, 0xEF, 0x88, 0x98})
    for (int s2 = 0x40; s2 <= 0xFC; ++s2)
      if (s2 != 0x7F) {
        all += static_cast<char>(s1);
        all += static_cast<char>(s2);
      }
  for (int k = 0xA1; k <= 0xDF; ++k) all += static_cast<char>(k);
  all += "abc\\~\r\n";
  // Equality after the return trip requires each unit to convert in both directions, with nothing
  // replaced, dropped or reordered.
  EXPECT_EQ(CCharsetConverter::eucToSjis(CCharsetConverter::sjisToEuc(all)), all);
  EXPECT_EQ(CCharsetConverter::jisToSjis(CCharsetConverter::sjisToJis(all)), all);
}

// Each unit that does not convert is one "?" under REPLACE (the default)
// and nothing under REFUSE; either way it is counted.
TEST(CharsetConverter, UnconvertibleUnitsAreReplacedOrRefusedAndCounted) {
  // A case with count 0, such as the user area to UTF-8 or U+301C to Shift_JIS, is a unit that
  // converts for that target even though it fails for others.
  const struct {
    const char* label;
    Code from, to;
    std::string in, out;  // out under REPLACE
    size_t count;
  } cases[] = {
      {"sjis lone 0x80", CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_UTF8, "A\x80" "B", "A?B", 1},
      {"sjis 0xA0 and 0xFD", CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_UTF8, "\xA0\xFD", "??", 2},
      {"sjis lead at end", CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_UTF8, "A\x82", "A?", 1},
      {"sjis lead before space", CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_UTF8, "\x82 x", "? x", 1},
      {"sjis unassigned pair", CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_UTF8, "\x85\x40Z", "?Z", 1},
      {"sjis user area to euc", CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_EUC, "\xF0\x40" "a", "?a", 1},
      {"sjis IBM extension to jis", CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_JIS, "\xFA\x40", "?", 1},
      {"sjis user area to utf8", CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_UTF8, "\xF0\x40",
       "\xEE\x80\x80", 0},
      {"sjis ESC to jis", CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_JIS, "a\x1B(Jb", "a?(Jb", 1},
      {"utf8 truncated", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "a\xE3\x81", "a?", 1},
      {"utf8 stray bytes", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "\xFF\x80" "b", "??b", 2},
      {"utf8 surrogate", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "\xED\xA0\x80", "???", 3},
      {"utf8 broken off by ASCII", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "\xE3\x81" "A", "?A", 1},
      {"utf8 four bytes cut short", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "\xF0\x9F\x98" "b",
       "?b", 1},
      {"utf8 overlong start", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "\xF0\x80\x80", "???", 3},
      {"utf8 past U+10FFFF", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "\xF4\x90\x80\x80", "????",
       4},
      {"utf8 lead of two at the end", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "x\xC3", "x?", 1},
      {"utf8 emoji", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "\xF0\x9F\x98\x80!", "?!", 1},
      {"utf8 emoji to euc", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_EUC, "\xF0\x9F\x98\x80", "?", 1},
      {"utf8 wave dash U+301C", CCharsetConverter::CODE_UTF8, CCharsetConverter::CODE_SJIS, "\xE3\x80\x9C",
       "\x81\x60", 0},
      {"euc JIS X 0212", CCharsetConverter::CODE_EUC, CCharsetConverter::CODE_SJIS, "\x8F\xB0\xA1x", "?x", 1},
      {"euc broken pair", CCharsetConverter::CODE_EUC, CCharsetConverter::CODE_SJIS, "\xA4" "a\x8E\x41", "?a?A", 2},
      {"jis eight-bit byte", CCharsetConverter::CODE_JIS, CCharsetConverter::CODE_SJIS, "a\xA4" "b", "a?b", 1},
      {"jis odd kanji byte", CCharsetConverter::CODE_JIS, CCharsetConverter::CODE_SJIS, "\x1B$B$\"$", "\x82\xA0?", 1},
      {"jis unknown escape", CCharsetConverter::CODE_JIS, CCharsetConverter::CODE_SJIS, "\x1B$(Qa", "?$(Qa", 1},
      {"jis X 0212 pair", CCharsetConverter::CODE_JIS, CCharsetConverter::CODE_SJIS, "\x1B$(D0!\x1B(Bz", "?z", 1},
  };
  // Each case is converted three ways: with default arguments, with REPLACE and a count pointer,
  // and with REFUSE and a count pointer. The first two must agree, which ties the default to
  // REPLACE.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(hex(CCharsetConverter::convert(c.in, c.from, c.to)), hex(c.out));
    // Preset to 99 so that a converter which leaves the count unwritten fails, even for cases
    // expecting zero.
    size_t count = 99;
    EXPECT_EQ(hex(CCharsetConverter::convert(c.in, c.from, c.to, CCharsetConverter::REPLACE, &count)), hex(c.out));
    EXPECT_EQ(count, c.count);
    // No input holds a "?" of its own: every one in the output is a unit
    // that REFUSE leaves out.
    std::string refused = c.out;
    // For the ESC case, the REPLACE output "a?(Jb" becomes "a(Jb". Under REFUSE only the
    // unconvertible byte goes, and the bytes after it pass through.
    std::erase(refused, '?');
    count = 99;
    EXPECT_EQ(hex(CCharsetConverter::convert(c.in, c.from, c.to, CCharsetConverter::REFUSE, &count)), hex(refused));
    EXPECT_EQ(count, c.count);
  }
}

TEST(CharsetConverter, JisReaderAcceptsCommonVariants) {
  // JIS X 0201 Roman, the 1978 kanji set, SO/SI kana and a revision prefix.
  EXPECT_EQ(hex(CCharsetConverter::jisToSjis("\x1B(Ja\x1B$@$\"\x1B(B")), hex("a\x82\xA0"));
  EXPECT_EQ(hex(CCharsetConverter::jisToSjis("\x0E\x36\x0F" "a")), hex("\xB6" "a"));
  EXPECT_EQ(hex(CCharsetConverter::jisToSjis("\x1B&@\x1B$B$\"\x1B(B")), hex("\x82\xA0"));
  // Line ends inside a kanji run pass through.
  EXPECT_EQ(hex(CCharsetConverter::jisToSjis("\x1B$B$\"\r\n$\"\x1B(B")), hex("\x82\xA0\r\n\x82\xA0"));
}

TEST(CharsetConverter, EngineTextGoesIntoEachGameCodeUnderTheCallersRule) {
  const struct {
    const char* label;
    int kind;
    std::string utf8;
    CCharsetConverter::UNCONVERTIBLE rule;
    std::string out;
    size_t count;
  } cases[] = {
      {"Shift_JIS", 0, "ア~\\", CCharsetConverter::REPLACE, "\x83\x41~\\", 0},
      {"EUC-JP", 1, "ア", CCharsetConverter::REPLACE, "\xA5\xA2", 0},
      {"UTF-8 as it is", 2, "ア", CCharsetConverter::REPLACE, "ア", 0},
      {"an unknown kind is Shift_JIS", 7, "ア", CCharsetConverter::REPLACE, "\x83\x41", 0},
      {"Hangul replaced in Shift_JIS", 0, "a가b", CCharsetConverter::REPLACE, "a?b", 1},
      {"Hangul refused in Shift_JIS", 0, "a가b", CCharsetConverter::REFUSE, "ab", 1},
      {"Hangul refused in EUC-JP", 1, "가가", CCharsetConverter::REFUSE, "", 2},
      {"Hangul kept in UTF-8", 2, "가", CCharsetConverter::REFUSE, "가", 0},
      {"no UTF-8 replaced in a UTF-8 game", 2, "a\xFF\xE3\x81", CCharsetConverter::REPLACE, "a??", 2},
      {"no UTF-8 refused in a UTF-8 game", 2, "a\xFF\xE3\x81", CCharsetConverter::REFUSE, "a", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    size_t count = 99;
    EXPECT_EQ(hex(CCharsetConverter::fromUtf8(c.utf8, c.kind, c.rule, &count)), hex(c.out));
    EXPECT_EQ(count, c.count);
  }
  // Back to UTF-8: a file name's bytes that are not Shift_JIS are refused
  // and counted, so the caller can keep the name as it is.
  size_t count = 99;
  EXPECT_EQ(CCharsetConverter::toUtf8("\x83\x41\x80", 0, CCharsetConverter::REFUSE, &count), "ア");
  EXPECT_EQ(count, 1u);
}

TEST(CharsetConverter, GameTextOfEachCharsetKindBecomesUtf8) {
  // "ア" as Shift_JIS (kind 0 and anything unknown), EUC-JP (1) and UTF-8 (2).
  EXPECT_EQ(CCharsetConverter::toUtf8("\x83\x41", 0), "ア");
  EXPECT_EQ(CCharsetConverter::toUtf8("\xA5\xA2", 1), "ア");
  EXPECT_EQ(CCharsetConverter::toUtf8("ア", 2), "ア");
  EXPECT_EQ(CCharsetConverter::toUtf8("\x83\x41", 7), "ア");
}

// A UTF-16 unit becomes one to three UTF-8 bytes, and the cases sit on the length boundaries: 0x80
// is the first two-byte value, 0x07FF the last, and 0xFFFF the last three-byte value. Zero gives
// an empty string rather than a NUL byte, and both surrogate-range ends give "?".
TEST(CharsetConverter, Utf16UnitToUtf8) {
  const struct {
    uint16_t unit;
    std::string utf8;
  } cases[] = {
      {0x41, "A"},
      {0x0000, ""},
      {0x0080, "\xC2\x80"},
      {0x07FF, "\xDF\xBF"},
      {0x3042, "\xE3\x81\x82"},
      {0xF600, "\xEF\x98\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0xD800, "?"},
      {0xDFFF, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(CCharsetConverter::utf16UnitToUtf8(c.unit)), hex(c.utf8)) << c.unit;
}

}  // namespace
