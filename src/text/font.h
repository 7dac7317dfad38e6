// A font source: turns one character code of one face at one size into a
// glyph bitmap with its metrics. The glyph renderer holds three per message
// layer, tried in a fixed order: font files of the game (FreeType),
// pre-rendered ".rft" files, and the installed system fonts.
#pragma once

#include <cstdint>
#include <string>

class CFont {
 public:
  // One glyph as a source hands it out. The bitmap belongs to the source and
  // stays valid until its next getGlyph or open.
  struct CGlyph {
    const uint8_t* bitmap = nullptr;  // first byte of the top row; may be null
    int advance = 0;                  // width of the character cell
    int cellHeight = 0;
    int left = 0;  // where the bitmap lies in the cell
    int top = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;  // 0 no bitmap, 1 coverage, 4 blue, green, red, alpha
    int pitch = 0;          // bytes from one row to the next
  };

  CFont() = default;
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;
  virtual ~CFont() = default;

  // Face name (script text in the game's charset), GDI charset number, pixel
  // size, style. True on failure: the source does not have that face.
  [[nodiscard]] virtual bool open(const std::string& face, int charset, int size, bool bold, bool italic) = 0;
  // True on failure: the character has no glyph here.
  [[nodiscard]] virtual bool getGlyph(uint16_t code, CGlyph& glyph) = 0;
  virtual uint8_t getSize() const { return size_; }
  virtual int getStrikeoutSize() const { return strikeoutSize_; }
  virtual int getStrikeoutPosition() const { return strikeoutPosition_; }
  virtual int getUnderscoreSize() const { return underscoreSize_; }
  virtual int getUnderscorePosition() const { return underscorePosition_; }

  // 0 Shift_JIS, 1 EUC-JP, 2 UTF-8: how codes handed to getGlyph are formed.
  void setCharset(int charsetKind) { charsetKind_ = charsetKind; }
  int getCharset() const { return charsetKind_; }

  // Every source answers with these: the bitmap's origin is never left of or
  // above the cell, and the cell holds the whole bitmap.
  static void applyInvariants(CGlyph& glyph);
  // Blank characters: a space, and the ideographic space (0x3000, or 0x8140
  // in Shift_JIS games).
  static bool isWideBlank(uint16_t code, int charsetKind) {
    return code == 0x3000 || (code == 0x8140 && charsetKind == 0);
  }
  static bool isBlank(uint16_t code, int charsetKind) { return code == 32 || isWideBlank(code, charsetKind); }

 protected:
  uint8_t size_ = 0;
  int strikeoutSize_ = 0;
  int strikeoutPosition_ = 0;
  int underscoreSize_ = 0;
  int underscorePosition_ = 0;
  int charsetKind_ = 0;
};
