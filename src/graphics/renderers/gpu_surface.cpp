#include "graphics/renderers/gpu_surface.h"

// The OpenGL functions are defined by the platform layer, which opens
// libepoxy to find them when the renderer starts.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "graphics/renderers/gpu_renderer.h"
#include "graphics/picture_budget.h"

namespace {

struct CTextureFormat {
  GLint internal;
  GLenum format;
};

CTextureFormat textureFormat(ISurface::PIXEL_BITS bits) {
  // Four-byte pixels are blue, green, red, alpha in memory: GL_BGRA bytes.
  if (bits == ISurface::PIXEL_BITS_8) return {GL_R8, GL_RED};
  return {GL_RGBA8, GL_BGRA};
}

int powerOfTwoAtLeast(int size) {
  int rounded = 2;
  while (rounded < size) rounded *= 2;
  return rounded;
}

void drainErrors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

CGpuSurface::CGpuSurface(std::shared_ptr<CGpuRenderer> renderer) : renderer_(std::move(renderer)) { touch(); }

CGpuSurface::~CGpuSurface() {
  touch();
  releaseTexture();
  if (renderer_ != nullptr) {
    renderer_->removeRenderTarget(this);
    renderer_->forgetCopyRelease(this);
    // The renderer must not keep drawing into a surface that is gone.
    if (renderer_->getRenderTarget() == this) renderer_->setRenderTarget(nullptr);
  }
}

void CGpuSurface::touch() {
  // One counter for every surface of the process: a stamp names one
  // surface's one picture.
  static std::atomic<uint64_t> next{0};
  stamp_ = ++next;
  if (pendingRead_ && renderer_ != nullptr) renderer_->drawPendingScene();
}

void CGpuSurface::releaseTexture() {
  if ((texture_ != 0 || framebuffer_ != 0) && renderer_ != nullptr && !renderer_->makeCurrent()) {
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_ != 0) glDeleteTextures(1, &texture_);
  }
  texture_ = 0;
  framebuffer_ = 0;
  CPictureBudget::giveBack(textureBytes_);
  textureBytes_ = 0;
}

void CGpuSurface::markChanged(int top, int bottom) {
  touch();
  if (changedTop_ >= changedBottom_) {
    changedTop_ = top;
    changedBottom_ = bottom;
    return;
  }
  changedTop_ = std::min(changedTop_, top);
  changedBottom_ = std::max(changedBottom_, bottom);
}

