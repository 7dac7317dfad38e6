#include "shell/input.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <vector>

#include "support/fake_input_device.h"
#include "platform/joystick.h"

namespace {

class InputTest : public ::testing::Test {
protected:
  void SetUp() override {
    CInputBase::clearInstance();
    fake = std::make_shared<FakeInputState>();
    input = std::make_unique<CInput>(std::make_unique<FakeInputDevice>(fake), nullptr);
  }
  void TearDown() override {
    input.reset();
    CInputBase::clearInstance();
  }

  void key(SDL_Scancode scancode, bool down) { fake->keys[scancode] = down ? 1 : 0; }

  std::shared_ptr<FakeInputState> fake;
  std::unique_ptr<CInput> input;
};

TEST_F(InputTest, AKeyHeldAndReleasedRunsTheStateMachineAcrossFrames) {
  struct Frame {
    uint32_t time;
    bool down;
    int state;
    bool push, isDown, downEdge, upEdge;
  };
  const Frame frames[] = {
      {1000, false, 0, false, false, false, false},
      {1100, true, 1, true, true, true, false},
      {1200, true, 2, false, true, false, false},
      // Exactly the repeat delay is not beyond it.
      {1600, true, 2, false, true, false, false},
      {1601, true, 3, true, true, false, false},
      {1700, true, 3, true, true, false, false},
      {1800, false, 4, false, false, false, true},
      {1900, false, 0, false, false, false, false},
      // Pressed again right after a release: a fresh press.
      {2000, true, 1, true, true, true, false},
      {2100, false, 4, false, false, false, true},
      {2200, true, 1, true, true, true, false},
  };
  for (const Frame& f : frames) {
    key(SDL_SCANCODE_A, f.down);
    input->poll(f.time);
    EXPECT_EQ(f.state, input->getState('A')) << f.time;
    EXPECT_EQ(f.push, input->isPush('A')) << f.time;
    EXPECT_EQ(f.isDown, input->isDown('A')) << f.time;
    EXPECT_EQ(f.downEdge, input->isDownEdge('A')) << f.time;
    EXPECT_EQ(f.upEdge, input->isUpEdge('A')) << f.time;
    EXPECT_EQ(f.downEdge, input->isDecide('A')) << f.time;
  }
}

TEST_F(InputTest, AKeyHeld600MsAt60FramesPerSecondRepeatsFrom500Ms) {
  const uint32_t start = 50000;
  key(SDL_SCANCODE_RETURN, true);
  std::vector<int> states;
  for (int frame = 0; frame * 1000 / 60 <= 600; ++frame) {
    const uint32_t time = start + static_cast<uint32_t>(frame * 1000 / 60);
    input->poll(time);
    states.push_back(input->getState(13));
    const bool expectPush = frame == 0 || time - start > 500;
    EXPECT_EQ(expectPush, input->isPush(13)) << "frame " << frame;
  }
  key(SDL_SCANCODE_RETURN, false);
  input->poll(start + 617);
  states.push_back(input->getState(13));
  input->poll(start + 634);
  states.push_back(input->getState(13));
  // 0 ms: pressed; 16 to 500 ms: held (29 frames); 516 to 600 ms: repeat.
  std::vector<int> expected{1};
  expected.insert(expected.end(), 30, 2);
  expected.insert(expected.end(), 6, 3);
  expected.push_back(4);
  expected.push_back(0);
  EXPECT_EQ(expected, states);
}

TEST_F(InputTest, TheRepeatDelayIsMeasuredAcrossTheClockWrap) {
  key(SDL_SCANCODE_A, true);
  input->poll(0xFFFFFF00u);
  input->poll(0xFFFFFF80u);  // 128 ms
  EXPECT_EQ(2, input->getState('A'));
  input->poll(0x000000F4u);  // 500 ms
  EXPECT_EQ(2, input->getState('A'));
  input->poll(0x000000F5u);  // 501 ms
  EXPECT_EQ(3, input->getState('A'));
}

// The state machine sees what the device reports at the poll; reporting a
// quick tap is the SDL device's part (see SdlInputTest below).
TEST_F(InputTest, AKeyTheDeviceNeverReportsDownIsNeverSeen) {
  input->poll(1000);
  key(SDL_SCANCODE_A, true);
  key(SDL_SCANCODE_A, false);
  input->poll(1016);
  EXPECT_EQ(0, input->getState('A'));
}

TEST_F(InputTest, KeysAndMouseButtonsMapToTheirCodes) {
  key(SDL_SCANCODE_LCTRL, true);
  key(SDL_SCANCODE_KP_3, true);
  fake->buttons = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK | SDL_BUTTON_X1MASK | SDL_BUTTON_X2MASK;
  input->poll(1000);
  for (int code : {1, 2, 4, 5, 6, 17, 162, 99}) EXPECT_TRUE(input->isDownEdge(code)) << code;
  for (int code : {3, 16, 18, 163, int('C'), 34}) EXPECT_FALSE(input->isDown(code)) << code;
}

TEST_F(InputTest, WithoutFocusEveryQueryIsFalseAndTheMouseIsNowhere) {
  key(SDL_SCANCODE_A, true);
  fake->buttons = SDL_BUTTON_LMASK;
  input->poll(1000);
  input->onWheel(true);
  fake->focus = false;
  for (int code : {1, int('A'), 136}) {
    EXPECT_FALSE(input->isPush(code)) << code;
    EXPECT_FALSE(input->isDown(code)) << code;
    EXPECT_FALSE(input->isDownEdge(code)) << code;
    EXPECT_FALSE(input->isDecide(code)) << code;
  }
  EXPECT_EQ(-1, input->getMousePoint().getX());
  EXPECT_EQ(-1, input->getMousePoint().getY());
  EXPECT_EQ(-1, input->getWindowMousePoint().getX());
  // The state machine keeps running; focus only gates the answers.
  fake->focus = true;
  EXPECT_TRUE(input->isDown('A'));
  // The notch that no query could consume is still there.
  EXPECT_TRUE(input->isDownEdge(136));
}

TEST_F(InputTest, MouseButtonsCountOnlyInsideTheClientAreaEdgesIncluded) {
  fake->width = 640;
  fake->height = 480;
  fake->buttons = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK;
  struct Case {
    int x, y;
    bool inside;
  };
  const Case cases[] = {{0, 0, true},     {640, 480, true},  {-1, 10, false}, {641, 10, false},
                        {10, -1, false},  {10, 481, false},  {320, 240, true}};
  uint32_t time = 1000;
  for (const Case& c : cases) {
    fake->cursorX = c.x;
    fake->cursorY = c.y;
    input->poll(time += 16);
    EXPECT_EQ(c.inside, input->isMouseInClient()) << c.x << "," << c.y;
    EXPECT_EQ(c.inside, input->isDown(1)) << c.x << "," << c.y;
    EXPECT_EQ(c.inside, input->isDown(2)) << c.x << "," << c.y;
    // The middle button is not tied to the client area.
    EXPECT_TRUE(input->isDown(4)) << c.x << "," << c.y;
  }
  // An unknown cursor is outside.
  fake->cursorKnown = false;
  input->poll(time += 16);
  EXPECT_FALSE(input->isDown(1));
}

// A game of 320 x 120 in the 640 x 480 window: twice its size, 120-pixel
// bars above and below. Hit tests take the centre of the window pixel
// under the pointer to the game, fractions kept, and on into the stage's
// picture: the game's own pixels where the picture keeps the game's size,
// the window's where it follows the window. On a bar, outside the window
// or without a pointer it is over no part of the game.
TEST_F(InputTest, HitTestsTakeThePointerThroughTheFitIntoTheStagesPicture) {
  input->setScale(0.5f);
  input->setOffset(0.0f, 120.0f);
  CMatrix2D followsWindow;
  followsWindow.translate(0.0f, 120.0f);
  followsWindow.scale(2.0f, 2.0f);
  struct Case {
    int x, y;
    bool onScreen;
    float gameX, gameY;
  };
  const Case cases[] = {
      {0, 120, true, 0.25f, 0.25f},     {1, 121, true, 0.75f, 0.75f},       {639, 359, true, 319.75f, 119.75f},
      {320, 119, false, 160.25f, -0.25f}, {320, 360, false, 160.25f, 120.25f}, {320, 0, false, 160.25f, -59.75f},
  };
  uint32_t time = 1000;
  for (const bool keepsGameSize : {true, false}) {
    input->setStageMapping(320, 120, keepsGameSize ? CMatrix2D() : followsWindow);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (keepsGameSize ? " game-sized" : " window"));
      fake->cursorX = c.x;
      fake->cursorY = c.y;
      input->poll(time += 16);
      EXPECT_EQ(c.onScreen, input->isMouseOnScreen());
      const PointF at = input->getPicturePoint();
      EXPECT_FLOAT_EQ(at.x(), keepsGameSize ? c.gameX : c.x + 0.5f);
      EXPECT_FLOAT_EQ(at.y(), keepsGameSize ? c.gameY : c.y + 0.5f);
    }
  }
  // Outside the window (a button held drags the pointer there), or no
  // pointer at all.
  fake->cursorX = 700;
  fake->cursorY = 200;
  input->poll(time += 16);
  EXPECT_FALSE(input->isMouseOnScreen());
  fake->cursorKnown = false;
  input->poll(time += 16);
  EXPECT_FALSE(input->isMouseOnScreen());
}

