// Rendering entries, the entry view the frame step drives, and the page view
// the layer tree shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/tween_registry.h"
#include "backlog_fixtures.h"
#include "savedata/backlog.h"

namespace {

// The text of a layer's page, lines joined by "/"; every character of the
// fixtures' texts is one ASCII letter.
std::string pageText(const CTextLayer& layer, const std::string& letters) {
  // Each character's number indexes letters, so passing the printed text returns it when numbers
  // count from 0 in print order; at() throws on a number past the string.
  std::string out;
  for (const auto& line : layer.getLines()) {
    if (!out.empty()) out += "/";
    for (const auto& block : line->blocks)
      for (const auto& c : block->chars) out += letters.at(static_cast<size_t>(c->number));
  }
  return out;
}

// The body heights of the blocks of the first line, in order.
std::vector<int> blockHeights(const CTextLayer& layer) {
  std::vector<int> out;
  // at(0) throws if the layer has no lines.
  for (const auto& block : layer.getLines().at(0)->blocks) out.push_back(block->height);
  return out;
}

class BackLogView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tweens are reset on both sides of each test so none from another test acts on these layers;
    // the host's message layer is a fixture page from makePage(20, 4).
    resetTweensForTesting();
    page = text_fixtures::makePage(20, 4);
    host.current = page.layer;
  }
  void TearDown() override {
    log.reset();
    page = text_fixtures::Page();
    resetTweensForTesting();
  }

  // A backlog of pages of the given heights, each entry one print tag
  // "p<index>", no font context (pages render in the template's font).
  void makeLog(const std::vector<int>& heights) {
    std::deque<CBackLog::CPage> pages;
    std::deque<CBackLog::FontContext> fonts(heights.size());
    std::deque<CBackLog::Entry> entries;
    for (size_t i = 0; i < heights.size(); ++i) {
      // Max y is height - 1, so a page given as 50 gets the box 0 to 49 and lays out 50 high,
      // since the height counts both ends.
      pages.emplace_back(CBackLog::CPage::Box{0, 0, 99, static_cast<float>(heights[i] - 1)}, "a" + std::to_string(i));
      entries.push_back({print("p" + std::to_string(i))});
    }
    CSerializer writer;
    writer.writeContainer(pages, 7);
    writer.writeContainer(fonts, 1);
    writer.writeContainer(entries, 2);
    log = std::make_shared<CBackLog>(&host);
    CSerializer reader;
    reader.load(writer.toMemory());
    log->deserialize(reader);
  }

  // One update pass of the page view as the layer tree runs it.
  void update() { log->update(CMatrix2D(), 255); }

  // Indices of pages that currently own a layer; the page view creates and drops these as pages
  // enter and leave view.
  std::vector<int> pagesWithLayers() const {
    std::vector<int> out;
    for (size_t i = 0; i < log->getPages().size(); ++i)
      if (log->getPages()[i].layer) out.push_back(static_cast<int>(i));
    return out;
  }
  // Both values are -1 while no view shows a page.
  std::pair<int, int> shown() const { return {log->getDisplayedPageMin(), log->getDisplayedPageMax()}; }

  RecordingHost host;
  text_fixtures::Page page;
  std::shared_ptr<CBackLog> log;
};

// Inclusive at both ends: range(5, 9) is five numbers.
std::vector<int> range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

}  // namespace

// ---- Rendering an entry ----

TEST_F(BackLogView, AnEntryRendersItsTextLinesAndRuby) {
  page.layer->getProperty().rubysize = 8;
  CBackLog log(&host);
  log.renderEntry(page.layer, {},
                  {print("ab"), tag("rt"), tag("ruby", {{"text", "xy"}}), print("c"), print("d"), tag("/ruby"),
                   tag("lyc"), print("e")},
                  false);
  ASSERT_EQ(page.layer->getLines().size(), 2u);
  EXPECT_EQ(page.layer->getLines()[0]->charCount, 2);
  // The ruby base is one unit over both prints, then "e" after it.
  const auto& blocks = page.layer->getLines()[1]->blocks;
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]->chars.size(), 2u);
  EXPECT_EQ(blocks[0]->rubyChars.size(), 2u);
  EXPECT_EQ(blocks[1]->chars.size(), 1u);
  EXPECT_TRUE(blocks[1]->rubyChars.empty());
}

