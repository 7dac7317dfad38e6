/*
 * Tests how CTextLayer breaks text into lines on pages built by makePage, mostly a 10 x 3 area of
 * 10-pixel characters. Text goes in through addText, which returns the number of characters placed
 * or a negative status and sets rest to the first byte it did not place. appendText returns the
 * count of characters placed. Each case reads the layout back through linesOf, getLines and
 * getCharCount. Other tests cover overflow onto a fresh page, units that can never fit, how bytes
 * are cut into blocks per charset, a bracket whose indentation a wrap drops, and the default
 * prohibited sets.
 */
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "text/text_layer.h"
#include "text_layer_fixtures.h"

using text_fixtures::charactersOf;
using text_fixtures::linesOf;
using text_fixtures::makePage;

namespace {

// One row of the table. It holds the text, whether closing marks may hang past the right edge, the
// bracket pairs and range given to setIndent, the lines linesOf must show, and the status addText
// returns. The count is of characters, so a line feed does not count, as "あ\n。" giving 2 shows.
struct BreakCase {
  const char* name;
  std::string text;
  bool hung;
  std::map<std::string, std::string> indent;
  int indentRange;
  std::vector<std::string> lines;
  int status;
};

// A 10 x 3 character area of 10-pixel characters.
TEST(LineBreaking, TableOfTenByThreeArea) {
  // The opening and closing marks handed to setIndent by the indentation cases.
  const std::map<std::string, std::string> brackets{{"「", "」"}};
  const std::vector<BreakCase> cases = {
      {"a full line wraps", "あいうえおかきくけこさ", true, {}, 0, {"あいうえおかきくけこ", "さ"}, 11},
      {"an opening bracket goes along", "あいうえおかきくけ「こ", true, {}, 0, {"あいうえおかきくけ", "「こ"}, 11},
      {"a full stop hangs", "あいうえおかきくけこ。さ", true, {}, 0, {"あいうえおかきくけこ。", "さ"}, 12},
      {"without hanging the full stop pulls down", "あいうえおかきくけこ。", false, {}, 0,
       {"あいうえおかきくけ", "こ。"}, 11},
      {"a second closing mark after a hung one pulls down", "あいうえおかきくけこ。」", true, {}, 0,
       {"あいうえおかきくけ", "こ。」"}, 12},
      {"after a line feed a full stop begins the line", "あ\n。", true, {}, 0, {"あ", "。"}, 2},
      {"a word is never split", "あいうえおかきくabc", true, {}, 0, {"あいうえおかきく", "abc"}, 11},
      {"a word after a full line wraps unclassified", "あいうえおかきくけこabc", true, {}, 0,
       {"あいうえおかきくけこ", "abc"}, 13},
      {"words and spaces are separate blocks", "abc def", true, {}, 0, {"abc def"}, 7},
      {"the fourth line overflows", std::string(31 * 3, '\0'), true, {}, 0, {}, -2},
      {"an indentation after the bracket", "あ「いうえおかきくけこさ」しすせそたちつてと", true, brackets, 0,
       {"あ「いうえおかきくけ", "_こさ」しすせそた", "ちつてと"}, 22},
      {"an opening bracket out of range does not indent", "あいうえ「おかきくけこさ」", true, brackets, 3,
       {"あいうえ「おかきくけ", "こさ」"}, 13},
      {"a spacer with an opening bracket is not carried round after round", "あいうえおかきく「けこ『さ", true,
       brackets, 0, {"あいうえおかきく「け", "_こ", "_『"}, -2},
      {"a line left with only a spacer gives up the indentation", "あいうえおかきく「け\nab", true, brackets, 0,
       {"あいうえおかきく「け", "ab"}, 12},
      {"a full stop pulled down behind an indentation that finds no room below keeps its place",
       "あいうえおかきく「け。。", true, brackets, 0, {"あいうえおかきく「け。", "_"}, -2},
  };
  // Cases are taken by value because the branch below rewrites the text and expected lines of one
  // of them.
  for (BreakCase c : cases) {
    SCOPED_TRACE(c.name);
    // A text starting with a NUL byte is rebuilt as 31 あ, with three full lines of ten expected.
    // 30 fit, the 31st would need a fourth line, and the status is -2.
    if (c.text[0] == '\0') {
      c.text.clear();
      for (int i = 0; i < 31; ++i) c.text += "あ";
      c.lines.assign(3, "");
      for (auto& line : c.lines)
        for (int i = 0; i < 10; ++i) line += "あ";
    }
    auto page = makePage(10, 3, 10, c.hung);
    // With a range of 3, the 「 of the out-of-range case is the fifth character and starts no
    // indentation.
    page.layer->setIndent(c.indent, c.indentRange, false);
    const char* rest = nullptr;
    const int status = page.layer->addText(c.text.c_str(), &rest);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(linesOf(*page.layer, charactersOf(c.text)), c.lines);
    int onPage = 0;
    for (const auto& line : page.layer->getLines())
      for (const auto& block : line->blocks) onPage += static_cast<int>(block->chars.size());
    EXPECT_EQ(onPage, page.layer->getCharCount()) << "every counted character is on the page";
    // Whatever did not fit starts where the placed text ends: nothing lost,
    // nothing repeated.
    if (status < 0) {
      ASSERT_NE(rest, nullptr);
      // The characters from the start of the text up to rest must be exactly those on the page.
      EXPECT_EQ(static_cast<int>(charactersOf(std::string(c.text.c_str(), rest)).size()), onPage);
    }
  }
}

// 35 characters of 3 bytes each in UTF-8. 30 fill the page, so rest lies 90 bytes in and 5
// characters remain.
TEST(LineBreaking, OverflowLeavesTheRestForTheNextPage) {
  auto page = makePage(10, 3);
  std::string text;
  for (int i = 0; i < 35; ++i) text += i % 2 == 0 ? "あ" : "い";
  const char* rest = nullptr;
  EXPECT_EQ(page.layer->addText(text.c_str(), &rest), CTextLayer::kOverflow);
  EXPECT_EQ(page.layer->getCharCount(), 30);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest - text.c_str(), 30 * 3);
  // Adding the rest again on the full page fails the same way.
  const char* again = nullptr;
  // On a full page nothing is placed, and rest comes back equal to what was passed.
  EXPECT_EQ(page.layer->addText(rest, &again), CTextLayer::kOverflow);
  EXPECT_EQ(again, rest);
  EXPECT_EQ(page.layer->getCharCount(), 30);
  page.layer->clearPage();
  // Without a rest pointer addText only returns the count. After clearPage the 5 leftovers fit on
  // one line.
  EXPECT_EQ(page.layer->addText(rest), 5);
  EXPECT_EQ(linesOf(*page.layer, charactersOf(rest)), (std::vector<std::string>{"あいあいあ"}));
}

