// The OpenGL renderer's surface: a texture behind the ISurface interface.
//
// An ordinary surface keeps a copy of its pixels in processor memory (the
// CSurface it derives from) and lock, getLine and unlock work on that copy;
// every row handed out by getLine while the surface is not locked read-only
// is marked changed, and the changed rows go up to the texture before the
// texture is next drawn. Layer groups and the colour-key bake therefore write
// into these surfaces with the same software kernels as into memory ones.
//
// A render target (flags bit 0) is a texture with a framebuffer object and
// no processor copy: layers draw into it through the renderer, getLine is
// always null and its pixels are read back with download.
//
// A still picture (economize: a loaded image, a plain colour) gives up its
// processor copy once the texture holds all of it: economized between
// frames, it goes up and lets the copy go at once, so that it does not
// count twice in the picture budget until first drawn; economized during a
// frame, at the first frame begun after its texture got it all. Whoever
// asks for its pixels again (getLine, getPixel) gets a copy read back from
// the texture, which then stays until the picture is filled or economized
// again; but a copy read for a group's picture (composed in software while
// an intermediate target is selected) goes as soon as that read ends, unless
// the picture was read for a composition in the frame before as well: only
// a group composed again frame after frame keeps the copies, until the
// first frame begun after one that did not read them. A group composed once
// (shown, faded, moved) thus brings back one copy at a time and its
// pictures count once, as they count drawn one by one. A
// picture written through a write lock is no longer still: it keeps its
// copy from then on (until economized again), so that a picture edited
// again and again is not read back for every edit. A fill writes every
// pixel: it makes a new copy without reading the texture, and the picture
// stays as still as it was. Giving up and bringing back the copy are not
// writes: getVersion stays.
//
// Texture rows are stored top row first, like the processor copy, so a
// texture coordinate v of 0 is the picture's top edge.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/surface.h"

class CGpuRenderer;

class CGpuSurface : public CSurface {
 public:
  static constexpr int kRenderTarget = 1;

