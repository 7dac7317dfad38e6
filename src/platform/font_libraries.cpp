// FreeType and fontconfig opened on first use (see font_libraries.h).
//
// The engine is not linked against them: this file defines every FreeType
// and fontconfig function the engine calls, under its own name and with its
// exact signature (the compiler checks each against the libraries'
// headers), as a forwarder to the real function, looked up with dlsym when
// the libraries are first opened.
//
// Calling another function takes one line in ORVENDA_FONT_FUNCTIONS:
//   X(library, result type, name, (parameters as declared), (arguments), answer)
// where the answer is what the forwarder gives without the libraries: what
// the function itself answers on failure, after clearing its output
// parameters; empty for void functions. A function missing from the table
// is an undefined reference at link time, so none can be forgotten.
// Variadic functions cannot be forwarded: FcObjectSetBuild is
// FcObjectSetCreate and FcObjectSetAdd.
#include "platform/font_libraries.h"

#include <ft2build.h>
#include FT_CONFIG_CONFIG_H
// FreeType's headers mark every function as exported; declared plainly, the
// forwarders below take the hidden visibility they are defined under.
#undef FT_EXPORT
#define FT_EXPORT(x) extern x
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <iterator>
#include <string>

#include "platform/lazy_library.h"
#include "platform/program_line.h"

namespace {

// In the order they are opened: fontconfig needs FreeType.
enum Library { kFreetype, kFontconfig, kLibraryCount };

// The sonames of FreeType 2 and fontconfig 2, the same since their first
// releases.
const char* const kSonames[kLibraryCount] = {"libfreetype.so.6", "libfontconfig.so.1"};

using lazy_answers::clearOutputs;

// What a FreeType function that cannot run answers.
constexpr FT_Error kMissing = FT_Err_Cannot_Open_Resource;

// The first call that finds the libraries missing says why, once: every
// font then fails to open, each quietly.
std::atomic<bool> g_told{false};
void tellMissing();

}  // namespace

// clang-format off
#define ORVENDA_FONT_FUNCTIONS(X) \
  /* FreeType */ \
  X(kFreetype, FT_Error, FT_Init_FreeType, (FT_Library* alibrary), (alibrary), (tellMissing(), clearOutputs(alibrary), kMissing)) \
  X(kFreetype, FT_Error, FT_Done_FreeType, (FT_Library library), (library), kMissing) \
  X(kFreetype, FT_Error, FT_New_Face, (FT_Library library, const char* filepathname, FT_Long face_index, FT_Face* aface), (library, filepathname, face_index, aface), (clearOutputs(aface), kMissing)) \
  X(kFreetype, FT_Error, FT_New_Memory_Face, (FT_Library library, const FT_Byte* file_base, FT_Long file_size, FT_Long face_index, FT_Face* aface), (library, file_base, file_size, face_index, aface), (clearOutputs(aface), kMissing)) \
  X(kFreetype, FT_Error, FT_Done_Face, (FT_Face face), (face), kMissing) \
  X(kFreetype, FT_Error, FT_Select_Size, (FT_Face face, FT_Int strike_index), (face, strike_index), kMissing) \
  X(kFreetype, FT_Error, FT_Request_Size, (FT_Face face, FT_Size_Request req), (face, req), kMissing) \
  X(kFreetype, FT_Error, FT_Set_Pixel_Sizes, (FT_Face face, FT_UInt pixel_width, FT_UInt pixel_height), (face, pixel_width, pixel_height), kMissing) \
  X(kFreetype, void, FT_Set_Transform, (FT_Face face, FT_Matrix* matrix, FT_Vector* delta), (face, matrix, delta), ) \
  X(kFreetype, FT_UInt, FT_Get_Char_Index, (FT_Face face, FT_ULong charcode), (face, charcode), 0) \
  X(kFreetype, FT_Error, FT_Load_Glyph, (FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags), (face, glyph_index, load_flags), kMissing) \
  X(kFreetype, FT_Error, FT_Load_Char, (FT_Face face, FT_ULong char_code, FT_Int32 load_flags), (face, char_code, load_flags), kMissing) \
  X(kFreetype, FT_Error, FT_Render_Glyph, (FT_GlyphSlot slot, FT_Render_Mode render_mode), (slot, render_mode), kMissing) \
  X(kFreetype, FT_Error, FT_Outline_Embolden, (FT_Outline* outline, FT_Pos strength), (outline, strength), kMissing) \
  X(kFreetype, void*, FT_Get_Sfnt_Table, (FT_Face face, FT_Sfnt_Tag tag), (face, tag), nullptr) \
  X(kFreetype, FT_Long, FT_MulFix, (FT_Long a, FT_Long b), (a, b), 0) \
  /* fontconfig */ \
  X(kFontconfig, FcConfig*, FcInitLoadConfigAndFonts, (void), (), (tellMissing(), nullptr)) \
  X(kFontconfig, FcConfig*, FcConfigCreate, (void), (), (tellMissing(), nullptr)) \
  X(kFontconfig, void, FcConfigDestroy, (FcConfig* config), (config), ) \
  X(kFontconfig, FcBool, FcConfigParseAndLoad, (FcConfig* config, const FcChar8* file, FcBool complain), (config, file, complain), FcFalse) \
  X(kFontconfig, FcBool, FcConfigBuildFonts, (FcConfig* config), (config), FcFalse) \
  X(kFontconfig, FcBool, FcConfigSubstitute, (FcConfig* config, FcPattern* p, FcMatchKind kind), (config, p, kind), FcFalse) \
  X(kFontconfig, void, FcDefaultSubstitute, (FcPattern* pattern), (pattern), ) \
  X(kFontconfig, FcPattern*, FcPatternCreate, (void), (), (tellMissing(), nullptr)) \
  X(kFontconfig, void, FcPatternDestroy, (FcPattern* p), (p), ) \
  X(kFontconfig, FcBool, FcPatternAddInteger, (FcPattern* p, const char* object, int i), (p, object, i), FcFalse) \
  X(kFontconfig, FcBool, FcPatternAddString, (FcPattern* p, const char* object, const FcChar8* s), (p, object, s), FcFalse) \
  X(kFontconfig, FcResult, FcPatternGetBool, (const FcPattern* p, const char* object, int n, FcBool* b), (p, object, n, b), FcResultNoMatch) \
  X(kFontconfig, FcResult, FcPatternGetInteger, (const FcPattern* p, const char* object, int n, int* i), (p, object, n, i), FcResultNoMatch) \
  X(kFontconfig, FcResult, FcPatternGetString, (const FcPattern* p, const char* object, int n, FcChar8** s), (p, object, n, s), FcResultNoMatch) \
  X(kFontconfig, FcResult, FcPatternGetCharSet, (const FcPattern* p, const char* object, int n, FcCharSet** c), (p, object, n, c), FcResultNoMatch) \
  X(kFontconfig, FcResult, FcPatternGetLangSet, (const FcPattern* p, const char* object, int n, FcLangSet** ls), (p, object, n, ls), FcResultNoMatch) \
  X(kFontconfig, FcObjectSet*, FcObjectSetCreate, (void), (), (tellMissing(), nullptr)) \
  X(kFontconfig, FcBool, FcObjectSetAdd, (FcObjectSet* os, const char* object), (os, object), FcFalse) \
  X(kFontconfig, void, FcObjectSetDestroy, (FcObjectSet* os), (os), ) \
  X(kFontconfig, FcFontSet*, FcFontList, (FcConfig* config, FcPattern* p, FcObjectSet* os), (config, p, os), nullptr) \
  X(kFontconfig, FcPattern*, FcFontMatch, (FcConfig* config, FcPattern* p, FcResult* result), (config, p, result), nullptr) \
  X(kFontconfig, FcFontSet*, FcFontSort, (FcConfig* config, FcPattern* p, FcBool trim, FcCharSet** csp, FcResult* result), (config, p, trim, csp, result), nullptr) \
  X(kFontconfig, void, FcFontSetDestroy, (FcFontSet* s), (s), ) \
  X(kFontconfig, FcBool, FcCharSetHasChar, (const FcCharSet* fcs, FcChar32 ucs4), (fcs, ucs4), FcFalse) \
  X(kFontconfig, FcLangResult, FcLangSetHasLang, (const FcLangSet* ls, const FcChar8* lang), (ls, lang), FcLangDifferentLang) \
  X(kFontconfig, int, FcStrCmpIgnoreCase, (const FcChar8* s1, const FcChar8* s2), (s1, s2), 1)
