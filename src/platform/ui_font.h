// The font of the engine's own widgets (dialog, text field): an installed
// face found by the face matching of font_match, drawn with FreeType into
// 32-bit pixels. A character the face lacks is drawn with the installed face
// that has it. Not the game's text: message text has its own font sources.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CUiFont {
 public:
  CUiFont();
  ~CUiFont();
  CUiFont(const CUiFont&) = delete;
  CUiFont& operator=(const CUiFont&) = delete;

  // Opens the face that stands in for `family` (UTF-8; Windows names go
  // through the alias table, faces that are not installed give way to a
  // Japanese face) with cells `pixelHeight` pixels high. True on failure
  // (no font installed, a height below 1).
  [[nodiscard]] bool open(const std::string& family, int pixelHeight);
  bool isOpen() const;
  int getPixelHeight() const { return pixelHeight_; }
  // Ascender in pixels: where the baseline lies below the top of a cell.
  int getAscent() const { return ascent_; }

  // Width in pixels of UTF-8 text drawn in one line.
  int measure(const std::string& utf8);
  // The pixel offset at which each character of the UTF-8 text begins, by
  // byte offset; measures the prefix up to byte `end`.
  int measurePrefix(const std::string& utf8, size_t end);

  // Draws UTF-8 text into 0x00RRGGBB pixels (`pitch` pixels a row) with the
  // top of its cell at (x, y), blending `colour` by the glyphs' coverage,
  // never outside the clip rectangle [clipLeft, clipRight) x [clipTop,
  // clipBottom). Returns the advance.
  int draw(uint32_t* pixels, int pitch, int clipLeft, int clipTop, int clipRight, int clipBottom, int x, int y,
           const std::string& utf8, uint32_t colour);

 private:
  struct CFace;
  CFace* faceFor(uint32_t codePoint);

  int pixelHeight_ = 0;
  int ascent_ = 0;
  std::string family_;
  std::unique_ptr<CFace> main_;
  // Faces opened for characters the main face lacks, by file and index.
  std::map<std::string, std::unique_ptr<CFace>> fallbacks_;
  std::map<uint32_t, CFace*> faceOfCharacter_;
};
