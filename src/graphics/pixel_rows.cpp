// Plain per-pixel loops of every blend kernel. Notation: d and s are the
// target's and source's byte of one colour channel, dA and sA their alpha
// bytes, a the layer's constant alpha, e the effective source alpha. All
// arithmetic is on ints, >> 8 is floor division by 256 (also for negative
// values), and each result is stored as its low byte.
#include <algorithm>

#include "graphics/pixel_rows.h"

namespace {

inline int clamp255(int v) { return v >= 256 ? 255 : v; }

template <class Pixel>
inline void eachPixel(uint8_t* d, const uint8_t* s, int n, Pixel pixel) {
  for (int i = 0; i < n; ++i, d += 4, s += 4) pixel(d, s);
}

// The source pixel's colour as 0xRRGGBB, for the colour-key test.
inline int colourOf(const uint8_t* s) { return s[0] | (s[1] << 8) | (s[2] << 16); }

// Blending into a target with alpha: the result alpha la, then each channel's
// premultiplied sum N divided by la / 255 (as a float) and truncated. A pixel
// whose la is 0 stays as it is. Channels use the target alpha from before
// the pixel; the alpha byte is written last.
template <class Numerator>
inline void blendWithAlpha(uint8_t* d, const uint8_t* s, int e, Numerator numerator) {
  const int dA = d[3];
  const int la = ((dA * (255 - e)) >> 8) + e;
  if (la == 0) return;
  const double reciprocal = kUnpremultiplyReciprocal[la];
  for (int c = 0; c < 3; ++c) {
    const int dp = (d[c] * dA) >> 8;
    const int sp = (e * s[c]) >> 8;
    d[c] = static_cast<uint8_t>(static_cast<int>(numerator(d[c], s[c], dA, e, dp, sp) * reciprocal));
  }
  d[3] = static_cast<uint8_t>(la);
}

struct NormalN {
  int operator()(int, int, int, int e, int dp, int sp) const { return ((dp * (255 - e)) >> 8) + sp; }
};
struct MultiplyN {
  int operator()(int, int, int dA, int e, int dp, int sp) const {
    return ((dp * sp) >> 8) + (((255 - e) * dp) >> 8) + ((sp * (255 - dA)) >> 8);
  }
};
struct ScreenN {
  int operator()(int, int, int, int, int dp, int sp) const { return ((sp * (255 - dp)) >> 8) + dp; }
};
struct AddN {
  int operator()(int d, int s, int dA, int e, int dp, int sp) const {
    return ((e * ((std::min(d + s, 255) * dA) >> 8)) >> 8) + (((255 - e) * dp) >> 8) + ((sp * (255 - dA)) >> 8);
  }
};

// The three ways a kernel into a 32-bit target finds its effective alpha.
template <class N>
inline void into32FromAlphaSource(uint8_t* d, const uint8_t* s, int n, int a, N numerator) {
  eachPixel(d, s, n, [a, numerator](uint8_t* dp, const uint8_t* sp) { blendWithAlpha(dp, sp, (a * sp[3]) >> 8, numerator); });
}
template <class N>
inline void into32FromSourceAlpha(uint8_t* d, const uint8_t* s, int n, N numerator) {
  eachPixel(d, s, n, [numerator](uint8_t* dp, const uint8_t* sp) { blendWithAlpha(dp, sp, sp[3], numerator); });
}
template <class N>
inline void into32FromConstant(uint8_t* d, const uint8_t* s, int n, int a, N numerator) {
  eachPixel(d, s, n, [a, numerator](uint8_t* dp, const uint8_t* sp) { blendWithAlpha(dp, sp, a, numerator); });
}

// Applies channel(d, s, sA) to blue, green and red; the fourth byte of a
// 24-bit target is never written. Pixels whose source alpha is 0 are skipped
// when skipClear is set.
template <bool skipClear, class Channel>
inline void into24(uint8_t* d, const uint8_t* s, int n, Channel channel) {
  eachPixel(d, s, n, [channel](uint8_t* dp, const uint8_t* sp) {
    const int sA = sp[3];
    if (skipClear && sA == 0) return;
    for (int c = 0; c < 3; ++c) dp[c] = static_cast<uint8_t>(channel(dp[c], sp[c], sA));
  });
}

// From an opaque source into a target with alpha without division:
// channel(d, s, dA) for blue, green and red (dA the alpha before the pixel),
// then alpha 255. Pixels whose colour is the key are skipped when keyed.
template <bool keyed, class Channel>
inline void opaqueInto32(uint8_t* d, const uint8_t* s, int n, int key, Channel channel) {
  eachPixel(d, s, n, [key, channel](uint8_t* dp, const uint8_t* sp) {
    if (keyed && colourOf(sp) == key) return;
    const int dA = dp[3];
    for (int c = 0; c < 3; ++c) dp[c] = static_cast<uint8_t>(channel(dp[c], sp[c], dA));
    dp[3] = 255;
  });
}

}  // namespace

