// The software draw of a bitmap layer: resampling into a screen-aligned
// composite and blending that onto the render target.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "display/layer.h"
#include "graphics/blend_modes.h"
#include "graphics/pixel_kernels.h"

namespace {

int64_t fixed(double v) { return static_cast<int64_t>(std::floor(v * 65536.0)); }

// Bilinear weights of 8-bit fractions that sum to 65536, so that a sample on
// a texel centre copies that texel exactly.
inline int lerp4(int s00, int s10, int s01, int s11, int fx, int fy) {
  const int top = s00 * (256 - fx) + s10 * fx;
  const int bottom = s01 * (256 - fx) + s11 * fx;
  return (top * (256 - fy) + bottom * fy + 32768) >> 16;
}

inline uint32_t colourAt(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

}  // namespace

void CLayer::updateComposite(const CMatrix2D& world, int dirtyFlags, bool smooth) {
  if (!surface_ || getScaleX() <= 0 || getScaleY() <= 0 || !isVisible()) return;
  ISurface* mask = onePassRule_ ? maskSurface_.get() : activeMask();
  const bool edited = composite_ != surface_ && (compositeSourceVersion_ != surface_->getVersion() ||
                                                 compositeMaskVersion_ != (mask != nullptr ? mask->getVersion() : 0));
  if (edited) dirtyFlags |= DIRTY_REDRAW;
  // A masked colour-key layer carries its key in the composite's alpha.
  if (composite_ && composite_ != surface_ && compositeKey_ != keyInComposite()) dirtyFlags |= DIRTY_REDRAW;
  if (!matrixChanged_ && (dirtyFlags & DIRTY_REDRAW) == 0) return;
  const bool useClip = getClipRect().getWidth() != 0 && getClipRect().getHeight() != 0;
  const int w = useClip ? getClipRect().getWidth() : surface_->getWidth();
  const int h = useClip ? getClipRect().getHeight() : surface_->getHeight();
  // The composite covers the target pixels whose centres lie inside the
  // transformed content rectangle, as a rasteriser places a quad; for an
  // untransformed layer that is exactly its position and size, also left of
  // or above the target's edge.
  const PointF corners[4] = {world.transformPoint(0, 0), world.transformPoint(static_cast<float>(w), 0),
                             world.transformPoint(0, static_cast<float>(h)),
                             world.transformPoint(static_cast<float>(w), static_cast<float>(h))};
  float minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
  for (const PointF& p : corners) {
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
  }
  const auto first = [](float lo) { return static_cast<int>(std::ceil(static_cast<double>(lo) - 0.5)); };
  compositeRect_ = CRect(first(minX), first(minY), first(maxX) - 1, first(maxY) - 1, false);
  matrixChanged_ = false;
  // A layer that only moved reuses its picture at the new place; one that
  // turned or scaled, by itself or with its parent, needs it made again.
  if (composite_ && !compositeClipped_ && (dirtyFlags & DIRTY_REDRAW) == 0 && world.equals(compositeMatrix_, true))
    return;
  compositeClipped_ = false;
  compositeMatrix_ = world;
  bool transform = world.hasScaleOrRotation();
  if (!transform && (useClip || maskSurface_)) {
    transform = true;
    smooth = false;
  }
  if (!transform) {
    composite_ = surface_;
    return;
  }
  if (composeMasked(world)) {
    if (onePassRule_) {
      // The general way needs the rule-alpha surface after all.
      onePassRule_ = false;
      updateRuleAlpha();
      mask = activeMask();
    }
    if (buildResampled(world, smooth)) composite_.reset();
  }
  compositeSourceVersion_ = surface_->getVersion();
  compositeMaskVersion_ = mask != nullptr ? mask->getVersion() : 0;
  compositeKey_ = keyInComposite();
}

int64_t CLayer::keyInComposite() const {
  if (!maskSurface_ || blendModeDrawn(getMode(), true) == getMode()) return -1;
  return static_cast<uint32_t>(colorKey_) & 0xFFFFFFu;
}

namespace {

// What resampling reads: the window of the picture it samples (its clip, or
// the whole picture), the mask that cuts its alpha, and the colour key that
// becomes alpha for a masked colour-key layer (-1: none).
struct ResampleSource {
  ISurface& picture;
  ISurface* mask;
  int64_t key;
  bool opaque;  // a 24-bit picture, opaque inside its window
  int winL, winT, winR, winB;
  int bpp;
  int maskStep, maskOffset;  // a 32-bit mask (the OpenGL layer's) counts by its alpha byte

  uint8_t keyed(const uint8_t* p) const { return colourAt(p) == key ? 0 : 255; }
  int maskAt(int x, int y) const { return mask->getLine(y)[x * maskStep + maskOffset]; }