// kTooWide differs from kOverflow. Nothing at all is placed, rest stays at the start, and the
// trailing あ, which alone would fit, is never reached.
TEST(LineBreaking, UnitsThatCanNeverFitAreDropped) {
  struct Case {
    const char* name;
    int size;
    std::string text;
  };
  for (const Case& c : {Case{"a word wider than the area", 10, "abcdefghijk"},
                        Case{"a character taller than the area", 40, "あ"}}) {
    SCOPED_TRACE(c.name);
    auto page = makePage(10, 3);
    page.layer->getProperty().size = static_cast<uint8_t>(c.size);
    const std::string text = c.text + "あ";
    const char* rest = nullptr;
    // Also on an empty page: waiting for a new one would never help.
    EXPECT_EQ(page.layer->addText(text.c_str(), &rest), CTextLayer::kTooWide);
    EXPECT_EQ(rest, text.c_str());
    EXPECT_EQ(page.layer->getCharCount(), 0);
    EXPECT_TRUE(page.layer->getLines()[0]->blocks.empty());
  }
  // A ruby row that makes the block taller than the area.
  auto page = makePage(10, 1);
  page.layer->getProperty().rubysize = 5;
  EXPECT_EQ(page.layer->addUnit("あ", "い"), CTextLayer::kTooWide);
}

