// [writebacklog], [backlog] and [backloglayer] on a booted interpreter with
// the real backlog, and the backlog as the player opens it.
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display/orvenda_layer.h"
#include "graphics/stage.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_input.h"
#include "recording_services.h"
#include "support/scenario_harness.h"

namespace {

CScriptBlock tag(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> attributes = {}) {
  CScriptBlock b(name, 1);
  for (const auto& [key, value] : attributes) b.attributes.set(key, value);
  return b;
}

CScriptBlock print(const std::string& text) { return tag("print", {{"data", text}}); }

class BacklogTagsTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    // A back buffer of the game's size: the page view sees 640 x 480.
    CDynamicVariables::getInstance()->setInt("ini.Width", 640);
    CDynamicVariables::getInstance()->setInt("ini.Height", 480);
    ScenarioHarness::SetUp();
    installRecordingSounds(*orvenda, sounds);
    ASSERT_FALSE(boot(script("main.iet", "[stop]")));
    frame();
  }
  void run(const CScriptBlock& block) { orvenda->dispatchTag(block, false); }
  // Pages recorded from the current message layer, one print tag each.
  void record(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      std::shared_ptr<CLinkableTextLayer> layer = orvenda->stageMessageLayer();
      layer->clearPage();
      layer->appendText(text.c_str());
      orvenda->backLog->addPage(layer, {}, {print(text)}, true, "note " + text);
    }
  }
  std::shared_ptr<IDisplayObject> pageViewNode() {
    auto found = orvenda->stageRoot()->getFrontChildren().find(orvenda->backlogLayer);
    return found == orvenda->stageRoot()->getFrontChildren().end() ? nullptr : found->second;
  }
  int32_t intVar(const std::string& name) { return orvenda->variables->getInt(name); }

  RecordingSounds sounds;
};

}  // namespace

TEST_F(BacklogTagsTest, WritebacklogSwitchesRecordingOnlyWithAModeOtherThanZero) {
  const std::vector<std::pair<CScriptBlock, bool>> cases = {
      {tag("writebacklog", {{"mode", "1"}}), true},
      {tag("writebacklog"), false},
      {tag("writebacklog", {{"mode", ""}}), true},
      {tag("writebacklog", {{"mode", "0"}}), false},
      {tag("writebacklog", {{"mode", "yes"}}), true},
  };
  for (const auto& [block, on] : cases) {
    SCOPED_TRACE(block.toString("", ""));
    run(block);
    EXPECT_EQ(orvenda->backlogWrite, on);
  }
}

TEST_F(BacklogTagsTest, BacklogSetsWhatTheFrameStepUsesInItsOrder) {
  record({"a", "b"});
  orvenda->backlogEnabled = false;
  run(tag("backlog", {{"clear", "1"}}));
  EXPECT_TRUE(orvenda->backlogEnabled) << "an absent allow allows";
  EXPECT_TRUE(orvenda->backLog->getPages().empty());

  record({"c"});
  run(tag("backlog", {{"allow", "0"}, {"includefont", "0"}, {"clear", "0"}, {"layer", "icon"}, {"hide", "w1,w2"}}));
  EXPECT_FALSE(orvenda->backlogEnabled);
  EXPECT_FALSE(orvenda->backlogIncludeFont);
  EXPECT_EQ(orvenda->backLog->getPages().size(), 1u) << "clear=0 keeps the pages";
  EXPECT_TRUE(orvenda->backlogIcons[orvenda->messageLayer].enabled);
  EXPECT_EQ(orvenda->backlogIcons[orvenda->messageLayer].layer, "icon");
  EXPECT_EQ(orvenda->backlogHiddenLayers, (std::set<std::string>{"w1", "w2"}));

  // Without layer the indicator goes off; without hide the set stays.
  run(tag("backlog", {{"allow", "1"}, {"includefont", "2"}}));
  EXPECT_TRUE(orvenda->backlogEnabled);
  EXPECT_TRUE(orvenda->backlogIncludeFont);
  EXPECT_FALSE(orvenda->backlogIcons[orvenda->messageLayer].enabled);
  EXPECT_EQ(orvenda->backlogHiddenLayers, (std::set<std::string>{"w1", "w2"}));
}

TEST_F(BacklogTagsTest, ANewBacklogMessageLayerIsMadeOutsideTheTreeAndTheCurrentLayerStays) {
  const std::shared_ptr<IDisplayObject> current = orvenda->stage->getMessageLayer();
  run(tag("backlog", {{"messagelayer", "history"}}));
  EXPECT_EQ(orvenda->backlogLayer, "history");
  ASSERT_TRUE(orvenda->stage->getMessageLayers().count("history"));
  EXPECT_FALSE(orvenda->stage->getMessageLayers().at("history").inTree);
  EXPECT_EQ(orvenda->stage->getMessageLayer(), current);
  run(tag("backloglayer", {{"id", "other"}}));
  EXPECT_EQ(orvenda->backlogLayer, "other");
}