TEST_F(InputTest, TheMousePointIsMappedWithTheStagesScaleAndOffset) {
  input->setScale(0.5f);
  input->setOffset(100.0f, 50.0f);
  struct Case {
    int rawX, rawY, x, y;
  };
  const Case cases[] = {
      {300, 250, 100, 100},
      {101, 51, 1, 1},    // 0.5 rounds up
      {99, 49, 0, 0},     // -0.5 rounds up to 0
      {98, 48, -1, -1},   // -1
      {100, 50, 0, 0},
  };
  uint32_t time = 1000;
  for (const Case& c : cases) {
    fake->cursorX = c.rawX;
    fake->cursorY = c.rawY;
    input->poll(time += 16);
    EXPECT_EQ(c.x, input->getMousePoint().getX()) << c.rawX;
    EXPECT_EQ(c.y, input->getMousePoint().getY()) << c.rawY;
    EXPECT_EQ(c.rawX, input->getWindowMousePoint().getX());
    EXPECT_EQ(c.rawY, input->getWindowMousePoint().getY());
  }
  // Rectangles in game coordinates include their right and bottom edges.
  fake->cursorX = 300;
  fake->cursorY = 250;
  input->poll(time += 16);
  EXPECT_TRUE(input->isMouseInRect(CRect(90, 90, 100, 100, false)));
  EXPECT_TRUE(input->isMouseInRect(CRect(100, 100, 1, 1, true)));
  EXPECT_FALSE(input->isMouseInRect(CRect(101, 90, 110, 110, false)));
  EXPECT_FALSE(input->isMouseInRect(CRect(90, 90, 99, 110, false)));
  // And the other way for moving the cursor.
  input->moveCursor(100, 100);
  EXPECT_EQ(300, fake->warpedX);
  EXPECT_EQ(250, fake->warpedY);
}

