/*
 * Manages the engine's native windows. create starts the SDL video system once per object, works
 * out the geometry from the request, the desktop and the frame last measured, and makeNativeWindow
 * builds the native window, installs the message handler and measures the real frame. Top-level
 * windows are kept in a process-wide deque whose front is the main window; the destructor unlists
 * the window and releases video. setStyleAndClientSize and remakeWithoutOpenGl change a window
 * already made.
 */
#include "shell/window.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "platform/sdl_video.h"

namespace {

// A function-local static, so the list exists on first use whatever the order of static
// initialisation.
std::deque<CWindow*>& windowList() {
  static std::deque<CWindow*> windows;
  return windows;
}

// The decoration the window manager put around the last framed window; the
// best guess for the next one, since Linux tells it only once a window exists.
int knownFrameWidth = 0;
int knownFrameHeight = 0;

}  // namespace

// Video is released only by an object that acquired it, so each start is matched by one release.
CWindow::~CWindow() {
  destroy();
  auto& windows = windowList();
  if (auto it = std::find(windows.begin(), windows.end(), this); it != windows.end()) windows.erase(it);
  if (videoAcquired) CSdlVideo::release();
}

void CWindow::readDesktopSize() { getDesktopSize(desktopWidth, desktopHeight); }

bool CWindow::create(int requestedX, int requestedY, int requestedWidth, int requestedHeight,
                     const std::string& name, const std::string& title, uint32_t requestedStyle,
                     int requestedShowCommand, CWindow* requestedParent) {
  destroy();
  // Video starts once per object; a failure keeps the reason for getVideoFailure, and a success
  // clears a reason left by an earlier attempt.
  if (!videoAcquired) {
    // The first window names the class every window of the process is
    // listed under.
    CSdlVideo::setWindowClass(name);
    if (CSdlVideo::start()) {
      videoFailure = CSdlVideo::whyStartFailed();
      return true;
    }
    videoAcquired = true;
    videoFailure.clear();
  }
  className = name;
  // Clip-children is always added to the requested style.
  style = requestedStyle | kStyleClipChildren;
  showCommand = requestedShowCommand;
  parent = requestedParent;
  readDesktopSize();

  const bool framed = (style & kStylePopup) == 0;
  // A popup has no frame; a framed window assumes the last measured frame, 0 before any window was
  // measured.
  frameWidth = framed ? knownFrameWidth : 0;
  frameHeight = framed ? knownFrameHeight : 0;
  int windowWidth = desktopWidth;
  int windowHeight = desktopHeight;
  // A width or height of 0 fills the desktop. Otherwise the frame is added: a request of 800x600
  // with a 16x39 frame on a 1920x1080 desktop gives an 816x639 window.
  if (requestedWidth != 0 && requestedHeight != 0) {
    windowWidth = requestedWidth + frameWidth;
    windowHeight = requestedHeight + frameHeight;
  } else {
    requestedWidth = desktopWidth - frameWidth;
    requestedHeight = desktopHeight - frameHeight;
  }
  // A request the size of the whole desktop fails once a frame is known, since the frame pushes it
  // past the desktop.
  if (requestedWidth <= 0 || requestedHeight <= 0 || windowWidth > desktopWidth ||
      windowHeight > desktopHeight) {
    return true;
  }
  x = centreOnDesktop(requestedX, desktopWidth, windowWidth);
  y = centreOnDesktop(requestedY, desktopHeight, windowHeight);
  width = requestedWidth;
  height = requestedHeight;
  aspect = static_cast<float>(width) / static_cast<float>(height);
  // A failure here leaves the geometry fields already set.
  if (makeNativeWindow(title)) return true;
  // A window made again keeps its place in the list (the main window stays
  // first) and is never listed twice.
  auto& windows = windowList();
  const auto listed = std::find(windows.begin(), windows.end(), this);
  // A window with a parent is never listed, and is taken out if it was listed before.
  if (parent == nullptr && listed == windows.end()) windows.push_back(this);
  if (parent != nullptr && listed != windows.end()) windows.erase(listed);
  return false;
}

