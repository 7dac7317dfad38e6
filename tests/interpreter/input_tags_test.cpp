// [dialog] and [ime], and the engine's own sign over the game, with the real
// interpreter in a game window on SDL's dummy video driver: typing, keys and clicks go in as SDL events through
// the event pump, frames run on a fake clock, and the stage draws in
// software so that the picture can be read back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/save_folder_gate.h"
#include "foundation/timer.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_ime_layer.h"
#include "interpreter/orvenda_input.h"
#include "platform/event_pump.h"
#include "platform/folder_lock.h"
#include "platform/native_path.h"
#include "platform/native_window.h"
#include "platform/sdl_video.h"
#include "platform/text_input.h"
#include "support/fake_input_device.h"
#include "support/temp_dir.h"

namespace {

const std::string kAiueoka = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B";

class InputTagsTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kStartTime = 10000;

  void SetUp() override {
    ASSERT_FALSE(CSdlVideo::start()) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_StopTextInput();
    CTimer::getInstance()->setClock([this] { return now; });
    CTimer::getInstance()->setSleep([this](uint32_t ms) { now += ms; });
    CNativeWindow::CreateOptions options;
    options.width = 640;
    options.height = 480;
    ASSERT_FALSE(window.create(options)) << SDL_GetError();
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", 640);
    settings->setInt("ini.Height", 480);
    settings->setBool("ini.ForceSoftwareRender", true);
    settings->setInt("ini.DebugMode", 2);
    settings->setInt("ini.DebugLevel", 3);
    settings->setString("GameDataPath", game.path());
    settings->setString("SaveDataPath", game.path());
  }
  void TearDown() override {
    orvenda.reset();
    window.destroy();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CSdlVideo::release();
    CDynamicVariables::destroyInstance();
    CTimer::destroyInstance();
    resetPackTables();
    setFileNameCharsetKind(0);
    clearNativePathCache();
  }

  // Boots `text` as main.iet in a game of the given charset ("utf-8" or
  // "" for Shift_JIS; the text is written as given).
  void boot(const std::string& text, const std::string& charset = "utf-8") {
    CDynamicVariables::getInstance()->setString("ini.Charset", charset);
    game.write("main.iet", text);
    CDynamicVariables::getInstance()->setString("ini.Boot", game / "main.iet");
    orvenda = std::make_unique<COrvenda>(window.getHandle(), std::make_unique<FakeInputDevice>(devices));
    orvenda->showMessageBox = [](const char*, const char*) {};
    ASSERT_FALSE(orvenda->start());
  }
  void frame(uint32_t elapsed = 16) {
    pump();
    now += elapsed;
    orvenda->update(static_cast<int32_t>(now));
  }
  void pump() {
    int code = 0;
    while (CEventPump::pumpOne(code) == CEventPump::Result::Dispatched) {
    }
  }
  void push(SDL_Event e) { ASSERT_EQ(1, SDL_PushEvent(&e)); }
  void key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window.getId();
    e.key.keysym.sym = sym;
    push(e);
    pump();
  }
  void type(const std::string& utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window.getId();
    SDL_strlcpy(e.text.text, utf8.c_str(), sizeof(e.text.text));
    push(e);
    pump();
  }
  std::string var(const std::string& name) { return orvenda->variables->getString(name); }
  std::vector<std::string> takeLog() {
    std::vector<std::string> lines;
    const std::string& text = orvenda->debugChannelText;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    orvenda->debugChannelText.clear();
    return lines;
  }
  bool logHas(const std::string& piece) {
    for (const std::string& line : takeLog())
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }

  TempDir game;
  CNativeWindow window;
  std::shared_ptr<FakeInputState> devices = std::make_shared<FakeInputState>();
  uint32_t now = kStartTime;
  std::unique_ptr<COrvenda> orvenda;
};

}  // namespace

