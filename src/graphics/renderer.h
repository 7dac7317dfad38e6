// The back-end interface that the stage and the layers draw through; the
// software renderer (CGdiRenderer) and the OpenGL renderer implement it.
#pragma once

#include <memory>
#include <vector>

#include "graphics/pixel_kernels.h"
#include "graphics/surface.h"
#include "platform/window_handle.h"

class ILayer;

class IGraphicsRenderer {
 public:
  virtual ~IGraphicsRenderer() = default;

  // Binds the renderer to the window and builds a back buffer of the
  // window's drawable size; may be called again (the old buffer goes first).
  // True on failure: the caller must treat it as a start-up failure, since
  // nothing can be drawn without a back buffer.
  [[nodiscard]] virtual bool initialize(CWindowHandle window) = 0;
  virtual void beginFrame() = 0;
  // Shows the back buffer in the window.
  virtual void endFrame() = 0;
  // The back buffer becomes all zero bytes.
  virtual void clear() = 0;
  virtual int getWidth() const = 0;
  virtual int getHeight() const = 0;
  // The surface drawing goes into now.
  virtual ISurface* getRenderTarget() = 0;
  // Null selects the back buffer again.
  virtual void setRenderTarget(ISurface* target) = 0;
  // Re-creates destination as a 24-bit surface of the back buffer's size
  // holding a copy of the back buffer.
  virtual void captureScreen(const std::shared_ptr<ISurface>& destination) = 0;
  // An int kept for the layer tree (0 back buffer, 1 fresh intermediate
  // target, 2 intermediate target drawn into); the renderer never reads it.
  virtual int getTargetState() const = 0;
  virtual void setTargetState(int state) = 0;
  // A new bitmap layer drawing through this renderer.
  virtual std::shared_ptr<ILayer> createLayer() = 0;
  // A new, not yet created surface of this renderer's kind.
  virtual std::shared_ptr<ISurface> createSurface() = 0;
  // Whether this renderer draws layers of the blend mode
  // (IDisplayObject::MODE).
  virtual bool supportsBlendMode(int mode) const = 0;
  // Asked before a layer is drawn: false for a mode this renderer does not
  // support, and the first refusal of each mode is logged. Such a layer is
  // not drawn at all, so a wrong mode shows at once instead of passing for
  // normal blending.
  bool drawsBlendMode(int mode);
  // Offers a layer's blend into the current target. True when the renderer
  // took it to run later in the frame (the caller then draws nothing now);
  // the source must not change before the frame ends.
  virtual bool deferBlend(BlendFunction blend, const std::shared_ptr<ISurface>& source, const CBlitClip& clip, int key,
                          int alpha) {
    (void)blend;
    (void)source;
    (void)clip;
    (void)key;
    (void)alpha;
    return false;
  }

 private:
  std::vector<int> refusedModes_;
};
