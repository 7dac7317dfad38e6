// Mouse events of layers as scripts set them: clicks on overlapping layers
// with and without penetration, a click while the backlog is shown,
// [lyevent] and [delon...] brought back by replaying what the save data
// remembered, and [lydrag] starting a drag within a drag area.
#include <SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_scenario.h"
#include "recording_services.h"

namespace {

// Fixture on LayerScenario: each test writes its main script with run(), adds lines with more(),
// and reads the handlers' counts back with runs().
class LayerEventsTest : public LayerScenario {
 protected:
  // The handler file is written before every test, so each test can name it through to(); label ha
  // adds one to f.a and hb to f.b, and the tests set both to 0 before counting.
  void SetUp() override {
    LayerScenario::SetUp();
    // Each handler counts its runs in a variable of its own name.
    handlers = script("handlers.iet",
                      "*ha\n[var name=f.a data=\"$f.a + 1\"]\n[return]\n"
                      "*hb\n[var name=f.b data=\"$f.b + 1\"]\n[return]\n");
  }
  // Attributes that call the handler `label` of the handler file.
  std::string to(const std::string& label) { return "file=\"" + handlers + "\" label=" + label + " call=1"; }
  std::string image(const std::string& name) { return "file=\"" + path(name) + "\""; }
  int runs(const char* name) { return orvenda->variables->getInt(name); }
  // Two frames after the click let it reach the layer and the called handler run before a test
  // reads its counts.
  void clickAt(int x, int y) {
    devices->cursorX = x;
    devices->cursorY = y;
    click();
    frame();
    frame();
  }

  // The name script() returned for the handler file, put into the file= attribute of every handler
  // call.
  std::string handlers;
};

// Both layers show a.png at the origin, so (2, 2) lies on both; without penetration the click
// stops at one of them, and with penetration=1 on b it goes through to a as well.
TEST_F(LayerEventsTest, OneClickRunsOneHandlerUnlessTheUpperLayerLetsItThrough) {
  run("[var name=f.a data=0]\n[var name=f.b data=0]\n[lyc id=a " + image("a.png") + "]\n[lyc id=b " +
      image("a.png") + "]\n[setonclick id=a " + to("ha") + "]\n[setonclick id=b " + to("hb") + "]\n[flip]");
  clickAt(2, 2);
  EXPECT_EQ(runs("f.a") + runs("f.b"), 1);
  // Setting the handler again records a second setonclick under b, which is why the record list
  // ends with two of them.
  more("[var name=f.a data=0]\n[var name=f.b data=0]\n[setonclick id=b " + to("hb") + " penetration=1]");
  clickAt(2, 2);
  EXPECT_EQ(runs("f.a"), 1);
  EXPECT_EQ(runs("f.b"), 1);
  // Outside both layers nothing runs.
  clickAt(30, 30);
  // The counts were 1 and 1 from the click through b, so a sum still at 2 shows the click at (30,
  // 30) ran neither handler.
  EXPECT_EQ(runs("f.a") + runs("f.b"), 2);
  // The stored tag is remembered under the layer.
  EXPECT_EQ(records("b"), (std::vector<std::string>{"lyc", "setonclick", "setonclick"}));
}

// While the status is BACKLOG the click runs nothing; it is held and runs only after resume() and
// two frames.
TEST_F(LayerEventsTest, AClickWhileTheBacklogIsShownRunsWhenItCloses) {
  run("[var name=f.a data=0]\n[lyc id=a " + image("a.png") + "]\n[setonclick id=a " + to("ha") + "]\n[flip]");
  auto backlog = std::make_shared<RecordingBackLog>();
  backlog->entries = 3;
  orvenda->backLog = backlog;
  orvenda->setStatus(COrvenda::BACKLOG);
  clickAt(2, 2);
  ASSERT_EQ(status(), COrvenda::BACKLOG);
  EXPECT_EQ(runs("f.a"), 0);
  orvenda->resume();
  frame();
  frame();
  EXPECT_EQ(runs("f.a"), 1);
}

TEST_F(LayerEventsTest, RememberedEventTagsReplayIntoAFreshLayer) {
  run("[var name=f.a data=0]\n[var name=f.b data=0]\n[lyc id=btn " + image("a.png") + "]\n"
      "[lyevent id=btn type=click mode=init " + to("ha") + "]\n"
      "[lyevent id=btn type=click mode=init " + to("hb") + "]\n"
      "[lyevent id=btn type=rollover mode=init " + to("ha") + "]\n"
      "[lyevent id=btn type=rollover mode=disable]\n"
      "[lyevent id=btn type=drag mode=disable]\n"
      "[lyevent id=btn type=drag mode=enable]\n"
      "[lyevent id=btn type=dragout mode=init " + to("ha") + "]\n"
      "[lyevent id=btn type=dragout mode=reset]\n"
      "[setondragin id=btn " + to("ha") + "]\n"
      "[delondragin id=btn]\n"
      "[lyevent id=btn type=wrong mode=init]\n[lyevent id=btn type=click mode=wrong]\n"
      "[lyevent id=missing type=click mode=init]");
  // Only the words outside their lists are told; they do nothing.
  const std::vector<std::string> told = takeLines();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[0].find("[lyevent type=\"wrong\"] "), std::string::npos) << told[0];
  EXPECT_NE(told[1].find("[lyevent mode=\"wrong\"] "), std::string::npos) << told[1];
  // Taken by value before [lydel], because the replay below leaves no entry for btn in layerTags.
  const std::vector<CScriptBlock> remembered = orvenda->saveData->layerTags["btn"];
  std::vector<std::string> summary;
  for (const CScriptBlock& b : remembered)
    summary.push_back(b.name + " " + b.attributes.get("type") + " " + b.attributes.get("mode") + " " +
                      b.attributes.get("label"));
  // The second click init replaces the first; rollover keeps its init and then its disable; drag
  // disable then enable, and dragout init then reset, leave nothing; setondragin and delondragin
  // are both kept; the tags with wrong words are not recorded.
  EXPECT_EQ(summary, (std::vector<std::string>{"lyc   ", "lyevent click init hb", "lyevent rollover init ha",
                                               "lyevent rollover disable ", "setondragin   ha",
                                               "delondragin   "}));

