// A font source whose every glyph is a filled box inset one pixel from its
// cell, the cell as high as the size and as wide as the advance (the size,
// unless a code has an advance of its own). Text-layer tests, the text
// fuzz target and the text benchmark lay text out with it, so that where a
// character lands can be computed by hand and found again in a capture.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "text/font.h"

class CBoxFont : public CFont {
 public:
  bool open(const std::string& face, int charset, int size, bool bold, bool italic) override {
    (void)charset;
    (void)bold;
    (void)italic;
    if (face == refusedFace) return true;
    size_ = static_cast<uint8_t>(size);
    return false;
  }
  bool getGlyph(uint16_t code, CGlyph& glyph) override {
    if (code == missing) return true;
    glyph = CGlyph();
    const auto own = advances.find(code);
    glyph.advance = own != advances.end() ? own->second : size_;
    glyph.cellHeight = size_;
    const int w = glyph.advance - 2;
    const int h = size_ - 2;
    if (w <= 0 || h <= 0) return false;
    bitmap_.assign(static_cast<size_t>(w * h), 255);
    glyph.bitmap = bitmap_.data();
    glyph.left = 1;
    glyph.top = 1;
    glyph.width = w;
    glyph.height = h;
    glyph.bytesPerPixel = 1;
    glyph.pitch = w;
    return false;
  }

  std::map<uint16_t, int> advances;
  uint16_t missing = 0xFFFF;
  std::string refusedFace = "refused";

 private:
  std::vector<uint8_t> bitmap_;
};