  void nearest(int sx, int sy, uint8_t* out) const {
    const uint8_t* p = picture.getLine(sy) + sx * bpp;
    std::copy(p, p + bpp, out);
    if (opaque) out[3] = 255;
    if (key >= 0) out[3] = keyed(p);
    if (mask != nullptr) out[3] = static_cast<uint8_t>((out[3] * (maskAt(sx, sy) + 1)) >> 8);
  }

  // Taps half a texel back from the sample point (16.16), clamped to the window.
  void bilinear(int64_t u, int64_t v, uint8_t* out) const {
    const int64_t bu = u - 0x8000, bv = v - 0x8000;
    const int fx = static_cast<int>((bu >> 8) & 255), fy = static_cast<int>((bv >> 8) & 255);
    const int x0 = static_cast<int>(std::clamp<int64_t>(bu >> 16, winL, winR));
    const int x1 = static_cast<int>(std::clamp<int64_t>((bu >> 16) + 1, winL, winR));
    const int y0 = static_cast<int>(std::clamp<int64_t>(bv >> 16, winT, winB));
    const int y1 = static_cast<int>(std::clamp<int64_t>((bv >> 16) + 1, winT, winB));
    const uint8_t* r0 = picture.getLine(y0);
    const uint8_t* r1 = picture.getLine(y1);
    for (int c = 0; c < bpp; ++c)
      out[c] = static_cast<uint8_t>(lerp4(r0[x0 * bpp + c], r0[x1 * bpp + c], r1[x0 * bpp + c], r1[x1 * bpp + c], fx, fy));
    if (opaque) out[3] = 255;
    if (key >= 0)
      out[3] = static_cast<uint8_t>(
          lerp4(keyed(r0 + x0 * bpp), keyed(r0 + x1 * bpp), keyed(r1 + x0 * bpp), keyed(r1 + x1 * bpp), fx, fy));
    if (mask != nullptr) {
      const int m = lerp4(maskAt(x0, y0), maskAt(x1, y0), maskAt(x0, y1), maskAt(x1, y1), fx, fy);
      out[3] = static_cast<uint8_t>((out[3] * (m + 1)) >> 8);
    }
  }
};

// Fills `composite`, which covers `rect` of the target, with the picture seen
// through the inverse world matrix; each composite pixel is sampled at its
// centre, and what falls outside the window is transparent.
void resample(const ResampleSource& src, const CMatrix2D& inv, const CRect& rect, bool smooth, CSurface& composite) {
  const PointF start = inv.transformPoint(static_cast<float>(rect.getX()) + 0.5f, static_cast<float>(rect.getY()) + 0.5f);
  const int64_t du = fixed(inv.m00), dv = fixed(inv.m10);
  const int64_t rowU = fixed(inv.m01), rowV = fixed(inv.m11);
  int64_t u0 = fixed(static_cast<double>(start.x()) + src.winL), v0 = fixed(static_cast<double>(start.y()) + src.winT);
  const int outBpp = composite.getBytesPerPixel();
  for (int j = 0; j < rect.getHeight(); ++j, u0 += rowU, v0 += rowV) {
    uint8_t* out = composite.getLine(j);
    int64_t u = u0, v = v0;
    for (int i = 0; i < rect.getWidth(); ++i, u += du, v += dv, out += outBpp) {
      const int64_t sx = u >> 16, sy = v >> 16;
      if (sx < src.winL || sx > src.winR || sy < src.winT || sy > src.winB) {
        std::fill(out, out + outBpp, 0);
      } else if (!smooth) {
        src.nearest(static_cast<int>(sx), static_cast<int>(sy), out);
      } else {
        src.bilinear(u, v, out);
      }
    }
  }
}

}  // namespace

bool CLayer::clipCompositeToTarget() {
  ISurface* target = renderer_ ? renderer_->getRenderTarget() : nullptr;
  const int targetW = target != nullptr ? target->getWidth() : INT32_MAX;
  const int targetH = target != nullptr ? target->getHeight() : INT32_MAX;
  CRect rect = compositeRect_;
  if (!rect.hasArea() || rect.getRight() < 0 || rect.getBottom() < 0 || rect.getX() > targetW - 1 ||
      rect.getY() > targetH - 1) {
    // Nothing of it is visible: no picture until it comes back.
    compositeClipped_ = true;
    return true;
  }
  if (rect.getX() < 0) rect.setLeft(0), compositeClipped_ = true;
  if (rect.getY() < 0) rect.setTop(0), compositeClipped_ = true;
  if (rect.getRight() > targetW - 1) rect.setRight(targetW - 1), compositeClipped_ = true;
  if (rect.getBottom() > targetH - 1) rect.setBottom(targetH - 1), compositeClipped_ = true;
  compositeRect_ = rect;
  return false;
}

bool CLayer::buildResampled(const CMatrix2D& world, bool smooth) {
  (void)world;
  if (clipCompositeToTarget()) return true;
  const CRect rect = compositeRect_;
  ISurface& source = *surface_;
  ISurface* mask = activeMask();
  const ISurface::PIXEL_BITS bits = source.getPixelBits();
  // A transformed or masked 24-bit picture needs alpha for its corners and
  // its mask: it is composed as 32-bit, opaque inside the source.
  const bool opaqueSource = bits == ISurface::PIXEL_BITS_24;
  const ISurface::PIXEL_BITS compositeBits = opaqueSource ? ISurface::PIXEL_BITS_32 : bits;
  auto composite = std::make_shared<CSurface>();
  if (composite->create(rect.getWidth(), rect.getHeight(), compositeBits, 0)) return true;

  const bool useClip = getClipRect().getWidth() != 0 && getClipRect().getHeight() != 0;
  const int maskStep = mask != nullptr ? mask->getBytesPerPixel() : 1;
  // A masked colour-key layer: the key becomes the alpha (transparent where
  // the colour matches, else opaque, whatever alpha the picture had), which
  // the mask then cuts, and the layer blends as normal.
  const ResampleSource src{source,
                           mask,
                           mask != nullptr ? keyInComposite() : -1,
                           opaqueSource,
                           useClip ? getClipRect().getX() : 0,
                           useClip ? getClipRect().getY() : 0,
                           useClip ? getClipRect().getRight() : source.getWidth() - 1,
                           useClip ? getClipRect().getBottom() : source.getHeight() - 1,
                           source.getBytesPerPixel(),
                           maskStep,
                           maskStep - 1};
  source.lockForReading();
  if (mask != nullptr) mask->lockForReading();
  resample(src, inverseWorldMatrix_, rect, smooth, *composite);
  if (mask != nullptr) mask->unlockForReading();
  source.unlockForReading();
  composite_ = std::move(composite);
  return false;
}

bool CLayer::fitsOnePass(const CMatrix2D& world) const {
  ISurface* target = renderer_ ? renderer_->getRenderTarget() : nullptr;
  if (!surface_ || !maskSurface_ || target == nullptr || world.hasScaleOrRotation() || world.m00 < 0 ||
      world.m11 < 0)
    return false;
  if (getClipRect().getWidth() != 0 && getClipRect().getHeight() != 0) return false;
  const ISurface::PIXEL_BITS bits = surface_->getPixelBits();
  if (bits != ISurface::PIXEL_BITS_24 && bits != ISurface::PIXEL_BITS_32) return false;
  if (world.tx != std::floor(world.tx) || world.ty != std::floor(world.ty)) return false;
  const int x = static_cast<int>(world.tx), y = static_cast<int>(world.ty);
  const int w = surface_->getWidth(), h = surface_->getHeight();
  if (x < 0 || y < 0 || x + w > target->getWidth() || y + h > target->getHeight()) return false;
  return maskSurface_->getWidth() >= w && maskSurface_->getHeight() >= h;
}

bool CLayer::composeMasked(const CMatrix2D& world) {
  if (!fitsOnePass(world)) return true;
  ISurface* mask = onePassRule_ ? maskSurface_.get() : activeMask();
  if (mask == nullptr) return true;
  ISurface& source = *surface_;
  const ISurface::PIXEL_BITS bits = source.getPixelBits();
  const CRect& rect = compositeRect_;
  if (rect.getX() != static_cast<int>(world.tx) || rect.getY() != static_cast<int>(world.ty) ||
      rect.getWidth() != source.getWidth() || rect.getHeight() != source.getHeight())
    return true;
  const int maskStep = mask->getBytesPerPixel();
  if (mask->getWidth() < rect.getWidth() || mask->getHeight() < rect.getHeight()) return true;
  // A composite still recorded for a frame being shown must stay as it is.
  std::shared_ptr<ISurface> composite = composite_;
  if (!composite || composite == surface_ || composite.use_count() > 2 ||
      composite->getWidth() != rect.getWidth() || composite->getHeight() != rect.getHeight() ||
      composite->getPixelBits() != ISurface::PIXEL_BITS_32) {
    composite = std::make_shared<CSurface>();
    if (composite->create(rect.getWidth(), rect.getHeight(), ISurface::PIXEL_BITS_32, 0)) return true;
  }
  const int maskOffset = maskStep - 1;
  const bool opaque = bits == ISurface::PIXEL_BITS_24;
  // The colour key as alpha, as buildResampled makes it.
  const int64_t key = keyInComposite();
  std::array<uint8_t, 256> opaqueRuleAlpha;
  if (onePassRule_)
    for (int g = 0; g < 256; ++g) opaqueRuleAlpha[g] = static_cast<uint8_t>((255 * (ruleTable_[g] + 1)) >> 8);
  source.lockForReading();
  mask->lockForReading();
  composite->lock();
  for (int y = 0; y < rect.getHeight(); ++y) {
    const uint8_t* from = source.getLine(y);
    const uint8_t* m = mask->getLine(y) + maskOffset;
    uint8_t* out = composite->getLine(y);
    // As the resampler does at whole pixels: the colour bytes, then the
    // alpha (opaque for 24-bit) times the mask level plus one over 256.
    if (onePassRule_ && opaque && maskStep == 1 && key < 0) {
      // The rule levels through the table and the opaque alpha in one
      // lookup.
      for (int x = 0; x < rect.getWidth(); ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, from + 4 * x, 4);
        pixel = (pixel & 0x00FFFFFFu) | (static_cast<uint32_t>(opaqueRuleAlpha[m[x]]) << 24);
        std::memcpy(out + 4 * x, &pixel, 4);
      }
      continue;
    }
    for (int x = 0; x < rect.getWidth(); ++x, from += 4, out += 4, m += maskStep) {
      const int a = key >= 0 ? (colourAt(from) == key ? 0 : 255) : opaque ? 255 : from[3];
      const int level = onePassRule_ ? ruleTable_[*m] : *m;
      out[0] = from[0];
      out[1] = from[1];
      out[2] = from[2];
      out[3] = static_cast<uint8_t>((a * (level + 1)) >> 8);
    }
  }
  composite->unlock();
  mask->unlockForReading();
  source.unlockForReading();
  compositeClipped_ = false;
  composite_ = std::move(composite);
  return false;
}