bool CGpuSurface::create(int width, int height, PIXEL_BITS bits, int flags) {
  touch();
  releaseTexture();
  changedTop_ = changedBottom_ = 0;
  readOnly_ = false;
  // A new picture: whether it stays still is asked anew.
  economized_ = false;
  copyReleased_ = false;
  if (renderer_ != nullptr) renderer_->forgetCopyRelease(this);
  width_ = height_ = 0;
  textureWidth_ = textureHeight_ = 0;
  (void)CSurface::create(0, 0, PIXEL_BITS_32, 0);  // emptying cannot fail
  if (renderer_ == nullptr || bits < PIXEL_BITS_8 || bits > PIXEL_BITS_32 || width < 0 || height < 0)
    return true;

  const bool renderTarget = (flags & kRenderTarget) != 0;
  if (renderTarget) {
    // A reset releases and re-creates every render target through these;
    // they are kept even when the texture cannot be made now, so that a
    // later reset tries again.
    renderer_->addRenderTarget(
        this, [this] { releaseTexture(); },
        [this, width, height, bits, flags] { (void)create(width, height, bits, flags); });
  } else {
    renderer_->removeRenderTarget(this);
  }

  const bool rounded = renderer_->getPowerOfTwoTextures();
  const int textureWidth = rounded ? powerOfTwoAtLeast(width) : width;
  const int textureHeight = rounded ? powerOfTwoAtLeast(height) : height;
  if (renderer_->makeCurrent() || textureWidth > renderer_->getMaxTextureSize() ||
      textureHeight > renderer_->getMaxTextureSize()) {
    return true;
  }
  // The processor copy; a render target's pixels live on the graphics side
  // only, but the base keeps its format and flags.
  if (CSurface::create(renderTarget ? 0 : width, renderTarget ? 0 : height, bits, flags)) {
    (void)CSurface::create(0, 0, PIXEL_BITS_32, 0);  // emptying cannot fail
    return true;
  }
  width_ = width;
  height_ = height;
  if (textureWidth == 0 || textureHeight == 0) return false;
  // The texture is memory too (a software driver's, or the graphics
  // card's), on top of the processor copy.
  const size_t textureBytes = static_cast<size_t>(textureWidth) * static_cast<size_t>(textureHeight) *
                              static_cast<size_t>(getBytesPerPixel());
  if (CPictureBudget::take(textureBytes, width, height)) {
    width_ = height_ = 0;
    (void)CSurface::create(0, 0, PIXEL_BITS_32, 0);  // emptying cannot fail
    return true;
  }
  textureBytes_ = textureBytes;

  drainErrors();
  const CTextureFormat format = textureFormat(bits);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Rounded textures get zeros in the padding so that linear filtering at
  // the picture's edges never meets stray bytes.
  std::vector<uint8_t> zeros;
  if (textureWidth != width || textureHeight != height) {
    zeros.assign(static_cast<size_t>(textureWidth) * static_cast<size_t>(textureHeight) * getBytesPerPixel(),
                 0);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, format.internal, textureWidth, textureHeight, 0, format.format,
               GL_UNSIGNED_BYTE, zeros.empty() ? nullptr : zeros.data());
  if (bits == PIXEL_BITS_8) {
    // Alpha-only pictures sample as black with that alpha.
    const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else if (bits == PIXEL_BITS_24) {
    // Opaque pictures: whatever the fourth byte holds samples as alpha 1.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  bool failed = glGetError() != GL_NO_ERROR;
  if (!failed && renderTarget) {
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    failed = glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE;
    if (!failed) {
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // Back to whatever the renderer draws into.
    renderer_->setRenderTarget(renderer_->getRenderTarget());
  }
  if (failed) {
    releaseTexture();
    width_ = height_ = 0;
    (void)CSurface::create(0, 0, PIXEL_BITS_32, 0);  // emptying cannot fail
    return true;
  }
  textureWidth_ = textureWidth;
  textureHeight_ = textureHeight;
  if (!renderTarget) markChanged(0, height_);
  return false;
}

void CGpuSurface::economize() {
  if (isRenderTarget() || texture_ == 0) return;
  economized_ = true;
  if (copyReleased_ || renderer_ == nullptr) return;
  // Outside a frame no one holds a row: the picture goes up now and its
  // copy goes at once. A picture made for a scene not shown yet (a whole
  // next scene prepared behind the shown one, a scene a load builds) then
  // holds its texture alone, as it will once shown, instead of both until
  // it is first drawn.
  if (!renderer_->isInFrame() && !renderer_->makeCurrent()) {
    upload();
    if (!hasChangedRows()) {
      renderer_->forgetCopyRelease(this);
      releaseCopy();
      return;
    }
  }
  // Already up in the texture: the copy can go after this frame.
  if (!hasChangedRows()) renderer_->releaseCopyAfterFrame(this);
}

bool CGpuSurface::canDropCopy() const {
  return economized_ && !copyReleased_ && !hasChangedRows() && !isRenderTarget() && texture_ != 0;
}

void CGpuSurface::dropCopy() {
  // The base keeps the format and flags; its rows go. The picture stays as
  // it is: not a write.
  (void)CSurface::reallocateRows(0, 0);  // emptying cannot fail
  copyReleased_ = true;
}

void CGpuSurface::releaseCopy() {
  if (!canDropCopy()) return;
  // A group composed again frame after frame reads it again: it is not
  // read back for every frame.
  if (renderer_ != nullptr && composedInFrame_ != 0 && composedInFrame_ == renderer_->getFrameCount()) {
    renderer_->releaseCopyAfterFrame(this);
    return;
  }
  dropCopy();
}

template <class RowOf>
void CGpuSurface::readTexture(RowOf rowOf, uint8_t* packed) {
  const GLenum format = textureFormat(getPixelBits()).format;
  glBindTexture(GL_TEXTURE_2D, texture_);
  if (packed != nullptr && textureWidth_ == width_ && textureHeight_ == height_) {
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, packed);
    return;
  }
  // A padded texture comes back whole; only the picture's part is kept.
  const size_t bytesPerPixel = static_cast<size_t>(getBytesPerPixel());
  const size_t textureRow = static_cast<size_t>(textureWidth_) * bytesPerPixel;
  const size_t rowBytes = static_cast<size_t>(width_) * bytesPerPixel;
  std::vector<uint8_t> pixels(textureRow * static_cast<size_t>(textureHeight_));
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = rowOf(y);
    if (row != nullptr) std::memcpy(row, pixels.data() + textureRow * static_cast<size_t>(y), rowBytes);
  }
}

void CGpuSurface::bringBackCopy() {
  if (!copyReleased_) return;
  // Without the context (another thread holds it) the texture cannot be
  // read, and without memory there is nowhere to read it to: the surface
  // then shows no rows (getLine is null) and stays released, so that no
  // one reads or uploads rows that were never filled. Rows brought back
  // hold the same picture: not a write either.
  // A released copy has no rows, and a failed reallocation leaves none.
  if (renderer_ == nullptr || renderer_->makeCurrent() || CSurface::reallocateRows(width_, height_)) return;
  copyReleased_ = false;
  ++copyReadBacks_;
  readTexture([this](int y) { return CSurface::getLine(y); }, CSurface::getLine(0));
}

void CGpuSurface::noteRead() {
  if (!economized_ || renderer_ == nullptr || renderer_->getTargetState() == RenderTargetState::BackBuffer) return;
  const uint64_t frame = renderer_->getFrameCount();
  if (composedInFrame_ == frame) return;
  composedFrameAfterFrame_ = composedInFrame_ != 0 && composedInFrame_ + 1 == frame;
  composedInFrame_ = frame;
  renderer_->releaseCopyAfterFrame(this);
}

void CGpuSurface::unlockForReading() {
  const bool composing = readOnly_ && renderer_ != nullptr && renderer_->getTargetState() != RenderTargetState::BackBuffer &&
                         composedInFrame_ == renderer_->getFrameCount();
  readOnly_ = false;
  // Whoever reads the picture again in this composition reads it back
  // again: a group composed once does not hold the copies of all its
  // pictures at the same time.
  if (!composing || composedFrameAfterFrame_ || !canDropCopy()) return;
  renderer_->forgetCopyRelease(this);
  dropCopy();
}

uint8_t* CGpuSurface::getLine(int y) {
  bringBackCopy();
  uint8_t* row = CSurface::getLine(y);
  if (row != nullptr && readOnly_) noteRead();
  if (row != nullptr && !readOnly_) {
    // Edited in place: the picture is no longer still. Its copy stays, so
    // that the next edit does not wait for it to be read back again.
    if (economized_) {
      economized_ = false;
      if (renderer_ != nullptr) renderer_->forgetCopyRelease(this);
    }
    markChanged(y, y + 1);
  }
  return row;
}

int CGpuSurface::getPixel(const IPoint& p) {
  bringBackCopy();
  noteRead();
  const bool wasReadOnly = readOnly_;
  readOnly_ = true;
  const int value = CSurface::getPixel(p);
  readOnly_ = wasReadOnly;
  return value;
}

void CGpuSurface::fill(int value) {
  if (texture_ == 0) return;
  touch();
  if (!isRenderTarget()) {
    // Every pixel is written: a released copy is made anew, not read back
    // only to be overwritten. The picture stays as still as it was.
    if (copyReleased_) {
      // No memory: nothing to fill (no rows either), the texture keeps the
      // picture.
      if (CSurface::reallocateRows(width_, height_)) return;
      copyReleased_ = false;
    }
    CSurface::fill(value);
    markChanged(0, height_);
    return;
  }
  renderer_->setRenderTarget(this);
  if (renderer_->makeCurrent()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  const auto channel = [value](int shift) { return static_cast<float>((value >> shift) & 0xff) / 255.0f; };
  if (getPixelBits() == PIXEL_BITS_8) {
    glClearColor(channel(0), 0, 0, 0);
  } else {
    glClearColor(channel(16), channel(8), channel(0), channel(24));
  }
  glClear(GL_COLOR_BUFFER_BIT);
}

void CGpuSurface::upload() {
  if (!hasChangedRows()) return;
  const int top = changedTop_;
  const int rows = changedBottom_ - changedTop_;
  changedTop_ = changedBottom_ = 0;
  // Without rows (a released copy that could not come back) there is
  // nothing to send.
  const uint8_t* pixels = CSurface::getLine(top);
  if (texture_ == 0 || isRenderTarget() || pixels == nullptr || renderer_->makeCurrent()) return;
  const CTextureFormat format = textureFormat(getPixelBits());
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, width_, rows, format.format, GL_UNSIGNED_BYTE, pixels);
  // Only a picture still since its last write gets here economized (an
  // edit in place ends that). Not here: someone may hold a row right now
  // (this may run in the middle of a composition); the renderer lets the
  // copy go between frames.
  if (economized_) renderer_->releaseCopyAfterFrame(this);
}

bool CGpuSurface::download(ISurface& destination) {
  if (texture_ == 0 || renderer_->makeCurrent()) return true;
  upload();
  const PIXEL_BITS bits = getPixelBits();
  if (destination.create(width_, height_, bits, 0)) return true;
  destination.lock();
  // Row by row: the destination's rows are its own (another kind of surface
  // may track each one written).
  readTexture([&destination](int y) { return destination.getLine(y); }, nullptr);
  destination.unlock();
  return false;
}
