/*
 * Maps gesture hooks to key states on the input object that existed when this was constructed. A
 * one-finger press begins emulation and holds the left button at the finger. Two- and three-finger
 * presses hold their own code and release the others. Long presses and flicks queue clicks.
 * Releases, long presses and flicks end with updateQueuedFrames. Without an input object, every
 * hook does nothing.
 */
#include "shell/orvenda_touch.h"

#include "shell/input.h"

COrvendaTouch::COrvendaTouch(CWindowHandle window) : CMultiTouch(window), input(CInputBase::getInstance()) {}

void COrvendaTouch::onPress(int fingers) {
  if (input == nullptr) return;
  const CPoint none(-1, -1);
  switch (fingers) {
    case 1:
      input->beginEmulation();
      // Only the one-finger press begins emulation; a later multi-finger press swaps codes inside
      // it.
      input->queueKey(CInputBase::kKeyLeftButton, true);
      input->releaseKey(CInputBase::kKeyTwoFingers);
      input->releaseKey(CInputBase::kKeyThreeFingers);
      input->setWindowMousePoint(primaryPoint);
      break;
    case 2:
      input->releaseKey(CInputBase::kKeyLeftButton);
      input->queueKey(CInputBase::kKeyTwoFingers, true);
      input->releaseKey(CInputBase::kKeyThreeFingers);
      // The pointer goes to (-1, -1) while several fingers count, matching primaryPoint.
      input->setWindowMousePoint(none);
      break;
    case 3:
      input->releaseKey(CInputBase::kKeyLeftButton);
      input->releaseKey(CInputBase::kKeyTwoFingers);
      input->queueKey(CInputBase::kKeyThreeFingers, true);
      input->setWindowMousePoint(none);
      break;
    // Four or more fingers hold no code, so all three are released.
    default:
      input->releaseKey(CInputBase::kKeyLeftButton);
      input->releaseKey(CInputBase::kKeyTwoFingers);
      input->releaseKey(CInputBase::kKeyThreeFingers);
      input->setWindowMousePoint(none);
      break;
  }
}

void COrvendaTouch::onLongPress() {
  if (input == nullptr) return;
  // The left button held since the press is released before the long-press click.
  input->releaseKey(CInputBase::kKeyLeftButton);
  input->queueClick(CInputBase::kKeyLongPress);
  input->updateQueuedFrames();
}

void COrvendaTouch::onMove() {
  if (input != nullptr) input->setWindowMousePoint(primaryPoint);
}

void COrvendaTouch::onRelease(int fingers) {
  if (input == nullptr) return;
  static constexpr int kCodes[] = {CInputBase::kKeyLeftButton, CInputBase::kKeyTwoFingers,
                                   CInputBase::kKeyThreeFingers};
  // Indexed by finger count: 1 gives the left button, 2 the two-finger code, 3 the three-finger
  // code; other counts skip the key-up.
  if (fingers >= 1 && fingers <= 3) input->queueKey(kCodes[fingers - 1], false);
  // Also after four or more fingers, which press no code: otherwise the
  // emulation begun by the first finger would never end and the keyboard
  // and mouse would stay unread.
  input->updateQueuedFrames();
}

void COrvendaTouch::onFlick(int direction) {
  if (input == nullptr || direction < 0 || direction > 3) return;
  // Flick codes follow the direction order, so kFlickLeft (3) gives kKeyFlickUp + 3. No release
  // follows a flick, so the held buttons are released here.
  input->queueClick(CInputBase::kKeyFlickUp + direction);
  input->releaseKey(CInputBase::kKeyLeftButton);
  input->releaseKey(CInputBase::kKeyTwoFingers);
  input->updateQueuedFrames();
}
