/*
 * Works out how the game's picture sits in an area of another size, and whether a renderer may
 * scale into an area at all. fitPicture compares the two axis scales and picks the smaller to
 * letterbox or, with side cut, the larger to cover, then fills the scale, the centring offset, the
 * pointer scale and the bars.
 */
#include "graphics/picture_fit.h"

#include <cmath>
#include <cstdint>

#include "graphics/picture_budget.h"
#include "graphics/renderer.h"
#include "graphics/surface.h"

CPictureFit fitPicture(int width, int height, int areaWidth, int areaHeight, bool sideCut) {
  CPictureFit fit;
  const float sx = static_cast<float>(areaWidth) / static_cast<float>(width);
  const float sy = static_cast<float>(areaHeight) / static_cast<float>(height);
  if (sx == 1.0f && sy == 1.0f) return fit;
  fit.identity = false;
  fit.inputScale = static_cast<float>(height) / static_cast<float>(areaHeight);
  // Example: 640x480 into 1280x1200 gives sx 2 and sy 2.5, so full width with offsetY (1200 - 960)
  // / 2 = 120 and bars 1280x120 at y 0 and 1080.
  if ((!sideCut && sx < sy) || (sideCut && sy < sx)) {
    // Full width; bars above and below.
    fit.offsetY = (static_cast<float>(areaHeight) - static_cast<float>(height) * sx) / 2.0f;
    if (!sideCut) {
      // Rounds the offset to a whole pixel so the two bars are the same height.
      const int bar = static_cast<int>(std::floor(fit.offsetY + 0.5f));
      fit.barWidth = areaWidth;
      fit.barHeight = bar;
      fit.secondBarX = 0;
      fit.secondBarY = areaHeight - bar;
    }
    fit.inputScale = static_cast<float>(width) / static_cast<float>(areaWidth);
    fit.scale = sx;
  } else if ((!sideCut && sy < sx) || (sideCut && sx < sy)) {
    // Full height; bars left and right.
    fit.offsetX = (static_cast<float>(areaWidth) - static_cast<float>(width) * sy) / 2.0f;
    if (!sideCut) {
      const int bar = static_cast<int>(std::floor(fit.offsetX + 0.5f));
      fit.barWidth = bar;
      fit.barHeight = areaHeight;
      fit.secondBarX = areaWidth - bar;
      fit.secondBarY = 0;
    }
    fit.scale = sy;
  } else {
    fit.scale = sy;
  }
  fit.bars = !sideCut && sx != sy;
  return fit;
}

bool canScaleIntoArea(int areaWidth, int areaHeight, int largestSide) {
  if (areaWidth < 1 || areaHeight < 1 || areaWidth > largestSide || areaHeight > largestSide) return false;
  // Counted in 64 bits so two large sides cannot overflow; with the default 2 GiB bound the limit
  // is 512 MiB.
  const int64_t bytes = int64_t{areaWidth} * int64_t{areaHeight} * 4;
  return bytes <= CPictureBudget::limit() / 4;
}

// Pictures in memory have sides of at most this many pixels.
bool IGraphicsRenderer::canScaleInto(int width, int height) const {
  return canScaleIntoArea(width, height, CSurface::kMaxSide);
}
