// Small font files written by hand for the font-source tests.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

// An 8-pixel BDF font (ascent 6, descent 2) with three characters:
//   'A' (5 x 4 at left 1, baseline row 6)  . . # . .
//                                          . # . # .
//                                          # # # # #
//                                          # . . . #
//   U+FF71 (half-width katakana A): a 3 x 2 block at left 0, top 0
//   U+3042 (hiragana A): a full 8 x 8 box outline
inline std::string tinyBdf() {
  return "STARTFONT 2.1\n"
         "FONT -orvenda-tiny-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
         "SIZE 8 75 75\n"
         "FONTBOUNDINGBOX 8 8 0 -2\n"
         "STARTPROPERTIES 5\n"
         "FONT_ASCENT 6\n"
         "FONT_DESCENT 2\n"
         "PIXEL_SIZE 8\n"
         "CHARSET_REGISTRY \"ISO10646\"\n"
         "CHARSET_ENCODING \"1\"\n"
         "ENDPROPERTIES\n"
         "CHARS 3\n"
         "STARTCHAR A\nENCODING 65\nSWIDTH 750 0\nDWIDTH 6 0\nBBX 5 4 1 0\nBITMAP\n20\n50\nF8\n88\nENDCHAR\n"
         "STARTCHAR halfwidth_a\nENCODING 65393\nSWIDTH 500 0\nDWIDTH 4 0\nBBX 3 2 0 4\nBITMAP\nE0\nE0\n"
         "ENDCHAR\n"
         "STARTCHAR hiragana_a\nENCODING 12354\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 -2\nBITMAP\n"
         "FF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\n"
         "ENDFONT\n";
}

inline std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace fixtures
