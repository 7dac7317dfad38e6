// SSE2 loops of every blend kernel, four pixels per step. Every formula is
// rewritten in 16-bit lanes so that it gives the same byte as the scalar loop
// for every input:
//   d + (((s - d) * w) >> 8) == (d * (256 - w) + s * w) >> 8   (w 0 to 255)
// holds because both sides are floor((256 d + (s - d) w) / 256), and the
// largest sum, 255 * 256, fits an unsigned 16-bit lane. The nested form of
// the constant-alpha Normal kernel is that lerp twice: the inner lerp m
// satisfies m - d == (a * (s - d)) >> 8 exactly.
// The fourth byte of a 24-bit target is never changed.
#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>

#include "graphics/pixel_rows.h"

namespace {

// Two pixels in 16-bit lanes (b, g, r, a, b, g, r, a): each pixel's a in
// all four of its lanes.
inline __m128i broadcastAlpha16(__m128i pixels16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, 0xff), 0xff);
}

// (d * (256 - w) + s * w) >> 8 in 16-bit lanes.
inline __m128i lerp16(__m128i d, __m128i s, __m128i w) {
  const __m128i k256 = _mm_set1_epi16(256);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(k256, w)), _mm_mullo_epi16(s, w)), 8);
}
inline __m128i mulShift8(__m128i x, __m128i y) { return _mm_srli_epi16(_mm_mullo_epi16(x, y), 8); }
inline __m128i min255(__m128i x) { return _mm_min_epi16(x, _mm_set1_epi16(255)); }

// Screen: clamp(d + t - ((t * d) >> 8)) for the term t of each kernel.
inline __m128i screen16(__m128i d16, __m128i t) {
  return min255(_mm_sub_epi16(_mm_add_epi16(d16, t), mulShift8(t, d16)));
}

// The Normal kernels split each pixel into two 16-bit lane pairs instead of
// unpacking: blue and red (the even bytes) and green and alpha (the odd
// bytes). Then the lerp d + ((w * (s - d)) >> 8) is one signed high
// multiply: ((s - d) << 1) * (w << 7) >> 16 is exactly that floor, and both
// factors fit a signed 16-bit lane. A weight of 0 in the alpha lane keeps
// the target's fourth byte, and source alpha 0 gives weight 0 everywhere.
struct EvenOdd {
  __m128i even;  // blue, red
  __m128i odd;   // green, alpha
};
inline EvenOdd split(__m128i v) {
  const __m128i low = _mm_set1_epi16(0x00ff);
  return {_mm_and_si128(v, low), _mm_srli_epi16(v, 8)};
}
inline __m128i join(const EvenOdd& p) { return _mm_or_si128(p.even, _mm_slli_epi16(p.odd, 8)); }
// d + floor((s - d) * w / 256) per lane, with w7 = w << 7.
inline __m128i lerpHigh(__m128i d, __m128i s, __m128i w7) {
  const __m128i diff = _mm_sub_epi16(s, d);
  return _mm_add_epi16(d, _mm_mulhi_epi16(_mm_add_epi16(diff, diff), w7));
}
inline EvenOdd lerpHigh(const EvenOdd& d, const EvenOdd& s, const EvenOdd& w7) {
  return {lerpHigh(d.even, s.even, w7.even), lerpHigh(d.odd, s.odd, w7.odd)};
}
// Weights (w << 7) from each pixel's source alpha: both even lanes, the
// green lane, and 0 in the alpha lane.
inline EvenOdd sourceAlphaWeights(__m128i sv) {
  const __m128i odd = _mm_slli_epi32(_mm_srli_epi32(sv, 24), 7);
  return {_mm_or_si128(odd, _mm_slli_epi32(odd, 16)), odd};
}
// Weights (a << 7) of a constant alpha, 0 in the alpha lane.
inline EvenOdd constantWeights(int a) {
  return {_mm_set1_epi16(static_cast<short>(a << 7)), _mm_set1_epi32(a << 7)};
}
inline bool allClear(__m128i sv) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(sv, 24), _mm_setzero_si128())) == 0xffff;
}

// Normal 32 -> 24 is the blit of every sprite onto the stage, so on
// processors with AVX2 it takes eight pixels per step: the same lane
// operations as the four-pixel loop, twice as wide, so the same bytes.
// Returns how many pixels it did; the rest go to the four-pixel loop.
bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kHasAvx2 = hasAvx2();