TEST_F(InputTagsTest, DialogKeepsTheFirstCharactersOfTheTypedName) {
  const struct {
    const char* name;
    std::string charset;
    std::string expected;  // four characters in the game's code
  } cases[] = {
      {"UTF-8 game", "utf-8", kAiueoka.substr(0, 12)},
      {"Shift_JIS game", "", "\x82\xA0\x82\xA2\x82\xA4\x82\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot("[dialog varname=t.r textfield=t.t textfieldsize=4 title=who]\n[var name=t.after data=1]\n",
         c.charset);
    frame();
    ASSERT_EQ(COrvenda::DIALOG, orvenda->getStatus());
    EXPECT_TRUE(orvenda->dialog->isInputMode());
    EXPECT_TRUE(orvenda->dialog->hasCancel());
    EXPECT_TRUE(CTextInput::isActive());
    type(kAiueoka);
    frame(600);
    key(SDLK_RETURN);
    EXPECT_EQ(1, orvenda->variables->getInt("t.r"));
    EXPECT_EQ(c.expected, var("t.t"));
    frame();
    EXPECT_EQ("1", var("t.after"));
    EXPECT_FALSE(CTextInput::isActive());
    orvenda.reset();
  }
}

TEST_F(InputTagsTest, DialogCancelGivesZeroAndTheWholeTextWithoutASize) {
  boot("[dialog varname=t.r textfield=t.t message=name]\n[var name=t.after data=1]\n");
  frame();
  type("abc");
  frame(600);
  key(SDLK_ESCAPE);
  EXPECT_EQ(0, orvenda->variables->getInt("t.r"));
  // In input mode the message is the edit's first text.
  EXPECT_EQ("nameabc", var("t.t"));
  frame();
  EXPECT_EQ("1", var("t.after"));
}

TEST_F(InputTagsTest, MessageDialogWithoutVarnameHasOnlyOk) {
  boot("[dialog message=\"hello\" title=t]\n[var name=t.after data=1]\n");
  frame();
  ASSERT_EQ(COrvenda::DIALOG, orvenda->getStatus());
  EXPECT_FALSE(orvenda->dialog->hasCancel());
  EXPECT_FALSE(orvenda->dialog->isInputMode());
  EXPECT_FALSE(CTextInput::isActive());
  // The frames run on while the dialog waits; the game's keys do not.
  devices->keys[SDL_SCANCODE_RETURN] = 1;
  for (int i = 0; i < 5; ++i) frame(100);
  devices->keys[SDL_SCANCODE_RETURN] = 0;
  EXPECT_EQ(COrvenda::DIALOG, orvenda->getStatus());
  key(SDLK_RETURN);
  frame();
  EXPECT_EQ("1", var("t.after"));
}

TEST_F(InputTagsTest, DialogAndImeDoNothingDuringADebugSkip) {
  // A game variable: the end of the skip rebuilds the game from its saved
  // form, which holds no "t." variables.
  boot("[var name=a data=0]\n[dialog varname=t.r message=m]\n[ime varname=t.n]\n"
       "[ime type=field left=0 top=0 width=100 height=20 varname=t.f]\n[var name=a data=1]\n[stop]\n");
  orvenda->setDebugSkipTarget(6);
  frame();
  frame();
  EXPECT_EQ("1", var("a"));
  EXPECT_FALSE(orvenda->dialog->isOpen());
  EXPECT_EQ(nullptr, orvenda->ime);
  EXPECT_EQ(nullptr, orvenda->textField);
  EXPECT_FALSE(CTextInput::isActive());
}

TEST_F(InputTagsTest, ADialogThatCannotOpenAnswersCancelAndTheScriptGoesOn) {
  boot("[var name=t.r data=5]\n[dialog varname=t.r message=second]\n[var name=t.after data=1]\n");
  ASSERT_FALSE(orvenda->dialog->createDialog(window.getHandle(), "", "first", false, false, nullptr));
  frame();
  EXPECT_EQ(0, orvenda->variables->getInt("t.r"));
  EXPECT_EQ("1", var("t.after"));
  EXPECT_NE(COrvenda::DIALOG, orvenda->getStatus());
  EXPECT_TRUE(logHas("[dialog]"));
}

