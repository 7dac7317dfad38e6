// The key configuration: the default bindings, the answers of actions
// through a real input object, Alt+Enter, [keyconfig] and the saved form.
#include "interpreter/key_config.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/serializer.h"
#include "foundation/serializer_test_tree.h"
#include "foundation/text_helpers.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_input.h"
#include "interpreter/orvenda_key_config.h"
#include "platform/charset_converter.h"
#include "shell/input.h"
#include "support/fake_input_device.h"

namespace {

using serializer_test::bytesOf;
using serializer_test::concat;
using serializer_test::le;
using serializer_test::memoryOf;
using CodeSets = std::map<int32_t, std::set<int32_t>>;

bool flag(const std::map<int32_t, bool>& flags, int32_t action) {
  auto found = flags.find(action);
  return found != flags.end() && found->second;
}

// An input object over a fake device, made before the key configuration so
// that the configuration finds it as the process-wide one.
class KeyConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CInputBase::clearInstance();
    fake = std::make_shared<FakeInputState>();
    input = std::make_unique<CInput>(std::make_unique<FakeInputDevice>(fake), nullptr);
    config = std::make_unique<COrvenda::COrvendaKeyConfig>();
    ASSERT_EQ(config->input, input.get());
  }
  void TearDown() override {
    config.reset();
    input.reset();
    CInputBase::clearInstance();
  }

  // Everything up, then the given keys and buttons down for `frames` polls.
  void hold(const std::vector<SDL_Scancode>& scancodes, uint32_t buttons, int frames = 1) {
    fake->keys.fill(0);
    fake->buttons = 0;
    input->reset();
    poll();
    for (SDL_Scancode scancode : scancodes) fake->keys[scancode] = 1;
    fake->buttons = buttons;
    for (int i = 0; i < frames; ++i) poll();
  }
  void poll() {
    time += 16;
    input->poll(time);
  }

  std::shared_ptr<FakeInputState> fake;
  std::unique_ptr<CInput> input;
  std::unique_ptr<COrvenda::COrvendaKeyConfig> config;
  uint32_t time = 1000;
};

TEST(KeyConfigDefaultsTest, EveryActionHasItsDefaultCodes) {
  CInputBase::clearInstance();
  const COrvenda::COrvendaKeyConfig config;
  // Mouse and keyboard codes, then touch codes, wheel codes among them.
  const std::vector<int32_t> anyInput = {1,   2,   13, 16,  17,  27,  32,  38,  40,  65,
                                         136, 137, 1,  139, 140, 143, 151, 152, 153, 154};
  std::vector<int32_t> anyInputButDecide;
  for (int32_t code : anyInput) {
    if (code != 1 && code != 13 && code != 137) anyInputButDecide.push_back(code);
  }
  const std::map<int32_t, std::vector<int32_t>> expected = {
      {0, {1, 13, 137, 1}}, {1, {2, 27, 139}},   {2, {2, 27, 139}}, {3, {32, 154}},
      {4, anyInput},        {5, {38, 136, 151}}, {6, {2, 27, 139}}, {7, {38, 136, 151}},
      {8, {40, 137, 153}},  {9, {65, 143}},      {10, anyInput},    {11, anyInputButDecide},
      {12, {16, 152}},      {13, anyInput},      {14, {17, 140}},
  };
  CodeSets expectedKeys;
  for (const auto& [action, codes] : expected) {
    std::set<int32_t>& set = expectedKeys[action];
    bool up = false;
    bool down = false;
    for (int32_t code : codes) {
      if (code == 136)
        up = true;
      else if (code == 137)
        down = true;
      else
        set.insert(code);
    }
    EXPECT_EQ(flag(config.wheelUp, action), up) << "action " << action;
    EXPECT_EQ(flag(config.wheelDown, action), down) << "action " << action;
  }
  // The whole map: the wheel codes never enter it, and the avoid-mode
  // actions 15 and 16 have no entry until something asks for them.
  EXPECT_EQ(config.keys, expectedKeys);
  EXPECT_EQ(config.input, nullptr);
}

