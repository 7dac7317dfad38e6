/*
 * Checks how typed UTF-8 reaches the game's character code and how a line editor holds it.
 * typed_text::withoutControls strips control characters first. CCharsetConverter::fromUtf8 in
 * REFUSE mode then converts to Shift_JIS, EUC-JP or UTF-8, leaving out and counting whatever that
 * code cannot hold. The typed_text step helpers find character starts from lead bytes. CLineEdit
 * builds on them: it caps text at typed_text::kMaxBytes without splitting a character, moves and
 * deletes by whole characters, and leaves keys to an input-method composition until commit. A
 * reporter hook gets one count per commit that refuses something.
 */
#include "shell/line_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/charset_converter.h"
#include "platform/virtual_keys.h"

namespace {

const std::string kA = "\xE3\x81\x82";           // あ typed
const std::string kSjisA = "\x82\xA0";           // あ in Shift_JIS
const std::string kEucA = "\xA4\xA2";            // あ in EUC-JP
const std::string kEmoji = "\xF0\x9F\x98\x80";   // U+1F600, beyond CP932
const std::string kHangul = "\xEA\xB0\x80";      // U+AC00, beyond CP932

// Installs a refusal reporter that appends each count to reports while the object lives. The
// destructor clears the hook because the lambda captures this and would point at a destroyed
// object in later tests.
class RefusalLog {
 public:
  RefusalLog() {
    typed_text::setRefusalReporter([this](int n) { reports.push_back(n); });
  }
  ~RefusalLog() { typed_text::setRefusalReporter(nullptr); }
  std::vector<int> reports;
};

}  // namespace

