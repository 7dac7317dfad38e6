#include "graphics/stage.h"

#include <algorithm>
#include <cmath>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/jpg.h"
#include "graphics/picture_budget.h"
#include "graphics/picture_fit.h"
#include "graphics/pixel_kernels.h"
#include "graphics/png.h"
#include "graphics/psd_loader.h"
#include "graphics/renderer.h"
#include "graphics/surface_manager.h"
#include "platform/native_window.h"
#include "platform/sdl_video.h"
#include "platform/system_log.h"
#include "shell/input.h"

namespace {

constexpr uint32_t kOpaqueBlack = 0xff000000;

}  // namespace

std::shared_ptr<IGraphicsRenderer> CStage::startRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                         const std::function<CWindowHandle()>& remake) {
  CDynamicVariables* settings = CDynamicVariables::getInstance();
  // The player's bound on pictures is held to the game's screen before the
  // first picture, the one frames are composed in, is made.
  (void)CPictureBudget::refuseLimitTooSmallForScreen(settings->getInt("ini.Width"),
                                                     settings->getInt("ini.Height"));
  if (!window) return makeWindowlessRenderer();
  return createRenderer(window, choice, remake);
}

std::shared_ptr<IGraphicsRenderer> CStage::makeWindowlessRenderer() {
  CDynamicVariables* settings = CDynamicVariables::getInstance();
  return createWindowlessRenderer(settings->getInt("ini.Width"), settings->getInt("ini.Height"));
}

CStage::CStage(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CFileFactory> fileFactory, CParts parts,
               CInputBase* input)
    : renderer_(std::move(renderer)), parts_(std::move(parts)), input_(input) {
  snapshot_ = std::make_shared<CSurface>();
  keepsBufferSize_ = !renderer_->followsWindowSize();
  // Only the stage's layers write the back buffer: frames may keep what did
  // not change.
  renderer_->setDirtyRectangles(true);
  CDynamicVariables* settings = CDynamicVariables::getInstance();
  width_ = settings->getInt("ini.Width");
  height_ = settings->getInt("ini.Height");
  sideCut_ = settings->getBool("ini.SideCut");
  if (width_ <= 0) width_ = renderer_->getWidth();
  if (height_ <= 0) height_ = renderer_->getHeight();
  // A back buffer that keeps its size and is shown in a window keeps the
  // game's, whatever size the window had to take (a desktop too small for
  // it): the picture is scaled into the window when it is shown. One that
  // cannot change, or one without a window, keeps its own, and the layers
  // are scaled into it instead.
  int windowWidth = 0;
  int windowHeight = 0;
  if (keepsBufferSize_ && renderer_->getWindowSize(windowWidth, windowHeight) &&
      (renderer_->getWidth() != width_ || renderer_->getHeight() != height_) &&
      renderer_->resizeBackBuffer(width_, height_)) {
    logWarning("The picture cannot have the game's size (%d x %d); it is drawn at %d x %d", width_, height_,
               renderer_->getWidth(), renderer_->getHeight());
  }

  fileFactory_ = fileFactory ? std::move(fileFactory) : std::make_shared<COrvendaPackFileFactory>();
  imageLoaders_ = std::make_shared<CImageLoaders>(fileFactory_);
  // New loaders into an empty list: nothing to refuse.
  (void)imageLoaders_->addLoader(std::make_shared<CPng>());
  (void)imageLoaders_->addLoader(std::make_shared<CJpg>());
  (void)imageLoaders_->addLoader(std::make_shared<CPsdLoader>());
  surfaceManager_ =
      std::make_shared<CSurfaceManager>(renderer_, imageLoaders_, settings->getInt("ini.SurfaceCacheSize"));
  if (parts_.makeTree) rootTree_ = parts_.makeTree(renderer_, surfaceManager_);

  // The transition picture and the rule image, a screen each, are made when
  // the first transition needs them: a game that never runs one does not
  // hold them.
  transitionLayer_ = renderer_->createLayer();

  sideLayer1_ = renderer_->createLayer();
  sideLayer2_ = renderer_->createLayer();
  sideBarSurface_ = renderer_->createSurface();
  if (sideLayer1_) sideLayer1_->setSurface(sideBarSurface_);
  if (sideLayer2_) sideLayer2_->setSurface(sideBarSurface_);

  const std::string sidePicture = settings->getString("ini.SidePicture");
  if (!sidePicture.empty()) {
    auto loaded = std::make_shared<CSurface>();
    if (!imageLoaders_->loadFile(loaded, sidePicture)) sidePicture_ = loaded;
  }
  renderer_->setLetterbox(sideCut_, sidePicture_);
  layout();
  if (parts_.makeVideo) video_ = parts_.makeVideo();
  selectMessageLayer("", 0);
}

