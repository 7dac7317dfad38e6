/*
 * Exercises touch gesture recognition in two layers. GestureLog subclasses CMultiTouchBase and
 * records each hook as a string, so gesture tests feed down, move and up calls with explicit
 * millisecond times and compare the recorded sequence. TouchInputTest then builds the input object
 * over a fake device together with a touch object, advancing a fixture clock 16 ms per frame. It
 * reads the button states the emulation hands the game, such as 1, 2, 4, 0 on button 1 for a tap.
 * Touches made before a frame are queued and played out over the frames that follow.
 */
#include "shell/multi_touch.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_input_device.h"
#include "foundation/timer.h"
#include "shell/input.h"
#include "shell/orvenda_touch.h"

namespace {

// Records the gesture hooks in order.
class GestureLog : public CMultiTouchBase {
public:
  void onPress(int fingers) override { calls.push_back("press " + std::to_string(fingers)); }
  void onLongPress() override { calls.push_back("longpress"); }
  void onMove() override { calls.push_back("move"); }
  void onRelease(int fingers) override { calls.push_back("release " + std::to_string(fingers)); }
  void onFlick(int direction) override { calls.push_back("flick " + std::to_string(direction)); }
  // Lets a test run checkLongPress at a time it chooses, since these tests pass every time by
  // hand.
  void longPressAt(int now) { checkLongPress(now); }

  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(Gestures, OneFingerFlicksWithinHalfASecondAndBeyondTheFlickDistance) {
  struct Case {
    const char* name;
    int dx, dy;
    int upAfter;  // ms after the touch-down
    Calls expected;
  };
  // Direction codes, as the cases show: 0 up, 1 right, 2 down, 3 left. The distance must exceed 40
  // px, and the lift must come at most 500 ms after touch-down. A tie such as 50, 50 goes
  // vertical, and a flick replaces the release.
  const Case cases[] = {
      {"41 right", 41, 0, 300, {"press 1", "move", "move", "flick 1"}},
      {"exactly 40 right", 40, 0, 300, {"press 1", "move", "move", "release 1"}},
      {"41 left", -41, 0, 300, {"press 1", "move", "move", "flick 3"}},
      {"41 up", 0, -41, 300, {"press 1", "move", "move", "flick 0"}},
      {"41 down", 5, 41, 300, {"press 1", "move", "move", "flick 2"}},
      {"diagonal counts as vertical", 50, 50, 300, {"press 1", "move", "move", "flick 2"}},
      {"diagonal up", -50, -50, 300, {"press 1", "move", "move", "flick 0"}},
      {"exactly 500 ms", 41, 0, 500, {"press 1", "move", "move", "flick 1"}},
      {"too slow", 41, 0, 501, {"press 1", "move", "move", "release 1"}},
  };
  for (const Case& c : cases) {
    GestureLog touch;
    touch.onTouchDown(7, CPoint(100, 100), 1000);
    // A halfway move first, so each case gives two move calls before the lift.
    touch.onTouchMove(7, CPoint(100 + c.dx / 2, 100 + c.dy / 2), 1100);
    touch.onTouchMove(7, CPoint(100 + c.dx, 100 + c.dy), 1200);
    // The lifting point does not count, only the last move.
    touch.onTouchUp(7, CPoint(400, 400), 1000 + c.upAfter);
    EXPECT_EQ(c.expected, touch.calls) << c.name;
    // Whatever the ending, lifting the only finger clears both the gesture's finger count and the
    // tracked touches.
    EXPECT_EQ(0, touch.getFingerCount()) << c.name;
    EXPECT_EQ(0, touch.getTouchCount()) << c.name;
  }
}

TEST(Gestures, ATapIsAPressAndARelease) {
  GestureLog touch;
  touch.onTouchDown(1, CPoint(30, 40), 1000);
  // With one finger down, getPoint is that finger's point.
  EXPECT_EQ(30, touch.getPoint().getX());
  EXPECT_EQ(40, touch.getPoint().getY());
  touch.onTouchUp(1, CPoint(30, 40), 1050);
  EXPECT_EQ((Calls{"press 1", "release 1"}), touch.calls);
}

TEST(Gestures, ASecondFingerJoinsTheGestureOnlyWithinHalfASecond) {
  GestureLog together;
  together.onTouchDown(1, CPoint(10, 10), 1000);
  together.onTouchDown(2, CPoint(50, 10), 1400);
  EXPECT_EQ(2, together.getFingerCount());
  // The second finger comes 400 ms after the first and joins. With two fingers there is no single
  // point, so getPoint gives x -1.
  EXPECT_EQ(-1, together.getPoint().getX());
  // Moves of several fingers are not reported, and no flick is possible.
  together.onTouchMove(1, CPoint(100, 10), 1450);
  together.onTouchUp(1, CPoint(100, 10), 1500);
  together.onTouchUp(2, CPoint(50, 10), 1500);
  // Two lifts give one release carrying the gesture's finger count.
  EXPECT_EQ((Calls{"press 1", "press 2", "release 2"}), together.calls);

  GestureLog apart;
  apart.onTouchDown(1, CPoint(10, 10), 1000);
  // 600 ms after the first is too late to join. The finger is tracked, so getTouchCount is 2, but
  // its lift reports nothing.
  apart.onTouchDown(2, CPoint(50, 10), 1600);
  EXPECT_EQ(1, apart.getFingerCount());
  EXPECT_EQ(10, apart.getPoint().getX());
  EXPECT_EQ(2, apart.getTouchCount());
  apart.onTouchUp(2, CPoint(50, 10), 1700);
  apart.onTouchUp(1, CPoint(10, 10), 1800);
  EXPECT_EQ((Calls{"press 1", "release 1"}), apart.calls);

  GestureLog three;
  three.onTouchDown(1, CPoint(10, 10), 1000);
  three.onTouchDown(2, CPoint(20, 10), 1100);
  three.onTouchDown(3, CPoint(30, 10), 1200);
  // Each later finger lands within 500 ms and raises the count with its own press.
  EXPECT_EQ((Calls{"press 1", "press 2", "press 3"}), three.calls);
}

TEST(Gestures, HoldingOneFingerStillLongerThanASecondIsOneLongPress) {
  struct Case {
    const char* name;
    bool enabled;
    int moveX;
    int checkAt;
    bool expected;
  };
  // A long press needs a hold of more than 1000 ms after touch-down (at 2000 it is not yet one),
  // within 10 px of the down point. It replaces the release when the finger lifts.
  const Case cases[] = {
      {"1.1 s", true, 100, 2100, true},
      {"exactly 1 s", true, 100, 2000, false},
      {"disabled", false, 100, 2100, false},
      {"moved 10 px", true, 110, 2100, true},
      {"moved 11 px", true, 111, 2100, false},
  };
  for (const Case& c : cases) {
    GestureLog touch;
    touch.setLongPressEnabled(c.enabled);
    touch.onTouchDown(1, CPoint(100, 100), 1000);
    touch.onTouchMove(1, CPoint(c.moveX, 100), 1200);
    touch.longPressAt(c.checkAt);
    touch.longPressAt(c.checkAt);  // once only
    touch.onTouchUp(1, CPoint(c.moveX, 100), c.checkAt + 600);
    const Calls expected = c.expected ? Calls{"press 1", "move", "longpress"} : Calls{"press 1", "move", "release 1"};
    EXPECT_EQ(expected, touch.calls) << c.name;
    EXPECT_EQ(0, touch.getFingerCount()) << c.name;
  }
}

TEST(Gestures, AfterALongPressFingersAreOnlyTrackedUntilAllAreLifted) {
  GestureLog touch;
  touch.setLongPressEnabled(true);
  touch.onTouchDown(1, CPoint(100, 100), 1000);
  touch.longPressAt(2100);
  touch.onTouchDown(2, CPoint(200, 100), 2200);
  // After the long press, the second finger, the move and both lifts produce no calls.
  touch.onTouchMove(1, CPoint(300, 100), 2250);
  touch.onTouchUp(2, CPoint(200, 100), 2300);
  touch.onTouchUp(1, CPoint(300, 100), 2300);
  EXPECT_EQ((Calls{"press 1", "longpress"}), touch.calls);
  // The next gesture starts afresh.
  touch.onTouchDown(3, CPoint(5, 5), 3000);
  touch.onTouchUp(3, CPoint(5, 5), 3010);
  EXPECT_EQ((Calls{"press 1", "longpress", "press 1", "release 1"}), touch.calls);
}

TEST(Gestures, HistoryKeepsThe99LatestPositions) {
  GestureLog touch;
  touch.onTouchDown(1, CPoint(0, 0), 1000);
  for (int i = 1; i <= 150; ++i) touch.onTouchMove(1, CPoint(i, 0), 1000 + i);
  const CTouchRecord record = touch.getTouches().at(1);
  // Down at x 0, then moves 1 to 150: the history holds the 99 positions before the current one,
  // 51 to 149. The current point and the down point are kept apart from it.
  ASSERT_EQ(99u, record.history.size());
  EXPECT_EQ(51, record.history.front().position.getX());
  EXPECT_EQ(149, record.history.back().position.getX());
  EXPECT_EQ(150, record.position.getX());
  EXPECT_EQ(0, record.down.position.getX());
  // Unknown ids are ignored.
  touch.onTouchMove(9, CPoint(1, 1), 2000);
  touch.onTouchUp(9, CPoint(1, 1), 2000);
  EXPECT_EQ(1, touch.getTouchCount());
}

// Gestures through the input object's emulation, frame by frame.
class TouchInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    CInputBase::clearInstance();
    CTimer::getInstance()->setClock([this] { return now; });
    // The device cursor sits at 600, 400, so the checks show the mouse point comes from the touch,
    // not from the device.
    fake = std::make_shared<FakeInputState>();
    fake->cursorX = 600;
    fake->cursorY = 400;
    input = std::make_unique<CInput>(std::make_unique<FakeInputDevice>(fake), nullptr);
  }
  void TearDown() override {
    touch.reset();
    input.reset();
    CTimer::destroyInstance();
    CInputBase::clearInstance();
  }

