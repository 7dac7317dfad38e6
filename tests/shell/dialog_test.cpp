/*
 * Drives CDialog, a modal dialog drawn inside the game window, with the synthetic SDL input, clock
 * and window of the WidgetWindowTest fixture. Each test opens the dialog through createDialog with
 * a callback that records every answer, then checks layout, focus order, answer text, editing in
 * input mode, blocking of the game's input and the overlay picture. Enter and clicks decide only
 * after kDecideDelay has passed on the fixture's clock, so most tests call later() before
 * answering. Only one dialog can be open, so a test destroys it or answers it before opening
 * another.
 */
#include "shell/dialog.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/text_input.h"
#include "support/widget_window.h"

namespace {

// One call of the dialog's callback: whether OK was chosen, and the text it passed.
struct Answer {
  bool ok = false;
  std::string text;
};

class DialogTest : public WidgetWindowTest {
 public:
  // Returns createDialog's result, which is false on success and true on failure, as the tests
  // below show. Every answer is appended to answers.
  bool open(const std::string& text, bool cancel, bool inputMode, const std::string& title = "title") {
    return dialog.createDialog(window.getHandle(), title, text, cancel, inputMode, [this](bool ok, const std::string& t) {
      answers.push_back(Answer{ok, t});
    });
  }
  // A point inside a control, in window pixels.
  std::pair<int, int> centre(CDialog::CONTROL control) const {
    // The box is relative to the client area, so the client offset is added to get window pixels
    // for the fixture's click helpers.
    const CDialog::CBox box = dialog.getControlBox(control);
    return {dialog.getClientX() + box.x + box.width / 2, dialog.getClientY() + box.y + box.height / 2};
  }
  // The Enter test shows nothing at 499 clock units and an answer at 500, so this moves the clock
  // just past the point where input starts to decide.
  void later() { clock += CDialog::kDecideDelay; }

  // One dialog is reused across table rows, so each row must close it before reopening.
  CDialog dialog;
  std::vector<Answer> answers;
};

}  // namespace