TEST_F(KeyConfigTest, ActionsAnswerForTheirKeysButtonsAndWheel) {
  enum Wheel { kNoWheel, kForward, kBackward };
  struct Case {
    const char* what;
    std::vector<SDL_Scancode> keys;
    uint32_t buttons;
    Wheel wheel;
    int frames;
    int32_t action;
    bool down;
    bool decide;
  };
  const Case cases[] = {
      {"Enter decides", {SDL_SCANCODE_RETURN}, 0, kNoWheel, 1, 0, true, true},
      {"Enter held a second frame no longer decides", {SDL_SCANCODE_RETURN}, 0, kNoWheel, 2, 0, true, false},
      {"a click decides", {}, SDL_BUTTON_LMASK, kNoWheel, 1, 0, true, true},
      {"a click ends auto mode, stop by click on", {}, SDL_BUTTON_LMASK, kNoWheel, 1, 10, true, true},
      {"no click ends auto mode, stop by click off", {}, SDL_BUTTON_LMASK, kNoWheel, 1, 11, false, false},
      {"the right button opens the right-click subroutine", {}, SDL_BUTTON_RMASK, kNoWheel, 1, 1, true, true},
      {"the right button leaves the subroutine", {}, SDL_BUTTON_RMASK, kNoWheel, 1, 2, true, true},
      {"the right button leaves the backlog", {}, SDL_BUTTON_RMASK, kNoWheel, 1, 6, true, true},
      {"the right button does not decide", {}, SDL_BUTTON_RMASK, kNoWheel, 1, 0, false, false},
      {"a notch backward decides", {}, 0, kBackward, 1, 0, true, true},
      {"a notch forward does not decide", {}, 0, kForward, 1, 0, false, false},
      {"a notch forward opens the backlog", {}, 0, kForward, 1, 5, true, true},
      {"Ctrl held is control skip", {SDL_SCANCODE_LCTRL}, 0, kNoWheel, 2, 14, true, false},
      {"Esc leaves HIDE", {SDL_SCANCODE_ESCAPE}, 0, kNoWheel, 1, 4, true, true},
      {"nothing switches avoid mode on by default", {SDL_SCANCODE_ESCAPE}, 0, kNoWheel, 1, 15, false, false},
  };
  for (const Case& c : cases) {
    // A notch answers one query only, so each question gets its own frame.
    const auto prepare = [&] {
      hold(c.keys, c.buttons, c.frames);
      if (c.wheel != kNoWheel) input->onWheel(c.wheel == kForward);
    };
    prepare();
    EXPECT_EQ(config->isDown(c.action), c.down) << c.what;
    prepare();
    EXPECT_EQ(config->isDecide(c.action), c.decide) << c.what;
  }
}

TEST_F(KeyConfigTest, AWheelNotchStaysForTheActionThatBindsIt) {
  hold({}, 0);
  input->onWheel(true);
  // Action 0 binds only the backward notch: asking it must not use up the
  // forward one.
  EXPECT_FALSE(config->isDecide(0));
  EXPECT_FALSE(config->isDecide(8));
  EXPECT_TRUE(config->isDecide(5));
  // The notch went to action 5.
  EXPECT_FALSE(config->isDecide(7));
}

TEST_F(KeyConfigTest, AltEnterNeverDecidesAnActionBoundToEnter) {
  config->addKey(20, 1);  // the left button only
  struct Case {
    const char* what;
    std::vector<SDL_Scancode> keys;
    uint32_t buttons;
    int32_t action;
    bool decide;
  };
  const Case cases[] = {
      {"Enter alone", {SDL_SCANCODE_RETURN}, 0, 0, true},
      {"Alt+Enter", {SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN}, 0, 0, false},
      {"right Alt+Enter", {SDL_SCANCODE_RALT, SDL_SCANCODE_RETURN}, 0, 0, false},
      {"Alt+Enter, another action with Enter", {SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN}, 0, 4, false},
      {"Alt+Enter with a click", {SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN}, SDL_BUTTON_LMASK, 0, false},
      {"Alt with a click", {SDL_SCANCODE_LALT}, SDL_BUTTON_LMASK, 0, true},
      {"action 20 has no Enter", {SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN}, SDL_BUTTON_LMASK, 20, true},
  };
  for (const Case& c : cases) {
    hold(c.keys, c.buttons);
    EXPECT_EQ(config->isDecide(c.action), c.decide) << c.what;
  }
  // The exception is the interpreter's: the plain configuration decides.
  hold({SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN}, 0);
  EXPECT_TRUE(static_cast<CKeyConfig&>(*config).isDecide(0));
}

