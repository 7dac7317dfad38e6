// Event handlers in their three forms, the once-per-frame guards of layer
// events, and the switches of auto mode, the skip modes and avoid mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"
#include "recording_services.h"
#include "support/temp_dir.h"

namespace {

using STATUS = COrvenda::STATUS;

// Builds a block with the given name and attributes. Every helper-built block passes 1 as the
// second constructor argument.
CScriptBlock block(const std::string& name, CAttributeMap attributes = {}) {
  CScriptBlock b(name, 1);
  b.attributes = std::move(attributes);
  return b;
}

// Collects block names in queue order, so an injected queue can be compared as a plain string
// vector.
std::vector<std::string> names(const std::deque<CScriptBlock>& blocks) {
  std::vector<std::string> out;
  for (const CScriptBlock& b : blocks) out.push_back(b.name);
  return out;
}

class EventTest : public ::testing::Test {
 protected:
  // Each test gets a fresh interpreter wired to a recording stage and recording save data, so
  // later checks can read what was drawn or saved.
  void SetUp() override {
    orvenda = std::make_unique<COrvenda>();
    orvenda->stage = stage;
    orvenda->saveData = std::make_shared<RecordingSaveData>(orvenda.get());
    main = dir / "main.iet";
    // main.iet has label l before label m. After a jump, the caret index is 1 at l and 2 at m, as
    // the cases below expect. macro.iet holds a macro body that ends in [return].
    dir.write("main.iet", "[a]\n*l\n[b]\n*m\n[c]\n");
    dir.write("macro.iet", "*mac\n[x]\n[return]\n");
    // jump returns false when it succeeds, throughout this file.
    ASSERT_FALSE(orvenda->jump(main, "l"));
  }
  void TearDown() override {
    // The interpreter is released before the shared variable singleton is destroyed, so no test
    // sees another test's variables.
    orvenda.reset();
    CDynamicVariables::destroyInstance();
  }
  // The slot's handler tag names the slot, so a run leaves a frame whose
  // queue says which slot ran.
  void setSlots() {
    // The names follow the slot order of eventBlocks. The loop reads one name for each slot, up to
    // EVENT_SLOT_COUNT.
    const char* slotNames[] = {"automodein",  "automodeout", "commandskipin",  "commandskipout",
                               "controlskipin", "controlskipout", "hidein", "hideout",
                               "backlogin",   "backlogout",  "windowbutton",   "dirchg"};
    for (int i = 0; i < COrvenda::EVENT_SLOT_COUNT; ++i) {
      // For example, slot 0 gets a block named setonautomodein whose handler attribute is
      // automodein.
      orvenda->eventBlocks[static_cast<size_t>(i)] =
          block(std::string("seton") + slotNames[i], {{"handler", slotNames[i]}});
    }
  }
  // Handler tags of the slots that ran, oldest first.
  std::vector<std::string> slotsRun() {
    // Each handler run pushes the current caret as a frame and gives the caret a new queue. Frame
    // 0 therefore holds the interrupted position, while later frames and the caret hold the tags
    // in run order. After three runs, frames 1 and 2 hold the first two tags and the caret holds
    // the third.
    std::vector<std::string> out;
    for (size_t i = 1; i < orvenda->callStack.size(); ++i) {
      for (const CScriptBlock& b : orvenda->callStack[i].injected) out.push_back(b.name);
    }
    // With no frame pushed, no slot ran, so the caret's queue is not counted.
    if (!orvenda->callStack.empty()) {
      for (const CScriptBlock& b : orvenda->caret.injected) out.push_back(b.name);
    }
    return out;
  }