TEST_F(BacklogTagsTest, BackloglayerSwitchesTakeEmptyAndZeroAsOff) {
  struct Case {
    const char* value;
    bool on;
  };
  for (const Case& c : std::vector<Case>{{"1", true}, {"", false}, {"0", false}, {"2", true}}) {
    SCOPED_TRACE(c.value);
    run(tag("backloglayer", {{"write", c.value}, {"includefont", c.value}}));
    EXPECT_EQ(orvenda->backlogWrite, c.on);
    EXPECT_EQ(orvenda->backlogIncludeFont, c.on);
  }
}

TEST_F(BacklogTagsTest, ThePageTemplateIsTheMessageLayerBootMade) {
  // Made before boot, the backlog copies the game's own message layer once
  // boot has made it, in the game's charset.
  ASSERT_NE(orvenda->backLog->getPageTemplate(), nullptr);
  EXPECT_EQ(orvenda->backLog->getPageTemplate()->getCharset(), kCharsetUtf8);
  EXPECT_EQ(orvenda->backLog->getPageTemplate()->getCharCount(), 0);
}

TEST_F(BacklogTagsTest, BindingAnEmptyBacklogPlacesNothing) {
  run(tag("backloglayer", {{"bind", "1"}}));
  run(tag("flip"));
  EXPECT_EQ(pageViewNode(), nullptr);
}

TEST_F(BacklogTagsTest, ThePageViewIsPlacedReadAndRemovedByTags) {
  record({"one", "two", "three", "four", "five"});
  run(tag("backloglayer", {{"set_margin_top", "7"}, {"set_margin_middle", "3"}, {"bind", "1"}}));
  run(tag("flip"));  // layer edits show at the next flip or transition
  ASSERT_NE(pageViewNode(), nullptr);
  frame();
  run(tag("backloglayer", {{"get_page_size", "n"},
                           {"get_displayed_page_min", "lo"},
                           {"get_displayed_page_max", "hi"},
                           {"get_scroll_max", "sm"},
                           {"page", "1"},
                           {"get_page_annotation", "s.note"},
                           {"get_page_offset", "off"}}));
  EXPECT_EQ(intVar("n"), 5);
  EXPECT_EQ(intVar("lo"), 0);
  EXPECT_EQ(intVar("hi"), 4);
  EXPECT_EQ(intVar("sm"), orvenda->backLog->getScrollMax());
  EXPECT_GT(intVar("sm"), 0) << "five short pages fit the screen";
  EXPECT_EQ(orvenda->variables->getString("s.note"), "note two");
  const int pageHeight = orvenda->backLog->getPages()[0].getHeight();
  EXPECT_EQ(intVar("off"), 7 + pageHeight + 3);

  // Past the last page nothing is set.
  run(tag("backloglayer", {{"page", "5"}, {"get_page_offset", "off"}, {"get_page_annotation", "s.note"}}));
  EXPECT_EQ(intVar("off"), 7 + pageHeight + 3);
  EXPECT_EQ(orvenda->variables->getString("s.note"), "note two");

  // No clear while pages are displayed.
  run(tag("backloglayer", {{"clear", "1"}}));
  EXPECT_EQ(orvenda->backLog->getPages().size(), 5u);

  run(tag("backloglayer", {{"bind", "0"}}));
  run(tag("flip"));
  EXPECT_EQ(pageViewNode(), nullptr);
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMin(), -1);
  // Any value of clear clears once nothing is displayed.
  run(tag("backloglayer", {{"clear", "0"}}));
  EXPECT_TRUE(orvenda->backLog->getPages().empty());
}