__attribute__((target("avx2"))) int normal32To24Avx2(uint8_t* d, const uint8_t* s, int n) {
  const __m256i low = _mm256_set1_epi16(0x00ff);
  int i = 0;
  for (; i + 8 <= n; i += 8, d += 32, s += 32) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i alpha = _mm256_srli_epi32(sv, 24);
    if (_mm256_testz_si256(alpha, alpha)) continue;  // eight clear pixels change nothing
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i oddWeight = _mm256_slli_epi32(alpha, 7);
    const __m256i evenWeight = _mm256_or_si256(oddWeight, _mm256_slli_epi32(oddWeight, 16));
    const __m256i dEven = _mm256_and_si256(dv, low), dOdd = _mm256_srli_epi16(dv, 8);
    const __m256i sEven = _mm256_and_si256(sv, low), sOdd = _mm256_srli_epi16(sv, 8);
    const __m256i diffEven = _mm256_sub_epi16(sEven, dEven), diffOdd = _mm256_sub_epi16(sOdd, dOdd);
    const __m256i even = _mm256_add_epi16(dEven, _mm256_mulhi_epi16(_mm256_add_epi16(diffEven, diffEven), evenWeight));
    const __m256i odd = _mm256_add_epi16(dOdd, _mm256_mulhi_epi16(_mm256_add_epi16(diffOdd, diffOdd), oddWeight));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)));
  }
  return i;
}

// The constant-alpha Normal kernels into opaque targets (a fading sprite, a
// translucent message window, a cross-fade) take eight pixels per step on
// processors with AVX2 too, with the lane arithmetic of their four-pixel
// loops. Each returns how many pixels it did.
namespace avx2 {

struct EvenOdd {
  __m256i even;
  __m256i odd;
};

__attribute__((target("avx2"))) inline EvenOdd split(__m256i v) {
  return {_mm256_and_si256(v, _mm256_set1_epi16(0x00ff)), _mm256_srli_epi16(v, 8)};
}
__attribute__((target("avx2"))) inline __m256i join(const EvenOdd& p) {
  return _mm256_or_si256(p.even, _mm256_slli_epi16(p.odd, 8));
}
// d + floor((s - d) * w / 256) per lane, with w7 = w << 7.
__attribute__((target("avx2"))) inline __m256i lerpHigh(__m256i d, __m256i s, __m256i w7) {
  const __m256i diff = _mm256_sub_epi16(s, d);
  return _mm256_add_epi16(d, _mm256_mulhi_epi16(_mm256_add_epi16(diff, diff), w7));
}
__attribute__((target("avx2"))) inline EvenOdd lerpHigh(const EvenOdd& d, const EvenOdd& s, const EvenOdd& w7) {
  return {lerpHigh(d.even, s.even, w7.even), lerpHigh(d.odd, s.odd, w7.odd)};
}
// Weights (a << 7) of a constant alpha, 0 in the alpha lane.
__attribute__((target("avx2"))) inline EvenOdd constantWeights(int a) {
  return {_mm256_set1_epi16(static_cast<short>(a << 7)), _mm256_set1_epi32(a << 7)};
}

__attribute__((target("avx2"))) int normal32To24Alpha(uint8_t* d, const uint8_t* s, int n, int a) {
  const EvenOdd constant = constantWeights(a);
  int i = 0;
  for (; i + 8 <= n; i += 8, d += 32, s += 32) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i alpha = _mm256_srli_epi32(sv, 24);
    if (_mm256_testz_si256(alpha, alpha)) continue;  // eight clear pixels change nothing
    const EvenOdd target = split(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)));
    const EvenOdd mixed = lerpHigh(target, split(sv), constant);
    const __m256i oddWeight = _mm256_slli_epi32(alpha, 7);
    const EvenOdd weights{_mm256_or_si256(oddWeight, _mm256_slli_epi32(oddWeight, 16)), oddWeight};
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), join(lerpHigh(target, mixed, weights)));
  }
  return i;
}

__attribute__((target("avx2"))) int normal24To24Alpha(uint8_t* d, const uint8_t* s, int n, int a) {
  const EvenOdd constant = constantWeights(a);
  int i = 0;
  for (; i + 8 <= n; i += 8, d += 32, s += 32) {
    const EvenOdd source = split(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
    const EvenOdd target = split(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), join(lerpHigh(target, source, constant)));
  }
  return i;
}

}  // namespace avx2

