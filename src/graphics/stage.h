// The screen of the engine: owns the renderer, the image loaders, the surface
// cache, the root layer tree, the transition layer, the message layers, the
// sliders, the avoid overlay, the letterbox side bars, the snapshot and the
// video player; maps the game's logical screen onto the window; updates its
// trees once per frame and draws one frame on request.
//
// The trees, message layers and the video player belong to libraries above
// this one: the stage reaches them through the small interfaces below and
// makes them through the factories in CStage::CParts, which those libraries
// fill. Its bitmap layers come from the renderer (createLayer).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/matrix2d.h"
#include "graphics/display_object_interface.h"
#include "graphics/layer_name.h"
#include "graphics/picture_fit.h"
#include "graphics/renderer.h"
#include "platform/window_handle.h"
#include "shell/window_overlay.h"

class CFileFactory;
class CImageLoaders;
class CInputBase;
class CSurface;
class CSurfaceManager;

// A node of the layer tree, as the stage drives it.
class IStageTree : public virtual IDisplayObject {
 public:
  // Full dotted names in tree order.
  using LayerMap = std::map<std::string, std::shared_ptr<IDisplayObject>, CLayerPathLess>;
  ~IStageTree() override = default;
  // Draws the side scripts prepare during a transition.
  virtual void drawBack(const CMatrix2D& matrix, float alpha) = 0;
  // The prepared side becomes the shown one.
  virtual void commit() = 0;
  // Something below is still changing (tweens, videos).
  virtual bool isBusy() = 0;
  virtual bool hasFrontChildren() const = 0;
  // Adds the layer at path and every layer below it under full dotted names.
  virtual void collectLayers(const std::string& path, LayerMap& layers) = 0;
  // Puts node at the dotted path; empty removes the entry and all below it.
  virtual void setLayer(const std::string& path, std::shared_ptr<IStageTree> node) = 0;
};

// The video player, as the stage drives it.
class IStageVideo {
 public:
  virtual ~IStageVideo() = default;
  virtual bool isPlaying() = 0;
  virtual void update() = 0;
  virtual void fitToWindow() = 0;
  // The layer the film's picture is in, placed in window pixels; empty
  // while there is nothing to show.
  virtual std::shared_ptr<ILayer> getLayer() { return nullptr; }
};

class CStage {
 public:
  // What the stage makes through the libraries above it. Each may be empty:
  // the stage then goes without that part (tests, a library not built).
  struct CParts {
    std::function<std::shared_ptr<IStageTree>(const std::shared_ptr<IGraphicsRenderer>&,
                                              const std::shared_ptr<CSurfaceManager>&)>
        makeTree;
    // A tree node whose content is the given display object.
    std::function<std::shared_ptr<IStageTree>(const std::shared_ptr<IGraphicsRenderer>&,
                                              const std::shared_ptr<CSurfaceManager>&,
                                              const std::shared_ptr<IDisplayObject>&)>
        wrap;
    // A new message layer for the given name.
    std::function<std::shared_ptr<IDisplayObject>(CStage&, const std::string&)> makeMessageLayer;
    std::function<std::shared_ptr<IStageVideo>()> makeVideo;
  };

  struct CMessageLayer {
    std::shared_ptr<IDisplayObject> layer;
    bool inTree = false;
  };

  enum TRANSITION { TRANSITION_NONE = 0, TRANSITION_FADE = 1, TRANSITION_RULE = 2 };

  // Builds the stage on a started renderer (see chooseGameRenderer), with the
  // logical size, side cut, side picture and cache size of the settings
  // store. input (may be null) gets the game-to-window mapping.
  CStage(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CFileFactory> fileFactory, CParts parts,
         CInputBase* input);
  virtual ~CStage();
  CStage(const CStage&) = delete;
  CStage& operator=(const CStage&) = delete;