// A slot saved while the page view shows brings it back, laid out with the
// margins it had (a load makes a new backlog, whose margins are 0); one
// saved after the view was removed brings back none.
TEST_F(BacklogTagsTest, APageViewSavedWhileShownComesBackFromALoadLaidOutAsItWas) {
  record({"one", "two", "three", "four", "five"});
  run(tag("backloglayer", {{"set_margin_top", "7"}, {"set_margin_middle", "3"}, {"set_margin_bottom", "5"},
                           {"bind", "1"}}));
  run(tag("flip"));
  frame();
  ASSERT_NE(pageViewNode(), nullptr);
  const int pageHeight = orvenda->backLog->getPages()[0].getHeight();
  // Five pages, each with the middle margin below it, between the top and
  // bottom margins: what is left of the 480 rows is the room.
  const int room = 480 - (7 + 5 * (pageHeight + 3) + 5);
  ASSERT_EQ(orvenda->backLog->getScrollMax(), room);

  run(tag("save", {{"file", "view.dat"}}));
  run(tag("load", {{"file", "view.dat"}}));
  run(tag("flip"));
  frame();
  ASSERT_NE(pageViewNode(), nullptr) << "the loaded screen shows the page view";
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMin(), 0);
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMax(), 4);
  EXPECT_EQ(orvenda->backLog->getScrollMax(), room);
  EXPECT_EQ(orvenda->backLog->getPages()[1].offset, 7 + pageHeight + 3);
  for (const std::string& line : takeLog()) EXPECT_EQ(line.find("無視しました"), std::string::npos) << line;

  run(tag("backloglayer", {{"bind", "0"}}));
  run(tag("flip"));
  run(tag("save", {{"file", "closed.dat"}}));
  run(tag("load", {{"file", "closed.dat"}}));
  run(tag("flip"));
  frame();
  EXPECT_EQ(pageViewNode(), nullptr);
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMin(), -1);
  EXPECT_EQ(orvenda->backLog->getPages().size(), 5u);
}

// A load makes the page view with the other layers, before any layer's
// tags are replayed, so a tag recorded with another layer that moves it
// finds it there.
TEST_F(BacklogTagsTest, APageViewComesBackFromALoadBeforeAnotherLayersTagMovesIt) {
  record({"one", "two"});
  run(tag("backloglayer", {{"bind", "1"}}));
  run(tag("flip"));
  frame();
  ASSERT_NE(pageViewNode(), nullptr);
  // Recorded with a layer whose name sorts before the view's.
  orvenda->saveData->layerTags["a"].push_back(tag("lyprop", {{"id", "backlog"}, {"left", "9"}}));

  run(tag("save", {{"file", "moved.dat"}}));
  run(tag("load", {{"file", "moved.dat"}}));
  run(tag("flip"));
  frame();
  ASSERT_NE(pageViewNode(), nullptr);
  EXPECT_EQ(pageViewNode()->getX(), 9);
}

// The player scrolled the page view up from the newest page: the load
// shows the same pages where they stood, not the newest page again.
TEST_F(BacklogTagsTest, APageViewScrolledUpComesBackFromALoadScrolledAsItWas) {
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("page " + std::to_string(i));
  record(many);
  run(tag("backloglayer", {{"bind", "1"}}));
  run(tag("flip"));
  frame();
  const int bottom = orvenda->backLog->getScrollMax();
  ASSERT_LT(bottom, -60) << "forty pages do not fit the screen";
  run(tag("lyprop", {{"id", "backlog"}, {"top", std::to_string(bottom + 30)}}));
  frame();
  ASSERT_EQ(orvenda->backLog->getY(), bottom + 30);
  const int first = orvenda->backLog->getDisplayedPageMin();
  const int last = orvenda->backLog->getDisplayedPageMax();

  run(tag("save", {{"file", "scrolled.dat"}}));
  run(tag("load", {{"file", "scrolled.dat"}}));
  run(tag("flip"));
  frame();
  ASSERT_NE(pageViewNode(), nullptr);
  EXPECT_EQ(orvenda->backLog->getScrollMax(), bottom);
  EXPECT_EQ(orvenda->backLog->getY(), bottom + 30);
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMin(), first);
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMax(), last);

  // Saved again at once after a load, before the view is laid out again,
  // the slot still holds the place.
  run(tag("load", {{"file", "scrolled.dat"}}));
  run(tag("save", {{"file", "again.dat"}}));
  run(tag("load", {{"file", "again.dat"}}));
  run(tag("flip"));
  frame();
  EXPECT_EQ(orvenda->backLog->getY(), bottom + 30);
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMin(), first);
}

TEST_F(BacklogTagsTest, ClearingTheBacklogUnderThePageViewHidesItFirst) {
  record({"one", "two"});
  run(tag("backloglayer", {{"bind", "1"}}));
  run(tag("flip"));
  frame();
  ASSERT_EQ(orvenda->backLog->getDisplayedPageMax(), 1);
  run(tag("backlog", {{"clear", "1"}}));
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMin(), -1);
  frame();
  frame();
  record({"three"});
  frame();
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMax(), 0);
}

