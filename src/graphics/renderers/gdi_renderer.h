// The software renderer: layers blend their pixels into this renderer's own
// back buffer (it is itself a 24-bit CSurface) with the pixel kernels, and a
// frame is shown by one blit into the window's surface, 1:1 at the top
// left. A window of another size (resized, full screen) shows the back
// buffer scaled to fit, with bars. It needs no graphics processor and runs
// under SDL's dummy driver.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/rect.h"
#include "graphics/picture_fit.h"
#include "graphics/picture_scale.h"
#include "graphics/renderer.h"
#include "graphics/surface.h"

class CGdiRenderer : public CSurface, public IGraphicsRenderer, public std::enable_shared_from_this<CGdiRenderer> {
 public:
  CGdiRenderer() { placeOnLargePages(); }
  ~CGdiRenderer() override;

  // Builds a back buffer of the window's drawable size. A minimised window is
  // restored first. True when the window has no drawable area or the buffer
  // cannot be made; the renderer then has no back buffer.
  [[nodiscard]] bool initialize(CWindowHandle window) override;
  void beginFrame() override;
  // Shows the frame: all of it, or with dirty rectangles only what changed.
  void endFrame() override;
  // With dirty rectangles the frame starts from black by itself: nothing.
  void clear() override;
  int getWidth() const override { return CSurface::getWidth(); }
  int getHeight() const override { return CSurface::getHeight(); }
  ISurface* getRenderTarget() override { return renderTarget_; }
  void setRenderTarget(ISurface* target) override { renderTarget_ = target != nullptr ? target : this; }
  void captureScreen(const std::shared_ptr<ISurface>& destination) override;
  int getTargetState() const override { return targetState_; }
  void setTargetState(int state) override { targetState_ = state; }
  // A software bitmap layer (CLayer) from the factory the display library
  // installs; empty before it did.
  std::shared_ptr<ILayer> createLayer() override;
  std::shared_ptr<ISurface> createSurface() override;
  // The modes the software kernels have.
  bool supportsBlendMode(int mode) const override;
  // The back buffer keeps the size it was made with (or is given here);
  // a window of another size shows it scaled.
  [[nodiscard]] bool resizeBackBuffer(int width, int height) override;
  bool getWindowSize(int& width, int& height) const override;
  void setLetterbox(bool sideCut, std::shared_ptr<ISurface> sidePicture) override;

  // Dirty rectangles: blends into the back buffer are recorded during the
  // frame and run at endFrame, only where the list differs from the last
  // frame's (those places start from black and take every blend touching
  // them), and only those places are shown. The result equals a full
  // composition from black. Off unless asked for: the stage, whose layers
  // are the only writers of the back buffer, switches it on.
  void setDirtyRectangles(bool on) override;
  bool hasDirtyRectangles() const { return dirtyRectangles_; }
  // The next frame is composed and shown whole (the window was exposed).
  void invalidate() override { composeAll_ = true; }
  bool deferBlend(BlendFunction blend, const std::shared_ptr<ISurface>& source, const CBlitClip& clip, int key,
                  int alpha) override;

  // Shows the part of the back buffer that source (in back-buffer pixels)
  // and destination (in window pixels) have in common with the back buffer,
  // from source's corner to destination's corner. True on failure: nothing
  // overlaps, and nothing was shown.
  [[nodiscard]] virtual bool presentRect(const IRect& destination, const IRect& source);
  // Shows the whole back buffer.
  virtual void present();
  // Shows these places of the back buffer (clipped to it) in one window
  // update; nothing when none has area. A frame with dirty rectangles
  // shows what changed through this.
  virtual void presentRects(const std::vector<CRect>& rects);
  // Window updates made so far: one per shown frame (or presentRect).
  uint64_t getPresentCount() const { return presentCount_; }

 private:
  void takeDown();
  // An SDL surface over the back buffer's pixels; true on failure.
  bool makeView();
  // present and presentRects for a window surface of another size than
  // the back buffer: the back buffer scaled to fit (whole: with the bars,
  // all of the window; otherwise the window's part that shows rects).
  void presentScaled(void* screen, const std::vector<CRect>& rects, bool whole);
  // Whether the window surface has another size than the back buffer.
  bool isScaledInto(const void* screen) const;
  // The system's window (null without one).
  void* window_ = nullptr;
  // An SDL surface viewing the back buffer's pixels (no copy).
  void* view_ = nullptr;
  // One blend of a frame. The frame being drawn holds its sources; the last
  // frame, kept only to be compared with the next, names them without
  // holding them: a picture the game let go (a scene a load or a flip
  // replaced) is given back at once, not a frame later or, when nothing is
  // drawn in between, never while a load builds its scene.
  struct CBlend {
    BlendFunction function;
    std::shared_ptr<ISurface> source;  // null once the frame is shown
    std::weak_ptr<ISurface> identity;  // the source, compared by owner
    uint64_t version;
    CBlitClip clip;
    int key;
    int alpha;
    bool operator==(const CBlend& other) const;
    CRect targetRect() const { return CRect(clip.secondX, clip.secondY, clip.width, clip.height, true); }
  };
  // The places where this frame's blends differ from the last frame's.
  std::vector<CRect> changedRects() const;

  ISurface* renderTarget_ = this;
  int targetState_ = 0;
  bool dirtyRectangles_ = false;
  bool composeAll_ = true;
  std::vector<CBlend> frame_;
  std::vector<CBlend> lastFrame_;
  // The window surface last shown into, and its size: SDL may make the
  // surface of a new size at the address of the one it replaced.
  const void* lastScreen_ = nullptr;
  int lastScreenWidth_ = 0;
  int lastScreenHeight_ = 0;
  uint64_t presentCount_ = 0;
  // How a window of another size shows the back buffer.
  bool sideCut_ = false;
  std::shared_ptr<ISurface> sidePicture_;
  // Made for one window size and back-buffer size, and kept while both stay.
  struct CScaling {
    int windowWidth = 0;
    int windowHeight = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
    CPictureFit fit;
    CRect picture;  // the window pixels that show the picture
    CScaleAxis columns;
    CScaleAxis rows;
    CSurface bar;  // what each bar shows
    // A window surface whose pixels are not laid out as ours is scaled
    // into this first and converted by SDL.
    CSurface window;
    void* windowView = nullptr;
    ~CScaling();
  };
  std::unique_ptr<CScaling> scaling_;
};