CStage::~CStage() {
  for (CNativeWindow* native : CNativeWindow::all())
    if (native->getHandle() == window_) native->removeHook(this);
}

void CStage::setWindow(CWindowHandle window) {
  for (CNativeWindow* native : CNativeWindow::all())
    if (native->getHandle() == window_) native->removeHook(this);
  window_ = window;
  if (!window_) return;
  // What the window system painted over must be shown again whole: both
  // renderers show nothing for a frame in which nothing changed.
  const auto redrawWhenExposed =
      [weak = std::weak_ptr<IGraphicsRenderer>(renderer_)](const CWindowMessage& message) {
        if (message.kind == CWindowMessage::Kind::Exposed)
          if (auto renderer = weak.lock()) renderer->invalidate();
        return true;
      };
  for (CNativeWindow* native : CNativeWindow::all())
    if (native->getHandle() == window_) native->addHook(this, redrawWhenExposed);
}

void CStage::layout() {
  // The layers draw into the back buffer through the screen matrix.
  const CPictureFit fit = fitPicture(width_, height_, renderer_->getWidth(), renderer_->getHeight(), sideCut_);
  screenMatrix_.setIdentity();
  screenMatrix_.translate(fit.offsetX, fit.offsetY);
  screenMatrix_.scale(fit.scale, fit.scale);
  scale_ = fit.scale;
  offsetX_ = fit.offsetX;
  offsetY_ = fit.offsetY;
  // A back buffer that keeps the game's size is scaled into the window when
  // it is shown, with bars of its own: the pointer and the widgets drawn in
  // window pixels follow the window, the layers do not.
  windowFit_ = fit;
  int windowWidth = 0;
  int windowHeight = 0;
  if (keepsBufferSize_ && renderer_->getWindowSize(windowWidth, windowHeight))
    windowFit_ = fitPicture(width_, height_, windowWidth, windowHeight, sideCut_);
  overlayMatrix_.setIdentity();
  if (keepsBufferSize_ && !windowFit_.identity) {
    overlayMatrix_.scale(1.0f / windowFit_.scale, 1.0f / windowFit_.scale);
    overlayMatrix_.translate(-windowFit_.offsetX, -windowFit_.offsetY);
  }
  if (input_ != nullptr) {
    input_->setScale(windowFit_.inputScale);
    input_->setOffset(windowFit_.offsetX, windowFit_.offsetY);
    // Shown 1:1, the window is the game's screen and nothing lies beside
    // the picture; otherwise the pointer is on the screen only within it.
    input_->setStageMapping(windowFit_.identity ? 0 : width_, windowFit_.identity ? 0 : height_, screenMatrix_);
  }

  const auto showBars = [&](bool show) {
    if (sideLayer1_) sideLayer1_->setVisible(show);
    if (sideLayer2_) sideLayer2_->setVisible(show);
  };
  if (fit.identity) {
    showBars(false);
    return;
  }
  // Black bars of the fit's size, the second one moved to the far edge.
  if (fit.barWidth > 0 || fit.barHeight > 0) {
    if (sideBarSurface_ &&
        !sideBarSurface_->create(fit.barWidth, fit.barHeight, ISurface::PIXEL_BITS_24, 0)) {
      sideBarSurface_->lock();
      sideBarSurface_->fill(static_cast<int>(kOpaqueBlack));
      sideBarSurface_->unlock();
      // A new bar size is new content for layers that share the surface.
      if (sideLayer1_) sideLayer1_->setSurface(sideBarSurface_);
      if (sideLayer2_) {
        sideLayer2_->setSurface(sideBarSurface_);
        sideLayer2_->setX(fit.secondBarX);
        sideLayer2_->setY(fit.secondBarY);
      }
    }
  }
  showBars(fit.bars);
  if (fit.bars && sidePicture_ && sideBarSurface_ && sidePicture_->getPixelBits() != ISurface::PIXEL_BITS_8) {
    sideBarSurface_->lock();
    tileSurface(*sideBarSurface_, *sidePicture_);
    sideBarSurface_->unlock();
    if (sideLayer1_) sideLayer1_->addDirtyFlags(IDisplayObject::DIRTY_REDRAW);
    if (sideLayer2_) sideLayer2_->addDirtyFlags(IDisplayObject::DIRTY_REDRAW);
  }
}

