// The player's keys in the frame step: auto mode, the skip modes, avoid mode,
// the right-click subroutine, hidden message windows, the backlog, key-push
// handlers, the window buttons and the statuses that wait for other parts
// of the engine. Keys go through a fake keyboard and mouse; the services of
// other subsystems are recording stand-ins.
#include <SDL.h>

#include <gtest/gtest.h>

#include <fstream>

#include "interpreter/orvenda.h"
#include "interpreter/orvenda_input.h"
#include "recording_services.h"
#include "support/scenario_harness.h"

namespace {

class KeyModesTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    ScenarioHarness::SetUp();
    orvenda->stage = stage;
    stage->root->add("window");
    stage->addMessageLayer("backlog", std::make_shared<RecordingTextLayer>());
  }

  void TearDown() override {
    deleteAllTweens();
    ScenarioHarness::TearDown();
  }

  // Boots a script and runs the first frame.
  void start(const std::string& text) {
    main = script("main.iet", text);
    ASSERT_FALSE(boot(main));
    frame();
    takeLog();
  }

  // Marks every block of a file as already read, so command skip runs on.
  void markRead(const std::string& file, int32_t blocks) {
    for (int32_t i = 0; i < blocks; ++i) orvenda->readBlocks[file].insert(i);
  }

  CScriptBlock eventTo(const std::string& name, const std::string& label) {
    CScriptBlock event(name);
    event.attributes.set("file", main);
    event.attributes.set("label", label);
    return event;
  }

  // [keyconfig role= keys=]
  void bind(const std::string& role, const std::string& keys) {
    CScriptBlock tag("keyconfig");
    tag.attributes.set("role", role);
    tag.attributes.set("keys", keys);
    orvenda->dispatchTag(tag, false);
  }

  int32_t var(const char* name) { return orvenda->variables->getInt(name); }

  std::string main;
  std::shared_ptr<RecordingStage> stage = std::make_shared<RecordingStage>();
};

TEST_F(KeyModesTest, AutoModeKeyAndTheKeysThatStopIt) {
  struct Case {
    bool stopByClick;
    bool useClick;  // else Space
    bool autoModeAfter;
    int32_t indexAfter;  // a stop key ends the frame before the page could end
  };
  for (const Case& c : std::vector<Case>{
           {true, true, false, 1}, {true, false, false, 1}, {false, true, true, 2}, {false, false, false, 1}}) {
    SCOPED_TRACE(testing::Message() << "stopByClick " << c.stopByClick << " click " << c.useClick);
    start("[@]\n[@]\n[exit]\n");
    ASSERT_EQ(status(), COrvenda::CLICK_WAIT);
    orvenda->autoModeStopByClick = c.stopByClick;

    // Not allowed: the key does nothing but end the pass.
    tap(SDL_SCANCODE_A);
    EXPECT_FALSE(orvenda->autoMode);
    orvenda->autoModeAllowed = true;
    frame();
    tap(SDL_SCANCODE_A);
    EXPECT_TRUE(orvenda->autoMode);
    EXPECT_EQ(var("s.status.automode"), 1);
    EXPECT_EQ(orvenda->caret.index, 1);

    if (c.useClick) {
      click();
    } else {
      tap(SDL_SCANCODE_SPACE);
    }
    EXPECT_EQ(orvenda->autoMode, c.autoModeAfter);
    EXPECT_EQ(orvenda->caret.index, c.indexAfter);
  }
}

TEST_F(KeyModesTest, CommandSkipRunsThroughReadPagesUntilAStopKey) {
  start("[@]\n[@]\n[@]\n[wait time=100000]\n[exit]\n");
  markRead(main, 5);
  tap(SDL_SCANCODE_LSHIFT);
  EXPECT_TRUE(orvenda->commandSkip);
  EXPECT_EQ(var("s.status.commandskip"), 1);
  // The key's own frame ends the pass; the skip runs from the next one.
  EXPECT_EQ(orvenda->caret.index, 1);
  // One page a frame: the pacer runs skipping frames back to back.
  for (int32_t page = 2; page <= 3; ++page) {
    frame();
    EXPECT_EQ(orvenda->caret.index, page);
  }
  frame();
  EXPECT_EQ(status(), COrvenda::WAIT);
  EXPECT_EQ(orvenda->caret.index, 4);
  // Any stop key ends it, and that frame runs no script.
  tap(SDL_SCANCODE_RETURN);
  EXPECT_FALSE(orvenda->commandSkip);
  EXPECT_EQ(var("s.status.commandskip"), 0);
  EXPECT_EQ(status(), COrvenda::WAIT);
}

