/*
 * Loads one FreeType face for the widgets' font, then measures UTF-8 text and blends it into
 * 32-bit pixels. open finds the face through font_match and works out where the baseline sits in
 * the cell. measurePrefix and draw both walk the text one character at a time through
 * nextCharacter and ask faceFor which face serves each code point. faceFor keeps two caches: the
 * opened fallback faces, keyed by file and index, and the chosen face for each code point; open
 * clears both whenever it runs. Every face comes from one process-wide FreeType library.
 */
#include "platform/ui_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "platform/font_match.h"
#include "platform/utf8.h"

namespace {

// Made on the first call. A failed FT_Init_FreeType leaves it null, and then CFace::open fails, so
// no font opens.
FT_Library library() {
  // One library for the widgets of the whole process, kept to its end.
  static FT_Library lib = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) made = nullptr;
    return made;
  }();
  return lib;
}

// The next character of UTF-8 text; a byte that is no valid UTF-8 stands
// for itself (and is drawn as whatever the face has there).
uint32_t nextCharacter(const std::string& text, size_t& at) {
  uint32_t cp = 0;
  const size_t n = decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at, cp);
  // A byte that begins no valid sequence, such as a lone 0x80 or a sequence cut short at the end
  // of the text, is taken as one byte. The caller's loop therefore always moves forward.
  if (n == 0) {
    cp = static_cast<unsigned char>(text[at]);
    ++at;
  } else {
    at += n;
  }
  return cp;
}

}  // namespace

// Owns one FT_Face and frees it in the destructor. face is reset to null on every failed step of
// open, so the destructor only frees a face that was made.
struct CUiFont::CFace {
  FT_Face face = nullptr;
  ~CFace() {
    if (face != nullptr) FT_Done_Face(face);
  }
  bool open(const std::string& file, int index, int height) {
    if (library() == nullptr || FT_New_Face(library(), file.c_str(), index, &face) != 0) {
      face = nullptr;
      return false;
    }
    // A width of 0 asks FreeType for the same size as the height.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(height)) != 0) {
      // Bitmap-only faces have fixed sizes: take the first.
      if (face->num_fixed_sizes <= 0 || FT_Select_Size(face, 0) != 0) {
        FT_Done_Face(face);
        face = nullptr;
        return false;
      }
    }
    return true;
  }
  // Glyph index 0 is FreeType's missing glyph, so a nonzero index means the face maps this code
  // point.
  bool has(uint32_t cp) const { return FT_Get_Char_Index(face, cp) != 0; }
};

CUiFont::CUiFont() = default;
CUiFont::~CUiFont() = default;

bool CUiFont::isOpen() const { return main_ != nullptr; }

// Clears the main face and both caches first, so after a failed open isOpen answers false.
bool CUiFont::open(const std::string& family, int pixelHeight) {
  main_.reset();
  fallbacks_.clear();
  faceOfCharacter_.clear();
  if (pixelHeight < 1) return true;
  FontRequest request;
  request.family = resolveFontAlias(family);
  request.japanese = true;
  const std::optional<FontFileMatch> match = matchFontFile(request);
  if (!match) return true;
  auto face = std::make_unique<CFace>();
  if (!face->open(match->file, match->index, pixelHeight)) return true;
  family_ = request.family;
  pixelHeight_ = pixelHeight;
  // FreeType's size metrics are 26.6 fixed point, so >> 6 gives whole pixels. The descender is
  // negative, hence the negation.
  const FT_Size_Metrics& metrics = face->face->size->metrics;
  const int ascender = static_cast<int>(metrics.ascender >> 6);
  const int descender = static_cast<int>(-(metrics.descender >> 6));
  const int total = std::max(1, ascender + descender);
  // The cell is pixelHeight high; the baseline sits where the face puts it
  // in that cell.
  ascent_ = std::clamp(ascender * pixelHeight / total, 0, pixelHeight);
  main_ = std::move(face);
  return false;
}

