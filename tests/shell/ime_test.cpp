/*
 * Tests CIme, a one-line text entry that takes typed UTF-8, stores it in the game's charset and
 * redraws the whole line through an IImeTextLayer on each change. RecordingTextLayer logs every
 * drawing call, and ImeTest opens a fresh CIme with it and records what onChange and onDecide
 * report. The inherited text, compose and key helpers send events to the window, and reachedGame
 * lists the messages the line lets through.
 */
#include "shell/ime.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_input.h"
#include "support/widget_window.h"

namespace {

// Writes down every call, with the style in force for appended text.
class RecordingTextLayer : public IImeTextLayer {
 public:
  void clearPage() override { calls.push_back("clear"); }
  void appendText(const char* text) override {
    // The prefix shows whether the underline bit was set, so a test can tell the composition from
    // the committed text.
    calls.push_back(((style & kStyleUnderline) != 0 ? "underlined:" : "text:") + std::string(text));
  }
  void newLine() override { calls.push_back("newline"); }
  int getStyle() override { return style; }
  void setStyle(int value) override { style = value; }

  // Tests expect 2 after every redraw, so CIme must put back whatever style it found after
  // underlining.
  int style = 2;  // a shadow, which must survive
  std::vector<std::string> calls;
};

class ImeTest : public WidgetWindowTest {
 public:
  // Each call replaces the previous CIme; the callbacks are set after open and the log is cleared,
  // so only refreshes caused by later input are seen.
  void open(int kind, const std::string& initial = "") {
    ime = std::make_unique<CIme>(window.getHandle(), kind);
    layer = std::make_shared<RecordingTextLayer>();
    ime->open(layer, initial);
    ime->setOnChange([this](const std::string& text) { changes.push_back(text); });
    ime->setOnDecide([this] {
      ++decides;
      EXPECT_FALSE(changes.empty());  // onChange came first
    });
    layer->calls.clear();
  }
  void TearDown() override {
    // The CIme goes first, before the base fixture tears down.
    ime.reset();
    WidgetWindowTest::TearDown();
  }
  // The last refresh: clear, text, composition, caret.
  std::vector<std::string> lastShown() const {
    const auto& calls = layer->calls;
    // Fewer than four calls are returned whole.
    if (calls.size() < 4) return calls;
    return std::vector<std::string>(calls.end() - 4, calls.end());
  }

  std::unique_ptr<CIme> ime;
  std::shared_ptr<RecordingTextLayer> layer;
  std::vector<std::string> changes;
  int decides = 0;
};

}  // namespace

