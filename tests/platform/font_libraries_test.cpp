// FreeType and fontconfig opened for the first text: without them no font
// opens, the reason is told once, and nothing else fails.
#include "platform/font_libraries.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/font_families.h"
#include "platform/font_match.h"

namespace {

// Each test starts and ends with the real libraries, nothing opened and the
// system's font configuration.
class FontLibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override { restore(); }
  void TearDown() override { restore(); }
  // Resetting in both SetUp and TearDown means a test that fails midway leaves no replaced library
  // name behind for the next one.
  static void restore() {
    setFontLibraryNames({});
    setFontMatchConfiguration("");
  }
};

TEST_F(FontLibrariesTest, OpensFreeTypeThenFontconfig) {
  // The default load order is FreeType first, then fontconfig. The rest of the test checks both
  // through their usual entry points.
  EXPECT_EQ((std::vector<std::string>{"libfreetype.so.6", "libfontconfig.so.1"}), getFontLibraryNames());
  ASSERT_TRUE(areFontLibrariesAvailable()) << fontLibrariesLoadFailure();
  EXPECT_EQ("", fontLibrariesLoadFailure());
  FT_Library library = nullptr;
  ASSERT_EQ(0, FT_Init_FreeType(&library));
  ASSERT_NE(nullptr, library);
  EXPECT_EQ(0, FT_Done_FreeType(library));
  FcPattern* pattern = FcPatternCreate();
  ASSERT_NE(nullptr, pattern);
  EXPECT_EQ(FcTrue, FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD));
  int weight = 0;
  EXPECT_EQ(FcResultMatch, FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight));
  EXPECT_EQ(FC_WEIGHT_BOLD, weight);
  FcPatternDestroy(pattern);
}

TEST_F(FontLibrariesTest, WithoutEitherNoFontOpensAndTheReasonIsToldOnce) {
  const std::vector<std::string> real = getFontLibraryNames();
  ASSERT_EQ(2u, real.size());
  // Each pass replaces one of the two names with a library that does not exist, FreeType's first
  // and then fontconfig's. Either one missing alone must disable all font work.
  for (size_t missing = 0; missing < real.size(); ++missing) {
    std::vector<std::string> names = real;
    names[missing] = "liborvenda-missing-" + std::to_string(missing) + ".so.1";
    SCOPED_TRACE(names[missing]);
    setFontLibraryNames(names);
    // The configuration is reset along with the names, as restore does.
    setFontMatchConfiguration("");

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(areFontLibrariesAvailable());
    // A non-null value beforehand shows that the failing init writes nullptr out itself.
    FT_Library library = reinterpret_cast<FT_Library>(this);
    EXPECT_NE(0, FT_Init_FreeType(&library));
    EXPECT_EQ(nullptr, library);
    // This second failing call and the lookups below must add nothing more to stderr.
    EXPECT_NE(0, FT_Init_FreeType(&library));
    EXPECT_EQ(nullptr, FcPatternCreate());
    EXPECT_TRUE(enumerateFontFaces().empty());
    EXPECT_FALSE(matchFontFile({"IPAGothic", true, false, false}).has_value());
    EXPECT_FALSE(findFontForCharacter({"IPAGothic", true, false, false}, 0x3042).has_value());
    const std::string told = ::testing::internal::GetCapturedStderr();

    const std::string failure = fontLibrariesLoadFailure();
    EXPECT_EQ(0u, failure.find("FreeType and fontconfig cannot be loaded (")) << failure;
    EXPECT_NE(std::string::npos, failure.find(names[missing])) << failure;
    EXPECT_NE(std::string::npos, failure.find("): no text can be drawn")) << failure;
    // One prefixed, newline-terminated copy of the reason is the whole of stderr for all the
    // failed calls above together.
    EXPECT_EQ("orvenda: " + failure + "\n", told);
  }
  // The real names again: fonts are there.
  setFontLibraryNames({});
  setFontMatchConfiguration("");
  EXPECT_TRUE(areFontLibrariesAvailable());
  FT_Library library = nullptr;
  ASSERT_EQ(0, FT_Init_FreeType(&library));
  FT_Done_FreeType(library);
  EXPECT_FALSE(enumerateFontFaces().empty());
}

}  // namespace