TEST_F(DialogTest, SizeFollowsTheTextAndStopsAtTheWindow) {
  struct Case {
    const char* name;
    std::string text;
    bool inputMode;
    int width;
    int height;
    bool hScroll;
    bool vScroll;
  };
  const std::string forty(40, 'x');
  std::string tall;
  for (int i = 0; i < 30; ++i) tall += "line\n";
  // Width is 10 per character plus 20, with at least 22 characters: 40 bytes gives 420 and "a\nb"
  // gives 240. Height is 60 plus 20 per line: three lines give 120, one line gives 80. Input mode
  // ignores the text's width. Larger results stop at the window, 640 by 480, and add a scroll bar,
  // for example 31 lines give 680, which becomes 480.
  const Case cases[] = {
      {"three lines of at most 40 bytes", "short\n" + forty + "\nmiddle", false, 420, 120, false, false},
      {"short lines keep 22 characters", "a\nb", false, 240, 100, false, false},
      {"input mode keeps 22 characters", forty + forty, true, 240, 80, false, false},
      {"wider than the window", std::string(100, 'w'), false, 640, 80, true, false},
      {"wider and taller than the window", std::string(100, 'w') + "\n" + tall, false, 640, 480, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(open(c.text, false, c.inputMode));
    EXPECT_EQ(c.width, dialog.getClientWidth());
    EXPECT_EQ(c.height, dialog.getClientHeight());
    // The dialog is centred in the window on both axes.
    EXPECT_EQ((windowWidth - c.width) / 2, dialog.getClientX());
    EXPECT_EQ((windowHeight - c.height) / 2, dialog.getClientY());
    EXPECT_EQ(c.hScroll, dialog.hasHorizontalScroll());
    EXPECT_EQ(c.vScroll, dialog.hasVerticalScroll());
    dialog.destroy();
  }
}

TEST_F(DialogTest, ButtonsSitWhereTheLayoutPutsThem) {
  ASSERT_FALSE(open("message", false, false));
  const CDialog::CBox alone = dialog.getControlBox(CDialog::CONTROL_OK);
  // OK is 100 wide, centred in the 240-wide client area and 40 above its bottom. With Cancel, each
  // button is centred in its half: x 10 and 130. The text box keeps 10 on each side (220 wide) and
  // is 20 high for one line.
  EXPECT_EQ((240 - 100) / 2, alone.x);
  EXPECT_EQ(80 - 40, alone.y);
  dialog.destroy();
  ASSERT_FALSE(open("message", true, false));
  EXPECT_EQ((120 - 100) / 2, dialog.getControlBox(CDialog::CONTROL_OK).x);
  EXPECT_EQ(120 + (120 - 100) / 2, dialog.getControlBox(CDialog::CONTROL_CANCEL).x);
  const CDialog::CBox text = dialog.getControlBox(CDialog::CONTROL_TEXT);
  EXPECT_EQ(10, text.x);
  EXPECT_EQ(220, text.width);
  EXPECT_EQ(20, text.height);
}

TEST_F(DialogTest, EnterDecidesOnlyOnceHalfASecondHasPassed) {
  ASSERT_FALSE(open("question", true, false));
  clock += 499;
  // At 499 Enter is ignored and the dialog stays open. One more unit lets it answer OK, the
  // focused button, and close.
  key(SDLK_RETURN);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(dialog.isOpen());
  clock += 1;
  key(SDLK_RETURN);
  ASSERT_EQ(1u, answers.size());
  EXPECT_TRUE(answers[0].ok);
  EXPECT_FALSE(dialog.isOpen());
}

TEST_F(DialogTest, EscapeAndTheButtonsAnswer) {
  struct Case {
    const char* name;
    std::function<void(DialogTest&)> act;
    bool ok;
  };
  // Each row reopens a dialog with Cancel. Escape answers false even though OK has the focus, and
  // Tab moves the focus from OK to Cancel.
  const Case cases[] = {
      {"Escape", [](DialogTest& t) { t.key(SDLK_ESCAPE); }, false},
      {"a click on OK", [](DialogTest& t) { auto [x, y] = t.centre(CDialog::CONTROL_OK); t.click(x, y); }, true},
      {"a click on Cancel", [](DialogTest& t) { auto [x, y] = t.centre(CDialog::CONTROL_CANCEL); t.click(x, y); },
       false},
      {"Space on OK, which has the focus in message mode", [](DialogTest& t) { t.key(SDLK_SPACE); }, true},
      {"Tab then Space on Cancel",
       [](DialogTest& t) {
         t.key(SDLK_TAB);
         t.key(SDLK_SPACE);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // answers is shared across rows, so it is emptied to count only this row's call.
    answers.clear();
    ASSERT_FALSE(open("line one\nline two", true, false));
    later();
    c.act(*this);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(c.ok, answers[0].ok);
    // In message mode the answer is the message itself, with each line ended by CR LF.
    EXPECT_EQ("line one\r\nline two\r\n", answers[0].text);
    EXPECT_FALSE(dialog.isOpen());
  }
}

TEST_F(DialogTest, AClickAnswersOnlyWhenItBeginsAndEndsOnTheButton) {
  ASSERT_FALSE(open("q", true, false));
  later();
  auto [okX, okY] = centre(CDialog::CONTROL_OK);
  auto [cancelX, cancelY] = centre(CDialog::CONTROL_CANCEL);
  // A press on OK released on Cancel, or pressed outside and released on OK, decides nothing.
  // Neither does a right-button click.
  button(true, okX, okY);
  button(false, cancelX, cancelY);
  button(true, 2, 2);  // outside the dialog
  button(false, okX, okY);
  EXPECT_TRUE(answers.empty());
  button(true, okX, okY, SDL_BUTTON_RIGHT);
  button(false, okX, okY, SDL_BUTTON_RIGHT);
  EXPECT_TRUE(answers.empty());
  // Within the first half second a click is swallowed too.
  dialog.destroy();
  // A fresh dialog has no decide time yet, so even a full left click on OK is ignored.
  ASSERT_FALSE(open("q", true, false));
  click(okX, okY);
  EXPECT_TRUE(answers.empty());
}

TEST_F(DialogTest, TabGoesRoundThreeOrTwoControls) {
  ASSERT_FALSE(open("", true, true));
  // In input mode the focus starts on the text. Tab cycles text, OK, Cancel, or only text and OK
  // when there is no Cancel.
  EXPECT_EQ(CDialog::CONTROL_TEXT, dialog.getFocus());
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    key(SDLK_TAB);
    seen.push_back(dialog.getFocus());
  }
  EXPECT_EQ((std::vector<int>{CDialog::CONTROL_OK, CDialog::CONTROL_CANCEL, CDialog::CONTROL_TEXT, CDialog::CONTROL_OK}),
            seen);
  dialog.destroy();
  ASSERT_FALSE(open("", false, true));
  seen.clear();
  for (int i = 0; i < 3; ++i) {
    key(SDLK_TAB);
    seen.push_back(dialog.getFocus());
  }
  EXPECT_EQ((std::vector<int>{CDialog::CONTROL_OK, CDialog::CONTROL_TEXT, CDialog::CONTROL_OK}), seen);
}

TEST_F(DialogTest, MessageModeAnswersWithTheLinesEndedByCrLf) {
  const struct {
    const char* text;
    const char* answered;
  } cases[] = {
      {"one", "one\r\n"},
      {"one\ntwo", "one\r\ntwo\r\n"},
      {"one\n", "one\r\n\r\n"},
      {"", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    answers.clear();
    ASSERT_FALSE(open(c.text, false, false));
    later();
    key(SDLK_RETURN);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(c.answered, answers[0].text);
  }
}

TEST_F(DialogTest, InputModeEditsAndAnswersTheTypedText) {
  dialog.setCharset(kCharsetShiftJis);
  ASSERT_FALSE(open("ab", true, true));
  // The edit starts as "ab" with the cursor at the end. Typing gives "abあ", two Lefts put the
  // cursor before "b", Delete leaves "aあ", and End plus Backspace removes the three-byte あ whole,
  // leaving "a". "c" then gives "ac".
  text("\xE3\x81\x82");  // あ
  key(SDLK_LEFT);
  key(SDLK_LEFT);
  key(SDLK_DELETE);  // the "b" goes
  key(SDLK_END);
  key(SDLK_BACKSPACE);  // the whole あ goes
  text("c");
  compose("\xE3\x81\x8B");  // か, still composing
  EXPECT_EQ("\xE3\x81\x8B", dialog.getEdit().getComposition());
  // Enter while composing goes to the composition and answers nothing. Only the committed か joins
  // the text.
  key(SDLK_RETURN);  // the input method's own Enter
  EXPECT_TRUE(answers.empty());
  text("\xE3\x81\x8B");
  later();
  key(SDLK_RETURN);
  ASSERT_EQ(1u, answers.size());
  EXPECT_TRUE(answers[0].ok);
  // The answer is the edit's text converted to the set charset, so か arrives as its two Shift JIS
  // bytes after "ac".
  EXPECT_EQ("ac\x82\xA9", answers[0].text);
}

TEST_F(DialogTest, KeysAndTextGoToTheFocusedControlOnly) {
  ASSERT_FALSE(open("", true, true));
  key(SDLK_TAB);  // OK has the focus
  // With OK focused, typed text is dropped. A click on the text control gives it the focus back.
  text("x");
  EXPECT_EQ("", dialog.getEdit().getText());
  auto [x, y] = centre(CDialog::CONTROL_TEXT);
  click(x, y);
  EXPECT_EQ(CDialog::CONTROL_TEXT, dialog.getFocus());
  text("x");
  EXPECT_EQ("x", dialog.getEdit().getText());
}

TEST_F(DialogTest, NothingReachesTheGameWhileItIsOpenButTheCloseButton) {
  ASSERT_FALSE(open("q", true, true));
  // Earlier events are pumped and cleared so that only the input below is counted.
  pump();
  reachedGame.clear();
  // While the dialog is open, keys, Alt+Enter, text, composition, clicks, the wheel and mouse
  // motion reach no game handler.
  key(SDLK_a);
  key(SDLK_RETURN, KMOD_LALT);  // Alt+Enter would switch to full screen
  text("a");
  compose("b");
  click(1, 1);
  wheel(1);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = window.getId();
  push(motion);
  pump();
  EXPECT_TRUE(reachedGame.empty());
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = window.getId();
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  // The handler records what reaches the game and returns false. After the close event the dialog
  // is still open, so the close is only passed on.
  window.setHandler([this](const CWindowMessage& m) {
    reachedGame.push_back(m.kind);
    return false;  // the game keeps its window
  });
  push(close);
  pump();
  ASSERT_EQ(1u, reachedGame.size());
  EXPECT_EQ(CWindowMessage::Kind::Close, reachedGame[0]);
  EXPECT_TRUE(dialog.isOpen());
  // Once closed the game hears everything again.
  dialog.destroy();
  reachedGame.clear();
  // After destroy, one key reaches the game again as two messages.
  key(SDLK_a);
  EXPECT_EQ(2u, reachedGame.size());
}

TEST_F(DialogTest, ASecondDialogFailsWhileOneIsOpen) {
  ASSERT_FALSE(open("first", false, false));
  // The failed call leaves the first dialog's mode unchanged: no input mode and no Cancel. Its
  // answer is still the first text.
  EXPECT_TRUE(open("second", true, true));
  EXPECT_FALSE(dialog.isInputMode());
  EXPECT_FALSE(dialog.hasCancel());
  later();
  key(SDLK_RETURN);
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ("first\r\n", answers[0].text);
}

TEST_F(DialogTest, NoWindowNoDialog) {
  // An empty window handle makes createDialog fail and leaves nothing open.
  EXPECT_TRUE(dialog.createDialog(CWindowHandle(), "t", "m", false, false, nullptr));
  EXPECT_FALSE(dialog.isOpen());
}

TEST_F(DialogTest, AMinimisedOwnerIsRestoredFirst) {
  // Opening the dialog restores its minimised owner window.
  SDL_MinimizeWindow(SDL_GetWindowFromID(window.getId()));
  pump();
  ASSERT_FALSE(open("q", false, false));
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(dialog.isOpen());
}

TEST_F(DialogTest, TextInputRunsWhileAnInputDialogIsOpen) {
  ASSERT_FALSE(open("q", false, false));
  // Text input is started only for an input-mode dialog and stopped when it is destroyed.
  EXPECT_FALSE(CTextInput::isActive());
  dialog.destroy();
  ASSERT_FALSE(open("q", false, true));
  EXPECT_TRUE(CTextInput::isActive());
  dialog.destroy();
  EXPECT_FALSE(CTextInput::isActive());
}

TEST_F(DialogTest, TheAnswerMayOpenTheNextDialog) {
  // This callback records nothing itself. It runs once the first dialog has closed, so opening the
  // second succeeds inside it, and only the second's answer is recorded.
  ASSERT_FALSE(dialog.createDialog(window.getHandle(), "t", "first", false, false, [this](bool, const std::string&) {
    EXPECT_FALSE(open("second", false, false));
  }));
  later();
  key(SDLK_RETURN);
  EXPECT_TRUE(dialog.isOpen());
  later();
  key(SDLK_RETURN);
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ("second\r\n", answers[0].text);
}

TEST_F(DialogTest, ItsPictureIsTheFramedDialogAtItsPlace) {
  ASSERT_FALSE(open("hello", true, false, "Title"));
  const IWindowOverlay::CPicture picture = dialog.paintOverlay();
  ASSERT_NE(nullptr, picture.pixels);
  // The picture is the client area plus kBorder on every side and the caption above, placed at the
  // matching window offset.
  EXPECT_EQ(dialog.getClientX() - CDialog::kBorder, picture.x);
  EXPECT_EQ(dialog.getClientY() - CDialog::kBorder - CDialog::kCaptionHeight, picture.y);
  EXPECT_EQ(dialog.getClientWidth() + 2 * CDialog::kBorder, picture.width);
  EXPECT_EQ(dialog.getClientHeight() + CDialog::kCaptionHeight + 2 * CDialog::kBorder, picture.height);
  const uint64_t first = picture.version;
  // A change of focus repaints, and the picture's version changes with it.
  key(SDLK_TAB);
  EXPECT_NE(first, dialog.paintOverlay().version);
  dialog.destroy();
  EXPECT_FALSE(dialog.isOverlayShown());
}

TEST_F(DialogTest, CtrlVPastesTheClipboardsFirstLineAsIfTyped) {
  dialog.setCharset(kCharsetShiftJis);
  // The clipboard holds UTF-8 with a newline. Ctrl+V takes only the first line, converts it to
  // Shift JIS and inserts it after the starting "a". The third character does not appear in the
  // result, and a plain v adds nothing.
  ASSERT_EQ(0, SDL_SetClipboardText("\xE3\x81\x82" "b\xEA\xB0\x80\nsecond line"));
  ASSERT_FALSE(open("a", false, true));
  key(SDLK_v, KMOD_LCTRL);
  key(SDLK_v);  // without Ctrl nothing: letters come as text
  EXPECT_EQ("a\x82\xA0" "b", dialog.getEdit().getText());
}
