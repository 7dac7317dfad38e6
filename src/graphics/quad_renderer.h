// What a renderer that draws pictures as textured quads (the OpenGL one)
// offers the bitmap layers of its kind, which build their quads themselves:
// drawing a quad, and what a layer must know of a surface to draw it as a
// texture. A renderer offers it through IGraphicsRenderer::getQuadRenderer;
// the software renderer has none.
#pragma once

#include "graphics/display_object_interface.h"
#include "graphics/surface.h"

class IQuadRenderer {
 public:
  // One corner of a quad: position in target pixels, then the coordinates in
  // the first and in the second texture (0 to 1 across the texture size).
  // Positions have (0, 0) at the target's top left corner and pixel centres
  // at half coordinates, so an unscaled quad with point sampling copies
  // texels exactly.
  struct CVertex {
    float x = 0, y = 0;
    float u = 0, v = 0;
    float u1 = 0, v1 = 0;
  };

  // One textured quad as a bitmap layer draws it. The corners go round the
  // quad (a triangle fan); the renderer derives blending and texture stages
  // from the rest, by the blend-mode list (graphics/blend_modes.h):
  // - blending is off only for an opaque (alpha 255), normal-mode, 24-bit
  //   texture without a second texture;
  // - the texture's alpha is multiplied by alpha unless alpha is 255;
  // - a second texture (mask or rule picture) adds its colour and multiplies
  //   the alpha by its own, in every mode;
  // - modes whose blend ignores the source alpha (multiply, screen) first
  //   fade the colour toward their neutral colour (white, black) by the
  //   alpha, unless the quad is opaque 24-bit without a second texture;
  // - the blend factors and equation are the mode's in the list; any other
  //   mode is refused (drawsBlendMode) and draws nothing.
  // Both textures must be drawable surfaces of this renderer (textureOf);
  // a quad with any other draws nothing.
  struct CQuad {
    CVertex corners[4];
    ISurface* texture = nullptr;
    ISurface* secondTexture = nullptr;
    int alpha = 255;
    int blendMode = IDisplayObject::MODE_NORMAL;
    // Linear filtering for scaled or rotated quads, else point sampling.
    bool linear = false;
  };

  // What the renderer knows of one surface as a texture.
  struct CTexture {
    // A surface of this renderer with a texture: a quad may draw it as it
    // is. Any other surface must first be copied into one
    // (IGraphicsRenderer::createSurface).
    bool drawable = false;
    // A render target keeps its pixels on the graphics side only: they are
    // read with download, and they change without counting writes.
    bool renderTarget = false;
    // The allocated texture size (the surface's, or the next powers of two
    // where textures are rounded); texture coordinates are divided by it.
    int width = 0;
    int height = 0;
  };
  virtual CTexture textureOf(const ISurface& surface) const = 0;

  // Re-creates destination with the render target's size and format and
  // copies its pixels into it. True on failure: not a render target of this
  // renderer, or nothing to read.
  [[nodiscard]] virtual bool download(ISurface& renderTarget, ISurface& destination) = 0;

  // Draws one quad into the current target (see CQuad).
  virtual void drawQuad(const CQuad& quad) = 0;

 protected:
  ~IQuadRenderer() = default;
};