// Moves a row past the pixels an eight-pixel loop did.
inline void skipDone(uint8_t*& d, const uint8_t*& s, int& n, int done) {
  d += 4 * static_cast<std::ptrdiff_t>(done);
  s += 4 * static_cast<std::ptrdiff_t>(done);
  n -= done;
}

// Four pixels at a time through pixel(dv, sv) -> new target bytes, skipping
// groups whose four source alphas are 0 when skipClear is set.
template <bool skipClear, class Pixel>
inline void normalRows(uint8_t* d, const uint8_t* s, int n, int key, int alpha, PixelRowFn scalarTail, Pixel pixel) {
  int i = 0;
  for (; i + 4 <= n; i += 4, d += 16, s += 16) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (skipClear && allClear(sv)) continue;
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), pixel(dv, sv));
  }
  if (i < n) scalarTail(d, s, n - i, key, alpha);
}

enum Keep { kKeepNone, kKeepClearSource, kKeepKeyed };

// Runs op(d16, s16, alpha16) over the row and writes its bytes into blue,
// green and red. Into an opaque target alpha16 is the source's alpha and the
// fourth byte is kept; into a target with alpha (opaqueIntoAlpha) it is the
// target's alpha and the fourth byte becomes 255. Pixels whose source alpha
// is 0 (kKeepClearSource) or whose colour is the key (kKeepKeyed) keep their
// target bytes; a whole group of four such pixels is passed by without a
// store. The rest of the row goes to the scalar loop.
template <Keep keep, bool opaqueIntoAlpha = false, class Op>
inline void channelRows(uint8_t* d, const uint8_t* s, int n, int key, int alpha, PixelRowFn scalarTail, Op op) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i colourBytes = _mm_set1_epi32(0x00ffffff);
  const __m128i keyWord = _mm_set1_epi32(key);
  int i = 0;
  for (; i + 4 <= n; i += 4, d += 16, s += 16) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i kept = opaqueIntoAlpha ? zero : alphaBytes;
    if constexpr (keep != kKeepNone) {
      const __m128i skipped = keep == kKeepClearSource ? _mm_cmpeq_epi32(_mm_and_si128(sv, alphaBytes), zero)
                                                       : _mm_cmpeq_epi32(_mm_and_si128(sv, colourBytes), keyWord);
      if (_mm_movemask_epi8(skipped) == 0xffff) continue;
      kept = _mm_or_si128(kept, skipped);
    }
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i dlo = _mm_unpacklo_epi8(dv, zero);
    const __m128i dhi = _mm_unpackhi_epi8(dv, zero);
    const __m128i slo = _mm_unpacklo_epi8(sv, zero);
    const __m128i shi = _mm_unpackhi_epi8(sv, zero);
    const __m128i alo = broadcastAlpha16(opaqueIntoAlpha ? dlo : slo);
    const __m128i ahi = broadcastAlpha16(opaqueIntoAlpha ? dhi : shi);
    __m128i result = _mm_packus_epi16(op(dlo, slo, alo), op(dhi, shi, ahi));
    if constexpr (opaqueIntoAlpha) result = _mm_or_si128(result, alphaBytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_or_si128(_mm_andnot_si128(kept, result), _mm_and_si128(kept, dv)));
  }
  if (i < n) scalarTail(d, s, n - i, key, alpha);
}

// Kernels into a target with alpha. The numerators N of one channel never
// exceed 254 and la lies in 1 to 255, so trunc(N / (la / 255 as a float))
// is looked up in a table made from that very division; the vector part
// computes la and the three N of four pixels, the lookups are scalar.
struct UnpremultiplyTable {
  uint8_t bytes[256][256];  // [la][N]
};
constexpr UnpremultiplyTable makeUnpremultiplyTable() {
  UnpremultiplyTable table{};
  for (int la = 1; la < 256; ++la)
    for (int n = 0; n < 256; ++n) table.bytes[la][n] = static_cast<uint8_t>(static_cast<int>(n * kUnpremultiplyReciprocal[la]));
  return table;
}
constexpr UnpremultiplyTable kUnpremultiplyTable = makeUnpremultiplyTable();