TEST_F(BackLogView, FontsOfTheEntryChangeTheTextButExcludedOnesOnlyCount) {
  CBackLog log(&host);
  CFontProperty base;
  base.get() = page.layer->getProperty();
  base.get().size = 10;
  // 20 applies; 30 is excluded from the backlog but still pushed, so its
  // close returns to 20, not to 10; the last close returns to 10.
  log.renderEntry(page.layer, {base},
                  {tag("font", {{"size", "20"}}), print("a"), tag("font", {{"size", "30"}, {"exclude_backlog", "1"}}),
                   print("b"), tag("/font"), print("c"), tag("/font"), print("d"),
                   tag("font", {{"size", "14"}, {"exclude_backlog", "0"}}), print("e")},
                  false);
  // One height per block: a and b at 20 because 30 is pushed but not applied, c at 20 after the
  // first close, d at the base 10, and e at 14 because exclude_backlog 0 applies.
  EXPECT_EQ(blockHeights(*page.layer), (std::vector<int>{20, 20, 20, 10, 14}));
}

TEST_F(BackLogView, ClosingMoreFontsThanTheContextHoldsKeepsItsFirstFont) {
  CBackLog log(&host);
  CFontProperty first;
  first.get() = page.layer->getProperty();
  first.get().size = 12;
  // Two surplus closes cannot pop the context's first font, and /voice without a voice changes
  // nothing, so both prints stay at 12.
  log.renderEntry(page.layer, {first}, {tag("/font"), tag("/font"), print("a"), tag("/voice"), print("b")}, false);
  EXPECT_EQ(blockHeights(*page.layer), (std::vector<int>{12, 12}));
}

TEST_F(BackLogView, ThePageViewPutsEveryFontAtTheTopOfItsPage) {
  CBackLog log(&host);
  CFontProperty font;
  font.get() = page.layer->getProperty();
  font.get().top = 50;
  for (bool pageView : {false, true}) {
    SCOPED_TRACE(pageView);
    text_fixtures::Page target = text_fixtures::makePage(20, 4);
    log.renderEntry(target.layer, {font}, {print("a"), tag("font", {{"top", "70"}}), print("b")}, pageView);
    // In the page view the top stays 0 after a font tag sets 70; the entry view applies the 70.
    EXPECT_EQ(target.layer->getProperty().top, pageView ? 0 : 70);
  }
}

TEST_F(BackLogView, AVoicePassageIsALinkThatReplaysTheVoiceAndEnablesTheLinksAgain) {
  CBackLog log(&host);
  const CScriptBlock voice = tag("voice", {{"file", "v01"}, {"color", "0xFF0000"}});
  log.renderEntry(page.layer, {}, {print("ab"), voice, print("cd"), tag("/voice"), print("e")}, false);
  // Only the prints between voice and /voice, c and d, become the link's characters.
  ASSERT_EQ(page.layer->getLinks().size(), 1u);
  const auto& link = *page.layer->getLinks()[0];
  EXPECT_EQ(link.chars.size(), 2u);
  // After rendering, the layer's color equals a fresh fixture page's, so the voice's color is not
  // left in force.
  EXPECT_EQ(page.layer->getProperty().color, text_fixtures::makePage(1, 1).layer->getProperty().color);
  // A click switches every link off; the replay switches them on again.
  page.layer->disableLinks();
  // The handler asks the host to replay the voice tag exactly as recorded.
  link.handler();
  ASSERT_EQ(host.voices.size(), 1u);
  EXPECT_EQ(host.voices[0], voice);
  for (const auto* c : link.chars) EXPECT_TRUE(c->isActive());
}

// ---- The entry view ----

TEST_F(BackLogView, TheEntryViewOpensAtTheNewestEntryAndStepsWithinTheEntries) {
  CBackLog log(&host);
  // openView returns true when it cannot open: first with no entries, then with no layer.
  EXPECT_TRUE(log.openView(page.layer)) << "nothing recorded";
  for (const char* text : {"aa", "bb", "cc"}) log.addPage(nullptr, {}, {print(text)}, true, "");
  EXPECT_TRUE(log.openView(nullptr)) << "no layer";
  EXPECT_EQ(log.getDisplayedPageMin(), -1);

  // The view opens on the newest entry, index 2.
  ASSERT_FALSE(log.openView(page.layer));
  EXPECT_EQ(log.getDisplayedPageMin(), 2);
  EXPECT_EQ(pageText(*page.layer, "cc"), "cc");
  // The true return asks the caller to end the view; stepping still works afterwards, and older
  // steps stop at entry 0.
  EXPECT_TRUE(log.scrollView(false, true)) << "newer than the newest ends the view";
  EXPECT_FALSE(log.scrollView(false, false));
  EXPECT_FALSE(log.scrollView(true, false));
  EXPECT_FALSE(log.scrollView(true, false));
  EXPECT_EQ(log.getDisplayedPageMin(), 0);
  EXPECT_EQ(pageText(*page.layer, "aa"), "aa");
  // At the oldest: nothing changes.
  EXPECT_FALSE(log.scrollView(true, false));
  EXPECT_EQ(log.getDisplayedPageMin(), 0);
  EXPECT_EQ(pageText(*page.layer, "aa"), "aa");
  EXPECT_FALSE(log.scrollView(false, true));
  EXPECT_EQ(pageText(*page.layer, "bb"), "bb");

  // After hideView the layer and index reset, and scrolling reports true because no view layer is
  // left.
  log.hideView();
  EXPECT_EQ(log.getViewLayer(), nullptr);
  EXPECT_EQ(log.getDisplayedPageMin(), -1);
  EXPECT_TRUE(log.scrollView(true, false)) << "no view layer";
}