TEST_F(KeyModesTest, ControlSkipLastsExactlyWhileCtrlIsHeld) {
  start("[@]\n[@]\n[@]\n[exit]\n");
  press(SDL_SCANCODE_LCTRL);
  frame();
  EXPECT_TRUE(orvenda->controlSkip);
  EXPECT_EQ(var("s.status.controlskip"), 1);
  EXPECT_EQ(orvenda->caret.index, 2);
  frame();
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);

  start("[@]\n[@]\n[exit]\n");
  EXPECT_TRUE(orvenda->controlSkip);
  release(SDL_SCANCODE_LCTRL);
  frame();
  EXPECT_FALSE(orvenda->controlSkip);
  EXPECT_EQ(var("s.status.controlskip"), 0);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
}

TEST_F(KeyModesTest, AvoidModeRunsNoScriptAndHearsOnlyItsOffKey) {
  start("[wait time=10]\n[exit]\n");
  ASSERT_FALSE(boot(main));
  frame();
  takeLog();
  // The avoid keys have no default binding: F2 on, F3 off.
  bind("15", "113");
  bind("16", "114");

  // Without an avoid picture the key is not heard.
  tap(SDL_SCANCODE_F2);
  EXPECT_FALSE(orvenda->avoidMode);
  orvenda->avoidFile = "avoid.png";
  ASSERT_FALSE(boot(main));
  orvenda->avoidFile = "avoid.png";
  frame();
  tap(SDL_SCANCODE_F2);
  EXPECT_TRUE(orvenda->avoidMode);
  EXPECT_EQ(var("s.status.avoid"), 1);
  EXPECT_EQ(stage->journal.back(), "overlay avoid.png");

  frame(1000);
  tap(SDL_SCANCODE_LSHIFT);
  EXPECT_EQ(status(), COrvenda::WAIT);
  EXPECT_FALSE(orvenda->commandSkip);
  // The off key's own frame still runs no script.
  tap(SDL_SCANCODE_F3);
  EXPECT_FALSE(orvenda->avoidMode);
  EXPECT_EQ(status(), COrvenda::WAIT);
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);
}

TEST_F(KeyModesTest, AvoidModeWhosePictureIsEmptiedHoldsTheGameNoLonger) {
  start("[wait time=10]\n[exit]\n");
  CScriptBlock avoid("avoid");
  avoid.attributes.set("file", "avoid.png");
  orvenda->dispatchTag(avoid, false);
  orvenda->setAvoid(true);
  frame(1000);
  EXPECT_EQ(status(), COrvenda::WAIT);
  // Lua's onEnterFrame still runs in avoid mode; an [avoid] it dispatches
  // without a picture empties the name while the mode is on. The game goes
  // on from the next frame, though the mode's flag stays.
  orvenda->dispatchTag(CScriptBlock("avoid"), false);
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);
  EXPECT_TRUE(orvenda->avoidMode);
}

TEST_F(KeyModesTest, EnterDecidesButAltEnterBelongsToTheWindow) {
  start("[@]\n[@]\n[exit]\n");
  press(SDL_SCANCODE_LALT);
  frame();
  tap(SDL_SCANCODE_RETURN);
  EXPECT_EQ(orvenda->caret.index, 1);
  release(SDL_SCANCODE_LALT);
  frame();
  tap(SDL_SCANCODE_RETURN);
  EXPECT_EQ(orvenda->caret.index, 2);
  // The mouse's left button and a wheel notch backwards decide too.
  orvenda->input->onWheel(false);
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);
}

