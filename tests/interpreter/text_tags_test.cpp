// The message-text, font and text-tween tags on the real message layer
// (IPAGothic through the default face's alias: 24-pixel full-width
// characters): pages that overflow into the next, ruby, links, layers,
// glyphs, line-breaking rules, and the records a saved page is rebuilt from.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/tween.h"
#include "display/tween_registry.h"
#include "interpreter/orvenda.h"
#include "support/scenario_harness.h"
#include "text/linkable_text_layer.h"

namespace {

// One line of three 24-pixel characters, no ruby row: a page of three.
const char* const kPageOfThree = "[font width=72 height=30 rubysize=0]\n";

// Fixture for the text tests: each test boots a script through start, then inspects the current
// message layer, the save data's per-layer tag history, the caret's injected tags and the log. The
// history, injected and log helpers flatten tags to short strings so a whole page can be compared
// in one expectation.
class TextTagsTest : public TweenScenarioHarness {
 protected:

  // Boots a game whose main script is `text` and runs its first frame.
  void start(const std::string& text) {
    // boot returns false on success. A fatal assertion here only leaves this helper, so the
    // calling test goes on unless it checks status itself.
    ASSERT_FALSE(boot(script("main.iet", text)));
    frame();
  }

  // Always the stage's current message layer, so after a [chgmsg] it points at the new layer, not
  // the one the test began on.
  std::shared_ptr<CLinkableTextLayer> text() const { return orvenda->stageMessageLayer(); }

  // The current layer's history as "name" or "print:data" lines.
  std::vector<std::string> history() const {
    std::vector<std::string> out;
    // Keyed by orvenda->messageLayer, so the history read is the one of whichever layer is current
    // when the helper runs.
    for (const CScriptBlock& tag : orvenda->saveData->textTagHistory[orvenda->messageLayer]) {
      // Only print keeps its data; every other tag is reduced to its name, so attribute changes on
      // font or link tags do not show in these comparisons.
      out.push_back(tag.name == "print" ? "print:" + tag.attributes.get("data") : tag.name);
    }
    return out;
  }

  std::vector<std::string> injected() const {
    std::vector<std::string> out;
    // caret.injected holds the tags queued to run before the script goes on; an overflow puts the
    // click wait and the rest of the cut line here.
    for (const CScriptBlock& tag : orvenda->caret.injected) {
      out.push_back(tag.name == "print" ? "print:" + tag.attributes.get("data") : tag.name);
    }
    return out;
  }