TEST_F(InputTagsTest, AWindowButtonInTheDialogStatusClosesTheDialogAndGoesOn) {
  boot("[dialog varname=t.r message=m]\n[var name=t.after data=1]\n");
  CScriptBlock handler("setonwindowbutton", "handler", "var");
  handler.attributes.set("name", "t.button");
  handler.attributes.set("data", "1");
  orvenda->eventBlocks[COrvenda::EVENT_WINDOW_BUTTON] = handler;
  frame();
  ASSERT_EQ(COrvenda::DIALOG, orvenda->getStatus());
  EXPECT_TRUE(orvenda->onWindowButton(0));
  EXPECT_FALSE(orvenda->dialog->isOpen());
  frame();
  frame();
  EXPECT_EQ("1", var("t.button"));
  EXPECT_EQ("1", var("t.after"));
  EXPECT_EQ("", var("t.r"));  // no answer was given
}

TEST_F(InputTagsTest, TheCapturedScreenShowsTheDialogCentredOverTheGamePicture) {
  boot("[dialog varname=t.r message=\"centred\" title=t]\n");
  frame();
  orvenda->draw();
  orvenda->stage->takeSnapshot();
  std::shared_ptr<CSurface> shot = orvenda->stage->getSnapshot();
  ASSERT_EQ(640, shot->getWidth());
  const CDialog& d = *orvenda->dialog;
  const int left = d.getClientX() - CDialog::kBorder;
  const int right = d.getClientX() + d.getClientWidth() + CDialog::kBorder - 1;
  const int top = d.getClientY() - CDialog::kBorder - CDialog::kCaptionHeight;
  const int bottom = d.getClientY() + d.getClientHeight() + CDialog::kBorder - 1;
  // Centred: as much of the picture left of it as right of it, and its
  // client area (below the caption) as much below as above.
  EXPECT_EQ(left, 640 - 1 - right);
  EXPECT_EQ(d.getClientY(), 480 - d.getClientY() - d.getClientHeight());
  const auto at = [&shot](int x, int y) { return shot->getPixel(CPoint(x, y)) & 0xFFFFFF; };
  EXPECT_EQ(0x000000, at(left - 1, top + 5));       // the game picture
  EXPECT_EQ(0x000000, at(right + 1, bottom - 5));
  EXPECT_EQ(0x646464, at(left, bottom));             // the frame
  EXPECT_EQ(0x2B579A, at(right - 3, top + 3));       // the caption
  EXPECT_EQ(0xF0F0F0, at(d.getClientX() + 2, d.getClientY() + d.getClientHeight() - 2));  // the ground
  // Something was written in the text area (the message in black).
  bool dark = false;
  for (int y = d.getClientY() + 10; y < d.getClientY() + 30; ++y)
    for (int x = d.getClientX() + 10; x < d.getClientX() + 100; ++x) dark |= at(x, y) == 0;
  EXPECT_TRUE(dark);
  // Once answered the picture is the game's again.
  frame(600);
  key(SDLK_RETURN);
  frame();
  orvenda->draw();
  orvenda->stage->takeSnapshot();
  shot = orvenda->stage->getSnapshot();
  EXPECT_EQ(0x000000, at(right - 3, top + 3));
}

TEST_F(InputTagsTest, ImeTypesIntoTheCurrentMessageLayerAndEndsWithEnter) {
  boot("[ime varname=t.name default=ab]\n[var name=t.after data=1]\n[stop]\n");
  frame();
  ASSERT_EQ(COrvenda::WAIT, orvenda->getStatus());
  ASSERT_NE(nullptr, orvenda->ime);
  auto* layer = dynamic_cast<COrvendaImeLayer*>(orvenda->ime->getLayer().get());
  ASSERT_NE(nullptr, layer);
  EXPECT_EQ(orvenda->stageMessageLayer(), layer->getTextLayer());
  EXPECT_TRUE(CTextInput::isActive());
  type("\xE3\x81\x82");
  EXPECT_EQ("ab\xE3\x81\x82", var("t.name"));
  // The message layer shows the text and the "_" after it.
  EXPECT_EQ(4, orvenda->stageMessageLayer()->getCharCount());
  key(SDLK_BACKSPACE);
  EXPECT_EQ("ab", var("t.name"));
  EXPECT_EQ(3, orvenda->stageMessageLayer()->getCharCount());
  frame(2000);
  EXPECT_EQ(COrvenda::WAIT, orvenda->getStatus());
  key(SDLK_RETURN);
  key(SDLK_RETURN);  // a second Enter before the next frame finishes nothing
  EXPECT_NE(nullptr, orvenda->ime);  // released in the next frame
  frame();
  EXPECT_EQ(nullptr, orvenda->ime);
  EXPECT_EQ("1", var("t.after"));
  EXPECT_EQ(COrvenda::STOP, orvenda->getStatus());
  EXPECT_FALSE(CTextInput::isActive());
}

