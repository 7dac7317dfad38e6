#include "interpreter/orvenda_input.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <memory>

#include "support/fake_input_device.h"

namespace {

class OrvendaInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    CInputBase::clearInstance();
    fake = std::make_shared<FakeInputState>();
    input = std::make_unique<COrvenda::COrvendaInput>(std::make_unique<FakeInputDevice>(fake), nullptr);
  }
  void TearDown() override {
    input.reset();
    CInputBase::clearInstance();
  }

  // The five answers as bits 1 to 5, like an override pattern.
  int answers(int code) {
    return (input->isPush(code) ? 2 : 0) | (input->isDown(code) ? 4 : 0) | (input->isDownEdge(code) ? 8 : 0) |
           (input->isUpEdge(code) ? 16 : 0) | (input->isDecide(code) ? 32 : 0);
  }

  std::shared_ptr<FakeInputState> fake;
  std::unique_ptr<COrvenda::COrvendaInput> input;
};

TEST_F(OrvendaInputTest, AnOverrideForcesTheAnswersUntilTheNextPoll) {
  fake->keys[SDL_SCANCODE_RETURN] = 1;
  input->poll(1000);
  ASSERT_EQ(2 | 4 | 8 | 32, answers(13));
  // Pattern 0: every query about 13 answers false, though the key is held.
  input->overrideKey(13, 0);
  EXPECT_EQ(0, answers(13));
  // Other codes are untouched.
  EXPECT_EQ(0, answers(14));
  input->poll(1016);
  EXPECT_EQ(4, answers(13));
}

TEST_F(OrvendaInputTest, PatternsSetTheirLowSixBitsAndMinusOneLiftsTheOverride) {
  struct Case {
    int code;
    int pattern;
    int expected;  // answers as bits 1-5
  };
  const Case cases[] = {
      {65, 2, 2},                   // only isPush
      {65, 0x3E, 0x3E},             // everything
      {65, 0x40 | 8, 8},            // bits beyond the six are dropped
      {300, 4 | 16, 4 | 16},        // a joystick code
      {319, 32, 32},                // the last code
      {65, -1, 0},                  // lifted: the real (up) key again
      {136, 8, 8},                  // the wheel, without consuming anything
  };
  for (const Case& c : cases) {
    input->overrideKey(c.code, c.pattern);
    EXPECT_EQ(c.expected, answers(c.code)) << c.code << " pattern " << c.pattern;
    EXPECT_EQ(c.expected, answers(c.code)) << "asked twice";
  }
  // Codes outside 0-319 are ignored and still answer false.
  input->overrideKey(320, 0x3E);
  input->overrideKey(-1, 0x3E);
  EXPECT_EQ(0, answers(320));
  EXPECT_EQ(0, answers(-1));
}

TEST_F(OrvendaInputTest, OverrideAllKeysCoversEveryCodeAndAPollClearsThem) {
  fake->keys[SDL_SCANCODE_A] = 1;
  input->poll(1000);
  input->overrideAllKeys(2 | 4);
  for (int code : {0, 1, int('A'), 255, 256, 319}) EXPECT_EQ(2 | 4, answers(code)) << code;
  EXPECT_EQ(0, answers(320));
  input->overrideAllKeys(-1);
  EXPECT_EQ(2 | 4 | 8 | 32, answers('A'));
  input->overrideAllKeys(0);
  input->poll(1016);
  EXPECT_EQ(4, answers('A'));
  EXPECT_EQ(0, answers('B'));
}

TEST_F(OrvendaInputTest, WithoutAnOverrideFocusStillGatesTheAnswers) {
  fake->keys[SDL_SCANCODE_A] = 1;
  input->poll(1000);
  fake->focus = false;
  EXPECT_EQ(0, answers('A'));
  // An override answers regardless: the script asked for it.
  input->overrideKey('A', 4);
  EXPECT_EQ(4, answers('A'));
}

}  // namespace