void CLayer::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  if (!surface_ || !renderer_) return;
  onePassRule_ = vague_ >= 0 && maskSurface_ && fitsOnePass(world);
  if (onePassRule_) {
    // Only the table: the one pass reads the rule through it, and the
    // rule-alpha surface is made again whenever it is needed later.
    if (updateRuleTable()) dirtyFlags |= DIRTY_REDRAW;
    ruleMask_ = nullptr;
  } else {
    updateRuleAlpha();
  }
  if (onePassRule_ != lastOnePassRule_) dirtyFlags |= DIRTY_REDRAW;
  lastOnePassRule_ = onePassRule_;
  updateComposite(world, dirtyFlags, true);
  ISurface* target = renderer_->getRenderTarget();
  if (target == nullptr || !composite_) return;
  ISurface& composite = *composite_;
  const CRect placed(compositeRect_.getX(), compositeRect_.getY(), composite.getWidth(), composite.getHeight(), true);
  const CRect bounds(0, 0, target->getWidth(), target->getHeight(), true);
  // Source offsets are measured in the composite, target offsets in the target.
  const CBlitClip clip = clipBlitRects(placed, bounds);
  if (!clip.valid) return;
  const int a = static_cast<int>(std::floor(alpha + 0.5f));
  // The mask cuts the layer through the composite's alpha, in every mode
  // (blend_modes.h); a colour key is in that alpha too then.
  const bool masked = maskSurface_ != nullptr;
  const int mode = blendModeDrawn(getMode(), masked);
  if (renderer_->getTargetState() == RenderTargetState::FreshIntermediate) {
    // The first draw into a fresh intermediate picture: it starts empty
    // (transparent), and only an opaque normal 32-bit draw may replace the
    // pixels as they are; anything else blends onto the empty picture like
    // every later draw, so alpha, mode and 24-bit sources keep their sense.
    target->lock();
    target->clear();
    target->unlock();
    renderer_->setTargetState(RenderTargetState::DrawnIntermediate);
    if (composite.getPixelBits() == ISurface::PIXEL_BITS_32 && mode == MODE_NORMAL && a == 255) {
      copyPixels(*target, composite, clip);
      return;
    }
  }
  const ISurface::PIXEL_BITS sourceBits = composite.getPixelBits();
  const ISurface::PIXEL_BITS targetBits = target->getPixelBits();
  if (sourceBits == ISurface::PIXEL_BITS_8 || targetBits == ISurface::PIXEL_BITS_8) return;
  if (!renderer_->drawsBlendMode(getMode())) return;
  const BlendFunction blend = chooseBlendFunction(
      mode, targetBits == ISurface::PIXEL_BITS_32, blendsWithPixelAlpha(sourceBits == ISurface::PIXEL_BITS_32, masked), a);
  if (blend == nullptr) return;
  if (renderer_->deferBlend(blend, composite_, clip, colorKey_, a)) return;
  blend(*target, composite, clip, colorKey_, a);
}
