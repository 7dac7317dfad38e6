#include "display/gpu_layer.h"

#include <cmath>
#include <cstring>

#include "graphics/renderer.h"

// A null surface gives a default extent, which onDraw treats as nothing to draw.
CGpuLayer::CTextureExtent CGpuLayer::CTextureExtent::of(const IQuadRenderer& renderer, ISurface* surface) {
  return surface != nullptr ? of(*surface, renderer.textureOf(*surface)) : CTextureExtent();
}

CGpuLayer::CTextureExtent CGpuLayer::CTextureExtent::of(ISurface& surface,
                                                        const IQuadRenderer::CTexture& texture) {
  CTextureExtent extent;
  extent.texture = &surface;
  extent.width = surface.getWidth();
  extent.height = surface.getHeight();
  extent.textureWidth = texture.width;
  extent.textureHeight = texture.height;
  return extent;
}

CGpuLayer::CGpuLayer(std::shared_ptr<IGraphicsRenderer> renderer)
    : CLayer(renderer), quads_(renderer ? renderer->getQuadRenderer() : nullptr) {}

std::shared_ptr<IDisplayObject> CGpuLayer::clone(bool copyState) const {
  if (copyState) return std::shared_ptr<CGpuLayer>(new CGpuLayer(*this));
  // A fresh clone keeps only the renderer, so it draws on the same device.
  return std::make_shared<CGpuLayer>(sharedRenderer());
}

IQuadRenderer::CQuad CGpuLayer::makeQuad(const CMatrix2D& world, float alpha, int mode, const CRect& clip,
                                         const CTextureExtent& picture, const CTextureExtent& second) {
  IQuadRenderer::CQuad quad;
  // A clip with zero width or height means the whole picture.
  const bool useClip = clip.getWidth() != 0 && clip.getHeight() != 0;
  const int left = useClip ? clip.getX() : 0;
  const int top = useClip ? clip.getY() : 0;
  const int w = useClip ? clip.getWidth() : picture.width;
  const int h = useClip ? clip.getHeight() : picture.height;
  // Coordinates are divided by the texture size, which may exceed the picture size; a size of 0
  // gives 0 instead of a division by zero.
  const auto ratio = [](int value, int size) {
    return size > 0 ? static_cast<float>(value) / static_cast<float>(size) : 0.0f;
  };
  // The renderer's pixel centres sit at half coordinates already: the
  // corners go where the matrix puts them, unshifted.
  const float xs[4] = {0, static_cast<float>(w), static_cast<float>(w), 0};
  const float ys[4] = {0, 0, static_cast<float>(h), static_cast<float>(h)};
  const bool withSecond = second.present();
  // With a clip the mask samples the same rectangle as the picture; without one it spans its own
  // size.
  const int secondW = useClip ? w : second.width;
  const int secondH = useClip ? h : second.height;
  for (int i = 0; i < 4; ++i) {
    IQuadRenderer::CVertex& v = quad.corners[i];
    const PointF p = world.transformPoint(xs[i], ys[i]);
    v.x = p.x();
    v.y = p.y();
    // Corners run top-left, top-right, bottom-right, bottom-left, matching xs and ys.
    const bool right = i == 1 || i == 2;
    const bool bottom = i >= 2;
    // With a clip at x 10 and width 20 on a 64-wide texture, the left corners get u 10/64 =
    // 0.15625 and the right ones 30/64 = 0.46875.
    v.u = ratio(left + (right ? w : 0), picture.textureWidth);
    v.v = ratio(top + (bottom ? h : 0), picture.textureHeight);
    if (withSecond) {
      v.u1 = ratio(left + (right ? secondW : 0), second.textureWidth);
      v.v1 = ratio(top + (bottom ? secondH : 0), second.textureHeight);
    }
  }
  quad.texture = picture.texture;
  quad.secondTexture = withSecond ? second.texture : nullptr;
  // Alpha is on the 0..255 scale here; 127.5 rounds to 128.
  quad.alpha = static_cast<int>(std::floor(alpha + 0.5f));
  quad.blendMode = mode;
  // Linear filtering is asked for only when the matrix scales or rotates.
  quad.linear = world.hasScaleOrRotation();
  return quad;
}

