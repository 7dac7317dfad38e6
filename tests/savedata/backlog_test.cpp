/*
 * Tests how CBackLog records pages and how it saves and reads them. Recording keeps the newest 101
 * pages and skips pages without printed text. Each page keeps the part of its start font stack
 * that its closing font tags reach, and its annotation goes on the page and on its print tags. Its
 * box is the laid-out text's bounds moved to the origin. The saved form is checked byte for byte
 * for one page, for boxes rejected on reading, for a round trip in tagged and untagged form, and
 * for stored lists of unequal length.
 */
#include "savedata/backlog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "backlog_fixtures.h"

namespace {

// Size is narrowed to uint8_t, so values above 255 would wrap; these tests use at most 199.
CFontProperty fontOfSize(int size) {
  CFontProperty f;
  f.get().size = static_cast<uint8_t>(size);
  return f;
}

std::vector<int> sizesOf(const CBackLog::FontContext& fonts) {
  std::vector<int> out;
  for (const CFontProperty& f : fonts) out.push_back(f.get().size);
  return out;
}

std::vector<std::string> namesOf(const CBackLog::Entry& entry) {
  std::vector<std::string> out;
  for (const CScriptBlock& b : entry) out.push_back(b.name);
  return out;
}

// write and readInto each use a fresh serializer, so an object can be saved and read back without
// sharing stream state.
std::shared_ptr<CMemory> write(const ISerializable& object) {
  CSerializer writer;
  object.serialize(writer);
  return writer.toMemory();
}

void readInto(ISerializable& object, const std::shared_ptr<CMemory>& bytes) {
  CSerializer reader;
  reader.load(bytes);
  object.deserialize(reader);
}

// Copies the saved bytes so two savings can be compared with ==.
std::vector<uint8_t> pageBytes(const std::shared_ptr<CMemory>& memory) {
  const uint8_t* p = memory->getData();
  return std::vector<uint8_t>(p, p + memory->getSize());
}

}  // namespace

TEST(BackLogRecording, KeepsAtMostOneHundredAndOnePagesDroppingTheOldest) {
  RecordingHost host;
  CBackLog log(&host);
  // 102 pages into a log that keeps 101: p0 is dropped, so the oldest entry is p1 and the newest
  // p101.
  for (int i = 0; i < 102; ++i) log.addPage(nullptr, {fontOfSize(10)}, {print("p" + std::to_string(i))}, true, "");
  ASSERT_EQ(log.getPages().size(), 101u);
  EXPECT_EQ(log.getEntries().size(), 101u);
  EXPECT_EQ(log.getEntryFonts().size(), 101u);
  EXPECT_EQ(log.getEntries().front().front().attributes.get("data"), "p1");
  EXPECT_EQ(log.getEntries().back().front().attributes.get("data"), "p101");
}

TEST(BackLogRecording, APageWithoutPrintedTextIsNotRecorded) {
  RecordingHost host;
  CBackLog log(&host);
  // Font, rt and close tags without a print record nothing, even with an annotation, and an empty
  // history records nothing either.
  log.addPage(nullptr, {fontOfSize(10)}, {tag("font", {{"size", "30"}}), tag("rt"), tag("/font")}, true, "x");
  log.addPage(nullptr, {fontOfSize(10)}, {}, true, "");
  EXPECT_TRUE(log.getPages().empty());
  EXPECT_TRUE(log.getEntries().empty());
  EXPECT_TRUE(log.getEntryFonts().empty());
}

