/*
 * Tests CTextLayer layout and paging on pages from makePage, where each character is a 10-pixel
 * box unless a size is given. Areas are 10 columns wide, so a full line is 100 pixels. The tests
 * cover where the homing glyph is attached, how it is drawn, page clearing, kept indentation, ruby
 * spreading, alignment, empty-line height, anchor overwriting, tween counters, missing glyphs and
 * deep clones. Most expectations are pixel positions that follow from these sizes, read straight
 * from the line and block objects.
 */
#include "text/text_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/tween_registry.h"
#include "text_layer_fixtures.h"

using text_fixtures::charactersOf;
using text_fixtures::linesOf;
using text_fixtures::makePage;

namespace {

// Makes a layer over a new 32-bit surface of `width` × 10, so the glyph's size is the surface's.
// Its pixels are never set.
std::shared_ptr<ILayer> glyphOfWidth(const std::shared_ptr<CSoftwareRenderer>& renderer, int width) {
  auto surface = std::make_shared<CSurface>();
  EXPECT_FALSE(surface->create(width, 10, ISurface::PIXEL_BITS_32, 0));
  std::shared_ptr<ILayer> glyph = renderer->createLayer();
  glyph->setSurface(surface);
  return glyph;
}

TEST(TextLayer, HomingGlyphPlacement) {
  struct Case {
    const char* name;
    std::string text;
    bool hung;
    // Where the glyph goes: -1 on the current line, else beside or below
    // the current line's block of that index.
    int block;
    bool below;
  };
  // A 10-column page holds ten characters. Unhung, the full line sends the glyph below block 0.
  // Hung, it stays beside block 9, past the edge, unless a hung 。 already sticks out there.
  const std::vector<Case> cases = {
      {"an empty line holds it at its origin", "", true, -1, false},
      {"after the last character when there is room", "あいう", false, 2, false},
      {"below the first block when the line is full", "あいうえおかきくけこ", false, 0, true},
      {"hung: after a full line, sticking out", "あいうえおかきくけこ", true, 9, false},
      {"hung: after a hung full stop it starts the next line", "あいうえおかきくけこ。", true, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = makePage(10, 3, 10, c.hung);
    page.layer->appendText(c.text.c_str());
    std::shared_ptr<ILayer> glyph = glyphOfWidth(page.renderer, 8);
    // The glyph starts at 77, 77 so the checks below can see setGlyph overwrite its position.
    glyph->setX(77);
    glyph->setY(77);
    page.layer->setGlyph(glyph);
    const auto& line = *page.layer->getLines()[static_cast<size_t>(page.layer->getCurrentLineIndex())];
    if (c.block < 0) {
      EXPECT_EQ(line.attachedLayer, glyph);
      EXPECT_EQ(glyph->getX(), 0);
      EXPECT_EQ(glyph->getY(), 0);
      continue;
    }
    ASSERT_LT(c.block, static_cast<int>(line.blocks.size()));
    const auto& block = *line.blocks[static_cast<size_t>(c.block)];
    EXPECT_EQ(block.attachedLayer, glyph);
    // Positions are relative to the block: beside it, x is the block's width; below it, y is its
    // height.
    EXPECT_EQ(glyph->getX(), c.below ? 0 : block.width);
    EXPECT_EQ(glyph->getY(), c.below ? block.height : 0);
    // Moving it on detaches it from where it was.
    page.layer->setGlyph(nullptr);
    EXPECT_EQ(block.attachedLayer, nullptr);
  }
}

// The homing glyph is one layer that moves from page to page. Drawn after a
// vertical page (its line turned a quarter), it still shows its own colour
// on the next horizontal page, pixel for pixel.
TEST(TextLayer, HomingGlyphShowsItsColourOnAHorizontalPageAfterAVerticalOne) {
  const uint32_t colour = 0xFFD040;
  auto page = makePage(10, 3, 10, true, 2, 320, 240);
  CTextLayer::CProperty& p = page.layer->getProperty();
  p.color = 0xFFFFFF;
  p.left = 200;
  p.top = 20;
  auto surface = std::make_shared<CSurface>();
  ASSERT_FALSE(surface->create(10, 10, ISurface::PIXEL_BITS_24, 0));
  surface->fill(static_cast<int>(colour));
  std::shared_ptr<ILayer> glyph = page.renderer->createLayer();
  glyph->setSurface(surface);
  // The glyph's pixels on the screen: those near its colour, and how many
  // of them are exactly it.
  const auto frame = [&](int& near, int& exact) {
    page.renderer->CSurface::clear();
    page.layer->update(CMatrix2D(), 255);
    page.layer->draw(CMatrix2D(), 255);
    near = exact = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint32_t w = static_cast<uint32_t>(page.renderer->CSurface::getPixel(CPoint(x, y))) & 0xFFFFFF;
        int off = 0;
        // off is the largest difference over the three channels: 0xFDD042 gives off 2, so it
        // counts as near but not exact.
        for (int c = 0; c < 24; c += 8) off = std::max(off, std::abs(int((w >> c) & 255) - int((colour >> c) & 255)));
        near += off <= 3;
        exact += w == colour;
      }
  };
  p.vertical = 1;
  page.layer->addText("あいう");
  page.layer->setGlyph(glyph);
  int near = 0, exact = 0;
  frame(near, exact);
  // This is an ASSERT, so the horizontal half does not run when the vertical frame already fails.
  ASSERT_EQ(near, 100) << "the glyph shows whole beside the vertical line";
  page.layer->setGlyph(nullptr);
  page.layer->clearPage();
  p.vertical = 0;
  p.left = 20;
  page.layer->addText("えお");
  page.layer->setGlyph(glyph);
  frame(near, exact);
  // The counts come from the second frame on the horizontal page, so they show the glyph after it
  // has already been drawn there once.
  frame(near, exact);
  EXPECT_EQ(near, 100);
  EXPECT_EQ(exact, 100);
}

TEST(TextLayer, ClearingAnEmptyPageChangesNothing) {
  auto page = makePage(10, 3);
  page.layer->addText("あい");
  // A tweened clear moves the one line of あい into the retired lines.
  page.layer->clearPageWithTweens({CTextLayer::CTweenInfo()});
  ASSERT_EQ(page.layer->getRetiredLines().size(), 1u);
  const CTextLayer::COneLine* line = page.layer->getLines()[0].get();
  page.layer->clearPage();
  // Clearing a page with no text keeps the same line object, and the retired lines are left alone.
  EXPECT_EQ(page.layer->getLines()[0].get(), line);
  EXPECT_EQ(page.layer->getRetiredLines().size(), 1u) << "the retired lines stay";
  // A page of line feeds only is not empty: it is cleared.
  page.layer->newLine();
  page.layer->clearPage();
  EXPECT_EQ(page.layer->getCurrentLineIndex(), 0);
  EXPECT_TRUE(page.layer->getRetiredLines().empty());
}

TEST(TextLayer, PageClearKeepsTheIndentation) {
  auto page = makePage(10, 3);
  // 「 and 」 form an indent pair. After 「, following lines start indented, and clearPage must keep
  // that.
  page.layer->setIndent({{"「", "」"}}, 0, false);
  page.layer->addText("あ「い");
  page.layer->clearPage();
  EXPECT_EQ(page.layer->getCharCount(), 0);
  page.layer->addText("う");
  EXPECT_EQ(linesOf(*page.layer, charactersOf("う")), (std::vector<std::string>{"_う"}));
  // The spacer is 20 wide, the width of the two 10-pixel characters あ「 that came before the
  // bracket's contents.
  EXPECT_EQ(page.layer->getLines()[0]->blocks[0]->width, 20);
}

TEST(TextLayer, RubyIsSpreadOverTheWiderRow) {
  auto page = makePage(20, 3, 24);
  CTextLayer::CProperty& p = page.layer->getProperty();
  p.rubysize = 10;
  // Four ruby characters of 10 over one base character of 24.
  page.layer->addUnit("漢", "かんじか");
  const auto& wide = *page.layer->getLines()[0]->blocks.back();
  // Four 10-pixel ruby characters need 40 pixels, more than the 24 of the base, so the block
  // widens to 40 and centres the base at (40 − 24) / 2 = 8.
  EXPECT_EQ(wide.width, 40);
  EXPECT_EQ(wide.chars[0]->x, 8);
  EXPECT_EQ(wide.rubyChars[3]->x, 30);
  // Two base characters of 24 under two ruby characters of 8.
  p.rubysize = 8;
  page.layer->addUnit("漢字", "かん");
  const auto& narrow = *page.layer->getLines()[0]->blocks.back();
  EXPECT_EQ(narrow.width, 48);
  // 48 pixels of base leave 32 spare around 16 pixels of ruby. Three equal gaps of 32 / 3,
  // truncated, put the ruby at 10 and at 10.67 + 8 + 10.67 ≈ 29.
  EXPECT_EQ(narrow.rubyChars[0]->x, 10);
  EXPECT_EQ(narrow.rubyChars[1]->x, 29);
  EXPECT_EQ(narrow.chars[1]->x, 24);
  // Rows top to bottom: ruby at spacetop, body under the ruby row.
  EXPECT_EQ(narrow.rubyChars[0]->y, 0);
  EXPECT_EQ(narrow.chars[0]->y, 8);
  // The block height is the 8-pixel ruby row plus the 24-pixel body.
  EXPECT_EQ(narrow.height, 32);
  // 1 + 4 base and ruby characters from the first unit, plus 2 + 2 from the second, make 9.
  EXPECT_EQ(page.layer->getCharCount(), 9) << "ruby characters are numbered too";
}

TEST(TextLayer, Alignment) {
  struct Case {
    int align;
    std::vector<int> xs;
  };
  // Three 10-pixel blocks on a 100-pixel line: centre starts at (100 − 30) / 2 = 35, right at 70,
  // and equalize puts the ends at 0 and 90 with the middle at 45.
  for (const Case& c : {Case{0, {0, 10, 20}}, Case{1, {35, 45, 55}}, Case{2, {70, 80, 90}}, Case{3, {0, 45, 90}}}) {
    SCOPED_TRACE(c.align);
    auto page = makePage(10, 3);
    page.layer->getProperty().align = c.align;
    page.layer->appendText("あいう");
    page.layer->commitLayout();
    std::vector<int> xs;
    for (const auto& b : page.layer->getLines()[0]->blocks) xs.push_back(b->x);
    EXPECT_EQ(xs, c.xs);
  }
  // Equalize on a single block aligns left.
  auto page = makePage(10, 3);
  page.layer->getProperty().align = 3;
  page.layer->appendText("あ");
  page.layer->commitLayout();
  EXPECT_EQ(page.layer->getLines()[0]->blocks[0]->x, 0);
}

TEST(TextLayer, EmptyLineTakesTheHeightOfABlock) {
  auto page = makePage(10, 5);
  page.layer->getProperty().spacebottom = 3;
  page.layer->appendText("あ\n\nい");
  ASSERT_EQ(page.layer->getLines().size(), 3u);
  // An empty line gets a character's 10 pixels plus spacebottom 3, so 13. Three such lines give a
  // text height of 39; the width is that of the widest line.
  EXPECT_EQ(page.layer->getLines()[1]->height, 13);
  EXPECT_EQ(page.layer->getTextHeight(), 39);
  EXPECT_EQ(page.layer->getTextWidth(), 10);
}

TEST(TextLayer, AnchorCenterOverwritesTheAnchor) {
  auto page = makePage(10, 3);
  CTextLayer::CProperty& p = page.layer->getProperty();
  p.align = 2;
  p.entireanchorx = 5;
  page.layer->appendText("あいうえおかきくけこさし");
  page.layer->commitLayout();
  // Twelve characters break into two 10-column lines. The anchor is overwritten with the text's
  // centre: x = 100 − 100 / 2 = 50, and y = 10, half of the two 10-pixel lines.
  EXPECT_EQ(p.entireanchorx, 100 - 100 / 2);
  EXPECT_EQ(p.entireanchory, 10);
}

TEST(TextLayer, ShownCountFollowsTheTextTweenCalls) {
  auto page = makePage(10, 3);
  page.layer->appendText("あい");
  // With an empty tween list and true, every character appended so far counts as shown at once, so
  // the count follows the total: 2, then 3.
  page.layer->startTextTweens({}, true);
  EXPECT_EQ(page.layer->getShownCount(), 2);
  page.layer->appendText("う");
  page.layer->startTextTweens({}, true);
  EXPECT_EQ(page.layer->getShownCount(), 3);
  EXPECT_TRUE(page.layer->areShowTweensDone());
  EXPECT_TRUE(page.layer->areOutTweensDone());
  page.layer->finishAndRelayout();
  EXPECT_FALSE(page.layer->isCommitted());
}

TEST(TextLayer, TweenInfoDefaults) {
  const CTextLayer::CTweenInfo info;
  EXPECT_EQ(info.param, 6);
  EXPECT_EQ(info.entire, 0);
  EXPECT_EQ(info.ease, 31);
  EXPECT_EQ(info.diff + info.time + info.delay + info.randomdelay + info.yoyo + info.out, 0);
}

TEST(TextLayer, UnrenderedCharacterTakesNoSpaceButANumber) {
  auto page = makePage(10, 3);
  page.font->missing = 0x3044;  // い
  // The box font fails on い, yet appendText still counts 3. い keeps its number 1 but takes no
  // width and has no glyph layer, so う is number 2.
  EXPECT_EQ(page.layer->appendText("あいう"), 3);
  const auto& blocks = page.layer->getLines()[0]->blocks;
  EXPECT_EQ(blocks[1]->width, 0);
  EXPECT_EQ(blocks[1]->chars[0]->glyphLayer, nullptr);
  EXPECT_EQ(blocks[2]->chars[0]->number, 2);
}

TEST(TextLayer, DeepCloneOwnsItsOwnLines) {
  auto page = makePage(10, 3);
  page.layer->appendText("あいうえおかきくけこさ");
  // Eleven characters fill one line and start a second. The deep clone's lines are separate
  // objects, so clearing the original leaves the copy's two lines in place.
  auto copy = std::dynamic_pointer_cast<CTextLayer>(page.layer->clone(true));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getCharCount(), 11);
  EXPECT_EQ(linesOf(*copy, charactersOf("あいうえおかきくけこさ")),
            linesOf(*page.layer, charactersOf("あいうえおかきくけこさ")));
  EXPECT_NE(copy->getLines()[0].get(), page.layer->getLines()[0].get());
  page.layer->clearPage();
  EXPECT_EQ(copy->getLines().size(), 2u);
  copy->appendText("し");
  EXPECT_EQ(copy->getCharCount(), 12);
  // A clone without depth has only the single empty line, even though the original had text before
  // it was cleared.
  auto blank = std::dynamic_pointer_cast<CTextLayer>(page.layer->clone(false));
  EXPECT_EQ(blank->getLines().size(), 1u);
}

}  // namespace
