#include "graphics/renderers/renderer_factory.h"

#include <SDL.h>

#include "graphics/renderers/gdi_renderer.h"
#include "graphics/renderers/gpu_renderer.h"

std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, bool forceSoftware,
                                                  const WindowRemaker& remake,
                                                  std::shared_ptr<CGpuRenderer> gpu) {
  if (!forceSoftware && window) {
    if (gpu == nullptr) gpu = std::make_shared<CGpuRenderer>();
    if (!gpu->initialize(window)) return gpu;
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "OpenGL rendering cannot start; drawing in software");
  }
  // The failed renderer lets go of its context before the window goes.
  gpu.reset();
  auto* native = static_cast<SDL_Window*>(window.getNative());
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

std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, bool forceSoftware,
                                                  const std::function<CWindowHandle()>& remake) {
  WindowRemaker remakeWindow;
  if (remake) remakeWindow = [&remake](CWindowHandle) { return remake(); };
  return createRenderer(window, forceSoftware, remakeWindow);
}

bool hasFailedToStart(const IGraphicsRenderer& renderer) { return renderer.getWidth() < 1 || renderer.getHeight() < 1; }
