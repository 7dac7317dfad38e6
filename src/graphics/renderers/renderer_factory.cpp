#include "graphics/renderers/renderer_factory.h"

#include <algorithm>

#include "graphics/renderers/gdi_renderer.h"
#include "graphics/renderers/gpu_renderer.h"
#include "platform/native_window.h"
#include "platform/sdl_video.h"
#include "platform/system_log.h"

std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                  const WindowRemaker& remake,
                                                  std::shared_ptr<CGpuRenderer> gpu) {
  if (!choice.unknownSetting.empty()) {
    logWarning("%s=%s is neither opengl nor software; it is left aside", kRendererVariable,
               choice.unknownSetting.c_str());
  }
  // Why OpenGL does not draw, when nothing asked for software: one line
  // says it. A software rasteriser passed over is no fault (the software
  // renderer is the better choice there); the rest are.
  std::string reason = choice.reason;
  bool fault = false;
  if (choice.openGl && window) {
    if (!window.hasOpenGl()) {
      const std::string failure = CNativeWindow::lastOpenGlFailure();
      reason = "no OpenGL window (" + (failure.empty() ? std::string("the window was made without it") : failure) + ")";
      fault = true;
    } else {
      if (gpu == nullptr) gpu = std::make_shared<CGpuRenderer>();
      gpu->acceptSoftwareRasteriser(choice.anyRasteriser);
      if (!gpu->initialize(window)) return gpu;
      reason = gpu->getFailureReason();
      fault = !gpu->refusedSoftwareRasteriser();
      if (!fault) reason += " (" + std::string(kRendererVariable) + "=opengl keeps it)";
    }
  }
  if (!reason.empty() && fault) logWarning("Drawing in software: %s", reason.c_str());
  if (!reason.empty() && !fault) logInfo("Drawing in software: %s", reason.c_str());
  // The failed renderer lets go of its context before the window goes.
  gpu.reset();
  if (window.hasOpenGl() && remake) {
    if (const CWindowHandle remade = remake(window)) window = remade;
  }
  auto software = std::make_shared<CGdiRenderer>();
  // Without a picture of its own the game still runs (sound, saves, the
  // debugger), so the renderer is kept; the player is told why the window
  // stays blank.
  if (software->initialize(window)) logWarning("Software drawing cannot start: %s", CSdlVideo::lastError().c_str());
  return software;
}

std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                  const std::function<CWindowHandle()>& remake) {
  WindowRemaker remakeWindow;
  if (remake) remakeWindow = [&remake](CWindowHandle) { return remake(); };
  return createRenderer(window, choice, remakeWindow);
}

std::shared_ptr<IGraphicsRenderer> createWindowlessRenderer(int width, int height) {
  auto renderer = std::make_shared<CGdiRenderer>();
  // A size the memory cannot hold leaves an empty back buffer, into which
  // nothing is drawn.
  (void)renderer->CSurface::create(std::max(1, width), std::max(1, height), ISurface::PIXEL_BITS_24, 0);
  renderer->CSurface::clear();
  return renderer;
}

bool hasFailedToStart(const IGraphicsRenderer& renderer) { return renderer.getWidth() < 1 || renderer.getHeight() < 1; }
