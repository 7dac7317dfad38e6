#include "graphics/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// a + (b - a) x weight / 256 in each byte, rounded; two bytes at a time in
// the lanes of one 32-bit word (255 x 256 + 128 stays within a lane).
inline uint32_t mixBytes(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t redBlue = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight + 0x00800080u) >> 8) & 0x00FF00FFu;
  const uint32_t alphaGreen =
      (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight + 0x00800080u) & 0xFF00FF00u;
  return redBlue | alphaGreen;
}

#if defined(__SSE2__)
// mixBytes for the 16-bit lanes of two pixels: the same sums, each within
// its lane, so the same bytes.
inline __m128i mixLanes(__m128i a, __m128i b, __m128i weight) {
  const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), weight);
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, keep), _mm_mullo_epi16(b, weight)),
                                    _mm_set1_epi16(128));
  return _mm_srli_epi16(sum, 8);
}
#endif

// One picture row scaled to the window columns [left, right).
void scalePictureRow(const uint32_t* row, const CScaleAxis& columns, int left, int right, uint32_t* out) {
  const int32_t* first = columns.first.data();
  const int32_t* second = columns.second.data();
  const uint16_t* weight = columns.weight.data();
  int x = left;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const uint16_t* lanes = columns.weightLanes.data();
  if (columns.neighbours) {
    // Each pixel's two samples in one 8-byte read; two pixels a step.
    for (; x + 2 <= right; x += 2, out += 2) {
      const __m128i pairA = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[x]));
      const __m128i pairB = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[x + 1]));
      // first of A, first of B, second of A, second of B
      const __m128i samples = _mm_unpacklo_epi32(pairA, pairB);
      const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 4 * x));
      const __m128i mixed =
          mixLanes(_mm_unpacklo_epi8(samples, zero), _mm_unpackhi_epi8(samples, zero), weights);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(mixed, mixed));
    }
  }
  for (; x + 4 <= right; x += 4, out += 4) {
    const __m128i a = _mm_set_epi32(static_cast<int>(row[first[x + 3]]), static_cast<int>(row[first[x + 2]]),
                                    static_cast<int>(row[first[x + 1]]), static_cast<int>(row[first[x]]));
    const __m128i b = _mm_set_epi32(static_cast<int>(row[second[x + 3]]), static_cast<int>(row[second[x + 2]]),
                                    static_cast<int>(row[second[x + 1]]), static_cast<int>(row[second[x]]));
    const __m128i weightLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 4 * x));
    const __m128i weightHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 4 * x + 8));
    const __m128i low = mixLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), weightLow);
    const __m128i high = mixLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), weightHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
  }
#endif
  for (; x < right; ++x) *out++ = mixBytes(row[first[x]], row[second[x]], weight[x]);
}

// Two scaled rows mixed into a window row, made opaque.
void mixRows(const uint32_t* upper, const uint32_t* lower, uint32_t weight, size_t width, uint32_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i lanes = _mm_set1_epi16(static_cast<int16_t>(weight));
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= width; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
    const __m128i low = mixLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), lanes);
    const __m128i high = mixLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), lanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
  }
#endif
  for (; i < width; ++i) out[i] = mixBytes(upper[i], lower[i], weight) | 0xFF000000u;
}

}  // namespace

CScaleAxis makeScaleAxis(int pictureSize, int windowSize, float scale, float offset) {
  CScaleAxis axis;
  const size_t count = static_cast<size_t>(std::max(windowSize, 0));
  axis.first.resize(count);
  axis.second.resize(count);
  axis.weight.resize(count);
  const int last = std::max(pictureSize, 1) - 1;
  for (size_t i = 0; i < count; ++i) {
    // In doubles: a window of a few thousand pixels must not lose the
    // fraction that the weight is made of.
    const double centre = (static_cast<double>(i) + 0.5 - offset) / scale - 0.5;
    int32_t first = 0;
    int32_t second = 0;
    int weight = 0;
    if (centre >= last) {
      first = second = last;
    } else if (centre > 0.0) {
      const double whole = std::floor(centre);
      first = static_cast<int32_t>(whole);
      second = first + 1;
      weight = static_cast<int>(std::lround((centre - whole) * 256.0));
    }
    if (last >= 1 && first == second) {
      // Pairs of neighbours everywhere: at the far edge the weight goes
      // all to the second, at the near edge all to the first.
      if (first == last) {
        first = last - 1;
        weight = 256;
      } else {
        second = first + 1;
      }
    }
    axis.first[i] = first;
    axis.second[i] = second;
    axis.weight[i] = static_cast<uint16_t>(weight);
  }
  axis.neighbours = last >= 1;
  axis.weightLanes.resize(4 * count);
  for (size_t i = 0; i < count; ++i) std::fill_n(axis.weightLanes.begin() + 4 * i, 4, axis.weight[i]);
  return axis;
}

void scaleBilinear(const uint8_t* picture, ptrdiff_t picturePitch, uint8_t* window, ptrdiff_t windowPitch,
                   const CScaleAxis& columns, const CScaleAxis& rows, int left, int top, int right, int bottom) {
  if (left >= right || top >= bottom) return;
  const size_t width = static_cast<size_t>(right - left);
  // The last two picture rows scaled to the window's width: enlarging, many
  // window rows read the same two.
  std::vector<uint32_t> scaled(2 * width);
  uint32_t* upper = scaled.data();
  uint32_t* lower = scaled.data() + width;
  int32_t upperRow = -1;
  int32_t lowerRow = -1;
  const auto pictureRow = [&](int32_t y) {
    return reinterpret_cast<const uint32_t*>(picture + static_cast<ptrdiff_t>(y) * picturePitch);
  };
  for (int y = top; y < bottom; ++y) {
    const int32_t wantUpper = rows.first[static_cast<size_t>(y)];
    const int32_t wantLower = rows.second[static_cast<size_t>(y)];
    if (wantUpper != upperRow) {
      if (wantUpper == lowerRow) {
        std::swap(upper, lower);
        std::swap(upperRow, lowerRow);
      } else {
        scalePictureRow(pictureRow(wantUpper), columns, left, right, upper);
        upperRow = wantUpper;
      }
    }
    const uint32_t weight = rows.weight[static_cast<size_t>(y)];
    if (weight != 0 && wantLower != lowerRow) {
      if (wantLower == upperRow) {
        std::memcpy(lower, upper, width * sizeof(uint32_t));
      } else {
        scalePictureRow(pictureRow(wantLower), columns, left, right, lower);
      }
      lowerRow = wantLower;
    }
    auto* out = reinterpret_cast<uint32_t*>(window + static_cast<ptrdiff_t>(y) * windowPitch) + left;
    if (weight == 0) {
      for (size_t i = 0; i < width; ++i) out[i] = upper[i] | 0xFF000000u;
    } else {
      mixRows(upper, lower, weight, width, out);
    }
  }
}
