/*
 * Drives CMainWindow's run loop on SDL's dummy video driver, with FakeInterpreter as the game
 * interpreter. The fixture gives CTimer a counter as its clock and makes each sleep add to it, so
 * pacing is measured exactly and no test waits in real time. Tests schedule work by update number
 * through atFrame; the loop handles the events pushed there before a later update, and the fake
 * records every callback it receives. Flags on the fixture and the fake decide whether start
 * fails, whether the script takes window buttons, whether frames are skipping and whether drawing
 * is software.
 */
#include "shell/main_window.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/event_pump.h"
#include "platform/message_box.h"
#include "platform/sdl_video.h"
#include "support/x_display.h"

namespace {

// Public fields let tests steer its behaviour and read back counts. The window it refers to is the
// one whose factory made it.
class FakeInterpreter : public IGameInterpreter {
 public:
  explicit FakeInterpreter(CMainWindow& owner) : window(owner) {}

  // Returns startFails, so true means a failed start; create then reports failure too, as
  // FailedBootLeavesTheWindowForTheReport shows.
  bool start() override { return startFails; }
  void update(uint32_t frameTime) override {
    ++updates;
    frameTimes.push_back(frameTime);
    // The count is raised before the lookup, so atFrame key 1 runs during the first update.
    if (auto it = atFrame.find(updates); it != atFrame.end()) it->second();
    // A safety net: no test may loop forever.
    if (updates >= 300) status = kStatusExit;
  }
  void updateWithoutScript(uint32_t) override {}
  void draw() override { ++draws; }
  int getStatus() const override { return status; }
  bool isSkipping() const override { return skipping; }
  bool onWindowButton(int button) override {
    buttons.push_back(button);
    // true tells the window that the script took the button, so the window skips its own action: a
    // refused close keeps running, and a taken maximise changes nothing.
    return takeButtons;
  }
  void onResize() override { ++resizes; }
  void toggleFullscreen() override {
    ++toggles;
    // Forwards to the window, so the real switch still happens while toggles counts the requests
    // that came through the interpreter.
    window.toggleFullscreen();
  }
  void onMouseMove(int x, int y) override { moves.emplace_back(x, y); }
  void onWheel(int keyCode) override { wheels.push_back(keyCode); }
  void saveOnClose() override { ++saves; }
  bool isSoftwareRendering() const override { return software; }