  // The log lines (without trace lines) that contain `part`.
  std::vector<std::string> logLinesWith(const std::string& part) {
    std::vector<std::string> out;
    // Every test that wants only its own lines calls takeLog just before the frame, so lines read
    // here are the ones gathered since the last take. A second call straight after sees none of
    // them again.
    for (const std::string& line : takeLog()) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  // s.overflowed is set when a page overflows; the overflow test checks that a later page does not
  // reset it.
  int overflowed() { return orvenda->variables->getInt("s.overflowed"); }
};

// A line of many pages names each page by where its rest begins: the log
// grows with the line, not with its square.
TEST_F(TextTagsTest, EachPageOfALongLineIsNamedByItsOpeningNotByTheWholeRest) {
  // 400 repeats of five characters: 2000 characters in one script line.
  std::string line;
  for (int i = 0; i < 400; ++i) line += "あいうえお";
  orvenda->debugLevel = 2;
  // width 240 / 24 = 10 characters per line, and height 30 holds a single line, so the line spans
  // 200 pages. Only the first frame runs, so only one overflow is logged.
  start("[font width=240 height=30 rubysize=0]\n" + line + "\n[stop]\n");
  const std::vector<std::string> full = logLinesWith("メッセージレイヤーがあふれました。");
  ASSERT_EQ(full.size(), 1u);
  // A page holds ten characters, so the rest begins with
  // "あ"; its first 24 characters are named.
  EXPECT_NE(full[0].find("(あいうえおあいうえおあいうえおあいうえおあいうえ...)"), std::string::npos) << full[0];
  // The unnamed rest is 1990 characters, 5970 bytes in UTF-8. A line under 400 bytes proves only a
  // short prefix of the rest was written, not the whole of it.
  EXPECT_LT(full[0].size(), 400u);
}

TEST_F(TextTagsTest, OverflowWaitsForAClickAndGoesOnOnANewPage) {
  // Script lines do not break text lines: ＡＢＣＤＥＦＧ (7) and あいう (3) fill the ten places of the one
  // line, and えおかきくけこ (7) is what overflows.
  start(std::string("[font width=240 height=30 rubysize=0]\n") +
        "ＡＢＣＤＥＦＧ\n"
        "あいうえおかきくけこ\n"
        "[stop]\n");
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  EXPECT_EQ(text()->getCharCount(), 10);
  EXPECT_EQ(history(), (std::vector<std::string>{"font", "print:ＡＢＣＤＥＦＧ", "print:あいう"}))
      << "the history holds only what the page shows";
  EXPECT_EQ(overflowed(), 1);
  // The page keeps only what fits. The rest is queued after an [rp], so the click wait comes
  // before the rest is printed.
  EXPECT_EQ(injected(), (std::vector<std::string>{"rp", "print:えおかきくけこ"})) << "the click wait ran first";
  EXPECT_EQ(logLinesWith("メッセージレイヤーがあふれました。").size(), 1u);

  click();
  EXPECT_EQ(status(), COrvenda::STOP);
  // The new page holds exactly the seven queued characters, えおかきくけこ.
  EXPECT_EQ(text()->getCharCount(), 7);
  EXPECT_EQ(history(), (std::vector<std::string>{"print:えおかきくけこ"}));
  ASSERT_EQ(orvenda->backLog->getEntries().size(), 1u) << "the full page went to the backlog";
  // The entry ends with the last print of the full page, the cut-short あいう, not the whole script
  // line.
  EXPECT_EQ(orvenda->backLog->getEntries()[0].back().attributes.get("data"), "あいう");
  EXPECT_EQ(overflowed(), 1) << "nothing resets the flag";
}

TEST_F(TextTagsTest, RubyBlockMovesWholeToTheNextPage) {
  // width 72 gives three places. Height 40 holds one 24-pixel row plus an 8-pixel ruby row. After
  // あい only one place is left, so the two-character base 漢字 cannot stay and the whole ruby block
  // goes to the next page.
  start(std::string("[font width=72 height=40 rubysize=8]\n") +
        "あい[ruby text=かんじ]漢字[/ruby]う\n"
        "[stop]\n");
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  EXPECT_EQ(text()->getCharCount(), 2) << "the base did not fit after あい";
  EXPECT_EQ(history(), (std::vector<std::string>{"font", "print:あい"}))
      << "the ruby belongs to the page that shows it";
  EXPECT_EQ(overflowed(), 1);

  click();
  EXPECT_EQ(status(), COrvenda::STOP);
  ASSERT_EQ(text()->getLines().size(), 1u);
  // Page two is one line of two blocks: the ruby block and the う after it.
  const auto& blocks = text()->getLines()[0]->blocks;
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]->chars.size(), 2u) << "漢字 is one block";
  // The ruby text かんじ is three characters over the two-character base.
  EXPECT_EQ(blocks[0]->rubyChars.size(), 3u);
  EXPECT_EQ(history(), (std::vector<std::string>{"ruby", "print:漢字", "/ruby", "print:う"}));
  EXPECT_FALSE(orvenda->rubyOpen);
}

TEST_F(TextTagsTest, UnitsThatFitNoPageAreDroppedOnce) {
  // 24-pixel characters in a 20-pixel-high area: not even an empty page
  // takes them, so nothing is queued again after the click.
  start(std::string("[font width=240 height=20 rubysize=0]\n") +
        "あいう\n"
        "[ruby text=かんじ]漢字[/ruby]\n"
        "[stop]\n");
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_TRUE(orvenda->caret.injected.empty());
  EXPECT_EQ(text()->getCharCount(), 0);
  EXPECT_EQ(logLinesWith("単体で一行に収まらない").size(), 2u);
  // Dropping a unit that fits no page is not an overflow: the flag stays 0 and no click wait is
  // set up.
  EXPECT_EQ(overflowed(), 0);
  EXPECT_FALSE(orvenda->rubyOpen);
  EXPECT_EQ(history(), (std::vector<std::string>{"font"})) << "nothing of the dropped ruby is recorded";
}

// A ruby wider than the message area is dropped; a save on that page
// brings the page back as it was, and text after the load is added, not
// taken as the base of a ruby left open.
TEST_F(TextTagsTest, APageWithATooWideRubyComesBackFromALoadAsItWas) {
  // width 120 gives five places, and the base 漢字漢字漢字 needs 6 × 24 = 144 pixels. The ruby is
  // dropped and only あ and い show: 2 × 24 = 48.
  start(std::string("[font width=120 height=30 rubysize=0]\n") +
        "あ[ruby text=かんじ]漢字漢字漢字[/ruby]い\n[stop]\n");
  ASSERT_EQ(status(), COrvenda::STOP);
  const int width = text()->getTextWidth();
  EXPECT_EQ(width, 48);
  EXPECT_EQ(text()->getCharCount(), 2);
  // A save and an immediate load make the page be rebuilt from the saved records alone. The layout
  // after the load is then compared with the one drawn live.
  orvenda->dispatchTag(CScriptBlock("save", "file", "ruby.dat"), false);
  orvenda->dispatchTag(CScriptBlock("load", "file", "ruby.dat"), false);
  EXPECT_FALSE(orvenda->rubyOpen);
  EXPECT_EQ(text()->getTextWidth(), width);
  EXPECT_EQ(text()->getCharCount(), 2);
  orvenda->dispatchTag(CScriptBlock("print", "data", "う"), false);
  // 72 = 3 × 24: う is appended to あい as plain text, which shows no ruby was left open by the
  // rebuild.
  EXPECT_EQ(text()->getTextWidth(), 72);
  EXPECT_EQ(text()->getCharCount(), 3);
}

