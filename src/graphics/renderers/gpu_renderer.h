// The hardware renderer: OpenGL 3.3 core through an SDL OpenGL context,
// with libepoxy resolving the functions.
//
// Every frame is composed into an off-screen scene framebuffer of the
// window's drawable size ("the back buffer"); endFrame copies it into the
// window and swaps, and captureScreen reads it, so a capture always returns
// the last composed frame. Positions are in target pixels with (0, 0) at the
// top left corner and pixel centres at half coordinates, so an unscaled quad
// with point sampling copies texels exactly.
//
// The OpenGL context is bound to one thread at a time: the thread that
// draws makes it current (beginFrame does), and a thread that stops drawing
// while another takes over calls releaseCurrent first. The window must
// outlive the renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/rect.h"
#include "graphics/display_object_interface.h"
#include "graphics/quad_renderer.h"
#include "graphics/renderer.h"
#include "graphics/surface.h"

class CGpuSurface;

class CGpuRenderer : public IGraphicsRenderer,
                     public IQuadRenderer,
                     public std::enable_shared_from_this<CGpuRenderer> {
 public:
  // Quads (CQuad, CVertex) as IQuadRenderer describes them; their textures
  // are this renderer's surfaces (CGpuSurface).

  // What drawQuad makes of a quad whose texture has the given format and
  // which has (or lacks) a second texture.
  struct CBlendState {
    bool blend = true;
    bool modulateAlpha = false;
    bool fadeToNeutral = false;
  };
  static CBlendState blendStateOf(int alpha, int blendMode, ISurface::PIXEL_BITS textureBits, bool hasSecond);

  CGpuRenderer();
  CGpuRenderer(const CGpuRenderer&) = delete;
  CGpuRenderer& operator=(const CGpuRenderer&) = delete;
  ~CGpuRenderer() override;

  // Makes an OpenGL context on the window (which must have been created with
  // OpenGL enabled), builds the shaders and a scene framebuffer of the
  // window's drawable size. A minimised window is restored first. True on
  // failure (no context of the requested version, shaders that do not build,
  // an empty window); the renderer is then empty and the caller falls back
  // to the software renderer. Once a context exists, initialising again
  // keeps it (and every surface's texture) and acts as resetForWindow.
  [[nodiscard]] bool initialize(CWindowHandle window) override;
  // Makes the context current on this thread and selects the current target.
  void beginFrame() override;
  // Draws the frame's waiting quads into the scene framebuffer and shows it
  // in the window (top left, 1:1). A frame that starts from a clear, as the
  // last one did, is compared with the last one quad by quad: only the
  // places where the two lists differ are composed again (from black, with
  // every quad that touches them, so the scene equals a whole composition)
  // and shown; a frame without a difference is neither drawn nor shown.
  // invalidate, a new size or a reset make the next frame whole.
  //
  // A whole frame is copied into the window's back buffer and swapped.
  // Where the window system can put a part of the back buffer on screen
  // (GLX_MESA_copy_sub_buffer), a frame shown in places copies only those
  // places into it and puts only them on screen; the rest of the window
  // keeps what it shows, and the back buffer is never read outside what was
  // just copied. Elsewhere every shown frame is swapped whole.
  void endFrame() override;
  // Selects the scene framebuffer as target and clears it to 0 (as the
  // first step of the scene's composition: the quads before it are
  // dropped).
  void clear() override;
  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }
  // Null while the scene framebuffer is the target.
  ISurface* getRenderTarget() override { return renderTarget_; }
  // A render-target surface of this renderer becomes the target of drawQuad;
  // null selects the scene framebuffer. Any other surface is stored but
  // nothing is bound: layers then compose into its processor copy in
  // software, and drawQuad draws nothing until a drawable target returns.
  void setRenderTarget(ISurface* target) override;
  // destination becomes a 24-bit surface of the scene size holding the last
  // composed frame.
  void captureScreen(const std::shared_ptr<ISurface>& destination) override;
  RenderTargetState getTargetState() const override { return targetState_; }
  void setTargetState(RenderTargetState state) override { targetState_ = state; }
  // The hardware bitmap layer belongs to the display library, which installs
  // its factory (layer_factory.h); empty without one.
  const char* getKind() const override { return kOpenGlRenderer; }
  std::shared_ptr<ILayer> createLayer() override;
  std::shared_ptr<ISurface> createSurface() override;
  bool supportsBlendMode(int mode) const override;

  // Calls every lost handler, then every reset handler (each render-target
  // surface re-creates its texture, contents undefined). OpenGL never loses
  // its textures, so only tests and markDeviceLost lead here. True on
  // failure.
  [[nodiscard]] virtual bool reset();
  // Follows a new drawable size of the window (or moves the context to
  // another window): the scene framebuffer takes the size (cleared to 0);
  // render targets keep their textures and contents. True when the window
  // has no drawable area or the context cannot move to it.
  [[nodiscard]] bool resetForWindow(CWindowHandle window) override;
  bool followsWindowSize() const override { return true; }
  bool getWindowSize(int& width, int& height) const override;
  // Also no side above the largest texture: the scene is one.
  bool canScaleInto(int width, int height) const override;
  // Handlers of one render-target surface, replacing earlier ones of the key.
  virtual void addRenderTarget(const ISurface* key, std::function<void()> onLost,
                               std::function<void()> onReset);
  void removeRenderTarget(const ISurface* key);
  // Economized surfaces whose texture is up to date: beginFrame lets their
  // processor copies go (no row of them can be held then).
  void releaseCopyAfterFrame(CGpuSurface* surface) { copiesToRelease_.insert(surface); }
  void forgetCopyRelease(CGpuSurface* surface) { copiesToRelease_.erase(surface); }
  // Between beginFrame and endFrame: a frame's drawing may hold rows of any
  // surface.
  bool isInFrame() const { return inFrame_; }
  // Frames begun so far: the number of the frame being drawn (or the last
  // one), 0 before the first.
  uint64_t getFrameCount() const { return frameCount_; }
  size_t getRenderTargetCount() const { return lostHandlers_.size(); }
  // Makes the next beginFrame run reset before drawing (and endFrame skip
  // presenting until then).
  void markDeviceLost() { deviceLost_ = true; }
  bool isDeviceLost() const { return deviceLost_; }

  // Draws one quad into the current target (see CQuad). Quads into the
  // scene are kept until the frame ends (or something needs the scene or
  // is about to change a picture they read) and then drawn in order, so
  // that a frame equal to the last one costs nothing.
  void drawQuad(const CQuad& quad) override;
  CTexture textureOf(const ISurface& surface) const override;
  [[nodiscard]] bool download(ISurface& renderTarget, ISurface& destination) override;
  IQuadRenderer* getQuadRenderer() override { return this; }

  // Frames shown in the window so far (wholly or in places).
  uint64_t getPresentCount() const { return presentCount_; }
  // The places of the window (its pixels, top row 0) that the last shown
  // frame put on screen: the whole window, or the changed places.
  const std::vector<CRect>& getLastShownPlaces() const { return lastShownPlaces_; }
  // True when frames show only their changed places in the window (see
  // endFrame); otherwise every shown frame is swapped whole.
  bool showsPlaces() const { return copySubBuffer_; }
  // The next frame is drawn and shown whole even when it equals the last
  // one (the window was exposed or its contents were lost).
  void invalidate() override { redrawAll_ = true; }
  // Draws the scene quads still waiting; a surface they read calls it
  // before it changes or goes.
  void drawPendingScene();

  // The OpenGL version initialize asks for (3.3 unless changed).
  void setContextVersion(int major, int minor);
  // Whether initialize keeps a context that a software rasteriser draws
  // (Mesa's llvmpipe, softpipe or swrast by its GL_RENDERER, or one SDL
  // reports as not accelerated); kept unless refused. A refused one is
  // taken down before anything is built on it, and initialize fails.
  void acceptSoftwareRasteriser(bool accept) { acceptSoftwareRasteriser_ = accept; }
  // After initialize failed: why, as one phrase ("no OpenGL 3.3 core
  // context (...)", "OpenGL here is the software rasteriser ..."); "" after
  // a success.
  const std::string& getFailureReason() const { return failureReason_; }
  // True when the last initialize failed because the context was a
  // software rasteriser that was refused.
  bool refusedSoftwareRasteriser() const { return refusedSoftwareRasteriser_; }
  // The GL_RENDERER of the last context made ("" before any).
  const std::string& getRendererName() const { return rendererName_; }
  // True for a GL_RENDERER naming one of Mesa's software rasterisers.
  static bool isSoftwareRasteriserName(const std::string& rendererName);
  // Surfaces created afterwards get power-of-two texture sizes.
  void setPowerOfTwoTextures(bool on) { powerOfTwo_ = on; }
  bool getPowerOfTwoTextures() const { return powerOfTwo_; }
  int getMaxTextureSize() const { return maxTextureSize_; }
  bool isInitialized() const { return context_ != nullptr; }
  // Makes the context current on the calling thread; true when there is
  // none to make current. Virtual so that tests can refuse it, as a context
  // held by another thread would be.
  [[nodiscard]] virtual bool makeCurrent();
  void releaseCurrent();

 private:
  struct CProgram;

  void takeDown();
  bool readDrawableSize(CWindowHandle window, int& width, int& height);
  bool buildProgram();
  bool buildScene();
  // Binds the current target's framebuffer and sets the viewport and the
  // target-size uniform. True on failure: the target cannot be drawn into.
  [[nodiscard]] bool bindCurrentTarget();

  // One step of composing the scene: a clear, or a quad with the contents
  // stamps of its textures when it was asked for.
  struct CSceneStep {
    bool clear = false;
    CQuad quad;
    uint64_t textureStamp = 0;
    uint64_t secondStamp = 0;
    // The scene pixels the step may change (a clear: all of them).
    CRect place;
    bool operator==(const CSceneStep& other) const;
  };
  void drawQuadNow(const CQuad& quad);
  // The surface as a texture this renderer can draw: its own, with a
  // texture; null for any other.
  CGpuSurface* drawableTexture(ISurface* surface) const;
  void clearSceneNow();
  // The places of the scene where this frame's steps differ from the shown
  // frame's, inside the scene.
  std::vector<CRect> differingPlaces() const;
  // Draws the steps not drawn yet, or (given places) composes all of the
  // frame's steps again inside those places only. True without the context.
  [[nodiscard]] bool drawSteps(const std::vector<CRect>* places);
  // Has the window system size the window's back buffer from the window's
  // size now, before a frame is put there after the window's size changed.
  // True when the context could not be made current on the window again.
  [[nodiscard]] bool refitWindowBuffer();
  // Puts the whole scene, or these places of it, in the window.
  void showWhole(int windowWidth, int windowHeight);
  void showPlaces(std::vector<CRect> places, int windowWidth, int windowHeight);
  // Pending surfaces are told that the renderer no longer needs to hear of
  // their changes.
  void releasePending(size_t from);

  CWindowHandle window_;
  // The OpenGL context SDL made for the window.
  void* context_ = nullptr;
  // A hidden OpenGL window of one pixel that the context visits when the
  // game window's size changed (refitWindowBuffer); made the first time.
  void* refitWindow_ = nullptr;
  int contextMajor_ = 3;
  int contextMinor_ = 3;
  bool acceptSoftwareRasteriser_ = true;
  bool refusedSoftwareRasteriser_ = false;
  std::string failureReason_;
  std::string rendererName_;
  int width_ = 0;
  int height_ = 0;
  int maxTextureSize_ = 0;
  bool powerOfTwo_ = false;
  ISurface* renderTarget_ = nullptr;
  RenderTargetState targetState_ = RenderTargetState::BackBuffer;
  bool deviceLost_ = false;
  unsigned int sceneTexture_ = 0;
  unsigned int sceneFramebuffer_ = 0;
  unsigned int vertexArray_ = 0;
  unsigned int vertexBuffer_ = 0;
  unsigned int pointSampler_ = 0;
  unsigned int linearSampler_ = 0;
  std::unique_ptr<CProgram> program_;
  // This frame's steps; those before drawnSteps_ are in the scene already.
  std::vector<CSceneStep> steps_;
  size_t drawnSteps_ = 0;
  // The steps that made the scene now held, when they start with a clear.
  std::vector<CSceneStep> shownSteps_;
  // Something was drawn into the scene during this frame.
  bool sceneDrawn_ = false;
  bool redrawAll_ = true;
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  // The window's size changed since a frame was last shown there: the next
  // one shown refits the window's back buffer first.
  bool refitPending_ = false;
  uint64_t presentCount_ = 0;
  std::vector<CRect> lastShownPlaces_;
  // The window system can put parts of the back buffer on screen: frames
  // shown in places go up in parts; whole frames are still swapped.
  bool copySubBuffer_ = false;
  std::set<CGpuSurface*> copiesToRelease_;
  bool inFrame_ = false;
  uint64_t frameCount_ = 0;
  std::map<const ISurface*, std::function<void()>> lostHandlers_;
  std::map<const ISurface*, std::function<void()>> resetHandlers_;
};
