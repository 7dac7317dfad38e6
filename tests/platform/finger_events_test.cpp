/*
 * Checks that the SDL touch wrapper turns finger events for its own window into small-numbered
 * events in client pixels, and that while it exists SDL's touch-to-mouse and mouse-to-touch hints
 * read "0". The fixture makes a hidden 400×300 target window and a second window whose events must
 * be ignored. push queues hand-built events with SDL_PushEvent, and drain then hands them back in
 * queue order.
 */
#include "platform/finger_events.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

class FingerEventsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    window = SDL_CreateWindow("touch", 0, 0, 400, 300, SDL_WINDOW_HIDDEN);
    ASSERT_NE(nullptr, window) << SDL_GetError();
    other = SDL_CreateWindow("other", 0, 0, 100, 100, SDL_WINDOW_HIDDEN);
    ASSERT_NE(nullptr, other) << SDL_GetError();
  }
  void TearDown() override {
    // Flushing before the windows go drops events a test pushed but never drained, so none reaches
    // the next test's queue.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (other != nullptr) SDL_DestroyWindow(other);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void push(uint32_t type, SDL_TouchID touch, SDL_FingerID finger, float x, float y, SDL_Window* target) {
    SDL_Event event{};
    event.type = type;
    event.tfinger.touchId = touch;
    event.tfinger.fingerId = finger;
    event.tfinger.x = x;
    event.tfinger.y = y;
    event.tfinger.windowID = target != nullptr ? SDL_GetWindowID(target) : 0;
    // An ASSERT inside a void helper returns only from push, so the test itself carries on after a
    // failed push.
    ASSERT_EQ(1, SDL_PushEvent(&event));
  }

  SDL_Window* window = nullptr;
  SDL_Window* other = nullptr;
};

TEST_F(FingerEventsTest, LongFingerIdsBecomeSmallIdsAndPositionsClientPixels) {
  CSdlFingerEvents events{CWindowHandle(window)};
  const SDL_FingerID first = 0x7000000000000001LL;
  const SDL_FingerID second = 0x0123456789ABCDEFLL;
  // Positions scale by the window size: 0.25×400 = 100 and 0.5×300 = 150. The first finger down
  // takes id 0, and the second, pushed while the first is still down, takes 1.
  push(SDL_FINGERDOWN, 3, first, 0.25f, 0.5f, window);
  // 0.999×300 = 299.7 is expected as 299, so the pixel is truncated, not rounded.
  push(SDL_FINGERDOWN, 3, second, 0.0f, 0.999f, window);
  push(SDL_FINGERMOTION, 3, first, 0.5f, 0.5f, window);
  push(SDL_FINGERUP, 3, first, 0.5f, 0.5f, window);
  // 1.0×300 gives 300, one past the last row, so positions are not clamped to the window.
  push(SDL_FINGERUP, 3, second, 0.0f, 1.0f, window);
  // Not ours: another window, a touch SDL made from the mouse, a finger
  // never seen going down.
  push(SDL_FINGERDOWN, 3, 99, 0.5f, 0.5f, other);
  push(SDL_FINGERDOWN, SDL_MOUSE_TOUCHID, 0, 0.5f, 0.5f, window);
  push(SDL_FINGERMOTION, 3, 77, 0.5f, 0.5f, window);
  std::vector<CFingerEvent> got;
  events.drain(got);
  ASSERT_EQ(5u, got.size());
  using Kind = CFingerEvent::Kind;
  const struct {
    Kind kind;
    int id, x, y;
  } expected[] = {{Kind::Down, 0, 100, 150}, {Kind::Down, 1, 0, 299}, {Kind::Move, 0, 200, 150},
                  {Kind::Up, 0, 200, 150},   {Kind::Up, 1, 0, 300}};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(expected[i].kind, got[i].kind) << i;
    EXPECT_EQ(expected[i].id, got[i].id) << i;
    EXPECT_EQ(expected[i].x, got[i].x) << i;
    EXPECT_EQ(expected[i].y, got[i].y) << i;
    EXPECT_LT(got[i].age, 1000u) << i;
  }
  // With every finger up the numbering starts again.
  push(SDL_FINGERDOWN, 3, second, 0.1f, 0.1f, window);
  // Only the new event comes back, so drain replaces the vector's contents rather than appending.
  // With both earlier fingers up, the long id gets 0 again.
  events.drain(got);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0, got[0].id);
  // A drain with nothing queued leaves the vector empty.
  events.drain(got);
  EXPECT_TRUE(got.empty());
}

TEST_F(FingerEventsTest, SdlMakesNoMouseEventsFromTouchesWhileListening) {
  // Constructing the listener alone is expected to set both hints.
  CSdlFingerEvents events{CWindowHandle(window)};
  EXPECT_STREQ("0", SDL_GetHint(SDL_HINT_TOUCH_MOUSE_EVENTS));
  EXPECT_STREQ("0", SDL_GetHint(SDL_HINT_MOUSE_TOUCH_EVENTS));
}

}  // namespace