// The backlog shows a page as the player saw it: a ruby dropped as too
// wide for the page is not in its entry, whatever the backlog's own page
// (here wider, and in the template's font when fonts are left out) would
// take. The fonts set inside the ruby stay.
TEST_F(TextTagsTest, ARubyDroppedAsTooWideIsNotInTheBacklog) {
  // The same scenario runs with includefont 0 and 1. TearDown and SetUp at the end of each pass
  // give the next pass a freshly booted fixture.
  for (const char* includeFont : {"0", "1"}) {
    SCOPED_TRACE(includeFont);
    start(std::string("[backlog includefont=") + includeFont + "]\n[font width=120 height=30 rubysize=0]\n" +
          "あ[ruby text=かんじ][font color=ff0000]漢字漢字漢字[/ruby]い\n[rp]\n[stop]\n");
    ASSERT_EQ(status(), COrvenda::STOP);
    ASSERT_EQ(orvenda->backLog->getEntries().size(), 1u);
    const auto& entry = orvenda->backLog->getEntries()[0];
    std::vector<std::string> tags;
    for (const CScriptBlock& tag : entry) {
      tags.push_back(tag.name == "print" ? "print:" + tag.attributes.get("data") : tag.name);
    }
    if (std::string(includeFont) == "1") {
      // Both fonts survive, the page's own and the [font color] inside the dropped ruby. Only the
      // ruby's text is missing.
      EXPECT_EQ(tags, (std::vector<std::string>{"font", "print:あ", "font", "print:い"}));
    } else {
      EXPECT_EQ(tags, (std::vector<std::string>{"print:あ", "print:い"}));
    }
    // Drawn on a page four times as wide, the entry still shows あい alone.
    orvenda->dispatchTag(CScriptBlock("font", "width", "480"), false);
    text()->clearPage();
    // The page is cleared first, so the count afterwards is what this one entry draws.
    orvenda->backLog->renderEntry(text(), {}, entry, false);
    EXPECT_EQ(text()->getCharCount(), 2);
    TearDown();
    SetUp();
  }
}

TEST_F(TextTagsTest, WhatAWideWordCutShortShowedIsRecorded) {
  // A three-place page: after あ only two places remain for the eight-letter word. Only あ shows and
  // is recorded, and the log names the word in parentheses.
  start(std::string(kPageOfThree) + "あaaaaaaaa\n[stop]\n");
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_EQ(text()->getCharCount(), 1);
  EXPECT_EQ(history(), (std::vector<std::string>{"font", "print:あ"}));
  EXPECT_EQ(logLinesWith("(aaaaaaaa)").size(), 1u);
}

TEST_F(TextTagsTest, UnmatchedAndNestedTagsAreLogged) {
  // Two openers and two closers for ruby, then a closer for chgmsg and one for font that have no
  // opener at all.
  start(
      "[ruby text=一]\n[ruby text=二]\n[/ruby]\n[/ruby]\n"
      "[/chgmsg]\n[/font]\n[stop]\n");
  const std::vector<std::string> log = takeLog();
  const auto has = [&log](const std::string& part) {
    int n = 0;
    for (const std::string& line : log) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  };
  // The second [ruby] is refused while the first is open; the expectation at the end shows the
  // first one's text is kept.
  EXPECT_EQ(has("[ruby] rubyタグは二重にできません。 (A [ruby] cannot stand inside another.)"), 1);
  EXPECT_EQ(has("[/ruby] 対になるrubyタグが見つかりません。 (This [/ruby] has no [ruby] before it.)"), 1);
  // The current message layer's name is empty, so the message has two spaces where the name would
  // be.
  EXPECT_EQ(has("[/chgmsg] 対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは  です。"), 1);
  EXPECT_EQ(has("[/font] 対になるfontタグが見つかりません。 (This [/font] has no [font] before it.)"), 1);
  EXPECT_EQ(orvenda->rubyText, "一") << "the first ruby stays";
  // Both [ruby] openers are recorded, but only the first [/ruby]. The unmatched closers of ruby,
  // chgmsg and font leave no record.
  EXPECT_EQ(history(), (std::vector<std::string>{"ruby", "ruby", "/ruby"}));
}