  // The renderer for the game window, started as start-up chose
  // (chooseGameRenderer, from the command line's "fsr",
  // ini.ForceSoftwareRender and the environment): OpenGL when chosen and it
  // starts, else software, for which an OpenGL window is made again through
  // remake (window then holds the new one). Without a window,
  // makeWindowlessRenderer. A software renderer that cannot start is
  // returned too (hasFailedToStart tells).
  static std::shared_ptr<IGraphicsRenderer> startRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                          const std::function<CWindowHandle()>& remake);
  // A software renderer without a window whose back buffer has the logical
  // size of the settings store: what the stage draws into in tests.
  static std::shared_ptr<IGraphicsRenderer> makeWindowlessRenderer();

  std::shared_ptr<IGraphicsRenderer> getRenderer() const { return renderer_; }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  // How the layers are placed in the back buffer (scale and offset in its
  // pixels; what the snapshot holds).
  float getScale() const { return scale_; }
  float getOffsetX() const { return offsetX_; }
  float getOffsetY() const { return offsetY_; }
  // A rectangle of the game in window pixels, where the window shows it
  // (the fit the pointer is mapped back with): corners truncated toward
  // zero, values past an int stopping at its ends. Widgets drawn in window
  // pixels are placed with it.
  CRect windowRectOf(const IRect& game) const;
  const CMatrix2D& getScreenMatrix() const { return screenMatrix_; }
  std::shared_ptr<CImageLoaders> getImageLoaders() const { return imageLoaders_; }
  std::shared_ptr<CSurfaceManager> getSurfaceManager() const { return surfaceManager_; }
  std::shared_ptr<CFileFactory> getFileFactory() const { return fileFactory_; }
  std::shared_ptr<IStageTree> getRootTree() const { return rootTree_; }
  // A new empty tree replaces the root: every layer of the scripts goes,
  // message layers placed in the tree included.
  void replaceRootTree();
  std::shared_ptr<IStageVideo> getVideo() const { return video_; }
  // Its surface, the transition picture, is made by the first transition.
  std::shared_ptr<ILayer> getTransitionLayer() const { return transitionLayer_; }
  // The screen-sized rule image (8-bit), made on first use.
  std::shared_ptr<ISurface> getRuleImage();
  std::shared_ptr<CSurface> getSnapshot() const { return snapshot_; }
  std::shared_ptr<ILayer> getSideLayer(int index) const { return index == 0 ? sideLayer1_ : sideLayer2_; }
  std::shared_ptr<IDisplayObject> getAvoidOverlay() const { return avoidOverlay_; }

  void update();
  void draw();
  void layout();
  // After the window's size or full-screen state changed: the OpenGL
  // renderer follows the window (setWindow), the software back buffer keeps
  // the game's size and is scaled into the window when shown; then the
  // mapping is made again.
  void onWindowResized();
  // The game window: resizes and full screen follow it, and an exposed
  // window is shown whole again.
  void setWindow(CWindowHandle window);
  // Switches the window between full screen and a window; onWindowResized
  // follows. A window system that refuses leaves the window as it was, and
  // one line on stderr says why.
  void toggleFullscreen();

  // Message layers.
  void selectMessageLayer(const std::string& name, int placement);
  std::shared_ptr<IDisplayObject> getMessageLayer() const { return currentMessageLayer_; }
  std::shared_ptr<IDisplayObject> findMessageLayer(const std::string& name) const;
  const std::map<std::string, CMessageLayer>& getMessageLayers() const { return messageLayers_; }
  std::map<std::string, std::set<int>>& getMessageTweens() { return messageTweens_; }
  // Forgets every message layer and their tween ids (the caller stops the
  // tweens first); none is current until the next selectMessageLayer.
  void clearMessageLayers();
  void setCharsetKind(int kind) { charsetKind_ = kind; }
  int getCharsetKind() const { return charsetKind_; }

  // Sliders by id, updated and drawn after the transition layer.
  std::map<std::string, std::shared_ptr<IDisplayObject>>& getSliders() { return sliders_; }

  // Removes the layer at path; the full names of it and everything below it
  // are appended to removed (in name order) when given.
  void deleteLayer(const std::string& path, std::vector<std::string>* removed = nullptr);

  // Transitions. finishTransition and the avoid overlay are virtual so that
  // tests of their callers can watch them.
  void startTransition(int type);
  int getTransitionType() const { return transitionType_; }
  virtual void finishTransition();
  void setRuleThreshold(int threshold) { ruleThreshold_ = threshold; }
  int getRuleThreshold() const { return ruleThreshold_; }
  void setRuleVague(int vague) { ruleVague_ = vague; }
  int getRuleVague() const { return ruleVague_; }
  // A rule picture of the logical size replaces the rule image.
  void setRuleImage(std::shared_ptr<ISurface> rule) { ruleImage_ = std::move(rule); }

  // Avoid mode: the cached image drawn above everything; dropping it gives
  // the image back to the cache.
  virtual void setAvoidOverlay(const std::string& file);
  virtual void dropAvoidOverlay();

  // Widgets the engine draws into the window itself (the dialog, the text
  // field): drawn after everything else, in window pixels, in the order they
  // were added. A widget that goes away is dropped.
  void addWindowOverlay(const std::shared_ptr<IWindowOverlay>& overlay);

  // The back buffer at window size, 24-bit.
  void takeSnapshot();
  // The snapshot without its side bars, scaled to width x height; empty
  // before any snapshot.
  std::shared_ptr<CSurface> createThumbnail(int width, int height) const;

 private:
  // The overlay goes and its picture returns to the cache.
  void releaseAvoidOverlay();
  void drawWindowOverlays();

  struct CWindowOverlayLayer {
    std::weak_ptr<IWindowOverlay> overlay;
    std::shared_ptr<ILayer> layer;
    std::shared_ptr<ISurface> surface;
    uint64_t version = 0;
    bool shown = false;
  };
  std::vector<CWindowOverlayLayer> windowOverlays_;

  std::shared_ptr<CFileFactory> fileFactory_;
  std::shared_ptr<CImageLoaders> imageLoaders_;
  std::shared_ptr<CSurfaceManager> surfaceManager_;
  std::shared_ptr<IStageTree> rootTree_;
  std::shared_ptr<ILayer> transitionLayer_;
  std::shared_ptr<ISurface> ruleImage_;
  int transitionType_ = TRANSITION_NONE;
  int ruleThreshold_ = 0;
  int ruleVague_ = 32;
  bool transitionRedraw_ = true;
  int charsetKind_ = 0;
  std::map<std::string, CMessageLayer> messageLayers_;
  std::map<std::string, std::set<int>> messageTweens_;
  std::shared_ptr<IDisplayObject> currentMessageLayer_;
  std::map<std::string, std::shared_ptr<IDisplayObject>> sliders_;
  std::shared_ptr<ILayer> avoidOverlay_;
  std::shared_ptr<ISurface> avoidSurface_;
  float scale_ = 1.0f;
  float offsetX_ = 0.0f;
  float offsetY_ = 0.0f;
  // The renderer's back buffer keeps the size it was made with (the game's)
  // and is shown scaled into the window, rather than following the window.
  bool keepsBufferSize_ = false;
  // The window was last too large for the picture (said once until it is not).
  bool windowOverBound_ = false;
  std::shared_ptr<IStageVideo> video_;
  std::shared_ptr<IGraphicsRenderer> renderer_;
  CMatrix2D identityMatrix_;
  CMatrix2D screenMatrix_;
  // The picture in the window (see getWindowScale).
  CPictureFit windowFit_;
  // Window pixels to back-buffer pixels, for the widgets drawn in window
  // pixels; the identity unless a back buffer of the game's size is scaled.
  CMatrix2D overlayMatrix_;
  bool sideCut_ = false;
  std::shared_ptr<ILayer> sideLayer1_;
  std::shared_ptr<ILayer> sideLayer2_;
  std::shared_ptr<ISurface> sideBarSurface_;
  std::shared_ptr<CSurface> sidePicture_;
  std::shared_ptr<CSurface> snapshot_;
  int width_ = 0;
  int height_ = 0;
  CParts parts_;
  CInputBase* input_ = nullptr;
  CWindowHandle window_;
};
