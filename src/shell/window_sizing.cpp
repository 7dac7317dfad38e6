/*
 * Geometry helpers for windows: centring a coordinate on the desktop, fitting a requested client
 * shape into the desktop, and holding a client aspect while an edge is dragged. fitToDesktop and
 * keepAspectWhileSizing take the frame off first, so they work in client pixels.
 */
#include "shell/window_sizing.h"

#include <cmath>

int centreOnDesktop(int coordinate, int desktopSize, int windowSize) {
  // A 816-pixel window on a 1920-pixel desktop, centred, starts at 552.
  return coordinate == kCentredOnDesktop ? (desktopSize - windowSize) / 2 : coordinate;
}

CWindowPlacement fitToDesktop(int width, int height, int frameWidth, int frameHeight, int desktopWidth,
                              int desktopHeight) {
  const int availableWidth = desktopWidth - frameWidth;
  const int availableHeight = desktopHeight - frameHeight;
  CWindowPlacement placement;
  // A degenerate request or desktop gives the whole available area, clamped at 0, placed at 0,0.
  if (width <= 0 || height <= 0 || availableWidth <= 0 || availableHeight <= 0) {
    placement.width = availableWidth > 0 ? availableWidth : 0;
    placement.height = availableHeight > 0 ? availableHeight : 0;
    return placement;
  }
  const float requestedAspect = static_cast<float>(width) / static_cast<float>(height);
  const float desktopAspect = static_cast<float>(availableWidth) / static_cast<float>(availableHeight);
  // A shape narrower than the desktop fills the height and is centred sideways: 800x600 on
  // 1920x1080 with no frame gives 1440x1080 at x 240.
  if (requestedAspect < desktopAspect) {
    placement.width =
        static_cast<int>(std::floor(static_cast<float>(availableHeight) * requestedAspect + 0.5f));
    placement.height = availableHeight;
    placement.x = (desktopWidth - placement.width) / 2;
    placement.y = 0;
  } else {
    placement.width = availableWidth;
    placement.height =
        static_cast<int>(std::floor(static_cast<float>(availableWidth) / requestedAspect + 0.5f));
    placement.x = 0;
    placement.y = (desktopHeight - placement.height) / 2;
  }
  return placement;
}

void keepAspectWhileSizing(int edge, CSizingRect& proposed, const CSizingRect& current, int frameWidth,
                           int frameHeight, float aspect, bool& lastSizingByHeight) {
  // A non-positive, NaN or infinite aspect leaves the proposal as it is.
  if (!(aspect > 0.0f) || !std::isfinite(aspect)) return;
  bool widthDrives;
  // Whichever side drove last keeps driving: after height drove, width takes over only once top
  // and bottom stop moving.
  if (lastSizingByHeight) {
    widthDrives = proposed.top == current.top && proposed.bottom == current.bottom;
  } else {
    widthDrives = proposed.left != current.left || proposed.right != current.right;
  }
  if (widthDrives) {
    const int clientWidth = proposed.right - proposed.left - frameWidth;
    // Truncates: client width 800 at aspect 1.333 gives a height of 600.
    const int clientHeight = static_cast<int>(static_cast<float>(clientWidth) / aspect);
    switch (edge) {
      case kEdgeLeft:
      case kEdgeRight:
      case kEdgeBottomLeft:
      case kEdgeBottomRight:
        // Edges that keep the top move the bottom; top corners move the top; the top and bottom
        // edges are left as proposed.
        proposed.bottom = proposed.top + clientHeight + frameHeight;
        break;
      case kEdgeTopLeft:
      case kEdgeTopRight:
        proposed.top = proposed.bottom - clientHeight - frameHeight;
        break;
      default:
        break;
    }
    lastSizingByHeight = false;
  } else {
    const int clientHeight = proposed.bottom - proposed.top - frameHeight;
    const int clientWidth = static_cast<int>(static_cast<float>(clientHeight) * aspect);
    switch (edge) {
      case kEdgeTopLeft:
      case kEdgeBottomLeft:
        // Left corners move the left edge; the others move the right edge, and the left and right
        // edges are left as proposed.
        proposed.left = proposed.right - clientWidth - frameWidth;
        break;
      case kEdgeTop:
      case kEdgeTopRight:
      case kEdgeBottom:
      case kEdgeBottomRight:
        proposed.right = proposed.left + clientWidth + frameWidth;
        break;
      default:
        break;
    }
    lastSizingByHeight = true;
  }
}
