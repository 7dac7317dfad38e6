// The bitmap of a rendered FreeType glyph slot in the form the font sources
// hand out: 8-bit coverage rows, or 4-byte blue, green, red, alpha rows.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

// The largest side of a glyph bitmap a source accepts.
inline constexpr int kMaxGlyphBitmapSide = 2048;

// Copies the bitmap into `out`, packed top row first: MONO becomes 0 or 255,
// GRAY2 and GRAY4 are stretched to 8 bits, GRAY is taken as it is, BGRA keeps
// 4 bytes. Any other mode, or a side above kMaxGlyphBitmapSide, is refused
// (true).
[[nodiscard]] bool copyGlyphBitmap(const FT_Bitmap& bitmap, std::vector<uint8_t>& out, int& bytesPerPixel, int& pitch);
