/*
 * Maps a game's font request to an installed font file through fontconfig, keeping every answer in
 * one process-wide State. The configuration is loaded on first need by config(), from the system
 * or from a path given to setFontMatchConfiguration, which drops it and every cache so the next
 * lookup loads it anew. matchFontFile builds a pattern from the request and takes fontconfig's
 * best match, giving way to the best Japanese-covering font when Japanese is asked for and the
 * family is not installed or lacks it. findFontForCharacter walks a sorted font set kept per
 * request until a face has the code point, and face names are turned into UTF-8 and folded before
 * the alias table is searched.
 */
#include "platform/font_match.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

#include "platform/charset_converter.h"
#include "platform/program_line.h"
#include "platform/utf8.h"

namespace {

using Key = std::tuple<std::string, bool, bool, bool>;

// The key holds every field of FontRequest, so requests that differ only in bold or italic get
// separate cache entries.
Key keyOf(const FontRequest& r) { return {r.family, r.japanese, r.bold, r.italic}; }

struct State {
  std::string configPath;
  FcConfig* config = nullptr;
  bool configTried = false;
  bool warned = false;
  // Misses are stored as nullopt too, so a failed lookup is not repeated until forget().
  std::map<Key, std::optional<FontFileMatch>> matches;
  // The map holds the only pointer to each FcFontSet; null is stored when no pattern could be
  // made, so that sort is not retried.
  std::map<Key, FcFontSet*> sorted;
  std::map<std::pair<Key, uint32_t>, std::optional<FontFileMatch>> characters;

  // Clears the caches but keeps the configuration; each font set is destroyed before the map drops
  // its pointer.
  void forget() {
    matches.clear();
    for (auto& [key, set] : sorted)
      if (set != nullptr) FcFontSetDestroy(set);
    sorted.clear();
    characters.clear();
  }
  ~State() {
    forget();
    if (config != nullptr) FcConfigDestroy(config);
  }
};

State& state() {
  static State s;
  return s;
}

FcConfig* config() {
  State& s = state();
  // configTried makes a failed load stick: config stays null and every lookup answers none until
  // setFontMatchConfiguration clears the flag.
  if (!s.configTried) {
    s.configTried = true;
    if (s.configPath.empty()) {
      s.config = FcInitLoadConfigAndFonts();
    } else {
      s.config = FcConfigCreate();
      // A file that fails to parse, or whose fonts cannot be built, leaves no configuration at all
      // rather than a half-loaded one.
      if (s.config != nullptr &&
          (!FcConfigParseAndLoad(s.config, reinterpret_cast<const FcChar8*>(s.configPath.c_str()), FcTrue) ||
           !FcConfigBuildFonts(s.config))) {
        FcConfigDestroy(s.config);
        s.config = nullptr;
      }
    }
  }
  return s.config;
}

// Without the family the pattern holds only language, weight and slant, so fontconfig picks by
// those alone; the Japanese fallback uses this. The caller destroys the pattern.
FcPattern* makePattern(const FontRequest& r, bool withFamily) {
  FcPattern* p = FcPatternCreate();
  if (p == nullptr) return nullptr;
  if (withFamily && !r.family.empty())
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(r.family.c_str()));
  if (r.japanese) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddInteger(p, FC_WEIGHT, r.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config(), p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

bool coversJapanese(FcPattern* font) {
  FcLangSet* langs = nullptr;
  // Any answer but FcLangDifferentLang counts, so a font listing "ja" with another territory still
  // covers Japanese.
  if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch || langs == nullptr) return false;
  return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
}

bool hasFamily(FcPattern* font, const std::string& family) {
  FcChar8* name = nullptr;
  // Every family name of the font is compared, case-insensitively, not only the first. An empty
  // requested family matches no name, so that request is treated as not installed.
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) return true;
  }
  return false;
}

// A null font, or one without a file, gives none; the index stays 0 when the font has none.
std::optional<FontFileMatch> describe(FcPattern* font) {
  FcChar8* file = nullptr;
  if (font == nullptr || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
    return std::nullopt;
  FontFileMatch m;
  m.file = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) m.index = index;
  FcChar8* family = nullptr;
  if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr)
    m.family = reinterpret_cast<const char*>(family);
  m.japanese = coversJapanese(font);
  return m;
}

// The caller owns the returned pattern and must destroy it.
FcPattern* bestMatch(FcPattern* pattern) {
  if (pattern == nullptr || config() == nullptr) return nullptr;
  FcResult result = FcResultNoMatch;
  return FcFontMatch(config(), pattern, &result);
}

std::optional<FontFileMatch> lookUp(const FontRequest& r) {
  if (config() == nullptr) return std::nullopt;
  FcPattern* pattern = makePattern(r, true);
  FcPattern* font = bestMatch(pattern);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  std::optional<FontFileMatch> found;
  // True only when fontconfig's pick carries the requested family, not a substitute it chose
  // instead.
  const bool installed = font != nullptr && hasFamily(font, r.family);
  if (font != nullptr && installed && (!r.japanese || coversJapanese(font))) {
    found = describe(font);
  } else if (r.japanese) {
    // Not installed, or no Japanese in it: the best font for Japanese, as
    // the Windows mapper chose one for the Shift_JIS charset.
    FcPattern* ja = makePattern(r, false);
    FcPattern* jaFont = bestMatch(ja);
    if (ja != nullptr) FcPatternDestroy(ja);
    if (jaFont != nullptr && coversJapanese(jaFont)) {
      found = describe(jaFont);
    } else {
      // With no Japanese font at all, the family match is still given (or the family-less one when
      // that failed) so a file is always returned when any font matched.
      found = describe(font != nullptr ? font : jaFont);
      State& s = state();
      // warned is cleared only by setFontMatchConfiguration, so the line is written once per
      // configuration.
      if (!s.warned) {
        s.warned = true;
        writeProgramLine("no installed font covers Japanese; install fonts-ipafont-gothic and fonts-ipafont-mincho");
      }
    }
    if (jaFont != nullptr) FcPatternDestroy(jaFont);
  } else {
    found = describe(font);
  }
  // describe copied the file and family into strings, so the patterns can be destroyed now.
  if (font != nullptr) FcPatternDestroy(font);
  return found;
}

