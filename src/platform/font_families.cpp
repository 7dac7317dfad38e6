/*
 * `enumerateFontFaces` lists every installed font through fontconfig with an empty pattern,
 * fetching only the five properties `faceOf` reads, and keeps the faces that have a family.
 * `selectFontFamilies` filters those faces and appends unique family names to the caller's list,
 * adding an "@" name after Japanese ones. `listFontFamilies` joins the two steps, taking faces
 * from the test source held in a function-local static whenever one is set.
 */
#include "platform/font_families.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>

namespace {

std::function<std::vector<FontFace>()>& faceSource() {
  static std::function<std::vector<FontFace>()> source;
  return source;
}

// A font may carry several format values, so indices are tried until fontconfig reports no match.
bool hasFormat(FcPattern* font, const char* format) {
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FONTFORMAT, i, &value) == FcResultMatch; ++i) {
    if (std::strcmp(reinterpret_cast<const char*>(value), format) == 0) return true;
  }
  return false;
}

FontFace faceOf(FcPattern* font) {
  FontFace face;
  FcChar8* family = nullptr;
  if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family) {
    face.family = reinterpret_cast<const char*>(family);
  }
  FcBool outline = FcFalse;
  // The result is ignored: a font without the property keeps FcFalse and is not counted as
  // TrueType.
  FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
  face.trueType = outline && (hasFormat(font, "TrueType") || hasFormat(font, "CFF"));
  int spacing = FC_PROPORTIONAL;
  // A missing spacing stays proportional, so such a font is not fixed pitch.
  FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
  face.fixedPitch = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
  FcLangSet* languages = nullptr;
  if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch && languages) {
    // Anything but FcLangDifferentLang counts, so a Japanese entry that differs only in territory
    // still marks the face Japanese.
    face.japanese = FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
  }
  return face;
}

}  // namespace

std::vector<FontFace> enumerateFontFaces() {
  std::vector<FontFace> faces;
  // An empty pattern matches every installed font.
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetCreate(), &FcObjectSetDestroy);
  if (!pattern || !objects) return faces;
  for (const char* object : {FC_FAMILY, FC_OUTLINE, FC_FONTFORMAT, FC_SPACING, FC_LANG}) {
    if (!FcObjectSetAdd(objects.get(), object)) return faces;
  }
  // A null configuration is fontconfig's current one, loaded on first use.
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), objects.get()),
                                                                &FcFontSetDestroy);
  if (!fonts) return faces;
  faces.reserve(static_cast<size_t>(fonts->nfont));
  for (int i = 0; i < fonts->nfont; ++i) {
    FontFace face = faceOf(fonts->fonts[i]);
    // Faces without a family name are dropped here.
    if (!face.family.empty()) faces.push_back(std::move(face));
  }
  return faces;
}

void selectFontFamilies(const std::vector<FontFace>& faces, std::vector<std::string>& out, bool skipVertical,
                        bool trueTypeOnly, bool fixedPitchOnly, bool shiftJisOnly) {
  // Seeded with `out`, so names already listed are skipped, as are repeats from several styles of
  // one family.
  std::unordered_set<std::string> listed(out.begin(), out.end());
  auto add = [&](const std::string& name) {
    if (skipVertical && name[0] == '@') return;
    if (listed.insert(name).second) out.push_back(name);
  };
  for (const FontFace& face : faces) {
    if (face.family.empty() || (trueTypeOnly && !face.trueType) || (fixedPitchOnly && !face.fixedPitch) ||
        (shiftJisOnly && !face.japanese)) {
      continue;
    }
    add(face.family);
    // Example: faces A (Japanese), A bold (Japanese), B give A, @A, B.
    if (face.japanese && !skipVertical) add("@" + face.family);
  }
}

void listFontFamilies(std::vector<std::string>& out, bool skipVertical, bool trueTypeOnly, bool fixedPitchOnly,
                      bool shiftJisOnly) {
  const std::function<std::vector<FontFace>()>& source = faceSource();
  // The source is called on every listing, and its vector lives only for this call.
  selectFontFamilies(source ? source() : enumerateFontFaces(), out, skipVertical, trueTypeOnly, fixedPitchOnly,
                     shiftJisOnly);
}

// An empty function makes the test in `listFontFamilies` fail, so fontconfig is used again.
void setFontFaceSource(std::function<std::vector<FontFace>()> source) { faceSource() = std::move(source); }