TEST_F(KeyModesTest, RightButtonOpensAndLeavesTheRightClickSubroutine) {
  std::string sub = script("sub.iet", "[@]\n");
  std::string rclick = script("rclick.iet", "[call file=" + sub + "]\n[stop]\n*leave\n[return]\n");
  start("[@]\n[exit]\n");
  orvenda->rclickFile = rclick;

  // Not enabled: nothing happens.
  pressButtons(SDL_BUTTON_RMASK);
  frame();
  releaseButtons(SDL_BUTTON_RMASK);
  EXPECT_EQ(orvenda->caret.file, main);

  orvenda->rclickEnabled = true;
  frame();
  pressButtons(SDL_BUTTON_RMASK);
  frame();
  releaseButtons(SDL_BUTTON_RMASK);
  // The subroutine ran up to its first wait in the same frame and did not
  // take the same click as its leave key.
  EXPECT_TRUE(orvenda->inRclick);
  EXPECT_EQ(orvenda->caret.file, sub);
  EXPECT_EQ(orvenda->rclickDepth, 1);
  EXPECT_EQ(orvenda->callStack.size(), 2u);

  frame();
  pressButtons(SDL_BUTTON_RMASK);
  frame();
  releaseButtons(SDL_BUTTON_RMASK);
  EXPECT_FALSE(orvenda->inRclick);
  EXPECT_EQ(orvenda->rclickDepth, 0);
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(orvenda->caret.index, 1);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  EXPECT_TRUE(orvenda->callStack.empty());
  EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 0u);
}

TEST_F(KeyModesTest, ASubroutineWithoutLeaveLabelEndsTheFrameInsteadOfSpinning) {
  std::string rclick = script("rclick.iet", "[stop]\n");
  start("[@]\n[exit]\n");
  orvenda->rclickFile = rclick;
  orvenda->rclickRequest = true;
  frame();
  ASSERT_TRUE(orvenda->inRclick);
  pressButtons(SDL_BUTTON_RMASK);
  frame();
  releaseButtons(SDL_BUTTON_RMASK);
  EXPECT_EQ(orvenda->caret.file, rclick);
  EXPECT_EQ(status(), COrvenda::STOP);
}

TEST_F(KeyModesTest, HideKeySendsTheWindowsAwayAndAnyLeaveKeyBringsThemBack) {
  start("[@]\n[exit]\n");
  orvenda->hideLayers = {"window"};
  tap(SDL_SCANCODE_SPACE);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT) << "hiding is off until allowed";

  orvenda->hideEnabled = true;
  frame();
  stage->text->journal.clear();
  tap(SDL_SCANCODE_SPACE);
  EXPECT_EQ(status(), COrvenda::HIDE);
  EXPECT_EQ(stage->root->paused, (std::vector<bool>{true}));
  EXPECT_EQ(stage->text->journal, (std::vector<std::string>{"reset links", "complete", "tweens windows"}));
  auto window = std::static_pointer_cast<RecordingLayer>(stage->root->findLayer("window"));
  EXPECT_EQ(window->tweens.size(), 1u);

  // In HIDE a decide does not end the page; it brings the windows back.
  stage->text->journal.clear();
  click();
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  EXPECT_EQ(orvenda->caret.index, 1);
  EXPECT_EQ(stage->root->paused, (std::vector<bool>{true, false}));
  EXPECT_EQ(stage->text->journal, (std::vector<std::string>{"refresh links", "complete", "tweens windows"}));
  EXPECT_EQ(window->tweens.size(), 2u);
}

TEST_F(KeyModesTest, BacklogOpensScrollsAndClosesPastItsNewestPage) {
  auto backlog = std::make_shared<RecordingBackLog>();
  orvenda->backLog = backlog;
  start("[@]\n[exit]\n");
  orvenda->backlogEnabled = true;

  // An empty backlog changes nothing: the page keeps waiting.
  tap(SDL_SCANCODE_UP);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  EXPECT_EQ(backlog->journal, (std::vector<std::string>{"open"}));
  EXPECT_TRUE(stage->root->paused.empty());

  backlog->entries = 3;
  frame();
  tap(SDL_SCANCODE_UP);
  EXPECT_EQ(status(), COrvenda::BACKLOG);
  EXPECT_EQ(backlog->position, 2);
  EXPECT_EQ(stage->root->paused, (std::vector<bool>{true}));
  frame();
  tap(SDL_SCANCODE_UP);
  orvenda->input->onWheel(true);
  frame();
  EXPECT_EQ(backlog->position, 0);
  tap(SDL_SCANCODE_DOWN);
  frame();
  tap(SDL_SCANCODE_DOWN);
  frame();
  EXPECT_EQ(status(), COrvenda::BACKLOG);
  // Past the newest page the backlog closes.
  tap(SDL_SCANCODE_DOWN);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  EXPECT_EQ(backlog->journal.back(), "hide");
  EXPECT_EQ(stage->root->paused, (std::vector<bool>{true, false}));

  frame();
  tap(SDL_SCANCODE_UP);
  ASSERT_EQ(status(), COrvenda::BACKLOG);
  tap(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
}

TEST_F(KeyModesTest, KeyPushHandlersComeBeforeTheModeKeys) {
  start("[@]\n[exit]\n*pushed\n[stop]\n*repeated\n[stop]\n");
  orvenda->autoModeAllowed = true;
  orvenda->pushHandlers[65] = eventTo("setonpush", "pushed");
  tap(SDL_SCANCODE_A);
  EXPECT_FALSE(orvenda->autoMode);
  // The handler's jump happened; its blocks run from the next frame.
  EXPECT_EQ(orvenda->caret.index, 2);
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);

  orvenda->repeatPushHandlers[40] = eventTo("setonpush", "repeated");
  press(SDL_SCANCODE_DOWN);
  frame();
  EXPECT_EQ(orvenda->caret.index, 3);
  frame();
  frame();
  // Held, the key is not pushed again until it repeats.
  EXPECT_EQ(orvenda->caret.index, 4);
  frame(600);
  EXPECT_EQ(orvenda->caret.index, 3);
  release(SDL_SCANCODE_DOWN);
}