namespace scalar_rows {

void Normal32To32Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) { into32FromAlphaSource(d, s, n, a, NormalN{}); }
void Normal32To32(uint8_t* d, const uint8_t* s, int n, int, int) { into32FromSourceAlpha(d, s, n, NormalN{}); }
void Normal24To32Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) { into32FromConstant(d, s, n, a, NormalN{}); }
void Normal24To32(uint8_t* d, const uint8_t* s, int n, int key, int) {
  opaqueInto32<false>(d, s, n, key, [](int, int sc, int) { return sc; });
}
void Normal32To24Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) {
  into24<true>(d, s, n, [a](int dc, int sc, int sA) { return dc + ((((a * (sc - dc)) >> 8) * sA) >> 8); });
}
void Normal32To24(uint8_t* d, const uint8_t* s, int n, int, int) {
  into24<true>(d, s, n, [](int dc, int sc, int sA) { return dc + (((sc - dc) * sA) >> 8); });
}
void Normal24To24Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) {
  into24<false>(d, s, n, [a](int dc, int sc, int) { return dc + ((a * (sc - dc)) >> 8); });
}

void ColorKeyTo32Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  eachPixel(d, s, n, [key, a](uint8_t* dp, const uint8_t* sp) {
    if (colourOf(sp) != key) blendWithAlpha(dp, sp, a, NormalN{});
  });
}
void ColorKeyTo32(uint8_t* d, const uint8_t* s, int n, int key, int) {
  opaqueInto32<true>(d, s, n, key, [](int, int sc, int) { return sc; });
}
void ColorKeyTo24Alpha(uint8_t* d, const uint8_t* s, int n, int key, int a) {
  eachPixel(d, s, n, [key, a](uint8_t* dp, const uint8_t* sp) {
    if (colourOf(sp) == key) return;
    for (int c = 0; c < 3; ++c) dp[c] = static_cast<uint8_t>(dp[c] + ((a * (sp[c] - dp[c])) >> 8));
  });
}
void ColorKeyTo24(uint8_t* d, const uint8_t* s, int n, int key, int) {
  eachPixel(d, s, n, [key](uint8_t* dp, const uint8_t* sp) {
    if (colourOf(sp) == key) return;
    dp[0] = sp[0];
    dp[1] = sp[1];
    dp[2] = sp[2];
  });
}

