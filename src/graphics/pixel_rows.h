// Row loops of the software blend kernels. Each blends n pixels of one target
// row with n pixels of one source row (4 bytes per pixel); key and alpha are
// used only by the kernels whose names say so. The surface-level kernels of
// pixel_kernels.h run these row by row; they are visible here so that tests
// and benchmarks can hold every vector loop against its scalar twin.
#pragma once

#include <array>
#include <cstdint>

using PixelRowFn = void (*)(uint8_t* target, const uint8_t* source, int n, int key, int alpha);

// X(name): every blend kernel, named after its surface-level function
// without the "blend" prefix.
#define ORVENDA_BLEND_KERNELS(X)                                                        \
  X(Normal32To32Alpha) X(Normal32To32) X(Normal24To32Alpha) X(Normal24To32)              \
  X(Normal32To24Alpha) X(Normal32To24) X(Normal24To24Alpha)                              \
  X(ColorKeyTo32Alpha) X(ColorKeyTo32) X(ColorKeyTo24Alpha) X(ColorKeyTo24)              \
  X(Multiply32To32Alpha) X(Multiply32To32) X(Multiply24To32Alpha) X(Multiply24To32)      \
  X(Multiply32To24Alpha) X(Multiply32To24) X(Multiply24To24Alpha) X(Multiply24To24)      \
  X(Screen32To32Alpha) X(Screen32To32) X(Screen24To32Alpha) X(Screen24To32)              \
  X(Screen32To24Alpha) X(Screen32To24) X(Screen24To24Alpha) X(Screen24To24)              \
  X(Add32To32Alpha) X(Add32To32) X(Add24To32Alpha) X(Add24To32)                          \
  X(Add32To24Alpha) X(Add32To24) X(Add24To24Alpha) X(Add24To24)

// The kernels that have a vector loop (SSE2): all of them.
#define ORVENDA_SSE2_BLEND_KERNELS(X) ORVENDA_BLEND_KERNELS(X)

// The plain per-pixel loops: the reference every faster loop must match.
namespace scalar_rows {
#define ORVENDA_DECLARE_ROW(name) void name(uint8_t* target, const uint8_t* source, int n, int key, int alpha);
ORVENDA_BLEND_KERNELS(ORVENDA_DECLARE_ROW)
#undef ORVENDA_DECLARE_ROW
}  // namespace scalar_rows

namespace sse2_rows {
#define ORVENDA_DECLARE_ROW(name) void name(uint8_t* target, const uint8_t* source, int n, int key, int alpha);
ORVENDA_SSE2_BLEND_KERNELS(ORVENDA_DECLARE_ROW)
#undef ORVENDA_DECLARE_ROW
}  // namespace sse2_rows

// 1 / (la / 255 rounded to float), for la 1 to 255: the kernels into targets
// with alpha divide by that float three times per pixel; multiplying by this
// double reciprocal and truncating gives the same byte for every reachable
// numerator (a float reciprocal or a fixed-point multiplier does not).
constexpr std::array<double, 256> makeUnpremultiplyReciprocals() {
  std::array<double, 256> table{};
  for (int la = 1; la < 256; ++la) table[la] = 1.0 / static_cast<double>(static_cast<float>(la / 255.0));
  return table;
}
inline constexpr std::array<double, 256> kUnpremultiplyReciprocal = makeUnpremultiplyReciprocals();