TEST_F(KeyModesTest, F5ReloadsEveryScriptInDebugMode) {
  start("[@]\n[exit]\n");
  std::vector<std::string> notices;
  orvenda->showNotice = [&](const char* title, const char*) { notices.push_back(title); };
  game.write("main.iet", "[@]\n[stop]\n");
  orvenda->debugMode = 0;
  tap(SDL_SCANCODE_F5);
  EXPECT_TRUE(notices.empty());
  orvenda->debugMode = 1;
  frame();
  tap(SDL_SCANCODE_F5);
  EXPECT_EQ(notices, (std::vector<std::string>{"デバッグ"}));
  click();
  EXPECT_EQ(status(), COrvenda::STOP);
}

TEST_F(KeyModesTest, WindowButtonLeavesTheBacklogBeforeItsHandlerRuns) {
  auto backlog = std::make_shared<RecordingBackLog>();
  backlog->entries = 1;
  orvenda->backLog = backlog;
  start("[@]\n[exit]\n*closing\n[stop]\n");
  orvenda->backlogEnabled = true;
  tap(SDL_SCANCODE_UP);
  ASSERT_EQ(status(), COrvenda::BACKLOG);

  // Without a handler nothing changes and the window's default follows.
  EXPECT_FALSE(orvenda->onWindowButton(0));
  EXPECT_EQ(status(), COrvenda::BACKLOG);

  orvenda->eventBlocks[COrvenda::EVENT_WINDOW_BUTTON] = eventTo("setonwindowbutton", "closing");
  orvenda->variables->setInt("s.status.windowbutton", 9);
  EXPECT_TRUE(orvenda->onWindowButton(0));
  EXPECT_EQ(backlog->journal.back(), "hide");
  EXPECT_EQ(stage->root->paused, (std::vector<bool>{true, false}));
  EXPECT_EQ(var("s.status.windowbutton"), 0);
  EXPECT_EQ(orvenda->caret.index, 2);
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);
}

TEST_F(KeyModesTest, WindowButtonInAvoidModeFollowsItsSetting) {
  struct Case {
    int32_t setting;
    bool taken;
    bool avoidAfter;
  };
  for (const Case& c : std::vector<Case>{{0, true, true}, {1, false, true}, {2, true, false}}) {
    start("[@]\n[exit]\n*closing\n[stop]\n");
    orvenda->eventBlocks[COrvenda::EVENT_WINDOW_BUTTON] = eventTo("setonwindowbutton", "closing");
    orvenda->avoidWindowButton = c.setting;
    orvenda->setAvoid(true);
    EXPECT_EQ(orvenda->onWindowButton(0), c.taken) << c.setting;
    EXPECT_EQ(orvenda->avoidMode, c.avoidAfter) << c.setting;
    EXPECT_EQ(orvenda->caret.index, c.setting == 2 ? 2 : 1) << c.setting;
    orvenda->setAvoid(false);
  }
}

