// Row loops of the software blend kernels. Each blends n pixels of one target
// row with n pixels of one source row (4 bytes per pixel); key and alpha are
// used only by the kernels whose names say so. The surface-level kernels of
// pixel_kernels.h run these row by row; they are visible here so that tests
// and benchmarks can hold every vector loop against its scalar twin.
#pragma once

#include <array>
#include <cstdint>

using PixelRowFn = void (*)(uint8_t* target, const uint8_t* source, int n, int key, int alpha);

// The one list of blend kernels, each named after its surface-level
// function without the "blend" prefix and given to the macro of its kind:
// P without key and constant alpha, A with alpha, K with key, KA with both.
// (Normal 24 to 24 at full alpha is copyPixels, no kernel.) A new kernel is
// a line here and its row loop in pixel_rows.cpp; the kernels of a mode are
// named <Stem>{24,32}To{24,32}[Alpha] after its line in blend_modes.h, or
// aliased to that name in pixel_kernels.cpp (the colour key's).
// Kernels with a vector loop (pixel_rows_sse2.cpp):
#define ORVENDA_VECTOR_KERNEL_LIST(P, A, K, KA)                                        \
  A(Normal32To32Alpha) P(Normal32To32) A(Normal24To32Alpha) P(Normal24To32)              \
  A(Normal32To24Alpha) P(Normal32To24) A(Normal24To24Alpha)                              \
  KA(ColorKeyTo32Alpha) K(ColorKeyTo32) KA(ColorKeyTo24Alpha) K(ColorKeyTo24)            \
  A(Multiply32To32Alpha) P(Multiply32To32) A(Multiply24To32Alpha) P(Multiply24To32)      \
  A(Multiply32To24Alpha) P(Multiply32To24) A(Multiply24To24Alpha) P(Multiply24To24)      \
  A(Screen32To32Alpha) P(Screen32To32) A(Screen24To32Alpha) P(Screen24To32)              \
  A(Screen32To24Alpha) P(Screen32To24) A(Screen24To24Alpha) P(Screen24To24)              \
  A(Add32To32Alpha) P(Add32To32) A(Add24To32Alpha) P(Add24To32)                          \
  A(Add32To24Alpha) P(Add32To24) A(Add24To24Alpha) P(Add24To24)
// Kernels with only their scalar loop so far, which then serves them.
#define ORVENDA_SCALAR_ONLY_KERNEL_LIST(P, A, K, KA)
#define ORVENDA_BLEND_KERNEL_LIST(P, A, K, KA) \
  ORVENDA_VECTOR_KERNEL_LIST(P, A, K, KA) ORVENDA_SCALAR_ONLY_KERNEL_LIST(P, A, K, KA)

// Views of the list: X(name) for every kernel, or for those of one kind.
#define ORVENDA_SKIP_KERNEL(name)
#define ORVENDA_BLEND_KERNELS(X) ORVENDA_BLEND_KERNEL_LIST(X, X, X, X)
#define ORVENDA_PLAIN_KERNELS(X) \
  ORVENDA_BLEND_KERNEL_LIST(X, ORVENDA_SKIP_KERNEL, ORVENDA_SKIP_KERNEL, ORVENDA_SKIP_KERNEL)
#define ORVENDA_ALPHA_KERNELS(X) \
  ORVENDA_BLEND_KERNEL_LIST(ORVENDA_SKIP_KERNEL, X, ORVENDA_SKIP_KERNEL, ORVENDA_SKIP_KERNEL)
#define ORVENDA_KEY_KERNELS(X) \
  ORVENDA_BLEND_KERNEL_LIST(ORVENDA_SKIP_KERNEL, ORVENDA_SKIP_KERNEL, X, ORVENDA_SKIP_KERNEL)
#define ORVENDA_KEY_ALPHA_KERNELS(X) \
  ORVENDA_BLEND_KERNEL_LIST(ORVENDA_SKIP_KERNEL, ORVENDA_SKIP_KERNEL, ORVENDA_SKIP_KERNEL, X)

// The kernels that have a vector loop (SSE2).
#define ORVENDA_SSE2_BLEND_KERNELS(X) ORVENDA_VECTOR_KERNEL_LIST(X, X, X, X)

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
