// Text from files, slots and the network shown on a terminal or in a title
// bar: control bytes are shown as "\xNN", every character of the game's
// codes stays as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/shown_text.h"

namespace {

// Each case runs escapeControls with its own encoding flag. With utf8 false, Shift_JIS trail bytes
// 5C and 7E stay as they are. Read as UTF-8, the same lead bytes are shown as escapes, while a
// following 5C stays as a plain backslash.
TEST(ShownTextTest, ControlBytesAreShownAndTextStaysReadable) {
  // utf8 chooses how multibyte characters are read; keepLineFeeds leaves each "\n" as it is.
  struct Case {
    const char* what;
    std::string text;
    bool utf8;
    bool keepLineFeeds;
    std::string shown;
  };
  // The NUL case builds its string with an explicit length of 8, since a C string would end at the
  // NUL.
  const Case cases[] = {
      {"a terminal title sequence", "a\x1b]0;owned\x07z", true, false, "a\\x1B]0;owned\\x07z"},
      {"a screen clear", "\x1b[2J\x1b[H", false, false, "\\x1B[2J\\x1B[H"},
      {"carriage return, tab, NUL, DEL", std::string("a\rb\tc\0d\x7f", 8), true, false, "a\\x0Db\\x09c\\x00d\\x7F"},
      {"line feeds escaped", "one\ntwo\n", true, false, "one\\x0Atwo\\x0A"},
      {"line feeds kept", "one\ntwo\n", true, true, "one\ntwo\n"},
      {"UTF-8 Japanese", "ゲームブ「題名」", true, false, "ゲームブ「題名」"},
      {"Shift_JIS with trail bytes 5C and 7E", "\x83\x5c\x95\x5c\x83\x7e", false, false, "\x83\x5c\x95\x5c\x83\x7e"},
      {"Shift_JIS half-width kana before a kanji", "\xc2\x88\x9f", false, false, "\xc2\x88\x9f"},
      {"UTF-8 C1 CSI", "a\xc2\x9b" "2Jb", true, false, "a\\xC2\\x9B2Jb"},
      {"UTF-8 no-break space (no control)", "a\xc2\xa0z", true, false, "a\xc2\xa0z"},
      {"bytes that are no UTF-8 are shown", "\x96\x5c", true, false, "\\x96\\"},
      {"Shift_JIS written into UTF-8 text", "a\x82\xcdz\x83\x5c", true, false, "a\\x82\\xCDz\\x83\\"},
      {"an overlong slash", "\xc0\xaf", true, false, "\\xC0\\xAF"},
      {"a surrogate", "\xed\xa0\x80", true, false, "\\xED\\xA0\\x80"},
      {"a character cut short at the end", "x\xe3\x81", true, false, "x\\xE3\\x81"},
      {"a four-byte character stays", "\xf0\x9f\x8e\xae", true, false, "\xf0\x9f\x8e\xae"},
      {"backslash stays", "C:\\game\\x1B", true, false, "C:\\game\\x1B"},
  };
  // The case's description names the failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown, escapeControls(c.text, c.utf8, c.keepLineFeeds)) << c.what;
  }
}

TEST(ShownTextTest, StandardErrorShowsControlBytesAndKeepsItsLines) {
  // A false result is success here, as in the other tests, which treat true as a failure.
  ASSERT_FALSE(escapeStandardError());
  ASSERT_FALSE(escapeStandardError()) << "a second call keeps the stream";
  ::testing::internal::CaptureStderr();
  // The title sequence in the formatted argument is shown as escapes, while the line feed stays,
  // as standard error keeps its lines.
  std::fprintf(stderr, "boot script %s not found\n", "main\x1b]0;owned\x07.iet");
  std::fputs("second\rline\n", stderr);
  // A write with no line feed after it still reaches the captured text escaped.
  std::fwrite("\x1b[31m", 1, 5, stderr);
  EXPECT_EQ("boot script main\\x1B]0;owned\\x07.iet not found\nsecond\\x0Dline\n\\x1B[31m",
            ::testing::internal::GetCapturedStderr());
}

}  // namespace
