/*
 * Tests the font family list two ways: selectFontFamilies against fixed made-up faces, with exact
 * order and contents checked, and listFontFamilies against the machine's fontconfig, compared with
 * fontconfig's own queries. Each face carries a family name and three flags which, by the
 * expectations below, mean TrueType, fixed pitch and Shift_JIS. A Shift_JIS family gets a vertical
 * twin, its name with a leading "@", right after it, and skipVertical drops every "@" name.
 * setFontFaceSource swaps the face list listFontFamilies reads until it is reset with nullptr.
 */
#include "platform/font_families.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- The filters, on made-up faces ----

std::vector<FontFace> sampleFaces() {
  // The order matters: a family's place in the output is that of its first face passing the
  // filters. "@Odd" is a family whose own name begins with "@", not a twin.
  return {
      {"Sans", true, false, false},
      {"MS Gothic", true, true, true},
      {"Bitmap Gothic", false, true, true},
      // A second face of a family listed already: it can qualify the family
      // for a filter the first face fails.
      {"Sans", true, true, false},
      {"Mincho", true, false, true},
      {"MS Gothic", true, true, true},
      {"@Odd", true, false, false},
  };
}

struct SelectCase {
  bool skipVertical, trueTypeOnly, fixedPitchOnly, shiftJisOnly;
  std::vector<std::string> expected;
};

TEST(FontFamilies, FiltersKeepFaceOrderListEachNameOnceAndAddVerticalTwins) {
  // Worked case with fixedPitchOnly: Sans lands after Bitmap Gothic because its first face fails
  // and only its later face passes. MS Gothic's duplicate face adds nothing, and "@Odd", not
  // Shift_JIS, gets no twin of its own.
  const std::vector<SelectCase> cases = {
      {false, false, false, false,
       {"Sans", "MS Gothic", "@MS Gothic", "Bitmap Gothic", "@Bitmap Gothic", "Mincho", "@Mincho", "@Odd"}},
      {true, false, false, false, {"Sans", "MS Gothic", "Bitmap Gothic", "Mincho"}},
      {false, true, false, false, {"Sans", "MS Gothic", "@MS Gothic", "Mincho", "@Mincho", "@Odd"}},
      {false, false, true, false, {"MS Gothic", "@MS Gothic", "Bitmap Gothic", "@Bitmap Gothic", "Sans"}},
      {false, false, false, true,
       {"MS Gothic", "@MS Gothic", "Bitmap Gothic", "@Bitmap Gothic", "Mincho", "@Mincho"}},
      {false, true, true, true, {"MS Gothic", "@MS Gothic"}},
      {true, true, true, true, {"MS Gothic"}},
  };
  for (const SelectCase& c : cases) {
    std::vector<std::string> out;
    selectFontFamilies(sampleFaces(), out, c.skipVertical, c.trueTypeOnly, c.fixedPitchOnly, c.shiftJisOnly);
    EXPECT_EQ(out, c.expected) << c.skipVertical << c.trueTypeOnly << c.fixedPitchOnly << c.shiftJisOnly;
  }
}

TEST(FontFamilies, AppendsToTheListAndSkipsNamesItHoldsAlready) {
  // Names already in the list, whether given beforehand or added by this call, are not added
  // again. "x" matches no face yet stays, so the call only appends.
  std::vector<std::string> out = {"Mincho", "x"};
  selectFontFamilies(sampleFaces(), out, true, false, false, false);
  EXPECT_EQ(out, (std::vector<std::string>{"Mincho", "x", "Sans", "MS Gothic", "Bitmap Gothic"}));
  // Faces without a name give none.
  out.clear();
  // A face with an empty family name passes every filter here, yet yields no name and no twin.
  selectFontFamilies({{"", true, true, true}}, out, false, false, false, false);
  EXPECT_TRUE(out.empty());
}

TEST(FontFamilies, ListReadsTheFaceSourceUntilReset) {
  // The face source is process-wide state. This test resets it before ending so that the
  // installed-font tests read the real fonts.
  setFontFaceSource([] { return std::vector<FontFace>{{"Only", true, false, true}}; });
  std::vector<std::string> out;
  listFontFamilies(out, false, true, false, true);
  EXPECT_EQ(out, (std::vector<std::string>{"Only", "@Only"}));
  setFontFaceSource(nullptr);
  out.clear();
  // After the reset, the output must equal selectFontFamilies over enumerateFontFaces, so that
  // enumeration is the default source.
  listFontFamilies(out, true, false, false, false);
  std::vector<std::string> direct;
  selectFontFamilies(enumerateFontFaces(), direct, true, false, false, false);
  EXPECT_EQ(out, direct);
}

// ---- The installed fonts ----

