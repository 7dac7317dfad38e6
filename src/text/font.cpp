/*
 * Clamps a glyph's bitmap offset to be non-negative and widens its cell until the whole bitmap
 * fits.
 */
#include "text/font.h"

#include <algorithm>

void CFont::applyInvariants(CGlyph& glyph) {
  glyph.left = std::max(glyph.left, 0);
  glyph.top = std::max(glyph.top, 0);
  glyph.advance = std::max(glyph.advance, glyph.left + glyph.width);
  glyph.cellHeight = std::max(glyph.cellHeight, glyph.top + glyph.height);
}