// Per two pixels in 16-bit lanes: the values a mode's numerator needs.
struct Channels {
  __m128i d, s, dA, e, dp, sp;
};

enum class Effective { kSourceAlpha, kConstant, kConstantTimesSourceAlpha };

// Four pixels per step: effective alpha per the kernel, la, N = numerator(c)
// for each channel; pixels whose la is 0 (or whose colour is the key, when
// keyed) stay as they are.
template <Effective effective, bool keyed, class Numerator>
inline void rows32(uint8_t* d, const uint8_t* s, int n, int key, int alpha, PixelRowFn scalarTail, Numerator numerator) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i constant = _mm_set1_epi16(static_cast<short>(alpha));
  const __m128i colourBytes = _mm_set1_epi32(0x00ffffff);
  const __m128i keyWord = _mm_set1_epi32(key);
  const uint8_t* table = &kUnpremultiplyTable.bytes[0][0];
  int i = 0;
  for (; i + 4 <= n; i += 4, d += 16, s += 16) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    __m128i skipped = zero;
    if constexpr (keyed) skipped = _mm_cmpeq_epi32(_mm_and_si128(sv, colourBytes), keyWord);
    for (int half = 0; half < 2; ++half) {
      Channels c;
      c.d = half == 0 ? _mm_unpacklo_epi8(dv, zero) : _mm_unpackhi_epi8(dv, zero);
      c.s = half == 0 ? _mm_unpacklo_epi8(sv, zero) : _mm_unpackhi_epi8(sv, zero);
      c.dA = broadcastAlpha16(c.d);
      if constexpr (effective == Effective::kSourceAlpha) {
        c.e = broadcastAlpha16(c.s);
      } else if constexpr (effective == Effective::kConstant) {
        c.e = constant;
      } else {
        c.e = mulShift8(constant, broadcastAlpha16(c.s));
      }
      __m128i newLa = _mm_add_epi16(mulShift8(c.dA, _mm_sub_epi16(k255, c.e)), c.e);
      if constexpr (keyed) {
        const __m128i skip16 = half == 0 ? _mm_unpacklo_epi32(skipped, skipped) : _mm_unpackhi_epi32(skipped, skipped);
        newLa = _mm_andnot_si128(skip16, newLa);
      }
      c.dp = mulShift8(c.d, c.dA);
      c.sp = mulShift8(c.e, c.s);
      // Table index la * 256 + N in every lane (la is the same in all four
      // lanes of a pixel).
      const __m128i index = _mm_or_si128(_mm_slli_epi16(newLa, 8), numerator(c));
      uint8_t* out = d + 8 * half;
      const int la0 = _mm_extract_epi16(newLa, 0);
      if (la0 != 0) {
        out[0] = table[_mm_extract_epi16(index, 0)];
        out[1] = table[_mm_extract_epi16(index, 1)];
        out[2] = table[_mm_extract_epi16(index, 2)];
        out[3] = static_cast<uint8_t>(la0);
      }
      const int la1 = _mm_extract_epi16(newLa, 4);
      if (la1 != 0) {
        out[4] = table[_mm_extract_epi16(index, 4)];
        out[5] = table[_mm_extract_epi16(index, 5)];
        out[6] = table[_mm_extract_epi16(index, 6)];
        out[7] = static_cast<uint8_t>(la1);
      }
    }
  }
  if (i < n) scalarTail(d, s, n - i, key, alpha);
}

inline __m128i normalN(const Channels& c) {
  return _mm_add_epi16(mulShift8(c.dp, _mm_sub_epi16(_mm_set1_epi16(255), c.e)), c.sp);
}
inline __m128i multiplyN(const Channels& c) {
  const __m128i k255 = _mm_set1_epi16(255);
  return _mm_add_epi16(_mm_add_epi16(mulShift8(c.dp, c.sp), mulShift8(_mm_sub_epi16(k255, c.e), c.dp)),
                       mulShift8(c.sp, _mm_sub_epi16(k255, c.dA)));
}
inline __m128i screenN(const Channels& c) {
  return _mm_add_epi16(mulShift8(c.sp, _mm_sub_epi16(_mm_set1_epi16(255), c.dp)), c.dp);
}
inline __m128i addN(const Channels& c) {
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i sum = min255(_mm_add_epi16(c.d, c.s));
  return _mm_add_epi16(_mm_add_epi16(mulShift8(c.e, mulShift8(sum, c.dA)), mulShift8(_mm_sub_epi16(k255, c.e), c.dp)),
                       mulShift8(c.sp, _mm_sub_epi16(k255, c.dA)));
}

}  // namespace

