#include "graphics/pixel_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "graphics/display_object_interface.h"
#include "graphics/pixel_rows.h"

namespace {

// The fastest loop of every kernel: the SSE2 one where there is one (SSE2 is
// part of every x86-64 processor), else the scalar one.
enum KernelId {
#define ORVENDA_KERNEL_ID(name) k##name,
  ORVENDA_BLEND_KERNELS(ORVENDA_KERNEL_ID)
#undef ORVENDA_KERNEL_ID
      kKernelCount,
  // Normal 24 to 24 at full alpha: a plain copy of the row.
  kCopy = kKernelCount,
  kRowCount,
  // The kernels of the table under the names of its rows (mode, source,
  // target) where the kernel is named otherwise: the copy, and the
  // colour-key kernels, which read the source's colour only, whatever its
  // format.
  kNormal24To24 = kCopy,
  kColorKey24To24 = kColorKeyTo24,
  kColorKey24To24Alpha = kColorKeyTo24Alpha,
  kColorKey32To24 = kColorKeyTo24,
  kColorKey32To24Alpha = kColorKeyTo24Alpha,
  kColorKey24To32 = kColorKeyTo32,
  kColorKey24To32Alpha = kColorKeyTo32Alpha,
  kColorKey32To32 = kColorKeyTo32,
  kColorKey32To32Alpha = kColorKeyTo32Alpha,
};

// memmove: a surface may be copied onto itself.
void copyRow(uint8_t* target, const uint8_t* source, int n, int, int) {
  std::memmove(target, source, 4 * static_cast<size_t>(n));
}

constexpr std::array<PixelRowFn, kRowCount> makeFastestRows() {
  std::array<PixelRowFn, kRowCount> rows{};
  rows[kCopy] = copyRow;
#define ORVENDA_SCALAR_ROW(name) rows[k##name] = scalar_rows::name;
  ORVENDA_BLEND_KERNELS(ORVENDA_SCALAR_ROW)
#undef ORVENDA_SCALAR_ROW
#define ORVENDA_SSE2_ROW(name) rows[k##name] = sse2_rows::name;
  ORVENDA_SSE2_BLEND_KERNELS(ORVENDA_SSE2_ROW)
#undef ORVENDA_SSE2_ROW
  return rows;
}
constexpr std::array<PixelRowFn, kRowCount> kFastestRows = makeFastestRows();

bool spanFits(int offset, int length, int size) {
  return offset >= 0 && static_cast<long long>(offset) + length <= size;
}

// The kernels are called with clips made by clipBlitRects, but a clip that
// strays outside either surface would write or read out of bounds: refuse it
// once per call instead of trusting every caller.
bool clipFits(ISurface& target, ISurface& source, const CBlitClip& clip) {
  return clip.width > 0 && clip.height > 0 && target.getBytesPerPixel() == 4 && source.getBytesPerPixel() == 4 &&
         spanFits(clip.firstX, clip.width, source.getWidth()) && spanFits(clip.firstY, clip.height, source.getHeight()) &&
         spanFits(clip.secondX, clip.width, target.getWidth()) && spanFits(clip.secondY, clip.height, target.getHeight());
}

template <class Row>
void eachRow(ISurface& target, ISurface& source, const CBlitClip& clip, Row row) {
  if (!clipFits(target, source, clip)) return;
  target.lock();
  source.lockForReading();
  for (int i = 0; i < clip.height; ++i) {
    uint8_t* t = target.getLine(clip.secondY + i);
    const uint8_t* s = source.getLine(clip.firstY + i);
    if (t == nullptr || s == nullptr) continue;
    row(t + 4 * static_cast<size_t>(clip.secondX), s + 4 * static_cast<size_t>(clip.firstX), clip.width);
  }
  source.unlockForReading();
  target.unlock();
}

template <int id>
void runKernel(ISurface& target, ISurface& source, const CBlitClip& clip, int key, int alpha) {
  eachRow(target, source, clip, [key, alpha](uint8_t* t, const uint8_t* s, int n) { kFastestRows[id](t, s, n, key, alpha); });
}

}  // namespace

#define ORVENDA_DEFINE_KERNEL(name) \
  void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip) { runKernel<k##name>(target, source, clip, 0, 255); }
#define ORVENDA_DEFINE_ALPHA_KERNEL(name)                                                       \
  void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip, int alpha) { \
    runKernel<k##name>(target, source, clip, 0, alpha);                                         \
  }