TEST_F(InputTest, TheCursorIsReadOncePerPoll) {
  input->poll(1000);
  fake->cursorX = 20;
  EXPECT_EQ(20, input->getMousePoint().getX());
  fake->cursorX = 30;
  EXPECT_EQ(20, input->getMousePoint().getX());
  EXPECT_TRUE(input->isMouseInClient());
  EXPECT_EQ(1, fake->cursorReads);
  input->poll(1016);
  EXPECT_EQ(30, input->getMousePoint().getX());
  EXPECT_EQ(2, fake->cursorReads);
  EXPECT_EQ(2, fake->keyboardReads);
}

TEST_F(InputTest, ABrokenScaleGivesAPointFarAwayNotACrash) {
  fake->cursorX = 10;
  input->setScale(std::numeric_limits<float>::infinity());
  input->poll(1000);
  EXPECT_EQ(INT32_MAX, input->getMousePoint().getX());
  input->setScale(0.0f);
  input->moveCursor(5, 5);
  EXPECT_EQ(INT32_MAX, fake->warpedX);
}

TEST_F(InputTest, AWheelNotchAnswersTheFirstQueryThatSeesItDown) {
  input->poll(1000);
  EXPECT_EQ(136, input->onWheel(true));
  // A notch no query asks for stays pending across frames.
  input->poll(1016);
  input->poll(1032);
  EXPECT_FALSE(input->isUpEdge(136));
  EXPECT_TRUE(input->isDownEdge(136));
  EXPECT_FALSE(input->isDownEdge(136));
  EXPECT_FALSE(input->isPush(136));
  // Two notches in one frame give one answer.
  EXPECT_EQ(137, input->onWheel(false));
  EXPECT_EQ(137, input->onWheel(false));
  EXPECT_TRUE(input->isPush(137));
  EXPECT_FALSE(input->isDown(137));
}