TEST_F(TextTagsTest, ChgmsgWithoutIdStacksARandomLayer) {
  // [chgmsg] without id makes and stacks a layer. [font size=30] applies there. [chgmsg id=b
  // stack=0] switches to b without stacking, so [/chgmsg] pops straight back to "".
  start("[chgmsg]\n[font size=30]\n[chgmsg id=b stack=0]\n[/chgmsg]\n[stop]\n");
  ASSERT_EQ(orvenda->messageLayerStack.size(), 0u);
  EXPECT_EQ(orvenda->messageLayer, "") << "[/chgmsg] went back past the unstacked b";
  const auto& stacks = orvenda->fontStacks;
  std::string random;
  // The random layer is found as the one font-stack key that is none of "", "backlog" and "b".
  for (const auto& [name, stack] : stacks) {
    if (name != "" && name != "backlog" && name != "b") random = name;
  }
  ASSERT_FALSE(random.empty());
  EXPECT_EQ(random.find_first_not_of("0123456789"), std::string::npos) << random;
  EXPECT_NE(orvenda->stage->findMessageLayer(random), nullptr);
  EXPECT_EQ(stacks.at(random).size(), 2u) << "the default, then the [font]";
  // The page font stack is the snapshot the layer's first page began with, taken before the
  // [font], hence one entry against the live stack's two.
  EXPECT_EQ(orvenda->saveData->pageFontStacks.at(random).size(), 1u) << "the stack its first page began with";
  EXPECT_EQ(orvenda->saveData->textTagHistory.at(random).size(), 1u);
  EXPECT_EQ(orvenda->variables->getString("s.current_message_layer"), "");
  EXPECT_EQ(logLinesWith("メッセージレイヤーが").size(), 3u);
}

TEST_F(TextTagsTest, RpHandsThePageToTheBacklogUnlessToldNot) {
  // Three-place page with skipping allowed on unread text. [rp backlog=0] drops あ's page from the
  // backlog. The page made empty by [rt] is not kept either. う waits at [@].
  start(std::string(kPageOfThree) + "[skip allow=1 unread=1]\n" +
        "[prohibit head=あ]\nあ\n[rp backlog=0]\nい\n[rp]\n[rt]\n[rp]\nう[@]\n[rp]\n[stop]\n");
  ASSERT_EQ(status(), COrvenda::CLICK_WAIT);
  ASSERT_EQ(orvenda->backLog->getEntries().size(), 1u) << "backlog=0 and the page without text are not kept";
  EXPECT_EQ(orvenda->backLog->getEntries()[0].back().attributes.get("data"), "い");
  // Command skip lets the frame pass the click wait and the final [rp], which still hands う's page
  // to the backlog.
  orvenda->setCommandSkip(true, true);
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_TRUE(orvenda->isSkipping());
  ASSERT_EQ(orvenda->backLog->getEntries().size(), 2u) << "skipped pages are kept too";
  EXPECT_EQ(orvenda->backLog->getEntries()[1].back().attributes.get("data"), "う");
  EXPECT_TRUE(history().empty());
  // After the [rp]s the prohibit rule is the page's rule, stored under pageProhibit for layer "".
  EXPECT_EQ(orvenda->saveData->pageProhibit.at("").attributes.get("head"), "あ");
  // Two entries: the default font and the [font] of kPageOfThree. The page snapshot equals the
  // live stack because nothing changed it since.
  EXPECT_EQ(orvenda->saveData->pageFontStacks.at("").size(), 2u);
  EXPECT_EQ(orvenda->saveData->pageFontStacks.at(""), orvenda->fontStacks.at(""));
}

TEST_F(TextTagsTest, PagesClearWithTheirOutTweensUnlessSkipping) {
  // Out tweens fade each character's alpha by 255 over 100 ms after 10 ms, so a cleared page
  // lingers as retired lines while they play.
  start(std::string(kPageOfThree) + "[skip allow=1 unread=1]\n" +
        "[scetween mode=add type=out param=alpha diff=-255 time=100 delay=10]\n"
        "あい\n[rp]\nう[@]\n[rp]\n[stop]\n");
  ASSERT_EQ(status(), COrvenda::CLICK_WAIT);
  // The [rp] after あい keeps that page's line as retired while its out tweens run.
  EXPECT_EQ(text()->getRetiredLines().size(), 1u) << "the first page plays its out tweens";
  orvenda->setCommandSkip(true, true);
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_TRUE(orvenda->isSkipping());
  // A clear under skip removes the page at once instead of retiring it.
  EXPECT_TRUE(text()->getRetiredLines().empty()) << "the skipped clear retired nothing";
  EXPECT_EQ(text()->getCharCount(), 0);
  // The first clear retired its two characters with one out tween each.
  EXPECT_GE(countTweens(), 2u);
}