TEST_F(InputTagsTest, ImeRefusesWhatTheGamesCodeCannotHoldWithOneLine) {
  boot("[ime varname=t.name]\n[stop]\n", "");
  frame();
  takeLog();
  type("a\xEA\xB0\x80" "b");
  EXPECT_EQ("ab", var("t.name"));
  const std::vector<std::string> log = takeLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_NE(std::string::npos, log[0].find(" 1 "));
}

TEST_F(InputTagsTest, TextFieldSetsTheVariableAndEndsAfterASecond) {
  boot("[ime type=field left=10 top=20 width=200 height=24 varname=t.name default=abc]\n"
       "[var name=t.after data=1]\n[stop]\n");
  frame();
  ASSERT_EQ(COrvenda::WAIT, orvenda->getStatus());
  ASSERT_NE(nullptr, orvenda->textField);
  EXPECT_EQ(10, orvenda->textField->getX());
  EXPECT_EQ(20, orvenda->textField->getY());
  EXPECT_EQ(200, orvenda->textField->getWidth());
  EXPECT_EQ(24, orvenda->textField->getHeight());
  EXPECT_EQ("abc", orvenda->textField->getText());
  EXPECT_TRUE(CTextInput::isActive());
  type("d");
  EXPECT_EQ("abc", var("t.name"));  // the text before the key
  key(SDLK_RETURN);                 // within the first second
  frame();
  EXPECT_EQ(COrvenda::WAIT, orvenda->getStatus());
  EXPECT_EQ("abcd", var("t.name"));
  frame(1000);
  key(SDLK_RETURN);
  key(SDLK_RETURN);
  EXPECT_NE(nullptr, orvenda->textField);
  frame();
  EXPECT_EQ(nullptr, orvenda->textField);
  EXPECT_EQ("1", var("t.after"));
  EXPECT_EQ(COrvenda::STOP, orvenda->getStatus());
  EXPECT_FALSE(CTextInput::isActive());
}

