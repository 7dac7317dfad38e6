#include "display/layer_edit.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/rect.h"
#include "graphics/display_object_interface.h"
#include "graphics/pixel_kernels.h"
#include "graphics/renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"

namespace {

// The three weighted products of every byte value. Summed in the order red,
// green, blue they give exactly the doubles of r x wr + g x wg + b x wb: the
// products are the same, and so is every addition.
struct GrayTables {
  std::array<double, 256> red, green, blue;
  GrayTables() {
    for (int v = 0; v < 256; ++v) {
      red[v] = v * kGrayRed;
      green[v] = v * kGrayGreen;
      blue[v] = v * kGrayBlue;
    }
  }
};

const GrayTables& grayTables() {
  static const GrayTables tables;
  return tables;
}

inline double graySum(const GrayTables& t, uint32_t p) {
  return t.red[(p >> 16) & 0xFF] + t.green[(p >> 8) & 0xFF] + t.blue[p & 0xFF];
}

// The four bytes of a and b added each on its own, limited to 255: the low
// seven bits of every byte add without reaching the next byte, the top bits
// are added by exclusive or, and a byte whose top bit carried out is set to
// 255.
inline uint32_t addSaturated(uint32_t a, uint32_t b) {
  const uint32_t low = (a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu);
  const uint32_t top = (a ^ b) & 0x80808080u;
  const uint32_t carried = ((a & b) | (top & low)) & 0x80808080u;
  return (low ^ top) | ((carried >> 7) * 0xFFu);
}

// Runs rowEdit(row, n) over every row: the vector loop takes as many pixels
// as it can, and edit (one pixel) the rest.
template <class RowEdit, class Edit>
void forEachRow(ISurface& surface, RowEdit rowEdit, Edit edit) {
  const int width = surface.getWidth();
  const int height = surface.getHeight();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(surface.getLine(y));
    const int done = rowEdit(row, width);
    for (int x = done; x < width; ++x) row[x] = edit(row[x]);
  }
}

#if defined(__SSE2__)
// Four pixels at a time; the rest is left to the one-pixel edit.
template <class Vector>
int vectorRow(uint32_t* row, int n, Vector vector) {
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    auto* at = reinterpret_cast<__m128i*>(row + x);
    _mm_storeu_si128(at, vector(_mm_loadu_si128(at)));
  }
  return x;
}

// The grey sums of four pixels as two pairs of doubles, computed with the
// same multiplications and additions, in the same order, as graySum.
inline void graySums(__m128i p, __m128d& low, __m128d& high) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 16), byte);
  const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), byte);
  const __m128i b = _mm_and_si128(p, byte);
  const __m128d wr = _mm_set1_pd(kGrayRed), wg = _mm_set1_pd(kGrayGreen), wb = _mm_set1_pd(kGrayBlue);
  auto sum = [&](__m128i rr, __m128i gg, __m128i bb) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(rr), wr), _mm_mul_pd(_mm_cvtepi32_pd(gg), wg)),
                      _mm_mul_pd(_mm_cvtepi32_pd(bb), wb));
  };
  low = sum(r, g, b);
  high = sum(_mm_shuffle_epi32(r, 0x0E), _mm_shuffle_epi32(g, 0x0E), _mm_shuffle_epi32(b, 0x0E));
}

inline __m128i withAlphaOf(__m128i p, __m128i r, __m128i g, __m128i b) {
  const __m128i alpha = _mm_and_si128(p, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  return _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(r, 16)), _mm_or_si128(_mm_slli_epi32(g, 8), b));
}
#else
template <class Vector>
int vectorRow(uint32_t*, int, Vector) {
  return 0;
}
#endif

}  // namespace

LayerEditMode layerEditModeOf(const std::string& text) {
  if (text == "negative") return LayerEditMode::kNegative;
  if (text == "gray") return LayerEditMode::kGray;
  if (text == "sepia") return LayerEditMode::kSepia;
  if (text == "add") return LayerEditMode::kAdd;
  if (text == "multiply") return LayerEditMode::kMultiply;
  if (text == "blend") return LayerEditMode::kBlend;
  return LayerEditMode::kNone;
}

