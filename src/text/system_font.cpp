/*
 * Finds an installed font file for a requested face through fontconfig matching and draws its
 * glyphs with FreeType, for Shift_JIS or UTF-16 codes. Loaded faces live in one process-wide cache
 * keyed by file and face index, and every face holds the single FreeType library, so the library
 * outlives all of them. open must succeed before getGlyph. open computes the line metrics.
 * getGlyph converts the code and picks the vertical treatment, draws through loadGlyph, falls back
 * to another face for missing characters, and turns the result in turnForVerticalLine. The
 * returned bitmaps point into this object's own buffers, which the next getGlyph call rewrites.
 */
#include "text/system_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>

#include "text/font_codes.h"
#include "text/freetype_bitmap.h"

namespace {

// Owns a FreeType library handle; a failed init leaves the handle null, which faceFor checks
// before loading any face.
struct Library {
  FT_Library handle = nullptr;
  Library() {
    if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
  }
  ~Library() {
    if (handle != nullptr) FT_Done_FreeType(handle);
  }
};

}  // namespace

// The face is released in the destructor body, before the members go, so the shared library it
// points into is still alive when FT_Done_Face runs.
struct CSystemFont::CFace {
  std::shared_ptr<Library> library;
  FT_Face face = nullptr;
  int size = 0;

  ~CFace() {
    if (face != nullptr) FT_Done_Face(face);
  }
  // True on failure. `size` caches the last pixel size requested, so a repeat request is skipped.
  // The height is in 26.6 fixed point: 24 pixels becomes 1536. Scalable faces are sized by cell
  // height, bitmap-only faces by nominal size.
  bool setSize(int pixels) {
    if (face == nullptr) return true;
    if (pixels == size) return false;
    FT_Size_RequestRec request{};
    request.type = FT_IS_SCALABLE(face) ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.height = static_cast<FT_Long>(pixels) * 64;
    if (FT_Request_Size(face, &request) != 0) {
      // Forgets the cached size so the next call asks FreeType again instead of trusting a size
      // that was never set.
      size = 0;
      return true;
    }
    size = pixels;
    return false;
  }
};

namespace {

// A null entry in byFile records a file that failed to load, so it is not tried again.
struct Faces {
  std::shared_ptr<Library> library;
  std::map<std::pair<std::string, int>, std::shared_ptr<CSystemFont::CFace>> byFile;
};

// Built on first use and shared by every CSystemFont.
Faces& faces() {
  static Faces f;
  return f;
}

// Returns the cached entry even when it is null. The library is created lazily, once; if its init
// failed, every new key is stored as null.
std::shared_ptr<CSystemFont::CFace> faceFor(const FontFileMatch& match) {
  Faces& f = faces();
  const auto key = std::make_pair(match.file, match.index);
  const auto it = f.byFile.find(key);
  if (it != f.byFile.end()) return it->second;
  if (f.library == nullptr) f.library = std::make_shared<Library>();
  std::shared_ptr<CSystemFont::CFace> face;
  if (f.library->handle != nullptr) {
    auto loaded = std::make_shared<CSystemFont::CFace>();
    loaded->library = f.library;
    if (FT_New_Face(f.library->handle, match.file.c_str(), match.index, &loaded->face) == 0) {
      face = loaded;
    } else {
      // Cleared so the discarded CFace's destructor calls no FT_Done_Face.
      loaded->face = nullptr;
    }
  }
  // Stored on success and on failure alike.
  f.byFile.emplace(key, face);
  return face;
}

// Font units to whole pixels, rounded.
int toPixels(FT_Long units, FT_Fixed scale) { return static_cast<int>((FT_MulFix(units, scale) + 32) >> 6); }

// Unicode vertical presentation forms of horizontal punctuation.
uint32_t verticalForm(uint32_t c) {
  // 0 means no vertical form; getGlyph also requires the face to have a glyph for the form before
  // using it.
  switch (c) {
    case 0xFF0C: return 0xFE10;
    case 0x3001: return 0xFE11;
    case 0x3002: return 0xFE12;
    case 0xFF1A: return 0xFE13;
    case 0xFF1B: return 0xFE14;
    case 0xFF01: return 0xFE15;
    case 0xFF1F: return 0xFE16;
    case 0x3016: return 0xFE17;
    case 0x3017: return 0xFE18;
    case 0x2026: return 0xFE19;
    case 0x2025: return 0xFE30;
    case 0x2014: return 0xFE31;
    case 0x2013: return 0xFE32;
    case 0xFF3F: return 0xFE33;
    case 0xFF08: return 0xFE35;
    case 0xFF09: return 0xFE36;
    case 0xFF5B: return 0xFE37;
    case 0xFF5D: return 0xFE38;
    case 0x3014: return 0xFE39;
    case 0x3015: return 0xFE3A;
    case 0x3010: return 0xFE3B;
    case 0x3011: return 0xFE3C;
    case 0x300A: return 0xFE3D;
    case 0x300B: return 0xFE3E;
    case 0x3008: return 0xFE3F;
    case 0x3009: return 0xFE40;
    case 0x300C: return 0xFE41;
    case 0x300D: return 0xFE42;
    case 0x300E: return 0xFE43;
    case 0x300F: return 0xFE44;
    case 0xFF3B: return 0xFE47;
    case 0xFF3D: return 0xFE48;
    default: return 0;
  }
}

// Characters a vertical line turns into their vertical shape by itself:
// brackets, dashes, the long-vowel mark, wave dashes, ellipses.
bool staysUnturned(uint32_t c) {
  return (c >= 0x2010 && c <= 0x2015) || c == 0x2025 || c == 0x2026 || (c >= 0x3008 && c <= 0x3011) ||
         (c >= 0x3014 && c <= 0x301F) || c == 0x30A0 || c == 0x30FC || c == 0xFF08 || c == 0xFF09 || c == 0xFF0D ||
         c == 0xFF1C || c == 0xFF1D || c == 0xFF1E || c == 0xFF3B || c == 0xFF3D || c == 0xFF3F || c == 0xFF5B ||
         c == 0xFF5D || c == 0xFF5E || c == 0xFF5F || c == 0xFF60 || c == 0xFFE3;
}

// Characters that sit in the top-right corner of an upright cell: the
// ideographic comma and full stop, their full-width Latin forms, small kana.
bool movesToTopRight(uint32_t c) {
  switch (c) {
    case 0x3001: case 0x3002: case 0xFF0C: case 0xFF0E:
    case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3063: case 0x3083: case 0x3085:
    case 0x3087: case 0x308E: case 0x3095: case 0x3096:
    case 0x30A1: case 0x30A3: case 0x30A5: case 0x30A7: case 0x30A9: case 0x30C3: case 0x30E3: case 0x30E5:
    case 0x30E7: case 0x30EE: case 0x30F5: case 0x30F6:
      return true;
    default:
      // The remaining small kana sit in the range checked below.
      return c >= 0x31F0 && c <= 0x31FF;
  }
}

}  // namespace

