// The installed font families, read from fontconfig, in the shape a game's
// font menu asks for them: each family once, filtered by outline format,
// pitch and Japanese coverage, with the "@" names of vertical writing.
//
// Windows lists a second face "@Name" for every Japanese face, the same font
// set for vertical text; games offer or hide those by the "@". fontconfig
// has no such faces, so every Japanese family is listed a second time with
// the "@" in front, right after its plain name.
#pragma once

#include <functional>
#include <string>
#include <vector>

// What the filters need to know of one installed font. Names are UTF-8.
struct FontFace {
  std::string family;
  // An outline font in TrueType or OpenType (CFF) format; bitmap and Type 1
  // fonts are not.
  bool trueType = false;
  // Monospaced, or dual-width (half-width Latin beside full-width Japanese,
  // as in MS Gothic), or a character-cell font.
  bool fixedPitch = false;
  // Covers Japanese (fontconfig's language "ja"), where Windows would list
  // the face under the Shift_JIS character set.
  bool japanese = false;
};

// Every installed font in the order fontconfig lists them; the first family
// name of each (fontconfig's own choice among localised names). Empty when
// fontconfig cannot be set up.
std::vector<FontFace> enumerateFontFaces();

// Appends the family of every face that passes the filters to `out`, in
// face order, skipping names `out` already holds; a Japanese family is
// followed by its "@" name unless skipVertical is set. Every filter that is
// set removes the faces without that property.
void selectFontFamilies(const std::vector<FontFace>& faces, std::vector<std::string>& out, bool skipVertical,
                        bool trueTypeOnly, bool fixedPitchOnly, bool shiftJisOnly);

// selectFontFamilies over the installed fonts.
void listFontFamilies(std::vector<std::string>& out, bool skipVertical, bool trueTypeOnly, bool fixedPitchOnly,
                      bool shiftJisOnly);

// Test hook: listFontFamilies reads its faces from `source` instead of
// fontconfig; an empty function restores fontconfig.
void setFontFaceSource(std::function<std::vector<FontFace>()> source);