bool editSurfacePixels(ISurface& surface, LayerEditMode mode, uint32_t colour) {
  if (surface.getBytesPerPixel() != 4 || surface.getLine(0) == nullptr) return true;
  const GrayTables& t = grayTables();
  const auto gray = [&t](uint32_t p) {
    const auto g = static_cast<uint32_t>(static_cast<int>(graySum(t, p)));
    return (p & 0xFF000000u) | g << 16 | g << 8 | g;
  };
  const auto sepia = [&t](uint32_t p) {
    const auto g = static_cast<float>(graySum(t, p));
    const auto r = static_cast<uint32_t>(static_cast<int>(g * 240) >> 8);
    const auto gr = static_cast<uint32_t>(static_cast<int>(g * 200) >> 8);
    const auto b = static_cast<uint32_t>(static_cast<int>(g * 145) >> 8);
    return (p & 0xFF000000u) | r << 16 | gr << 8 | b;
  };
  const uint32_t cb = colour & 0xFF, cg = (colour >> 8) & 0xFF, cr = (colour >> 16) & 0xFF;
  const auto multiply = [=](uint32_t p) {
    const uint32_t b = ((p & 0xFF) * cb) >> 8;
    const uint32_t g = (((p >> 8) & 0xFF) * cg) >> 8;
    const uint32_t r = (((p >> 16) & 0xFF) * cr) >> 8;
    return (p & 0xFF000000u) | r << 16 | g << 8 | b;
  };
#if defined(__SSE2__)
  const __m128i colourBytes = _mm_set1_epi32(static_cast<int>(colour));
  // Alpha is multiplied by 256 and shifted back: it stays.
  const __m128i factors = _mm_setr_epi16(static_cast<int16_t>(cb), static_cast<int16_t>(cg), static_cast<int16_t>(cr),
                                         256, static_cast<int16_t>(cb), static_cast<int16_t>(cg),
                                         static_cast<int16_t>(cr), 256);
  const auto vectorNegative = [](__m128i p) { return _mm_xor_si128(p, _mm_set1_epi32(0x00FFFFFF)); };
  const auto vectorAdd = [colourBytes](__m128i p) { return _mm_adds_epu8(p, colourBytes); };
  const auto vectorMultiply = [factors](__m128i p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), factors), 8);
    const __m128i high = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), factors), 8);
    return _mm_packus_epi16(low, high);
  };
  const auto vectorGray = [](__m128i p) {
    __m128d low, high;
    graySums(p, low, high);
    const __m128i g = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
    return withAlphaOf(p, g, g, g);
  };
  const auto vectorSepia = [](__m128i p) {
    __m128d low, high;
    graySums(p, low, high);
    const __m128 g = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    const __m128i r = _mm_srai_epi32(_mm_cvttps_epi32(_mm_mul_ps(g, _mm_set1_ps(240))), 8);
    const __m128i gr = _mm_srai_epi32(_mm_cvttps_epi32(_mm_mul_ps(g, _mm_set1_ps(200))), 8);
    const __m128i b = _mm_srai_epi32(_mm_cvttps_epi32(_mm_mul_ps(g, _mm_set1_ps(145))), 8);
    return withAlphaOf(p, r, gr, b);
  };
#else
  const auto none = [](auto p) { return p; };
  const auto vectorNegative = none, vectorAdd = none, vectorMultiply = none, vectorGray = none, vectorSepia = none;
#endif
  const auto rows = [&surface](auto vector, auto edit) {
    forEachRow(surface, [&vector](uint32_t* row, int n) { return vectorRow(row, n, vector); }, edit);
  };
  switch (mode) {
    case LayerEditMode::kNegative:
      rows(vectorNegative, [](uint32_t p) { return p ^ 0x00FFFFFFu; });
      break;
    case LayerEditMode::kGray:
      rows(vectorGray, gray);
      break;
    case LayerEditMode::kSepia:
      rows(vectorSepia, sepia);
      break;
    case LayerEditMode::kAdd:
      rows(vectorAdd, [colour](uint32_t p) { return addSaturated(p, colour); });
      break;
    case LayerEditMode::kMultiply:
      rows(vectorMultiply, multiply);
      break;
    case LayerEditMode::kBlend:
    case LayerEditMode::kNone:
      break;
  }
  return false;
}

void blendImageOnto(ISurface& target, ISurface& image, int left, int top) {
  const CBlitClip clip = clipBlitRects(CRect(left, top, image.getWidth(), image.getHeight(), true),
                                       CRect(0, 0, target.getWidth(), target.getHeight(), true));
  if (!clip.valid) return;
  const ISurface::PIXEL_BITS to = target.getPixelBits();
  const ISurface::PIXEL_BITS from = image.getPixelBits();
  if (to == ISurface::PIXEL_BITS_24 && from == ISurface::PIXEL_BITS_24)
    copyPixels(target, image, clip);
  else if (to == ISurface::PIXEL_BITS_24 && from == ISurface::PIXEL_BITS_32)
    blendNormal32To24(target, image, clip);
  else if (to == ISurface::PIXEL_BITS_32 && from == ISurface::PIXEL_BITS_24)
    blendNormal24To32(target, image, clip);
  else if (to == ISurface::PIXEL_BITS_32 && from == ISurface::PIXEL_BITS_32)
    blendNormal32To32(target, image, clip);
}

bool makeLayerSurfacePrivate(ILayer& layer, CSurfaceManager* cache, IGraphicsRenderer& renderer) {
  const std::shared_ptr<ISurface> surface = layer.getSurface();
  if (!surface || cache == nullptr) return false;
  const int references = cache->getReferenceCount(surface.get());
  if (references > 1) {
    // Others still show the image: this layer edits a copy of its own. The
    // copy is made before the reference is given back, so a copy that cannot
    // be made changes nothing.
    std::shared_ptr<ISurface> copy = renderer.createSurface();
    if (!copy || copy->create(surface->getWidth(), surface->getHeight(), surface->getPixelBits(), 0)) return true;
    surface->lockForReading();
    copy->lock();
    // Rows of width x bytes per pixel: the source's pitch may be wider than
    // the copy's rows.
    const size_t rowBytes = static_cast<size_t>(surface->getWidth()) * static_cast<size_t>(surface->getBytesPerPixel());
    bool copied = true;
    for (int y = 0; y < surface->getHeight(); ++y) {
      const uint8_t* from = surface->getLine(y);
      uint8_t* to = copy->getLine(y);
      if (from == nullptr || to == nullptr) {
        copied = false;
        break;
      }
      std::memcpy(to, from, rowBytes);
    }
    copy->unlock();
    surface->unlockForReading();
    if (!copied) return true;
    // Setting a surface drops the mask; the copy has the mask's size, so the
    // same mask is taken again.
    const std::shared_ptr<ISurface> mask = layer.getMaskSurface();
    cache->release(surface.get());
    layer.setSurface(copy);
    if (mask) layer.setMaskSurface(mask);
    return false;
  }
  if (references == 1) {
    cache->release(surface.get());
    // Parked now: it leaves the cache so that the edit is never handed out
    // under the image's name.
    for (const auto& [name, parked] : cache->getParked()) {
      if (parked == surface) {
        const std::string found = name;
        cache->drop(found);
        break;
      }
    }
  }
  return false;
}
