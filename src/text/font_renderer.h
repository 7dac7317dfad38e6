// The glyph renderer: turns a character code into a finished glyph image
// (body colour, shadow, outline, underline and strikeout composed) on a
// shared 512 x 512 texture page. Each message layer owns one renderer with
// its own three font sources; the glyph cache and the pages behind it are
// shared by the whole process, so a glyph drawn once is reused by every
// layer that asks for the same face, size, style and colours. Nothing is
// ever evicted: a full page is followed by a new one and glyphs already
// handed out keep theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/rect.h"
#include "graphics/renderer.h"
#include "text/font.h"

class CFontRenderer {
 public:
  // A surface and the rectangle inside it that holds one glyph cell. Copies
  // share the surface; a default one has no surface and an empty rectangle.
  class CClippedSurface {
   public:
    CClippedSurface() : rect(0, 0, 0, 0, true) {}
    CClippedSurface(std::shared_ptr<ISurface> s, const CRect& r) : surface(std::move(s)), rect(r) {}

    std::shared_ptr<ISurface> surface;
    CRect rect;
  };

  // Pages of one size bucket, filled shelf by shelf with 1-pixel gaps.
  class CAtlas {
   public:
    static constexpr int kPageSize = 512;
    // Cells larger than a page get a surface of their own, at most this big
    // on each side.
    static constexpr int kMaxCellSide = 2048;

    explicit CAtlas(std::shared_ptr<IGraphicsRenderer> renderer);
    // A cell of w x h pixels (transparent black); no surface when the
    // renderer cannot make one.
    CClippedSurface allocate(int w, int h);

    const std::shared_ptr<ISurface>& getPage() const { return page_; }
    int getShelfHeight() const { return shelfHeight_; }
    int getNextX() const { return x_; }
    int getShelfTop() const { return shelfTop_; }

   private:
    std::shared_ptr<ISurface> newSurface(int w, int h);

    std::shared_ptr<IGraphicsRenderer> renderer_;
    std::shared_ptr<ISurface> page_;
    int shelfHeight_ = 0;
    int x_ = 0;
    int shelfTop_ = 0;
  };

  // Renderer flags, as the glyph key stores them.
  enum FLAGS {
    FLAG_BOLD = 1,
    FLAG_ITALIC = 2,
    FLAG_UNDERLINE = 4,
    FLAG_STRIKEOUT = 8,
    FLAG_SHADOW = 16,
    FLAG_OUTLINE = 32,
  };
  // The renderer flags of a text property's style bits (2 shadow, 4 outline,
  // 8 bold, 16 italic, 32 underline, 64 strikeout; 1 "single" draws nothing).
  static uint8_t flagsFromStyle(int style);

  // Sources in the order they are tried: game font files, pre-rendered
  // files, system fonts.
  CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts, std::shared_ptr<IGraphicsRenderer> renderer);

  // 0 Shift_JIS, 1 EUC-JP, 2 UTF-8; handed on to every source.
  void setCharset(int charsetKind);
  int getCharset() const { return charsetKind_; }
  // Remembers face, size and the four style flags, then makes the first
  // source that opens the face current. True when none does (the current
  // font is then kept).
  [[nodiscard]] bool selectFont(const std::string& face, int charset, int size, bool bold, bool italic, bool underline,
                  bool strikeout);
  void setShadow(bool on) { setFlag(FLAG_SHADOW, on); }
  void setOutline(bool on) { setFlag(FLAG_OUTLINE, on); }

  const std::string& getFaceName() const { return face_; }
  uint8_t getSize() const { return size_; }
  uint8_t getFlags() const { return flags_; }
  bool isBold() const { return (flags_ & FLAG_BOLD) != 0; }
  bool isItalic() const { return (flags_ & FLAG_ITALIC) != 0; }
  bool isUnderline() const { return (flags_ & FLAG_UNDERLINE) != 0; }
  bool isStrikeout() const { return (flags_ & FLAG_STRIKEOUT) != 0; }
  bool isShadow() const { return (flags_ & FLAG_SHADOW) != 0; }
  bool isOutline() const { return (flags_ & FLAG_OUTLINE) != 0; }
  const std::shared_ptr<CFont>& getCurrentFont() const { return current_; }

  // The code of the character that starts at `text` in the renderer's
  // charset: Shift_JIS and EUC-JP lead byte x 256 + next byte, or the byte;
  // UTF-8 as its first UTF-16 unit (a high surrogate beyond the BMP, "?" for
  // ill-formed bytes); 0 for any other charset kind.
  uint16_t getCharCode(const char* text) const;

  // The finished glyph in colours 0xRRGGBB; no surface when there is no
  // current font, the code is 0 or the font has no glyph for it.
  CClippedSurface renderGlyph(uint16_t code, uint32_t color, uint32_t shadowColor, uint32_t outlineColor);

  // Empties the process-wide tables (glyph cache, atlases, byte counter) and
  // those of the font sources (face caches, ".rft" charset cache, system font
  // matches). For tests; pages already handed out live on.
  static void resetTables();

 private:
  void setFlag(uint8_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }

  std::vector<std::shared_ptr<CFont>> fonts_;
  std::shared_ptr<IGraphicsRenderer> renderer_;
  std::shared_ptr<CFont> current_;
  int charsetKind_ = 0;
  std::string face_;
  uint8_t size_ = 0;
  uint8_t flags_ = 0;
};

// Bytes of every atlas page (and oversized glyph surface) made so far.
int getGlyphAtlasMemory();