CSystemFont::CSystemFont() = default;
CSystemFont::~CSystemFont() = default;

// Clearing the cache only drops its references: faces held by open CSystemFont objects stay alive
// through their own shared pointers.
void CSystemFont::resetTables() {
  faces().byFile.clear();
  resetFontMatchCache();
}

// True on failure. The state is cleared first, so a failed open leaves the object closed and
// getGlyph refusing.
bool CSystemFont::open(const std::string& face, int charset, int size, bool bold, bool italic) {
  open_ = false;
  face_.reset();
  size_ = static_cast<uint8_t>(size);
  std::string name = face;
  // A leading '@' selects vertical mode and is stripped before the name is matched.
  vertical_ = !name.empty() && name[0] == '@';
  if (vertical_) name.erase(0, 1);
  request_.family = resolveFontAlias(fontFaceNameToUtf8(name));
  // 128 is the Windows Shift_JIS charset value.
  request_.japanese = charset == 128;
  request_.bold = bold;
  request_.italic = italic;
  const auto match = matchFontFile(request_);
  if (!match) return true;
  match_ = *match;
  face_ = faceFor(match_);
  // The face may be shared with other CSystemFont objects; this sets the size it is drawn at now.
  if (face_ == nullptr || face_->setSize(size)) {
    face_.reset();
    return true;
  }
  const FT_Face f = face_->face;
  // The machine's rules may claim a bold or slanted face that is not (and
  // ask for synthesis of their own): decide from what the face itself is.
  emboldened_ = bold && (f->style_flags & FT_STYLE_FLAG_BOLD) == 0;
  slanted_ = italic && (f->style_flags & FT_STYLE_FLAG_ITALIC) == 0;

  // Valid only after setSize, which fills the size metrics these scales come from.
  const FT_Fixed yScale = f->size->metrics.y_scale;
  const FT_Fixed xScale = f->size->metrics.x_scale;
  // Bitmap-only faces have no font-unit metrics and use the size's 26.6 ascender, rounded. For a
  // scalable face with an ascender of 880 units on a 1000-unit em at 24 pixels: 21.12, rounded to
  // 21.
  ascent_ = FT_IS_SCALABLE(f) ? toPixels(f->ascender, yScale) : static_cast<int>((f->size->metrics.ascender + 32) >> 6);
  // At least one pixel thick.
  underscoreSize_ = FT_IS_SCALABLE(f) ? std::max(1, toPixels(f->underline_thickness, yScale)) : 1;
  // FreeType gives the centre of the underline; the band starts at its top.
  underscorePosition_ =
      ascent_ - (FT_IS_SCALABLE(f) ? toPixels(f->underline_position + f->underline_thickness / 2, yScale) : -1);
  // Some faces put the underline below the cell (IPAGothic at 24 pixels:
  // row 24 of 0 to 23), where the renderer would cut it away: keep it on
  // the cell's last rows.
  underscorePosition_ = std::min(underscorePosition_, size - underscoreSize_);
  // Without an OS/2 table there is no strikeout, and the average width is half the size rounded
  // up: 24 gives 12, 25 gives 13.
  strikeoutSize_ = 0;
  strikeoutPosition_ = 0;
  averageWidth_ = (size + 1) / 2;
  // A table with version 0xFFFF is skipped like a missing one.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 != nullptr && os2->version != 0xFFFF) {
    strikeoutSize_ = std::max(1, toPixels(os2->yStrikeoutSize, yScale));
    // The OS/2 position is measured up from the baseline; subtracting it from the ascent gives the
    // row counted down from the cell top.
    strikeoutPosition_ = ascent_ - toPixels(os2->yStrikeoutPosition, yScale);
    if (os2->xAvgCharWidth > 0) averageWidth_ = toPixels(os2->xAvgCharWidth, xScale);
  }
  open_ = true;
  return false;
}