CRect CStage::windowRectOf(const IRect& game) const {
  const auto toWindow = [](int value, float scale, float offset) {
    const double scaled = static_cast<double>(value) * scale + offset;
    if (scaled >= 2147483647.0) return 2147483647;
    if (scaled <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(scaled);
  };
  const float scale = windowFit_.scale;
  return CRect(toWindow(game.getX(), scale, windowFit_.offsetX), toWindow(game.getY(), scale, windowFit_.offsetY),
               toWindow(game.getWidth(), scale, 0.0f), toWindow(game.getHeight(), scale, 0.0f), true);
}

void CStage::update() {
  // Nothing moves, and no event or drag runs, while a transition runs.
  if (transitionType_ != TRANSITION_NONE) return;
  if (rootTree_) rootTree_->update(screenMatrix_, 255);
  for (auto& [id, slider] : sliders_)
    if (slider) slider->update(screenMatrix_, 255);
  // A link's handler may run scripts that replace the message layers: the
  // pass runs over its own list of them.
  std::vector<std::shared_ptr<IDisplayObject>> outside;
  for (auto& [name, record] : messageLayers_)
    if (!record.inTree && record.layer) outside.push_back(record.layer);
  for (const auto& layer : outside) layer->update(screenMatrix_, 255);
  if (video_ && video_->isPlaying()) video_->update();
}

void CStage::draw() {
  if (video_ && video_->isPlaying()) {
    // A film covers the window alone: black around its letterbox.
    renderer_->beginFrame();
    renderer_->clear();
    if (std::shared_ptr<ILayer> picture = video_->getLayer()) picture->draw(identityMatrix_, 255);
    renderer_->endFrame();
    return;
  }
  renderer_->beginFrame();
  // Every frame starts from black: where nothing covers the screen, the last
  // frame must not show through.
  renderer_->clear();
  if (rootTree_) rootTree_->draw(screenMatrix_, 255);
  if (transitionType_ != TRANSITION_NONE && transitionLayer_) {
    const bool busy = rootTree_ && rootTree_->isBusy();
    if (transitionRedraw_ || busy) {
      transitionRedraw_ = busy;
      std::shared_ptr<ISurface> picture = transitionLayer_->getSurface();
      if (picture) {
        picture->lock();
        picture->fill(static_cast<int>(kOpaqueBlack));
        picture->unlock();
        renderer_->setRenderTarget(picture.get());
        if (rootTree_) rootTree_->drawBack(identityMatrix_, 255);
        renderer_->setRenderTarget(nullptr);
        transitionLayer_->addDirtyFlags(IDisplayObject::DIRTY_REDRAW);
      }
    }
    if (transitionType_ == TRANSITION_RULE) {
      transitionLayer_->setMaskSurface(getRuleImage());
      transitionLayer_->setRuleTransition(ruleVague_, ruleThreshold_);
    }
    transitionLayer_->draw(screenMatrix_, 255);
  }
  for (auto& [id, slider] : sliders_)
    if (slider) slider->draw(screenMatrix_, 255);
  for (auto& [name, record] : messageLayers_)
    if (!record.inTree && record.layer) record.layer->draw(screenMatrix_, 255);
  if (avoidOverlay_) avoidOverlay_->draw(screenMatrix_, 255);
  if (sideLayer1_) sideLayer1_->draw(identityMatrix_, 255);
  if (sideLayer2_) sideLayer2_->draw(identityMatrix_, 255);
  drawWindowOverlays();
  renderer_->endFrame();
}

void CStage::addWindowOverlay(const std::shared_ptr<IWindowOverlay>& overlay) {
  if (!overlay) return;
  CWindowOverlayLayer entry;
  entry.overlay = overlay;
  windowOverlays_.push_back(std::move(entry));
}

void CStage::drawWindowOverlays() {
  // A widget shown, changed or taken away changes the layers drawn, which
  // the renderer's comparison of frames finds: nothing is invalidated here.
  for (auto it = windowOverlays_.begin(); it != windowOverlays_.end();) {
    std::shared_ptr<IWindowOverlay> overlay = it->overlay.lock();
    const bool shown = overlay && overlay->isOverlayShown();
    if (!shown) {
      it->shown = false;
      it->version = 0;
      if (!overlay) {
        it = windowOverlays_.erase(it);
        continue;
      }
      ++it;
      continue;
    }
    const IWindowOverlay::CPicture picture = overlay->paintOverlay();
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) {
      ++it;
      continue;
    }
    // The widget is a bitmap layer of the renderer's kind, 1:1 in window
    // pixels; a renderer without layers (no display library) shows none.
    if (!it->layer) it->layer = renderer_->createLayer();
    if (!it->layer) {
      ++it;
      continue;
    }
    if (!it->shown || it->version != picture.version) {
      if (!it->surface || it->surface->getWidth() != picture.width || it->surface->getHeight() != picture.height) {
        it->surface = renderer_->createSurface();
        if (!it->surface || it->surface->create(picture.width, picture.height, ISurface::PIXEL_BITS_24, 0)) {
          it->surface.reset();
          ++it;
          continue;
        }
      }
      it->surface->lock();
      for (int row = 0; row < picture.height; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(it->surface->getLine(row));
        const uint32_t* source = picture.pixels + static_cast<ptrdiff_t>(row) * picture.width;
        for (int column = 0; column < picture.width; ++column) line[column] = source[column] | 0xFF000000u;
      }
      it->surface->unlock();
      it->layer->setSurface(it->surface);
      it->layer->setX(picture.x);
      it->layer->setY(picture.y);
      it->layer->addDirtyFlags(IDisplayObject::DIRTY_REDRAW);
      it->version = picture.version;
      it->shown = true;
    }
    it->layer->update(overlayMatrix_, 255);
    it->layer->draw(overlayMatrix_, 255);
    ++it;
  }
}

