/*
 * Table-driven checks of the CIni parser and its typed getters. Each Grammar case sets a charset
 * kind, parses one text, and then looks up every expected key through getString. The default
 * "<absent>" tells a key holding an empty value apart from one that was never stored. The
 * remaining tests cover three things: a second parse drops everything from the first, getInt and
 * getBool treat empty values as absent and clamp out-of-range numbers, and trim never splits a
 * double-byte character.
 */
#include "foundation/ini.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// One lookup that must succeed; an empty section names keys that come before any header.
struct Expect {
  std::string section, key, value;
};

// The cases use kind 0 for Shift_JIS-aware scanning and 2 for UTF-8. The same bytes can split
// differently under each, so the kind must be set before parse.
struct Case {
  const char* what;
  std::string text;
  int kind;
  std::vector<Expect> present;
  // Section and key pairs that must fall back to the default. For example, {"S", "a"} in the
  // repeated-section case shows that a second [S] header discards the keys of the first.
  std::vector<std::pair<std::string, std::string>> absent;
};

// 表 (95 5C) ends in the "\" byte and 圭 (8C 5D) in "]".
const std::string kHyou = "\x95\x5C";
// Both constants are parsed with kind 0, so the scanner must step over the trail byte instead of
// reading it as an escape or as the end of a header.
const std::string kKei = "\x8C\x5D";

TEST(IniParse, Grammar) {
  const Case cases[] = {
      {"key before any header", "a=1\n[S]b=2\n", 0, {{"", "a", "1"}, {"S", "b", "2"}}, {{"", "b"}}},
      {"value keeps blanks, ; and =", "[S]\nk = x ; y = z  \n", 0, {{"S", "k", "x ; y = z"}}, {}},
      {"repeated section replaces", "[S]\na=1\n[T]\nb=2\n[S]\nc=3\n", 0, {{"S", "c", "3"}, {"T", "b", "2"}}, {{"S", "a"}}},
      {"repeated key keeps the last", "[S]\na=1\na=2\n", 0, {{"S", "a", "2"}}, {}},
      {"line without = is a line of its own", "[S]\nab\ncd=1\nlast", 0,
       {{"S", "ab", ""}, {"S", "cd", "1"}, {"S", "last", ""}}, {{"S", "ab\ncd"}}},
      {"line without = before CR LF", "[S]\r\nWIDTH 320\r\nHEIGHT=200\r\n", 0,
       {{"S", "WIDTH 320", ""}, {"S", "HEIGHT", "200"}}, {}},
      {"escaped line end still joins two lines", "[S]\nab\\\ncd=1\n", 0, {{"S", "ab\ncd", "1"}}, {{"S", "cd"}}},
      {"multibyte key without =", "[S]\n" + kHyou + "\nk=1\n", 0, {{"S", kHyou, ""}, {"S", "k", "1"}}, {}},
      {"blanks inside a header stay", "[ S T ]\nk=v\n", 0, {{" S T ", "k", "v"}}, {{"S T", "k"}}},
      {"escapes in headers and keys", "[a\\]b]\nk\\=x=v\\n\n", 0, {{"a]b", "k=x", "v\\n"}}, {}},
      {"comments", "; c=1\n  ;d=2\n[S] ; e=3\nf=4\n", 0, {{"S", "f", "4"}}, {{"", "c"}, {"", "d"}, {"S", "e"}}},
      {"CR LF equals LF; a lone CR ends no line", "[S]\r\na=1\r\nb=2\rc=3\r\n", 0, {{"S", "a", "1"}, {"S", "b", "2c=3"}}, {}},
      {"final backslash ends the text", "[S]\nk\\", 0, {{"S", "k", ""}}, {}},
      {"trail byte 0x5C in key and header", "[" + kHyou + "]\n" + kHyou + "=" + kKei + "\n[" + kKei + "]\nx=1\n", 0,
       {{kHyou, kHyou, kKei}, {kKei, "x", "1"}}, {}},
      {"UTF-8 names", "[\xE8\xA1\xA8]\n\xE3\x81\x82=\xE3\x81\x84\n", 2, {{"\xE8\xA1\xA8", "\xE3\x81\x82", "\xE3\x81\x84"}}, {}},
      {"lead byte before the end takes no NUL", "[S]\nk=\x95", 0, {{"S", "k", "\x95"}}, {}},
      {"UTF-8 0xFF before the end", "[S]\nk=a\xFF", 2, {{"S", "k", "a\xFF"}}, {}},
      {"blanks trimmed around a multibyte value", "k=\x81\x40 \n", 0, {{"", "k", "\x81\x40"}}, {}},
  };
  // A fresh CIni for each case, so keys from one text cannot satisfy the expectations of another.
  for (const Case& c : cases) {
    CIni ini;
    ini.setCharsetKind(c.kind);
    // Each case's description is streamed into its failure messages, and absent checks also add
    // the key, so a failing row can be told apart from the others in the table.
    ini.parse(c.text);
    for (const Expect& e : c.present) {
      EXPECT_EQ(e.value, ini.getString(e.section.c_str(), e.key.c_str(), "<absent>")) << c.what;
    }
    for (const auto& [section, key] : c.absent) {
      EXPECT_EQ("<absent>", ini.getString(section.c_str(), key.c_str(), "<absent>")) << c.what << ": " << key;
    }
  }
}