  // Tests without a window feed touches by calling the onTouch methods directly.
  void makeTouch(SDL_Window* window = nullptr) { touch = std::make_unique<COrvendaTouch>(CWindowHandle(window)); }

  // One frame as the interpreter runs it: touch first, then input.
  void frame() {
    now += 16;
    touch->update();
    input->poll(now);
  }

  uint32_t now = 10000;
  std::shared_ptr<FakeInputState> fake;
  std::unique_ptr<CInput> input;
  std::unique_ptr<COrvendaTouch> touch;
};

TEST_F(TouchInputTest, ATapPressesHoldsAndReleasesTheLeftButtonAtTheTap) {
  makeTouch();
  touch->onTouchDown(1, CPoint(120, 80), static_cast<int>(now));
  touch->onTouchUp(1, CPoint(120, 80), static_cast<int>(now + 5));
  // Down and up both arrive before the first frame, yet the game sees them spread over four
  // frames, at the tap point rather than the device cursor.
  const int expected[] = {1, 2, 4, 0};
  for (int state : expected) {
    frame();
    EXPECT_EQ(state, input->getState(1));
    EXPECT_EQ(120, input->getMousePoint().getX());
    EXPECT_EQ(80, input->getMousePoint().getY());
  }
  // Frames are still queued after the four states; one more frame empties the queue.
  EXPECT_TRUE(input->getQueuedFrames() != 0);
  frame();
  EXPECT_EQ(0, input->getQueuedFrames());
}