namespace sse2_rows {

void Normal32To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  if (kHasAvx2) skipDone(d, s, n, avx2::normal32To24Alpha(d, s, n, a));
  const EvenOdd constant = constantWeights(a);
  normalRows<true>(d, s, n, key, a, scalar_rows::Normal32To24Alpha, [constant](__m128i dv, __m128i sv) {
    const EvenOdd target = split(dv);
    const EvenOdd mixed = lerpHigh(target, split(sv), constant);
    return join(lerpHigh(target, mixed, sourceAlphaWeights(sv)));
  });
}
void Normal32To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  if (kHasAvx2) skipDone(d, s, n, normal32To24Avx2(d, s, n));
  normalRows<true>(d, s, n, key, a, scalar_rows::Normal32To24, [](__m128i dv, __m128i sv) {
    return join(lerpHigh(split(dv), split(sv), sourceAlphaWeights(sv)));
  });
}
void Normal24To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  if (kHasAvx2) skipDone(d, s, n, avx2::normal24To24Alpha(d, s, n, a));
  const EvenOdd constant = constantWeights(a);
  normalRows<false>(d, s, n, key, a, scalar_rows::Normal24To24Alpha,
                    [constant](__m128i dv, __m128i sv) { return join(lerpHigh(split(dv), split(sv), constant)); });
}

void ColorKeyTo24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  channelRows<kKeepKeyed>(d, s, n, key, a, scalar_rows::ColorKeyTo24Alpha,
                     [wa](__m128i d16, __m128i s16, __m128i) { return lerp16(d16, s16, wa); });
}
void ColorKeyTo24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepKeyed>(d, s, n, key, a, scalar_rows::ColorKeyTo24, [](__m128i, __m128i s16, __m128i) { return s16; });
}

void Multiply32To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  const __m128i k255 = _mm_set1_epi16(255);
  channelRows<kKeepClearSource>(d, s, n, key, a, scalar_rows::Multiply32To24Alpha, [wa, k255](__m128i d16, __m128i s16, __m128i sA) {
    const __m128i darken = mulShift8(mulShift8(wa, _mm_sub_epi16(k255, s16)), sA);
    return mulShift8(d16, _mm_sub_epi16(k255, darken));
  });
}
void Multiply32To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i k255 = _mm_set1_epi16(255);
  channelRows<kKeepClearSource>(d, s, n, key, a, scalar_rows::Multiply32To24, [k255](__m128i d16, __m128i s16, __m128i sA) {
    return mulShift8(d16, _mm_sub_epi16(k255, mulShift8(_mm_sub_epi16(k255, s16), sA)));
  });
}
void Multiply24To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  const __m128i k255 = _mm_set1_epi16(255);
  channelRows<kKeepNone>(d, s, n, key, a, scalar_rows::Multiply24To24Alpha, [wa, k255](__m128i d16, __m128i s16, __m128i) {
    return mulShift8(d16, _mm_sub_epi16(k255, mulShift8(wa, _mm_sub_epi16(k255, s16))));
  });
}
void Multiply24To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepNone>(d, s, n, key, a, scalar_rows::Multiply24To24,
                    [](__m128i d16, __m128i s16, __m128i) { return mulShift8(d16, s16); });
}

void Screen32To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  channelRows<kKeepClearSource>(d, s, n, key, a, scalar_rows::Screen32To24Alpha, [wa](__m128i d16, __m128i s16, __m128i sA) {
    return screen16(d16, mulShift8(mulShift8(wa, s16), sA));
  });
}
void Screen32To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepClearSource>(d, s, n, key, a, scalar_rows::Screen32To24,
                           [](__m128i d16, __m128i s16, __m128i sA) { return screen16(d16, mulShift8(s16, sA)); });
}
void Screen24To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  channelRows<kKeepNone>(d, s, n, key, a, scalar_rows::Screen24To24Alpha,
                    [wa](__m128i d16, __m128i s16, __m128i) { return screen16(d16, mulShift8(wa, s16)); });
}
void Screen24To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepNone>(d, s, n, key, a, scalar_rows::Screen24To24,
                    [](__m128i d16, __m128i s16, __m128i) { return screen16(d16, s16); });
}