TEST(BackLogRecording, EntryAndFontContextFollowTheFontTagsOfThePage) {
  // The page-start stack holds four fonts, sizes 10 (bottom) to 13 (top).
  const CBackLog::FontContext stack = {fontOfSize(10), fontOfSize(11), fontOfSize(12), fontOfSize(13)};
  struct Case {
    const char* what;
    CBackLog::Entry history;
    CBackLog::FontContext stack;
    bool includeFont;
    std::vector<std::string> names;
    std::vector<int> fonts;
  };
  // The context is the top of the page-start stack: one font plus one more for each /font beyond
  // the page's own opens. One open and three closes leave two extra, giving sizes 11, 12 and 13.
  // Five extra closes against four fonts stop at the whole stack.
  const std::vector<Case> cases = {
      {"balanced fonts: only the font in force", {tag("font"), print("a"), tag("/font")}, stack, true,
       {"font", "print", "/font"}, {13}},
      {"two closes of fonts opened earlier: the top three",
       {tag("font"), print("a"), tag("/font"), tag("/font"), tag("/font")}, stack, true,
       {"font", "print", "/font", "/font", "/font"}, {11, 12, 13}},
      {"more closes than the stack holds: the whole stack",
       {print("a"), tag("/font"), tag("/font"), tag("/font"), tag("/font"), tag("/font")}, stack, true,
       {"print", "/font", "/font", "/font", "/font", "/font"}, {10, 11, 12, 13}},
      {"an empty page-start stack: no context", {print("a"), tag("/font")}, {}, true, {"print", "/font"}, {}},
      {"without fonts: font tags left out, no context",
       {tag("fontinit"), tag("font"), print("a"), tag("rt"), tag("/font"), tag("/font"), tag("voice"), print("b"),
        tag("/voice")},
       stack, false, {"print", "rt", "voice", "print", "/voice"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    CBackLog log(&host);
    // With includeFont false, fontinit, font and /font are dropped from the entry and no context
    // is kept, while rt and voice tags stay.
    log.addPage(nullptr, c.stack, c.history, c.includeFont, "");
    ASSERT_EQ(log.getEntries().size(), 1u);
    EXPECT_EQ(namesOf(log.getEntries()[0]), c.names);
    EXPECT_EQ(sizesOf(log.getEntryFonts()[0]), c.fonts);
  }
}

TEST(BackLogRecording, TheAnnotationStandsOnThePageAndOnEveryPrintTag) {
  RecordingHost host;
  CBackLog log(&host);
  // rt carries no text, so only the two print tags get the annotation attribute; the empty
  // annotation of the second page adds none.
  log.addPage(nullptr, {}, {print("a"), tag("rt"), print("b")}, true, "chapter 2");
  log.addPage(nullptr, {}, {print("c")}, true, "");
  ASSERT_EQ(log.getPages().size(), 2u);
  EXPECT_EQ(log.getPages()[0].annotation, "chapter 2");
  const CBackLog::Entry& annotated = log.getEntries()[0];
  EXPECT_EQ(annotated[0].attributes.get("annotation"), "chapter 2");
  EXPECT_FALSE(annotated[1].attributes.contains("annotation"));
  EXPECT_EQ(annotated[2].attributes.get("annotation"), "chapter 2");
  EXPECT_FALSE(log.getEntries()[1][0].attributes.contains("annotation"));
}

TEST(BackLogRecording, ThePageBoxIsTheTextsEnvelopeMovedToTheOrigin) {
  RecordingHost host;
  CBackLog log(&host);
  // Lays out one or two lines in a fixture page from makePage(10, 4) at the given position,
  // records it, and returns the stored box.
  auto boxOf = [&](int left, int top, const char* first, const char* second) {
    text_fixtures::Page page = text_fixtures::makePage(10, 4);
    page.layer->getProperty().left = left;
    page.layer->getProperty().top = top;
    page.layer->appendText(first);
    if (second) {
      page.layer->newLine();
      page.layer->appendText(second);
    }
    page.layer->finishAndRelayout();
    log.addPage(page.layer, {}, {print(first)}, true, "");
    return log.getPages().back().box;
  };
  const CBackLog::CPage::Box one = boxOf(0, 0, "abc", nullptr);
  EXPECT_EQ(one[0], 0.0f);
  EXPECT_EQ(one[1], 0.0f);
  EXPECT_GT(one[2], 0.0f);
  EXPECT_GT(one[3], 0.0f);
  // Where the layer stands does not matter; a second line makes it taller.
  EXPECT_EQ(boxOf(30, 20, "abc", nullptr), one);
  const CBackLog::CPage::Box two = boxOf(0, 0, "abc", "abc");
  EXPECT_EQ(two[2], one[2]);
  // The second line stands below the first, so the height is at least twice that of one line.
  EXPECT_GE(two[3], 2 * one[3]);
  // Nothing on screen: an empty box of height 1.
  text_fixtures::Page empty = text_fixtures::makePage(10, 4);
  // An empty print lays out nothing: the box is all zero, yet getHeight reports 1, not 0.
  log.addPage(empty.layer, {}, {print("")}, true, "");
  EXPECT_EQ(log.getPages().back().box, (CBackLog::CPage::Box{0, 0, 0, 0}));
  EXPECT_EQ(log.getPages().back().getHeight(), 1);
}

TEST(BackLogSavedForm, APageIsFourRawFloatsAndItsAnnotation) {
  // Box order is min x, min y, max x, max y, matching the byte rows below.
  const CBackLog::CPage page({0.0f, 0.0f, 12.5f, 20.0f}, "a");
  const std::vector<uint8_t> expected = {
      0x00, 0x00, 0x00, 0x00,  // min x, read in sequence
      0x00, 0x00, 0x00, 0x00,  // min y, field 1
      0x00, 0x00, 0x48, 0x41,  // max x 12.5, field 2
      0x00, 0x00, 0xA0, 0x41,  // max y 20, field 3
      0x01, 0x00, 0x00, 0x00, 'a',  // annotation, field 4
      0x01, 0x00, 0x00, 0x00,  // one context, the root
      0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // at 0, four tags
      0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  //
      0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,  //
      0x03, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,  //
      0x15, 0x00, 0x00, 0x00,  // payload length 21
  };
  EXPECT_EQ(pageBytes(write(page)), expected);
  CBackLog::CPage back;
  readInto(back, write(page));
  EXPECT_EQ(back.box, page.box);
  EXPECT_EQ(back.annotation, "a");
}

TEST(BackLogSavedForm, ABoxThatIsNotFiniteOrOutsideIntRangeReadsAsEmpty) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    CBackLog::CPage::Box box;
    bool kept;
  };
  // A box is kept only when each value is finite and within int range, max is not below min, and
  // the height fits in int too. Here -2e9 to 2e9 spans 4e9, past INT_MAX of about 2.1e9, so it is
  // rejected although each end fits. 2147483648 is 2^31, one past INT_MAX.
  const std::vector<Case> cases = {
      {{0, 0, 100, 40}, true},
      {{-5, -5, 2000000000.0f, 100}, true},
      {{0, 0, nan, 40}, false},
      {{0, 0, 100, inf}, false},
      {{-inf, 0, 100, 40}, false},
      {{0, 0, 3e9f, 40}, false},
      {{0, -3e9f, 100, 40}, false},
      {{0, 0, 100, 2147483648.0f}, false},
      // Height beyond int range although each value fits.
      {{0, -2000000000.0f, 100, 2000000000.0f}, false},
      // Inverted, as an envelope of nothing.
      {{0, 50, 100, 40}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.box));
    CBackLog::CPage page;
    // The annotation survives when the box is rejected; a rejected box reads as all zeros, and the
    // height still comes out at least 1.
    readInto(page, write(CBackLog::CPage(c.box, "n")));
    EXPECT_EQ(page.box, c.kept ? c.box : CBackLog::CPage::Box{});
    EXPECT_EQ(page.annotation, "n");
    EXPECT_GE(page.getHeight(), 1);
  }
}