  CMainWindow& window;
  int status = 0;
  bool skipping = false;
  bool takeButtons = false;
  bool startFails = false;
  bool software = false;
  int updates = 0;
  int draws = 0;
  int resizes = 0;
  int toggles = 0;
  int saves = 0;
  std::vector<int> buttons;
  std::vector<int> wheels;
  std::vector<std::pair<int, int>> moves;
  std::vector<uint32_t> frameTimes;
  std::map<int, std::function<void()>> atFrame;  // run at the n-th update
};

// A main window on SDL's dummy video driver (1024 x 768 desktop), paced by
// a clock that work and sleeps move, so tests run no slower than the code.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Destroying the timer first gives this test a fresh instance before its clock and sleep are
    // replaced.
    CTimer::destroyInstance();
    CTimer::getInstance()->setClock([this] { return clock; });
    CTimer::getInstance()->setSleep([this](uint32_t ms) { clock += ms; });
    ASSERT_FALSE(CSdlVideo::start()) << SDL_GetError();
    // Flushed so that events left over from an earlier test cannot reach this window.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // Message boxes are collected as text instead of being shown, so tests can check that none
    // appeared.
    setMessageBoxSink(
        [this](MessageBoxKind, const std::string&, const std::string& text) { boxes.push_back(text); });
    // The factory runs after SetUp, at create(), so tests set startFails and software before
    // create(). It leaves a raw pointer to the fake it made in fake.
    window = std::make_unique<CMainWindow>([this](CMainWindow& w) {
      auto made = std::make_shared<FakeInterpreter>(w);
      made->startFails = startFails;
      made->software = software;
      fake = made.get();
      return made;
    });
  }
  void TearDown() override {
    // The window goes before the video subsystem is released, and before the sink that captures
    // this is cleared.
    window.reset();
    setMessageBoxSink(nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CSdlVideo::release();
    CTimer::destroyInstance();
  }

  // Returns false on success, which is why ASSERT_FALSE wraps it throughout.
  bool create(int width = 640, int height = 480, uint32_t style = CWindow::kStyleOverlappedWindow) {
    return window->create(kCentredOnDesktop, kCentredOnDesktop, width, height, "Orvenda", "", style,
                          CWindow::kShowDefault, nullptr);
  }
  // SDL_PushEvent returns 1 once the event is queued. ASSERT_EQ is usable here because the helper
  // returns void.
  void push(SDL_Event event) { ASSERT_EQ(1, SDL_PushEvent(&event)); }
  void pushWindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    // Carrying this window's id lets the loop route the event to it.
    e.window.windowID = window->getWindowId();
    e.window.event = id;
    push(e);
  }
  void pushKey(SDL_Keycode key, uint16_t mod, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window->getWindowId();
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    // Alt+Enter with this flag set neither toggles nor reaches onWindowButton, as the Alt+Enter
    // test counts.
    e.key.repeat = repeat ? 1 : 0;
    push(e);
  }
  void pushMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window->getWindowId();
    e.motion.x = x;
    e.motion.y = y;
    push(e);
  }
  void pushWheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window->getWindowId();
    e.wheel.y = y;
    push(e);
  }
  void exitAt(int frame) {
    // The loop ends after that update; run then returns 0 and, unlike a close, the window stays.
    fake->atFrame[frame] = [this] { fake->status = IGameInterpreter::kStatusExit; };
  }

  uint32_t clock = 40000;
  bool startFails = false;
  bool software = false;
  std::vector<std::string> boxes;
  std::unique_ptr<CMainWindow> window;
  FakeInterpreter* fake = nullptr;
};

}  // namespace

// A monitor plugged in or out, or another resolution: the desktop size is
// read again and the game goes on as it was. Nothing reaches the
// interpreter, so a film it plays (which only the window button, a skip or
// its end stop) keeps playing.
TEST_F(MainWindowTest, ADisplayChangeReadsTheDesktopAgainAndStopsNothing) {
  ASSERT_FALSE(create());
  for (Uint8 change : {Uint8{SDL_DISPLAYEVENT_CONNECTED}, Uint8{SDL_DISPLAYEVENT_DISCONNECTED},
                       Uint8{SDL_DISPLAYEVENT_ORIENTATION}}) {
    // Keyed by 2 plus the event id, so the three changes land on distinct frames. Each lambda
    // pushes a display event for display 0.
    fake->atFrame[2 + change] = [this, change] {
      SDL_Event e{};
      e.type = SDL_DISPLAYEVENT;
      e.display.display = 0;
      e.display.event = change;
      push(e);
    };
  }
  exitAt(10);
  EXPECT_EQ(0, window->run());
  // Exactly 10 updates: no display change ended the loop or disturbed it.
  EXPECT_EQ(10, fake->updates);
  EXPECT_TRUE(fake->buttons.empty());
  EXPECT_EQ(0, fake->resizes);
  EXPECT_EQ(0, fake->toggles);
  EXPECT_EQ(1024, window->getDesktopWidth());
  EXPECT_EQ(768, window->getDesktopHeight());
}

TEST_F(MainWindowTest, ScriptExitEndsTheLoopWithoutSaveOnClose) {
  ASSERT_FALSE(create());
  exitAt(5);
  EXPECT_EQ(0, window->run());
  EXPECT_EQ(5, fake->updates);
  // Only sleeps move the clock, so no frame is late and every update is drawn.
  EXPECT_EQ(5, fake->draws);
  EXPECT_EQ(0, fake->saves);
  EXPECT_TRUE(window->hasWindow());
  // Frames are paced at 60 per second: 5 frames span about 4 periods.
  EXPECT_NEAR(66.7, static_cast<double>(fake->frameTimes.back() - fake->frameTimes.front()), 1.0);
}