TEST_F(BacklogTagsTest, TheWheelOpensTheNewestEntryAndAVoiceReplaysWithoutBeingRecorded) {
  run(tag("backlog", {{"allow", "1"}}));
  record({"old"});
  orvenda->backLog->addPage(orvenda->stageMessageLayer(), {},
                            {print("she said "), tag("voice", {{"file", "v01"}, {"id", "vo"}, {"loop", "1"}}),
                             print("hello"), tag("/voice")},
                            true, "");
  orvenda->setStatus(COrvenda::CLICK_WAIT);
  frame();
  const std::map<std::string, CScriptBlock> looping = orvenda->saveData->loopingSounds;
  const size_t players = sounds.factory->players.size();

  orvenda->input->onWheel(true);
  frame();
  ASSERT_EQ(status(), COrvenda::BACKLOG);
  auto view = orvenda->stageMessageLayer(orvenda->backlogLayer);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(orvenda->backLog->getViewLayer(), view);
  EXPECT_EQ(orvenda->backLog->getDisplayedPageMin(), 1);
  EXPECT_EQ(view->getCharCount(), 14);  // "she said hello"
  ASSERT_EQ(view->getLinks().size(), 1u);

  view->getLinks()[0]->handler();
  EXPECT_EQ(sounds.factory->players.size(), players + 1) << "the voice plays again";
  EXPECT_EQ(orvenda->saveData->loopingSounds, looping) << "and nothing is recorded for a save";

  tap(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
  EXPECT_EQ(orvenda->backLog->getViewLayer(), nullptr);
}

TEST_F(BacklogTagsTest, APageBegunAfterFontinitIsKeptInTheFontsItWasPlayedIn) {
  // The demo's order: a vertical page in another face, [rp], [fontinit]
  // and a [font] that sets only the area, then the next page's text.
  more("[font face=\"@Mincho\" vertical=1 left=470 top=40 width=200 height=140 size=22]\n"
       "縦書きの頁。\n"
       "[rp]\n"
       "[fontinit]\n"
       "[font left=72 top=420 width=600 height=100 size=22]\n"
       "横書きの頁。\n"
       "[rp]");
  const CBackLog& backlog = *orvenda->backLog;
  ASSERT_EQ(backlog.getEntries().size(), 2u);
  std::vector<std::string> names;
  for (const CScriptBlock& b : backlog.getEntries()[1]) names.push_back(b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"font", "print"})) << "the [fontinit] is spent in the start fonts";
  ASSERT_EQ(backlog.getEntryFonts()[1].size(), 1u);
  EXPECT_EQ(backlog.getEntryFonts()[1].back(), orvenda->defaultFont) << "the page starts from the default font";

  // Shown in the entry view, the page is horizontal text in the default face
  // where its [font] put it.
  run(tag("backlog", {{"allow", "1"}}));
  orvenda->setStatus(COrvenda::CLICK_WAIT);
  frame();
  orvenda->input->onWheel(true);
  frame();
  ASSERT_EQ(status(), COrvenda::BACKLOG);
  auto view = orvenda->stageMessageLayer(orvenda->backlogLayer);
  ASSERT_NE(view, nullptr);
  const CTextLayerProperty& shown = view->getProperty();
  EXPECT_EQ(shown.vertical, 0);
  EXPECT_EQ(shown.face, orvenda->defaultFont.get().face);
  EXPECT_EQ(shown.left, 72);
  EXPECT_EQ(shown.top, 420);
  EXPECT_EQ(view->getCharCount(), 6);

  // The vertical page before it keeps its own fonts.
  tap(SDL_SCANCODE_UP);
  frame();
  EXPECT_EQ(view->getProperty().vertical, 1);
  EXPECT_EQ(view->getProperty().face, "@Mincho");
}

namespace {

// The demo's backlog scene as a player reads it: at a page the wheel opens
// the backlog and steps back, steps forward past the newest page (which
// closes it) and on through the page; Esc; then Enter and a click by turns.
// The page view that follows must stay up until a click ends its wait, and
// leave nothing behind: no page drawn, the button's handler answering.
// What a player does to the backlog and its page view, one input at a time.
class BacklogPlayerHarness : public TweenScenarioHarness {
 protected:
  enum PlayerInput { UP, DOWN, ESC, ENTER, CLICK };

