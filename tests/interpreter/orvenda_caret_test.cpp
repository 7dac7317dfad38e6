// The caret's stored form (tagged and untagged, with what a wait becomes),
// the glyph and indicator records, and the status changes with their side
// effects: autosave, the Lua click-wait handlers, the event slots, resume.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"
#include "lauxlib.h"
#include "lua/lua.h"
#include "lua_test_support.h"
#include "platform/charset_converter.h"
#include "recording_services.h"
#include "support/temp_dir.h"

namespace {

using STATUS = COrvenda::STATUS;

// Little-endian byte builder for the expected streams.
class Bytes {
 public:
  // Writes the four bytes low byte first, through an unsigned cast so negatives keep their bits.
  // For example, -1 gives FF FF FF FF and 0x12345678 gives 78 56 34 12.
  Bytes& i32(int32_t v) {
    for (int i = 0; i < 4; ++i) s_.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& u8(uint8_t v) {
    s_.push_back(static_cast<char>(v));
    return *this;
  }
  // A string is its length as an i32 followed by its bytes. So "a" takes 5 bytes, and "" takes 4
  // zero bytes.
  Bytes& str(const std::string& v) {
    i32(static_cast<int32_t>(v.size()));
    s_ += v;
    return *this;
  }
  // One context: start, then its (tag, position) pairs.
  Bytes& context(int32_t start, std::vector<std::pair<int32_t, int32_t>> tags) {
    i32(start).i32(static_cast<int32_t>(tags.size()));
    for (auto [tag, position] : tags) i32(tag).i32(position);
    return *this;
  }
  Bytes& raw(const std::string& v) {
    s_ += v;
    return *this;
  }
  // Returns what has been built. It shares its name with the str(const std::string&) writer above;
  // the argument decides which one runs.
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// A null memory gives an empty string, so a failed serialization compares unequal to any expected
// stream instead of crashing.
std::string bytesOf(const std::shared_ptr<CMemory>& memory) {
  if (!memory) return {};
  return std::string(reinterpret_cast<const char*>(memory->getData()), static_cast<size_t>(memory->getSize()));
}

// Serializes one object into a fresh serializer in the chosen form and returns the bytes it
// produced.
std::string write(const ISerializable& object, bool untagged) {
  CSerializer w;
  w.setUntagged(untagged);
  object.serialize(w);
  return bytesOf(w.toMemory());
}

// Loads the bytes and deserializes them over `preset`, not over a default object. A field the
// stream does not hold therefore keeps the preset's value, which the deadline test relies on.
template <class T>
T readBack(const std::string& bytes, bool untagged, T preset = T()) {
  CSerializer r;
  r.setUntagged(untagged);
  r.load(std::make_shared<CMemory>(bytes.data(), static_cast<int32_t>(bytes.size())));
  preset.deserialize(r);
  return preset;
}

// A script block with a name, a line and attributes, built in one expression for the tables below.
CScriptBlock block(const std::string& name, int32_t line, CAttributeMap attributes = {}) {
  CScriptBlock b(name, line);
  b.attributes = std::move(attributes);
  return b;
}

TEST(CaretStoredForm, GoldenBytesTaggedAndUntagged) {
  COrvenda::CCaret caret("a", 3);
  caret.setStatus(COrvenda::WAIT);  // a WAIT with no wait flag: stored as a finished wait
  caret.injected.push_back(block("x", -1, {{"a", "1"}}));
  caret.waitUntil = 999;  // never stored

  // Fields in write order; each comment number is the field's tag as the root context below lists
  // it. Offsets: RUN 0, WAIT 4, "a" 8, index 13, the injected count 17, the injected block 21
  // through 43, the empty block 44 through 55, for 56 bytes.
  const std::string payload = Bytes()
                                  .i32(0)   // 1: RUN
                                  .i32(4)   // 2: WAIT
                                  .str("a")  // 3: file
                                  .i32(3)    // 4: index
                                  .i32(1)    // 6: one injected block
                                  .i32(-1).str("x").i32(1).str("a").str("1")
                                  .i32(0).str("").i32(0)  // 8: the empty block
                                  .str();
  ASSERT_EQ(payload.size(), 56u);
  // The tagged form is the payload, the number of contexts (3), the contexts, then the payload's
  // length. Each block is its own context (line, name, attributes as tags 2, 3 and 4), and the
  // caret's own context comes last at offset 0. The caret's context has no tag 5, since a finished
  // wait writes no deadline.
  const std::string tagged = Bytes()
                                 .raw(payload)
                                 .i32(3)
                                 .context(21, {{2, 21}, {3, 25}, {4, 30}})
                                 .context(44, {{2, 44}, {3, 48}, {4, 52}})
                                 .context(0, {{1, 0}, {2, 4}, {3, 8}, {4, 13}, {6, 17}, {8, 44}})
                                 .i32(56)
                                 .str();
  EXPECT_EQ(write(caret, false), tagged);
  // The untagged form has the same payload, one context at 0 with no pairs, and the same length.
  const std::string untagged = Bytes().raw(payload).i32(1).context(0, {}).i32(56).str();
  EXPECT_EQ(write(caret, true), untagged);

  for (bool u : {false, true}) {
    COrvenda::CCaret loaded = readBack<COrvenda::CCaret>(u ? untagged : tagged, u);
    // Because it was stored as a finished wait, the caret comes back in RUN with WAIT as the
    // previous status. Its deadline is 0, not 999.
    EXPECT_EQ(loaded.getStatus(), COrvenda::RUN) << u;
    EXPECT_EQ(loaded.previousStatus, COrvenda::WAIT) << u;
    EXPECT_EQ(loaded.file, "a");
    EXPECT_EQ(loaded.index, 3);
    ASSERT_EQ(loaded.injected.size(), 1u);
    EXPECT_EQ(loaded.injected[0], caret.injected[0]);
    EXPECT_EQ(loaded.block, CScriptBlock());
    EXPECT_EQ(loaded.waitUntil, 0);
  }
}

TEST(CaretStoredForm, StatusAndWaitFlagsRoundTripTaggedAndUntagged) {
  // Each case sets at most one wait flag, so each row shows what that single condition does to the
  // stored status.
  enum Flag { NONE, TIMED, TEXT, TWEENS, SOUND, VIDEO, TIMER_ONLY };
  struct Case {
    int status;
    int previous;
    Flag flag;
    int loadedStatus;
    int loadedPrevious;
  };
  const Case cases[] = {
      {COrvenda::RUN, COrvenda::RUN, NONE, COrvenda::RUN, COrvenda::RUN},
      {COrvenda::CLICK_WAIT, COrvenda::RUN, NONE, COrvenda::CLICK_WAIT, COrvenda::RUN},
      {COrvenda::CLICK_WAIT, COrvenda::RUN, TIMER_ONLY, COrvenda::CLICK_WAIT, COrvenda::RUN},
      {COrvenda::TRANSITION, COrvenda::WAIT, NONE, COrvenda::TRANSITION, COrvenda::WAIT},
      {COrvenda::STOP, COrvenda::CLICK_WAIT, NONE, COrvenda::STOP, COrvenda::CLICK_WAIT},
      // Waits come back in RUN with the wait's status as the previous one.
      {COrvenda::WAIT, COrvenda::RUN, TIMED, COrvenda::RUN, COrvenda::WAIT},
      {COrvenda::WAIT, COrvenda::RUN, SOUND, COrvenda::RUN, COrvenda::WAIT},
      {COrvenda::WAIT, COrvenda::RUN, VIDEO, COrvenda::RUN, COrvenda::WAIT},
      {COrvenda::CLICK_WAIT, COrvenda::RUN, TEXT, COrvenda::RUN, COrvenda::CLICK_WAIT},
      {COrvenda::STOP, COrvenda::RUN, TWEENS, COrvenda::RUN, COrvenda::STOP},
      // A WAIT that nothing in the loaded game would end is stored like one
      // that has ended.
      {COrvenda::WAIT, COrvenda::RUN, NONE, COrvenda::RUN, COrvenda::WAIT},
      {COrvenda::WAIT, COrvenda::CLICK_WAIT, NONE, COrvenda::RUN, COrvenda::WAIT},
      {COrvenda::HIDE, COrvenda::WAIT, NONE, COrvenda::RUN, COrvenda::WAIT},
      // Screens and engine statuses come back as the status they interrupted.
      {COrvenda::HIDE, COrvenda::STOP, NONE, COrvenda::STOP, COrvenda::STOP},
      {COrvenda::BACKLOG, COrvenda::CLICK_WAIT, NONE, COrvenda::CLICK_WAIT, COrvenda::CLICK_WAIT},
      {COrvenda::VIDEO, COrvenda::RUN, NONE, COrvenda::RUN, COrvenda::RUN},
      {COrvenda::HTTP, COrvenda::RUN, NONE, COrvenda::RUN, COrvenda::RUN},
      {COrvenda::DIALOG, COrvenda::RUN, NONE, COrvenda::RUN, COrvenda::RUN},
      {11, COrvenda::CLICK_WAIT, NONE, COrvenda::CLICK_WAIT, COrvenda::CLICK_WAIT},
      {COrvenda::EXIT, COrvenda::RUN, NONE, COrvenda::RUN, COrvenda::RUN},
  };
  for (const Case& c : cases) {
    COrvenda::CCaret caret("scene.iet", 7);
    caret.status = static_cast<STATUS>(c.status);
    caret.previousStatus = static_cast<STATUS>(c.previous);
    // The deadline, sound id and video layer are set in every case, even where their flag is off.
    // The reloaded caret must drop them all: it is never waiting and its deadline is 0.
    caret.waitUntil = 5000;
    caret.waitTimed = c.flag == TIMED;
    caret.waitTextShown = c.flag == TEXT;
    caret.waitPageTweens = c.flag == TWEENS;
    caret.waitSound = c.flag == SOUND;
    caret.waitSoundId = 3;
    caret.waitVideo = c.flag == VIDEO;
    caret.waitVideoLayer = "movie";
    caret.injected = {block("print", -1, {{"data", "x"}}), block("lyc", 4)};
    caret.block = block("rp", 12, {{"id", "r"}});
    // Both forms must give the same answer for every row.
    for (bool untagged : {false, true}) {
      const COrvenda::CCaret loaded = readBack<COrvenda::CCaret>(write(caret, untagged), untagged);
      SCOPED_TRACE(testing::Message() << "status " << c.status << " previous " << c.previous << " flag " << c.flag
                                      << (untagged ? " untagged" : " tagged"));
      EXPECT_EQ(loaded.status, c.loadedStatus);
      EXPECT_EQ(loaded.previousStatus, c.loadedPrevious);
      EXPECT_FALSE(loaded.isWaiting());
      EXPECT_EQ(loaded.waitUntil, 0);
      EXPECT_EQ(loaded.file, "scene.iet");
      EXPECT_EQ(loaded.index, 7);
      EXPECT_EQ(loaded.injected, caret.injected);
      EXPECT_EQ(loaded.block, caret.block);
    }
  }
}

// A hand-made tagged stream holding only tag 1 (the status) and tag 5 (the deadline). The reader
// takes tag 5 into waitUntil, so the preset's 77 becomes 1234.
TEST(CaretStoredForm, DeadlineFieldIsReadOnlyFromTaggedStreams) {
  CSerializer w;
  w.writeInt(COrvenda::WAIT, 1);
  w.writeInt(1234, 5);
  const std::string withDeadline = bytesOf(w.toMemory());
  COrvenda::CCaret preset;
  preset.waitUntil = 77;
  EXPECT_EQ(readBack(withDeadline, false, preset).waitUntil, 1234);
  EXPECT_EQ(readBack(withDeadline, false, preset).status, COrvenda::WAIT);
  // Absent fields keep what the reader had.
  COrvenda::CCaret plain("f", 1);
  // A plain caret writes no tag 5, so reading its stream over the preset leaves 77 in place.
  EXPECT_EQ(readBack(write(plain, false), false, preset).waitUntil, 77);
}

// A jump starts the caret afresh at its target, in place: nothing of the
// place it left (a wait, a queued handler tag, the saved block, the call it
// came back from) goes with it.
TEST(CaretRestart, AJumpLeavesNothingOfTheOldPlaceBehind) {
  // Every field is set away from its default: both statuses, each wait flag and its side values,
  // an injected block, a saved block and the tag before the jump.
  COrvenda::CCaret caret("a.iet", 3);
  caret.setStatus(COrvenda::WAIT);
  caret.setStatus(COrvenda::CLICK_WAIT);
  caret.waitUntil = 5000;
  caret.waitTimed = caret.waitTextShown = caret.waitPageTweens = caret.waitSound = true;
  caret.waitSoundId = 3;
  caret.waitVideo = true;
  caret.waitVideoLayer = "movie";
  caret.waitTween = caret.waitTweenDone = true;
  caret.waitTweenToken = 8;
  caret.waitTweenId = 9;
  caret.injected = {block("print", -1, {{"data", "x"}}), block("lyc", 4)};
  caret.block = block("rp", 12, {{"id", "r"}});
  caret.blockRecorded = true;
  caret.tagBeforeJump = block("call", 11, {{"label", "sub"}});

  // The restart runs twice; the second starts from a caret that is already fresh, and must give
  // the same result as the first.
  for (int again = 0; again < 2; ++again) {
    caret.restartAt("b.iet", 5 + again);
    const COrvenda::CCaret fresh("b.iet", 5 + again);
    SCOPED_TRACE(again);
    // The tagged bytes of a caret built new at the target must match exactly. The checks after it
    // name the waiting and bookkeeping fields one by one.
    EXPECT_EQ(write(caret, false), write(fresh, false));
    EXPECT_EQ(caret.getStatus(), COrvenda::RUN);
    EXPECT_EQ(caret.previousStatus, COrvenda::RUN);
    EXPECT_FALSE(caret.isWaiting());
    EXPECT_EQ(caret.waitUntil, 0);
    EXPECT_EQ(caret.waitSoundId, 0);
    EXPECT_EQ(caret.waitVideoLayer, "");
    EXPECT_FALSE(caret.waitTweenDone);
    EXPECT_EQ(caret.waitTweenToken, 0);
    EXPECT_EQ(caret.waitTweenId, 0);
    EXPECT_TRUE(caret.injected.empty());
    EXPECT_EQ(caret.block, CScriptBlock());
    EXPECT_FALSE(caret.blockRecorded);
    EXPECT_FALSE(caret.tagBeforeJump.has_value());
  }
}

TEST(GlyphAndIconRecords, GoldenBytesAndRoundTrip) {
  COrvenda::CIconInfo icon;
  icon.enabled = true;
  icon.layer = "ic";
  // The icon is one flag byte and the string "ic" (1 + 6 = 7 bytes), with tag 1 at offset 0 and
  // tag 2 at offset 1.
  EXPECT_EQ(write(icon, false), Bytes().u8(1).str("ic").i32(1).context(0, {{1, 0}, {2, 1}}).i32(7).str());
  COrvenda::CIconInfo iconBack = readBack<COrvenda::CIconInfo>(write(icon, false), false);
  EXPECT_TRUE(iconBack.enabled);
  EXPECT_EQ(iconBack.layer, "ic");

  COrvenda::CGlyphInfo glyph;
  glyph.homing = true;
  glyph.hasRpLayer = true;
  glyph.layer = "g";
  glyph.position = CPoint(-5, 6);
  // 0x12345678 has four different bytes, so any byte-order mix-up in the last field shows.
  glyph.rpPosition = CPoint(7, 0x12345678);
  // The three flags take one byte each. The layer "g" sits at 3 and the empty rpLayer at 8, then
  // the four ints at 12, 16, 20 and 24, for 28 bytes. The tagged context below lists exactly these
  // nine offsets as tags 1 to 9.
  const std::string payload =
      Bytes().u8(1).u8(0).u8(1).str("g").str("").i32(-5).i32(6).i32(7).i32(0x12345678).str();
  EXPECT_EQ(write(glyph, true), Bytes().raw(payload).i32(1).context(0, {}).i32(28).str());
  EXPECT_EQ(write(glyph, false),
            Bytes()
                .raw(payload)
                .i32(1)
                .context(0, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 8}, {6, 12}, {7, 16}, {8, 20}, {9, 24}})
                .i32(28)
                .str());
  for (bool u : {false, true}) {
    COrvenda::CGlyphInfo back = readBack<COrvenda::CGlyphInfo>(write(glyph, u), u);
    EXPECT_TRUE(back.homing);
    EXPECT_FALSE(back.hasLayer);
    EXPECT_TRUE(back.hasRpLayer);
    EXPECT_EQ(back.layer, "g");
    EXPECT_EQ(back.rpLayer, "");
    EXPECT_EQ(back.position.getX(), -5);
    EXPECT_EQ(back.position.getY(), 6);
    EXPECT_EQ(back.rpPosition.getX(), 7);
    EXPECT_EQ(back.rpPosition.getY(), 0x12345678);
  }
}

// ---- Status changes ----

class StatusTest : public ::testing::Test {
 protected:
  // The engine runs with a save recorder and a recording stage in place of the real services. Each
  // test begins with a jump to the start of a small main.iet that has two labels, l and m, and one
  // [rp].
  void SetUp() override {
    orvenda = std::make_unique<COrvenda>();
    orvenda->debugMode = 2;
    orvenda->debugLevel = 1;
    saves = std::make_shared<RecordingSaveData>(orvenda.get());
    orvenda->saveData = saves;
    orvenda->stage = stage;
    main = dir / "main.iet";
    dir.write("main.iet", "[a]\n*l\n[rp]\n[b]\n*m\n[c]\n");
    ASSERT_FALSE(orvenda->jump(main, ""));
  }
  // The engine is destroyed first. Then the process-wide variables instance and every tween are
  // cleared, so the next test starts empty.
  void TearDown() override {
    orvenda.reset();
    CDynamicVariables::destroyInstance();
    deleteAllTweens();
  }
  void lua(const std::string& chunk) { runLua(*orvenda->lua, chunk); }
  std::string luaGlobal(const std::string& name) { return luaGlobalText(*orvenda->lua, name); }
  // Returns the debug output logged since the last call and clears it, so each check sees only its
  // own lines.
  std::string takeLog() {
    std::string log = orvenda->debugChannelText;
    orvenda->debugChannelText.clear();
    return log;
  }
  // An event that calls a label, so each run leaves a call-stack frame.
  CScriptBlock callTo(const std::string& label) {
    // A setonhideout block with call=1, so the event pushes a frame; each run can be counted on
    // the call stack.
    return block("setonhideout", 1, {{"file", main}, {"label", label}, {"call", "1"}});
  }