TEST_F(MainWindowTest, CloseThatTheScriptRefusesKeepsRunning) {
  ASSERT_FALSE(create());
  fake->takeButtons = true;
  // Pushed during update 2, the close reaches onWindowButton. takeButtons refuses it, and updates
  // run on to the exit at 6.
  fake->atFrame[2] = [this] { pushWindowEvent(SDL_WINDOWEVENT_CLOSE); };
  exitAt(6);
  EXPECT_EQ(0, window->run());
  EXPECT_EQ(std::vector<int>{IGameInterpreter::kButtonClose}, fake->buttons);
  EXPECT_EQ(6, fake->updates);
  EXPECT_EQ(0, fake->saves);
  EXPECT_TRUE(window->hasWindow());
}

TEST_F(MainWindowTest, AcceptedCloseSavesOnceAndDestroysTheWindow) {
  ASSERT_FALSE(create());
  fake->atFrame[2] = [this] { pushWindowEvent(SDL_WINDOWEVENT_CLOSE); };
  EXPECT_EQ(0, window->run());
  EXPECT_EQ(std::vector<int>{IGameInterpreter::kButtonClose}, fake->buttons);
  // Update 2 pushed the close and no third update ran: the loop ended once the close was accepted,
  // with no exitAt.
  EXPECT_EQ(2, fake->updates);
  EXPECT_EQ(1, fake->saves);
  EXPECT_FALSE(window->hasWindow());
}

TEST_F(MainWindowTest, AltF4AsksTheScriptLikeTheCloseButton) {
  ASSERT_FALSE(create());
  // Left Alt with F4 is reported as kButtonClose. takeButtons is false, so the window closes and
  // saves as it would for the button.
  fake->atFrame[1] = [this] { pushKey(SDLK_F4, KMOD_LALT); };
  EXPECT_EQ(0, window->run());
  EXPECT_EQ(std::vector<int>{IGameInterpreter::kButtonClose}, fake->buttons);
  EXPECT_EQ(1, fake->saves);
}

TEST_F(MainWindowTest, SignalIsAForcedCloseThatSavesOnceWithoutAsking) {
  ASSERT_FALSE(create());
  fake->takeButtons = true;
  // Two SDL_QUIT events: the script is never asked even with takeButtons set, and the second quit
  // adds no second save.
  fake->atFrame[3] = [this] {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    push(quit);
  };
  EXPECT_EQ(0, window->run());
  EXPECT_TRUE(fake->buttons.empty());
  EXPECT_EQ(1, fake->saves);
}

TEST_F(MainWindowTest, MaximiseGoesFullScreenUnlessTheScriptTakesIt) {
  ASSERT_FALSE(create());
  const int x = window->getX();
  const int y = window->getY();
  // Update 1: a maximise with takeButtons false switches to full screen at x 0. Update 2: the
  // script takes a second maximise, which changes nothing. Update 3: a minimise is reported while
  // full screen stays. Only the first switch reaches toggleFullscreen.
  fake->atFrame[1] = [this] { pushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED); };
  fake->atFrame[2] = [this] {
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_EQ(0, window->getX());
    fake->takeButtons = true;
    pushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
  };
  fake->atFrame[3] = [this] {
    EXPECT_TRUE(window->isFullscreen());
    fake->takeButtons = false;
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  };
  exitAt(4);
  EXPECT_EQ(0, window->run());
  EXPECT_EQ((std::vector<int>{IGameInterpreter::kButtonMaximize, IGameInterpreter::kButtonMaximize,
                              IGameInterpreter::kButtonMinimize}),
            fake->buttons);
  EXPECT_EQ(1, fake->toggles);
  // Leaving full screen restores the position the window had before it went full screen.
  window->toggleFullscreen();
  EXPECT_FALSE(window->isFullscreen());
  EXPECT_EQ(x, window->getX());
  EXPECT_EQ(y, window->getY());
}

