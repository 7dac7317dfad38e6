// SSE2 loops of the kernels into 24-bit targets, four pixels per step. Every
// formula is rewritten in non-negative 16-bit lanes so that it gives the same
// byte as the scalar loop for every input:
//   d + (((s - d) * w) >> 8) == (d * (256 - w) + s * w) >> 8   (w 0 to 255)
// holds because both sides are floor((256 d + (s - d) w) / 256), and the
// largest sum, 255 * 256, fits an unsigned 16-bit lane. The nested form of
// the constant-alpha Normal kernel is that lerp twice: the inner lerp m
// satisfies m - d == (a * (s - d)) >> 8 exactly.
// Lanes of the fourth byte are computed and thrown away: the fourth byte of a
// 24-bit target is never written.
#include <emmintrin.h>

#include "graphics/pixel_rows.h"

namespace {

inline __m128i broadcastAlpha16(__m128i pixels16) {
  // Two pixels in 16-bit lanes (b, g, r, a, b, g, r, a): a in all four lanes.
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

enum Keep { kKeepNone, kKeepClearSource, kKeepKeyed };

// Runs op(d16, s16, sA16) over the row and writes its bytes into blue, green
// and red. Pixels whose source alpha is 0 (kKeepClearSource) or whose colour
// is the key (kKeepKeyed) keep their target bytes; a whole group of four such
// pixels is passed by without a store. The rest of the row goes to the scalar
// loop.
template <Keep keep, class Op>
inline void rows24(uint8_t* d, const uint8_t* s, int n, int key, int alpha, PixelRowFn scalarTail, Op op) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i colourBytes = _mm_set1_epi32(0x00ffffff);
  const __m128i keyWord = _mm_set1_epi32(key);
  int i = 0;
  for (; i + 4 <= n; i += 4, d += 16, s += 16) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i kept = alphaBytes;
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
    const __m128i result = _mm_packus_epi16(op(dlo, slo, broadcastAlpha16(slo)), op(dhi, shi, broadcastAlpha16(shi)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_or_si128(_mm_andnot_si128(kept, result), _mm_and_si128(kept, dv)));
  }
  if (i < n) scalarTail(d, s, n - i, key, alpha);
}

}  // namespace

namespace sse2_rows {

void Normal32To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  rows24<kKeepClearSource>(d, s, n, key, a, scalar_rows::Normal32To24Alpha, [wa](__m128i d16, __m128i s16, __m128i sA) {
    return lerp16(d16, lerp16(d16, s16, wa), sA);
  });
}
void Normal32To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  rows24<kKeepClearSource>(d, s, n, key, a, scalar_rows::Normal32To24,
                           [](__m128i d16, __m128i s16, __m128i sA) { return lerp16(d16, s16, sA); });
}
void Normal24To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  rows24<kKeepNone>(d, s, n, key, a, scalar_rows::Normal24To24Alpha,
                    [wa](__m128i d16, __m128i s16, __m128i) { return lerp16(d16, s16, wa); });
}

void ColorKeyTo24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  rows24<kKeepKeyed>(d, s, n, key, a, scalar_rows::ColorKeyTo24Alpha,
                     [wa](__m128i d16, __m128i s16, __m128i) { return lerp16(d16, s16, wa); });
}
void ColorKeyTo24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  rows24<kKeepKeyed>(d, s, n, key, a, scalar_rows::ColorKeyTo24, [](__m128i, __m128i s16, __m128i) { return s16; });
}

void Multiply32To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  const __m128i k255 = _mm_set1_epi16(255);
  rows24<kKeepClearSource>(d, s, n, key, a, scalar_rows::Multiply32To24Alpha, [wa, k255](__m128i d16, __m128i s16, __m128i sA) {
    const __m128i darken = mulShift8(mulShift8(wa, _mm_sub_epi16(k255, s16)), sA);
    return mulShift8(d16, _mm_sub_epi16(k255, darken));
  });
}
void Multiply32To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i k255 = _mm_set1_epi16(255);
  rows24<kKeepClearSource>(d, s, n, key, a, scalar_rows::Multiply32To24, [k255](__m128i d16, __m128i s16, __m128i sA) {
    return mulShift8(d16, _mm_sub_epi16(k255, mulShift8(_mm_sub_epi16(k255, s16), sA)));
  });
}
void Multiply24To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  const __m128i k255 = _mm_set1_epi16(255);
  rows24<kKeepNone>(d, s, n, key, a, scalar_rows::Multiply24To24Alpha, [wa, k255](__m128i d16, __m128i s16, __m128i) {
    return mulShift8(d16, _mm_sub_epi16(k255, mulShift8(wa, _mm_sub_epi16(k255, s16))));
  });
}
void Multiply24To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  rows24<kKeepNone>(d, s, n, key, a, scalar_rows::Multiply24To24,
                    [](__m128i d16, __m128i s16, __m128i) { return mulShift8(d16, s16); });
}

void Screen32To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  rows24<kKeepClearSource>(d, s, n, key, a, scalar_rows::Screen32To24Alpha, [wa](__m128i d16, __m128i s16, __m128i sA) {
    return screen16(d16, mulShift8(mulShift8(wa, s16), sA));
  });
}
void Screen32To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  rows24<kKeepClearSource>(d, s, n, key, a, scalar_rows::Screen32To24,
                           [](__m128i d16, __m128i s16, __m128i sA) { return screen16(d16, mulShift8(s16, sA)); });
}
void Screen24To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  rows24<kKeepNone>(d, s, n, key, a, scalar_rows::Screen24To24Alpha,
                    [wa](__m128i d16, __m128i s16, __m128i) { return screen16(d16, mulShift8(wa, s16)); });
}
void Screen24To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  rows24<kKeepNone>(d, s, n, key, a, scalar_rows::Screen24To24,
                    [](__m128i d16, __m128i s16, __m128i) { return screen16(d16, s16); });
}

void Add32To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  rows24<kKeepClearSource>(d, s, n, key, a, scalar_rows::Add32To24Alpha, [wa](__m128i d16, __m128i s16, __m128i sA) {
    return min255(_mm_add_epi16(d16, mulShift8(mulShift8(wa, s16), sA)));
  });
}
void Add32To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  rows24<kKeepClearSource>(d, s, n, key, a, scalar_rows::Add32To24,
                           [](__m128i d16, __m128i s16, __m128i sA) { return min255(_mm_add_epi16(d16, mulShift8(s16, sA))); });
}
void Add24To24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
  rows24<kKeepNone>(d, s, n, key, a, scalar_rows::Add24To24Alpha,
                    [wa](__m128i d16, __m128i s16, __m128i) { return min255(_mm_add_epi16(d16, mulShift8(wa, s16))); });
}
void Add24To24(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  rows24<kKeepNone>(d, s, n, key, a, scalar_rows::Add24To24,
                    [](__m128i d16, __m128i s16, __m128i) { return min255(_mm_add_epi16(d16, s16)); });
}

}  // namespace sse2_rows