  TempDir dir;
  std::string main;
  std::shared_ptr<RecordingSaveData> saves;
  std::shared_ptr<RecordingStage> stage = std::make_shared<RecordingStage>();
  std::unique_ptr<COrvenda> orvenda;
};

TEST_F(StatusTest, SavesByStatusAutosaveModeAndSkipping) {
  struct Case {
    STATUS to;
    int32_t autosaveMode;
    bool skipping;
    std::vector<SaveCall> saves;
  };
  // Three kinds of save call: autosave.dat by name, an unnamed globals save, and the unnamed save
  // with the third field set, which only EXIT produces.
  const SaveCall autosave{"autosave.dat", false, false};
  const SaveCall globals{"", false, false};
  const SaveCall forced{"", false, true};
  // The rule the table shows: CLICK_WAIT and STOP autosave in mode 2, and in modes 1 and 0 save
  // only globals. While skipping they save nothing. EXIT always saves with the third field set,
  // whatever the mode and skipping. RUN, WAIT, TRANSITION and VIDEO never save.
  const Case cases[] = {
      {COrvenda::CLICK_WAIT, 2, false, {autosave}},
      {COrvenda::STOP, 2, false, {autosave}},
      {COrvenda::CLICK_WAIT, 1, false, {globals}},
      {COrvenda::STOP, 0, false, {globals}},
      {COrvenda::CLICK_WAIT, 2, true, {}},
      {COrvenda::STOP, 2, true, {}},
      {COrvenda::EXIT, 2, false, {forced}},
      {COrvenda::EXIT, 0, true, {forced}},
      {COrvenda::RUN, 2, false, {}},
      {COrvenda::WAIT, 2, false, {}},
      {COrvenda::TRANSITION, 2, false, {}},
      {COrvenda::VIDEO, 2, false, {}},
  };
  for (const Case& c : cases) {
    // A fresh caret per row, so the status left by one row (EXIT, say) cannot change what the next
    // one saves.
    orvenda->caret = COrvenda::CCaret(main, 0);
    orvenda->autosaveMode = c.autosaveMode;
    orvenda->commandSkip = c.skipping;
    saves->calls.clear();
    orvenda->setStatus(c.to);
    EXPECT_EQ(orvenda->getStatus(), c.to);
    EXPECT_EQ(saves->calls, c.saves) << "to " << c.to << " mode " << c.autosaveMode << " skip " << c.skipping;
  }
}

// While loading, every change of status is dropped whole. The previous status, wait flags and
// deadline stay, the Lua handler named "never" is not called, nothing is saved and nothing is
// logged.
TEST_F(StatusTest, LoadingIgnoresEveryChange) {
  orvenda->caret.setStatus(COrvenda::LOADING);
  orvenda->caret.waitTimed = true;
  orvenda->caret.waitUntil = 50;
  orvenda->luaHandlers[COrvenda::LUA_ON_CLICK_WAIT_IN] = "never";
  for (STATUS s : {COrvenda::RUN, COrvenda::CLICK_WAIT, COrvenda::EXIT, COrvenda::HIDE}) {
    orvenda->setStatus(s);
    EXPECT_EQ(orvenda->getStatus(), COrvenda::LOADING);
  }
  EXPECT_EQ(orvenda->caret.previousStatus, COrvenda::RUN);
  EXPECT_TRUE(orvenda->caret.waitTimed);
  EXPECT_EQ(orvenda->caret.waitUntil, 50);
  EXPECT_TRUE(saves->calls.empty());
  EXPECT_EQ(takeLog(), "");
}

TEST_F(StatusTest, RunClearsWaitConditionsOthersKeepThem) {
  COrvenda::CCaret& c = orvenda->caret;
  c.waitUntil = 10;
  c.waitTimed = c.waitTextShown = c.waitPageTweens = c.waitSound = c.waitVideo = true;
  // WAIT keeps every wait flag and the deadline, and records RUN as the status it came from.
  orvenda->setStatus(COrvenda::WAIT);
  EXPECT_TRUE(c.isWaiting());
  EXPECT_EQ(c.previousStatus, COrvenda::RUN);
  orvenda->setStatus(COrvenda::RUN);
  EXPECT_FALSE(c.waitTimed || c.waitTextShown || c.waitPageTweens || c.waitSound || c.waitVideo);
  EXPECT_EQ(c.waitUntil, 0);
  EXPECT_EQ(c.previousStatus, COrvenda::WAIT);
}

TEST_F(StatusTest, LuaClickWaitHandlersRunOnEnteringAndLeavingTheClickWait) {
  lua("trace = ''\nfunction cin(e) trace = trace .. 'in ' end\nfunction cout(e) trace = trace .. 'out ' end");
  orvenda->luaHandlers[COrvenda::LUA_ON_CLICK_WAIT_IN] = "cin";
  orvenda->luaHandlers[COrvenda::LUA_ON_CLICK_WAIT_OUT] = "cout";
  // Traced: CLICK_WAIT in, RUN out, CLICK_WAIT in, STOP nothing, RUN, WAIT and RUN nothing,
  // CLICK_WAIT in, CLICK_WAIT in again, RUN out.
  const STATUS steps[] = {COrvenda::CLICK_WAIT, COrvenda::RUN,  COrvenda::CLICK_WAIT, COrvenda::STOP,
                          COrvenda::RUN,        COrvenda::WAIT, COrvenda::RUN,        COrvenda::CLICK_WAIT,
                          COrvenda::CLICK_WAIT, COrvenda::RUN};
  for (STATUS s : steps) orvenda->setStatus(s);
  // Click wait to stop runs neither; leaving a click wait twice entered runs
  // "out" once, for the change that really left it.
  EXPECT_EQ(luaGlobal("trace"), "in out in in in out ");
  EXPECT_EQ(takeLog(), "");
}

TEST_F(StatusTest, FailingClickWaitHandlerIsLoggedOnceAndCleared) {
  // The handler raises a Lua error, and the out handler names a function that does not exist.
  lua("calls = 0\nfunction bad(e) calls = calls + 1 error('broken') end");
  orvenda->luaHandlers[COrvenda::LUA_ON_CLICK_WAIT_IN] = "bad";
  orvenda->luaHandlers[COrvenda::LUA_ON_CLICK_WAIT_OUT] = "missing";
  orvenda->setStatus(COrvenda::CLICK_WAIT);
  orvenda->setStatus(COrvenda::RUN);
  orvenda->setStatus(COrvenda::CLICK_WAIT);
  orvenda->setStatus(COrvenda::RUN);
  // The broken handler ran once: after its error both names were cleared, so the second click wait
  // called nothing.
  EXPECT_EQ(luaGlobal("calls"), "1");
  EXPECT_EQ(orvenda->luaHandlers[COrvenda::LUA_ON_CLICK_WAIT_IN], "");
  EXPECT_EQ(orvenda->luaHandlers[COrvenda::LUA_ON_CLICK_WAIT_OUT], "");
  // The engine's own text is in the game's code (Shift_JIS here), as the
  // rest of the line.
  EXPECT_EQ(takeLog(), "[Lua] onClickWaitIn bad: [string \"calls = 0...\"]:2: broken\n"
                       "[Lua] onClickWaitOut missing: " + CCharsetConverter::utf8ToSjis(CLua::kFunctionNotFound) + "\n");
}

TEST_F(StatusTest, HideAndBacklogRunTheirInSlots) {
  // The handler attribute of a slot's block becomes the name of the block injected into the caret:
  // "hin" and "bin" below.
  orvenda->eventBlocks[COrvenda::EVENT_HIDE_IN] = block("setonhidein", 1, {{"handler", "hin"}});
  orvenda->eventBlocks[COrvenda::EVENT_BACKLOG_IN] = block("setonbacklogin", 1, {{"handler", "bin"}});
  orvenda->setStatus(COrvenda::CLICK_WAIT);
  // Entering HIDE from the click wait pushes a call-stack frame whose status is HIDE, and queues
  // the slot's handler.
  orvenda->setStatus(COrvenda::HIDE);
  ASSERT_EQ(orvenda->callStack.size(), 1u);
  EXPECT_EQ(orvenda->callStack.back().getStatus(), COrvenda::HIDE);
  ASSERT_EQ(orvenda->caret.injected.size(), 1u);
  EXPECT_EQ(orvenda->caret.injected.front().name, "hin");
  // The caret's own setStatus puts it back in a click wait without running the engine's side
  // effects. BACKLOG then pushes a second frame.
  orvenda->caret.setStatus(COrvenda::CLICK_WAIT);
  orvenda->setStatus(COrvenda::BACKLOG);
  ASSERT_EQ(orvenda->callStack.size(), 2u);
  EXPECT_EQ(orvenda->caret.injected.front().name, "bin");
}

TEST_F(StatusTest, ResumeRunsHeldBackEventsBeforeTheOutSlot) {
  for (STATUS screen : {COrvenda::HIDE, COrvenda::BACKLOG}) {
    // Each screen starts from a fresh jump and an empty call stack, so the two passes do not add
    // up.
    ASSERT_FALSE(orvenda->jump(main, ""));
    orvenda->callStack.clear();
    orvenda->eventBlocks[COrvenda::EVENT_HIDE_OUT] = callTo("l");
    orvenda->eventBlocks[COrvenda::EVENT_BACKLOG_OUT] = callTo("l");
    orvenda->setStatus(COrvenda::CLICK_WAIT);
    orvenda->setStatus(screen);
    // Stands in for a click that arrived while the screen was open; resume must run it before the
    // out slot.
    orvenda->pendingEvents = {callTo("m")};
    orvenda->resume();
    // The held-back click called "m" from the click wait, then the out slot
    // called "l" from there.
    ASSERT_EQ(orvenda->callStack.size(), 2u) << screen;
    // The bottom frame is the click wait the held-back call left from; the frame above it was
    // pushed when the out slot then called "l".
    EXPECT_EQ(orvenda->callStack[0].getStatus(), COrvenda::CLICK_WAIT);
    EXPECT_EQ(orvenda->callStack[0].index, 0);
    EXPECT_EQ(orvenda->callStack[1].index, 3);
    EXPECT_EQ(orvenda->caret.index, 1);
    EXPECT_TRUE(orvenda->pendingEvents.empty());
  }
}

TEST_F(StatusTest, ResumeRestoresTheStatusAndNothingElse) {
  // The caret sits in a timed WAIT before VIDEO takes over.
  orvenda->setStatus(COrvenda::WAIT);
  orvenda->caret.waitTimed = true;
  orvenda->setStatus(COrvenda::VIDEO);
  saves->calls.clear();
  // Resume goes back to WAIT, keeping the wait flag, and saves nothing.
  orvenda->resume();
  EXPECT_EQ(orvenda->getStatus(), COrvenda::WAIT);
  EXPECT_EQ(orvenda->caret.previousStatus, COrvenda::WAIT);
  EXPECT_TRUE(orvenda->caret.waitTimed);
  EXPECT_TRUE(saves->calls.empty());
  // Only the screens have out slots.
  orvenda->eventBlocks[COrvenda::EVENT_HIDE_OUT] = callTo("l");
  orvenda->setStatus(COrvenda::TRANSITION);
  // The end of a transition asks the stage to finish it and returns to WAIT. The hide-out slot set
  // above does not run, so no frame is pushed.
  orvenda->onTransitionEnd();
  EXPECT_EQ(stage->journal, std::vector<std::string>{"finishTransition"});
  EXPECT_EQ(orvenda->getStatus(), COrvenda::WAIT);
  EXPECT_TRUE(orvenda->callStack.empty());
}

// A Lua block of a file loaded by a held-back event holds back one more.
TEST_F(StatusTest, EventsHeldBackWhileHeldBackEventsRunWaitForTheNextResume) {
  lua_State* L = orvenda->lua->getState();
  // The engine's pointer rides as the closure's one upvalue. When Lua calls holdBack(), the C
  // function finds the engine through it and appends another held-back event.
  lua_pushlightuserdata(L, orvenda.get());
  lua_pushcclosure(
      L,
      [](lua_State* S) -> int {
        auto* o = static_cast<COrvenda*>(lua_touserdata(S, lua_upvalueindex(1)));
        o->pendingEvents.push_back(block("setonclick", 1, {{"label", "s"}, {"call", "1"}}));
        return 0;
      },
      1);
  lua_setglobal(L, "holdBack");
  // The [lua] block comes before the label s, so loading sub.iet for the held-back call runs
  // holdBack().
  dir.write("sub.iet", "[lua]\nholdBack()\n[/lua]\n*s\n[x]\n");
  orvenda->setStatus(COrvenda::CLICK_WAIT);
  orvenda->setStatus(COrvenda::BACKLOG);
  orvenda->pendingEvents = {block("setonclick", 1, {{"file", dir / "sub.iet"}, {"label", "s"}, {"call", "1"}})};
  orvenda->resume();
  EXPECT_EQ(orvenda->caret.file, dir / "sub.iet");
  EXPECT_EQ(orvenda->callStack.size(), 1u);
  // The event added during resume is not run in the same pass; it waits.
  ASSERT_EQ(orvenda->pendingEvents.size(), 1u);
  // The second resume runs it, pushing a second call frame.
  orvenda->resume();
  EXPECT_TRUE(orvenda->pendingEvents.empty());
  EXPECT_EQ(orvenda->callStack.size(), 2u);
}

// ---- Call stack ----

TEST_F(StatusTest, LeavingTheRightClickSubroutineSavesGlobals) {
  orvenda->inRclick = true;
  // Two calls made while inRclick raise rclickDepth to 2, one per call.
  ASSERT_FALSE(orvenda->call(main, "l"));
  ASSERT_FALSE(orvenda->call(main, "m"));
  EXPECT_EQ(orvenda->rclickDepth, 2);
  // Stands for the frame that entered the right-click subroutine, below the two calls.
  orvenda->callStack.push_front(COrvenda::CCaret(main, 0));  // the frame that entered the subroutine
  // Popping the two calls lowers the depth to 1, then 0, while still inside the subroutine, and
  // saves nothing.
  for (int expectedDepth : {1, 0}) {
    EXPECT_FALSE(orvenda->popCallStack());
    EXPECT_EQ(orvenda->rclickDepth, expectedDepth);
    EXPECT_TRUE(orvenda->inRclick);
  }
  EXPECT_TRUE(saves->calls.empty());
  // The third pop leaves the subroutine: inRclick falls and one unnamed globals save is made.
  EXPECT_FALSE(orvenda->popCallStack());
  EXPECT_FALSE(orvenda->inRclick);
  EXPECT_EQ(saves->calls, (std::vector<SaveCall>{{"", false, false}}));
  // With the stack now empty the pop fails, and no second save follows.
  EXPECT_TRUE(orvenda->popCallStack());
  EXPECT_EQ(saves->calls.size(), 1u);
}

// ---- Glyph and fades ----

TEST_F(StatusTest, GlyphShowsTheLayerOfTheCurrentMessageLayerAndHidesOnRun) {
  orvenda->messageLayer = "msg";
  auto plain = stage->root->add("wait");
  auto rp = stage->root->add("waitrp");
  // showGlyph looks up the record under the current message layer's name ("msg"). There is none
  // yet, so no layer is chosen.
  orvenda->showGlyph();  // no record: nothing
  EXPECT_EQ(orvenda->glyphLayerName, "");
  COrvenda::CGlyphInfo& info = orvenda->glyphs["msg"];
  info.layer = "wait";
  orvenda->showGlyph();  // the flag is off
  EXPECT_EQ(orvenda->glyphLayerName, "");
  info.hasLayer = true;
  info.hasRpLayer = true;
  info.rpLayer = "waitrp";
  orvenda->showGlyph();
  EXPECT_EQ(orvenda->glyphLayerName, "wait");
  EXPECT_TRUE(plain->visible);
  // A click wait keeps the glyph shown; RUN hides it and clears the name.
  orvenda->setStatus(COrvenda::CLICK_WAIT);
  EXPECT_TRUE(plain->visible);
  orvenda->setStatus(COrvenda::RUN);
  EXPECT_FALSE(plain->visible);
  EXPECT_EQ(orvenda->glyphLayerName, "");
  // Before an [rp] the rp glyph shows; a jump hides it.
  orvenda->caret.index = 1;
  orvenda->showGlyph();
  EXPECT_EQ(orvenda->glyphLayerName, "waitrp");
  EXPECT_TRUE(rp->visible);
  ASSERT_FALSE(orvenda->jump("", "m"));
  EXPECT_FALSE(rp->visible);
  EXPECT_EQ(orvenda->glyphLayerName, "");
}

TEST_F(StatusTest, HomingGlyphFollowsTheTextAndReturnsToTheRoot) {
  // A homing glyph is moved from the root into glyphLayer under the name "", placed at its offset,
  // and glyphLayer is made the text's follower.
  auto glyphSet = std::make_shared<RecordingLayer>();
  orvenda->glyphLayer = glyphSet;
  auto wait = stage->root->add("wait");
  COrvenda::CGlyphInfo& info = orvenda->glyphs[""];
  info.homing = info.hasLayer = true;
  info.layer = "wait";
  info.position = CPoint(4, -2);
  orvenda->showGlyph();
  EXPECT_TRUE(wait->visible);
  EXPECT_EQ(wait->x, 4);
  EXPECT_EQ(wait->y, -2);
  EXPECT_EQ(glyphSet->findLayer(""), wait);
  EXPECT_EQ(stage->text->follower, glyphSet);
  EXPECT_EQ(stage->root->findLayer("wait"), nullptr);
  EXPECT_EQ(glyphSet->commits, 1);
  EXPECT_EQ(stage->root->commits, 1);
  // Already shown, so no second commit.
  orvenda->showGlyph();  // already shown
  EXPECT_EQ(glyphSet->commits, 1);

  // Hiding puts the layer back in the root and unhooks the follower. Only glyphLayer commits
  // again.
  orvenda->hideGlyph();
  EXPECT_FALSE(wait->visible);
  EXPECT_EQ(glyphSet->findLayer(""), nullptr);
  EXPECT_EQ(glyphSet->commits, 2);
  EXPECT_EQ(stage->text->follower, nullptr);
  EXPECT_EQ(stage->root->findLayer("wait"), wait);
  EXPECT_EQ(stage->root->commits, 1);  // the root's next commit shows it
  EXPECT_EQ(orvenda->glyphLayerName, "");
}

TEST_F(StatusTest, FadesFinishRunningTweensAndDriveTheAlphaForOneSecond) {
  auto layer = stage->root->add("frame");
  layer->baseAlpha = 200;
  layer->alpha = 90;
  // Fading in first finishes the running tweens (one finish counted), then starts from alpha 0,
  // visible, with one tween.
  orvenda->fadeInLayer("frame");
  EXPECT_EQ(layer->tweensFinished, 1);
  EXPECT_EQ(layer->alpha, 0);
  EXPECT_TRUE(layer->visible);
  ASSERT_EQ(layer->tweens.size(), 1u);
  // 0 to the base alpha, linear over one second from the first pump.
  const std::vector<std::pair<uint32_t, int>> fadeIn = {{5000, 0}, {5300, 60}, {5600, 120}};
  // Traced: 300 ms into the second gives 200 × 300 / 1000 = 60, and 600 ms gives 120.
  for (const auto& [time, alpha] : fadeIn) {
    updateTweens(time);
    EXPECT_EQ(layer->alpha, alpha) << time;
  }

  // Fading out first finishes the fade in (to 200), then goes from there.
  orvenda->fadeOutLayer("frame");
  EXPECT_EQ(layer->tweensFinished, 2);
  EXPECT_EQ(layer->alpha, 200);
  ASSERT_EQ(layer->tweens.size(), 2u);
  // From 200 down over one second: at 6500, halfway, 100. At 6999 what is left, 200 × 1 / 1000, is
  // below one, and the int alpha reads 0.
  const std::vector<std::pair<uint32_t, int>> fadeOut = {{6000, 200}, {6500, 100}, {6999, 0}, {7000, 0}};
  for (const auto& [time, alpha] : fadeOut) {
    updateTweens(time);
    EXPECT_EQ(layer->alpha, alpha) << time;
  }
  // The fade out leaves the layer visible when it ends.
  EXPECT_TRUE(layer->visible);
  // After the second is over, both tweens are gone from the registry.
  updateTweens(7016);
  EXPECT_FALSE(hasTween(layer->tweens[0]));
  EXPECT_FALSE(hasTween(layer->tweens[1]));

  // A layer that does not exist, and a missing stage, each make the call do nothing: no tween is
  // added.
  orvenda->fadeInLayer("missing");
  orvenda->stage.reset();
  orvenda->fadeOutLayer("frame");
  EXPECT_EQ(layer->tweens.size(), 2u);
}

}  // namespace