  // A fresh tree made by replaying the list, as a load would.
  more("[lydel id=btn]");
  ASSERT_FALSE(layer("btn"));
  // Replayed in recorded order, so [delondragin] comes after [setondragin] and clears it, as the
  // check on DRAG_IN shows.
  for (const CScriptBlock& tag : remembered) orvenda->dispatchTag(tag, true);
  auto btn = layer("btn");
  ASSERT_TRUE(btn);
  EXPECT_EQ(orvenda->saveData->layerTags.count("btn"), 0u) << "replaying records nothing";
  ASSERT_TRUE(btn->getEventHandler(ILayer::CLICK));
  EXPECT_TRUE(btn->isEventEnabled(ILayer::CLICK));
  EXPECT_TRUE(btn->getEventHandler(ILayer::ROLLOVER));
  EXPECT_FALSE(btn->isEventEnabled(ILayer::ROLLOVER));
  EXPECT_TRUE(btn->isEventEnabled(ILayer::DRAG));
  EXPECT_FALSE(btn->getEventHandler(ILayer::DRAG_OUT));
  EXPECT_FALSE(btn->getEventHandler(ILayer::DRAG_IN)) << "[delondragin] replayed after [setondragin]";
  more("[flip]");
  clickAt(2, 2);
  EXPECT_EQ(runs("f.b"), 1) << "only the second init is left";
  EXPECT_EQ(runs("f.a"), 0);
}