void Add32To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  channelRows<kKeepClearSource>(d, s, n, key, a, scalar_rows::Add32To24Alpha, [wa](__m128i d16, __m128i s16, __m128i sA) {
    return min255(_mm_add_epi16(d16, mulShift8(mulShift8(wa, s16), sA)));
  });
}
void Add32To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepClearSource>(d, s, n, key, a, scalar_rows::Add32To24,
                           [](__m128i d16, __m128i s16, __m128i sA) { return min255(_mm_add_epi16(d16, mulShift8(s16, sA))); });
}
void Add24To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  channelRows<kKeepNone>(d, s, n, key, a, scalar_rows::Add24To24Alpha,
                    [wa](__m128i d16, __m128i s16, __m128i) { return min255(_mm_add_epi16(d16, mulShift8(wa, s16))); });
}
void Add24To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepNone>(d, s, n, key, a, scalar_rows::Add24To24,
                    [](__m128i d16, __m128i s16, __m128i) { return min255(_mm_add_epi16(d16, s16)); });
}


#define ORVENDA_ROWS32(name, effective, numerator)                                                  \
  void name(uint8_t* d, const uint8_t* s, int n, int key, int a) {                                 \
    rows32<Effective::effective, false>(d, s, n, key, a, scalar_rows::name, numerator);             \
  }
ORVENDA_ROWS32(Normal32To32Alpha, kConstantTimesSourceAlpha, normalN)
ORVENDA_ROWS32(Normal32To32, kSourceAlpha, normalN)
ORVENDA_ROWS32(Normal24To32Alpha, kConstant, normalN)
ORVENDA_ROWS32(Multiply32To32Alpha, kConstantTimesSourceAlpha, multiplyN)
ORVENDA_ROWS32(Multiply32To32, kSourceAlpha, multiplyN)
ORVENDA_ROWS32(Multiply24To32Alpha, kConstant, multiplyN)
ORVENDA_ROWS32(Screen32To32Alpha, kConstantTimesSourceAlpha, screenN)
ORVENDA_ROWS32(Screen32To32, kSourceAlpha, screenN)
ORVENDA_ROWS32(Screen24To32Alpha, kConstant, screenN)
ORVENDA_ROWS32(Add32To32Alpha, kConstantTimesSourceAlpha, addN)
ORVENDA_ROWS32(Add32To32, kSourceAlpha, addN)
ORVENDA_ROWS32(Add24To32Alpha, kConstant, addN)
#undef ORVENDA_ROWS32

void ColorKeyTo32Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  rows32<Effective::kConstant, true>(d, s, n, key, a, scalar_rows::ColorKeyTo32Alpha, normalN);
}

// From an opaque source into a target with alpha, without division.
void Normal24To32(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepNone, true>(d, s, n, key, a, scalar_rows::Normal24To32, [](__m128i, __m128i s16, __m128i) { return s16; });
}
void ColorKeyTo32(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepKeyed, true>(d, s, n, key, a, scalar_rows::ColorKeyTo32, [](__m128i, __m128i s16, __m128i) { return s16; });
}
void Multiply24To32(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepNone, true>(d, s, n, key, a, scalar_rows::Multiply24To32, [](__m128i d16, __m128i s16, __m128i dA) {
    return _mm_add_epi16(mulShift8(mulShift8(d16, dA), s16), mulShift8(s16, _mm_sub_epi16(_mm_set1_epi16(255), dA)));
  });
}
void Screen24To32(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepNone, true>(d, s, n, key, a, scalar_rows::Screen24To32, [](__m128i d16, __m128i s16, __m128i dA) {
    const __m128i dp = mulShift8(d16, dA);
    return min255(_mm_add_epi16(dp, mulShift8(s16, _mm_sub_epi16(_mm_set1_epi16(255), dp))));
  });
}
void Add24To32(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  channelRows<kKeepNone, true>(d, s, n, key, a, scalar_rows::Add24To32, [](__m128i d16, __m128i s16, __m128i dA) {
    return _mm_add_epi16(mulShift8(min255(_mm_add_epi16(d16, s16)), dA),
                         mulShift8(s16, _mm_sub_epi16(_mm_set1_epi16(255), dA)));
  });
}

}  // namespace sse2_rows