// The first text's [A] x is gone after the second parse, which means parse clears its state
// instead of merging.
TEST(IniParse, ParseReplacesEverything) {
  CIni ini;
  ini.parse("[A]\nx=1\n");
  ini.parse("[B]\ny=2\n");
  // getValue is called without a default and yields an empty string for a key that is not stored.
  EXPECT_EQ("", ini.getValue("A", "x"));
  EXPECT_EQ("2", ini.getString("B", "y"));
}

// An empty value is stored: getString returns "" instead of the default, yet getInt and getBool
// still use their defaults for it, just as for a key that was never written.
TEST(IniTypedGetters, EmptyVersusAbsentAndAtoiRules) {
  CIni ini;
  ini.parse(
      "[S]\nempty=\none=1\nneg=-3\nzero=0\nword=true\nyes=yes\nmixed=42px\nblank=  7\n"
      "huge=99999999999\nhugeneg=-99999999999\nmax=2147483647\nmin=-2147483648\nwrap=4294967296\n");
  EXPECT_EQ("", ini.getString("S", "empty", "d"));
  EXPECT_EQ("d", ini.getString("S", "none", "d"));
  EXPECT_EQ(5, ini.getInt("S", "empty", 5));
  EXPECT_EQ(5, ini.getInt("S", "none", 5));
  EXPECT_TRUE(ini.getBool("S", "empty", true));
  EXPECT_TRUE(ini.getBool("S", "one"));
  // getBool reads the value as an integer, so any nonzero number is true and text such as "true"
  // or "yes" converts to 0, which is false.
  EXPECT_TRUE(ini.getBool("S", "neg"));
  EXPECT_FALSE(ini.getBool("S", "zero", true));
  EXPECT_FALSE(ini.getBool("S", "word", true));
  EXPECT_FALSE(ini.getBool("S", "yes", true));
  // Conversion stops at the first non-digit ("42px" gives 42) and skips leading blanks ("  7"
  // gives 7).
  EXPECT_EQ(42, ini.getInt("S", "mixed"));
  EXPECT_EQ(7, ini.getInt("S", "blank"));
  // Out-of-range values clamp to INT_MAX or INT_MIN instead of wrapping.
  EXPECT_EQ(INT_MAX, ini.getInt("S", "huge"));
  EXPECT_EQ(INT_MIN, ini.getInt("S", "hugeneg"));
  EXPECT_EQ(INT_MAX, ini.getInt("S", "max"));
  EXPECT_EQ(INT_MIN, ini.getInt("S", "min"));
  // 2^32 would wrap to 0 (false) in a plain 32-bit conversion.
  EXPECT_TRUE(ini.getBool("S", "wrap"));
}

// trim is static and takes the charset kind. With kind 0, 0x81 is a lead byte, so the 0x20 after
// it belongs to the character and is kept.
TEST(IniTrim, KeepsMultibyteCharactersWhole) {
  // 0x81 0x20 is not valid Shift_JIS text, but its trail byte must still
  // not be taken for a blank.
  EXPECT_EQ("\x81\x20", CIni::trim(" \x81\x20 ", 0));
  // Input made only of blanks, CR, LF and tabs trims down to the empty string.
  EXPECT_EQ("", CIni::trim(" \r\n\t ", 0));
  EXPECT_EQ("a b", CIni::trim("\ta b\r\n", 0));
}

}  // namespace