TEST_F(BackLogView, ClearingDuringTheEntryViewClosesItFirst) {
  CBackLog log(&host);
  for (const char* text : {"aa", "bb"}) log.addPage(nullptr, {}, {print(text)}, true, "");
  ASSERT_FALSE(log.openView(page.layer));
  // clear also closes the entry view: layer and index reset, scrolling reports true, and the
  // entries are gone.
  log.clear();
  EXPECT_EQ(log.getViewLayer(), nullptr);
  EXPECT_EQ(log.getDisplayedPageMin(), -1);
  EXPECT_TRUE(log.scrollView(true, false));
  EXPECT_TRUE(log.getEntries().empty());
}

TEST_F(BackLogView, BindingThePageViewDuringTheEntryViewClearsTheEntryPageFirst) {
  CBackLog log(&host);
  for (const char* text : {"aa", "bb"}) log.addPage(nullptr, {}, {print(text)}, true, "");
  ASSERT_FALSE(log.openView(page.layer));
  ASSERT_EQ(pageText(*page.layer, "bb"), "bb");
  // prepareView returns false when the page view binds; binding closes the entry view and wipes
  // the entry's text from the message layer.
  ASSERT_FALSE(log.prepareView());
  EXPECT_EQ(log.getViewLayer(), nullptr);
  EXPECT_EQ(pageText(*page.layer, "bb"), "") << "the entry's page is not left drawn in the message layer";
  EXPECT_TRUE(log.scrollView(true, false)) << "the entry view is closed";
}

// ---- The page view ----

TEST_F(BackLogView, PagesThatFitTheScreenAllShowAndTheBacklogDoesNotScroll) {
  makeLog({50, 50, 50});
  EXPECT_TRUE(CBackLog(&host).prepareView()) << "an empty backlog has no page view";
  ASSERT_FALSE(log->prepareView());
  update();
  // Scroll max is visible height minus content height: the host's default rect is 240 high, so 240
  // - 150 = 90. With everything fitting, setY stays at 0 in both directions.
  EXPECT_EQ(log->getScrollMax(), 240 - 150);
  EXPECT_EQ(shown(), std::make_pair(0, 2));
  EXPECT_EQ(pagesWithLayers(), range(0, 2));
  for (int y : {50, -50}) {
    log->setY(y);
    EXPECT_EQ(log->getY(), 0);
  }
  for (size_t i = 0; i < 3; ++i) {
    // Without margins the offsets stack the heights at 0, 50 and 100, and each page layer sits at
    // its offset.
    EXPECT_EQ(log->getPages()[i].offset, static_cast<int>(50 * i));
    EXPECT_EQ(log->getPages()[i].layer->getY(), static_cast<int>(50 * i));
    EXPECT_EQ(pageText(*log->getPages()[i].layer, "p" + std::to_string(i)), "p" + std::to_string(i));
  }
}