  TempDir dir;
  std::string main;
  std::shared_ptr<RecordingStage> stage = std::make_shared<RecordingStage>();
  std::unique_ptr<COrvenda> orvenda;
};

TEST_F(EventTest, ThreeFormsMoveTheCaretAndQueueTheHandlerTag) {
  struct Case {
    const char* what;
    CScriptBlock event;
    bool result;
    // Together these fields describe the whole interpreter state that the case expects afterwards.
    size_t frames;               // call-stack entries afterwards
    const char* file;            // "main", "" or "-" (unchanged)
    int32_t index;
    std::vector<std::string> injected;
    size_t scopes;
  };
  // A result of true means the event was refused and nothing changed. A label alone, or call=0,
  // jumps without a frame. Any other call value pushes a frame and a local scope. An empty file
  // keeps the current file, and a file without a label starts at index 0. A handler alone opens a
  // frame at an empty position. A handler with a label jumps and replaces the queue with just the
  // handler tag.
  const Case cases[] = {
      {"no name", CScriptBlock(), true, 0, "-", 1, {}, 0},
      {"nothing to do", block("setonclick", {{"x", "1"}}), false, 0, "-", 1, {}, 0},
      {"jump", block("setonclick", {{"label", "m"}}), false, 0, "main", 2, {}, 0},
      {"call 0 jumps", block("setonclick", {{"label", "m"}, {"call", "0"}}), false, 0, "main", 2, {}, 0},
      {"call", block("setonclick", {{"file", ""}, {"label", "m"}, {"call", "1"}}), false, 1, "main", 2, {}, 1},
      {"file only", block("setonclick", {{"file", "main.iet"}, {"call", "yes"}}), false, 1, "main", 0, {}, 1},
      {"handler", block("setonclick", {{"handler", "h"}, {"k", "v"}}), false, 1, "", 0, {"h"}, 1},
      {"label and handler", block("setonclick", {{"label", "m"}, {"handler", "h"}}), false, 0, "main", 2, {"h"}, 0},
      {"missing label", block("setonclick", {{"label", "zz"}, {"handler", "h"}}), true, 0, "-", 1, {}, 0},
      {"missing file", block("setonclick", {{"file", "gone"}, {"call", "1"}}), true, 0, "-", 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts at l (index 1), with no frames, no local scopes, STOP status and one queued
    // block. This shows whether the queue is kept, replaced or restored.
    ASSERT_FALSE(orvenda->jump(main, "l"));
    orvenda->callStack.clear();
    while (orvenda->variables->getLocalScopeCount() > 0) orvenda->variables->popLocalScope();
    orvenda->caret.setStatus(COrvenda::STOP);
    orvenda->caret.injected.push_back(block("queued"));

    CScriptBlock event = c.event;
    // The file attributes become paths in the temp dir. gone.iet is never written, so that case
    // fails to load.
    if (event.attributes.get("file") == "main.iet") event.attributes.set("file", main);
    if (event.attributes.get("file") == "gone") event.attributes.set("file", dir / "gone.iet");
    EXPECT_EQ(orvenda->runEventHandler(event), c.result);
    EXPECT_EQ(orvenda->callStack.size(), c.frames);
    EXPECT_EQ(orvenda->variables->getLocalScopeCount(), c.scopes);
    const COrvenda::CCaret& caret = orvenda->caret;
    // "-" means the event left position, status and queue untouched.
    if (std::string(c.file) == "-") {
      EXPECT_EQ(caret.file, main);
      EXPECT_EQ(caret.getStatus(), COrvenda::STOP);
      EXPECT_EQ(names(caret.injected), std::vector<std::string>{"queued"});
    } else {
      // Every form that moves the caret sets both the current and the previous status to RUN.
      EXPECT_EQ(caret.file, std::string(c.file) == "main" ? main : "");
      EXPECT_EQ(caret.getStatus(), COrvenda::RUN);
      EXPECT_EQ(caret.previousStatus, COrvenda::RUN);
      EXPECT_EQ(names(caret.injected), c.injected);
    }
    EXPECT_EQ(caret.index, c.index);
    if (!c.injected.empty()) {
      // The handler tag carries every attribute of the event.
      EXPECT_EQ(caret.injected.front().attributes, event.attributes);
    }
    // Popping restores the saved caret whole, including its STOP status and queued block, and
    // drops the frame's local scope.
    if (c.frames == 1) {
      // Returning continues the interrupted position in its status.
      EXPECT_FALSE(orvenda->popCallStack());
      EXPECT_EQ(orvenda->caret.file, main);
      EXPECT_EQ(orvenda->caret.index, 1);
      EXPECT_EQ(orvenda->caret.getStatus(), COrvenda::STOP);
      EXPECT_EQ(names(orvenda->caret.injected), std::vector<std::string>{"queued"});
      EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 0u);
    }
  }
}

TEST_F(EventTest, HandlerFormCountsAsACallInsideTheRightClickSubroutine) {
  // Inside the right-click subroutine, a handler frame raises rclickDepth. The matching pop lowers
  // it without leaving the subroutine.
  orvenda->inRclick = true;
  EXPECT_FALSE(orvenda->runEventHandler(block("setonclick", {{"handler", "h"}})));
  EXPECT_EQ(orvenda->rclickDepth, 1);
  EXPECT_FALSE(orvenda->popCallStack());
  EXPECT_EQ(orvenda->rclickDepth, 0);
  EXPECT_TRUE(orvenda->inRclick);
}

TEST_F(EventTest, HandlerInsideAMacroKeepsTheMacroLocals) {
  orvenda->macroFiles = {dir / "macro.iet"};
  CScriptBlock macro("mac", 2);
  macro.attributes = {{"v", "7"}};
  // Dispatching the macro enters macro.iet through a frame and opens a local scope that holds its
  // attribute v=7.
  orvenda->dispatchTag(macro, false);
  ASSERT_EQ(orvenda->variables->getLocalScopeCount(), 1u);
  ASSERT_EQ(orvenda->variables->getString("v"), "7");

  ASSERT_FALSE(orvenda->runEventHandler(block("setonclick", {{"handler", "h"}})));
  EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 2u);
  EXPECT_EQ(orvenda->variables->getString("v"), "7");  // the handler sees the macro's locals
  // Writes go to the handler's newer scope. They shadow the macro's v, and w exists only there.
  orvenda->variables->getLocalScope()->setString("v", "handler's");
  orvenda->variables->getLocalScope()->setString("w", "1");

