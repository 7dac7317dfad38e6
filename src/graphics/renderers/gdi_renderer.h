// The software renderer: layers blend their pixels into this renderer's back
// buffer (it is itself a 24-bit CSurface) with the pixel kernels, 1:1 at
// the window's top left. From beginFrame on, the back buffer is the
// window's own surface where that has the back buffer's size and pixel
// layout, so that a frame is composed once and shown without a copy; else
// it is rows of our own, copied into the window's surface to be shown, or,
// for a window of another size (resized, full screen), scaled to fit with
// bars. It needs no graphics processor and runs under SDL's dummy driver.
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
  // Places the back buffer for the frame: the window's surface where it
  // fits, else our own rows; a move between them composes the frame whole.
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
  RenderTargetState getTargetState() const override { return targetState_; }
  void setTargetState(RenderTargetState state) override { targetState_ = state; }
  // A software bitmap layer (CLayer) from the factory the display library
  // installs; empty before it did.
  const char* getKind() const override { return kSoftwareRenderer; }
  std::shared_ptr<ILayer> createLayer() override;
  std::shared_ptr<ISurface> createSurface() override;
  // The modes the software kernels have.
  bool supportsBlendMode(int mode) const override;
  // The back buffer keeps the size it was made with (or is given here);
  // a window of another size shows it scaled.
  [[nodiscard]] bool resizeBackBuffer(int width, int height) override;
  bool getWindowSize(int& width, int& height) const override;
  void setLetterbox(bool sideCut, std::shared_ptr<ISurface> sidePicture) override;

  // The back buffer's rows, wherever it is.
  uint8_t* getLine(int y) override;
  int getPitch() const override;
  void fill(int value) override;

  // Dirty rectangles: blends into the back buffer are recorded during the
  // frame and run at endFrame, only where the list differs from the last
  // frame's (those places start from black, or from the last opaque
  // picture that covers them whole, and take every blend touching them
  // from there on), and only those places are shown. The result equals a full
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
  // Pixels of changed places started from black so far (a place that an
  // opaque picture covers whole starts from that picture instead).
  uint64_t getClearedPixelCount() const { return clearedPixels_; }

 private:
  void takeDown();
  // An SDL surface over our own rows; true on failure.
  bool makeView();
  // present and presentRects for a window surface of another size than
  // the back buffer: our own rows scaled to fit (whole: with the bars,
  // all of the window; otherwise the window's part that shows rects).
  void presentScaled(void* screen, const std::vector<CRect>& rects, bool whole);
  // Whether the window surface has another size than the back buffer.
  bool isScaledInto(const void* screen) const;
  // The window's surface (an SDL_Surface); null without a live window.
  void* windowSurface();
  void placeBackBuffer();
  // False, and the back buffer back on our own rows, when the window
  // surface drawn into is not the window's surface any more.
  bool keepsWindowSurface(void* screen);
  // The system's window (null without one) and its id, which tells whether
  // it still lives.
  void* window_ = nullptr;
  uint32_t windowId_ = 0;
  // The window surface the back buffer is (an SDL_Surface), or null: our
  // own rows. Its rows while it is.
  void* screen_ = nullptr;
  uint8_t* screenPixels_ = nullptr;
  int screenPitch_ = 0;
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
    // Whether it writes every pixel of the place from its source alone.
    bool replaces(const CRect& place) const;
    CRect targetRect() const { return CRect(clip.secondX, clip.secondY, clip.width, clip.height, true); }
  };
  // The places where this frame's blends differ from the last frame's,
  // within the back buffer: to compose (none overlapping) and to show.
  void changedRects(std::vector<CRect>& composed, std::vector<CRect>& shown) const;

  ISurface* renderTarget_ = this;
  RenderTargetState targetState_ = RenderTargetState::BackBuffer;
  bool dirtyRectangles_ = false;
  bool composeAll_ = true;
  std::vector<CBlend> frame_;
  std::vector<CBlend> lastFrame_;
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
    void* barView = nullptr;  // an SDL surface over `bar`, made with it
    ~CScaling();
  };
  std::unique_ptr<CScaling> scaling_;
  uint64_t clearedPixels_ = 0;
};
