/*
 * Checks name folding, alias lookup and conversion of face names to UTF-8 for font matching.
 * Folding lowercases, turns full-width letters into ASCII and drops plain, doubled and ideographic
 * spaces. Known folded names map to a family, while an unknown name comes back as given, not
 * folded. Valid UTF-8 passes through unchanged.
 */
#include "platform/font_match.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FontMatchNames, FoldingAndAliases) {
  struct Case {
    std::string name;
    std::string folded;
    std::string alias;
  };
  const Case cases[] = {
      {"ＭＳ ゴシック", "msゴシック", "IPAGothic"},
      {"ＭＳ　ゴシック", "msゴシック", "IPAGothic"},  // ideographic space
      {"MS  Gothic", "msgothic", "IPAGothic"},
      {"ｍｓ ｐｇｏｔｈｉｃ", "mspgothic", "IPAPGothic"},
      {"MeiryoUI", "meiryoui", "IPAPGothic"},
      {"游明朝", "游明朝", "IPAPMincho"},
      {"Ｍｓ Ｐ明朝", "msp明朝", "IPAPMincho"},
      {"Some Face", "someface", "Some Face"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(foldFontName(c.name), c.folded) << c.name;
    EXPECT_EQ(resolveFontAlias(c.name), c.alias) << c.name;
  }
}

TEST(FontMatchNames, FaceNamesBecomeUtf8) {
  // The default face is Shift_JIS bytes even in UTF-8 games.
  EXPECT_EQ(fontFaceNameToUtf8("\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E"), "ＭＳ ゴシック");
  EXPECT_EQ(fontFaceNameToUtf8("ＭＳ 明朝"), "ＭＳ 明朝");
  EXPECT_EQ(fontFaceNameToUtf8("Arial"), "Arial");
  EXPECT_EQ(fontFaceNameToUtf8("\xE3\x81"), "縺");  // not UTF-8: read as Shift_JIS
}

}  // namespace
