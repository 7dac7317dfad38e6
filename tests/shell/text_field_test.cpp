/*
 * Exercises CTextField, an input field placed on a window and fed SDL key, text, mouse and
 * composition events through the WidgetWindowTest fixture. Each test first calls update() to place
 * and show the field. onChange appends every reported text to changes, and onEnter counts into
 * enters. The tests then check which events the field keeps and which still reach the game in
 * reachedGame, and where the caret lands. They also cover the sizes update() refuses and how the
 * shared text input follows the number of shown fields.
 */
#include "shell/text_field.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/text_input.h"
#include "support/widget_window.h"

namespace {

// SetUp builds the field only after the base fixture, because the field needs the window's handle.
// TearDown resets the field before the base teardown, which is the reverse of that order.
class TextFieldTest : public WidgetWindowTest {
 public:
  void SetUp() override {
    WidgetWindowTest::SetUp();
    field = std::make_unique<CTextField>(window.getHandle(), kCharsetShiftJis);
    field->setOnChange([this](const std::string& text) { changes.push_back(text); });
    field->setOnEnter([this] { ++enters; });
  }
  void TearDown() override {
    field.reset();
    WidgetWindowTest::TearDown();
  }

  std::unique_ptr<CTextField> field;
  std::vector<std::string> changes;
  int enters = 0;
};

}  // namespace

TEST_F(TextFieldTest, OnChangeSeesTheTextAsItWasBeforeEachKey) {
  // update() returns false when it succeeds; the refused sizes further down return true.
  ASSERT_FALSE(field->update(10, 20, 200, 30, "ab"));
  text("c");
  key(SDLK_BACKSPACE);
  text("\xE3\x81\x82");
  key(SDLK_LEFT);
  // Each entry is the text as it stood before the event that reported it. The last entry shows the
  // typed UTF-8 bytes stored in the Shift_JIS charset the field was made with, so the stored bytes
  // differ from the typed ones.
  EXPECT_EQ((std::vector<std::string>{"ab", "abc", "ab", "ab\x82\xA0"}), changes);
  EXPECT_EQ("ab\x82\xA0", field->getText());
}

TEST_F(TextFieldTest, EnterCountsOnlyAfterASecondAndInsertsNothing) {
  ASSERT_FALSE(field->update(0, 0, 100, 20, ""));
  text("x");
  clock += 1000;
  key(SDLK_RETURN);
  EXPECT_EQ(0, enters);
  EXPECT_EQ("x", field->getText());
  clock += 1;
  key(SDLK_RETURN);
  EXPECT_EQ(1, enters);
  // Enter reports the text as it stands, which is the final one.
  EXPECT_EQ("x", changes.back());
  EXPECT_EQ("x", field->getText());
}

TEST_F(TextFieldTest, AfterEnterEverythingPassesSoASecondEnterFinishesNothing) {
  ASSERT_FALSE(field->update(0, 0, 100, 20, ""));
  clock += 2000;
  key(SDLK_RETURN);
  reachedGame.clear();
  key(SDLK_RETURN);
  text("y");
  EXPECT_EQ(1, enters);
  EXPECT_EQ("", field->getText());
  // Once Enter has finished the field, every later event passes through: the second Enter's key
  // down and key up, plus the text event.
  EXPECT_EQ(3u, reachedGame.size());  // key down, key up, text
}

TEST_F(TextFieldTest, ItKeepsTheKeysButAltF4ClosesTheWindowAsUsual) {
  ASSERT_FALSE(field->update(0, 0, 100, 20, ""));
  reachedGame.clear();
  key(SDLK_a);
  key(SDLK_RETURN, KMOD_LALT);
  text("a");
  // Plain keys, Alt+Enter and text are all held by the field while it is shown.
  EXPECT_TRUE(reachedGame.empty());
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = window.getId();
  e.key.keysym.sym = SDLK_F4;
  e.key.keysym.mod = KMOD_LALT;
  // Alt+F4 is pushed as a raw SDL event so that it takes the same path as a real key press.
  push(e);
  pump();
  ASSERT_EQ(1u, reachedGame.size());
  EXPECT_EQ(CWindowMessage::Kind::SysKeyDown, reachedGame[0]);
  // Mouse messages are the game's.
  click(50, 10);
  // The click adds a press and a release, so the count goes from 1 to 3.
  EXPECT_EQ(3u, reachedGame.size());
}