bool CWindow::remakeWithoutOpenGl() {
  // The present position and client size are read first, so the new window takes the old one's
  // place.
  if (!native.exists()) return true;
  native.getPosition(x, y);
  native.getClientSize(width, height);
  // Plain makes makeNativeWindow ask for no OpenGL.
  rendererWindow = RendererWindow::Plain;
  return makeNativeWindow(windowTitle);
}

bool CWindow::makeNativeWindow(const std::string& title) {
  windowTitle = title;
  CNativeWindow::CreateOptions options;
  options.title = title;
  options.x = x;
  options.y = y;
  options.width = width;
  options.height = height;
  options.borderless = (style & kStylePopup) != 0;
  options.resizable = (style & kStyleThickFrame) != 0;
  options.hidden = showCommand == kShowHide;
  options.openGl = rendererWindow == RendererWindow::OpenGl;
  // The icon is passed only when it has pixels.
  if (!icon.pixels.empty()) options.icon = &icon;
  bool failed = native.create(options);
  // A refused OpenGL window is retried as a plain one.
  if (failed && options.openGl) {
    // The renderer, which then draws in software, says why.
    options.openGl = false;
    failed = native.create(options);
  }
  if (failed) {
    std::fprintf(stderr, "The window could not be made: %s\n", CSdlVideo::lastError().c_str());
    return true;
  }
  native.setHandler([this](const CWindowMessage& message) {
    // Only the desktop size depends on the display: a playing film goes on
    // (a window that changes size with it refits the film; see README).
    if (message.kind == CWindowMessage::Kind::DisplayChange) readDesktopSize();
    return onMessage(message);
  });
  int measuredWidth = 0, measuredHeight = 0;
  // The frame is measured only for framed windows, and stored only when measuring succeeds; the
  // stored values guess the frame for the next create.
  if ((style & kStylePopup) == 0 && !native.getFrameSize(measuredWidth, measuredHeight)) {
    frameWidth = knownFrameWidth = measuredWidth;
    frameHeight = knownFrameHeight = measuredHeight;
  }
  return false;
}

bool CWindow::setStyleAndClientSize(int newX, int newY, int newWidth, int newHeight, uint32_t newStyle) {
  if (!native.exists() || newWidth <= 0 || newHeight <= 0) return true;
  const bool framed = (newStyle & kStylePopup) == 0;
  native.setBordered(framed);
  native.setResizable((newStyle & kStyleThickFrame) != 0);
  int measuredWidth = 0, measuredHeight = 0;
  // Measured after the border change so it fits the new style; a failed measurement keeps the
  // previous frame.
  if (framed && !native.getFrameSize(measuredWidth, measuredHeight)) {
    frameWidth = measuredWidth;
    frameHeight = measuredHeight;
  } else if (!framed) {
    frameWidth = 0;
    frameHeight = 0;
  }
  native.setClientSize(newWidth, newHeight);
  // Centres with the desktop size read at create or at the last display change.
  native.setPosition(centreOnDesktop(newX, desktopWidth, newWidth + frameWidth),
                     centreOnDesktop(newY, desktopHeight, newHeight + frameHeight));
  native.show();
  return false;
}

void CWindow::destroy() {
  native.destroy();
  // Only the class name is cleared; geometry and style stay.
  className.clear();
}

void CWindow::addMessageHook(const void* owner, MessageHook hook) { native.addHook(owner, std::move(hook)); }

void CWindow::removeMessageHook(const void* owner) { native.removeHook(owner); }

// The base handler lets every message go on.
bool CWindow::onMessage(const CWindowMessage&) { return true; }

CWindow* CWindow::getMainWindow() {
  const auto& windows = windowList();
  return windows.empty() ? nullptr : windows.front();
}
