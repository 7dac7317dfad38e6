#include "platform/joystick.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Joystick, AxesScaleFromTheirRestValueToPlusMinus1000) {
  struct Case {
    int value;
    int rest;
    int32_t expected;
  };
  const Case cases[] = {
      {0, 0, 0},
      {32767, 0, 1000},
      {-32768, 0, -1000},
      {16384, 0, 500},
      {16383, 0, 499},
      {-16384, 0, -500},
      {-16383, 0, -499},
      // A trigger rests at one end and only reaches the positive side.
      {-32768, -32768, 0},
      {0, -32768, 500},
      {32767, -32768, 1000},
      // An axis resting at the top end has no positive travel.
      {32767, 32767, 0},
      {-32768, 32767, -1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CSdlJoystick::scaleAxis(c.value, c.rest)) << c.value << " rest " << c.rest;
  }
}

TEST(Joystick, HatMasksBecomeAnglesAndDiagonalsCountAsOneDirection) {
  struct Case {
    uint8_t hat;
    uint32_t pov;
    int code;  // offset of the one direction code of hat 0, -1 for none
  };
  // Codes per hat: left, up, right, down.
  const Case cases[] = {
      {SDL_HAT_CENTERED, CJoystickSnapshot::kPovCentred, -1},
      {SDL_HAT_UP, 0, 49},
      {SDL_HAT_RIGHTUP, 4500, 50},
      {SDL_HAT_RIGHT, 9000, 50},
      {SDL_HAT_RIGHTDOWN, 13500, 51},
      {SDL_HAT_DOWN, 18000, 51},
      {SDL_HAT_LEFTDOWN, 22500, 48},
      {SDL_HAT_LEFT, 27000, 48},
      {SDL_HAT_LEFTUP, 31500, 49},
      {SDL_HAT_UP | SDL_HAT_DOWN, CJoystickSnapshot::kPovCentred, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.pov, CSdlJoystick::hatToPov(c.hat));
    CJoystickSnapshot snapshot;
    snapshot.pov[0] = c.pov;
    JoystickCodeSet down;
    joystickPressedCodes(snapshot, down);
    if (c.code < 0) {
      EXPECT_TRUE(down.none()) << int(c.hat);
    } else {
      EXPECT_EQ(1u, down.count()) << int(c.hat);
      EXPECT_TRUE(down[static_cast<size_t>(c.code)]) << int(c.hat);
    }
  }
}

TEST(Joystick, AxisSliderAndButtonCodesAtHalfDeflection) {
  CJoystickSnapshot snapshot;
  snapshot.axes[0] = -500;  // X-: 288
  snapshot.axes[1] = 500;   // Y+: 291
  snapshot.axes[2] = 499;   // not yet
  snapshot.axes[3] = 1000;  // Rx+: 296
  snapshot.axes[4] = -1000; // Ry-: 295
  snapshot.axes[5] = 600;   // Rz+: 299
  snapshot.sliders[0] = -499;
  snapshot.sliders[1] = -700;  // slider 1-: 302
  snapshot.buttons[0] = true;
  snapshot.buttons[31] = true;
  snapshot.pov[3] = 27000;  // hat 3 left: 316
  JoystickCodeSet down;
  joystickPressedCodes(snapshot, down);
  std::vector<int> codes;
  for (int i = 0; i < 64; ++i) {
    if (down[static_cast<size_t>(i)]) codes.push_back(256 + i);
  }
  EXPECT_EQ((std::vector<int>{256, 287, 288, 291, 295, 296, 299, 302, 316}), codes);
}

}  // namespace