// The base alone, as no hardware uses it: only the states of codes 0-255.
class BareInput : public CInputBase {
public:
  bool isDecide(int code) override { return isDownEdge(code); }
};

TEST_F(InputTest, CodesOutsideTheKeySpaceAnswerFalseAndAreNeverQueued) {
  fake->keys.fill(1);
  fake->buttons = 0xFFFFFFFFu;
  input->poll(1000);
  BareInput bare;
  for (int i = 0; i < 256; ++i) bare.queueKey(i, true);
  bare.updateQueuedFrames();
  bare.update(1000);
  for (int code : {-1, 320, 321, 1000, INT_MIN, INT_MAX}) {
    for (CInputBase* object : {static_cast<CInputBase*>(input.get()), static_cast<CInputBase*>(&bare)}) {
      EXPECT_FALSE(object->isPush(code)) << code;
      EXPECT_FALSE(object->isDown(code)) << code;
      EXPECT_FALSE(object->isDownEdge(code)) << code;
      EXPECT_FALSE(object->isUpEdge(code)) << code;
      EXPECT_FALSE(object->isDecide(code)) << code;
      EXPECT_EQ(0, object->getState(code)) << code;
    }
  }
  EXPECT_TRUE(bare.isDownEdge(255));
  // The base knows no joystick.
  EXPECT_FALSE(bare.isDown(256));
  BareInput queued;
  queued.beginEmulation();
  for (int code : {-1, 256, 319, 320, INT_MIN}) {
    queued.queueKey(code, true);
    queued.queueClick(code);
    queued.releaseKey(code);
  }
  queued.updateQueuedFrames();
  // Nothing was queued: the emulation ends after one frame.
  EXPECT_EQ(1, queued.getQueuedFrames());
}

TEST_F(InputTest, AQueuedClickHidesTheKeyboardForExactlyFourFrames) {
  key(SDL_SCANCODE_A, true);
  input->poll(1000);
  input->poll(1016);
  ASSERT_EQ(2, input->getState('A'));
  input->setWindowMousePoint(CPoint(50, 60));
  input->beginEmulation();
  EXPECT_EQ(0, input->getState('A'));
  input->queueClick(1);
  input->updateQueuedFrames();
  EXPECT_EQ(4, input->getQueuedFrames());
  struct Frame {
    int button;
    bool decide;
    int keyA;
    int mouseX;  // -1: not checked
  };
  // While emulating, a tap decides on release, and the point stays where
  // the emulation put it.
  const Frame frames[] = {{1, false, 0, 50}, {4, true, 0, 50}, {0, false, 0, 50}, {0, false, 0, -1},
                          // The keyboard is read again: A is a fresh press.
                          {0, false, 1, -1}};
  uint32_t time = 1016;
  for (const Frame& f : frames) {
    input->poll(time += 16);
    EXPECT_EQ(f.button, input->getState(1)) << time;
    EXPECT_EQ(f.decide, input->isDecide(1)) << time;
    EXPECT_EQ(f.keyA, input->getState('A')) << time;
    if (f.mouseX >= 0) {
      EXPECT_EQ(f.mouseX, input->getMousePoint().getX()) << time;
    }
  }
  // Back on the hardware, the cursor is read again.
  EXPECT_EQ(10, input->getWindowMousePoint().getX());
}

TEST_F(InputTest, EmulationQueuesPlayOneStatePerFrame) {
  input->beginEmulation();
  input->queueKey(139, true);
  input->queueKey(139, false);
  input->queueKey(140, true);
  input->releaseKey(140);
  input->updateQueuedFrames();
  EXPECT_EQ(5, input->getQueuedFrames());
  std::vector<int> seen139;
  std::vector<int> seen140;
  for (uint32_t time = 1000; input->getQueuedFrames() != 0; time += 16) {
    input->poll(time);
    seen139.push_back(input->getState(139));
    seen140.push_back(input->getState(140));
  }
  EXPECT_EQ((std::vector<int>{1, 2, 4, 0, 0}), seen139);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), seen140);
}

TEST(InputInstance, TheFirstInputObjectIsTheProcessWideOneUntilItGoes) {
  CInputBase::clearInstance();
  EXPECT_EQ(nullptr, CInputBase::getInstance());
  {
    auto first = std::make_unique<BareInput>();
    EXPECT_EQ(first.get(), CInputBase::getInstance());
    {
      BareInput second;
      EXPECT_EQ(first.get(), CInputBase::getInstance());
    }
    // A later object going does not take the first one's place away.
    EXPECT_EQ(first.get(), CInputBase::getInstance());
    first.reset();
    EXPECT_EQ(nullptr, CInputBase::getInstance());
  }
  BareInput fresh;
  EXPECT_EQ(&fresh, CInputBase::getInstance());
  CInputBase::clearInstance();
  EXPECT_EQ(nullptr, CInputBase::getInstance());
}

