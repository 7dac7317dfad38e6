#include "graphics/renderers/renderer_factory.h"

#include <SDL.h>

#include "graphics/renderers/gdi_renderer.h"
#include "graphics/renderers/gpu_renderer.h"
#include "platform/native_window.h"

std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                  const WindowRemaker& remake,
                                                  std::shared_ptr<CGpuRenderer> gpu) {
  if (!choice.unknownSetting.empty()) {
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "%s=%s is neither opengl nor software; it is left aside",
                kRendererVariable, choice.unknownSetting.c_str());
  }
  auto* native = static_cast<SDL_Window*>(window.getNative());
  // Why OpenGL does not draw, when nothing asked for software: one line
  // says it. A software rasteriser passed over is no fault (the software
  // renderer is the better choice there); the rest are.
  std::string reason = choice.reason;
  bool fault = false;
  if (choice.openGl && native != nullptr) {
    if ((SDL_GetWindowFlags(native) & SDL_WINDOW_OPENGL) == 0) {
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
  if (!reason.empty() && fault) SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Drawing in software: %s", reason.c_str());
  if (!reason.empty() && !fault) SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Drawing in software: %s", reason.c_str());
  // The failed renderer lets go of its context before the window goes.
  gpu.reset();
  if (native != nullptr && (SDL_GetWindowFlags(native) & SDL_WINDOW_OPENGL) != 0 && remake) {
    if (const CWindowHandle remade = remake(window)) window = remade;
  }
  auto software = std::make_shared<CGdiRenderer>();
  // Without a picture of its own the game still runs (sound, saves, the
  // debugger), so the renderer is kept; the player is told why the window
  // stays blank.
  if (software->initialize(window)) SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Software drawing cannot start: %s", SDL_GetError());
  return software;
}

std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                  const std::function<CWindowHandle()>& remake) {
  WindowRemaker remakeWindow;
  if (remake) remakeWindow = [&remake](CWindowHandle) { return remake(); };
  return createRenderer(window, choice, remakeWindow);
}

bool hasFailedToStart(const IGraphicsRenderer& renderer) { return renderer.getWidth() < 1 || renderer.getHeight() < 1; }