TEST_F(KeyConfigTest, AnUnboundActionAnswersFalseAndGetsEmptyEntries) {
  hold({SDL_SCANCODE_RETURN, SDL_SCANCODE_A}, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK);
  input->onWheel(true);
  EXPECT_FALSE(config->isDown(99));
  EXPECT_FALSE(config->isDecide(99));
  ASSERT_EQ(config->keys.count(99), 1u);
  EXPECT_TRUE(config->keys.at(99).empty());
  ASSERT_EQ(config->wheelUp.count(99), 1u);
  EXPECT_FALSE(config->wheelUp.at(99));
  ASSERT_EQ(config->wheelDown.count(99), 1u);
  EXPECT_FALSE(config->wheelDown.at(99));
}

TEST(KeyConfigWithoutInputTest, EveryActionAnswersFalse) {
  CInputBase::clearInstance();
  COrvenda::COrvendaKeyConfig config;
  ASSERT_EQ(config.input, nullptr);
  for (int32_t action : {0, 4, 14, 16}) {
    EXPECT_FALSE(config.isDown(action)) << action;
    EXPECT_FALSE(config.isDecide(action)) << action;
    EXPECT_FALSE(static_cast<CKeyConfig&>(config).isDecide(action)) << action;
  }
  // Asking still makes the entries, as with an input object.
  EXPECT_EQ(config.keys.count(16), 1u);
}

// [keyconfig] on an interpreter whose input reads a fake device.
class KeyconfigTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CInputBase::clearInstance();
    fake = std::make_shared<FakeInputState>();
    orvenda = std::make_unique<COrvenda>(nullptr, std::make_unique<FakeInputDevice>(fake));
    input = orvenda->input.get();
    orvenda->debugMode = 2;
    orvenda->debugLevel = 1;  // messages only, no trace
    orvenda->charset = kCharsetUtf8;
    orvenda->caret.file = "main.iet";
  }
  void TearDown() override {
    orvenda.reset();
    CInputBase::clearInstance();
    CDynamicVariables::destroyInstance();
  }

  void keyconfig(CAttributeMap attributes, int32_t line = 1) {
    CScriptBlock block("keyconfig", line);
    block.attributes = std::move(attributes);
    orvenda->dispatchTag(block, false);
  }
  COrvenda::COrvendaKeyConfig& config() { return *orvenda->keyConfig; }

  // The saved form of the configuration as the only object of a stream.
  std::vector<uint8_t> savedForm() {
    CSerializer writer;
    config().serialize(writer);
    return bytesOf(writer.toMemory());
  }

  std::shared_ptr<FakeInputState> fake;
  std::unique_ptr<COrvenda> orvenda;
  CInput* input = nullptr;
};

TEST_F(KeyconfigTagTest, RebindsTheActionToTheGivenCodes) {
  struct Case {
    CAttributeMap attributes;
    int32_t action;
    std::set<int32_t> keys;
    bool wheelUp;
    bool wheelDown;
  };
  const Case cases[] = {
      {{{"role", "5"}, {"keys", "38"}}, 5, {38}, false, false},
      {{{"role", "0"}, {"keys", "136"}}, 0, {}, true, false},
      {{{"role", "8"}, {"keys", "137,40"}}, 8, {40}, false, true},
      {{{"role", "3"}}, 3, {}, false, false},  // no keys: no binding at all
      {{{"role", "7"}, {"keys", "abc,38,,40x"}}, 7, {0, 38, 40}, false, false},
      {{{"role", "x"}, {"keys", "65"}}, 0, {65}, false, false},  // not a number: action 0
      {{{"role", "20"}, {"keys", "1,2,1"}}, 20, {1, 2}, false, false},
  };
  for (const Case& c : cases) {
    orvenda->keyConfig = std::make_shared<COrvenda::COrvendaKeyConfig>();
    keyconfig(c.attributes);
    CScriptBlock tag("keyconfig");
    tag.attributes = c.attributes;
    const std::string what = tag.toString("", "");
    EXPECT_EQ(config().keys[c.action], c.keys) << what;
    EXPECT_EQ(flag(config().wheelUp, c.action), c.wheelUp) << what;
    EXPECT_EQ(flag(config().wheelDown, c.action), c.wheelDown) << what;
  }
  EXPECT_TRUE(orvenda->debugChannelText.empty()) << orvenda->debugChannelText;
}

