// The OpenGL renderer's bitmap layer: a CLayer in everything but drawing,
// which it does as one textured quad through the renderer's quad interface
// (IQuadRenderer).
//
// While the renderer draws into an intermediate target (a target state
// other than BackBuffer: a group composed in the processor copy of a
// surface) it composes in software exactly as CLayer does. It also takes
// 32-bit masks, whose alpha masks the picture and whose colour is added to
// it.
#pragma once

#include <cstdint>
#include <memory>

#include "display/layer.h"
#include "graphics/quad_renderer.h"

class CGpuLayer : public CLayer {
 public:
  // What the quad needs to know of one texture.
  struct CTextureExtent {
    ISurface* texture = nullptr;
    // The picture's size and the allocated texture's (coordinates are
    // divided by the latter).
    int width = 0;
    int height = 0;
    int textureWidth = 0;
    int textureHeight = 0;
    bool present() const { return textureWidth > 0 && textureHeight > 0; }
    // Of a drawable texture of renderer; nothing for null.
    static CTextureExtent of(const IQuadRenderer& renderer, ISurface* surface);
    // The same where the renderer's answer for the surface is known.
    static CTextureExtent of(ISurface& surface, const IQuadRenderer::CTexture& texture);
  };

  // renderer draws quads (getQuadRenderer); on any other the layer composes
  // in software as a CLayer does.
  explicit CGpuLayer(std::shared_ptr<IGraphicsRenderer> renderer);
  ~CGpuLayer() override = default;

  std::shared_ptr<IDisplayObject> clone(bool copyState) const override;

  // Vertices would get depth 0 with the flag, 1 without; nothing in this
  // renderer reads depth, so the flag is only kept.
  virtual bool getDepthFlag() const { return depthFlag_; }
  virtual void setDepthFlag(bool flag) { depthFlag_ = flag; }

  // The quad of a layer with this world matrix, alpha, blend mode and clip:
  // the content rectangle (the clip's size when both its sides are non-zero,
  // else the picture's) mapped through world, with texture coordinates over
  // the allocated texture sizes; the second texture, when present, spans the
  // clip's size or else its own picture's from the same corner. Alpha is
  // rounded half up; filtering is linear exactly when world scales or turns.
  static IQuadRenderer::CQuad makeQuad(const CMatrix2D& world, float alpha, int mode, const CRect& clip,
                                       const CTextureExtent& picture, const CTextureExtent& second);

  // The texture drawn in place of the surface: a private copy with the
  // colour key baked into its alpha in mode 3, or a texture copy of a surface
  // that is not this renderer's; null when the surface itself is drawn.
  std::shared_ptr<ISurface> getPrivateTexture() const { return private_.copy; }
  // How many times a private copy has been made (tests).
  int getPrivateCopyCount() const { return privateCopies_; }

 protected:
  CGpuLayer(const CGpuLayer&) = default;

  bool takesMaskBits(ISurface::PIXEL_BITS bits) const override {
    return bits == ISurface::PIXEL_BITS_8 || bits == ISurface::PIXEL_BITS_32;
  }
  void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;

 private:
  // A texture made by this layer from another surface, with what it was made
  // from so that it is made again only when that changes.
  struct CCopy {
    std::shared_ptr<ISurface> copy;
    const ISurface* from = nullptr;
    uint64_t version = 0;
    int key = 0;
    bool baked = false;
  };

  // The texture to draw for surface (the surface itself, or a private copy
  // brought up to date) with its extent; no texture when there is none.
  CTextureExtent textureFor(ISurface& surface, CCopy& copy, bool bakeKey, bool forceBake);
  bool makeCopy(ISurface& surface, CCopy& copy, bool bakeKey);

  // The renderer's quad interface; null when it has none. The renderer
  // itself is held by CLayer.
  IQuadRenderer* quads_ = nullptr;
  bool depthFlag_ = true;
  // A redraw bit the quad path used up while the software composite, which
  // needs it too, was not made.
  bool softwareRedrawPending_ = false;
  CCopy private_;
  CCopy privateMask_;
  int privateCopies_ = 0;
};
