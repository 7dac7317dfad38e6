/*
 * Turns SDL events into window messages and hands each one to the window it names, one event per
 * pumpOne call. pumpOne first checks for a pending termination signal, then polls SDL, stops on
 * the engine's quit event, merges runs of mouse motion, translates the event through translate and
 * translateWindowEvent, frees text SDL allocated, and dispatches. Two event numbers are registered
 * once per process: the first means Destroy, the next one Quit. postDestroy and postQuit push
 * them, and pumpOne reads them back.
 */
#include "platform/event_pump.h"

#include <SDL.h>

#include <cstring>
#include <vector>

#include "platform/native_window.h"
#include "platform/termination_signals.h"
#include "platform/virtual_keys.h"

namespace {

// Button messages carry SDL's button numbers, which are the engine's.
static_assert(SDL_BUTTON_LEFT == CWindowMessage::kButtonLeft);
static_assert(SDL_BUTTON_MIDDLE == CWindowMessage::kButtonMiddle);
static_assert(SDL_BUTTON_RIGHT == CWindowMessage::kButtonRight);
static_assert(SDL_BUTTON_X1 == CWindowMessage::kButtonExtra1);
static_assert(SDL_BUTTON_X2 == CWindowMessage::kButtonExtra2);

// SDL_RegisterEvents(2) returns the first of two consecutive numbers. The static local makes the
// registration happen on the first call only.
uint32_t registeredEvents() {
  // Registered once per process; SDL keeps the numbers across re-initialisation.
  static const uint32_t first = SDL_RegisterEvents(2);
  return first;
}

// Motion of another window ends a merged run, so that window's last position is not lost.
bool isMotionOf(const SDL_Event& event, uint32_t windowId) {
  return event.type == SDL_MOUSEMOTION && event.motion.windowID == windowId;
}

CWindowMessage::Kind keyKind(const SDL_KeyboardEvent& key) {
  // Alt held, F10, or an Alt key itself makes a system-key message. For example, F4 pressed with
  // Alt gives SysKeyDown, and a plain A gives KeyDown.
  const bool sys = (key.keysym.mod & KMOD_ALT) != 0 || key.keysym.sym == SDLK_F10 ||
                   key.keysym.sym == SDLK_LALT || key.keysym.sym == SDLK_RALT;
  if (key.type == SDL_KEYDOWN) return sys ? CWindowMessage::Kind::SysKeyDown : CWindowMessage::Kind::KeyDown;
  return sys ? CWindowMessage::Kind::SysKeyUp : CWindowMessage::Kind::KeyUp;
}

// The virtual-key number of a key event. A key that SDL knows only by its
// keycode is taken at the place that keycode usually has.
int keyNumber(const SDL_Keysym& keysym) {
  const SDL_Scancode scancode =
      keysym.scancode != SDL_SCANCODE_UNKNOWN ? keysym.scancode : SDL_GetScancodeFromKey(keysym.sym);
  return virtualKeyFromSdl(scancode, keysym.sym);
}

// Each of SDL's left/right pairs maps to one bit, and other modifiers (GUI, Num, Caps) are
// dropped. For example, KMOD_LSHIFT|KMOD_RCTRL gives Shift|Control.
uint16_t modifierBits(uint16_t sdlModifiers) {
  uint16_t bits = 0;
  if ((sdlModifiers & KMOD_SHIFT) != 0) bits |= CWindowMessage::kModifierShift;
  if ((sdlModifiers & KMOD_CTRL) != 0) bits |= CWindowMessage::kModifierControl;
  if ((sdlModifiers & KMOD_ALT) != 0) bits |= CWindowMessage::kModifierAlt;
  return bits;
}

bool translateWindowEvent(const SDL_WindowEvent& event, CWindowMessage& message) {
  using Kind = CWindowMessage::Kind;
  CNativeWindow* window = CNativeWindow::fromId(event.windowID);
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      message.kind = Kind::Close;
      return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // While maximised or minimised the request messages report the size.
      if (window != nullptr && (window->isMaximized() || window->isMinimized())) return false;
      message.kind = Kind::Size;
      message.x = event.data1;
      message.y = event.data2;
      return true;
    // A restore event carries no size, so the window is asked for it. With no window found, x and
    // y keep the 0 they got when translate reset the message.
    case SDL_WINDOWEVENT_RESTORED:
      message.kind = Kind::Size;
      if (window != nullptr) window->getClientSize(message.x, message.y);
      return true;
    case SDL_WINDOWEVENT_MINIMIZED:
      message.kind = Kind::MinimizeRequest;
      return true;
    case SDL_WINDOWEVENT_MAXIMIZED:
      message.kind = Kind::MaximizeRequest;
      return true;
    case SDL_WINDOWEVENT_MOVED:
      message.kind = Kind::Moved;
      message.x = event.data1;
      message.y = event.data2;
      return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      message.kind = Kind::FocusGained;
      return true;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      message.kind = Kind::FocusLost;
      return true;
    case SDL_WINDOWEVENT_SHOWN:
      message.kind = Kind::Shown;
      return true;
    case SDL_WINDOWEVENT_HIDDEN:
      message.kind = Kind::Hidden;
      return true;
    case SDL_WINDOWEVENT_EXPOSED:
      message.kind = Kind::Exposed;
      return true;
    case SDL_WINDOWEVENT_ENTER:
      message.kind = Kind::MouseEnter;
      return true;
    case SDL_WINDOWEVENT_LEAVE:
      message.kind = Kind::MouseLeave;
      return true;
    // Other window events make no message. pumpOne still returns Dispatched for them.
    default:
      return false;
  }
}

