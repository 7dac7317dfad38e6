#include "shell/game_window.h"

bool CGameWindow::create(int x, int y, int width, int height, const std::string& className,
                         const std::string& title, uint32_t style, int showCommand, CWindow* parent) {
  fullscreen = false;
  lastSizingByHeight = false;
  bool failed = CWindow::create(x, y, width, height, className, title, style, showCommand, parent);
  // Without a window system there is no desktop to fit.
  if (failed && getVideoFailure().empty()) {
    const CWindowPlacement fit =
        fitToDesktop(width, height, getFrameWidth(), getFrameHeight(), getDesktopWidth(), getDesktopHeight());
    failed =
        CWindow::create(fit.x, fit.y, fit.width, fit.height, className, title, style, showCommand, parent);
  }
  if (!failed) native.getClientSize(seenWidth, seenHeight);
  return failed;
}

bool CGameWindow::onMessage(const CWindowMessage& message) {
  if (message.kind != CWindowMessage::Kind::Size || message.sizeKind != CWindowMessage::kSizeRestored) {
    return true;
  }
  const int newWidth = message.x;
  const int newHeight = message.y;
  if (fixedAspect && !fullscreen && (newWidth != seenWidth || newHeight != seenHeight)) {
    // Linux reports a resize after the fact and without the dragged edge:
    // a changed width counts as the right edge, a changed height as the
    // bottom edge, both as the corner between them.
    const bool widthChanged = newWidth != seenWidth;
    const bool heightChanged = newHeight != seenHeight;
    const int edge = widthChanged && heightChanged ? kEdgeBottomRight
                     : widthChanged                ? kEdgeRight
                                                   : kEdgeBottom;
    const int frameWidth = getFrameWidth();
    const int frameHeight = getFrameHeight();
    const CSizingRect current{0, 0, seenWidth + frameWidth, seenHeight + frameHeight};
    CSizingRect proposed{0, 0, newWidth + frameWidth, newHeight + frameHeight};
    keepAspectWhileSizing(edge, proposed, current, frameWidth, frameHeight, getAspect(), lastSizingByHeight);
    const int fixedWidth = proposed.right - proposed.left - frameWidth;
    const int fixedHeight = proposed.bottom - proposed.top - frameHeight;
    seenWidth = fixedWidth;
    seenHeight = fixedHeight;
    if (fixedWidth > 0 && fixedHeight > 0 && (fixedWidth != newWidth || fixedHeight != newHeight)) {
      native.setClientSize(fixedWidth, fixedHeight);
    }
    return true;
  }
  seenWidth = newWidth;
  seenHeight = newHeight;
  return true;
}

void CGameWindow::toggleFullscreen() {
  if (!native.exists()) return;
  if (native.isMinimized()) native.restore();
  if (fullscreen) {
    // A window the system keeps in full screen stays marked so.
    if (native.setFullscreenDesktop(false)) return;
    fullscreen = false;
    native.setBordered((getStyle() & kStylePopup) == 0);
    native.setResizable((getStyle() & kStyleThickFrame) != 0);
    native.setClientSize(getWidth(), getHeight());
    native.setPosition(CWindow::getX(), CWindow::getY());
    native.show();
  } else {
    // A maximised window would come back maximised from full screen.
    if (native.isMaximized()) native.restore();
    fullscreen = !native.setFullscreenDesktop(true);
  }
}