TEST_F(KeyconfigTagTest, BacklogOnCursorUpOnlyIgnoresTheWheel) {
  keyconfig({{"role", "5"}, {"keys", "38"}});
  input->poll(1000);
  input->onWheel(true);
  EXPECT_FALSE(config().isDecide(5));
  // The notch is still there for an action that wants it.
  EXPECT_TRUE(config().isDecide(7));
  fake->keys[SDL_SCANCODE_UP] = 1;
  input->poll(1016);
  EXPECT_TRUE(config().isDecide(5));
}

TEST_F(KeyconfigTagTest, WithoutRoleLogsTheTagAndChangesNothing) {
  const COrvenda::COrvendaKeyConfig defaults;
  const std::string suffix = "roleパラメータが必要です。 (The tag needs its role attribute.)";
  // The message is in the game's character code like the rest of the line.
  for (int charset : {kCharsetUtf8, kCharsetShiftJis}) {
    orvenda->charset = charset;
    keyconfig({{"keys", "38"}}, 3);
    const std::string expected = std::string("main.iet(3): [keyconfig keys=\"38\"] ") +
                                 (charset == kCharsetUtf8 ? suffix : CCharsetConverter::utf8ToSjis(suffix)) +
                                 "\n";
    EXPECT_EQ(orvenda->debugChannelText, expected) << "charset " << charset;
    orvenda->debugChannelText.clear();
  }
  EXPECT_EQ(config().keys, defaults.keys);
  EXPECT_EQ(config().wheelUp, defaults.wheelUp);
  EXPECT_EQ(config().wheelDown, defaults.wheelDown);
}

TEST_F(KeyconfigTagTest, SavedFormHoldsTheCodeSetsButNotTheWheel) {
  config().keys.clear();
  config().wheelUp.clear();
  config().wheelDown.clear();
  keyconfig({{"role", "0"}, {"keys", "136"}});
  keyconfig({{"role", "5"}, {"keys", "40,38"}});
  const std::vector<uint8_t> payload = le({2,               // actions
                                           0, 0,            // action 0: no codes, the wheel is not saved
                                           5, 2, 38, 40});  // action 5: two codes, ascending
  const std::vector<uint8_t> expected = concat({payload,
                                                le({1,           // one context: the root
                                                    0, 1, 1, 0,  // starts at 0, field 1 at 0
                                                    static_cast<uint32_t>(payload.size())})});
  EXPECT_EQ(savedForm(), expected);
}

TEST_F(KeyconfigTagTest, LoadingReplacesTheCodeSetsAndKeepsTheWheelFlags) {
  const std::vector<uint8_t> saved = concat({le({2, 0, 1, 13, 5, 2, 38, 40}), le({1, 0, 1, 1, 0, 32})});
  COrvenda::COrvendaKeyConfig& loaded = config();
  const auto wheelUp = loaded.wheelUp;
  const auto wheelDown = loaded.wheelDown;
  CSerializer reader;
  reader.load(memoryOf(saved));
  loaded.deserialize(reader);
  EXPECT_EQ(reader.getReadFailures(), 0u);
  EXPECT_EQ(loaded.keys, (CodeSets{{0, {13}}, {5, {38, 40}}}));
  EXPECT_EQ(loaded.wheelUp, wheelUp);
  EXPECT_EQ(loaded.wheelDown, wheelDown);
  // So a notch backward still decides, though the saved set lacks it.
  input->poll(1000);
  input->onWheel(false);
  EXPECT_TRUE(loaded.isDecide(0));

  // A stream without the field (an older save) leaves the bindings alone.
  CSerializer empty;
  empty.load(memoryOf(le({1, 0, 0, 0})));
  loaded.deserialize(empty);
  EXPECT_EQ(loaded.keys, (CodeSets{{0, {13}}, {5, {38, 40}}}));
}

}  // namespace