void CStage::onWindowResized() {
  // A window too large for the picture to be scaled into keeps the last
  // fit: the pointer, the layers and what the renderer holds stay as they
  // were until the window is smaller again.
  int windowWidth = 0;
  int windowHeight = 0;
  if (renderer_->getWindowSize(windowWidth, windowHeight) && !renderer_->canScaleInto(windowWidth, windowHeight)) {
    if (!windowOverBound_) {
      logWarning("The window (%d x %d) is too large to scale the game into; the game keeps its last size and place",
                 windowWidth, windowHeight);
    }
    windowOverBound_ = true;
    return;
  }
  windowOverBound_ = false;
  if (!keepsBufferSize_) {
    // A failed reset leaves the renderer marked for a whole redraw, which
    // tries again at the next frame.
    if (window_) (void)renderer_->resetForWindow(window_);
    if (transitionType_ != TRANSITION_NONE) transitionRedraw_ = true;
  }
  layout();
  if (video_) video_->fitToWindow();
}

void CStage::toggleFullscreen() {
  if (!window_) return;
  const bool fullscreen = !window_.isFullscreen();
  if (window_.setFullscreen(fullscreen))
    logWarning("The window cannot go %s: %s", fullscreen ? "full screen" : "back from full screen",
               CSdlVideo::lastError().c_str());
}

void CStage::selectMessageLayer(const std::string& name, int placement) {
  auto found = messageLayers_.find(name);
  if (found == messageLayers_.end()) {
    CMessageLayer record;
    if (parts_.makeMessageLayer) record.layer = parts_.makeMessageLayer(*this, name);
    if (placement > 0 && record.layer && rootTree_ && parts_.wrap)
      rootTree_->setLayer(name, parts_.wrap(renderer_, surfaceManager_, record.layer));
    record.inTree = placement > 0;
    found = messageLayers_.emplace(name, std::move(record)).first;
  } else if (placement != 0) {
    CMessageLayer& record = found->second;
    if (record.inTree) {
      if (rootTree_) rootTree_->setLayer(name, nullptr);
      // A node of the tree may still hold the old object: go on with a copy.
      if (record.layer) record.layer = record.layer->clone(true);
    }
    record.inTree = placement > 0;
    if (placement > 0 && record.layer && rootTree_ && parts_.wrap)
      rootTree_->setLayer(name, parts_.wrap(renderer_, surfaceManager_, record.layer));
  }
  currentMessageLayer_ = found->second.layer;
}

void CStage::replaceRootTree() {
  rootTree_ = parts_.makeTree ? parts_.makeTree(renderer_, surfaceManager_) : nullptr;
  for (auto& [name, record] : messageLayers_) record.inTree = false;
}

void CStage::clearMessageLayers() {
  for (auto& [name, record] : messageLayers_)
    if (record.inTree && rootTree_) rootTree_->setLayer(name, nullptr);
  messageLayers_.clear();
  messageTweens_.clear();
  currentMessageLayer_.reset();
}