TEST(BackLogSavedForm, ABacklogReadsBackAsItWasWritten) {
  RecordingHost host;
  CBackLog log(&host);
  log.addPage(nullptr, {fontOfSize(10), fontOfSize(20)}, {print("one"), tag("/font")}, true, "first");
  log.addPage(nullptr, {fontOfSize(10)}, {tag("ruby", {{"text", "r"}}), print("two"), tag("/ruby")}, true, "");
  // The third page leaves font tags out, so its entry has no font context to restore.
  log.addPage(nullptr, {}, {print("three"), tag("voice", {{"file", "v1"}}), print("v"), tag("/voice")}, false, "");
  log.addPage(nullptr, {}, {print("four")}, true, "");
  // Tagged as in slot files, and untagged as the debug skip keeps the state.
  for (bool untagged : {false, true}) {
    SCOPED_TRACE(untagged);
    CSerializer writer;
    writer.setUntagged(untagged);
    log.serialize(writer);
    const std::shared_ptr<CMemory> bytes = writer.toMemory();
    CBackLog back(&host);
    CSerializer reader;
    reader.setUntagged(untagged);
    reader.load(bytes);
    back.deserialize(reader);
    // Neither form may report a read failure.
    EXPECT_EQ(reader.getReadFailures(), 0u);
    ASSERT_EQ(back.getPages().size(), 4u);
    EXPECT_EQ(back.getEntries(), log.getEntries());
    EXPECT_EQ(back.getEntryFonts(), log.getEntryFonts());
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(back.getPages()[i].box, log.getPages()[i].box);
      EXPECT_EQ(back.getPages()[i].annotation, log.getPages()[i].annotation);
    }
    // Written again, the same bytes.
    CSerializer again;
    again.setUntagged(untagged);
    back.serialize(again);
    EXPECT_EQ(pageBytes(again.toMemory()), pageBytes(bytes));
  }
}