TEST_F(TouchInputTest, AFlickClicksItsCodeAndTheButtonGoesUpWithoutARelease) {
  makeTouch();
  touch->onTouchDown(1, CPoint(100, 100), static_cast<int>(now));
  frame();
  EXPECT_TRUE(input->isDownEdge(1));
  // 41 px right in the same instant, beyond the 40 px flick distance.
  touch->onTouchMove(1, CPoint(141, 100), static_cast<int>(now));
  frame();
  EXPECT_EQ(2, input->getState(1));
  touch->onTouchUp(1, CPoint(141, 100), static_cast<int>(now));
  std::vector<int> button;
  std::vector<int> flick;
  for (int i = 0; i < 4; ++i) {
    frame();
    button.push_back(input->getState(1));
    flick.push_back(input->getState(152));
  }
  // The flick takes the place of the release: button 1 drops to 0 with no up edge (4). The right
  // flick's code 152 gets a down edge and an up edge on consecutive frames.
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), button);
  EXPECT_EQ((std::vector<int>{1, 4, 0, 0}), flick);
}

TEST_F(TouchInputTest, TwoFingersPressCode139AndTakeTheMousePointAway) {
  makeTouch();
  touch->onTouchDown(1, CPoint(100, 100), static_cast<int>(now));
  // 400 ms later, within the join window, so the gesture becomes a two-finger one.
  touch->onTouchDown(2, CPoint(200, 100), static_cast<int>(now + 400));
  // The first finger's press released 139 first, so it goes down a frame
  // later.
  const int expected139[] = {0, 1, 2};
  for (int state : expected139) {
    frame();
    EXPECT_EQ(0, input->getState(1));
    EXPECT_EQ(state, input->getState(139));
    EXPECT_EQ(-1, input->getMousePoint().getX());
  }
  touch->onTouchUp(1, CPoint(100, 100), static_cast<int>(now));
  touch->onTouchUp(2, CPoint(200, 100), static_cast<int>(now));
  frame();
  EXPECT_TRUE(input->isUpEdge(139));
}