TEST_F(MainWindowTest, AltEnterTogglesFullScreenAndBackUnlessTheScriptTakesIt) {
  ASSERT_FALSE(create());
  const int x = window->getX();
  fake->atFrame[1] = [this] {
    pushKey(SDLK_RETURN, KMOD_LALT);
    pushKey(SDLK_RETURN, KMOD_LALT, true);  // auto-repeat does not toggle again
  };
  fake->atFrame[2] = [this] {
    EXPECT_TRUE(window->isFullscreen());
    window->getNativeWindow().setPosition(3, 4);  // moved while in full screen
    // Right Alt toggles as left Alt does. Leaving full screen puts the window back at its x from
    // before full screen, not at the moved 3.
    pushKey(SDLK_RETURN, KMOD_RALT);
  };
  fake->atFrame[3] = [this] {
    EXPECT_FALSE(window->isFullscreen());
    fake->takeButtons = true;
    pushKey(SDLK_RETURN, KMOD_LALT);
  };
  exitAt(4);
  EXPECT_EQ(0, window->run());
  // Three buttons for three non-repeated presses, but only two toggles because the script took the
  // last one.
  EXPECT_EQ(3u, fake->buttons.size());
  EXPECT_EQ(2, fake->toggles);
  EXPECT_FALSE(window->isFullscreen());
  EXPECT_EQ(x, window->getX());
}

TEST_F(MainWindowTest, WheelNotchesBecomeKeyCodesAndMovesReachTheInterpreter) {
  ASSERT_FALSE(create());
  fake->atFrame[1] = [this] {
    pushWheel(1);
    pushWheel(-1);
    pushWheel(2);  // two notches in one event: ignored
    pushMotion(10, 20);
  };
  exitAt(2);
  EXPECT_EQ(0, window->run());
  // Only single notches become codes: +1 gives forward and -1 gives backward.
  EXPECT_EQ((std::vector<int>{IGameInterpreter::kKeyWheelForward, IGameInterpreter::kKeyWheelBackward}),
            fake->wheels);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{10, 20}}), fake->moves);
}

TEST_F(MainWindowTest, ScreenSaverEndsOnAMoveAwayFromTheFirstPoint) {
  // With these settings the window acts as a screen saver: user activity ends the run, and
  // saveOnClose is called.
  window->setSettings({false, true});
  ASSERT_FALSE(create());
  fake->atFrame[1] = [this] {
    pushMotion(0, 0);  // (0, 0) counts as no point yet
    // The first non-zero point is recorded, and the repeated (50, 60) is no move. The 1-pixel move
    // at update 3 then ends the run after 3 updates.
    pushMotion(50, 60);
    pushMotion(50, 60);
  };
  fake->atFrame[3] = [this] { pushMotion(51, 60); };
  EXPECT_EQ(0, window->run());
  EXPECT_EQ(3, fake->updates);
  EXPECT_EQ(1, fake->saves);
}

TEST_F(MainWindowTest, ScreenSaverEndsOnAKey) {
  window->setSettings({false, true});
  ASSERT_FALSE(create());
  fake->atFrame[2] = [this] { pushKey(SDLK_a, KMOD_NONE); };
  EXPECT_EQ(0, window->run());
  EXPECT_EQ(2, fake->updates);
}

TEST_F(MainWindowTest, SkippingRunsFramesBackToBack) {
  ASSERT_FALSE(create());
  fake->skipping = true;
  exitAt(20);
  EXPECT_EQ(0, window->run());
  // Only sleeps advance this clock, so equal first and last frame times mean the loop slept in
  // none of the 20 frames.
  EXPECT_EQ(fake->frameTimes.front(), fake->frameTimes.back()) << "no frame waited";
}

