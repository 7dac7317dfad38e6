/*
 * Turns a character code into a finished glyph cell on a shared texture page, and caches the cell
 * for the whole process. renderGlyph builds a key from the renderer's face, size, flags, colours
 * and code. On a miss it fetches the glyph from the current font source, takes a cell from the
 * atlas of the glyph's size bucket, and lets compose draw the layers from back to front: shadow,
 * then outline, then body, each with its own underline and strikeout bands. selectFont must
 * succeed first; until a source opens a face there is no current font and renderGlyph returns an
 * empty cell. The cache, the atlases and the byte counter live in one static table that only
 * resetTables empties.
 */
#include "text/font_renderer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <unordered_map>

#include "foundation/text_helpers.h"
#include "platform/utf8.h"
#include "text/font_codes.h"
#include "text/free_type_font.h"
#include "text/rendered_font_file.h"
#include "text/system_font.h"

namespace {

// Everything that changes a cell's pixels; two requests with equal keys share one cached cell.
struct GlyphKey {
  std::string face;
  uint32_t color;
  uint32_t shadowColor;
  uint32_t outlineColor;
  // Size takes bits 16 to 23 and flags take bits 24 to 31, so no field overlaps: size 24 with
  // FLAG_SHADOW and code 0x3042 packs to 0x10183042.
  uint32_t packed;  // (size + flags x 256) x 65536 + code

  bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const {
    size_t h = std::hash<std::string>()(k.face);
    // Starts from the face name's hash and mixes in the four numeric fields one after another, so
    // the order of the fields affects the result.
    for (uint32_t v : {k.color, k.shadowColor, k.outlineColor, k.packed}) {
      h ^= std::hash<uint32_t>()(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    }
    return h;
  }
};

// Shared by every CFontRenderer: atlases keyed by size bucket (size >> 3), the glyph cache, and
// the running byte count of the surfaces made so far.
struct Tables {
  std::map<int, std::shared_ptr<CFontRenderer::CAtlas>> atlases;
  std::unordered_map<GlyphKey, CFontRenderer::CClippedSurface, GlyphKeyHash> glyphs;
  int32_t atlasBytes = 0;
};

Tables& glyphTables() {
  static Tables t;
  return t;
}

// Adds the 4-byte pixels of a new w x h surface; a 512 x 512 page adds 1,048,576.
void countBytes(int w, int h) {
  const int64_t total = int64_t{glyphTables().atlasBytes} + int64_t{w} * h * 4;
  glyphTables().atlasBytes = static_cast<int32_t>(static_cast<uint32_t>(total));
}

struct Bgr {
  int b, g, r;
};

// Colours arrive as 0xRRGGBB and pages store B, G, R, A bytes, so 0x336699 gives b 0x99, g 0x66, r
// 0x33.
Bgr split(uint32_t color) {
  return {static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
          static_cast<int>((color >> 16) & 0xFF)};
}

// The cell being composed: row pointers into the page, clipped to the cell.
class CCell {
 public:
  // Keeps one pointer per cell row, already moved to the cell's left edge at 4 bytes a pixel, so
  // later writes index by cell coordinates. A row whose page line is null stays null, and accesses
  // through row, at and band skip it.
  CCell(ISurface& page, const CRect& rect) : width_(rect.getWidth()), height_(rect.getHeight()) {
    rows_.resize(static_cast<size_t>(height_));
    for (int y = 0; y < height_; ++y) {
      uint8_t* line = page.getLine(rect.getY() + y);
      rows_[static_cast<size_t>(y)] = line != nullptr ? line + 4 * rect.getX() : nullptr;
    }
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // First pixel of cell row r; null outside the cell.
  uint8_t* row(int r) { return r < 0 || r >= height_ ? nullptr : rows_[static_cast<size_t>(r)]; }
  uint8_t* at(int row, int column) {
    if (row < 0 || row >= height_ || column < 0 || column >= width_) return nullptr;
    uint8_t* line = rows_[static_cast<size_t>(row)];
    return line != nullptr ? line + 4 * column : nullptr;
  }
  // `rows` rows from `first` across the whole width in one colour, alpha
  // 255; rows outside the cell are left alone.
  void band(int first, int rows, const Bgr& c) {
    // Starting at max(first, 0) lets a band that begins above the cell still draw its visible
    // rows.
    for (int r = std::max(first, 0); r < first + rows && r < height_; ++r) {
      for (int x = 0; x < width_; ++x) {
        uint8_t* p = at(r, x);
        // A null pixel here means the whole row is null, so the rest of that row is skipped.
        if (p == nullptr) break;
        p[0] = static_cast<uint8_t>(c.b);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.r);
        p[3] = 255;
      }
    }
  }

