/*
 * Tests how CEventPump turns SDL events into CWindowMessage values for a CNativeWindow and routes
 * them through the window's filters, handler and hooks. The fixture starts SDL video, creates a
 * 320 by 240 window and records each message its handler receives. Tests push SDL events stamped
 * with the window's id, then call pumpOne until it stops reporting Dispatched. Each test first
 * drains and clears what window creation queued, so counts cover only its own events.
 */
#include "platform/event_pump.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/message_box.h"
#include "platform/native_window.h"
#include "platform/sdl_video.h"
#include "platform/virtual_keys.h"

namespace {

class EventPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // start and create report failure as true, so ASSERT_FALSE stops the test and prints SDL's
    // error text.
    ASSERT_FALSE(CSdlVideo::start()) << SDL_GetError();
    // Flushed before the window exists, so leftovers go but the window's creation events stay
    // queued for each test's first drain.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CNativeWindow::CreateOptions options;
    options.title = "テスト";
    options.width = 320;
    options.height = 240;
    ASSERT_FALSE(window.create(options)) << SDL_GetError();
    // Returning true lets the message go on to the hooks; the hook test swaps in a handler that
    // returns false.
    window.setHandler([this](const CWindowMessage& m) {
      seen.push_back(m);
      return true;
    });
  }
  // The flush after destroy empties SDL's queue, so nothing queued during the test reaches the
  // next test's window.
  void TearDown() override {
    window.destroy();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CSdlVideo::release();
  }

  // An ASSERT in a void helper returns only from push, not from the test; SDL_PushEvent returns 1
  // when the event was queued.
  void push(SDL_Event event) { ASSERT_EQ(1, SDL_PushEvent(&event)); }
  void pushMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window.getId();
    e.motion.x = x;
    e.motion.y = y;
    push(e);
  }
  void pushKey(SDL_Keycode key, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window.getId();
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    push(e);
  }
  // Counts Dispatched results and stops at the first other result, such as Empty or Quit; the code
  // written by pumpOne is discarded.
  int drain() {
    int handled = 0, code = 0;
    while (CEventPump::pumpOne(code) == CEventPump::Result::Dispatched) ++handled;
    return handled;
  }

  CNativeWindow window;
  std::vector<CWindowMessage> seen;
};

}  // namespace

// The 500 motions before the button are expected to merge into one message at the last position,
// 499. The motion after the button stays separate, so 502 events become three messages in their
// original order.
TEST_F(EventPumpTest, MouseMotionFloodIsCoalescedWithoutReordering) {
  drain();
  seen.clear();
  for (int i = 0; i < 500; ++i) pushMotion(i, i);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.windowID = window.getId();
  button.button.button = SDL_BUTTON_LEFT;
  push(button);
  pushMotion(7, 8);
  EXPECT_EQ(3, drain());
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(CWindowMessage::Kind::MouseMove, seen[0].kind);
  EXPECT_EQ(499, seen[0].x);
  EXPECT_EQ(CWindowMessage::Kind::ButtonDown, seen[1].kind);
  EXPECT_EQ(CWindowMessage::Kind::MouseMove, seen[2].kind);
  EXPECT_EQ(7, seen[2].x);
  EXPECT_EQ(8, seen[2].y);
}

// Return with left Alt, F10 alone and the Alt key itself are expected as SysKeyDown, and plain
// Return as KeyDown. Each wheel step is 120, so y = 2 gives 240, and the flipped event with y = 1
// gives -120.
TEST_F(EventPumpTest, KeysWithAltAreSystemKeysAndWheelCountsNotches) {
  drain();
  seen.clear();
  pushKey(SDLK_RETURN, KMOD_LALT);
  pushKey(SDLK_RETURN, KMOD_NONE);
  pushKey(SDLK_F10, KMOD_NONE);
  pushKey(SDLK_LALT, KMOD_NONE);
  for (int y : {1, -1, 2}) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window.getId();
    e.wheel.y = y;
    push(e);
  }
  SDL_Event flipped{};
  flipped.type = SDL_MOUSEWHEEL;
  flipped.wheel.windowID = window.getId();
  flipped.wheel.y = 1;
  flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  push(flipped);
  drain();
  using Kind = CWindowMessage::Kind;
  ASSERT_EQ(8u, seen.size());
  EXPECT_EQ(Kind::SysKeyDown, seen[0].kind);
  EXPECT_EQ(kVkReturn, seen[0].key);
  EXPECT_EQ(Kind::KeyDown, seen[1].kind);
  EXPECT_EQ(Kind::SysKeyDown, seen[2].kind);
  EXPECT_EQ(Kind::SysKeyDown, seen[3].kind);
  EXPECT_EQ(120, seen[4].wheelDelta);
  EXPECT_EQ(-120, seen[5].wheelDelta);
  EXPECT_EQ(240, seen[6].wheelDelta);
  EXPECT_EQ(-120, seen[7].wheelDelta);
}