  // The end of the handler's frame pops its scope; the macro's is intact.
  ASSERT_FALSE(orvenda->popCallStack());
  EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 1u);
  EXPECT_EQ(orvenda->variables->getString("v"), "7");
  EXPECT_EQ(orvenda->variables->getString("w"), "");
  // The first pop returns into the macro file. The second pop undoes the frame pushed by the macro
  // call itself.
  EXPECT_EQ(orvenda->caret.file, dir / "macro.iet");
  ASSERT_FALSE(orvenda->popCallStack());
  EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 0u);
  EXPECT_EQ(orvenda->caret.file, main);

  // At the top level the frame brings an empty scope and takes it away.
  ASSERT_FALSE(orvenda->runEventHandler(block("setonclick", {{"handler", "h"}})));
  EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 1u);
  EXPECT_EQ(orvenda->variables->getString("v"), "");
  ASSERT_FALSE(orvenda->popCallStack());
  EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 0u);
}

TEST_F(EventTest, LayerEventGuardsLetOneClickAndOneRolloverThroughPerFrame) {
  struct Event {
    // Kind 0 and kind 1 each have their own guard. The cases show that every other kind runs
    // without one.
    int kind;
    bool penetration;
  };
  struct Case {
    const char* what;
    std::vector<Event> events;
    size_t ran;
  };
  // A penetrating event neither checks nor takes the guard. In the third case, the penetrating
  // click runs, the first plain click takes the guard and runs, and the second plain click is
  // refused, so 2 frames result.
  const Case cases[] = {
      {"two clicks", {{0, false}, {0, false}}, 1},
      {"second click with penetration", {{0, false}, {0, true}}, 2},
      {"penetrating first does not take the guard", {{0, true}, {0, false}, {0, false}}, 2},
      {"click and rollover guard apart", {{0, false}, {1, false}, {1, false}, {0, false}}, 2},
      {"other kinds never guarded", {{2, false}, {2, false}, {3, false}, {4, false}, {5, false}, {5, false}}, 6},
  };
  for (const Case& c : cases) {
    orvenda->callStack.clear();
    // Both guards are cleared before each case, so cases do not affect one another.
    orvenda->layerEventGuards = {false, false};
    for (const Event& e : c.events) {
      orvenda->onLayerEvent(e.kind, e.penetration, block("setonclick", {{"label", "l"}, {"call", "1"}}));
    }
    EXPECT_EQ(orvenda->callStack.size(), c.ran) << c.what;
  }
  // The frame step clears the guards: the next frame's click runs again.
  orvenda->callStack.clear();
  orvenda->layerEventGuards = {false, false};
  // With the guards cleared, a plain click pushes its call frame again.
  orvenda->onLayerEvent(0, false, block("setonclick", {{"label", "l"}, {"call", "1"}}));
  EXPECT_EQ(orvenda->callStack.size(), 1u);
}

