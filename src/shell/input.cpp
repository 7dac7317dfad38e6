/*
 * Tracks a small state machine for each key code and maps pointer positions between window pixels
 * and game pixels using the scale and offset set by the stage. CInputBase stores the 256 key
 * states and one queue per key for emulated touch gestures. While queuedFrames is nonzero, update
 * plays one queued state per code per frame. CInput reads an SDL device and joystick and advances
 * the states from the hardware, but only while no emulation is running. Queries read those states.
 * A wheel notch is set directly by onWheel and, in CInput, is cleared by the first query that sees
 * it. The first object constructed becomes the process-wide instance.
 */
#include "shell/input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/input_device.h"
#include "platform/joystick.h"
#include "platform/text_input.h"
#include "platform/virtual_keys.h"

namespace {

// Set by the first constructed object and cleared by that object's destructor or by clearInstance.
CInputBase* instance = nullptr;

// floor() into an int; a scale or offset of 0, infinity or NaN from a
// broken layout gives a point far outside instead of undefined behaviour.
int floorToInt(float value) {
  // NaN gives -1, a negative point that the pointer checks treat as off screen; values beyond int
  // range clamp. For example, a scale of 0 in moveCursor divides to infinity and becomes
  // INT32_MAX.
  if (std::isnan(value)) return -1;
  const double floored = std::floor(static_cast<double>(value));
  if (floored <= -2147483648.0) return INT32_MIN;
  if (floored >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(floored);
}

}  // namespace

// ---- CInputBase ------------------------------------------------------------

CInputBase::CInputBase() {
  if (instance == nullptr) instance = this;
  // Only the base reset can run during construction; CInput's joystick arrays start zeroed from
  // their member initializers.
  CInputBase::reset();
}

CInputBase::~CInputBase() {
  if (instance == this) instance = nullptr;
}

CInputBase* CInputBase::getInstance() { return instance; }

void CInputBase::clearInstance() { instance = nullptr; }

void CInputBase::advance(int& state, uint32_t& pressTime, bool down, uint32_t time, int repeatDelay) {
  if (down) {
    // A key coming from up or released starts a fresh press and records the press time.
    if (state == kStateUp || state == kStateReleased) {
      state = kStatePressed;
      pressTime = time;
    } else {
      // Measured as a difference, so the clock's wrap-around does not
      // start a repeat early.
      const int64_t held = static_cast<uint32_t>(time - pressTime);
      // If pressTime is 4294967000 and time has wrapped to 200, the uint32 difference is 496. That
      // is below the default 500, so the state stays Held.
      state = held > repeatDelay ? kStateRepeat : kStateHeld;
    }
  } else {
    // A key that was down in any way reports Released for exactly one frame, then Up.
    state = (state == kStatePressed || state == kStateHeld || state == kStateRepeat) ? kStateReleased : kStateUp;
  }
}

// The base update ignores time. Codes with an empty queue keep their current state, so a queue
// ending in Held leaves the key held.
void CInputBase::update(uint32_t /*time*/) {
  for (int code = 0; code < kKeyCount; ++code) {
    if (queues[code].empty()) continue;
    state[code] = queues[code].front();
    queues[code].erase(queues[code].begin());
  }
  // A value of -1 from beginEmulation is not counted down here; only updateQueuedFrames turns it
  // into a frame count.
  if (queuedFrames > 0) --queuedFrames;
}

void CInputBase::reset() {
  // The queues and queuedFrames are left alone, so a running emulation survives a reset.
  std::fill(std::begin(state), std::end(state), 0);
  std::fill(std::begin(pressTime), std::end(pressTime), 0u);
}

int CInputBase::getState(int code) const { return isKeyCode(code) ? state[code] : 0; }

bool CInputBase::isPush(int code) { return isKeyCode(code) && answerPush(state[code]); }

bool CInputBase::isDown(int code) { return isKeyCode(code) && answerDown(state[code]); }

bool CInputBase::isDownEdge(int code) { return isKeyCode(code) && state[code] == kStatePressed; }

bool CInputBase::isUpEdge(int code) { return isKeyCode(code) && state[code] == kStateReleased; }

bool CInputBase::isMouseInRect(const IRect& rect) {
  const CPoint point = getMousePoint();
  return rect.getX() <= point.getX() && point.getX() <= rect.getRight() && rect.getY() <= point.getY() &&
         point.getY() <= rect.getBottom();
}

bool CInputBase::isMouseInClient() { return true; }

CPoint CInputBase::getMousePoint() { return mouse; }

CPoint CInputBase::getWindowMousePoint() { return rawMouse; }

PointF CInputBase::gamePositionOf(const CPoint& window) const {
  // The 0.5 takes the pixel's centre before scaling. Window x 10 with offset 2 and scale 0.5 gives
  // (10.5 - 2) * 0.5 = 4.25.
  return PointF((static_cast<float>(window.getX()) + 0.5f - offsetX) * scale,
                (static_cast<float>(window.getY()) + 0.5f - offsetY) * scale);
}

PointF CInputBase::getPicturePoint() {
  const PointF game = gamePositionOf(getWindowMousePoint());
  return gameToPicture.transformPoint(game.x(), game.y());
}

bool CInputBase::isMouseOnScreen() {
  const CPoint window = getWindowMousePoint();
  // (-1, -1) is no pointer: the window has no focus, or no finger leads.
  if (window.getX() < 0 || window.getY() < 0 || !isMouseInClient()) return false;
  // A 0 x 0 screen has no bounds, so any known point inside the client counts.
  if (screenWidth <= 0 || screenHeight <= 0) return true;
  const PointF game = gamePositionOf(window);
  // The bounds are half-open: game x equal to screenWidth is already off screen.
  return game.x() >= 0.0f && game.y() >= 0.0f && game.x() < static_cast<float>(screenWidth) &&
         game.y() < static_cast<float>(screenHeight);
}

void CInputBase::setScale(float value) { scale = value; }

void CInputBase::setOffset(float x, float y) {
  offsetX = x;
  offsetY = y;
}

void CInputBase::setStageMapping(int width, int height, const CMatrix2D& matrix) {
  screenWidth = width;
  screenHeight = height;
  gameToPicture = matrix;
}

CPoint CInputBase::gamePointOf(int rawX, int rawY) const {
  // Adding 0.5 after scaling and then flooring rounds to the nearest pixel corner. Raw 10 with
  // offset 2 and scale 0.5 gives floor(4.5) = 4; raw 11 gives floor(5.0) = 5.
  return CPoint(floorToInt((static_cast<float>(rawX) - offsetX) * scale + 0.5f),
                floorToInt((static_cast<float>(rawY) - offsetY) * scale + 0.5f));
}

void CInputBase::beginEmulation() {
  reset();
  // -1 is nonzero, so CInput stops reading hardware at once, before any queue is filled.
  queuedFrames = -1;
}

void CInputBase::queueKey(int code, bool down) {
  if (!isKeyCode(code)) return;
  if (down) {
    queues[code].insert(queues[code].end(), {kStatePressed, kStateHeld});
  } else {
    queues[code].insert(queues[code].end(), {kStateReleased, kStateUp});
  }
}

void CInputBase::queueClick(int code) {
  if (!isKeyCode(code)) return;
  queues[code].insert(queues[code].end(), {kStatePressed, kStateReleased, kStateUp});
}

void CInputBase::releaseKey(int code) {
  if (!isKeyCode(code)) return;
  queues[code].clear();
  queues[code].push_back(kStateUp);
}

void CInputBase::setWindowMousePoint(const IPoint& point) {
  rawMouse = CPoint(point.getX(), point.getY());
  // These stay in place during emulation, because CInput::refreshMouse returns early while
  // queuedFrames is nonzero.
  mouse = gamePointOf(point.getX(), point.getY());
}

void CInputBase::updateQueuedFrames() {
  size_t longest = 0;
  for (const auto& queue : queues) longest = std::max(longest, queue.size());
  // The length is capped at INT32_MAX - 1 so the increment below cannot overflow. For example, one
  // queueClick gives a longest queue of 3. After -1, queuedFrames becomes 3 and then 4. Four
  // updates play 1, 4 and 0, then reach 0, and hardware reading resumes.
  const int longestFrames = static_cast<int>(std::min<size_t>(longest, INT32_MAX - 1));
  queuedFrames = std::max(queuedFrames, longestFrames);
  if (queuedFrames >= 0 && queuedFrames < INT32_MAX) ++queuedFrames;
}

int CInputBase::onWheel(bool forward) {
  const int code = forward ? kKeyWheelForward : kKeyWheelBackward;
  // This is set directly, not queued. CInput::update skips the wheel codes, so the notch stays
  // until a query consumes it or dropWheelNotches clears it.
  state[code] = kStatePressed;
  return code;
}

void CInputBase::dropWheelNotches() {
  state[kKeyWheelForward] = kStateUp;
  state[kKeyWheelBackward] = kStateUp;
}

// ---- CInput ----------------------------------------------------------------

CInput::CInput(CWindowHandle window)
    : CInput(std::make_unique<CSdlInputDevice>(window), std::make_unique<CSdlJoystick>()) {
  CTextInput::stopUnclaimed();
}

CInput::CInput(std::unique_ptr<IInputDevice> device, std::unique_ptr<CSdlJoystick> joystick)
    : device(std::move(device)), joystick(std::move(joystick)) {
  // A joystick that failed to open is dropped, so update never reads it.
  if (this->joystick && !this->joystick->isOpen()) this->joystick.reset();
}

CInput::~CInput() = default;

void CInput::reset() {
  CInputBase::reset();
  std::fill(std::begin(joystickState), std::end(joystickState), 0);
  std::fill(std::begin(joystickPressTime), std::end(joystickPressTime), 0u);
}

void CInput::skipPoll() { device->dropPresses(); }

void CInput::update(uint32_t time) {
  if (queuedFrames != 0) {
    // The touch plays its gestures; the keys and buttons are not read.
    skipPoll();
    CInputBase::update(time);
    return;
  }
  VirtualKeySet down;
  device->readPressedKeys(down);
  for (int code = 0; code < kKeyCount; ++code) {
    // The wheel codes are set by notches and cleared by the queries.
    if (code == kKeyWheelForward || code == kKeyWheelBackward) continue;
    advance(state[code], pressTime[code], down[static_cast<size_t>(code)], time, repeatDelay);
  }
  mouseCached = false;
  CJoystickSnapshot snapshot;
  // The joystick states advance only when readState returns false. Otherwise they keep their
  // previous values.
  if (joystick && !joystick->readState(snapshot)) {
    JoystickCodeSet pressed;
    joystickPressedCodes(snapshot, pressed);
    for (int i = 0; i < kJoystickCodeCount; ++i) {
      advance(joystickState[i], joystickPressTime[i], pressed[static_cast<size_t>(i)], time, repeatDelay);
    }
  }
}

void CInput::refreshMouse() {
  // While touch gestures are emulated the touch sets the point; the cursor
  // (which touches do not move here) would only pull it away.
  if (mouseCached || queuedFrames != 0) return;
  mouseCached = true;
  int x = 0;
  int y = 0;
  if (device->hasFocus() && device->getCursorPosition(x, y)) {
    rawMouse = CPoint(x, y);
    mouse = gamePointOf(x, y);
  } else {
    // With no focus or no cursor position, both points become (-1, -1), which isMouseOnScreen
    // reads as no pointer.
    rawMouse = CPoint(-1, -1);
    mouse = CPoint(-1, -1);
  }
}

CPoint CInput::getMousePoint() {
  refreshMouse();
  return mouse;
}

CPoint CInput::getWindowMousePoint() {
  refreshMouse();
  return rawMouse;
}

bool CInput::isMouseInClient() {
  refreshMouse();
  int width = 0;
  int height = 0;
  device->getClientSize(width, height);
  const int x = rawMouse.getX();
  const int y = rawMouse.getY();
  // Edges are inclusive, so x equal to the client width still counts as inside.
  return x >= 0 && x <= width && y >= 0 && y <= height;
}

bool CInput::lookUp(int code, int& result) {
  if (code < 0 || code >= kCodeCount) return false;
  if (!device->hasFocus()) return false;
  if ((code == kKeyLeftButton || code == kKeyRightButton) && !isMouseInClient()) return false;
  // Codes 256-319 index the joystick array from 0; for example, code 288 reads joystickState[32].
  result = code < kKeyCount ? state[code] : joystickState[code - kJoystickFirstCode];
  return true;
}

void CInput::consumeWheel(int code) {
  if (code == kKeyWheelForward || code == kKeyWheelBackward) state[code] = kStateUp;
}

bool CInput::isPush(int code) {
  int current = 0;
  if (!lookUp(code, current) || !answerPush(current)) return false;
  consumeWheel(code);
  return true;
}

bool CInput::isDown(int code) {
  int current = 0;
  if (!lookUp(code, current) || !answerDown(current)) return false;
  consumeWheel(code);
  return true;
}

bool CInput::isDownEdge(int code) {
  int current = 0;
  if (!lookUp(code, current) || current != kStatePressed) return false;
  consumeWheel(code);
  return true;
}

bool CInput::isUpEdge(int code) {
  int current = 0;
  return lookUp(code, current) && current == kStateReleased;
}

// During emulation a tap decides on release; otherwise a key decides on press.
bool CInput::isDecide(int code) { return queuedFrames != 0 ? isUpEdge(code) : isDownEdge(code); }

void CInput::moveCursor(int x, int y) {
  // This inverts gamePointOf. With scale 0.5 and offset 2, game x 4 gives 4 / 0.5 + 2 = 10 client
  // pixels.
  const int clientX = floorToInt(static_cast<float>(x) / scale + offsetX);
  const int clientY = floorToInt(static_cast<float>(y) / scale + offsetY);
  device->warpCursor(clientX, clientY);
}