// Hooks are added for owners[1], owners[0] and owners[2], yet are expected to run 0 then 1, so
// order follows the owners rather than the order of adding. Hook 1 returns false, which stops the
// message before hook 2.
TEST_F(EventPumpTest, HooksRunInOwnerOrderAndCanStopAMessage) {
  drain();
  seen.clear();
  std::vector<int> order;
  int owners[3];
  window.addHook(&owners[1], [&](const CWindowMessage&) {
    order.push_back(1);
    return false;
  });
  window.addHook(&owners[0], [&](const CWindowMessage&) {
    order.push_back(0);
    return true;
  });
  window.addHook(&owners[2], [&](const CWindowMessage&) {
    order.push_back(2);
    return true;
  });
  pushMotion(1, 1);
  drain();
  EXPECT_EQ((std::vector<int>{0, 1}), order);
  // Replacing and removing by owner.
  window.addHook(&owners[1], [&](const CWindowMessage&) {
    order.push_back(11);
    return true;
  });
  // owners[1]'s hook was replaced rather than doubled, and with owners[0] gone the new hook
  // returns true, so hook 2 runs: {11, 2}.
  window.removeHook(&owners[0]);
  order.clear();
  pushMotion(2, 2);
  drain();
  EXPECT_EQ((std::vector<int>{11, 2}), order);
  // The window's own handler stopping a message keeps the hooks out.
  window.setHandler([](const CWindowMessage&) { return false; });
  order.clear();
  pushMotion(3, 3);
  drain();
  EXPECT_TRUE(order.empty());
}

// Only Close then Destroy reach the handler, so the destroy posted behind the close adds nothing
// once the id no longer maps to a window.
TEST_F(EventPumpTest, UnstoppedCloseDestroysTheWindowAfterTellingIt) {
  drain();
  seen.clear();
  const uint32_t id = window.getId();
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = id;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  push(close);
  CEventPump::postDestroy(id);  // arrives after the window is gone: dropped
  drain();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(CWindowMessage::Kind::Close, seen[0].kind);
  EXPECT_EQ(CWindowMessage::Kind::Destroy, seen[1].kind);
  EXPECT_FALSE(window.exists());
  EXPECT_EQ(nullptr, CNativeWindow::fromId(id));
}

// The SDL quit, pushed before postQuit, comes out first. One pumpOne per message gives Dispatched
// with a Destroy for this window, then Quit carrying 3, then Empty.
TEST_F(EventPumpTest, SignalQuitIsADestroyForTheFirstWindowAndPostedQuitEndsThePump) {
  drain();
  seen.clear();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  CEventPump::postQuit(3);
  int code = 0;
  EXPECT_EQ(CEventPump::Result::Dispatched, CEventPump::pumpOne(code));
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(CWindowMessage::Kind::Destroy, seen[0].kind);
  EXPECT_EQ(window.getId(), seen[0].windowId);
  EXPECT_EQ(CEventPump::Result::Quit, CEventPump::pumpOne(code));
  EXPECT_EQ(3, code);
  EXPECT_EQ(CEventPump::Result::Empty, CEventPump::pumpOne(code));
}

// Runs without the fixture and starts and releases video itself. The sink is reset to nullptr
// before the test ends, because the lambda holds a reference to the local text.
TEST(SdlVideo, DesktopSizeAndMessageBoxSink) {
  ASSERT_FALSE(CSdlVideo::start());
  int w = 0, h = 0;
  EXPECT_TRUE(getDesktopSize(w, h));
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  std::string text;
  setMessageBoxSink([&](MessageBoxKind, const std::string&, const std::string& t) { text = t; });
  showMessageBox(MessageBoxKind::Error, "caption", "body");
  setMessageBoxSink(nullptr);
  EXPECT_EQ("body", text);
  CSdlVideo::release();
}

// The hint asks SDL for SDL_TEXTEDITING_EXT events, which carry a heap string. The 300-character
// text is too long for the fixed text array of an ordinary editing event.
TEST_F(EventPumpTest, TextAndCompositionsArriveWithTheirText) {
  drain();
  seen.clear();
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_Event committed{};
  committed.type = SDL_TEXTINPUT;
  committed.text.windowID = window.getId();
  SDL_strlcpy(committed.text.text, "\xE3\x81\x82", sizeof(committed.text.text));
  push(committed);
  SDL_Event editing{};
  editing.type = SDL_TEXTEDITING;
  editing.edit.windowID = window.getId();
  SDL_strlcpy(editing.edit.text, "ka", sizeof(editing.edit.text));
  editing.edit.start = 2;
  push(editing);
  // A composition longer than the fixed buffer comes in memory of its own,
  // which the pump frees (the sanitizer run would see a leak otherwise).
  const std::string longText(300, 'k');
  SDL_Event extended{};
  extended.type = SDL_TEXTEDITING_EXT;
  extended.editExt.windowID = window.getId();
  extended.editExt.text = SDL_strdup(longText.c_str());
  extended.editExt.start = 1;
  push(extended);
  EXPECT_EQ(3, drain());
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(CWindowMessage::Kind::TextInput, seen[0].kind);
  EXPECT_EQ("\xE3\x81\x82", seen[0].text);
  EXPECT_EQ(CWindowMessage::Kind::TextEditing, seen[1].kind);
  EXPECT_EQ("ka", seen[1].text);
  EXPECT_EQ(2, seen[1].editStart);
  EXPECT_EQ(CWindowMessage::Kind::TextEditing, seen[2].kind);
  EXPECT_EQ(longText, seen[2].text);
}

