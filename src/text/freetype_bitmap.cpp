/*
 * Copies a FreeType glyph bitmap into a top-down buffer without row padding. It widens packed 1-,
 * 2- and 4-bit coverage to bytes from 0 to 255, and copies 8-bit gray and 32-bit BGRA rows
 * unchanged. It returns true when the bitmap is refused, and false once out, bytesPerPixel and
 * pitch describe it.
 */
#include "text/freetype_bitmap.h"

#include <cstring>

bool copyGlyphBitmap(const FT_Bitmap& bitmap, std::vector<uint8_t>& out, int& bytesPerPixel, int& pitch) {
  const int width = static_cast<int>(bitmap.width);
  const int rows = static_cast<int>(bitmap.rows);
  // Sides above kMaxGlyphBitmapSide are refused before anything is allocated.
  if (width < 0 || rows < 0 || width > kMaxGlyphBitmapSide || rows > kMaxGlyphBitmapSide) return true;
  switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
    case FT_PIXEL_MODE_GRAY2:
    case FT_PIXEL_MODE_GRAY4:
    case FT_PIXEL_MODE_GRAY:
      bytesPerPixel = 1;
      break;
    case FT_PIXEL_MODE_BGRA:
      bytesPerPixel = 4;
      break;
    default:
      return true;
  }
  pitch = width * bytesPerPixel;
  out.assign(static_cast<size_t>(pitch) * static_cast<size_t>(rows), 0);
  // An empty bitmap succeeds with an empty buffer, even with no source pointer.
  if (width == 0 || rows == 0) return false;
  if (bitmap.buffer == nullptr) return true;
  const int sourcePitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
  for (int y = 0; y < rows; ++y) {
    // A negative pitch lists the bottom row first.
    const int sourceRow = bitmap.pitch < 0 ? rows - 1 - y : y;
    const uint8_t* src = bitmap.buffer + static_cast<size_t>(sourceRow) * static_cast<size_t>(sourcePitch);
    uint8_t* dst = out.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    switch (bitmap.pixel_mode) {
      case FT_PIXEL_MODE_MONO:
        // Mono bits, leftmost in bit 7, become 0 or 255.
        for (int x = 0; x < width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
        break;
      case FT_PIXEL_MODE_GRAY2:
        // Two-bit levels 0 to 3 times 85 span 0 to 255; four-bit levels times 17 do the same.
        for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(((src[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
        break;
      case FT_PIXEL_MODE_GRAY4:
        for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(((src[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
        break;
      default:
        std::memcpy(dst, src, static_cast<size_t>(pitch));
        break;
    }
  }
  return false;
}
