#include "shell/main_window.h"

#include "foundation/log_texts.h"
#include "platform/event_pump.h"
#include "platform/virtual_keys.h"

CMainWindow::CMainWindow(InterpreterFactory factory)
    : CGameApplication(60), makeInterpreter(std::move(factory)) {}

CMainWindow::~CMainWindow() {
  // The interpreter goes before the window it draws into.
  interpreter.reset();
  destroy();
}

bool CMainWindow::create(int x, int y, int width, int height, const std::string& className,
                         const std::string& title, uint32_t style, int showCommand, CWindow* parent) {
  if (CGameWindow::create(x, y, width, height, className, title, style, showCommand, parent)) return true;
  setFixedAspect(settings.fixedAspectRatio);
  screenSaver = settings.screenSaver;
  interpreter = makeInterpreter ? makeInterpreter(*this) : nullptr;
  if (!interpreter) return true;
  // Drawing in software, a desktop too small for the game's window is
  // refused (said by the program once this window is gone, not over it).
  // Without a display (SDL's dummy driver) there is no desktop to fit: the
  // window that the made-up desktop shrank shows the game scaled, as any
  // other window of another size does.
  if (interpreter->isSoftwareRendering() && (getWidth() != width || getHeight() != height) &&
      !CSdlVideo::isHeadless()) {
    startFailure = LOG_TEXT_OF(LOG_DESKTOP_TOO_SMALL);
    return true;
  }
  return interpreter->start();
}

void CMainWindow::update() {
  if (!interpreter) return;
  interpreter->update(fps->getFrameTime());
  // Repeated every frame until the quit message ends the loop.
  if (interpreter->getStatus() == IGameInterpreter::kStatusExit) postDestroy();
  fps->setNoWait(interpreter->isSkipping());
}

void CMainWindow::draw() {
  if (interpreter) interpreter->draw();
}

void CMainWindow::postDestroy() {
  if (hasWindow()) CEventPump::postDestroy(getWindowId());
}

bool CMainWindow::onScreenSaverMouseMove(int x, int y) {
  if (screenSaverX == 0 && screenSaverY == 0) {
    screenSaverX = x;
    screenSaverY = y;
    return false;
  }
  return x != screenSaverX || y != screenSaverY;
}

bool CMainWindow::onMessage(const CWindowMessage& message) {
  using Kind = CWindowMessage::Kind;
  CGameWindow::onMessage(message);
  switch (message.kind) {
    case Kind::Destroy:
      // Closing while the script runs keeps the save data, once however
      // many destroy messages arrive.
      if (interpreter && interpreter->getStatus() != IGameInterpreter::kStatusExit && !savedOnClose) {
        savedOnClose = true;
        interpreter->saveOnClose();
      }
      CEventPump::postQuit(0);
      return true;
    case Kind::Size:
      if (interpreter) {
        if (message.sizeKind == CWindowMessage::kSizeRestored) {
          interpreter->onResize();
        } else if (message.sizeKind == CWindowMessage::kSizeMaximized) {
          interpreter->toggleFullscreen();
        }
      }
      return true;
    case Kind::Close:
      if (interpreter && interpreter->onWindowButton(IGameInterpreter::kButtonClose)) return false;
      postDestroy();
      return true;
    case Kind::KeyDown:
      if (screenSaver) postDestroy();
      return true;
    case Kind::SysKeyDown:
      if (screenSaver) postDestroy();
      switch (message.key) {
        case kVkReturn:
          if (message.repeat || !interpreter) return true;
          if (interpreter->onWindowButton(IGameInterpreter::kButtonMaximize)) return false;
          interpreter->toggleFullscreen();
          return true;
        case kVkLeftAlt:
        case kVkRightAlt:
        case kVkF10:
          return false;
        case kVkF4:
          if (message.repeat) return false;
          if (interpreter && interpreter->onWindowButton(IGameInterpreter::kButtonClose)) return false;
          postDestroy();
          return true;
        default:
          return true;
      }
    case Kind::MinimizeRequest:
      return !(interpreter && interpreter->onWindowButton(IGameInterpreter::kButtonMinimize));
    case Kind::MaximizeRequest:
      return !(interpreter && interpreter->onWindowButton(IGameInterpreter::kButtonMaximize));
    case Kind::MouseMove:
      if (screenSaver && onScreenSaverMouseMove(message.x, message.y)) postDestroy();
      if (interpreter) interpreter->onMouseMove(message.x, message.y);
      return true;
    case Kind::ButtonDown:
      if (screenSaver && (message.button == CWindowMessage::kButtonLeft ||
                          message.button == CWindowMessage::kButtonRight ||
                          message.button == CWindowMessage::kButtonMiddle)) {
        postDestroy();
      }
      return true;
    case Kind::Wheel:
      if (screenSaver) postDestroy();
      // Exactly one notch; several in one event or fractions are ignored.
      if (interpreter && message.wheelDelta == CWindowMessage::kWheelDelta) {
        interpreter->onWheel(IGameInterpreter::kKeyWheelForward);
      } else if (interpreter && message.wheelDelta == -CWindowMessage::kWheelDelta) {
        interpreter->onWheel(IGameInterpreter::kKeyWheelBackward);
      }
      return true;
    default:
      return true;
  }
}