// clang-format on

namespace {

enum Function {
#define ORVENDA_FONT_ENUM(library, result, name, parameters, arguments, answer) kFunction_##name,
  ORVENDA_FONT_FUNCTIONS(ORVENDA_FONT_ENUM)
#undef ORVENDA_FONT_ENUM
      kFunctionCount
};

constexpr CLazyLibraries::Function kFunctions[kFunctionCount] = {
#define ORVENDA_FONT_ENTRY(library, result, name, parameters, arguments, answer) {library, #name},
    ORVENDA_FONT_FUNCTIONS(ORVENDA_FONT_ENTRY)
#undef ORVENDA_FONT_ENTRY
};

CLazyLibraries& fonts() {
  // Never destroyed: static objects may call the libraries from their
  // destructors, after this one's would have run.
  static CLazyLibraries* const libraries = new CLazyLibraries(
      "FreeType and fontconfig", "no text can be drawn",
      std::vector<std::string>(std::begin(kSonames), std::end(kSonames)), kFunctions, kFunctionCount);
  return *libraries;
}

void tellMissing() {
  if (!g_told.exchange(true)) writeProgramLine(fonts().failure());
}

}  // namespace

// The forwarders stay inside the program (no library binds to them, even
// in programs that also link FreeType or fontconfig directly).
#pragma GCC visibility push(hidden)
#define ORVENDA_FONT_FORWARDER(library, result, name, parameters, arguments, answer)             \
  extern "C" result name parameters {                                                            \
    auto* const function = reinterpret_cast<decltype(&name)>(fonts().resolve(kFunction_##name)); \
    if (function == nullptr) return answer;                                                      \
    return function arguments;                                                                   \
  }
ORVENDA_FONT_FUNCTIONS(ORVENDA_FONT_FORWARDER)
#undef ORVENDA_FONT_FORWARDER
#pragma GCC visibility pop

bool areFontLibrariesAvailable() { return fonts().isAvailable(); }

std::string fontLibrariesLoadFailure() { return fonts().failure(); }

std::vector<std::string> getFontLibraryNames() { return fonts().names(); }

void setFontLibraryNames(const std::vector<std::string>& names) {
  fonts().setNames(names);
  g_told = false;
}