// A wheel notch turned while the player types into the field is nobody's:
// the wait that follows the field, which a click ends, holds for a click.
TEST_F(InputTagsTest, AWheelNotchDuringTheTextFieldDoesNotEndTheWaitAfterIt) {
  const struct {
    const char* what;
    const char* after;
    COrvenda::STATUS waiting;
  } cases[] = {
      {"a click wait", "\xE3\x81\x82[@]\n", COrvenda::CLICK_WAIT},
      {"a transition", "[trans type=1 time=100000]\n", COrvenda::TRANSITION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boot(std::string("[ime type=field left=10 top=20 width=200 height=24 varname=t.name]\n") + c.after +
         "[var name=t.after data=1]\n[stop]\n");
    frame();
    ASSERT_EQ(COrvenda::WAIT, orvenda->getStatus());
    orvenda->input->onWheel(false);
    frame();
    frame(1000);
    key(SDLK_RETURN);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(nullptr, orvenda->textField);
    EXPECT_EQ(c.waiting, orvenda->getStatus());
    EXPECT_EQ("", var("t.after"));
    orvenda.reset();
  }
}

TEST_F(InputTagsTest, AFieldThatCannotBeShownIsReportedAndTheScriptGoesOn) {
  const char* bad[] = {"width=0 height=20", "width=100 height=-1", "width=20000 height=20"};
  for (const char* size : bad) {
    SCOPED_TRACE(size);
    boot(std::string("[var name=t.name data=kept]\n[ime type=field left=0 top=0 ") + size +
         " varname=t.name default=x]\n[var name=t.after data=1]\n");
    frame();
    EXPECT_EQ(nullptr, orvenda->textField);
    EXPECT_EQ("kept", var("t.name"));
    EXPECT_EQ("1", var("t.after"));
    EXPECT_TRUE(logHas("[ime]"));
    EXPECT_FALSE(CTextInput::isActive());
    orvenda.reset();
  }
}

TEST_F(InputTagsTest, AnUnattendedGameAnswersEveryWaitForThePlayerAndEnds) {
  CDynamicVariables::getInstance()->setStringMap("ApplicationArguments", {{"unattended", ""}});
  boot("[dialog varname=t.ok textfield=t.name title=who]\n"
       "[ime type=field left=10 top=20 width=200 height=24 varname=t.typed default=abc]\n"
       "ひとつ[@]\n"
       "[link label=yes]yes[/link] [link label=no]no[/link]\n"
       "[stop]\n"
       "*yes\n[var name=t.chose data=yes]\n[stop]\n"
       "*no\n[var name=t.chose data=no]\n[stop]\n");
  std::vector<std::string> answers;
  bool sawClickWait = false;
  uint32_t elapsed = 0;
  for (; elapsed < 30000 && orvenda->getStatus() != COrvenda::EXIT; elapsed += 16) {
    frame();
    for (const std::string& line : takeLog())
      if (line.find("無人実行") != std::string::npos) answers.push_back(line);
    sawClickWait = sawClickWait || orvenda->getStatus() == COrvenda::CLICK_WAIT;
  }
  ASSERT_EQ(COrvenda::EXIT, orvenda->getStatus());
  EXPECT_EQ(1, orvenda->variables->getInt("t.ok"));
  EXPECT_EQ("abc", var("t.typed"));
  EXPECT_EQ("yes", var("t.chose"));
  // The dialog, the field, the link and the last stop, one line each; the
  // click wait went by auto mode.
  EXPECT_TRUE(sawClickWait);
  ASSERT_EQ(4u, answers.size());
  EXPECT_NE(std::string::npos, answers[0].find("[dialog]"));
  EXPECT_NE(std::string::npos, answers[1].find("[ime]"));
  EXPECT_NE(std::string::npos, answers[2].find("リンク"));
  EXPECT_NE(std::string::npos, answers[3].find("[stop]"));
  // Each waited as long as auto mode waits (a second each, four answers
  // and the click wait), and not much more.
  EXPECT_GE(elapsed, 5000u);
  EXPECT_LT(elapsed, 8000u);
}

// "s.automodewait" persists in system.dat: a game that set it to
// 2,000,000,000 never answered unattended. No wait lasts past ten seconds.
TEST_F(InputTagsTest, AnUnattendedGameEndsWhateverItsWaitsAsk) {
  CDynamicVariables::getInstance()->setStringMap("ApplicationArguments", {{"unattended", ""}});
  boot("[var name=s.automodewait data=2000000000]\n"
       "ひとつ[@]\n"
       "[wait time=2000000000]\n"
       "[trans type=1 time=2000000000]\n"
       "[stop]\n");
  std::vector<std::string> answers;
  std::vector<int32_t> statuses;
  uint32_t elapsed = 0;
  for (; elapsed < 60000 && orvenda->getStatus() != COrvenda::EXIT; elapsed += 16) {
    frame();
    for (const std::string& line : takeLog())
      if (line.find("無人実行") != std::string::npos) answers.push_back(line);
    if (statuses.empty() || statuses.back() != orvenda->getStatus()) statuses.push_back(orvenda->getStatus());
  }
  ASSERT_EQ(COrvenda::EXIT, orvenda->getStatus());
  // The click wait, the timed wait, the transition, each ten seconds; the
  // stop as long as auto mode waits, at most ten seconds.
  EXPECT_EQ(answers.size(), 4u);
  for (COrvenda::STATUS waited : {COrvenda::CLICK_WAIT, COrvenda::WAIT, COrvenda::TRANSITION, COrvenda::STOP})
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), waited), statuses.end()) << waited;
  EXPECT_GE(elapsed, 40000u);
  EXPECT_LT(elapsed, 42000u);
}