TEST_F(EventTest, LayerEventsRunAtOnceOnlyInRunAndTheWaitsAndNeverInAvoidMode) {
  const CScriptBlock click = block("setonclick", {{"label", "m"}});
  // Each status value from 0 to 15 is tried. Up to 4, except TRANSITION, the event jumps to m at
  // once. Every other status leaves the caret at l and queues the event in pendingEvents.
  for (int s = 0; s <= 15; ++s) {
    ASSERT_FALSE(orvenda->jump(main, "l"));
    orvenda->pendingEvents.clear();
    orvenda->caret.status = static_cast<STATUS>(s);
    orvenda->onLayerEvent(2, true, click);
    const bool atOnce = s <= 4 && s != COrvenda::TRANSITION;
    EXPECT_EQ(orvenda->caret.index, atOnce ? 2 : 1) << s;
    EXPECT_EQ(orvenda->pendingEvents.size(), atOnce ? 0u : 1u) << s;
  }
  orvenda->pendingEvents.clear();
  orvenda->layerEventGuards = {false, false};
  // In avoid mode, a plain click in RUN status and a kind-3 event in BACKLOG status are both
  // dropped: they are not run, not queued, and the click takes no guard.
  orvenda->avoidMode = true;
  ASSERT_FALSE(orvenda->jump(main, "l"));
  orvenda->onLayerEvent(0, false, click);
  orvenda->caret.status = COrvenda::BACKLOG;
  orvenda->onLayerEvent(3, true, click);
  EXPECT_EQ(orvenda->caret.index, 1);
  EXPECT_TRUE(orvenda->pendingEvents.empty());
  EXPECT_FALSE(orvenda->layerEventGuards[0]);
}

// ---- Mode switches ----

TEST_F(EventTest, ModeSwitchesByPermissionForceAndCurrentState) {
  struct Mode {
    const char* variable;
    const char* in;
    const char* out;
    // Member pointers let one case table drive all three switches. Both skip modes share
    // skipAllowed.
    bool COrvenda::*flag;
    bool COrvenda::*allowed;
    void (COrvenda::*set)(bool, bool);
  };
  const Mode modes[] = {
      {"s.status.automode", "automodein", "automodeout", &COrvenda::autoMode, &COrvenda::autoModeAllowed,
       &COrvenda::setAutoMode},
      {"s.status.commandskip", "commandskipin", "commandskipout", &COrvenda::commandSkip, &COrvenda::skipAllowed,
       &COrvenda::setCommandSkip},
      {"s.status.controlskip", "controlskipin", "controlskipout", &COrvenda::controlSkip, &COrvenda::skipAllowed,
       &COrvenda::setControlSkip},
  };
  struct Case {
    bool allowed;
    bool was;
    bool on;
    bool force;
    bool after;
    int variable;  // -1: not written
    int slot;      // 0 none, 1 in, 2 out
  };
  // Reading one row: allowed, off, switched on, not forced gives flag on, status variable 1 and
  // the in slot. Force overrides a missing permission. Switching to the state already held writes
  // nothing and runs no slot.
  const Case cases[] = {
      {false, false, true, false, false, -1, 0},  // not allowed
      {false, false, true, true, true, 1, 1},     // forced
      {true, false, true, false, true, 1, 1},
      {true, true, true, false, true, -1, 0},     // already on: the in slot does not run again
      {true, true, true, true, true, -1, 0},
      {false, true, false, false, false, 0, 2},   // off is never refused
      {true, true, false, true, false, 0, 2},
      {true, false, false, false, false, -1, 0},  // already off
  };
  for (const Mode& m : modes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << m.variable << " allowed " << c.allowed << " was " << c.was << " on "
                                      << c.on << " force " << c.force);
      orvenda->callStack.clear();
      orvenda->caret = COrvenda::CCaret(main, 1);
      // Erasing the variable lets "not written" (find returns null) be told apart from a written
      // 0.
      orvenda->variables->erase(m.variable);
      setSlots();
      // Permissions and all three flags are reset each time, so the previous mode's switch cannot
      // carry over.
      orvenda->autoModeAllowed = orvenda->skipAllowed = true;
      orvenda->autoMode = orvenda->commandSkip = orvenda->controlSkip = false;
      (*orvenda).*(m.allowed) = c.allowed;
      (*orvenda).*(m.flag) = c.was;
      ((*orvenda).*(m.set))(c.on, c.force);
      EXPECT_EQ((*orvenda).*(m.flag), c.after);
      if (c.variable < 0) {
        EXPECT_EQ(orvenda->variables->find(m.variable), nullptr);
      } else {
        EXPECT_EQ(orvenda->variables->getInt(m.variable), c.variable);
      }
      std::vector<std::string> expected;
      if (c.slot == 1) expected.push_back(m.in);
      if (c.slot == 2) expected.push_back(m.out);
      EXPECT_EQ(slotsRun(), expected);
    }
  }
}

