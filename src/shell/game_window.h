// A window for a game screen: shrinks itself to the desktop keeping the
// aspect ratio, can keep that ratio while the user resizes it, and switches
// between a framed window and a borderless one covering the desktop (no
// display-mode change).
#pragma once

#include "shell/window.h"

class CGameWindow : public CWindow {
 public:
  bool create(int x, int y, int width, int height, const std::string& className, const std::string& title,
              uint32_t style, int showCommand, CWindow* parent) override;
  int getX() const override { return fullscreen ? 0 : CWindow::getX(); }
  int getY() const override { return fullscreen ? 0 : CWindow::getY(); }
  bool onMessage(const CWindowMessage& message) override;

  // Leaving full screen returns to the size and position of creation, not to
  // where the user may have moved the window since.
  virtual void toggleFullscreen();
  virtual bool isFullscreen() const { return fullscreen; }
  virtual bool isFixedAspect() const { return fixedAspect; }
  virtual void setFixedAspect(bool value) { fixedAspect = value; }

 private:
  bool fullscreen = false;
  bool fixedAspect = false;
  bool lastSizingByHeight = false;
  // The client size last seen, to tell which edge a resize moved.
  int seenWidth = 0;
  int seenHeight = 0;
};