// "-load" names a slot the run is to start from; one that is not there (the
// ".dat" left off, say) is said, and the game plays from its beginning.
TEST_F(InputTagsTest, AnUnattendedRunSaysWhenTheSlotItWasToLoadIsNotThere) {
  CDynamicVariables::getInstance()->setStringMap("ApplicationArguments",
                                                 {{"unattended", ""}, {"load", "w9"}});
  boot("[var name=t.started data=1]\n[stop]\n");
  std::vector<std::string> answers;
  for (uint32_t elapsed = 0; elapsed < 5000 && orvenda->getStatus() != COrvenda::EXIT; elapsed += 16) {
    frame();
    for (const std::string& line : takeLog())
      if (line.find("無人実行") != std::string::npos) answers.push_back(line);
  }
  ASSERT_GE(answers.size(), 2u);
  EXPECT_NE(std::string::npos, answers[0].find("w9 をロードします。"));
  EXPECT_NE(std::string::npos, answers[1].find("w9 をロードできません。ゲームは最初から始まります。"));
  EXPECT_EQ(1, orvenda->variables->getInt("t.started"));
}

TEST_F(InputTagsTest, WithoutTheUnattendedSwitchAStopWaitsForThePlayer) {
  boot("[stop]\n");
  for (int i = 0; i < 200; ++i) frame();
  EXPECT_EQ(COrvenda::STOP, orvenda->getStatus());
  EXPECT_EQ(0, orvenda->variables->getInt("s.status.automode"));
}

// The game's second copy, kept out of the save folder by the first: the
// first save the player asks for brings the box, each later one a sign
// drawn in the window over the game's picture for a few seconds, whatever
// the game writes into its caption meanwhile. A slot into a folder not made
// yet is kept out the same way; it is no name that leads outside, and no
// folder is made for it.
TEST_F(InputTagsTest, EverySaveKeptOutIsShownInTheWindowWhateverTheCaption) {
  CFolderLock first;
  ASSERT_EQ(CFolderLock::Result::Held, first.acquire(game.path(), 0));
  ASSERT_EQ(CFolderLock::Result::Busy, CSaveFolderGate::get().claim(game.path()));
  boot("[save file=sub/one.dat]\n[wait time=100]\n[save file=two.dat]\n[caption data=mine]\n[wait time=5000]\n"
       "[save file=more/three.dat]\n[caption data=mine]\n[stop]\n");
  int boxes = 0;
  orvenda->showMessageBox = [&](const char*, const char*) { ++boxes; };
  // Inside the sign's frame at the top of the window, and its ground.
  const int x = 320;
  const int edgeY = CWindowSign::kMargin;
  const int groundY = CWindowSign::kMargin + 2;
  auto pixel = [&](int px, int py) {
    orvenda->draw();
    orvenda->stage->takeSnapshot();
    return orvenda->stage->getSnapshot()->getPixel(CPoint(px, py)) & 0xFFFFFF;
  };
  struct Step {
    const char* what;
    uint32_t elapsed;
    int boxes;
    bool sign;
  };
  const Step steps[] = {
      {"the first save, into a folder not made yet: the box", 16, 1, false},
      {"the second: a sign", 120, 1, true},
      {"the sign stays while the game rewrites its caption", 1000, 1, true},
      {"the third, into another new folder, after the sign has gone: a sign again", 4000, 1, true},
      {"the sign goes by itself", 4100, 1, false},
  };
  frame();
  for (const Step& step : steps) {
    frame(step.elapsed);
    frame();
    EXPECT_EQ(step.boxes, boxes) << step.what;
    if (step.sign) {
      EXPECT_EQ(CWindowSign::kEdge, pixel(x, edgeY)) << step.what;
      EXPECT_EQ(CWindowSign::kGround, pixel(x, groundY)) << step.what;
    } else {
      EXPECT_EQ(0x000000u, pixel(x, groundY)) << step.what;
    }
  }
  EXPECT_EQ("mine", window.getHandle().getTitle()) << "the caption is the game's";
  EXPECT_FALSE(logHas("セーブフォルダーの外")) << "told as a name leading outside";
  for (const char* name : {"sub", "more", "two.dat"}) EXPECT_FALSE(std::filesystem::exists(game / name)) << name;
  CSaveFolderGate::get().release();
}