  // Gives one input; true for a key or button that is to be let go after
  // the next frame (a notch is over once turned).
  bool give(PlayerInput input) {
    switch (input) {
      case UP: orvenda->input->onWheel(true); return false;
      case DOWN: orvenda->input->onWheel(false); return false;
      case ESC: press(SDL_SCANCODE_ESCAPE); return true;
      case ENTER: press(SDL_SCANCODE_RETURN); return true;
      case CLICK: pressButtons(SDL_BUTTON_LMASK); return true;
    }
    return false;
  }
  // Held for one frame: a press is seen once, as the window's events give it.
  void letGo() {
    release(SDL_SCANCODE_ESCAPE);
    release(SDL_SCANCODE_RETURN);
    releaseButtons(SDL_BUTTON_LMASK);
  }
  // After the page view, at the [stop] behind it: no view, no page of the
  // backlog left drawn.
  void expectTheViewLeftNothing() {
    EXPECT_EQ(status(), COrvenda::STOP);
    EXPECT_EQ(pageViewNode(), nullptr) << "the page view left the screen";
    EXPECT_EQ(orvenda->backLog->getDisplayedPageMin(), -1);
    EXPECT_EQ(orvenda->backLog->getViewLayer(), nullptr);
    std::shared_ptr<CLinkableTextLayer> entryView = orvenda->stageMessageLayer(orvenda->backlogLayer);
    EXPECT_TRUE(!entryView || entryView->getCharCount() == 0) << "no page of the backlog is left drawn";
  }
  // The line of the block the caret last took.
  int line() {
    const COrvenda::ScriptBlocks* blocks = orvenda->findScript(orvenda->caret.file);
    const int32_t index = orvenda->caret.index;
    if (!blocks || index <= 0 || index > static_cast<int32_t>(blocks->size())) return -1;
    return blocks->line(static_cast<size_t>(index - 1));
  }
  std::shared_ptr<IDisplayObject> pageViewNode() {
    const auto& children = orvenda->stageRoot()->getFrontChildren();
    auto found = children.find(orvenda->backlogLayer);
    return found == children.end() ? nullptr : found->second;
  }
};

class BacklogPageViewInputTest : public BacklogPlayerHarness {
 protected:
  static constexpr int kReadPage = 15;   // the page where the wheel turns
  static constexpr int kViewWait = 27;   // the page view's click wait
  const char* const kScene =
      "[lyc id=d_button width=200 height=60 color=3080ff]\n"
      "[lyprop id=d_button left=60 top=60]\n"
      "[setonclick id=d_button label=button_click call=1]\n"
      "[flip]\n"
      "[font left=72 top=300 width=500 height=148 size=22]\n"
      "[scetween mode=init type=in]\n"
      "[scetween mode=add type=in param=alpha diff=-255 time=300 delay=40]\n"
      "[scetween mode=init type=hide]\n"
      "[scetween mode=add type=hide param=alpha diff=-255 time=150]\n"
      "[scetween mode=init type=show]\n"
      "[scetween mode=add type=show param=alpha diff=-255 time=150]\n"
      "[backlog allow=1 includefont=1]\n"
      "[writebacklog mode=1]\n"
      " 一つ目のページ。[@][rp] 二つ目のページ。[@][rp] 三つ目のページ。[@][rp]\n"
      " 今、ホイールを回してください。[@]\n"  // 15
      "[rp]\n"
      " 次は全ページを一度に表示します。[@]\n"
      "[rp]\n"
      "[backlog allow=0]\n"
      "[writebacklog]\n"
      "[backloglayer set_margin_top=24 set_margin_middle=16 set_margin_bottom=24 bind=1]\n"
      "[flip]\n"
      "[setonpush key=136 label=bl_older call=1]\n"
      "[setonpush key=38 label=bl_older call=1]\n"
      "[setonpush key=40 label=bl_older call=1]\n"
      "[var name=t.view data=1]\n"
      "[@]\n"  // 27
      "[delonpush key=136]\n"
      "[delonpush key=38]\n"
      "[delonpush key=40]\n"
      "[backloglayer bind=0]\n"
      "[flip]\n"
      "[backlog allow=1]\n"
      "[var name=t.end data=1]\n"
      "[stop]\n"
      "*bl_older\n"
      "[return]\n"
      "*button_click\n"
      "[var name=t.clicks data=\"$t.clicks + 1\"]\n"
      "[return]\n";

};

TEST_F(BacklogPageViewInputTest, ThePageViewWaitsForItsClickAfterTheBacklogWasReadAndLeavesNothingBehind) {
  struct Case {
    uint32_t frameMs;  // a slow machine takes several inputs in one frame
    uint32_t notchMs;  // between two wheel notches
    uint32_t escMs;    // from the last notch to Esc
  };
  const std::vector<Case> cases = {{16, 250, 250}, {16, 100, 250}, {16, 250, 16}, {50, 250, 250},
                                   {120, 250, 250}, {250, 250, 100}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("frames of " + std::to_string(c.frameMs) + " ms, notches " + std::to_string(c.notchMs) +
                 " ms apart, Esc after " + std::to_string(c.escMs) + " ms");
    freshEngineFor(n);
    const std::string main = script("view" + std::to_string(n++) + ".iet", kScene);
    ASSERT_FALSE(boot(main));
    for (int i = 0; i < 300 && line() != kReadPage; ++i) {
      if (status() == COrvenda::CLICK_WAIT) {
        frame(600);
        tap(SDL_SCANCODE_RETURN);
      } else {
        frame();
      }
    }
    ASSERT_EQ(line(), kReadPage);
    frame(300);

    // The player's input, in milliseconds from here: three notches up,
    // five down, Esc, then Enter and a click on an empty spot by turns.
    std::vector<std::pair<uint32_t, PlayerInput>> inputs;
    uint32_t at = 0;
    for (int k = 0; k < 8; ++k, at += c.notchMs) inputs.push_back({at, k < 3 ? UP : DOWN});
    at += c.escMs - c.notchMs;
    inputs.push_back({at, ESC});
    for (int k = 0; k < 8; ++k) inputs.push_back({at += 600, k % 2 == 0 ? ENTER : CLICK});

    devices->cursorX = 400;
    devices->cursorY = 200;
    size_t next = 0;
    uint32_t clock = 0;
    int viewFrames = 0;
    bool viewShown = false;
    while (clock < at + 600) {
      bool held = false;
      for (; next < inputs.size() && inputs[next].first <= clock; ++next) held = give(inputs[next].second) || held;
      frame(c.frameMs);
      clock += c.frameMs;
      if (held) letGo();
      if (line() == kViewWait && status() == COrvenda::CLICK_WAIT) {
        ++viewFrames;
        viewShown = viewShown || (pageViewNode() != nullptr && orvenda->backLog->getDisplayedPageMin() >= 0);
      }
    }
    EXPECT_EQ(orvenda->variables->getString("t.view"), "1") << "the page view was reached";
    EXPECT_TRUE(viewShown) << "its pages were laid out and drawn while its wait held (" << viewFrames << " frames)";
    ASSERT_EQ(orvenda->variables->getString("t.end"), "1") << "a click ended its wait";
    expectTheViewLeftNothing();

    // The button answers.
    devices->cursorX = 100;
    devices->cursorY = 80;
    click();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(orvenda->variables->getInt("t.clicks"), 1);
  }
}

}  // namespace