// The first family name of every font fontconfig lists for the pattern.
std::set<std::string> familiesMatching(FcPattern* pattern) {
  // Takes ownership of pattern and destroys it, so each caller passes a fresh one. Only each
  // font's first family name (index 0) is collected, and a null font set gives an empty result.
  std::set<std::string> families;
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
      families.insert(reinterpret_cast<const char*>(family));
    }
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return families;
}

std::set<std::string> familiesWithSpacing(int spacing) {
  FcPattern* pattern = FcPatternCreate();
  // Each query takes one exact spacing value, so fixed pitch needs several queries united by the
  // caller.
  FcPatternAddInteger(pattern, FC_SPACING, spacing);
  return familiesMatching(pattern);
}

std::set<std::string> familiesWithFormat(const char* format) {
  FcPattern* pattern = FcPatternCreate();
  // Restricted to outline fonts. The format string is fontconfig's font format name, such as
  // "TrueType" or "CFF".
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>(format));
  return familiesMatching(pattern);
}

std::set<std::string> japaneseFamilies() {
  FcPattern* pattern = FcPatternCreate();
  FcLangSet* languages = FcLangSetCreate();
  FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>("ja"));
  // FcPatternAddLangSet stores a copy, so the langset can be destroyed right after.
  FcPatternAddLangSet(pattern, FC_LANG, languages);
  FcLangSetDestroy(languages);
  return familiesMatching(pattern);
}

std::set<std::string> listed(bool skipVertical, bool trueTypeOnly, bool fixedPitchOnly, bool shiftJisOnly) {
  std::vector<std::string> out;
  listFontFamilies(out, skipVertical, trueTypeOnly, fixedPitchOnly, shiftJisOnly);
  return std::set<std::string>(out.begin(), out.end());
}

std::set<std::string> united(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

void expectSubset(const std::set<std::string>& part, const std::set<std::string>& whole, const char* what) {
  for (const std::string& name : part) EXPECT_TRUE(whole.count(name)) << what << ": " << name;
}

class InstalledFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping keeps machines without fonts from failing comparisons that need at least one face.
    if (enumerateFontFaces().empty()) GTEST_SKIP() << "fontconfig lists no font on this machine";
  }
};

TEST_F(InstalledFonts, EveryFamilyOnceAndVerticalNamesOnlyForJapaneseOnes) {
  std::vector<std::string> all;
  listFontFamilies(all, false, false, false, false);
  const std::set<std::string> unique(all.begin(), all.end());
  EXPECT_EQ(unique.size(), all.size());
  for (const FontFace& face : enumerateFontFaces()) EXPECT_TRUE(unique.count(face.family)) << face.family;
  const std::set<std::string> japanese = japaneseFamilies();
  for (size_t i = 0; i < all.size(); ++i) {
    // A name starting with "@" whose remainder is not itself listed, like a family actually named
    // "@Odd", is no twin and is skipped.
    if (all[i][0] != '@' || unique.count(all[i].substr(1)) == 0) continue;
    const std::string family = all[i].substr(1);
    EXPECT_TRUE(japanese.count(family)) << all[i];
    // The twin must come after its family: the family's index must be below the twin's index i.
    EXPECT_LT(std::find(all.begin(), all.end(), family) - all.begin(), static_cast<std::ptrdiff_t>(i)) << all[i];
  }
  // Conversely, each family fontconfig says covers Japanese must have its twin.
  for (const std::string& family : japanese) EXPECT_TRUE(unique.count("@" + family)) << family;
  for (const std::string& name : listed(true, false, false, false)) EXPECT_NE(name[0], '@') << name;
}

TEST_F(InstalledFonts, FiltersAgreeWithFontconfigsOwnQueries) {
  const std::set<std::string> mono = familiesWithSpacing(FC_MONO);
  const std::set<std::string> fixed =
      united(united(mono, familiesWithSpacing(FC_DUAL)), familiesWithSpacing(FC_CHARCELL));
  const std::set<std::string> fixedListed = listed(true, false, true, false);
  expectSubset(mono, fixedListed, "monospaced but not listed");
  expectSubset(fixedListed, fixed, "listed but not fixed pitch");

  const std::set<std::string> trueType = familiesWithFormat("TrueType");
  // TrueType or CFF outlines; the TrueType filter must match this union in both directions.
  const std::set<std::string> outline = united(trueType, familiesWithFormat("CFF"));
  const std::set<std::string> trueTypeListed = listed(true, true, false, false);
  expectSubset(outline, trueTypeListed, "TrueType or OpenType but not listed");
  expectSubset(trueTypeListed, outline, "listed but neither TrueType nor OpenType");

  // The Shift_JIS filter is expected to give exactly the families fontconfig says cover Japanese.
  EXPECT_EQ(listed(true, false, false, true), japaneseFamilies());
}

}  // namespace