 private:
  int width_;
  int height_;
  std::vector<uint8_t*> rows_;
};

// The body over a shadow or an outline is un-premultiplied: a channel sum n
// (0 to 255) divided by (alpha / 255) in floating point, truncated, and
// clamped to a byte. Looked up rather than divided per pixel.
const uint8_t* unpremultiplyRow(int alpha) {
  // Built on the first call: 256 rows of 256 entries, indexed by alpha and then by channel sum.
  // Row 0 stays zero from value-initialisation; compose skips alpha 0 and never looks it up.
  // Example: alpha 128 and sum 64 give 64 / (128 / 255) = 127.5, stored as 127.
  static const std::unique_ptr<uint8_t[]> table = [] {
    auto t = std::make_unique<uint8_t[]>(256 * 256);
    for (int a = 1; a < 256; ++a) {
      const double scale = a / 255.0;
      for (int n = 0; n < 256; ++n) t[a * 256 + n] = static_cast<uint8_t>(std::min(255, static_cast<int>(n / scale)));
    }
    return t;
  }();
  return table.get() + alpha * 256;
}

// Columns j of a glyph row whose cell column offset + j lies inside [0, w).
inline void clipColumns(int offset, int glyphWidth, int w, int& first, int& end) {
  // Example: offset -2, glyph width 10 and cell width 8 give first 2 and end 10, so glyph columns
  // 2 to 9 land on cell columns 0 to 7. When first >= end, nothing is drawn.
  first = std::max(0, -offset);
  end = std::min(glyphWidth, w - offset);
}

// Draws one glyph into a cell that was cleared to transparent black. Offsets keep the layers
// apart: with an outline the body moves 1 pixel right and down, and the outline rings that
// position. The shadow sits 1 pixel right and down of the glyph origin, or 3 pixels when there is
// also an outline.
void compose(CCell& cell, const CFont::CGlyph& g, uint8_t flags, const CFont& font, uint32_t color,
             uint32_t shadowColor, uint32_t outlineColor) {
  const bool shadow = (flags & CFontRenderer::FLAG_SHADOW) != 0;
  const bool outline = (flags & CFontRenderer::FLAG_OUTLINE) != 0;
  const bool underline = (flags & CFontRenderer::FLAG_UNDERLINE) != 0;
  const bool strikeout = (flags & CFontRenderer::FLAG_STRIKEOUT) != 0;
  // Only 8-bit coverage and 32-bit BGRA bitmaps are drawn; any other glyph still gets its
  // underline and strikeout bands.
  const bool hasBitmap = g.bitmap != nullptr && (g.bytesPerPixel == 1 || g.bytesPerPixel == 4);
  const int bpp = g.bytesPerPixel;
  // In BGRA the coverage is the fourth byte; in 8-bit bitmaps it is the only byte.
  const int alphaOffset = bpp == 4 ? 3 : 0;
  const int w = cell.width();
  const int h = cell.height();
  const int underPos = font.getUnderscorePosition();
  const int underSize = font.getUnderscoreSize();
  const int strikePos = font.getStrikeoutPosition();
  const int strikeSize = font.getStrikeoutSize();

  if (shadow) {
    // With an outline the shadow moves past the outline's 2-pixel reach by one more pixel, which
    // is why renderGlyph widens such cells by 3.
    const int s = outline ? 3 : 1;
    const Bgr c = split(shadowColor);
    if (hasBitmap) {
      int first, end;
      clipColumns(g.left + s, g.width, w, first, end);
      for (int i = 0; i < g.height; ++i) {
        uint8_t* row = cell.row(g.top + s + i);
        if (row == nullptr) continue;
        const uint8_t* src = g.bitmap + static_cast<ptrdiff_t>(i) * g.pitch + alphaOffset;
        uint8_t* p = row + 4 * (g.left + s);
        for (int j = first; j < end; ++j) {
          const int a = src[bpp * j];
          uint8_t* q = p + 4 * j;
          // Shadow pixels are stored premultiplied by coverage, and >> 8 divides by 256: a 255
          // channel at full coverage gives 255 * 255 >> 8 = 254.
          q[0] = static_cast<uint8_t>(c.b * a >> 8);
          q[1] = static_cast<uint8_t>(c.g * a >> 8);
          q[2] = static_cast<uint8_t>(c.r * a >> 8);
          q[3] = static_cast<uint8_t>(a);
        }
      }
    }
    // Shadow bands take the same offset as the shadow glyph.
    if (underline) cell.band(underPos + (outline ? 3 : 1), underSize, c);
    if (strikeout) cell.band(strikePos + (outline ? 3 : 1), strikeSize, c);
  }

  if (outline) {
    // Kept per thread and reassigned on each call, so one allocation serves many glyphs.
    static thread_local std::vector<uint8_t> mask;
    mask.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    if (hasBitmap) {
      // Each covered glyph pixel raises the eight mask pixels around its
      // place (top + 1 + i, left + 1 + j) to at least its coverage.
      for (int i = 0; i < g.height; ++i) {
        const uint8_t* src = g.bitmap + static_cast<ptrdiff_t>(i) * g.pitch + alphaOffset;
        for (int j = 0; j < g.width; ++j) {
          const int a = src[bpp * j];
          if (a == 0) continue;
          const int r0 = g.top + i;
          const int c0 = g.left + j;
          // The body is drawn at offset 1, so rows r0 to r0 + 2 and columns c0 to c0 + 2 are that
          // body pixel and its eight neighbours. Skipping the centre makes the mask a 1-pixel ring
          // around the glyph, and taking the maximum keeps the strongest neighbour's coverage.
          for (int dr = 0; dr < 3; ++dr) {
            const int r = r0 + dr;
            if (r < 0 || r >= h) continue;
            uint8_t* m = &mask[static_cast<size_t>(r) * w];
            for (int dc = 0; dc < 3; ++dc) {
              const int c = c0 + dc;
              if ((dr == 1 && dc == 1) || c < 0 || c >= w) continue;
              if (m[c] < a) m[c] = static_cast<uint8_t>(a);
            }
          }
        }
      }
    }
    const auto maskBand = [&](int first, int rows) {
      for (int r = first; r < first + rows && r < h; ++r) {
        // The body band sits at row r + 1, so rows r and r + 2 are the full-width lines just above
        // and below each band row; together they border the band by one row on each side.
        for (int line : {r, r + 2}) {
          if (line < 0 || line >= h) continue;
          std::memset(&mask[static_cast<size_t>(line) * w], 255, static_cast<size_t>(w));
        }
      }
    };
    if (underline) maskBand(underPos, underSize);
    if (strikeout) maskBand(strikePos, strikeSize);
    const Bgr oc = split(outlineColor);
    for (int r = 0; r < h; ++r) {
      uint8_t* p = cell.row(r);
      if (p == nullptr) continue;
      const uint8_t* m = &mask[static_cast<size_t>(r) * w];
      for (int c = 0; c < w; ++c, p += 4) {
        const int v = m[c];
        // Over a shadow the outline is laid on top in premultiplied form: the colour is oc * v /
        // 256 plus the shadow scaled by 255 - v, and the alpha is v plus the shadow's share of the
        // rest. Full coverage v = 255 gives alpha 255 whatever the shadow held.
        if (shadow) {
          if (v == 0 && p[3] == 0) continue;  // stays transparent black
          p[0] = static_cast<uint8_t>((oc.b * v >> 8) + (p[0] * (255 - v) >> 8));
          p[1] = static_cast<uint8_t>((oc.g * v >> 8) + (p[1] * (255 - v) >> 8));
          p[2] = static_cast<uint8_t>((oc.r * v >> 8) + (p[2] * (255 - v) >> 8));
          p[3] = static_cast<uint8_t>(v + ((255 - v) * p[3] >> 8));
        } else {
          // Without a shadow the cell is still transparent black here, so the mask is written
          // directly as premultiplied outline colour, zeros included.
          p[0] = static_cast<uint8_t>(oc.b * v >> 8);
          p[1] = static_cast<uint8_t>(oc.g * v >> 8);
          p[2] = static_cast<uint8_t>(oc.r * v >> 8);
          p[3] = static_cast<uint8_t>(v);
        }
      }
    }
  }

  // With an outline the body moves by 1 so the outline ring fits to its left and top.
  const int o = outline ? 1 : 0;
  const Bgr body = split(color);
  if (hasBitmap) {
    int first, end;
    clipColumns(g.left + o, g.width, w, first, end);
    // Blending is needed only when a shadow or an outline may already cover the cell; otherwise
    // the body is written directly.
    const bool blend = shadow || outline;
    for (int i = 0; i < g.height; ++i) {
      uint8_t* row = cell.row(g.top + o + i);
      if (row == nullptr) continue;
      const uint8_t* src = g.bitmap + static_cast<ptrdiff_t>(i) * g.pitch;
      uint8_t* p = row + 4 * (g.left + o);
      for (int j = first; j < end; ++j) {
        uint8_t* q = p + 4 * j;
        const uint8_t* s = src + bpp * j;
        if (blend) {
          const int a = s[alphaOffset];
          // The new alpha is the body coverage plus what the existing alpha keeps of the rest: a =
          // 128 over q[3] = 255 gives 128 + (255 * 127 >> 8) = 254.
          const int alpha = a + (q[3] * (255 - a) >> 8);
          if (alpha == 0) continue;
          // The summed premultiplied channel is divided back by the new alpha through the table,
          // so blended pixels end up holding straight colour.
          const uint8_t* divide = unpremultiplyRow(alpha);
          const int keep = 255 - a;
          if (bpp == 1) {
            q[0] = divide[body.b * a / 256 + (q[0] * keep >> 8)];
            q[1] = divide[body.g * a / 256 + (q[1] * keep >> 8)];
            q[2] = divide[body.r * a / 256 + (q[2] * keep >> 8)];
          } else {
            // BGRA glyphs supply their own colour, so the body colour is not used for them.
            q[0] = divide[s[0] * a / 256 + (q[0] * keep >> 8)];
            q[1] = divide[s[1] * a / 256 + (q[1] * keep >> 8)];
            q[2] = divide[s[2] * a / 256 + (q[2] * keep >> 8)];
          }
          q[3] = static_cast<uint8_t>(alpha);
        } else if (bpp == 1) {
          q[0] = static_cast<uint8_t>(body.b);
          q[1] = static_cast<uint8_t>(body.g);
          q[2] = static_cast<uint8_t>(body.r);
          q[3] = s[0];
        } else {
          std::memcpy(q, s, 4);
        }
      }
    }
  }
  // Body bands move with the body offset and are drawn last, above the shadow and outline bands.
  if (underline) cell.band(underPos + o, underSize, body);
  if (strikeout) cell.band(strikePos + o, strikeSize, body);
}

}  // namespace

// The sum kept by countBytes; resetTables sets it back to 0.
int getGlyphAtlasMemory() { return glyphTables().atlasBytes; }

CFontRenderer::CAtlas::CAtlas(std::shared_ptr<IGraphicsRenderer> renderer) : renderer_(std::move(renderer)) {
  // The first page is made up front. If the renderer is null or cannot make a page, page_ stays
  // null and allocate tries again.
  page_ = newSurface(kPageSize, kPageSize);
}

std::shared_ptr<ISurface> CFontRenderer::CAtlas::newSurface(int w, int h) {
  if (renderer_ == nullptr) return nullptr;
  auto surface = renderer_->createSurface();
  // create returns nonzero on failure; such a surface is dropped and its bytes are not counted.
  if (surface == nullptr || surface->create(w, h, ISurface::PIXEL_BITS_32, 0)) return nullptr;
  surface->lock();
  // Clearing under lock gives new cells transparent black, which compose and blank glyphs rely on.
  surface->clear();
  surface->unlock();
  countBytes(w, h);
  return surface;
}

CFontRenderer::CClippedSurface CFontRenderer::CAtlas::allocate(int w, int h) {
  // Clamping turns negative sizes into 0 and caps cells at 2048 on a side, so an oversized cell's
  // own surface stays bounded.
  w = std::clamp(w, 0, kMaxCellSide);
  h = std::clamp(h, 0, kMaxCellSide);
  if (w > kPageSize || h > kPageSize) {
    // Too big for any shelf: a surface of its own.
    auto own = newSurface(w, h);
    if (own == nullptr) return CClippedSurface();
    return CClippedSurface(own, CRect(0, 0, w, h, true));
  }
  // Shelf packing: a cell that does not fit in the rest of the row opens a new shelf 1 pixel below
  // the tallest cell of the current one. For example, x_ 500 plus w 20 exceeds 512, so x_ returns
  // to 0.
  if (x_ + w > kPageSize) {
    x_ = 0;
    shelfTop_ += shelfHeight_ + 1;
    shelfHeight_ = 0;
  }
  // A shelf that would run past the bottom, or a missing page, starts a fresh page at its top-left
  // corner.
  if (shelfTop_ + h > kPageSize || page_ == nullptr) {
    // The old page lives on in the glyphs that hold it.
    page_ = newSurface(kPageSize, kPageSize);
    x_ = 0;
    shelfTop_ = 0;
    shelfHeight_ = 0;
    if (page_ == nullptr) return CClippedSurface();
  }
  // The shelf grows to its tallest cell so that the next shelf clears it.
  shelfHeight_ = std::max(shelfHeight_, h);
  CClippedSurface result(page_, CRect(x_, shelfTop_, w, h, true));
  // The 1-pixel gap after each cell keeps neighbouring cells from touching.
  x_ += w + 1;
  return result;
}

// Style bits and flag bits have different values; for example, style 8 (bold) becomes FLAG_BOLD 1,
// and style 2 | 4 yields FLAG_SHADOW | FLAG_OUTLINE = 48.
uint8_t CFontRenderer::flagsFromStyle(int style) {
  uint8_t flags = 0;
  if (style & 8) flags |= FLAG_BOLD;
  if (style & 16) flags |= FLAG_ITALIC;
  if (style & 32) flags |= FLAG_UNDERLINE;
  if (style & 64) flags |= FLAG_STRIKEOUT;
  if (style & 2) flags |= FLAG_SHADOW;
  if (style & 4) flags |= FLAG_OUTLINE;
  return flags;
}

CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts, std::shared_ptr<IGraphicsRenderer> renderer)
    : fonts_(std::move(fonts)), renderer_(std::move(renderer)) {}

