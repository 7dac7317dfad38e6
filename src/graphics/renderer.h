// The back-end interface that the stage and the layers draw through; the
// software renderer and the OpenGL renderer (graphics/renderers) implement
// it, and nothing outside their folder sees more of them than this.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "graphics/pixel_kernels.h"
#include "graphics/surface.h"
#include "platform/window_handle.h"
#include "shell/renderer_choice.h"

class ILayer;
class IQuadRenderer;

// Where the layer tree draws: the back buffer, or an intermediate picture
// (a group composed in the processor copy of a surface) that a draw has to
// empty first or that has been drawn into.
enum class RenderTargetState { BackBuffer, FreshIntermediate, DrawnIntermediate };

// The names of the renderers the rest of the engine asks about.
inline constexpr const char* kOpenGlRenderer = "opengl";
inline constexpr const char* kSoftwareRenderer = "software";

// Every renderer the engine can start, best first, as the choice sees them
// (graphics/renderers/renderer_factory.cpp holds the list); the last is the
// software renderer, which always starts.
std::span<const CRendererKind> rendererKinds();

class IGraphicsRenderer {
 public:
  virtual ~IGraphicsRenderer() = default;

  // Which renderer this is: its name in the list the engine chooses from
  // (rendererKinds).
  virtual const char* getKind() const = 0;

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
  // Where the layer tree draws now, kept for it; the renderer never reads
  // it.
  virtual RenderTargetState getTargetState() const = 0;
  virtual void setTargetState(RenderTargetState state) = 0;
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
  // Whether frames may keep what did not change since the last one. Only a
  // renderer whose back buffer nothing but its layers writes may (the
  // stage's); renderers that always compare their frames ignore it.
  virtual void setDirtyRectangles(bool on) { (void)on; }
  // The next frame is composed and shown whole, even where it equals the
  // last one (the window was exposed).
  virtual void invalidate() {}

  // True when the picture follows the window: the back buffer takes the
  // window's drawable size (resetForWindow) and the stage scales the game
  // into it, full screen included. False for a back buffer that keeps the
  // size it was made with, shown 1:1 at the window's top left.
  virtual bool followsWindowSize() const { return false; }
  // After the window's drawable size changed (or to move to another window):
  // a renderer that follows the window takes its new size, starting black,
  // and composes the next frame whole; the others keep theirs. True on
  // failure: no drawable area, or the renderer cannot move to the window.
  [[nodiscard]] virtual bool resetForWindow(CWindowHandle window) {
    (void)window;
    return false;
  }

  // For a back buffer that keeps its size: gives it another size (the
  // game's), black; the window then shows it scaled. True on failure, with
  // the old one kept. Renderers that follow the window ignore it.
  [[nodiscard]] virtual bool resizeBackBuffer(int width, int height) {
    (void)width;
    (void)height;
    return false;
  }
  // The drawable size of the window the frames are shown in, which for a
  // back buffer that keeps its size may differ from it; false without a
  // window.
  virtual bool getWindowSize(int& width, int& height) const {
    width = height = 0;
    return false;
  }
  // Whether the picture can be shown in a window of this drawable size
  // (canScaleIntoArea with the renderer's largest picture side). Larger
  // windows keep the size and place the picture had.
  virtual bool canScaleInto(int width, int height) const;
  // How a back buffer that keeps its size is shown in a window of another
  // size: scaled to fit (fitPicture), with the bars showing sidePicture
  // tiled from each bar's top-left corner, black without one. Renderers
  // that follow the window draw the bars as layers and ignore it.
  virtual void setLetterbox(bool sideCut, std::shared_ptr<ISurface> sidePicture) {
    (void)sideCut;
    (void)sidePicture;
  }

  // Drawing pictures as textured quads, for the bitmap layers of this
  // renderer's kind; null where layers compose in software.
  virtual IQuadRenderer* getQuadRenderer() { return nullptr; }

 private:
  std::vector<int> refusedModes_;
};

// Starts the first renderer of the choice that starts on window (the
// software one last, for which an OpenGL window is made again through
// remake: window then holds the new one; remake gives an empty handle when
// it cannot). The result is never empty: a
// software renderer that cannot start is returned too (hasFailedToStart).
std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                  const std::function<CWindowHandle()>& remake);

// A software renderer without a window whose back buffer is width x height
// (at least 1 x 1); a size the memory cannot hold leaves it empty, and
// nothing drawn into it goes anywhere.
std::shared_ptr<IGraphicsRenderer> createWindowlessRenderer(int width, int height);

// False when the renderer has a back buffer to draw into.
bool hasFailedToStart(const IGraphicsRenderer& renderer);