TEST_F(TextTagsTest, GlyphSettingsFollowTheLayerAndRpLayer) {
  // Two 8×8 colour layers serve as glyphs. [glyph layer=g1] with a position sets both the page
  // glyph and the click-wait glyph to g1 at 10,20.
  start("[lyc id=g1 color=ffffff width=8 height=8]\n[lyc id=g2 color=ffffff width=8 height=8]\n"
        "[glyph layer=g1 left=10 top=20]\n[stop]\n");
  const COrvenda::CGlyphInfo& info = orvenda->glyphs.at("");
  EXPECT_TRUE(info.hasLayer);
  EXPECT_TRUE(info.hasRpLayer);
  EXPECT_EQ(info.rpLayer, "g1");
  EXPECT_EQ(info.rpPosition.getX(), 10);
  EXPECT_EQ(info.rpPosition.getY(), 20);
  EXPECT_FALSE(orvenda->stageRoot()->findLayer("g1")->isVisible()) << "hidden until a click wait";

  // With only rplayer given, the page glyph is switched off, while the positions set earlier stay.
  orvenda->dispatchTag(CScriptBlock("glyph", "rplayer", "g2"), false);
  const COrvenda::CGlyphInfo& again = orvenda->glyphs.at("");
  EXPECT_FALSE(again.hasLayer) << "no layer attribute: no page glyph";
  EXPECT_EQ(again.rpLayer, "g2");
  EXPECT_EQ(again.position.getX(), 10) << "positions stay until given";
  EXPECT_FALSE(orvenda->stageRoot()->findLayer("g2")->isVisible());
  // A layer name with no layer behind it is stored as given. The tag is not refused.
  orvenda->dispatchTag(CScriptBlock("glyph", "layer", "missing"), false);
  EXPECT_EQ(orvenda->glyphs.at("").layer, "missing");
}

TEST_F(TextTagsTest, LinksJumpOrCallAndLinkresetArmsThemAgain) {
  // The layer starts at 100,50. はい jumps to *yes; いいえ calls *sub, which re-arms the links with
  // [linkreset] and returns to the stopped page.
  start(std::string("[font left=100 top=50]\n") +
        "[link label=yes]はい[/link]\n[link label=sub call=1]いいえ[/link]\n[stop]\n"
        "*yes\n[var name=f.yes data=jumped]\n[stop]\n"
        "*sub\n[var name=f.sub data=called]\n[linkreset]\n[return]\n");
  ASSERT_EQ(text()->getLinks().size(), 2u);
  EXPECT_EQ(history(), (std::vector<std::string>{"font", "link", "print:はい", "/link", "link", "print:いいえ", "/link"}));
  // Entry 1 of the history is the first [link]. It was recorded with the caret's file filled in,
  // so a reload can resolve its label.
  EXPECT_EQ(orvenda->saveData->textTagHistory[""][1].attributes.get("file"), orvenda->caret.file)
      << "a link without file stays in the script it came from";

  // いいえ: the fourth and fifth characters of the line, below its ruby row.
  devices->cursorX = 100 + 3 * 24 + 10;
  // 50 for the layer's top, 8 for the ruby row, 12 for half a 24-pixel character: y = 70 is
  // mid-row. x = 182 falls in the fourth place, 72 to 96 pixels in.
  devices->cursorY = 50 + 8 + 12;
  // A frame with the cursor in place comes before the click, and another after it so the called
  // subroutine runs.
  frame();
  click();
  frame();
  EXPECT_EQ(orvenda->variables->getString("f.sub"), "called");
  EXPECT_EQ(status(), COrvenda::STOP) << "returned into the stopped page";
  // Cleared so that the next check can only pass if the link fires a second time.
  orvenda->variables->setString("f.sub", "");
  click();
  frame();
  EXPECT_EQ(orvenda->variables->getString("f.sub"), "called") << "[linkreset] armed the links again";

  // x = 110 lies in the first place, は, on the same row: the はい link.
  devices->cursorX = 100 + 10;
  frame();
  click();
  frame();
  EXPECT_EQ(orvenda->variables->getString("f.yes"), "jumped");
}

TEST_F(TextTagsTest, HideAllowsAndNamesTheWindows) {
  start("[stop]\n");
  EXPECT_FALSE(orvenda->hideEnabled) << "disallowed from boot";
  orvenda->dispatchTag(CScriptBlock("hide", "window", "a,b"), false);
  EXPECT_TRUE(orvenda->hideEnabled);
  EXPECT_EQ(orvenda->hideLayers, (std::set<std::string>{"a", "b"}));
  orvenda->dispatchTag(CScriptBlock("hide", "allow", "0"), false);
  EXPECT_FALSE(orvenda->hideEnabled);
  orvenda->dispatchTag(CScriptBlock("hide"), false);
  EXPECT_TRUE(orvenda->hideEnabled);
  // A bare [hide] only allows hiding again and keeps the window names given before.
  EXPECT_EQ(orvenda->hideLayers, (std::set<std::string>{"a", "b"})) << "unchanged without window";
  EXPECT_TRUE(orvenda->saveData->textTagHistory[""].empty()) << "[hide] is not recorded";
}

