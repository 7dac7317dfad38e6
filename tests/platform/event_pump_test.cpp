#include "platform/event_pump.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/native_window.h"
#include "platform/sdl_video.h"

namespace {

class EventPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CSdlVideo::acquire()) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CNativeWindow::CreateOptions options;
    options.title = "テスト";
    options.width = 320;
    options.height = 240;
    ASSERT_FALSE(window.create(options)) << SDL_GetError();
    window.setHandler([this](const CWindowMessage& m) {
      seen.push_back(m);
      return true;
    });
  }
  void TearDown() override {
    window.destroy();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CSdlVideo::release();
  }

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
  int drain() {
    int handled = 0, code = 0;
    while (CEventPump::pumpOne(code) == CEventPump::Result::Dispatched) ++handled;
    return handled;
  }

  CNativeWindow window;
  std::vector<CWindowMessage> seen;
};

}  // namespace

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
  EXPECT_EQ(SDLK_RETURN, seen[0].key);
  EXPECT_EQ(Kind::KeyDown, seen[1].kind);
  EXPECT_EQ(Kind::SysKeyDown, seen[2].kind);
  EXPECT_EQ(Kind::SysKeyDown, seen[3].kind);
  EXPECT_EQ(120, seen[4].wheelDelta);
  EXPECT_EQ(-120, seen[5].wheelDelta);
  EXPECT_EQ(240, seen[6].wheelDelta);
  EXPECT_EQ(-120, seen[7].wheelDelta);
}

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

TEST(SdlVideo, DesktopSizeAndMessageBoxSink) {
  ASSERT_TRUE(CSdlVideo::acquire());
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
  EXPECT_EQ(nullptr, seen[2].event.editExt.text);
}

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
    return m.key != SDLK_a;
  });
  pushKey(SDLK_a, 0);
  pushKey(SDLK_b, 0);
  drain();
  EXPECT_EQ((std::vector<std::string>{"newer", "newer", "older"}), order);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(SDLK_b, seen[0].key);
  window.removeFilter(&b);
  window.removeFilter(&a);
  pushKey(SDLK_a, 0);
  drain();
  EXPECT_EQ(2u, seen.size());
}