// True on failure; the copy is then left as it was and textureFor clears it.
bool CGpuLayer::makeCopy(ISurface& surface, CCopy& copy, bool bakeKey) {
  // A render target keeps its pixels on the graphics side only.
  CSurface downloaded;
  ISurface* source = &surface;
  if (quads_->textureOf(surface).renderTarget) {
    if (quads_->download(surface, downloaded)) return true;
    source = &downloaded;
  }
  // Baking needs 32 bits to hold the alpha byte.
  const ISurface::PIXEL_BITS bits = bakeKey ? ISurface::PIXEL_BITS_32 : source->getPixelBits();
  // A new texture each time: a clone of this layer may still draw the old
  // one.
  std::shared_ptr<ISurface> made = renderer()->createSurface();
  if (!made || made->create(source->getWidth(), source->getHeight(), bits, 0)) return true;
  // The key's low 24 bits are compared with bytes 0, 1 and 2 read as low, middle and high.
  const uint32_t key = static_cast<uint32_t>(getColorKey()) & 0xFFFFFF;
  const size_t rowBytes = static_cast<size_t>(source->getWidth()) * static_cast<size_t>(made->getBytesPerPixel());
  source->lockForReading();
  made->lock();
  for (int y = 0; y < source->getHeight(); ++y) {
    const uint8_t* from = source->getLine(y);
    uint8_t* to = made->getLine(y);
    if (from == nullptr || to == nullptr) continue;
    std::memcpy(to, from, rowBytes);
    if (!bakeKey) continue;
    // The key becomes the alpha: transparent where the colour matches, else
    // opaque (whatever alpha the picture had).
    for (int x = 0; x < source->getWidth(); ++x) {
      uint8_t* p = to + 4 * x;
      const uint32_t rgb = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16;
      // With key 0xFF00FF a pixel whose bytes are FF, 00, FF gets alpha 0; every other pixel gets
      // 255.
      p[3] = rgb == key ? 0 : 255;
    }
  }
  made->unlock();
  source->unlockForReading();
  copy.copy = std::move(made);
  copy.from = &surface;
  copy.version = surface.getVersion();
  copy.key = getColorKey();
  copy.baked = bakeKey;
  // Counts every private copy this layer has made.
  ++privateCopies_;
  return false;
}

CGpuLayer::CTextureExtent CGpuLayer::textureFor(ISurface& surface, CCopy& copy, bool bakeKey,
                                                bool forceBake) {
  const IQuadRenderer::CTexture texture = quads_->textureOf(surface);
  if (!bakeKey && texture.drawable) {
    // The surface's own texture is drawn, so any earlier private copy is dropped.
    copy = CCopy();
    return CTextureExtent::of(surface, texture);
  }
  // The colour key is baked into a copy: the surface itself may be shared
  // through the cache with layers that show it unkeyed. A render target
  // changes without counting writes: its copy is never taken as current.
  const bool current = copy.copy && !forceBake && !texture.renderTarget && copy.from == &surface &&
                       copy.version == surface.getVersion() && copy.baked == bakeKey &&
                       (!bakeKey || copy.key == getColorKey());
  // If copying fails the extent is empty and onDraw draws nothing.
  if (!current && makeCopy(surface, copy, bakeKey)) {
    copy = CCopy();
    return CTextureExtent();
  }
  return CTextureExtent::of(*quads_, copy.copy.get());
}

void CGpuLayer::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  if (quads_ == nullptr || renderer()->getTargetState() != RenderTargetState::BackBuffer) {
    // An intermediate target is composed in its processor copy.
    if (softwareRedrawPending_) dirtyFlags |= DIRTY_REDRAW;
    softwareRedrawPending_ = false;
    CLayer::onDraw(world, alpha, dirtyFlags);
    return;
  }
  // Remembered for the next software pass.
  if ((dirtyFlags & DIRTY_REDRAW) != 0) softwareRedrawPending_ = true;
  updateRuleAlpha();
  const std::shared_ptr<ISurface> surface = getSurface();
  // An 8-bit picture has no colour to show, as in software.
  if (!surface || surface->getPixelBits() == ISurface::PIXEL_BITS_8) return;
  const bool keyed = getMode() == MODE_COLORKEY;
  const CTextureExtent picture =
      textureFor(*surface, private_, keyed, keyed && (dirtyFlags & DIRTY_COLORKEY) != 0);
  // Cleared in every mode so a stale bit cannot force a later rebake.
  clearDirtyFlags(DIRTY_COLORKEY);
  if (picture.texture == nullptr) return;
  CTextureExtent second;
  if (ISurface* mask = activeMask()) {
    // The mask is never keyed, and its own texture is used whenever it is drawable.
    second = textureFor(*mask, privateMask_, false, false);
  } else {
    // Without a mask the private mask copy is released.
    privateMask_ = CCopy();
  }
  quads_->drawQuad(makeQuad(world, alpha, getMode(), getClipRect(), picture, second));
}