TEST_F(TextTagsTest, ProhibitAndIndentSetTheLayerAndTheirRecords) {
  // head lists characters that may not begin a line, foot one that may not end it. Each character
  // becomes a set entry.
  start("[prohibit head=ぁぃ foot=「]\n[indent pair=「」（） nest=1 range=5]\n[stop]\n");
  const int charset = text()->getCharset();
  EXPECT_EQ(text()->getLineStartProhibited(), (std::set<std::string>{"ぁ", "ぃ"}));
  EXPECT_EQ(text()->getLineEndProhibited(), (std::set<std::string>{"「"}));
  EXPECT_EQ(orvenda->saveData->prohibit.at("").attributes.get("head"), "ぁぃ");
  EXPECT_EQ(orvenda->saveData->indent.at("").attributes.get("pair"), "「」（）");
  EXPECT_EQ(history(), (std::vector<std::string>{"prohibit", "indent"}));

  orvenda->dispatchTag(CScriptBlock("prohibit"), false);
  // A bare [prohibit] brings back the defaults of the layer's charset, read before the change.
  EXPECT_EQ(text()->getLineStartProhibited(), CTextLayer::defaultLineStartProhibited(charset));
  EXPECT_EQ(text()->getLineEndProhibited(), CTextLayer::defaultLineEndProhibited(charset));
  // A lead byte cut short by the end is a character of its own.
  orvenda->dispatchTag(CScriptBlock("prohibit", "head", std::string("a\xE3\x81")), false);
  // "a" is whole, and the cut-short three-byte lead splits into two one-byte entries.
  EXPECT_EQ(text()->getLineStartProhibited(), (std::set<std::string>{"a", "\xE3", "\x81"}));
}

// A line-start rule issued in the middle of a page is in force from its
// layer's next page on; a new page on another layer leaves it pending, so
// a save there brings the first layer's page back laid out as it was.
TEST_F(TextTagsTest, RpMovesOnlyItsOwnLayersPendingRulesToItsNextPage) {
  // width 96 gives four places; height 80 holds three 24-pixel lines. あいうえお breaks before お, then
  // the rules are issued on that page. Layer b gets its own page and [rp].
  start(std::string("[font width=96 height=80 rubysize=0]\n") +
        "あいうえお\n[prohibit head=お]\n[indent pair=「」]\n"
        "[chgmsg id=b]\n[font width=96 height=80 rubysize=0]\nか\n[rp]\n[stop]\n");
  ASSERT_EQ(status(), COrvenda::STOP);
  CSaveData& data = *orvenda->saveData;
  // b's [rp] moved only b's pending rules, so layer ""'s rules stay pending and no page rule
  // exists for it yet.
  EXPECT_EQ(data.prohibit.count(""), 1u) << "still pending on the first layer";
  EXPECT_EQ(data.indent.count(""), 1u);
  EXPECT_EQ(data.pageProhibit.count(""), 0u);
  EXPECT_EQ(data.pageIndent.count(""), 0u);
  auto first = [this] { return orvenda->stageMessageLayer(""); };
  const int width = first()->getTextWidth();
  // 96 = 4 × 24: the widest line is the first full one.
  EXPECT_EQ(width, 96) << "お began the second line";
  orvenda->dispatchTag(CScriptBlock("save", "file", "rules.dat"), false);
  orvenda->dispatchTag(CScriptBlock("load", "file", "rules.dat"), false);
  EXPECT_EQ(first()->getTextWidth(), width);
  // The load rebuilds the page with the pending rule in force, because it was issued while that
  // page was showing.
  EXPECT_EQ(first()->getLineStartProhibited(), (std::set<std::string>{"お"})) << "issued on the page, so in force";

  // The layer's own new page takes its pending rules and clears them.
  orvenda->dispatchTag(CScriptBlock("chgmsg", "id", ""), false);
  orvenda->dispatchTag(CScriptBlock("rp"), false);
  EXPECT_EQ(data.prohibit.count(""), 0u);
  EXPECT_EQ(data.indent.count(""), 0u);
  EXPECT_EQ(data.pageProhibit.at("").attributes.get("head"), "お");
  EXPECT_EQ(data.pageIndent.at("").attributes.get("pair"), "「」");
  EXPECT_EQ(data.pageProhibit.count("b"), 0u);
}