// True on failure, including a character the face lacks (glyph index 0). The size is set again on
// each call because another object sharing the face may have changed it.
bool CSystemFont::loadGlyph(CFace& face, uint32_t codePoint, CGlyph& glyph) {
  if (face.setSize(size_)) return true;
  const FT_Face f = face.face;
  const FT_UInt index = FT_Get_Char_Index(f, codePoint);
  if (index == 0) return true;
  if (slanted_) {
    FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // x += 0.2 y
    FT_Set_Transform(f, &shear, nullptr);
  }
  // No hinting and no embedded bitmaps: outlines are always loaded, so the shear and the
  // emboldening can always apply.
  FT_Error error = FT_Load_Glyph(f, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  // Reset at once, so the shear does not stay on the shared face for later loads.
  if (slanted_) FT_Set_Transform(f, nullptr, nullptr);
  if (error != 0) return true;
  const FT_GlyphSlot slot = f->glyph;
  if (emboldened_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // The strength FreeType's own emboldening uses: 1/24 em.
    const FT_Pos strength = FT_MulFix(f->units_per_EM, f->size->metrics.y_scale) / 24;
    if (FT_Outline_Embolden(&slot->outline, strength) != 0) return true;
    // The advance grows by the same amount, so the thicker ink does not crowd the next character.
    slot->advance.x += strength;
  }
  // A slot already holding a bitmap is used as it is.
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return true;
  int bytesPerPixel = 0;
  int pitch = 0;
  // Fills bitmap_, which glyph.bitmap then points at.
  if (copyGlyphBitmap(slot->bitmap, bitmap_, bytesPerPixel, pitch)) return true;
  // Cleared first, so fields not set below keep their defaults.
  glyph = CGlyph();
  const bool empty = bitmap_.empty();
  glyph.bitmap = empty ? nullptr : bitmap_.data();
  // 26.6 advance rounded to whole pixels.
  glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  glyph.cellHeight = size_;
  glyph.left = slot->bitmap_left;
  // Measured down from the cell top: an ascent of 21 with bitmap_top 17 gives top 4.
  glyph.top = ascent_ - slot->bitmap_top;
  glyph.width = static_cast<int>(slot->bitmap.width);
  glyph.height = static_cast<int>(slot->bitmap.rows);
  glyph.bytesPerPixel = empty ? 0 : bytesPerPixel;
  glyph.pitch = empty ? 0 : pitch;
  return false;
}

// Returns true on failure. A glyph with no ink succeeds only for blank characters.
bool CSystemFont::getGlyph(uint16_t code, CGlyph& glyph) {
  if (!open_ || face_ == nullptr) return true;
  uint32_t codePoint;
  bool fullWidth;
  if (charsetKind_ == 0) {
    // ASCII passes through unchanged; other codes go through the CP932 table, where 0 means
    // unmapped.
    codePoint = code < 0x80 ? code : cp932ToUtf16(code);
    if (codePoint == 0) return true;
    // Double-byte Shift_JIS codes count as full-width.
    fullWidth = code > 0xFF;
  } else if (charsetKind_ == 2) {
    codePoint = code;
    fullWidth = isFullWidthUnicode(code);
  } else {
    return true;
  }

  // Only full-width characters are turned in a vertical line.
  bool turn = vertical_ && fullWidth;
  bool move = false;
  uint32_t drawn = codePoint;
  if (turn) {
    const uint32_t form = verticalForm(codePoint);
    if (form != 0 && FT_Get_Char_Index(face_->face, form) != 0) {
      drawn = form;
    } else if (staysUnturned(codePoint)) {
      turn = false;
    } else {
      move = movesToTopRight(codePoint);
    }
  }

  bool failed = loadGlyph(*face_, drawn, glyph);
  // Falls back to another face only when this face lacks the character, not when loading failed
  // for another reason.
  if (failed && FT_Get_Char_Index(face_->face, drawn) == 0) {
    // Not in this face: the first face in fontconfig's order that has it.
    if (const auto other = findFontForCharacter(request_, drawn)) {
      if (const auto face = faceFor(*other)) failed = loadGlyph(*face, drawn, glyph);
    }
  }
  if (!failed && glyph.bitmap == nullptr) {
    // Nothing to draw: only the blanks have a cell then.
    if (!isBlank(code, charsetKind_)) return true;
    glyph = CGlyph();
    // A space takes the average width and any other blank twice that: with an average of 12, that
    // is 12 and 24.
    glyph.advance = code == 32 ? averageWidth_ : 2 * averageWidth_;
    glyph.cellHeight = size_;
    return false;
  }
  if (failed) return true;
  applyInvariants(glyph);
  if (glyph.advance < 1 || glyph.cellHeight < 1) return true;
  // Only 8-bit coverage bitmaps are turned; other depths stay upright.
  if (turn && glyph.bytesPerPixel == 1) return turnForVerticalLine(move ? 1 : 0, glyph);
  return false;
}

// Works in a cell of advance by cellHeight and rebuilds the glyph as the turned cell, with its
// origin at 0,0.
bool CSystemFont::turnForVerticalLine(uint32_t move, CGlyph& glyph) {
  const int w = glyph.advance;
  const int h = glyph.cellHeight;
  // Caps the size of the temporary cell.
  if (w > kMaxGlyphBitmapSide || h > kMaxGlyphBitmapSide) return true;
  // The upright cell, glyph in place.
  std::vector<uint8_t> cell(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  int inkLeft = w, inkTop = h, inkRight = 0, inkBottom = 0;
  for (int i = 0; i < glyph.height; ++i) {
    for (int j = 0; j < glyph.width; ++j) {
      const uint8_t a = glyph.bitmap[static_cast<size_t>(i) * glyph.pitch + j];
      if (a == 0) continue;
      const int y = glyph.top + i;
      const int x = glyph.left + j;
      cell[static_cast<size_t>(y) * w + x] = a;
      inkLeft = std::min(inkLeft, x);
      inkTop = std::min(inkTop, y);
      inkRight = std::max(inkRight, x + 1);
      inkBottom = std::max(inkBottom, y + 1);
    }
  }
  // Skipped when the glyph has no ink (inkLeft still greater than or equal to inkRight).
  if (move != 0 && inkLeft < inkRight) {
    // Mirror the ink's place through the centre: what sat in the bottom-left
    // corner sits in the top-right one.
    const int dx = (w - inkRight) - inkLeft;
    // With w 24 and ink on columns 2 to 9 (inkRight 10), dx = 14 - 2 = 12: the ink moves to
    // columns 14 to 21, leaving 2 columns at the right instead of the left.
    const int dy = (h - inkBottom) - inkTop;
    std::vector<uint8_t> moved(cell.size(), 0);
    for (int y = inkTop; y < inkBottom; ++y)
      for (int x = inkLeft; x < inkRight; ++x)
        moved[static_cast<size_t>(y + dy) * w + (x + dx)] = cell[static_cast<size_t>(y) * w + x];
    cell.swap(moved);
  }
  // Turned 90 degrees counter-clockwise: (x, y) goes to (y, w - 1 - x).
  turned_.assign(cell.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) turned_[static_cast<size_t>(w - 1 - x) * h + y] = cell[static_cast<size_t>(y) * w + x];
  glyph.bitmap = turned_.data();
  glyph.left = 0;
  glyph.top = 0;
  glyph.width = h;
  glyph.height = w;
  // Advance and cell height swap, because the cell is now turned.
  glyph.advance = h;
  glyph.cellHeight = w;
  glyph.bytesPerPixel = 1;
  glyph.pitch = h;
  return false;
}