TEST(BackLogSavedForm, ListsOfUnequalLengthKeepTheNewestEntriesCommonToAll) {
  struct Case {
    size_t pages, fonts, entries, kept;
  };
  // Reading keeps the smallest of the three lengths, capped at 101, taken from the end of each
  // list: 3/2/4 keeps 2, 0/5/5 keeps 0, 103/103/103 keeps 101, and 120/110/101 keeps 101.
  for (const Case& c : std::vector<Case>{{3, 2, 4, 2}, {0, 5, 5, 0}, {103, 103, 103, 101}, {120, 110, 101, 101}}) {
    SCOPED_TRACE(std::to_string(c.pages) + "/" + std::to_string(c.fonts) + "/" + std::to_string(c.entries));
    std::deque<CBackLog::CPage> pages;
    std::deque<CBackLog::FontContext> fonts;
    std::deque<CBackLog::Entry> entries;
    for (size_t i = 0; i < c.pages; ++i) pages.emplace_back(CBackLog::CPage::Box{0, 0, 1, 1}, "p" + std::to_string(i));
    for (size_t i = 0; i < c.fonts; ++i) fonts.push_back({fontOfSize(static_cast<int>(i % 200))});
    for (size_t i = 0; i < c.entries; ++i) entries.push_back({print("e" + std::to_string(i))});
    CSerializer writer;
    // Writing the three lists by hand lets their lengths disagree, which addPage never produces.
    writer.writeContainer(pages, 7);
    writer.writeContainer(fonts, 1);
    writer.writeContainer(entries, 2);
    RecordingHost host;
    CBackLog log(&host);
    readInto(log, writer.toMemory());
    ASSERT_EQ(log.getPages().size(), c.kept);
    ASSERT_EQ(log.getEntryFonts().size(), c.kept);
    ASSERT_EQ(log.getEntries().size(), c.kept);
    if (c.kept == 0) continue;
    // The newest item of each list stays last: with 120 pages the last page is p119.
    EXPECT_EQ(log.getPages().back().annotation, "p" + std::to_string(c.pages - 1));
    // Sizes were written as i % 200, so 110 fonts end with size 109.
    EXPECT_EQ(log.getEntryFonts().back().front().get().size, (c.fonts - 1) % 200);
    EXPECT_EQ(log.getEntries().back().front().attributes.get("data"), "e" + std::to_string(c.entries - 1));
  }
}