TEST_F(TextTagsTest, FontTagsKeepAStackPerLayer) {
  // face=A pushes; face=B stack=0 is recorded but does not push, so the first [/font] pops back to
  // the default and the second finds no opener. [fontdefault] changes the default, and size=20
  // pushes: two entries.
  start("[font face=A]\n[font face=B stack=0]\n[/font]\n[/font]\n[fontdefault size=30]\n[font size=20]\n[stop]\n");
  const auto& stack = orvenda->fontStacks.at("");
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack.back().get().size, 20);
  EXPECT_EQ(stack.front().get().face, CTextLayerProperty().face) << "[/font] went back to the default";
  EXPECT_EQ(text()->getProperty().size, 20);
  EXPECT_EQ(logLinesWith("対になるfontタグが見つかりません").size(), 1u);
  EXPECT_EQ(history(), (std::vector<std::string>{"font", "font", "/font", "font"}))
      << "the unmatched [/font] and [fontdefault] are not recorded";

  // [fontinit] cuts the stack back to one entry built from the current default, size 30.
  orvenda->dispatchTag(CScriptBlock("fontinit"), false);
  EXPECT_EQ(text()->getProperty().size, 30) << "[fontinit] takes the new default";
  EXPECT_EQ(orvenda->fontStacks.at("").size(), 1u);
  // Replayed, the tags change the layer as the first time but record nothing.
  orvenda->dispatchTag(CScriptBlock("font", "size", "12"), true);
  EXPECT_EQ(text()->getProperty().size, 12);
  EXPECT_EQ(history().back(), "fontinit");
}

TEST_F(TextTagsTest, ScetweenBuildsRecords) {
  start("[stop]\n");
  using Info = CTextLayer::CTweenInfo;
  struct Row {
    std::string attributes;
    bool stored;
    Info expected;
  };
  // Builds the expected record field by field so each row states all eight values in order.
  const auto info = [](int param, uint8_t entire, int ease, int diff, int time, int delay, uint8_t random, uint8_t out) {
    Info i;
    i.param = param;
    i.entire = entire;
    i.ease = ease;
    i.diff = diff;
    i.time = time;
    i.delay = delay;
    i.randomdelay = random;
    i.out = out;
    return i;
  };
  const Row rows[] = {
      {"type=in param=xscale diff=50 time=300", true, info(3, 0, 31, 0x8000, 300, 0, 0, 0)},
      {"type=out param=entireyscale diff=-50", true, info(4, 1, 31, -0x8000, 0, 0, 0, 1)},
      {"type=in param=alpha msec=200", true, info(2, 0, 31, 0, 200, 0, 0, 0)},
      {"type=in param=alpha time=100 msec=200", true, info(2, 0, 31, 0, 100, 0, 0, 0)},
      {"type=in param=width", true, info(6, 0, 31, 0, 0, 0, 0, 0)},
      {"type=show ease=linear", true, info(6, 0, 31, 0, 0, 0, 0, 0)},
      {"type=hide ease=none delay=40", true, info(6, 0, 0, 0, 0, 40, 0, 1)},
      {"type=in ease=easeinout_bounce param=entirerotate diff=90", true, info(5, 1, 30, 90, 0, 0, 0, 0)},
      {"type=in randomdelay=0", true, info(6, 0, 31, 0, 0, 0, 0, 0)},
      {"type=in randomdelay=no", true, info(6, 0, 31, 0, 0, 0, 1, 0)},
      {"type=foo param=left", false, {}},
  };
  for (const Row& row : rows) {
    // Every list of every layer is emptied, so the row's one record is the only one found.
    for (auto& list : orvenda->textTweenLists) list.clear();
    CScriptBlock tag("scetween", "mode", "add");
    // Splits the row's text at spaces into name=value pairs; every pair in the rows has an '='.
    for (size_t start = 0; start < row.attributes.size();) {
      size_t space = row.attributes.find(' ', start);
      if (space == std::string::npos) space = row.attributes.size();
      const std::string pair = row.attributes.substr(start, space - start);
      const size_t eq = pair.find('=');
      tag.attributes.set(pair.substr(0, eq), pair.substr(eq + 1));
      start = space + 1;
    }
    orvenda->dispatchTag(tag, false);
    std::vector<Info> all;
    // All lists of all layers are gathered, so the check holds wherever the record lands. A row
    // stored twice would show as two.
    for (const auto& list : orvenda->textTweenLists)
      for (const auto& [name, records] : list) all.insert(all.end(), records.begin(), records.end());
    if (!row.stored) {
      EXPECT_TRUE(all.empty()) << row.attributes;
      continue;
    }
    ASSERT_EQ(all.size(), 1u) << row.attributes;
    EXPECT_EQ(all[0], row.expected) << row.attributes;
    EXPECT_EQ(all[0].yoyo, 0);
  }
}