void Multiply32To32Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) { into32FromAlphaSource(d, s, n, a, MultiplyN{}); }
void Multiply32To32(uint8_t* d, const uint8_t* s, int n, int, int) { into32FromSourceAlpha(d, s, n, MultiplyN{}); }
void Multiply24To32Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) { into32FromConstant(d, s, n, a, MultiplyN{}); }
void Multiply24To32(uint8_t* d, const uint8_t* s, int n, int key, int) {
  opaqueInto32<false>(d, s, n, key, [](int dc, int sc, int dA) { return ((((dc * dA) >> 8) * sc) >> 8) + ((sc * (255 - dA)) >> 8); });
}
void Multiply32To24Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) {
  into24<true>(d, s, n, [a](int dc, int sc, int sA) { return (dc * (255 - ((((a * (255 - sc)) >> 8) * sA) >> 8))) >> 8; });
}
void Multiply32To24(uint8_t* d, const uint8_t* s, int n, int, int) {
  into24<true>(d, s, n, [](int dc, int sc, int sA) { return (dc * (255 - (((255 - sc) * sA) >> 8))) >> 8; });
}
void Multiply24To24Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) {
  into24<false>(d, s, n, [a](int dc, int sc, int) { return (dc * (255 - ((a * (255 - sc)) >> 8))) >> 8; });
}
void Multiply24To24(uint8_t* d, const uint8_t* s, int n, int, int) {
  into24<false>(d, s, n, [](int dc, int sc, int) { return (dc * sc) >> 8; });
}

void Screen32To32Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) { into32FromAlphaSource(d, s, n, a, ScreenN{}); }
void Screen32To32(uint8_t* d, const uint8_t* s, int n, int, int) { into32FromSourceAlpha(d, s, n, ScreenN{}); }
void Screen24To32Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) { into32FromConstant(d, s, n, a, ScreenN{}); }
void Screen24To32(uint8_t* d, const uint8_t* s, int n, int key, int) {
  opaqueInto32<false>(d, s, n, key, [](int dc, int sc, int dA) {
    const int dp = (dc * dA) >> 8;
    return clamp255(dp + ((sc * (255 - dp)) >> 8));
  });
}
void Screen32To24Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) {
  into24<true>(d, s, n, [a](int dc, int sc, int sA) {
    const int t = (((a * sc) >> 8) * sA) >> 8;
    return clamp255(dc + t - ((t * dc) >> 8));
  });
}
void Screen32To24(uint8_t* d, const uint8_t* s, int n, int, int) {
  into24<true>(d, s, n, [](int dc, int sc, int sA) {
    const int t = (sc * sA) >> 8;
    return clamp255(dc + t - ((t * dc) >> 8));
  });
}
void Screen24To24Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) {
  into24<false>(d, s, n, [a](int dc, int sc, int) {
    const int t = (a * sc) >> 8;
    return clamp255(dc + t - ((t * dc) >> 8));
  });
}
void Screen24To24(uint8_t* d, const uint8_t* s, int n, int, int) {
  into24<false>(d, s, n, [](int dc, int sc, int) { return clamp255(dc + sc - ((sc * dc) >> 8)); });
}

void Add32To32Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) { into32FromAlphaSource(d, s, n, a, AddN{}); }
void Add32To32(uint8_t* d, const uint8_t* s, int n, int, int) { into32FromSourceAlpha(d, s, n, AddN{}); }
void Add24To32Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) { into32FromConstant(d, s, n, a, AddN{}); }
void Add24To32(uint8_t* d, const uint8_t* s, int n, int key, int) {
  opaqueInto32<false>(d, s, n, key, [](int dc, int sc, int dA) {
    return ((std::min(dc + sc, 255) * dA) >> 8) + ((sc * (255 - dA)) >> 8);
  });
}
void Add32To24Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) {
  into24<true>(d, s, n, [a](int dc, int sc, int sA) { return clamp255(dc + ((((a * sc) >> 8) * sA) >> 8)); });
}
void Add32To24(uint8_t* d, const uint8_t* s, int n, int, int) {
  into24<true>(d, s, n, [](int dc, int sc, int sA) { return clamp255(dc + ((sc * sA) >> 8)); });
}
void Add24To24Alpha(uint8_t* d, const uint8_t* s, int n, int, int a) {
  into24<false>(d, s, n, [a](int dc, int sc, int) { return clamp255(dc + ((a * sc) >> 8)); });
}
void Add24To24(uint8_t* d, const uint8_t* s, int n, int, int) {
  into24<false>(d, s, n, [](int dc, int sc, int) { return clamp255(dc + sc); });
}

}  // namespace scalar_rows