TEST_F(MainWindowTest, LateFramesUpdateButSkipDrawing) {
  ASSERT_FALSE(create());
  // Updates 2 to 4 each push the clock 30 ms, past the 60-per-second period. The loop catches up
  // by updating without drawing, so there are fewer than 12 draws.
  for (int frame = 2; frame <= 4; ++frame) fake->atFrame[frame] = [this] { clock += 30; };
  exitAt(12);
  EXPECT_EQ(0, window->run());
  EXPECT_EQ(12, fake->updates);
  EXPECT_LT(fake->draws, 12);
}

TEST_F(MainWindowTest, TooLargeWindowShrinksToTheDesktopKeepingItsRatio) {
  // 1920 x 1080 scaled to the 1024-wide desktop gives 1024 x 576 (1080 * 1024 / 1920). Centred, y
  // is (768 - 576) / 2 = 96 and x is 0.
  ASSERT_FALSE(create(1920, 1080));
  EXPECT_EQ(1024, window->getWidth());
  EXPECT_EQ(576, window->getHeight());
  EXPECT_EQ(0, window->getX());
  EXPECT_EQ(96, window->getY());
}

// Drawing in software, a window that had to be shrunk to fit the desktop is
// refused, with a box that says why; without a display (SDL's dummy driver,
// whose 1024 x 768 desktop is made up) there is no desktop to fit, and the
// shrunk window shows the game scaled like any other window.
TEST_F(MainWindowTest, SoftwareDrawingRefusesAShrunkWindowOnlyOnARealDesktop) {
  software = true;
  ASSERT_FALSE(create(1920, 1080)) << "headless";
  EXPECT_EQ(1024, window->getWidth());
  EXPECT_TRUE(boxes.empty());

  // On an X display (Xvfb under scripts/test).
  window.reset();
  CSdlVideo::release();
  CXDisplay display;
  if (!display.isUp()) GTEST_SKIP() << display.skipReason();
  ASSERT_FALSE(CSdlVideo::start());
  window = std::make_unique<CMainWindow>([this](CMainWindow& w) {
    auto made = std::make_shared<FakeInterpreter>(w);
    made->software = true;
    fake = made.get();
    return made;
  });
  // create returns true for the refusal, yet the window is kept.
  EXPECT_TRUE(create(8000, 6000));
  EXPECT_TRUE(window->hasWindow());
  // Said by the program once this window is gone, not over it.
  EXPECT_EQ(0u, window->getStartFailure().rfind("デスクトップ解像度が不足しているため起動できません。 (The desktop is smaller", 0));
  EXPECT_TRUE(boxes.empty());
  window.reset();
  CSdlVideo::release();
}

// A window drawn in software is resizable (and can be maximised) as its
// style says, as one drawn with OpenGL is: the picture is scaled to fit.
// On an X display (Xvfb under scripts/test): the dummy driver keeps no
// size hints to tell.
TEST_F(MainWindowTest, SoftwareDrawingKeepsTheFrameTheStyleAsks) {
  window.reset();
  CSdlVideo::release();
  CXDisplay display;
  if (!display.isUp()) GTEST_SKIP() << display.skipReason();
  ASSERT_FALSE(CSdlVideo::start());
  window = std::make_unique<CMainWindow>([this](CMainWindow& w) {
    auto made = std::make_shared<FakeInterpreter>(w);
    made->software = true;
    fake = made.get();
    return made;
  });
  // The same object is created again with each style. The client size stays 640 x 480, and SDL's
  // resizable flag follows the kStyleThickFrame bit of the style.
  for (const uint32_t style : {CWindow::kStyleOverlappedWindow, CWindow::kStyleFixedFrame}) {
    SCOPED_TRACE(style);
    ASSERT_FALSE(create(640, 480, style));
    int width = 0, height = 0;
    window->getNativeWindow().getClientSize(width, height);
    EXPECT_EQ(640, width);
    EXPECT_EQ(480, height);
    const Uint32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(window->getHandle().getNative()));
    EXPECT_EQ((flags & SDL_WINDOW_RESIZABLE) != 0, (style & CWindow::kStyleThickFrame) != 0);
  }
  window.reset();
  CSdlVideo::release();
}

