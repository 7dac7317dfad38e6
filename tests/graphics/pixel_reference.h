// The blend formulas written out plainly, one pixel at a time, with the real
// floating-point division: the yardstick the kernels are held against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "graphics/pixel_rows.h"

// One enumerator is produced per entry of the ORVENDA_BLEND_KERNELS list, in the list's order.
// Adding a kernel there therefore adds it here and to kernelName with no further edits.
enum class Kernel {
#define ORVENDA_KERNEL_ENUM(name) name,
  ORVENDA_BLEND_KERNELS(ORVENDA_KERNEL_ENUM)
#undef ORVENDA_KERNEL_ENUM
};

inline std::string kernelName(Kernel k) {
  switch (k) {
#define ORVENDA_KERNEL_NAME(name) \
  case Kernel::name:              \
    return #name;
    ORVENDA_BLEND_KERNELS(ORVENDA_KERNEL_NAME)
#undef ORVENDA_KERNEL_NAME
  }
  // Reached only for a value outside the enumerators, because each listed enumerator returns its
  // own name from the switch.
  return "?";
}

// The three predicates read the kernel's name, so they rely on the naming scheme: Normal24To32
// contains "To32" and counts as a target with alpha, while Normal32To24 does not.
inline bool targetHasAlpha(Kernel k) { return kernelName(k).find("To32") != std::string::npos; }
inline bool takesAlpha(Kernel k) {
  const std::string n = kernelName(k);
  // The size check keeps compare from running on names shorter than the suffix. ColorKeyTo24Alpha
  // ends in "Alpha" and takes alpha; ColorKeyTo24 does not.
  return n.size() > 5 && n.compare(n.size() - 5, 5, "Alpha") == 0;
}
// Passing 0 as the start makes rfind match only at position 0, so this is a prefix test.
inline bool takesKey(Kernel k) { return kernelName(k).rfind("ColorKey", 0) == 0; }

