/*
 * Tracks fingers by id and turns their down, move and up events into gesture hooks.
 * CMultiTouch::update drains the SDL finger events and dates each one by subtracting its age from
 * the engine clock. It dispatches them to onTouchDown, onTouchMove and onTouchUp, then runs the
 * long-press check through the base update. The base shares the touches map, fingerCount and
 * gestureDone among these calls. Once a long press fires, no hook runs until every finger is
 * lifted. The hooks are empty virtuals for subclasses to act on.
 */
#include "shell/multi_touch.h"

#include <cstdlib>
#include <vector>

#include "foundation/timer.h"
#include "platform/finger_events.h"

namespace {

// Milliseconds from one engine time to a later one, across the wrap.
uint32_t elapsed(int from, int to) { return static_cast<uint32_t>(to) - static_cast<uint32_t>(from); }

// Widened to 64 bits before subtracting, so extreme coordinates cannot overflow int.
int64_t distance(int a, int b) { return std::llabs(static_cast<int64_t>(a) - b); }

bool withinSlop(const CPoint& point, const CPoint& origin, int slop) {
  return distance(point.getX(), origin.getX()) <= slop && distance(point.getY(), origin.getY()) <= slop;
}

}  // namespace

void CMultiTouchBase::onTouchDown(int id, const CPoint& position, int time) {
  CTouchRecord record;
  record.position = position;
  record.time = time;
  record.down = CTouchSample(position, time);
  record.downTime = time;
  // A repeated id replaces the earlier record.
  touches[id] = record;
  // After a long press, new fingers are recorded but raise no press.
  if (gestureDone) return;
  if (touches.size() == 1) {
    fingerCount = 1;
    primaryPoint = position;
    onPress(1);
  } else if (elapsed(lastDownTime, time) < kSameGestureMs) {
    fingerCount = static_cast<int>(touches.size());
    primaryPoint = CPoint(-1, -1);
    onPress(fingerCount);
  }
  // Updated on every down, even a late one, so each finger is timed from the one before it.
  lastDownTime = time;
}

void CMultiTouchBase::onTouchMove(int id, const CPoint& position, int time) {
  const auto found = touches.find(id);
  if (found == touches.end()) return;
  CTouchRecord& record = found->second;
  // The old position is stored before being overwritten, so history never holds the current one;
  // past kHistoryLimit the oldest entry goes.
  record.history.emplace_back(record.position, record.time);
  if (record.history.size() > CTouchRecord::kHistoryLimit) record.history.pop_front();
  record.position = position;
  record.time = time;
  // Only a lone finger moves the point.
  if (!gestureDone && touches.size() == 1) {
    primaryPoint = position;
    onMove();
  }
}

void CMultiTouchBase::onTouchUp(int id, const CPoint& /*position*/, int time) {
  const auto found = touches.find(id);
  if (found == touches.end()) return;
  const CTouchRecord& record = found->second;
  bool flicked = false;
  // A flick needs one counted finger, at least one move, and at most kFlickMs between down and up.
  if (!gestureDone && fingerCount == 1 && !record.history.empty() && elapsed(record.downTime, time) <= kFlickMs) {
    // From the oldest kept position to the last move; where the finger
    // lifted does not count.
    const CPoint& from = record.history.front().position;
    // An origin with a negative coordinate gives no flick.
    if (from.getX() >= 0 && from.getY() >= 0) {
      const int64_t dx = static_cast<int64_t>(record.position.getX()) - from.getX();
      const int64_t dy = static_cast<int64_t>(record.position.getY()) - from.getY();
      const int64_t ax = std::llabs(dx);
      const int64_t ay = std::llabs(dy);
      int direction = -1;
      // A flick is horizontal when |dx| exceeds both |dy| and flickDistance, otherwise vertical
      // when |dy| exceeds flickDistance. With distance 40, dx -60 and dy 20 give left, while dx 30
      // and dy 30 give none.
      if (ay < ax && ax > flickDistance) {
        direction = dx <= 0 ? kFlickLeft : kFlickRight;
      } else if (ay > flickDistance) {
        direction = dy <= 0 ? kFlickUp : kFlickDown;
      }
      if (direction >= 0) {
        flicked = true;
        onFlick(direction);
      }
    }
  }
  touches.erase(found);
  // After a long press, lifting fingers only clears the flag once the last one is gone; no release
  // is sent.
  if (gestureDone) {
    if (touches.empty()) gestureDone = false;
    return;
  }
  if (touches.empty()) {
    // A flick takes the place of the release for its gesture.
    if (!flicked) onRelease(fingerCount);
    fingerCount = 0;
  }
}

void CMultiTouchBase::update() { checkLongPress(static_cast<int>(CTimer::getInstance()->getTime())); }

void CMultiTouchBase::checkLongPress(int now) {
  // Needs one counted finger; the record with the lowest id is the one checked.
  if (gestureDone || !longPressEnabled || fingerCount != 1 || touches.empty()) return;
  const CTouchRecord& record = touches.begin()->second;
  // Needs strictly more than kLongPressMs since down: a finger down at 1000 fires from now = 2001,
  // not at 2000.
  if (elapsed(record.downTime, now) <= kLongPressMs) return;
  const CPoint& origin = record.down.position;
  // The current position counts too: a finger that moved once and then
  // stayed still has only its start in the history.
  if (!withinSlop(record.position, origin, kLongPressSlop)) return;
  // Every kept earlier position must also lie within kLongPressSlop on each axis, so a finger that
  // wandered 11 px and came back does not count.
  for (const CTouchSample& sample : record.history) {
    if (!withinSlop(sample.position, origin, kLongPressSlop)) return;
  }
  onLongPress();
  // Fires once: gestureDone blocks further hooks, and fingerCount 0 stops both this check and any
  // later flick or release.
  gestureDone = true;
  fingerCount = 0;
}

CMultiTouch::CMultiTouch(CWindowHandle window)
    : events(std::make_unique<CSdlFingerEvents>(window)), touchAvailable(CSdlFingerEvents::isTouchAvailable()) {}

CMultiTouch::~CMultiTouch() = default;

void CMultiTouch::update() {
  std::vector<CFingerEvent> arrived;
  events->drain(arrived);
  const uint32_t now = CTimer::getInstance()->getTime();
  for (const CFingerEvent& event : arrived) {
    // The event's time is the current clock minus its age in ms.
    const int time = static_cast<int>(now - event.age);
    const CPoint position(event.x, event.y);
    switch (event.kind) {
      case CFingerEvent::Kind::Down:
        onTouchDown(event.id, position, time);
        break;
      case CFingerEvent::Kind::Move:
        onTouchMove(event.id, position, time);
        break;
      case CFingerEvent::Kind::Up:
        onTouchUp(event.id, position, time);
        break;
    }
  }
  // Runs after every event of the frame, against a fresh clock reading.
  CMultiTouchBase::update();
}