TEST(InputInstance, ConstructionSetsTheDocumentedDefaults) {
  CInputBase::clearInstance();
  BareInput input;
  EXPECT_EQ(500, input.getRepeatDelay());
  EXPECT_EQ(1.0f, input.getScale());
  EXPECT_EQ(0.0f, input.getOffsetX());
  EXPECT_EQ(0.0f, input.getOffsetY());
  EXPECT_EQ(0, input.getQueuedFrames());
  // The base has no client area to leave.
  EXPECT_TRUE(input.isMouseInClient());
  CInputBase::clearInstance();
}

// The SDL device with SDL's events pushed as the window system would send
// them. Pushed events leave SDL's own key and button state up, which is
// what it shows after a press and release that both came before a poll.
class SdlInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    CInputBase::clearInstance();
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    window = SDL_CreateWindow("input", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(nullptr, window) << SDL_GetError();
    other = SDL_CreateWindow("other", 0, 0, 100, 100, SDL_WINDOW_HIDDEN);
    ASSERT_NE(nullptr, other) << SDL_GetError();
    input = std::make_unique<CInput>(std::make_unique<CSdlInputDevice>(CWindowHandle(window)), nullptr);
  }
  void TearDown() override {
    input.reset();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (other != nullptr) SDL_DestroyWindow(other);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    CInputBase::clearInstance();
  }

  void key(SDL_Scancode scancode, bool down, SDL_Window* target, int repeat = 0) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = SDL_GetWindowID(target);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = static_cast<uint8_t>(repeat);
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    ASSERT_EQ(1, SDL_PushEvent(&event));
  }
  void button(uint8_t which, bool down, SDL_Window* target) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = SDL_GetWindowID(target);
    event.button.button = which;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    ASSERT_EQ(1, SDL_PushEvent(&event));
  }
  // A press and a release of the code's key or button, both before a poll.
  void tap(int code, SDL_Window* target) {
    switch (code) {
      case 'A':
        key(SDL_SCANCODE_A, true, target);
        key(SDL_SCANCODE_A, false, target);
        break;
      case 13:
        key(SDL_SCANCODE_RETURN, true, target);
        key(SDL_SCANCODE_RETURN, false, target);
        break;
      case 1:
        button(SDL_BUTTON_LEFT, true, target);
        button(SDL_BUTTON_LEFT, false, target);
        break;
      case 2:
        button(SDL_BUTTON_RIGHT, true, target);
        button(SDL_BUTTON_RIGHT, false, target);
        break;
      default:
        FAIL() << code;
    }
  }
  std::vector<int> statesOver(int code, int polls) {
    std::vector<int> states;
    for (int i = 0; i < polls; ++i) {
      input->poll(time += 16);
      states.push_back(input->getState(code));
    }
    return states;
  }

  SDL_Window* window = nullptr;
  SDL_Window* other = nullptr;
  std::unique_ptr<CInput> input;
  uint32_t time = 1000;
};

TEST_F(SdlInputTest, APressAndReleaseWithinOnePollArePressedThenReleased) {
  for (int code : {int('A'), 13, 1, 2}) {
    input->poll(time += 16);
    tap(code, window);
    EXPECT_EQ((std::vector<int>{1, 4, 0}), statesOver(code, 3)) << code;
    // Two taps within one poll are one press; the next tap is a new one.
    tap(code, window);
    tap(code, window);
    EXPECT_EQ((std::vector<int>{1, 4, 0}), statesOver(code, 3)) << code;
  }
}

TEST_F(SdlInputTest, TapsOfOtherWindowsKeyRepeatsAndSkippedPollsAreNotPresses) {
  input->poll(time += 16);
  tap('A', other);
  tap(1, other);
  // A repeat only comes while the key is down, which SDL's state shows.
  key(SDL_SCANCODE_A, true, window, 1);
  EXPECT_EQ((std::vector<int>{0, 0}), statesOver('A', 2));
  EXPECT_EQ(0, input->getState(1));
  // What a dialog answered while the game was not polling stays the
  // dialog's.
  tap('A', window);
  tap(1, window);
  input->skipPoll();
  EXPECT_EQ((std::vector<int>{0, 0}), statesOver('A', 2));
  EXPECT_EQ(0, input->getState(1));
}