namespace reference {

// out receives every byte as an int before it is stored, so that callers can
// also see whether a result would wrap in the byte store.
inline void blendPixel(Kernel k, const uint8_t* d, const uint8_t* s, int key, int a, int out[4]) {
  // Out starts as a copy of the destination. Every case that skips work (key match, sA of 0, la of
  // 0) therefore leaves the pixel as it was, alpha included.
  for (int i = 0; i < 4; ++i) out[i] = d[i];
  const int sA = s[3];
  const int dA = d[3];
  // The key is compared against the first three source bytes, packed low byte first. The source
  // alpha byte never takes part.
  const int colour = s[0] | (s[1] << 8) | (s[2] << 16);
  // Only values of 256 and above are capped; anything lower is returned as it is.
  const auto clamp = [](int v) { return v >= 256 ? 255 : v; };
  // The kernels into a target with alpha that name la.
  enum Mode { Normal, Multiply, Screen, Add };
  const auto withAlpha = [&](int e, Mode mode) {
    // la is the resulting alpha. With dA 128 and e 64: (128*191)>>8 = 95, plus 64 gives 159.
    const int la = ((dA * (255 - e)) >> 8) + e;
    // la is 0 only when e is 0 and dA is 0 or 1, since (1*255)>>8 is 0. The pixel then keeps the
    // destination copy.
    if (la == 0) return;
    const float f = static_cast<float>(la / 255.0);
    for (int c = 0; c < 3; ++c) {
      // dp and sp are the destination and source channels premultiplied by their alpha, dividing
      // by 256 through the shift.
      const int dp = (d[c] * dA) >> 8;
      const int sp = (e * s[c]) >> 8;
      int n = 0;
      switch (mode) {
        case Normal: n = ((dp * (255 - e)) >> 8) + sp; break;
        case Multiply: n = ((dp * sp) >> 8) + (((255 - e) * dp) >> 8) + ((sp * (255 - dA)) >> 8); break;
        case Screen: n = ((sp * (255 - dp)) >> 8) + dp; break;
        case Add:
          n = ((e * ((std::min(d[c] + s[c], 255) * dA) >> 8)) >> 8) + (((255 - e) * dp) >> 8) + ((sp * (255 - dA)) >> 8);
          break;
      }
      // The premultiplied result is divided by la/255 and truncated. With n 50 and la 159:
      // 50/0.6235 ≈ 80.2, giving 80.
      out[c] = static_cast<int>(n / static_cast<double>(f));
    }
    out[3] = la;
  };
  // channels writes only the three colour bytes, so out[3] keeps the destination alpha from the
  // copy.
  const auto channels = [&](auto rule) {
    for (int c = 0; c < 3; ++c) out[c] = rule(d[c], s[c]);
  };
  const auto opaque = [&](auto rule) {
    channels(rule);
    out[3] = 255;
  };
  switch (k) {
    // The effective alpha combines both alphas. With a 128 and sA 200: 25600>>8 = 100.
    case Kernel::Normal32To32Alpha: withAlpha((a * sA) >> 8, Normal); break;
    case Kernel::Normal32To32: withAlpha(sA, Normal); break;
    // A 24-bit source uses only a; its s[3] byte is ignored.
    case Kernel::Normal24To32Alpha: withAlpha(a, Normal); break;
    // The source colour is copied and the target made opaque whatever its alpha was.
    case Kernel::Normal24To32: opaque([](int, int sc) { return sc; }); break;
    case Kernel::Normal32To24Alpha:
      // A source alpha of 0 leaves the destination alone. With dc 100, sc 200, a 128, sA 255:
      // (128*100)>>8 = 50, (50*255)>>8 = 49, result 149.
      if (sA != 0) channels([&](int dc, int sc) { return dc + ((((a * (sc - dc)) >> 8) * sA) >> 8); });
      break;
    case Kernel::Normal32To24:
      if (sA != 0) channels([&](int dc, int sc) { return dc + (((sc - dc) * sA) >> 8); });
      break;
    case Kernel::Normal24To24Alpha: channels([&](int dc, int sc) { return dc + ((a * (sc - dc)) >> 8); }); break;

    case Kernel::ColorKeyTo32Alpha:
      // Colour-key kernels skip pixels whose colour equals key; the others blend with a alone.
      if (colour != key) withAlpha(a, Normal);
      break;
    case Kernel::ColorKeyTo32:
      if (colour != key) opaque([](int, int sc) { return sc; });
      break;
    case Kernel::ColorKeyTo24Alpha:
      if (colour != key) channels([&](int dc, int sc) { return dc + ((a * (sc - dc)) >> 8); });
      break;
    case Kernel::ColorKeyTo24:
      if (colour != key) channels([](int, int sc) { return sc; });
      break;

    case Kernel::Multiply32To32Alpha: withAlpha((a * sA) >> 8, Multiply); break;
    case Kernel::Multiply32To32: withAlpha(sA, Multiply); break;
    case Kernel::Multiply24To32Alpha: withAlpha(a, Multiply); break;
    case Kernel::Multiply24To32:
      // The destination colour, weighted by dA, is multiplied by the source. The source, weighted
      // by 255 − dA, is added on top.
      opaque([&](int dc, int sc) { return ((((dc * dA) >> 8) * sc) >> 8) + ((sc * (255 - dA)) >> 8); });
      break;
    case Kernel::Multiply32To24Alpha:
      if (sA != 0) channels([&](int dc, int sc) { return (dc * (255 - ((((a * (255 - sc)) >> 8) * sA) >> 8))) >> 8; });
      break;
    case Kernel::Multiply32To24:
      // Shifting by 8 loses a step: with sc 255 and dc 200 the result is (200*255)>>8 = 199.
      if (sA != 0) channels([&](int dc, int sc) { return (dc * (255 - (((255 - sc) * sA) >> 8))) >> 8; });
      break;
    case Kernel::Multiply24To24Alpha:
      channels([&](int dc, int sc) { return (dc * (255 - ((a * (255 - sc)) >> 8))) >> 8; });
      break;
    // White on white gives (255*255)>>8 = 254, not 255.
    case Kernel::Multiply24To24: channels([](int dc, int sc) { return (dc * sc) >> 8; }); break;

    case Kernel::Screen32To32Alpha: withAlpha((a * sA) >> 8, Screen); break;
    case Kernel::Screen32To32: withAlpha(sA, Screen); break;
    case Kernel::Screen24To32Alpha: withAlpha(a, Screen); break;
    case Kernel::Screen24To32:
      opaque([&](int dc, int sc) {
        const int dp = (dc * dA) >> 8;
        return clamp(dp + ((sc * (255 - dp)) >> 8));
      });
      break;
    case Kernel::Screen32To24Alpha:
      if (sA != 0) channels([&](int dc, int sc) {
          const int t = (((a * sc) >> 8) * sA) >> 8;
          return clamp(dc + t - ((t * dc) >> 8));
        });
      break;
    case Kernel::Screen32To24:
      if (sA != 0) channels([&](int dc, int sc) {
          const int t = (sc * sA) >> 8;
          return clamp(dc + t - ((t * dc) >> 8));
        });
      break;
    case Kernel::Screen24To24Alpha:
      channels([&](int dc, int sc) {
        const int t = (a * sc) >> 8;
        return clamp(dc + t - ((t * dc) >> 8));
      });
      break;
    // Clamping matters here: with dc = sc = 255, 255+255−254 = 256, which clamp turns into 255.
    case Kernel::Screen24To24: channels([&](int dc, int sc) { return clamp(dc + sc - ((sc * dc) >> 8)); }); break;

    case Kernel::Add32To32Alpha: withAlpha((a * sA) >> 8, Add); break;
    case Kernel::Add32To32: withAlpha(sA, Add); break;
    case Kernel::Add24To32Alpha: withAlpha(a, Add); break;
    case Kernel::Add24To32:
      opaque([&](int dc, int sc) { return ((std::min(dc + sc, 255) * dA) >> 8) + ((sc * (255 - dA)) >> 8); });
      break;
    case Kernel::Add32To24Alpha:
      if (sA != 0) channels([&](int dc, int sc) { return clamp(dc + ((((a * sc) >> 8) * sA) >> 8)); });
      break;
    case Kernel::Add32To24:
      if (sA != 0) channels([&](int dc, int sc) { return clamp(dc + ((sc * sA) >> 8)); });
      break;
    case Kernel::Add24To24Alpha: channels([&](int dc, int sc) { return clamp(dc + ((a * sc) >> 8)); }); break;
    // The sum saturates, for example 200 + 100 becomes 255.
    case Kernel::Add24To24: channels([&](int dc, int sc) { return clamp(dc + sc); }); break;
  }
}

}  // namespace reference
