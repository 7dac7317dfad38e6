#include "graphics/renderer.h"

#include <algorithm>

#include "platform/system_log.h"

bool IGraphicsRenderer::drawsBlendMode(int mode) {
  if (supportsBlendMode(mode)) return true;
  // Once per mode: a layer is drawn every frame.
  if (std::find(refusedModes_.begin(), refusedModes_.end(), mode) == refusedModes_.end()) {
    refusedModes_.push_back(mode);
    logWarning("Blend mode %d is not one this renderer draws; layers of that mode are not drawn", mode);
  }
  return false;
}