// Stored for getCharCode and the blank test, and passed to each non-null source so that they all
// read codes the same way.
void CFontRenderer::setCharset(int charsetKind) {
  charsetKind_ = charsetKind;
  for (const auto& font : fonts_)
    if (font != nullptr) font->setCharset(charsetKind);
}

bool CFontRenderer::selectFont(const std::string& face, int charset, int size, bool bold, bool italic, bool underline,
                               bool strikeout) {
  // The state changes before any source is tried, so the next cache key carries the new face, size
  // and flags even when no source opens the face. The shadow and outline flags are left as they
  // were.
  face_ = face;
  size_ = static_cast<uint8_t>(size);
  setFlag(FLAG_BOLD, bold);
  setFlag(FLAG_ITALIC, italic);
  setFlag(FLAG_UNDERLINE, underline);
  setFlag(FLAG_STRIKEOUT, strikeout);
  for (const auto& font : fonts_) {
    // open returns false on success; the first source that succeeds becomes current and the later
    // ones are not tried.
    if (font != nullptr && !font->open(face, charset, size_, bold, italic)) {
      current_ = font;
      return false;
    }
  }
  return true;
}

uint16_t CFontRenderer::getCharCode(const char* text) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  switch (charsetKind_) {
    case 0:
    case 1: {
      int extra = 0;
      // A lead byte joins with the next byte, so Shift_JIS 0x82 0xA0 gives 0x82A0. The zero check
      // keeps the terminator from being read as a lead byte.
      if (p[0] != 0 && isLeadByte(p[0], &extra, charsetKind_)) return static_cast<uint16_t>(p[0] << 8 | p[1]);
      return p[0];
    }
    case 2: {
      if (p[0] == 0) return 0;
      // A character is at most four bytes; the text ends at its zero byte.
      size_t available = 1;
      while (available < 4 && p[available] != 0) ++available;
      uint32_t cp = 0;
      if (decodeUtf8(p, available, cp) == 0) return '?';
      // Beyond the BMP only the high surrogate is returned: U+1F600 gives 0xD800 + (0xF600 >> 10)
      // = 0xD83D.
      if (cp > 0xFFFF) return static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
      return static_cast<uint16_t>(cp);
    }
    default:
      return 0;
  }
}