TEST_F(LayerEventsTest, AHandlerWhoseLabelOrFileIsMissingSaysSoOnEveryClick) {
  // A typo in the label, a file left out, and a call to a missing label:
  // each click logs the line [jump] and [call] log, once, and runs nothing.
  run("[var name=f.a data=0]\n[lyc id=a " + image("a.png") + "]\n[setonclick id=a label=ro]\n"
      "[lyc id=b " + image("b.png") + "]\n[lyprop id=b left=20]\n"
      "[setonclick id=b file=gone.iet label=ha call=1]\n"
      "[lyc id=c " + image("b.png") + "]\n[lyprop id=c left=40]\n"
      "[setonclick id=c file=\"" + handlers + "\" label=hz call=1]\n[flip]");
  takeLog();
  struct Case {
    int x;
    std::string line;
  };
  // Layer a is at x 0, b at left 20 and c at left 40, so x of 2, 21 and 41 hit one layer each; the
  // numbers in parentheses are the lines of the tags in the main script, and a tag with no file=
  // shows the main script as its file.
  const std::vector<Case> cases = {
      {2, mainScript + "(3): [setonclick file=\"" + mainScript + "\" label=\"ro\"] 指定された場所は見つかりません。 (No such place: check the file name and that the label is written as *name in that file.)"},
      {21, mainScript + "(6): [setonclick file=\"gone.iet\" label=\"ha\"] 指定された場所は見つかりません。 (No such place: check the file name and that the label is written as *name in that file.)"},
      {41, mainScript + "(9): [setonclick file=\"" + handlers + "\" label=\"hz\"] 指定された場所は見つかりません。 (No such place: check the file name and that the label is written as *name in that file.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // Two clicks on each layer show that the line is written again on every click, once each time.
    for (int click = 0; click < 2; ++click) {
      clickAt(c.x, 2);
      std::vector<std::string> found;
      for (const std::string& line : takeLog())
        if (line.find("指定された場所") != std::string::npos) found.push_back(line);
      EXPECT_EQ(found, std::vector<std::string>{c.line});
      EXPECT_EQ(status(), COrvenda::STOP);
      EXPECT_TRUE(orvenda->callStack.empty());
    }
  }
  EXPECT_EQ(runs("f.a"), 0);
}

TEST_F(LayerEventsTest, DelonclickStopsClicks) {
  run("[var name=f.a data=0]\n[lyc id=a " + image("a.png") + "]\n[setonclick id=a " + to("ha") +
      "]\n[delonclick id=a]\n[flip]");
  clickAt(2, 2);
  EXPECT_EQ(runs("f.a"), 0);
  EXPECT_EQ(records("a"), (std::vector<std::string>{"lyc", "setonclick", "delonclick"}));
}

// The press is at (40, 40) with the layer at (10, 10); moving to (70, 60) would put it at (40,
// 30), but the area keeps x within 5 to 30 and y within 5 to 20, giving (30, 20); then (35, 42)
// gives (5, 12), inside the area.
TEST_F(LayerEventsTest, LydragFiresDragInOnceAndKeepsTheLayerInItsArea) {
  run("[var name=f.a data=0]\n[var name=f.b data=0]\n[lyc id=p " + image("b.png") +
      "]\n[lyprop id=p left=10 top=10 draggable=1 dragarea=5,5,30,20]\n[setondragin id=p " + to("ha") +
      "]\n[setondragout id=p " + to("hb") + "]\n[flip]");
  devices->cursorX = 40;
  devices->cursorY = 40;
  pressButtons(SDL_BUTTON_LMASK);
  frame();
  more("[lydrag id=p]");
  devices->cursorX = 70;
  devices->cursorY = 60;
  frame();
  frame();
  auto p = layer("p");
  EXPECT_EQ(p->getX(), 30);
  EXPECT_EQ(p->getY(), 20);
  devices->cursorX = 35;
  devices->cursorY = 42;
  frame();
  EXPECT_EQ(p->getX(), 5);
  EXPECT_EQ(p->getY(), 12);
  releaseButtons(SDL_BUTTON_LMASK);
  frame();
  frame();
  frame();
  // The drag went on over several frames, yet the dragin handler ran only once.
  EXPECT_EQ(runs("f.a"), 1) << "dragin ran once";
  EXPECT_EQ(runs("f.b"), 1);
  // The dragged place reaches the side the tags edit too.
  more("[flip]");
  EXPECT_EQ(layer("p")->getX(), 5);
}

}  // namespace