#define ORVENDA_DEFINE_KEY_KERNEL(name)                                                       \
  void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip, int key) { \
    runKernel<k##name>(target, source, clip, key, 255);                                       \
  }
#define ORVENDA_DEFINE_KEY_ALPHA_KERNEL(name)                                                            \
  void blend##name(ISurface& target, ISurface& source, const CBlitClip& clip, int key, int alpha) { \
    runKernel<k##name>(target, source, clip, key, alpha);                                                \
  }
ORVENDA_BLEND_KERNEL_LIST(ORVENDA_DEFINE_KERNEL, ORVENDA_DEFINE_ALPHA_KERNEL, ORVENDA_DEFINE_KEY_KERNEL,
                          ORVENDA_DEFINE_KEY_ALPHA_KERNEL)

void copyPixels(ISurface& target, ISurface& source, const CBlitClip& clip) { runKernel<kCopy>(target, source, clip, 0, 255); }

void tileSurface(ISurface& target, ISurface& source) {
  target.lock();
  source.lockForReading();
  const size_t sourceBytes = static_cast<size_t>(source.getWidth()) * static_cast<size_t>(source.getBytesPerPixel());
  const size_t targetBytes = static_cast<size_t>(target.getWidth()) * static_cast<size_t>(target.getBytesPerPixel());
  const int sourceHeight = source.getHeight();
  if (sourceBytes > 0 && sourceHeight > 0 && source.getLine(0) != nullptr) {
    for (int y = 0, sourceRow = 0; y < target.getHeight(); ++y) {
      uint8_t* t = target.getLine(y);
      const uint8_t* s = source.getLine(sourceRow);
      if (t != nullptr && s != nullptr) {
        for (size_t x = 0; x < targetBytes; x += sourceBytes) std::memcpy(t + x, s, std::min(sourceBytes, targetBytes - x));
      }
      if (++sourceRow == sourceHeight) sourceRow = 0;
    }
  }
  target.unlock();
  source.unlockForReading();
}

namespace {

inline int lerpFloor(int p, int q, int f) { return p + (((q - p) * f) >> 8); }

void bilinearPass(float sx, float sy, float sw, float sh, float tx, float ty, int tw, int th, ISurface& source,
                  ISurface& target) {
  // Positions in 16.16 fixed point with 65535 as the unit, so that a whole
  // source position lands just below its pixel (x 10 samples column 9 at
  // fraction 255).
  const int stepX = static_cast<int>(sw * 65535 / static_cast<float>(tw));
  const int stepY = static_cast<int>(sh * 65535 / static_cast<float>(th));
  const float startXf = static_cast<float>(stepX) * tx + sx * 65535;
  const float startYf = static_cast<float>(stepY) * ty + sy * 65535;
  if (!(std::fabs(startXf) < 2e9f) || !(std::fabs(startYf) < 2e9f)) return;
  const long long startX = static_cast<long long>(startXf);
  const long long startY = static_cast<long long>(startYf);
  const int W = source.getWidth();
  const int H = source.getHeight();
  const int targetLeft = static_cast<int>(tx);
  const int targetTop = static_cast<int>(ty);
  if (W < 1 || H < 1) return;

  target.lock();
  source.lockForReading();
  // Columns and rows that fall outside the target are not written; samples
  // outside the source take its nearest edge pixel (both neighbours are
  // clamped, so a rectangle that starts left of or above the source never
  // reads before its pixels).
  const int firstColumn = std::max(0, -targetLeft);
  const int endColumn = static_cast<int>(std::min<long long>(tw, static_cast<long long>(target.getWidth()) - targetLeft));
  for (int r = 0; r < th; ++r) {
    const long long targetRow = static_cast<long long>(targetTop) + r;
    if (targetRow < 0 || targetRow >= target.getHeight()) continue;
    const long long Y = startY + static_cast<long long>(r) * stepY;
    const int row0 = static_cast<int>(std::clamp<long long>(Y >> 16, 0, H - 1));
    const int row1 = static_cast<int>(std::clamp<long long>((Y >> 16) + 1, 0, H - 1));
    const int fy = static_cast<int>((Y >> 8) & 0xff);
    uint8_t* out = target.getLine(static_cast<int>(targetRow));
    const uint8_t* top = source.getLine(row0);
    const uint8_t* bottom = source.getLine(row1);
    if (out == nullptr || top == nullptr || bottom == nullptr) continue;
    for (int c = firstColumn; c < endColumn; ++c) {
      const long long X = startX + static_cast<long long>(c) * stepX;
      const size_t col0 = 4 * static_cast<size_t>(std::clamp<long long>(X >> 16, 0, W - 1));
      const size_t col1 = 4 * static_cast<size_t>(std::clamp<long long>((X >> 16) + 1, 0, W - 1));
      const int fx = static_cast<int>((X >> 8) & 0xff);
      uint8_t* o = out + 4 * (static_cast<size_t>(targetLeft) + c);
      for (int b = 0; b < 4; ++b) {
        const int upper = lerpFloor(top[col0 + b], top[col1 + b], fx);
        const int lower = lerpFloor(bottom[col0 + b], bottom[col1 + b], fx);
        o[b] = static_cast<uint8_t>(lerpFloor(upper, lower, fy));
      }
    }
  }
  target.unlock();
  source.unlockForReading();
}

}  // namespace