// Translates one SDL event; false when no window message corresponds.
bool translate(const SDL_Event& event, uint32_t destroyEventType, CWindowMessage& message) {
  using Kind = CWindowMessage::Kind;
  // The reset leaves every field the chosen kind does not set at its default.
  message = CWindowMessage();
  // The destroy type is only known at run time, so it cannot be a case label and is tested before
  // the switch.
  if (event.type == destroyEventType) {
    message.kind = Kind::Destroy;
    message.windowId = event.user.windowID;
    return true;
  }
  switch (event.type) {
    case SDL_QUIT: {
      // SDL_QUIT becomes a Destroy for the earliest window. With no window left, translate returns
      // false and pumpOne ends the loop with code 0.
      CNativeWindow* first = CNativeWindow::first();
      if (first == nullptr) return false;
      message.kind = Kind::Destroy;
      message.windowId = first->getId();
      return true;
    }
    case SDL_WINDOWEVENT:
      message.windowId = event.window.windowID;
      return translateWindowEvent(event.window, message);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      message.kind = keyKind(event.key);
      message.windowId = event.key.windowID;
      message.key = keyNumber(event.key.keysym);
      message.modifiers = modifierBits(event.key.keysym.mod);
      message.repeat = event.key.repeat != 0;
      return true;
    case SDL_MOUSEMOTION:
      message.kind = Kind::MouseMove;
      message.windowId = event.motion.windowID;
      message.x = event.motion.x;
      message.y = event.motion.y;
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      message.kind = event.type == SDL_MOUSEBUTTONDOWN ? Kind::ButtonDown : Kind::ButtonUp;
      message.windowId = event.button.windowID;
      message.button = event.button.button;
      message.x = event.button.x;
      message.y = event.button.y;
      return true;
    case SDL_MOUSEWHEEL: {
      message.kind = Kind::Wheel;
      message.windowId = event.wheel.windowID;
      // A flipped wheel is negated so that a positive count always means the same direction. For
      // example, y = 1 flipped gives -1 notch and a wheelDelta of -kWheelDelta.
      const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      message.wheelDelta = notches * CWindowMessage::kWheelDelta;
      return true;
    }
    case SDL_TEXTINPUT:
      message.kind = Kind::TextInput;
      message.windowId = event.text.windowID;
      // strnlen is bounded by the buffer size, so a text that fills the buffer without a
      // terminator stops at its end.
      message.text.assign(event.text.text, strnlen(event.text.text, sizeof(event.text.text)));
      return true;
    case SDL_TEXTEDITING:
      message.kind = Kind::TextEditing;
      message.windowId = event.edit.windowID;
      message.text.assign(event.edit.text, strnlen(event.edit.text, sizeof(event.edit.text)));
      message.editStart = event.edit.start;
      return true;
    case SDL_TEXTEDITING_EXT:
      // A composition too long for the fixed buffer, in memory SDL gave us;
      // pumpOne frees it, and the copy in the message must not point there.
      message.kind = Kind::TextEditing;
      message.windowId = event.editExt.windowID;
      // A null text leaves the message text empty.
      if (event.editExt.text != nullptr) message.text = event.editExt.text;
      message.editStart = event.editExt.start;
      return true;
    case SDL_DISPLAYEVENT:
      message.kind = Kind::DisplayChange;
      message.windowId = 0;  // for every window
      return true;
    default:
      return false;
  }
}

}  // namespace