// Filters are expected to run newest first. The newer one sees A and B and returns false for A, so
// A reaches neither the older filter nor the handler: newer, newer, older, and one recorded
// message.
TEST_F(EventPumpTest, FiltersSeeMessagesFirstNewestFirstAndMayStopThem) {
  drain();
  seen.clear();
  std::vector<std::string> order;
  int a = 0;
  int b = 0;
  window.addFilter(&a, [&order](const CWindowMessage&) {
    order.push_back("older");
    return true;
  });
  window.addFilter(&b, [&order](const CWindowMessage& m) {
    order.push_back("newer");
    return m.key != 'A';
  });
  pushKey(SDLK_a, 0);
  pushKey(SDLK_b, 0);
  drain();
  EXPECT_EQ((std::vector<std::string>{"newer", "newer", "older"}), order);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ('B', seen[0].key);
  // With both filters removed, a new A reaches the handler, bringing seen to two.
  window.removeFilter(&b);
  window.removeFilter(&a);
  pushKey(SDLK_a, 0);
  drain();
  EXPECT_EQ(2u, seen.size());
}

// The key comes from the keycode, so scancode W with keycode z gives 'Z'. Keypad Enter maps to
// Return, an unknown scancode falls back to the keycode, and with neither known the key is 0. Left
// and right modifiers share one bit, and Caps Lock, Num Lock and GUI are dropped.
TEST_F(EventPumpTest, KeyMessagesCarryVirtualKeysAndTheEnginesModifierBits) {
  using M = CWindowMessage;
  struct Case {
    const char* what;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t sdlModifiers;
    int key;
    uint16_t modifiers;
  };
  const Case cases[] = {
      {"Return", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, kVkReturn, 0},
      {"keypad Enter is Return", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, kVkReturn, 0},
      {"a letter follows the layout", SDL_SCANCODE_W, SDLK_z, KMOD_NONE, 'Z', 0},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, kVkLeft, 0},
      {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, kVkDelete, 0},
      {"right Alt is sided", SDL_SCANCODE_RALT, SDLK_RALT, KMOD_NONE, kVkRightAlt, 0},
      {"a key known only by its keycode", SDL_SCANCODE_UNKNOWN, SDLK_ESCAPE, KMOD_NONE, kVkEscape, 0},
      {"a key without a number", SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, KMOD_NONE, 0, 0},
      {"either Shift", SDL_SCANCODE_A, SDLK_a, KMOD_RSHIFT, 'A', M::kModifierShift},
      {"either Control", SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL, kVkV, M::kModifierControl},
      {"Alt with Shift", SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT | KMOD_LSHIFT, kVkF4,
       M::kModifierAlt | M::kModifierShift},
      {"locks and the system key are no modifiers", SDL_SCANCODE_TAB, SDLK_TAB,
       KMOD_CAPS | KMOD_NUM | KMOD_LGUI, kVkTab, 0},
  };
  drain();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.windowID = window.getId();
    e.key.keysym.scancode = c.scancode;
    e.key.keysym.sym = c.keycode;
    e.key.keysym.mod = c.sdlModifiers;
    push(e);
    drain();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(c.key, seen[0].key);
    EXPECT_EQ(c.modifiers, seen[0].modifiers);
  }
}

// All five releases are pushed before a single drain, so matching seen[i] to cases[i] also checks
// that they arrive in order.
TEST_F(EventPumpTest, ButtonMessagesCarryTheEnginesButtonNumbers) {
  const std::pair<Uint8, int> cases[] = {
      {SDL_BUTTON_LEFT, CWindowMessage::kButtonLeft},   {SDL_BUTTON_MIDDLE, CWindowMessage::kButtonMiddle},
      {SDL_BUTTON_RIGHT, CWindowMessage::kButtonRight}, {SDL_BUTTON_X1, CWindowMessage::kButtonExtra1},
      {SDL_BUTTON_X2, CWindowMessage::kButtonExtra2},
  };
  drain();
  seen.clear();
  for (const auto& [sdlButton, button] : cases) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.windowID = window.getId();
    e.button.button = sdlButton;
    push(e);
  }
  drain();
  ASSERT_EQ(5u, seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(CWindowMessage::Kind::ButtonUp, seen[i].kind);
    EXPECT_EQ(cases[i].second, seen[i].button) << i;
  }
}
