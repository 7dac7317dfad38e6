#include "graphics/renderer.h"

#include <SDL.h>

#include <algorithm>

bool IGraphicsRenderer::drawsBlendMode(int mode) {
  if (supportsBlendMode(mode)) return true;
  // Once per mode: a layer is drawn every frame. The application category
  // is the one SDL shows warnings of by default.
  if (std::find(refusedModes_.begin(), refusedModes_.end(), mode) == refusedModes_.end()) {
    refusedModes_.push_back(mode);
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Blend mode %d is not one this renderer draws; layers of that mode are not drawn",
                mode);
  }
  return false;
}