TEST_F(TouchInputTest, ALongPressClicksCode143AndNeverReleasesTheButton) {
  makeTouch();
  touch->setLongPressEnabled(true);
  touch->onTouchDown(1, CPoint(100, 100), static_cast<int>(now));
  std::vector<int> button;
  std::vector<int> longPress;
  for (int i = 0; i < 75; ++i) {  // 1.2 s
    frame();
    button.push_back(input->getState(1));
    longPress.push_back(input->getState(143));
  }
  touch->onTouchUp(1, CPoint(100, 100), static_cast<int>(now));
  for (int i = 0; i < 4; ++i) {
    frame();
    button.push_back(input->getState(1));
    longPress.push_back(input->getState(143));
  }
  int presses = 0;
  // Code 143 reads 1 only once. Button 1 never shows an up edge and ends at 0 with the queue
  // empty.
  for (size_t i = 0; i < longPress.size(); ++i) {
    if (longPress[i] == 1) ++presses;
    EXPECT_NE(4, button[i]) << i;
  }
  EXPECT_EQ(1, presses);
  EXPECT_EQ(0, button.back());
  EXPECT_EQ(0, input->getQueuedFrames());
}

TEST_F(TouchInputTest, FourFingersStillHandTheInputBackToTheHardware) {
  makeTouch();
  // Each finger goes down 1 ms after the last, all within the join window, so the four form one
  // gesture.
  for (int id = 1; id <= 4; ++id) touch->onTouchDown(id, CPoint(10 * id, 10), static_cast<int>(now + id));
  for (int id = 1; id <= 4; ++id) touch->onTouchUp(id, CPoint(10 * id, 10), static_cast<int>(now + 10));
  frame();
  frame();
  EXPECT_EQ(0, input->getQueuedFrames());
  // Once the touch frames are gone, a real key on the fake device is seen: the emulation no longer
  // holds the input.
  fake->keys[SDL_SCANCODE_A] = 1;
  frame();
  EXPECT_TRUE(input->isDownEdge('A'));
}

TEST_F(TouchInputTest, ATapThroughSdlFingerEventsClicksAtTheFinger) {
  ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("touch", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
  ASSERT_NE(nullptr, window) << SDL_GetError();
  makeTouch(window);
  // No touch device is reported here, yet pushed finger events are still turned into touches.
  EXPECT_FALSE(touch->isTouchAvailable());
  for (uint32_t type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
    SDL_Event event{};
    event.type = type;
    event.tfinger.touchId = 12;
    // A finger id wider than 32 bits; down and up must still pair up for the tap to complete.
    event.tfinger.fingerId = 0x1234567890ABLL;
    // Normalised coordinates are scaled by the 640 x 480 window: 0.25 * 640 = 160 and 0.5 * 480 =
    // 240.
    event.tfinger.x = 0.25f;
    event.tfinger.y = 0.5f;
    event.tfinger.windowID = SDL_GetWindowID(window);
    ASSERT_EQ(1, SDL_PushEvent(&event));
  }
  const int expected[] = {1, 2, 4, 0};
  for (int state : expected) {
    frame();
    EXPECT_EQ(state, input->getState(1));
    EXPECT_EQ(160, input->getMousePoint().getX());
    EXPECT_EQ(240, input->getMousePoint().getY());
  }
  // The touch object goes before the window and the video subsystem it reads events for.
  touch.reset();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