std::shared_ptr<IDisplayObject> CStage::findMessageLayer(const std::string& name) const {
  auto found = messageLayers_.find(name);
  return found == messageLayers_.end() ? nullptr : found->second.layer;
}

void CStage::deleteLayer(const std::string& path, std::vector<std::string>* removed) {
  if (!rootTree_) return;
  IStageTree::LayerMap layers;
  rootTree_->collectLayers(path, layers);
  if (removed != nullptr)
    for (const auto& [layerName, layer] : layers) removed->push_back(layerName);
  rootTree_->setLayer(path, nullptr);
}

std::shared_ptr<ISurface> CStage::getRuleImage() {
  if (!ruleImage_) {
    // Screen-sized: the transition tiles smaller rule pictures into it.
    ruleImage_ = renderer_->createSurface();
    if (ruleImage_ && !ruleImage_->create(width_, height_, ISurface::PIXEL_BITS_8, 0)) {
      ruleImage_->lock();
      ruleImage_->clear();
      ruleImage_->unlock();
    }
  }
  return ruleImage_;
}

void CStage::startTransition(int type) {
  std::shared_ptr<ISurface> picture = transitionLayer_ ? transitionLayer_->getSurface() : nullptr;
  if (transitionLayer_ && !picture) {
    picture = renderer_->createSurface();
    // Kept for the stage's life, as the back buffer is.
    if (auto* memory = dynamic_cast<CSurface*>(picture.get())) memory->placeOnLargePages();
    // A picture that cannot be made leaves the transition without one (and
    // the next transition tries again).
    if (picture && picture->create(width_, height_, ISurface::PIXEL_BITS_24, 1)) picture.reset();
    if (picture) transitionLayer_->setSurface(picture);
  }
  transitionType_ = type;
  transitionRedraw_ = true;
}

void CStage::finishTransition() {
  if (transitionType_ == TRANSITION_RULE && transitionLayer_) {
    transitionLayer_->setMaskSurface(nullptr);
    transitionLayer_->setRuleTransition(-1, 0);
  }
  transitionType_ = TRANSITION_NONE;
  transitionRedraw_ = true;
  if (rootTree_) rootTree_->commit();
}

void CStage::setAvoidOverlay(const std::string& file) {
  releaseAvoidOverlay();
  std::shared_ptr<ISurface> surface = surfaceManager_->get(file);
  if (!surface) return;
  std::shared_ptr<ILayer> layer = renderer_->createLayer();
  if (!layer) {
    surfaceManager_->release(surface.get());
    return;
  }
  layer->setSurface(surface);
  avoidSurface_ = std::move(surface);
  avoidOverlay_ = std::move(layer);
}

void CStage::dropAvoidOverlay() { releaseAvoidOverlay(); }

void CStage::releaseAvoidOverlay() {
  avoidOverlay_.reset();
  if (avoidSurface_) {
    surfaceManager_->release(avoidSurface_.get());
    avoidSurface_.reset();
  }
}

void CStage::takeSnapshot() { renderer_->captureScreen(snapshot_); }

std::shared_ptr<CSurface> CStage::createThumbnail(int width, int height) const {
  if (snapshot_->getWidth() <= 0 || snapshot_->getHeight() <= 0 || width <= 0 || height <= 0) return nullptr;
  auto thumbnail = std::make_shared<CSurface>();
  if (thumbnail->create(width, height, ISurface::PIXEL_BITS_24, 0)) return nullptr;
  // The picture without its bars; with side cut the offsets are negative and
  // the picture is what the snapshot holds.
  // Rounded like the bars: the offsets carry float error (160 may be
  // 159.99998).
  const int left = std::max(0, static_cast<int>(std::floor(offsetX_ + 0.5f)));
  const int top = std::max(0, static_cast<int>(std::floor(offsetY_ + 0.5f)));
  const int right = std::min(snapshot_->getWidth(), snapshot_->getWidth() - left);
  const int bottom = std::min(snapshot_->getHeight(), snapshot_->getHeight() - top);
  if (right <= left || bottom <= top) return nullptr;
  // The picture is cut out first so that filtering at its edges repeats its
  // own pixels, never the bars'.
  CSurface picture;
  if (picture.create(right - left, bottom - top, ISurface::PIXEL_BITS_24, 0)) return nullptr;
  copyPixels(picture, *snapshot_, CBlitClip{left, top, 0, 0, right - left, bottom - top, true});
  stretchBlitBilinear(0, 0, static_cast<float>(right - left), static_cast<float>(bottom - top), 0, 0, width, height,
                      picture, *thumbnail);
  return thumbnail;
}