namespace {

// The backlog (or hidden windows) left in the same frame in which wheel
// notches are turned: the key that leaves takes precedence, and the notches
// were turned while nothing of the page was shown. They must not end the
// click wait the player comes back to.
class NotchesWhileLeavingTest : public TweenScenarioHarness {};

TEST_F(NotchesWhileLeavingTest, ANotchTurnedInTheFrameThatLeavesTheBacklogOrHideEndsNoWait) {
  struct Case {
    const char* name;
    bool viaHide;           // space hides the windows; else a notch up opens the backlog
    SDL_Scancode leaveKey;  // pressed in the leaving frame (SDL_SCANCODE_UNKNOWN: none)
    bool notchUp;           // notches turned in the leaving frame
    bool notchDown;
  };
  const std::vector<Case> cases = {
      {"Esc and a notch down leave the backlog", false, SDL_SCANCODE_ESCAPE, false, true},
      {"Esc and notches both ways leave the backlog", false, SDL_SCANCODE_ESCAPE, true, true},
      {"notches both ways leave hidden windows", true, SDL_SCANCODE_UNKNOWN, true, true},
      {"Esc and a notch down leave hidden windows", true, SDL_SCANCODE_ESCAPE, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshEngineFor(n);
    const std::string main = script("leave" + std::to_string(n++) + ".iet",
                                    "[lyc id=w width=300 height=100 color=16243c]\n"
                                    "[flip]\n"
                                    "[hide allow=1 window=w]\n"
                                    "[backlog allow=1]\n"
                                    "[writebacklog mode=1]\n"
                                    "一つ目のページ。[@][rp]\n"
                                    "二つ目のページ。[@]\n"  // 7
                                    "[var name=t.passed data=1]\n"
                                    "[stop]\n");
    ASSERT_FALSE(boot(main));
    for (int i = 0; i < 200 && orvenda->variables->getString("t.passed") != "1"; ++i) {
      const COrvenda::ScriptBlocks* blocks = orvenda->findScript(orvenda->caret.file);
      if (status() == COrvenda::CLICK_WAIT && blocks &&
          blocks->line(static_cast<size_t>(orvenda->caret.index - 1)) == 7)
        break;
      if (status() == COrvenda::CLICK_WAIT) {
        frame(600);
        tap(SDL_SCANCODE_RETURN);
      } else {
        frame();
      }
    }
    frame(1000);  // the page is shown whole
    ASSERT_EQ(status(), COrvenda::CLICK_WAIT);
    if (c.viaHide) {
      tap(SDL_SCANCODE_SPACE);
      ASSERT_EQ(status(), COrvenda::HIDE);
    } else {
      orvenda->input->onWheel(true);
      frame();
      ASSERT_EQ(status(), COrvenda::BACKLOG);
    }
    frame(300);

    if (c.leaveKey != SDL_SCANCODE_UNKNOWN) press(c.leaveKey);
    if (c.notchUp) orvenda->input->onWheel(true);
    if (c.notchDown) orvenda->input->onWheel(false);
    frame();
    if (c.leaveKey != SDL_SCANCODE_UNKNOWN) release(c.leaveKey);
    EXPECT_EQ(status(), COrvenda::CLICK_WAIT) << "the windows are back at the click wait";
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
    EXPECT_NE(orvenda->variables->getString("t.passed"), "1") << "a notch turned while leaving ended the wait";
    // The player's own click, given now, still ends it.
    click();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(orvenda->variables->getString("t.passed"), "1");
  }
}

}  // namespace

// The demo's own backlog scene (demo/scene_backlog.iet), played as its
// player reads it: at the page that asks for the wheel, notches up into the
// backlog and down past its newest page, Esc, then Enter and a click on an
// empty spot by turns. Behind a button of the layer scene, as in the demo.
// However the inputs fall into frames (a slow machine takes several in one),
// the page view must wait for an Enter or click given while it shows, and
// leave nothing behind: no page drawn, no view, the button answering.
namespace {

std::string demoScene(const char* name) {
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  if (source == nullptr) return {};
  std::ifstream file(std::string(source) + "/demo/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The line (from 1) of the first line after `after` that begins with `start`;
// 0 when there is none.
int lineOf(const std::string& text, const std::string& start, const std::string& after = "") {
  const size_t from = after.empty() ? 0 : text.find(after);
  if (from == std::string::npos) return 0;
  const size_t at = text.find('\n' + start, from);
  if (at == std::string::npos) return 0;
  return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at) + 1, '\n')) + 1;
}

class DemoBacklogSceneTest : public BacklogPlayerHarness {
 protected:
  bool waitsAt(const std::string& file, int at) {
    return orvenda->caret.file == file && line() == at && status() == COrvenda::CLICK_WAIT;
  }
  // Enter at each click wait, a while after it began, until the script
  // waits at `at` of `file`.
  void readOnUntil(const std::string& file, int at) {
    for (int i = 0; i < 300 && !waitsAt(file, at); ++i) {
      if (status() == COrvenda::CLICK_WAIT) {
        frame(600);
        tap(SDL_SCANCODE_RETURN);
      }
      frame();
    }
  }
};

TEST_F(DemoBacklogSceneTest, ThePageViewWaitsForTheClickGivenWhileItShowsAndLeavesNothingBehind) {
  const std::string scene = demoScene("scene_backlog.iet");
  ASSERT_FALSE(scene.empty()) << "the demo's backlog scene is read from the source tree";
  const int readPage = lineOf(scene, "今、ホイール");
  const int viewWait = lineOf(scene, "[@]", "[setonpush key=40");
  ASSERT_GT(readPage, 0);
  ASSERT_GT(viewWait, readPage);

  struct Case {
    const char* name;
    uint32_t frameMs;  // a slow machine takes several inputs in one frame
    uint32_t notchMs;  // between two wheel notches
    int escAfter;      // Esc this many notches into the turning (8: after the last)
    bool clickFirst;   // a click, not Enter, is the first of the turns
  };
  const std::vector<Case> cases = {
      {"the wheel a quarter second a notch", 16, 250, 8, false},
      {"the wheel at the pace of a driven window", 16, 350, 8, false},
      {"a slow machine: a notch up and one down in a frame", 120, 250, 8, false},
      {"a very slow machine: Esc in the frame of the last notch", 250, 250, 8, true},
      {"Esc while the wheel still turns down", 33, 200, 6, false},
      {"a click first", 16, 250, 8, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshEngineFor(n);
    const std::string file = script("scene_backlog" + std::to_string(n) + ".iet", scene);
    const std::string main = script("demo" + std::to_string(n++) + ".iet",
                                    "[lyc id=d_button width=200 height=60 color=3080ff]\n"
                                    "[lyprop id=d_button left=60 top=60]\n"
                                    "[setonclick id=d_button label=button_click call=1]\n"
                                    "[flip]\n"
                                    "[call file=\"" + file + "\"]\n"
                                    "[var name=t.end data=1]\n"
                                    "[stop]\n"
                                    "*button_click\n"
                                    "[var name=t.clicks data=\"$t.clicks + 1\"]\n"
                                    "[return]\n");
    ASSERT_FALSE(boot(main));
    readOnUntil(file, readPage);
    ASSERT_TRUE(waitsAt(file, readPage));
    frame(800);

    // The player's input in milliseconds from here.
    struct Input {
      uint32_t at;
      PlayerInput kind;
    };
    std::vector<Input> inputs;
    for (int k = 0; k < 8; ++k) inputs.push_back({k * c.notchMs, k < 3 ? UP : DOWN});
    const uint32_t lastNotch = 7 * c.notchMs;
    inputs.push_back({c.escAfter >= 8 ? lastNotch + 250 : c.escAfter * c.notchMs + c.notchMs / 2, ESC});
    uint32_t at = lastNotch + 250;
    for (int k = 0; k < 8; ++k) inputs.push_back({at += 600, (k % 2 == 0) != c.clickFirst ? ENTER : CLICK});
    std::stable_sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.at < b.at; });

    devices->cursorX = 400;
    devices->cursorY = 200;
    size_t next = 0;
    uint32_t clock = 0;
    bool inView = false;
    bool viewShown = false;
    bool viewLeft = false;
    size_t inputsBeforeView = 0;
    while (clock <= at + 600) {
      bool pressed = false;
      for (; next < inputs.size() && inputs[next].at <= clock; ++next) pressed = give(inputs[next].kind) || pressed;
      frame(c.frameMs);
      clock += c.frameMs;
      if (pressed) letGo();
      const bool nowInView = waitsAt(file, viewWait);
      if (nowInView && !inView) inputsBeforeView = next;
      if (nowInView) viewShown = viewShown || (pageViewNode() && orvenda->backLog->getDisplayedPageMin() >= 0);
      if (inView && !nowInView && !viewLeft) {
        viewLeft = true;
        bool given = false;
        for (size_t k = inputsBeforeView; k < next; ++k)
          given = given || inputs[k].kind == ENTER || inputs[k].kind == CLICK || inputs[k].kind == DOWN;
        EXPECT_TRUE(given) << "the page view's wait ended with no Enter, click or notch given while it showed";
      }
      inView = nowInView;
    }
    EXPECT_TRUE(viewLeft) << "the page view was reached and left";
    EXPECT_TRUE(viewShown) << "its pages were laid out while its wait held";
    ASSERT_EQ(orvenda->variables->getString("t.end"), "1") << "the scene ran to its end";
    expectTheViewLeftNothing();
    std::shared_ptr<CLinkableTextLayer> page = orvenda->stageMessageLayer();
    EXPECT_TRUE(!page || page->getCharCount() == 0) << "the scene's last page is gone";
    EXPECT_TRUE(orvenda->pendingEvents.empty()) << "no handler is held back";

    devices->cursorX = 100;
    devices->cursorY = 80;
    click();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(orvenda->variables->getInt("t.clicks"), 1) << "the button answers";
  }
}