TEST_F(TextTagsTest, ScetweenInitClearsOneListOfOneLayer) {
  // The in and out lists of "" each get one record. On "other" the in record is cleared by init
  // type=in. Of the two backlog records, only the one named by the init is cleared.
  start(
      "[scetween mode=add type=in param=alpha]\n[scetween mode=add type=out param=alpha]\n"
      "[chgmsg id=other]\n[scetween mode=add type=in param=top]\n[scetween mode=init type=in]\n"
      "[scetween mode=add type=backlog_up_out param=left]\n[scetween mode=add type=backlog_down_in param=left]\n"
      "[scetween mode=init type=backlog_down_in]\n[stop]\n");
  // textTweenLists[0] holds in tweens and [1] out tweens, per layer name.
  EXPECT_EQ(orvenda->textTweenLists[0].at("").size(), 1u) << "another layer's list is untouched";
  EXPECT_TRUE(orvenda->textTweenLists[0].at("other").empty());
  EXPECT_EQ(orvenda->textTweenLists[1].at("").size(), 1u);
  // The backlog keeps its own lists: the uncleared one still has its record, the cleared one is
  // empty.
  EXPECT_EQ(orvenda->backLog->getTweenList(true, true).size(), 1u);
  EXPECT_TRUE(orvenda->backLog->getTweenList(false, false).empty());
}

// The click wait frame by frame: characters fade in one after another, a
// click shows the rest at once, the glyph waits until all is shown, and the
// next click goes on.
TEST_F(TextTagsTest, ClickWaitTimeline) {
  start(
      "[lyc id=g1 color=ffffff width=8 height=8]\n[glyph layer=g1]\n"
      "[scetween mode=add type=in param=alpha diff=-255 time=100 delay=100]\n"
      "あいうえお[@]\nか\n[stop]\n");
  ASSERT_EQ(status(), COrvenda::CLICK_WAIT);
  const auto alphaOf = [this](int i) {
    return text()->getLines()[0]->blocks[static_cast<size_t>(i)]->chars[0]->getAlpha();
  };
  auto glyph = orvenda->stageRoot()->findLayer("g1");
  std::vector<int> previous(5, 0);
  // Three 50-ms frames reach 150 ms. Character 0 began at 0 and is partly shown; character 4
  // begins at 400 ms, so its alpha is still 0.
  for (int step = 0; step < 3; ++step) {
    frame(50);
    std::vector<int> now;
    for (int i = 0; i < 5; ++i) now.push_back(alphaOf(i));
    for (int i = 0; i < 5; ++i) EXPECT_GE(now[static_cast<size_t>(i)], previous[static_cast<size_t>(i)]);
    // At every step an earlier character is at least as opaque as a later one.
    for (int i = 1; i < 5; ++i) EXPECT_GE(now[static_cast<size_t>(i) - 1], now[static_cast<size_t>(i)]) << "in order";
    previous = now;
    EXPECT_FALSE(glyph->isVisible());
  }
  EXPECT_GT(previous[0], 0);
  EXPECT_EQ(previous[4], 0);

  // The first click finishes every tween at once, sets s.clickskip, and leaves the wait in place.
  click();
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT) << "the first click only shows the page";
  EXPECT_EQ(orvenda->variables->getInt("s.clickskip"), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(alphaOf(i), 255);
  frame();
  EXPECT_TRUE(glyph->isVisible()) << "all shown: the glyph appears";
  click();
  EXPECT_EQ(status(), COrvenda::STOP);
  // Six characters: あいうえお from the first page plus か after the second click.
  EXPECT_EQ(text()->getCharCount(), 6);
}

TEST_F(TextTagsTest, ResetAndPageClearsWhileTweensRun) {
  // Long in and out tweens, 1000 ms with 300 ms between characters, keep tweens running across the
  // page clear and the [reset].
  start(
      "[scetween mode=add type=in param=alpha diff=-255 time=1000 delay=300]\n"
      "[scetween mode=add type=out param=top diff=20 time=1000 delay=300]\n"
      "[link label=x]はいはい[/link]いいえ[@]\n[rp]\nあいう[@]\n[reset]\n*x\n[stop]\n");
  ASSERT_EQ(status(), COrvenda::CLICK_WAIT);
  // The cursor is placed over the start of the link text はいはい and held there for two frames before
  // the clicks.
  devices->cursorX = 10 + 5;
  devices->cursorY = 8 + 12;
  frame();
  frame();
  ASSERT_FALSE(text()->getLinks().empty());
  click();  // shows the page
  click();  // the page clears with its out tweens
  frame();
  devices->cursorX = 600;
  frame();
  click();
  click();  // [reset] with character and out tweens running
  // Ten 200-ms frames run the tweens for two seconds after the reset.
  for (int i = 0; i < 10; ++i) frame(200);
  // What counts is that the sanitizer pass finds no character touched
  // after its page went; the game simply goes on.
  ASSERT_NE(text(), nullptr);
  // After the reset the game has gone on past *x and still has text on its layer.
  EXPECT_GT(text()->getCharCount(), 0);
}

}  // namespace