CFontRenderer::CClippedSurface CFontRenderer::renderGlyph(uint16_t code, uint32_t color, uint32_t shadowColor,
                                                          uint32_t outlineColor) {
  // getCharCode also returns 0 for empty text and for an unknown charset, so those produce no
  // glyph.
  if (current_ == nullptr || code == 0) return CClippedSurface();
  Tables& t = glyphTables();
  GlyphKey key{face_, color, shadowColor, outlineColor,
               (static_cast<uint32_t>(size_) + static_cast<uint32_t>(flags_) * 256u) * 65536u + code};
  const auto hit = t.glyphs.find(key);
  // A hit returns a copy of the cached cell that shares its surface; nothing is drawn again.
  if (hit != t.glyphs.end()) return hit->second;

  CFont::CGlyph glyph;
  // getGlyph returns true on failure. Failed lookups are not cached, so they are tried again on
  // the next call.
  if (current_->getGlyph(code, glyph)) return CClippedSurface();
  // The cell grows by the reach of the effects: 1 for a shadow, 2 for an outline, 3 for both. With
  // both, an advance of 20 gives a cell 23 pixels wide.
  const int extra = (isShadow() ? 1 : 0) + (isOutline() ? 2 : 0);
  const int w = glyph.advance + extra;
  const int h = glyph.cellHeight + extra;

  // Glyphs share atlases by size bucket; sizes 24 to 31 all use bucket 3.
  auto& atlas = t.atlases[size_ >> 3];
  if (atlas == nullptr) atlas = std::make_shared<CAtlas>(renderer_);
  CClippedSurface result = atlas->allocate(w, h);
  if (result.surface == nullptr) return CClippedSurface();

  // A blank character with no underline or strikeout keeps its cleared, transparent cell. It is
  // still cached, so later calls do not ask the font again.
  const bool blank = CFont::isBlank(code, charsetKind_) && !isUnderline() && !isStrikeout();
  if (!blank && result.rect.getWidth() > 0 && result.rect.getHeight() > 0) {
    // Pixels are written between lock and unlock; CCell takes its row pointers from the locked
    // surface.
    result.surface->lock();
    CCell cell(*result.surface, result.rect);
    compose(cell, glyph, flags_, *current_, color, shadowColor, outlineColor);
    result.surface->unlock();
  }
  t.glyphs.emplace(std::move(key), result);
  return result;
}

void CFontRenderer::resetTables() {
  Tables& t = glyphTables();
  t.atlases.clear();
  t.glyphs.clear();
  t.atlasBytes = 0;
  CFreeTypeFont::resetFaceCache();
  CRenderedFontFile::resetCharsetCache();
  CSystemFont::resetTables();
}