uint32_t CEventPump::destroyEventType() { return registeredEvents(); }

uint32_t CEventPump::quitEventType() { return registeredEvents() + 1; }

bool CEventPump::hasPending() { return SDL_PollEvent(nullptr) != 0; }

CEventPump::Result CEventPump::pumpOne(int& exitCode) {
  // SIGINT, SIGTERM or SIGHUP: the earliest window is destroyed before anything
  // else waiting is handled.
  if (CTerminationSignals::takeRequest()) {
    CNativeWindow* first = CNativeWindow::first();
    // A signal with no window open ends the loop at once with code 0.
    if (first == nullptr) {
      exitCode = 0;
      return Result::Quit;
    }
    CWindowMessage message;
    message.kind = CWindowMessage::Kind::Destroy;
    message.windowId = first->getId();
    // Dispatched directly rather than queued, so it runs before any event already waiting.
    first->dispatch(message);
    return Result::Dispatched;
  }
  SDL_Event event;
  if (SDL_PollEvent(&event) == 0) return Result::Empty;
  // The quit event is checked before translation, which does not know it; its code travels in
  // user.code.
  if (event.type == quitEventType()) {
    exitCode = event.user.code;
    return Result::Quit;
  }
  // Takes following events while they are motion of the same window, keeping the last one. For a
  // queue of M1 M2 Key M3, M2 is handled now, the key next, and M3 after that.
  if (event.type == SDL_MOUSEMOTION) {
    SDL_Event next;
    while (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
           isMotionOf(next, event.motion.windowID)) {
      SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
  }
  CWindowMessage message;
  const bool translated = translate(event, destroyEventType(), message);
  // Freed only after translate has copied the text, and nulled so the pointer is not used again.
  if (event.type == SDL_TEXTEDITING_EXT) {
    // Its text was allocated for us and is copied into the message.
    SDL_free(event.editExt.text);
    event.editExt.text = nullptr;
  }
  // Events with no message still count as Dispatched, so the caller keeps pumping.
  if (!translated) {
    if (event.type == SDL_QUIT) {
      // A signal with no window left to close: end the loop directly.
      exitCode = 0;
      return Result::Quit;
    }
    return Result::Dispatched;
  }
  if (message.windowId == 0) {
    // The ids are collected first because a handler may destroy windows and change the list while
    // it is being walked.
    std::vector<uint32_t> ids;
    for (CNativeWindow* window : CNativeWindow::all()) ids.push_back(window->getId());
    for (uint32_t id : ids) {
      // An earlier handler may have destroyed a later window.
      CNativeWindow* window = CNativeWindow::fromId(id);
      if (window == nullptr) continue;
      message.windowId = id;
      window->dispatch(message);
    }
  } else if (CNativeWindow* window = CNativeWindow::fromId(message.windowId)) {
    window->dispatch(message);
  }
  return Result::Dispatched;
}

void CEventPump::postDestroy(uint32_t windowId) {
  SDL_Event event{};
  event.type = destroyEventType();
  // translate reads this windowID back to build the Destroy message.
  event.user.windowID = windowId;
  SDL_PushEvent(&event);
}

void CEventPump::postQuit(int exitCode) {
  SDL_Event event{};
  event.type = quitEventType();
  event.user.code = exitCode;
  SDL_PushEvent(&event);
}