void stretchBlitBilinear(float sx, float sy, float sw, float sh, float tx, float ty, int tw, int th, ISurface& source,
                         ISurface& target) {
  if (!(sw > 0) || !(sh > 0) || tw < 1 || th < 1) return;
  // Positions far beyond any surface (or not numbers) would overflow the
  // fixed-point arithmetic.
  constexpr float kFarAway = 1e8f;
  if (!(std::fabs(sx) < kFarAway && std::fabs(sy) < kFarAway && std::fabs(tx) < kFarAway && std::fabs(ty) < kFarAway)) return;
  if (sw > CSurface::kMaxSide * 2.0f || sh > CSurface::kMaxSide * 2.0f) return;
  if (tw > CSurface::kMaxSide || th > CSurface::kMaxSide) return;
  if (source.getBytesPerPixel() != 4 || target.getBytesPerPixel() != 4) return;
  if (static_cast<float>(tw) / sw < 0.5f || static_cast<float>(th) / sh < 0.5f) {
    // Bilinear filtering reads only two neighbours, so a strong reduction
    // goes through halvings that each average every source pixel.
    const int halfWidth = static_cast<int>(std::ceil(sw / 2));
    const int halfHeight = static_cast<int>(std::ceil(sh / 2));
    CSurface half;
    if (half.create(halfWidth, halfHeight, source.getPixelBits(), 0)) return;
    stretchBlitBilinear(sx, sy, sw, sh, 0, 0, halfWidth, halfHeight, source, half);
    stretchBlitBilinear(0, 0, static_cast<float>(halfWidth), static_cast<float>(halfHeight), tx, ty, tw, th, half, target);
    return;
  }
  bilinearPass(sx, sy, sw, sh, tx, ty, tw, th, source, target);
}

namespace {

// The kernels for alpha 255 see exactly 255, whatever the caller rounded.
template <int id>
void opaqueKernel(ISurface& target, ISurface& source, const CBlitClip& clip, int key, int) {
  runKernel<id>(target, source, clip, key, 255);
}

struct BlendPair {
  BlendFunction opaque;
  BlendFunction alpha;
};

// [mode][target 32][source 32], the modes in the order of their numbers,
// each cell with the kernel for alpha 255 and the one for any other alpha.
#define ORVENDA_KERNEL_PAIR(stem, format) {opaqueKernel<k##stem##format>, runKernel<k##stem##format##Alpha>}
#define ORVENDA_MODE_ROW(name, number, word, stem, ...)                         \
  {{ORVENDA_KERNEL_PAIR(stem, 24To24), ORVENDA_KERNEL_PAIR(stem, 32To24)},      \
   {ORVENDA_KERNEL_PAIR(stem, 24To32), ORVENDA_KERNEL_PAIR(stem, 32To32)}},
const BlendPair kBlends[IDisplayObject::MODE_COUNT][2][2] = {ORVENDA_BLEND_MODES(ORVENDA_MODE_ROW)};
#undef ORVENDA_MODE_ROW
#undef ORVENDA_KERNEL_PAIR


}  // namespace

bool blendReplacesTarget(BlendFunction blend) {
  return blend != nullptr && (blend == kBlends[IDisplayObject::MODE_NORMAL][0][0].opaque ||
                              blend == kBlends[IDisplayObject::MODE_NORMAL][1][0].opaque);
}

BlendFunction chooseBlendFunction(int mode, bool target32, bool source32, int alpha) {
  if (mode < 0 || mode >= IDisplayObject::MODE_COUNT) return nullptr;
  const BlendPair& pair = kBlends[mode][target32 ? 1 : 0][source32 ? 1 : 0];
  return alpha >= 255 ? pair.opaque : pair.alpha;
}