struct Alias {
  const char* name;  // folded
  const char* family;
};

}  // namespace

std::string fontFaceNameToUtf8(const std::string& face) {
  return isValidUtf8(face.data(), face.size()) ? face : CCharsetConverter::sjisToUtf8(face);
}

std::string foldFontName(const std::string& utf8Name) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8Name.c_str());
  while (*p != 0) {
    // U+FF01-FF5E (EF BC 81 - EF BD 9E) are the full-width forms of ASCII
    // 0x21-0x7E; U+3000 (E3 80 80) is the ideographic space.
    if (p[0] == 0xEF && (p[1] == 0xBC || p[1] == 0xBD) && p[2] >= 0x80 && p[2] <= 0xBF) {
      // Three-byte UTF-8 decoded by hand: for EF BC AD, 0xF000 + (0x3C << 6) + 0x2D = 0xFF2D,
      // which maps to 0x4D ('M') and is then lowered to 'm'.
      const unsigned cp = 0xF000u + ((p[1] & 0x3Fu) << 6) + (p[2] & 0x3Fu);
      if (cp >= 0xFF01 && cp <= 0xFF5E) {
        char c = static_cast<char>(cp - 0xFF01 + 0x21);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += c;
        p += 3;
        continue;
      }
    }
    if (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) {
      p += 3;
      continue;
    }
    // Only the ASCII space is dropped; tabs and other whitespace are kept.
    if (p[0] == ' ') {
      ++p;
      continue;
    }
    // Any other byte, including each byte of other multibyte characters, is copied unchanged; only
    // ASCII letters are lowered.
    char c = static_cast<char>(*p);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
    ++p;
  }
  return out;
}

std::string resolveFontAlias(const std::string& utf8Name) {
  static const Alias kAliases[] = {
      {"msゴシック", "IPAGothic"},
      {"msgothic", "IPAGothic"},
      {"mspゴシック", "IPAPGothic"},
      {"mspgothic", "IPAPGothic"},
      {"msuigothic", "IPAPGothic"},
      {"メイリオ", "IPAPGothic"},
      {"meiryo", "IPAPGothic"},
      {"meiryoui", "IPAPGothic"},
      {"游ゴシック", "IPAPGothic"},
      {"yugothic", "IPAPGothic"},
      {"yugothicui", "IPAPGothic"},
      {"ms明朝", "IPAMincho"},
      {"msmincho", "IPAMincho"},
      {"msp明朝", "IPAPMincho"},
      {"mspmincho", "IPAPMincho"},
      {"游明朝", "IPAPMincho"},
      {"yumincho", "IPAPMincho"},
  };
  // The table's names are already folded, so "MS Gothic" folds to "msgothic" and matches; without
  // a match the unfolded input is returned.
  const std::string folded = foldFontName(utf8Name);
  for (const Alias& a : kAliases) {
    if (folded == a.name) return a.family;
  }
  return utf8Name;
}

std::optional<FontFileMatch> matchFontFile(const FontRequest& request) {
  State& s = state();
  const Key key = keyOf(request);
  const auto it = s.matches.find(key);
  // A cached miss is returned too, so a request for a missing font reaches fontconfig once per
  // configuration.
  if (it != s.matches.end()) return it->second;
  auto found = lookUp(request);
  s.matches.emplace(key, found);
  return found;
}

std::optional<FontFileMatch> findFontForCharacter(const FontRequest& request, uint32_t codePoint) {
  State& s = state();
  const Key key = keyOf(request);
  const auto known = s.characters.find({key, codePoint});
  if (known != s.characters.end()) return known->second;
  if (config() == nullptr) return std::nullopt;
  auto sortedIt = s.sorted.find(key);
  if (sortedIt == s.sorted.end()) {
    FcPattern* pattern = makePattern(request, true);
    FcFontSet* set = nullptr;
    if (pattern != nullptr) {
      FcResult result = FcResultNoMatch;
      // Untrimmed, so fonts that add no coverage beyond earlier ones stay in the list. The set is
      // reused for every code point of the same request.
      set = FcFontSort(config(), pattern, FcFalse, nullptr, &result);
      FcPatternDestroy(pattern);
    }
    sortedIt = s.sorted.emplace(key, set).first;
  }
  std::optional<FontFileMatch> found;
  if (FcFontSet* set = sortedIt->second) {
    // The first face in preference order whose charset has the code point wins; faces without a
    // charset are skipped.
    for (int i = 0; i < set->nfont && !found; ++i) {
      FcCharSet* chars = nullptr;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch || chars == nullptr) continue;
      if (FcCharSetHasChar(chars, codePoint)) found = describe(set->fonts[i]);
    }
  }
  // A miss is cached as well, so an absent character is not searched again.
  s.characters.emplace(std::make_pair(key, codePoint), found);
  return found;
}

void setFontMatchConfiguration(const std::string& path) {
  State& s = state();
  s.forget();
  // configTried is cleared so the next config() loads from the new path; an empty path goes back
  // to the system configuration.
  if (s.config != nullptr) FcConfigDestroy(s.config);
  s.config = nullptr;
  s.configTried = false;
  s.configPath = path;
  s.warned = false;
}

// The configuration and the warned flag stay, so the Japanese warning is not written again.
void resetFontMatchCache() { state().forget(); }