// Checks the main face first, then the per-character cache, then searches. The result is cached
// even when it is the main face, because no other face had the character, so the search runs once
// per code point until the next open.
CUiFont::CFace* CUiFont::faceFor(uint32_t codePoint) {
  if (!main_) return nullptr;
  if (main_->has(codePoint)) return main_.get();
  auto known = faceOfCharacter_.find(codePoint);
  if (known != faceOfCharacter_.end()) return known->second;
  CFace* chosen = main_.get();
  FontRequest request;
  request.family = family_;
  request.japanese = true;
  if (const std::optional<FontFileMatch> match = findFontForCharacter(request, codePoint)) {
    // The key joins file and face index, so two faces of one collection file stay apart.
    const std::string key = match->file + "#" + std::to_string(match->index);
    auto found = fallbacks_.find(key);
    if (found == fallbacks_.end()) {
      auto face = std::make_unique<CFace>();
      // A face that fails to open is not stored, so a later character matched to the same file
      // tries to open it again.
      if (face->open(match->file, match->index, pixelHeight_)) found = fallbacks_.emplace(key, std::move(face)).first;
    }
    if (found != fallbacks_.end()) chosen = found->second.get();
  }
  faceOfCharacter_.emplace(codePoint, chosen);
  return chosen;
}

int CUiFont::measure(const std::string& utf8) { return measurePrefix(utf8, utf8.size()); }

// An end past the text is cut to its size. An end inside a multi-byte character still measures
// that whole character, because nextCharacter takes the full sequence.
int CUiFont::measurePrefix(const std::string& utf8, size_t end) {
  int width = 0;
  end = std::min(end, utf8.size());
  for (size_t at = 0; at < end;) {
    const uint32_t cp = nextCharacter(utf8, at);
    CFace* face = faceFor(cp);
    // Without a main face every character is skipped and the width is 0.
    if (face == nullptr) continue;
    // Adds the advance only, rounded down to whole pixels. A glyph that fails to load adds
    // nothing.
    if (FT_Load_Char(face->face, cp, FT_LOAD_DEFAULT) == 0) width += static_cast<int>(face->face->glyph->advance.x >> 6);
  }
  return width;
}

int CUiFont::draw(uint32_t* pixels, int pitch, int clipLeft, int clipTop, int clipRight, int clipBottom, int x, int y,
                  const std::string& utf8, uint32_t colour) {
  int penX = x;
  // y is the top of the cell; the baseline lies ascent_ below it.
  const int baseline = y + ascent_;
  const int cr = static_cast<int>((colour >> 16) & 0xFF);
  const int cg = static_cast<int>((colour >> 8) & 0xFF);
  const int cb = static_cast<int>(colour & 0xFF);
  for (size_t at = 0; at < utf8.size();) {
    const uint32_t cp = nextCharacter(utf8, at);
    CFace* face = faceFor(cp);
    if (face == nullptr) continue;
    if (FT_Load_Char(face->face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int left = penX + slot->bitmap_left;
    // bitmap_top is the glyph's height above the baseline, so the first row lands that far above
    // it.
    const int top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int py = top + static_cast<int>(row);
      if (py < clipTop || py >= clipBottom) continue;
      // The pitch may be negative for bottom-up bitmaps, and the signed product keeps such rows
      // right.
      const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const int px = left + static_cast<int>(column);
        if (px < clipLeft || px >= clipRight) continue;
        int coverage = 0;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
          coverage = src[column];
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
          // Mono bitmaps pack eight pixels into a byte, most significant bit first. For example,
          // column 10 reads byte 1 with mask 0x20, and a set bit counts as full coverage.
          coverage = (src[column / 8] & (0x80 >> (column % 8))) != 0 ? 255 : 0;
        } else {
          // Other pixel modes, such as colour or LCD bitmaps, are not drawn.
          continue;
        }
        if (coverage == 0) continue;
        // The clip tests above are the only bounds checks, so the clip rectangle must lie inside
        // the pixel buffer.
        uint32_t& d = pixels[static_cast<ptrdiff_t>(py) * pitch + px];
        const int dr = static_cast<int>((d >> 16) & 0xFF);
        const int dg = static_cast<int>((d >> 8) & 0xFF);
        const int db = static_cast<int>(d & 0xFF);
        // This is a linear blend from the destination toward the colour. For example, coverage 128
        // with s = 255 and t = 0 gives 128. The pixel's top byte becomes 0.
        const auto mix = [coverage](int s, int t) { return t + (s - t) * coverage / 255; };
        d = (static_cast<uint32_t>(mix(cr, dr)) << 16) | (static_cast<uint32_t>(mix(cg, dg)) << 8) |
            static_cast<uint32_t>(mix(cb, db));
      }
    }
    penX += static_cast<int>(slot->advance.x >> 6);
  }
  // Returns how far the pen moved from x.
  return penX - x;
}
