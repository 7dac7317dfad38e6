// Every text attribute of a text layer, as the font tags set it and the
// glyph renderer and the layout read it. The text layer knows it as
// CTextLayer::CProperty.
#pragma once

#include <cstdint>
#include <string>

// Every text attribute of a layer: its text area, the transform of the whole
// layer, the transform given to each new character, faces and sizes, spacing,
// colours, alignment and style. A plain copyable record.
class CTextLayerProperty {
 public:
  // "ＭＳ ゴシック" as Shift_JIS bytes: the face every game starts with, also
  // in UTF-8 games.
  static constexpr const char* kDefaultFace = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

  // Bits of `style`.
  enum STYLE {
    STYLE_SINGLE = 1,  // kept and written back; draws nothing
    STYLE_SHADOW = 2,
    STYLE_OUTLINE = 4,
    STYLE_BOLD = 8,
    STYLE_ITALIC = 16,
    STYLE_UNDERLINE = 32,
    STYLE_STRIKEOUT = 64,
  };

  int left = 0;
  int top = 0;
  int width = 640;
  int height = 480;
  int entireanchorx = 0;
  int entireanchory = 0;
  uint8_t anchorcenter = 1;
  int entirealpha = 255;
  int entirexscale = 0x10000;  // 16.16 fixed point
  int entireyscale = 0x10000;
  int entirerotate = 0;  // degrees
  int layermode = 0;     // a blend mode that has a "layermode" word (graphics/blend_modes.h)
  uint8_t visible = 1;
  int alpha = 255;
  int xscale = 0x10000;
  int yscale = 0x10000;
  int rotate = 0;
  std::string face = kDefaultFace;
  std::string rubyface = kDefaultFace;
  uint8_t size = 24;
  uint8_t rubysize = 8;
  int spacetop = 0;
  int spacemiddle = 0;
  int spacebottom = 0;
  int kerning = 0;
  int rubykerning = 0;
  uint32_t color = 0xFFFFFF;  // 0xRRGGBB
  uint32_t shadowcolor = 0;
  uint32_t outlinecolor = 0;
  int align = 0;  // 0 left, 1 center, 2 right, 3 equalize
  int style = 0;  // STYLE bits
  uint8_t vertical = 0;
  uint8_t hung = 1;

  bool operator==(const CTextLayerProperty&) const = default;
};