TEST_F(DemoBacklogSceneTest, TheWheelTurnedEitherWayScrollsTheDemosPageViewAndOnlyAClickEndsIt) {
  const std::string scene = demoScene("scene_backlog.iet");
  ASSERT_FALSE(scene.empty()) << "the demo's backlog scene is read from the source tree";
  const int viewWait = lineOf(scene, "[@]", "[setonpush key=40");
  ASSERT_GT(viewWait, 0);
  const std::string file = script("scene_backlog.iet", scene);
  ASSERT_FALSE(boot(script("demo.iet", "[call file=\"" + file + "\"]\n[var name=t.end data=1]\n[stop]\n")));
  readOnUntil(file, viewWait);
  ASSERT_TRUE(waitsAt(file, viewWait));
  for (bool forward : {true, true, false, false, false}) {
    SCOPED_TRACE(forward ? "a notch forward" : "a notch back");
    orvenda->input->onWheel(forward);
    frame();
    frame();
    EXPECT_TRUE(waitsAt(file, viewWait)) << "the notch scrolled the view and did not end it";
    EXPECT_NE(orvenda->variables->getString("t.end"), "1");
  }
  press(SDL_SCANCODE_RETURN);
  frame();
  release(SDL_SCANCODE_RETURN);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(orvenda->variables->getString("t.end"), "1") << "Enter ends the view";
}

}  // namespace