TEST_F(BackLogView, ALongBacklogOpensAtTheBottomAndKeepsLayersOnlyForPagesInView) {
  makeLog(std::vector<int>(10, 50));
  ASSERT_FALSE(log->prepareView());
  update();
  // 500 pixels of pages in 240: scrolled to the bottom.
  EXPECT_EQ(log->getScrollMax(), 240 - 500);
  EXPECT_EQ(log->getY(), -260);
  EXPECT_EQ(shown(), std::make_pair(5, 9));
  EXPECT_EQ(pagesWithLayers(), range(5, 9));

  // Up by one page: page 4 comes in, page 9 goes out.
  log->setY(-210);
  update();
  EXPECT_EQ(shown(), std::make_pair(4, 8));
  EXPECT_EQ(pagesWithLayers(), range(4, 8));

  // Past the top stops at 0; past the bottom at the scroll range.
  log->setY(50);
  EXPECT_EQ(log->getY(), 0);
  update();
  EXPECT_EQ(shown(), std::make_pair(0, 4));
  EXPECT_EQ(pagesWithLayers(), range(0, 4));
  log->setY(-1000);
  EXPECT_EQ(log->getY(), -260);
  update();
  EXPECT_EQ(shown(), std::make_pair(5, 9));
  EXPECT_EQ(pagesWithLayers(), range(5, 9));
}

TEST_F(BackLogView, AJumpPastEveryShownPageFindsThePagesNowInView) {
  makeLog(std::vector<int>(20, 50));
  ASSERT_FALSE(log->prepareView());
  update();
  ASSERT_EQ(shown(), std::make_pair(15, 19));
  // Rows 300 to 539 hold pages 6 to 10, none of which overlaps the shown 15 to 19.
  log->setY(-300);  // pages 6 to 10 in view, none of them shown before
  update();
  EXPECT_EQ(shown(), std::make_pair(6, 10));
  EXPECT_EQ(pagesWithLayers(), range(6, 10));
}

TEST_F(BackLogView, MarginsStandAboveBetweenAndBelowThePages) {
  makeLog({30, 40, 50});
  log->setMarginTop(10);
  log->setMarginMiddle(5);
  log->setMarginBottom(200);
  ASSERT_FALSE(log->prepareView());
  update();
  // Offsets: 10, then 10 + 30 + 5 = 45, then 45 + 40 + 5 = 90.
  EXPECT_EQ(log->getPages()[0].offset, 10);
  EXPECT_EQ(log->getPages()[1].offset, 45);
  EXPECT_EQ(log->getPages()[2].offset, 90);
  // 10 + 30 + 5 + 40 + 5 + 50 + 5 + 200 = 345 high.
  EXPECT_EQ(log->getScrollMax(), 240 - 345);
  // layoutBox is the page box moved to its offset: 90 to 90 + 49.
  EXPECT_EQ(log->getPages()[2].layoutBox, (CBackLog::CPage::Box{0, 90, 99, 139}));
}

TEST_F(BackLogView, TheVisibleAreaLeavesTheLetterboxBarsOut) {
  makeLog(std::vector<int>(10, 50));
  // Only the visible rect's height, 200, counts, so the scroll max becomes 200 - 500.
  host.visible = CRect(0, 20, 320, 200, true);
  ASSERT_FALSE(log->prepareView());
  update();
  EXPECT_EQ(log->getScrollMax(), 200 - 500);
}

TEST_F(BackLogView, HidingOrClearingThePageViewDropsEveryPageLayer) {
  makeLog(std::vector<int>(10, 50));
  ASSERT_FALSE(log->prepareView());
  update();
  // hideView drops every page layer, resets the shown range to -1 and the scroll range to 0.
  log->hideView();
  EXPECT_TRUE(pagesWithLayers().empty());
  EXPECT_EQ(shown(), std::make_pair(-1, -1));
  EXPECT_EQ(log->getScrollMax(), 0);

  ASSERT_FALSE(log->prepareView());
  update();
  ASSERT_EQ(shown(), std::make_pair(5, 9));
  log->clear();
  EXPECT_EQ(shown(), std::make_pair(-1, -1));
  update();  // still in the tree: nothing to lay out, nothing indexed
  EXPECT_EQ(shown(), std::make_pair(-1, -1));
  // A page added afterwards becomes page 0 and gets its layer on the next update.
  log->addPage(page.layer, {}, {print("new")}, true, "");
  update();
  EXPECT_EQ(shown(), std::make_pair(0, 0));
  EXPECT_EQ(pagesWithLayers(), range(0, 0));
}

TEST_F(BackLogView, ThePageTemplateIsTheMessageLayerWithoutItsText) {
  // The template copies the message layer's properties, such as left 33, but none of its eight
  // characters.
  page.layer->appendText("old text");
  page.layer->getProperty().left = 33;
  CBackLog log(&host);
  ASSERT_NE(log.getPageTemplate(), nullptr);
  EXPECT_EQ(log.getPageTemplate()->getCharCount(), 0);
  EXPECT_EQ(log.getPageTemplate()->getProperty().left, 33);
  EXPECT_EQ(page.layer->getCharCount(), 8) << "the message layer keeps its text";
}