TEST_F(EventTest, WithdrawingPermissionSwitchesTheModesOff) {
  setSlots();
  orvenda->autoModeAllowed = true;
  // Switching on is possible here only because both permissions are true.
  orvenda->setAutoMode(true, false);
  orvenda->setCommandSkip(true, false);
  orvenda->setControlSkip(true, false);
  EXPECT_TRUE(orvenda->isSkipping());
  // Withdrawing the skip permission switches off command skip, then control skip, running their
  // out slots in that order. Auto mode's out slot comes last, from its own withdrawal.
  orvenda->setSkipAllowed(false);
  EXPECT_FALSE(orvenda->commandSkip || orvenda->controlSkip || orvenda->skipAllowed);
  orvenda->setAutoModeAllowed(false);
  EXPECT_FALSE(orvenda->autoMode || orvenda->autoModeAllowed);
  EXPECT_EQ(slotsRun(), (std::vector<std::string>{"automodein", "commandskipin", "controlskipin", "commandskipout",
                                                  "controlskipout", "automodeout"}));
  // Restoring a permission does not switch any mode back on.
  orvenda->setSkipAllowed(true);
  orvenda->setAutoModeAllowed(true);
  EXPECT_TRUE(orvenda->skipAllowed && orvenda->autoModeAllowed);
  EXPECT_FALSE(orvenda->commandSkip || orvenda->autoMode);
  // A running debug skip counts as skipping only while skipping is allowed.
  orvenda->runToIndex = 5;
  EXPECT_TRUE(orvenda->isSkipping());
  orvenda->skipAllowed = false;
  EXPECT_FALSE(orvenda->isSkipping());
}

TEST_F(EventTest, AutoModeShowsItsIndicatorAndStopsOnlyItsOwnTimer) {
  // Indicator records are keyed by the current message layer name. Each record names the stage
  // layer it shows.
  auto icon = stage->root->add("icon");
  orvenda->messageLayer = "msg";
  orvenda->autoModeIcons["msg"] = COrvenda::CIconInfo();
  orvenda->autoModeIcons["msg"].layer = "icon";
  orvenda->setAutoMode(true, true);
  EXPECT_FALSE(icon->visible);  // a disabled indicator is not shown
  orvenda->caret.waitUntil = 300;
  icon->visible = true;
  // Switching auto mode off hides the indicator even when the record is disabled, and clears the
  // caret's pending wait.
  orvenda->setAutoMode(false, false);
  EXPECT_FALSE(icon->visible);  // but hidden all the same
  EXPECT_EQ(orvenda->caret.waitUntil, 0);

  orvenda->autoModeIcons["msg"].enabled = true;
  orvenda->setAutoMode(true, true);
  EXPECT_TRUE(icon->visible);
  orvenda->caret.waitUntil = 300;
  // With waitTimed set, the deadline survives the switch-off, so only auto mode's own wait is
  // cleared.
  orvenda->caret.waitTimed = true;  // a [wait time=] deadline stays
  orvenda->setAutoMode(false, false);
  EXPECT_EQ(orvenda->caret.waitUntil, 300);
  // A message layer without a record gets a disabled one.
  orvenda->messageLayer = "other";
  // Switching on under a message layer that has no record creates a disabled one.
  orvenda->setAutoMode(true, true);
  EXPECT_EQ(orvenda->autoModeIcons.count("other"), 1u);
  EXPECT_FALSE(orvenda->autoModeIcons["other"].enabled);
}

TEST_F(EventTest, AvoidModeCoversTheScreenAndMutesBothManagers) {
  orvenda->avoidFile = "avoid.png";
  // Repeating a switch to the state already held does nothing more. The journal shows one overlay
  // and one drop for the two pairs of calls.
  orvenda->setAvoid(true);
  orvenda->setAvoid(true);
  EXPECT_TRUE(orvenda->avoidMode);
  EXPECT_TRUE(orvenda->bgm->isMuted());
  EXPECT_TRUE(orvenda->se->isMuted());
  EXPECT_EQ(orvenda->variables->getInt("s.status.avoid"), 1);
  orvenda->setAvoid(false);
  orvenda->setAvoid(false);
  EXPECT_EQ(orvenda->variables->getInt("s.status.avoid"), 0);
  EXPECT_EQ(stage->journal, (std::vector<std::string>{"overlay avoid.png", "drop overlay"}));
  EXPECT_FALSE(orvenda->bgm->isMuted());
  EXPECT_FALSE(orvenda->se->isMuted());
  // Without a stage and sound managers the switch still works.
  orvenda->stage.reset();
  orvenda->bgm.reset();
  orvenda->se.reset();
  orvenda->setAvoid(true);
  EXPECT_TRUE(orvenda->avoidMode);
}

}  // namespace