// "abc de 12" gives abc, a space, de, a space, then 1 and 2 alone, so digits are not joined into a
// word. 1500 letters are cut into blocks of 1023 and 477.
TEST(LineBreaking, UnitCutting) {
  struct Case {
    const char* name;
    int charset;
    std::string text;
    std::vector<int> blockSizes;  // body characters per block
  };
  const std::string letters(1500, 'a');
  const std::vector<Case> cases = {
      {"words, a space and digits", 2, "abc de 12", {3, 1, 2, 1, 1, 1}},
      {"a 1,500-letter run", 2, letters, {1023, 477}},
      {"UTF-8 characters", 2, "あaい", {1, 1, 1}},
      {"CP932 characters", 0, "\x82\xa0" "a\x82\xa2", {1, 1, 1}},
      {"a CP932 lead byte at the end", 0, "a\x82", {1, 1}},
      {"a UTF-8 lead byte cut short", 2, "a\xe3\x81", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Charset 2 reads UTF-8 and 0 reads CP932. A lone CP932 lead byte or a cut UTF-8 sequence
    // still yields one-character blocks: "a\xe3\x81" gives three.
    auto page = makePage(2000, 1, 10, true, c.charset, 64, 64);
    EXPECT_EQ(page.layer->appendText(c.text.c_str()),
              static_cast<int>(std::accumulate(c.blockSizes.begin(), c.blockSizes.end(), 0)));
    std::vector<int> sizes;
    for (const auto& block : page.layer->getLines()[0]->blocks) sizes.push_back(static_cast<int>(block->chars.size()));
    EXPECT_EQ(sizes, c.blockSizes);
  }
}

TEST(LineBreaking, ClosingBracketWhoseIndentationAWrapDropped) {
  auto page = makePage(10, 3);
  page.layer->setIndent({{"「", "」"}}, 0, false);
  // 「 as the tenth character: the indentation is the whole width, so the
  // wrap that the closing bracket itself causes drops it.
  EXPECT_EQ(page.layer->appendText("あいうえおかきくけ「」こ"), 12);
  // Both indentation lists end empty, so no pending closer or width is carried into later lines.
  EXPECT_TRUE(page.layer->getIndentClosers().empty());
  EXPECT_TRUE(page.layer->getIndentWidths().empty());
  EXPECT_EQ(linesOf(*page.layer, charactersOf("あいうえおかきくけ「」こ")),
            (std::vector<std::string>{"あいうえおかきくけ", "「」こ"}));
}

TEST(LineBreaking, DefaultProhibitedSetsFollowTheCharset) {
  auto page = makePage(10, 3);
  EXPECT_EQ(page.layer->getLineStartProhibited().count("。"), 1u);
  EXPECT_EQ(page.layer->getLineEndProhibited().count("「"), 1u);
  page.layer->setCharset(0);
  EXPECT_EQ(page.layer->getLineStartProhibited().count("\x81\x42"), 1u);  // 。 in CP932
  EXPECT_EQ(page.layer->getLineEndProhibited().count("\x81\x75"), 1u);    // 「
  EXPECT_EQ(page.layer->getLineStartProhibited().size(), 26u);
  page.layer->setCharset(1);
  EXPECT_EQ(page.layer->getLineStartProhibited().size(), 10u);
  EXPECT_EQ(page.layer->getLineEndProhibited().size(), 3u);
  // The first set replaces the line-start set outright. An empty second set leaves the line-end
  // set at its 3 entries.
  page.layer->setProhibitChars({"x"}, {});
  EXPECT_EQ(page.layer->getLineStartProhibited(), (std::set<std::string>{"x"}));
  EXPECT_EQ(page.layer->getLineEndProhibited().size(), 3u);
}

}  // namespace