// SDL's virtual joystick stands in for a device.
class JoystickInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    CInputBase::clearInstance();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
    index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 8, 32, 2);
    ASSERT_GE(index, 0) << SDL_GetError();
    if (SDL_NumJoysticks() != 1 || index != 0) GTEST_SKIP() << "another joystick is attached";
    device = SDL_JoystickOpen(index);
    ASSERT_NE(nullptr, device) << SDL_GetError();
    fake = std::make_shared<FakeInputState>();
    input = std::make_unique<CInput>(std::make_unique<FakeInputDevice>(fake), std::make_unique<CSdlJoystick>());
  }
  void TearDown() override {
    input.reset();
    if (device != nullptr) SDL_JoystickClose(device);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    CInputBase::clearInstance();
  }

  std::vector<int> downCodes() {
    std::vector<int> codes;
    for (int code = 256; code < 320; ++code) {
      if (input->isDown(code)) codes.push_back(code);
    }
    return codes;
  }

  int index = -1;
  SDL_Joystick* device = nullptr;
  std::shared_ptr<FakeInputState> fake;
  std::unique_ptr<CInput> input;
};

TEST_F(JoystickInputTest, ButtonsAxesTriggersAndHatsBecomeCodes256To319) {
  uint32_t time = 1000;
  input->poll(time);
  // Both triggers rest at one end; that is not a press.
  EXPECT_TRUE(downCodes().empty());

  SDL_JoystickSetVirtualButton(device, 0, 1);
  SDL_JoystickSetVirtualButton(device, 31, 1);
  SDL_JoystickSetVirtualAxis(device, 0, -32768);  // X-: 288
  SDL_JoystickSetVirtualAxis(device, 1, 16384);   // Y half way: 291
  SDL_JoystickSetVirtualAxis(device, 3, 16383);   // just short of half
  SDL_JoystickSetVirtualAxis(device, 7, -20000);  // slider 1-: 302
  SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_RIGHTUP);  // counts as right: 306
  SDL_JoystickSetVirtualHat(device, 1, SDL_HAT_LEFTUP);   // counts as up: 309
  input->poll(time += 16);
  EXPECT_EQ((std::vector<int>{256, 287, 288, 291, 302, 306, 309}), downCodes());
  EXPECT_TRUE(input->isDownEdge(256));
  EXPECT_TRUE(input->isPush(288));

  // Axis 5 of a virtual controller is a trigger resting at -32768: pressed
  // fully, then half way, it is measured from its rest.
  SDL_JoystickSetVirtualAxis(device, 5, 32767);
  input->poll(time += 16);
  EXPECT_TRUE(input->isDownEdge(299));
  SDL_JoystickSetVirtualAxis(device, 5, 0);
  input->poll(time += 16);
  EXPECT_TRUE(input->isDown(299));
  EXPECT_FALSE(input->isDown(298));

  // Joystick codes repeat like keys.
  input->poll(time += 501);
  EXPECT_EQ(true, input->isPush(256));
  EXPECT_FALSE(input->isDownEdge(256));

  // Let go: a release edge, then up.
  SDL_JoystickSetVirtualButton(device, 0, 0);
  SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_CENTERED);
  input->poll(time += 16);
  EXPECT_TRUE(input->isUpEdge(256));
  EXPECT_TRUE(input->isUpEdge(306));
  input->poll(time += 16);
  EXPECT_FALSE(input->isUpEdge(256));
  EXPECT_FALSE(input->isDown(256));

  // Without focus the joystick answers nothing either.
  fake->focus = false;
  EXPECT_TRUE(downCodes().empty());
}

TEST_F(JoystickInputTest, AnUnpluggedJoystickLetsEverythingGo) {
  SDL_JoystickSetVirtualButton(device, 3, 1);
  input->poll(1000);
  ASSERT_TRUE(input->isDown(259));
  SDL_JoystickClose(device);
  device = nullptr;
  ASSERT_EQ(0, SDL_JoystickDetachVirtual(index));
  index = -1;
  input->poll(1016);
  EXPECT_TRUE(input->isUpEdge(259));
  input->poll(1032);
  EXPECT_FALSE(input->isDown(259));
}

}  // namespace