TEST_F(KeyModesTest, ADecideFinishesATransitionOnce) {
  start("[stop]\n");
  int ends = 0;
  auto tween = std::make_unique<TTween<int32_t>>([](int32_t) {}, 0, 255, 1000, 0);
  tween->setOnFinish([&] {
    ++ends;
    orvenda->onTransitionEnd();
  });
  orvenda->transitionTween = registerTween(std::move(tween));
  orvenda->setStatus(COrvenda::TRANSITION);
  frame();
  EXPECT_EQ(status(), COrvenda::TRANSITION);
  click();
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(stage->journal, (std::vector<std::string>{"finishTransition"}));
  EXPECT_EQ(var("s.clickskip"), 1);
  // The finished tween stays registered until the next frame's pump.
  EXPECT_TRUE(hasTween(orvenda->transitionTween));
  frame();
  EXPECT_EQ(findTween(orvenda->transitionTween), nullptr);
  EXPECT_EQ(ends, 1);

  // A transition without its tween ends on the click as well.
  orvenda->transitionTween = 0;
  orvenda->setStatus(COrvenda::TRANSITION);
  frame();
  click();
  EXPECT_EQ(status(), COrvenda::STOP);
}

TEST_F(KeyModesTest, VideoAndHttpWaitsEndTheirOwnWay) {
  auto http = std::make_shared<RecordingHttp>();
  orvenda->httpRunner = http;
  start("[stop]\n");

  // Skip mode 1: a click stops the video.
  orvenda->videoSkipMode = 1;
  orvenda->setStatus(COrvenda::VIDEO);
  frame();
  EXPECT_EQ(status(), COrvenda::VIDEO);
  click();
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_EQ(stage->video->stops, 1);
  EXPECT_EQ(var("s.clickskip"), 1);
  // Skip mode 2 ignores the click; the video ending resumes.
  stage->video->playing = true;
  orvenda->videoSkipMode = 2;
  orvenda->setStatus(COrvenda::VIDEO);
  click();
  EXPECT_EQ(status(), COrvenda::VIDEO);
  stage->video->playing = false;
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);

  orvenda->setStatus(COrvenda::HTTP);
  frame();
  EXPECT_EQ(status(), COrvenda::HTTP);
  orvenda->variables->setInt("s.http.cancel", 1);
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_EQ(http->cancels, 1);
  orvenda->variables->setInt("s.http.cancel", 0);
  orvenda->setStatus(COrvenda::HTTP);
  http->finished = true;
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_EQ(http->cancels, 1);
}

TEST_F(KeyModesTest, WaitConditionsEndWhenTheirObjectsSaySo) {
  RecordingSounds sounds;
  installRecordingSounds(*orvenda, sounds);
  struct Case {
    std::string wait;
    std::function<void(bool done)> set;
  };
  auto video = stage->root->add("movie");
  const std::vector<Case> cases = {
      {"[wait scenario=1]", [&](bool done) { stage->text->shown = done; }},
      {"[wait scenario=2]", [&](bool done) { stage->text->tweensDone = done; }},
      {"[wait se=voice]", [&](bool done) {
         if (done) sounds.factory->last()->end();
       }},
      {"[wait video=movie]", [&](bool done) { video->attachedPlaying = !done; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    c.set(false);
    // Loaded files stay loaded across boots: each case has its own.
    main = script("case" + std::to_string(n++) + ".iet", c.wait + "\n[stop]\n");
    ASSERT_FALSE(boot(main));
    const int32_t voice = orvenda->se->create("voice", false);
    ASSERT_FALSE(orvenda->se->play(voice, 0, true));
    orvenda->seChannels["voice"] = voice;
    frame();
    frame(1000);
    EXPECT_EQ(status(), COrvenda::WAIT);
    c.set(true);
    frame();
    EXPECT_EQ(status(), COrvenda::STOP);
  }
}

TEST_F(KeyModesTest, AutoModeTimerWaitsForASynchronisedVoice) {
  RecordingSounds sounds;
  installRecordingSounds(*orvenda, sounds);
  start("[@]\n[exit]\n");
  const int32_t voice = orvenda->se->create("voice", true);
  ASSERT_FALSE(orvenda->se->play(voice, 0, false));
  orvenda->seChannels["voice"] = voice;
  orvenda->autoModeSyncSe = {"voice"};
  orvenda->variables->setInt("s.automodewait", 100);
  orvenda->autoModeAllowed = true;
  tap(SDL_SCANCODE_A);
  frame();
  frame(500);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  // A looping sound does not hold the page.
  sounds.factory->last()->state = 2;
  frame();
  EXPECT_EQ(status(), COrvenda::EXIT);
}

}  // namespace
