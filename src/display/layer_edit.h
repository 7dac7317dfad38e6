// Pixel edits of a bitmap layer's surface, in place: colour filters
// (negative, grey, sepia), additive and multiplicative tints, and drawing an
// image onto the surface. They work on 4-byte pixels (blue, green, red,
// alpha) and walk exactly width pixels of every row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CSurfaceManager;
class IGraphicsRenderer;
class ILayer;
class ISurface;

enum class LayerEditMode { kNone, kNegative, kGray, kSepia, kAdd, kMultiply, kBlend };

// "negative", "gray", "sepia", "add", "multiply" or "blend"; anything else
// is kNone.
LayerEditMode layerEditModeOf(const std::string& text);

// The grey weights of red, green and blue: single-precision constants used
// in double precision, summed red, green, blue in that order.
inline constexpr double kGrayRed = static_cast<double>(0.298912f);
inline constexpr double kGrayGreen = static_cast<double>(0.586611f);
inline constexpr double kGrayBlue = static_cast<double>(0.114478f);

// Every pixel of a 4-byte surface (the caller has it locked):
//   negative: blue, green and red become 255 minus themselves;
//   gray: all three become the weighted sum truncated toward zero;
//   sepia: the weighted sum g in single precision gives red (g x 240) >> 8,
//          green (g x 200) >> 8, blue (g x 145) >> 8;
//   add: each of the four bytes plus the matching byte of colour
//        (0xAARRGGBB), limited to 255 on its own;
//   multiply: blue, green and red times their byte of colour, >> 8.
// Alpha stays except under add. True on failure (not 4 bytes per pixel, no
// pixels): nothing is touched.
[[nodiscard]] bool editSurfacePixels(ISurface& surface, LayerEditMode mode, uint32_t colour);

// Draws image onto target with its top-left corner at (left, top), clipped
// to the target, by the two formats: 24 onto 24 copies, 32 onto 24 blends by
// the image's alpha, 24 onto 32 copies with alpha 255, 32 onto 32 blends
// alpha over alpha. Other pairs draw nothing. Both are locked by the caller.
void blendImageOnto(ISurface& target, ISurface& image, int left, int top);

// Gives the layer a surface of its own before it is edited. The layer's
// cache reference is given back; when other layers still use the cached
// image the layer gets a copy (same size and format, width x bytes per pixel
// copied from each row) and keeps its mask; otherwise the image leaves the
// cache, so that the next use of its name loads it afresh. A surface the
// cache does not know is left as it is. True on failure (the copy cannot be
// made): nothing changed.
[[nodiscard]] bool makeLayerSurfacePrivate(ILayer& layer, CSurfaceManager* cache, IGraphicsRenderer& renderer);