TEST(TypedText, EachCharacterBecomesTheGamesCodeOrIsRefused) {
  struct Case {
    const char* name;
    std::string typed;
    int kind;
    std::string expected;
    int refused;
  };
  // Refused counts are per character, not per byte: the emoji and the Hangul syllable give 2
  // although they span 7 bytes. Tabs, CR, LF and DEL are stripped before conversion and so add
  // nothing to the count.
  const Case cases[] = {
      {"あ in Shift_JIS", kA, kCharsetShiftJis, kSjisA, 0},
      {"あ in EUC-JP", kA, kCharsetEucJp, kEucA, 0},
      {"あ in UTF-8", kA, kCharsetUtf8, kA, 0},
      {"a typed question mark is kept", "a?b", kCharsetShiftJis, "a?b", 0},
      {"what CP932 cannot hold is left out, not made a question mark", "x" + kEmoji + kHangul + "y",
       kCharsetShiftJis, "xy", 2},
      {"EUC-JP refuses the same", kHangul, kCharsetEucJp, "", 1},
      {"UTF-8 holds everything", kHangul + kEmoji, kCharsetUtf8, kHangul + kEmoji, 0},
      {"controls and DEL are dropped without a count", "a\tb\x7F" "c\r\n", kCharsetShiftJis, "abc", 0},
      {"C1 controls are dropped too", "a\xC2\x85" "b", kCharsetUtf8, "ab", 0},
      {"bytes that are no UTF-8 are refused", "a\xFF" "b", kCharsetUtf8, "ab", 1},
      {"the CP932 wave dash survives", "\xEF\xBD\x9E", kCharsetShiftJis, "\x81\x60", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 99, so a converter that never writes the count fails the check instead of passing
    // by chance with zero.
    size_t refused = 99;
    EXPECT_EQ(c.expected, CCharsetConverter::fromUtf8(typed_text::withoutControls(c.typed), c.kind,
                                                      CCharsetConverter::REFUSE, &refused));
    EXPECT_EQ(static_cast<size_t>(c.refused), refused);
  }
}

TEST(TypedText, CharacterStepsFollowTheLeadBytesOfTheCode) {
  // Bytes: a at 0, the two-byte あ at 1 and 2, b at 3. Stepping back from 3 lands on 1, and
  // stepping forward from 1 lands on 3.
  const std::string sjis = "a" + kSjisA + "b";
  EXPECT_EQ(1u, typed_text::previousCharacter(sjis, 3, kCharsetShiftJis));
  EXPECT_EQ(3u, typed_text::nextCharacter(sjis, 1, kCharsetShiftJis));
  const std::string utf8 = "a" + kA + kEmoji;
  // The UTF-8 string is 8 bytes (1 + 3 + 4). Back from 8 reaches the emoji's start at 4, and back
  // from 4 reaches あ at 1.
  EXPECT_EQ(4u, typed_text::previousCharacter(utf8, utf8.size(), kCharsetUtf8));
  EXPECT_EQ(1u, typed_text::previousCharacter(utf8, 4, kCharsetUtf8));
  // A trail byte that looks like ASCII ("ソ" is 83 5C) is not a character.
  const std::string so = "\x83\x5C";
  EXPECT_EQ(0u, typed_text::previousCharacter(so, 2, kCharsetShiftJis));
  // With a 2-byte limit only the a fits, since あ would end at byte 3; a limit of 3 keeps all three
  // bytes.
  EXPECT_EQ(1u, typed_text::wholeCharactersWithin("a" + kSjisA, 2, kCharsetShiftJis));
  EXPECT_EQ(3u, typed_text::wholeCharactersWithin("a" + kSjisA, 3, kCharsetShiftJis));
}

TEST(LineEdit, HoldsAtMost1023BytesAndNeverSplitsACharacter) {
  struct Case {
    const char* name;
    int kind;
    std::string character;  // typed
    size_t bytes;           // in the game's code
  };
  const Case cases[] = {
      {"Shift_JIS", kCharsetShiftJis, kA, 2},
      {"EUC-JP", kCharsetEucJp, kA, 2},
      {"UTF-8", kCharsetUtf8, kA, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t lead = 0; lead < 3; ++lead) {
      CLineEdit edit(c.kind);
      edit.commit(std::string(lead, 'x'));
      std::string many;
      for (int i = 0; i < 600; ++i) many += c.character;
      edit.commit(many);
      // Only whole characters fill the room left after the lead bytes. Example: UTF-8 with lead 1
      // has 1022 bytes of room, which holds 340 characters of 3 bytes, so the text is 1021 bytes
      // in all.
      const size_t room = typed_text::kMaxBytes - lead;
      EXPECT_EQ(lead + room / c.bytes * c.bytes, edit.getText().size());
      EXPECT_LE(edit.getText().size(), typed_text::kMaxBytes);
      // Full: more typing changes nothing, but single bytes still fit.
      const size_t before = edit.getText().size();
      edit.commit(c.character);
      EXPECT_EQ(before, edit.getText().size());
    }
  }
  CLineEdit edit(kCharsetShiftJis);
  std::string tooLong(1022, 'x');
  tooLong += kSjisA;
  // 1022 bytes plus a 2-byte character would be 1024, so setText drops the whole character rather
  // than keep its lead byte; one ASCII byte still fits afterwards.
  edit.setText(tooLong);
  EXPECT_EQ(std::string(1022, 'x'), edit.getText());
  edit.commit("y");
  EXPECT_EQ(1023u, edit.getText().size());
}

TEST(LineEdit, EditingKeysMoveAndDeleteWholeCharacters) {
  struct Case {
    const char* name;
    int kind;
    std::string two;    // a two-byte character in the code
    std::string three;  // a three-byte one, or another two-byte one
  };
  const Case cases[] = {
      {"Shift_JIS", kCharsetShiftJis, kSjisA, "\x83\x5C"},
      {"UTF-8", kCharsetUtf8, "\xC3\xA9", kA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLineEdit edit(c.kind);
    edit.setText("a" + c.two + c.three);
    EXPECT_TRUE(edit.editKey(kVkBack, 0));
    EXPECT_EQ("a" + c.two, edit.getText());
    EXPECT_TRUE(edit.editKey(kVkBack, 0));
    EXPECT_EQ("a", edit.getText());
    edit.setText("a" + c.two + c.three);
    edit.editKey(kVkHome, 0);
    edit.editKey(kVkRight, 0);
    EXPECT_EQ(1u, edit.getCaret());
    edit.editKey(kVkDelete, 0);
    EXPECT_EQ("a" + c.three, edit.getText());
    edit.editKey(kVkEnd, 0);
    edit.editKey(kVkLeft, 0);
    edit.commit("b");
    EXPECT_EQ("ab" + c.three, edit.getText());
    // At the ends nothing breaks.
    edit.editKey(kVkHome, 0);
    // At the start and at the end these keys are still reported as handled, though nothing
    // changes.
    EXPECT_TRUE(edit.editKey(kVkBack, 0));
    EXPECT_TRUE(edit.editKey(kVkLeft, 0));
    edit.editKey(kVkEnd, 0);
    EXPECT_TRUE(edit.editKey(kVkDelete, 0));
    EXPECT_EQ("ab" + c.three, edit.getText());
  }
}

TEST(LineEdit, TheCompositionOwnsTheKeysUntilItIsCommitted) {
  CLineEdit edit(kCharsetShiftJis);
  edit.setText("ab");
  edit.setComposition(kA);
  // A non-empty composition makes editKey decline the key and leave the text alone. After commit
  // the composition is empty and the converted text lands after ab.
  EXPECT_FALSE(edit.editKey(kVkBack, 0));
  EXPECT_EQ("ab", edit.getText());
  edit.commit(kA);
  EXPECT_EQ("", edit.getComposition());
  EXPECT_EQ("ab" + kSjisA, edit.getText());
  EXPECT_FALSE(edit.editKey('A', 0));
}

TEST(LineEdit, OneReportPerCommitCountsTheRefusedCharacters) {
  RefusalLog log;
  CLineEdit edit(kCharsetShiftJis);
  // commit returns the refused count of that call. The later commit of b refuses nothing and adds
  // no report.
  EXPECT_EQ(2, edit.commit(kEmoji + "a" + kHangul));
  edit.commit("b");
  EXPECT_EQ("ab", edit.getText());
  EXPECT_EQ(std::vector<int>{2}, log.reports);
}