TEST_F(MainWindowTest, FailedBootLeavesTheWindowForTheReport) {
  startFails = true;
  // A failed start makes create return true but keeps the window, so a report can still be shown
  // in it.
  EXPECT_TRUE(create());
  EXPECT_TRUE(window->hasWindow());
}

TEST_F(MainWindowTest, WindowAsLargeAsTheDesktopAndZeroSizes) {
  // Zero width and height with the popup style give a window the size of the 1024 x 768 desktop. A
  // zero width alone still gives a positive height.
  ASSERT_FALSE(create(0, 0, CWindow::kStylePopup));
  EXPECT_EQ(1024, window->getWidth());
  EXPECT_EQ(768, window->getHeight());
  EXPECT_FLOAT_EQ(1024.0f / 768.0f, window->getAspect());
  ASSERT_FALSE(create(0, 600, CWindow::kStylePopup));
  EXPECT_GT(window->getHeight(), 0);
}

TEST_F(MainWindowTest, FirstTopLevelWindowIsTheMainWindow) {
  ASSERT_FALSE(create());
  CGameWindow dialog;
  ASSERT_FALSE(dialog.create(kCentredOnDesktop, kCentredOnDesktop, 200, 100, "Dialog", "",
                             CWindow::kStyleFixedFrame, CWindow::kShowDefault, nullptr));
  // The dialog is top-level too, but the window created first stays the main one.
  EXPECT_EQ(window.get(), static_cast<CMainWindow*>(CWindow::getMainWindow()));
}

TEST_F(MainWindowTest, WindowMadeAgainIsListedOnceAndKeepsItsPlace) {
  ASSERT_FALSE(create());
  {
    CGameWindow other;
    ASSERT_FALSE(other.create(kCentredOnDesktop, kCentredOnDesktop, 200, 100, "Other", "",
                              CWindow::kStyleFixedFrame, CWindow::kShowDefault, nullptr));
    // Created again at 320 x 240, the main window keeps its first place ahead of other.
    ASSERT_FALSE(create(320, 240));
    EXPECT_EQ(window.get(), static_cast<CMainWindow*>(CWindow::getMainWindow())) << "still first";
    // Made again as a child, the window leaves the list of top-level ones.
    ASSERT_FALSE(other.create(kCentredOnDesktop, kCentredOnDesktop, 200, 100, "Other", "",
                              CWindow::kStyleFixedFrame, CWindow::kShowDefault, window.get()));
  }
  window.reset();
  // other was destroyed at the end of the block, and destroying the main window leaves the list
  // empty.
  EXPECT_EQ(nullptr, CWindow::getMainWindow()) << "no trace of a window that is gone";
}

TEST_F(MainWindowTest, FixedAspectCorrectsAResizeAndTheStageIsLaidOutAgain) {
  window->setSettings({true, false});
  ASSERT_FALSE(create(640, 480));
  EXPECT_TRUE(window->isFixedAspect());
  auto pushSize = [this](int width, int height) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window->getWindowId();
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = width;
    e.window.data2 = height;
    push(e);
  };
  int width = 0, height = 0;
  // The width goes from 640 to 800 with the height unchanged, so the 4:3 ratio sets the height to
  // 800 * 3 / 4 = 600.
  fake->atFrame[1] = [&] { pushSize(800, 480); };  // the width was dragged
  fake->atFrame[2] = [&] {
    window->getNativeWindow().getClientSize(width, height);
    EXPECT_EQ(800, width);
    EXPECT_EQ(600, height);
    pushSize(800, 900);  // then the height
  };
  exitAt(3);
  EXPECT_EQ(0, window->run());
  // The height change made during update 2 moved the width instead: 900 * 4 / 3 = 1200. Each
  // corrected size reached onResize.
  window->getNativeWindow().getClientSize(width, height);
  EXPECT_EQ(1200, width);
  EXPECT_EQ(900, height);
  EXPECT_GE(fake->resizes, 2);
}
