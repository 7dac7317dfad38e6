// Fingers on a touch screen: touches tracked by id with their recent
// positions, and the few gestures the engine knows: how many fingers went
// down together, a long press of one finger, and a quick flick of one
// finger in one of four directions. CMultiTouch feeds it from SDL's finger
// events of the game window.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "foundation/rect.h"
#include "platform/window_handle.h"

class CSdlFingerEvents;

class CTouchSample {
public:
  CTouchSample() = default;
  CTouchSample(const CPoint& position, int time) : position(position), time(time) {}

  CPoint position;
  int time = 0;  // ms
};

// One finger on the screen.
class CTouchRecord {
public:
  static constexpr size_t kHistoryLimit = 99;

  CPoint position;  // current
  int time = 0;     // of the current position
  CTouchSample down;
  int downTime = 0;
  // Earlier positions, oldest first.
  std::deque<CTouchSample> history;
};

class CMultiTouchBase {
public:
  // Fingers that go down closer together than this are one gesture.
  static constexpr uint32_t kSameGestureMs = 500;
  // A flick is quicker than this.
  static constexpr uint32_t kFlickMs = 500;
  // A long press is longer than this, within kLongPressSlop pixels.
  static constexpr uint32_t kLongPressMs = 1000;
  static constexpr int kLongPressSlop = 10;
  static constexpr int kDefaultFlickDistance = 40;

  enum : int { kFlickUp = 0, kFlickRight = 1, kFlickDown = 2, kFlickLeft = 3 };

  CMultiTouchBase() = default;
  virtual ~CMultiTouchBase() = default;
  CMultiTouchBase(const CMultiTouchBase&) = delete;
  CMultiTouchBase& operator=(const CMultiTouchBase&) = delete;

  // Once per frame: the long-press check against the engine clock.
  virtual void update();
  // The single finger's position; (-1, -1) while several fingers count.
  virtual CPoint getPoint() const { return primaryPoint; }
  virtual int getTouchCount() const { return static_cast<int>(touches.size()); }
  virtual std::map<int, CTouchRecord> getTouches() const { return touches; }
  virtual void setLongPressEnabled(bool enabled) { longPressEnabled = enabled; }
  virtual void setFlickDistance(int pixels) { flickDistance = pixels; }
  // Positions in client pixels, times in ms of the engine clock.
  virtual void onTouchDown(int id, const CPoint& position, int time);
  virtual void onTouchMove(int id, const CPoint& position, int time);
  virtual void onTouchUp(int id, const CPoint& position, int time);

  // Gesture hooks; the base does nothing.
  virtual void onPress(int /*fingers*/) {}
  virtual void onLongPress() {}
  virtual void onMove() {}
  virtual void onRelease(int /*fingers*/) {}
  virtual void onFlick(int /*direction*/) {}

  int getFingerCount() const { return fingerCount; }

protected:
  // The long-press check at a given time.
  void checkLongPress(int now);

  std::map<int, CTouchRecord> touches;
  CPoint primaryPoint{-1, -1};
  int fingerCount = 0;
  int lastDownTime = 0;
  // A long press ended the gesture: touches are only tracked until the
  // last finger is lifted.
  bool gestureDone = false;
  bool longPressEnabled = false;
  int flickDistance = kDefaultFlickDistance;
};

class CMultiTouch : public CMultiTouchBase {
public:
  // Listens to the finger events of the window (null: none arrive).
  explicit CMultiTouch(CWindowHandle window);
  ~CMultiTouch() override;

  // Takes the finger events that arrived since the last frame, then runs
  // the long-press check.
  void update() override;
  // True when a touch device was there at construction.
  virtual bool isTouchAvailable() const { return touchAvailable; }

private:
  std::unique_ptr<CSdlFingerEvents> events;
  bool touchAvailable = false;
};