  explicit CGpuSurface(std::shared_ptr<CGpuRenderer> renderer);
  ~CGpuSurface() override;

  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }
  // True on failure: an unknown format, a size the graphics driver cannot
  // hold, or no OpenGL context; the surface is then empty (0 x 0, no texture).
  [[nodiscard]] bool create(int width, int height, PIXEL_BITS bits, int flags) override;
  // Rows of the processor copy are packed; a render target has none.
  int getPitch() const override { return isRenderTarget() ? 0 : getBytesPerPixel() * width_; }
  int getByteSize() const override { return getBytesPerPixel() * width_ * height_; }
  // A released copy comes back at the first getLine or getPixel, not here:
  // a lock around a fill would read back what the fill overwrites.
  void lock() override { readOnly_ = false; }
  // A lock for reading only (hit tests, captures): rows handed out until
  // unlock are not marked changed. Writing through them is a caller's fault
  // that the texture will not show.
  void lockReadOnly() { readOnly_ = true; }
  // Unlocking after a write lock counts as a write, as for every surface.
  void unlock() override {
    if (!readOnly_) {
      CSurface::unlock();
      touch();
    }
    readOnly_ = false;
  }
  // Kernel sources and hit tests read without marking rows for upload.
  void lockForReading() override { readOnly_ = true; }
  // A read for a group's picture ends here: a copy brought back for it
  // goes at once unless the group is composed frame after frame (see
  // noteRead), so that composing a group holds one copy at a time.
  void unlockForReading() override;
  uint8_t* getLine(int y) override;
  // Reads the processor copy without marking anything changed; -1 outside
  // the surface and always for a render target.
  int getPixel(const IPoint& p) override;
  // A render target is cleared by the graphics processor and stays selected
  // as the renderer's target; any other surface is filled in its processor
  // copy, which is then uploaded whole.
  void fill(int value) override;
  void clear() override { fill(0); }
  // The picture will rarely change: its processor copy may go once the
  // texture holds it (see above). Render targets have no copy to give up.
  void economize() override;

  bool isRenderTarget() const { return (getFlags() & kRenderTarget) != 0; }
  // The allocated texture size: the surface size, or the next powers of two
  // when the renderer rounds texture sizes. Texture coordinates are divided
  // by these.
  int getTextureWidth() const { return textureWidth_; }
  int getTextureHeight() const { return textureHeight_; }
  // OpenGL names; 0 without a texture (and the framebuffer without a render
  // target).
  unsigned int getTexture() const { return texture_; }
  unsigned int getFramebuffer() const { return framebuffer_; }
  CGpuRenderer* getRenderer() const { return renderer_.get(); }

  // A number that changes with every change of the contents (new rows,
  // fill, create, drawing into a render target), never the same for two
  // surfaces: equal stamps mean the same picture.
  uint64_t getStamp() const { return stamp_; }
  // The contents changed in a way the surface cannot see (the renderer drew
  // into it).
  void touch();
  // Set by the renderer while a scene quad it has not drawn yet reads this
  // surface: a change must let it draw first.
  void setPendingRead(bool pending) { pendingRead_ = pending; }

  // Sends the changed rows of the processor copy to the texture. The
  // renderer calls it before drawing with the texture.
  void upload();
  // True while some rows wait for upload.
  bool hasChangedRows() const { return changedTop_ < changedBottom_; }
  // The renderer calls it between frames, when no one holds a row of the
  // processor copy: an economized picture whose texture holds all of it
  // lets its processor copy go, unless a group's composition read it in
  // the frame that just ended (it is then asked again after the next).
  void releaseCopy();
  // Whether the processor copy is in memory (render targets: never).
  bool hasCopy() const { return !copyReleased_ && !isRenderTarget() && width_ > 0 && height_ > 0; }
  // How often a released processor copy was read back from the texture:
  // each time costs an allocation and a wait for the graphics processor.
  uint64_t getCopyReadBacks() const { return copyReadBacks_; }
  // Re-creates destination with this surface's size and format (flags 0) and
  // copies the texture's pixels into it; for a 24-bit surface the fourth byte
  // carries nothing. True when there is nothing to read.
  [[nodiscard]] bool download(ISurface& destination);

 private:
  void releaseTexture();
  // Whether the processor copy may go now (a still picture whose texture
  // holds all of it), and letting it go.
  bool canDropCopy() const;
  void dropCopy();
  void markChanged(int top, int bottom);
  // Reads a released processor copy back from the texture; when it cannot
  // (no context, no memory) the copy stays released and shows no rows.
  void bringBackCopy();
  // A read of the pixels: one for a group's composition keeps a still
  // picture's copy through the next frame only.
  void noteRead();
  // Reads the texture's width_ x height_ picture into the rows rowOf(y)
  // gives (a null one is skipped), or in one read into `packed` (rows one
  // after another) when that is given and the texture has the picture's
  // size. The context must be current. Defined and used in the .cpp only.
  template <class RowOf>
  void readTexture(RowOf rowOf, uint8_t* packed);

  std::shared_ptr<CGpuRenderer> renderer_;
  unsigned int texture_ = 0;
  unsigned int framebuffer_ = 0;
  int width_ = 0;
  int height_ = 0;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  size_t textureBytes_ = 0;  // as counted by CPictureBudget
  bool readOnly_ = false;
  bool pendingRead_ = false;
  bool economized_ = false;
  bool copyReleased_ = false;
  // The renderer's frame in which a group's composition last read the
  // pixels; 0 for none.
  uint64_t composedInFrame_ = 0;
  // The picture was read for a composition in the frame before that one
  // too: its copy is kept between reads.
  bool composedFrameAfterFrame_ = false;
  uint64_t stamp_ = 0;
  uint64_t copyReadBacks_ = 0;
  // Rows [changedTop_, changedBottom_) wait for upload.
  int changedTop_ = 0;
  int changedBottom_ = 0;
};