// The same typed input must come out in each charset's bytes, and a refresh draws the text, an
// empty underlined composition and the caret.
TEST_F(ImeTest, TypedTextIsShownInTheGamesCodeWithTheCaret) {
  const struct {
    const char* name;
    int kind;
    const char* expected;
  } cases[] = {
      {"Shift_JIS", kCharsetShiftJis, "a\x82\xA0"},
      {"EUC-JP", kCharsetEucJp, "a\xA4\xA2"},
      {"UTF-8", kCharsetUtf8, "a\xE3\x81\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.kind);
    text("a");
    text("\xE3\x81\x82");
    EXPECT_EQ(c.expected, ime->getText());
    EXPECT_EQ((std::vector<std::string>{"clear", std::string("text:") + c.expected, "underlined:", "text:_"}),
              lastShown());
    EXPECT_EQ(c.expected, changes.back());
    EXPECT_EQ(2, layer->style);
  }
}

// A composition is drawn underlined in the game's charset; an empty one clears it, and committing
// the same text moves it into the line.
TEST_F(ImeTest, TheCompositionIsUnderlinedThenClearedByTheCommit) {
  open(kCharsetShiftJis, "ab");
  compose("\xE3\x81\x8B");  // か
  EXPECT_EQ((std::vector<std::string>{"clear", "text:ab", "underlined:\x82\xA9", "text:_"}), lastShown());
  compose("");
  EXPECT_EQ((std::vector<std::string>{"clear", "text:ab", "underlined:", "text:_"}), lastShown());
  compose("\xE3\x81\x8B");
  text("\xE3\x81\x8B");
  EXPECT_EQ((std::vector<std::string>{"clear", "text:ab\x82\xA9", "underlined:", "text:_"}), lastShown());
  EXPECT_EQ("", ime->getComposition());
  EXPECT_EQ(2, layer->style);
}

TEST_F(ImeTest, BackspaceRemovesWholeCharacters) {
  const struct {
    const char* name;
    int kind;
    const char* typed;
    const char* left;
  } cases[] = {
      {"two bytes in Shift_JIS", kCharsetShiftJis, "x\xE3\x82\xBD", "x"},   // ソ is 83 5C
      {"two bytes in EUC-JP", kCharsetEucJp, "x\xE3\x81\x82", "x"},
      {"three bytes in UTF-8", kCharsetUtf8, "x\xE3\x81\x82", "x"},
      {"four bytes in UTF-8", kCharsetUtf8, "x\xF0\x9F\x98\x80", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.kind);
    text(c.typed);
    key(SDLK_BACKSPACE);
    EXPECT_EQ(c.left, ime->getText());
    key(SDLK_BACKSPACE);
    key(SDLK_BACKSPACE);  // on empty text
    EXPECT_EQ("", ime->getText());
  }
}

// Return reports the text, then decides; from then on every message passes and the text no longer
// changes.
TEST_F(ImeTest, EnterReportsThenDecidesThenLetsEverythingPass) {
  open(kCharsetShiftJis, "name");
  reachedGame.clear();
  key(SDLK_BACKSPACE);
  text("E");
  // Only the key's release goes on: the line took the press and the text.
  EXPECT_EQ(std::vector<CWindowMessage::Kind>{CWindowMessage::Kind::KeyUp}, reachedGame);
  key(SDLK_RETURN);
  EXPECT_EQ(1, decides);
  EXPECT_TRUE(ime->isDecided());
  EXPECT_EQ("namE", changes.back());
  const size_t changesAtDecide = changes.size();
  reachedGame.clear();
  key(SDLK_RETURN);
  key(SDLK_BACKSPACE);
  text("z");
  EXPECT_EQ(1, decides);
  EXPECT_EQ(changesAtDecide, changes.size());
  EXPECT_EQ("namE", ime->getText());
  // Two key presses and releases plus one text message give 5.
  EXPECT_EQ(5u, reachedGame.size());
}

// While a composition is open, Backspace and Return neither edit nor decide.
TEST_F(ImeTest, KeysDuringACompositionBelongToTheInputMethod) {
  open(kCharsetShiftJis, "ab");
  compose("k");
  key(SDLK_BACKSPACE);
  key(SDLK_RETURN);
  EXPECT_EQ("ab", ime->getText());
  EXPECT_EQ(0, decides);
}

TEST_F(ImeTest, ACharacterTheCodeCannotHoldIsRefusedWithOneReport) {
  std::vector<int> reports;
  typed_text::setRefusalReporter([&reports](int n) { reports.push_back(n); });
  open(kCharsetShiftJis);
  // The literal is split because b is a hex digit and would otherwise join the last escape.
  text("a\xEA\xB0\x80\xF0\x9F\x98\x80" "b");
  // Clearing the reporter keeps later tests from writing into this test's vector.
  typed_text::setRefusalReporter(nullptr);
  EXPECT_EQ("ab", ime->getText());
  // The two characters that cannot be held are reported together as one count of 2.
  EXPECT_EQ(std::vector<int>{2}, reports);
}

// 1021 bytes leave room for one two-byte character but not for a three-byte one, so Shift_JIS and
// EUC-JP reach 1023 while UTF-8 stays at 1021; then "yz" fills UTF-8 to 1023 and adds nothing to a
// full line.
TEST_F(ImeTest, TheTextStopsAt1023BytesOnAWholeCharacter) {
  for (const int kind : {kCharsetShiftJis, kCharsetEucJp, kCharsetUtf8}) {
    SCOPED_TRACE(kind);
    open(kind, std::string(1021, 'x'));
    text("\xE3\x81\x82\xE3\x81\x82");
    const size_t expected = kind == kCharsetUtf8 ? 1021u : 1023u;
    EXPECT_EQ(expected, ime->getText().size());
    text("yz");
    EXPECT_EQ(std::min<size_t>(1023u, expected + 2), ime->getText().size());
  }
}

// With no layer, input passes to the game and no change is reported.
TEST_F(ImeTest, WithoutATextLayerNothingHappensAndMessagesPass) {
  ime = std::make_unique<CIme>(window.getHandle(), kCharsetShiftJis);
  ime->open(nullptr, "x");
  ime->setOnChange([this](const std::string& text) { changes.push_back(text); });
  reachedGame.clear();
  text("a");
  EXPECT_EQ(1u, reachedGame.size());
  EXPECT_TRUE(changes.empty());
}

// Text input runs from open until close or destruction.
TEST_F(ImeTest, TextInputRunsWhileTheLineIsOpen) {
  EXPECT_FALSE(CTextInput::isActive());
  open(kCharsetShiftJis);
  EXPECT_TRUE(CTextInput::isActive());
  ime->close();
  EXPECT_FALSE(CTextInput::isActive());
  open(kCharsetShiftJis);
  ime.reset();
  EXPECT_FALSE(CTextInput::isActive());
}