// A click in the field puts the caret at the character boundary nearest
// the click; a click beside the field, with another button or while a
// composition is open leaves it. Every click still reaches the game.
TEST_F(TextFieldTest, AClickInTheFieldPutsTheCaretWhereItPoints) {
  ASSERT_FALSE(field->update(10, 20, 200, 30, "abcdef"));
  ASSERT_EQ(6u, field->getEdit().getCaret());
  reachedGame.clear();
  struct Case {
    const char* what;
    int x, y;
    int which;
    size_t caret;
  };
  // The field covers x 10 to 209 and y 20 to 49. The cases run in order, and a click that leaves
  // the caret shows the caret set by the previous case. Clicking right of the field, at x 210,
  // keeps the 0 set by the first-pixel case.
  const Case cases[] = {
      {"at the field's start", 11, 35, SDL_BUTTON_LEFT, 0},
      {"past its text", 205, 35, SDL_BUTTON_LEFT, 6},
      {"left of it", 5, 35, SDL_BUTTON_LEFT, 6},
      {"below it", 11, 50, SDL_BUTTON_LEFT, 6},
      {"with the right button", 11, 35, SDL_BUTTON_RIGHT, 6},
      {"at its last pixel", 209, 49, SDL_BUTTON_LEFT, 6},
      {"at its first pixel", 10, 20, SDL_BUTTON_LEFT, 0},
      {"right of it", 210, 35, SDL_BUTTON_LEFT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    button(true, c.x, c.y, c.which);
    button(false, c.x, c.y, c.which);
    EXPECT_EQ(c.caret, field->getEdit().getCaret());
  }
  EXPECT_EQ(2 * std::size(cases), reachedGame.size()) << "every press and release reaches the game";
  // Between the ends the caret lands inside the text, and typing goes there.
  button(true, 10 + 2 + 40, 35);
  const size_t inside = field->getEdit().getCaret();
  EXPECT_GT(inside, 0u);
  EXPECT_LT(inside, 6u);
  text("X");
  EXPECT_EQ(std::string("abcdef").insert(inside, "X"), field->getText());
  // The input method owns the caret while it composes.
  compose("\xE3\x81\x8B");
  button(true, 11, 35);
  // The click during composition moves nothing: the caret stays just after the inserted X.
  EXPECT_EQ(inside + 1, field->getEdit().getCaret());
}

TEST_F(TextFieldTest, UpdateMovesAndResizesAndRefusesBadSizes) {
  EXPECT_EQ("", field->getText());
  struct Case {
    int width;
    int height;
  };
  for (const Case c : {Case{0, 10}, Case{10, 0}, Case{-5, 10}, Case{CTextField::kMaxSide + 1, 10},
                       Case{10, CTextField::kMaxSide + 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Widths or heights of zero, below zero or above kMaxSide are refused, and the field stays
    // hidden.
    EXPECT_TRUE(field->update(0, 0, c.width, c.height, "t"));
    EXPECT_FALSE(field->isShown());
  }
  // The refused updates never showed the field, so they never started text input.
  EXPECT_FALSE(CTextInput::isActive());
  ASSERT_FALSE(field->update(5, 6, 70, 20, "first"));
  ASSERT_FALSE(field->update(15, 16, 140, 40, ""));
  EXPECT_EQ(15, field->getX());
  EXPECT_EQ(16, field->getY());
  EXPECT_EQ(140, field->getWidth());
  EXPECT_EQ(40, field->getHeight());
  // An empty text argument leaves the current text as it is.
  EXPECT_EQ("first", field->getText());  // an empty text keeps it
  const IWindowOverlay::CPicture picture = field->paintOverlay();
  EXPECT_EQ(15, picture.x);
  EXPECT_EQ(140, picture.width);
  EXPECT_EQ(40, picture.height);
  // A refused update keeps the previous geometry as well.
  EXPECT_TRUE(field->update(15, 16, 0, 40, ""));
  EXPECT_EQ(140, field->getWidth());
}

TEST_F(TextFieldTest, TheCompositionIsShownUntilCommitted) {
  ASSERT_FALSE(field->update(0, 0, 200, 24, ""));
  compose("\xE3\x81\x8B");
  EXPECT_EQ("\xE3\x81\x8B", field->getEdit().getComposition());
  EXPECT_EQ("", field->getText());
  key(SDLK_RETURN);  // the input method's Enter
  // This Enter belongs to the input method and commits nothing by itself; only the text event that
  // follows changes the field.
  EXPECT_TRUE(changes.empty());
  text("\xE3\x81\x8B");
  EXPECT_EQ("", field->getEdit().getComposition());
  EXPECT_EQ("\x82\xA9", field->getText());
}

TEST_F(TextFieldTest, TextInputRunsWhileTheFieldIsShown) {
  EXPECT_FALSE(CTextInput::isActive());
  ASSERT_FALSE(field->update(0, 0, 100, 20, ""));
  EXPECT_TRUE(CTextInput::isActive());
  auto second = std::make_unique<CTextField>(window.getHandle(), kCharsetUtf8);
  ASSERT_FALSE(second->update(0, 30, 100, 20, ""));
  field.reset();
  // Text input stays active while any field is shown and stops when the last one goes, so the
  // count returns to 0.
  EXPECT_TRUE(CTextInput::isActive());
  second.reset();
  EXPECT_FALSE(CTextInput::isActive());
  EXPECT_EQ(0, CTextInput::count());
}
