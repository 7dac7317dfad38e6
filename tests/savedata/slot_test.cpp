// Save slots end to end: a game saved at a stop and loaded into a new
// interpreter comes back with the same screen, variables, positions and
// music; slots of older builds load; damaged or hostile slots leave the
// running game as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "display/tween_registry.h"
#include "foundation/dynamic_variables.h"
#include "foundation/serializer_test_tree.h"
#include "graphics/picture_budget.h"
#include "graphics/surface.h"
#include "interpreter/layer_scenario.h"
#include "interpreter/orvenda_key_config.h"
#include "interpreter/orvenda_slot_sync.h"
#include "interpreter/recording_services.h"
#include "save_file_support.h"
#include "support/file_bytes.h"
#include "support/peak_resident.h"

namespace {

using save_file_test::bowFile;
using save_file_test::compressedFile;
using save_file_test::inflated;
using serializer_test::bytesOf;
using serializer_test::concat;
using serializer_test::le;

// The layer harness with recording sound players, over one game folder that
// is also the save folder; `restart` makes the interpreter and the tween
// registry anew over the same folders, as a new start of the program would.
class SlotTest : public LayerScenario {
 protected:
  void SetUp() override {
    LayerScenario::SetUp();
    resetTweensForTesting();
    installRecordingSounds(*orvenda, sounds);
  }
  void TearDown() override {
    LayerScenario::TearDown();
    resetTweensForTesting();
  }

  void restart() {
    orvenda.reset();
    resetTweensForTesting();
    sounds = RecordingSounds();
    orvenda = std::make_unique<COrvenda>(nullptr, std::make_unique<FakeInputDevice>(devices));
    orvenda->showMessageBox = [](const char*, const char*) {};
    installRecordingSounds(*orvenda, sounds);
    ASSERT_FALSE(boot(script("idle.iet", "[stop]\n")));
    frame();
  }

  // Runs one tag as the script would at the current position.
  void tag(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> attributes) {
    CScriptBlock block(name, 1);
    for (const auto& [key, value] : attributes) block.attributes.set(key, value);
    orvenda->dispatchTag(block, false);
  }

  std::vector<uint8_t> saved(const std::string& name) {
    const std::string bytes = readFileBytes(game / name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  void writeSaved(const std::string& name, const std::vector<uint8_t>& bytes) {
    game.write(name, std::string(bytes.begin(), bytes.end()));
  }
  // The uncompressed payload of a slot the engine wrote.
  std::vector<uint8_t> payloadOf(const std::string& name) {
    const std::vector<uint8_t> file = saved(name);
    EXPECT_GE(file.size(), 12u);
    return inflated(std::vector<uint8_t>(file.begin() + 12, file.end()));
  }

  std::vector<uint8_t> screenBytes() {
    orvenda->draw();
    auto shot = std::make_shared<CSurface>();
    orvenda->stage->getRenderer()->captureScreen(shot);
    std::vector<uint8_t> bytes;
    for (int y = 0; y < shot->getHeight(); ++y)
      for (int x = 0; x < shot->getWidth(); ++x) {
        const uint32_t p = static_cast<uint32_t>(shot->getPixel(CPoint(x, y)));
        bytes.insert(bytes.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
      }
    return bytes;
  }

  std::vector<std::pair<std::string, int32_t>> stack() {
    std::vector<std::pair<std::string, int32_t>> frames;
    for (const auto& frame : orvenda->callStack) frames.emplace_back(frame.file, frame.index);
    return frames;
  }

  // Lines of the log holding `text`.
  int linesWith(const std::string& text) {
    int count = 0;
    for (const std::string& line : takeLog()) count += line.find(text) != std::string::npos;
    return count;
  }

  RecordingSounds sounds;
};

// ---- The round trip ----

TEST_F(SlotTest, ASavedGameComesBackWhole) {
  script("sub.iet",
         "[call label=inner]\n[stop]\n"
         "*inner\n[var name=inside data=1]\n[stop]\n");
  run("[var name=plain data=7]\n[var name=g.seen data=2]\n[var name=s.volume data=3]\n"
      "[lyc id=one file=" + path("a.png") + "]\n[lyprop id=one left=10 top=5]\n"
      "[lyc id=two file=" + path("b.png") + "]\n[lytween id=two param=left from=0 to=40 time=1000]\n"
      // Frames of 50 ms in a loop of 100: both screens below fall at the
      // start of a loop, where a.png shows.
      "[anime id=eyes mode=init left=20 top=30 file=" + path("a.png") + "]\n"
      "[anime id=eyes mode=add time=50 file=" + path("b.png") + "]\n[anime id=eyes mode=end time=100]\n[flip]\n"
      "[keyconfig role=\"15\" keys=\"112\"]\n"
      "[splay file=tune]\n[sfade gain=500]\n[seplay file=rain id=weather loop=1]\n"
      "[call file=" + path("sub.iet") + "]");
  ASSERT_EQ(2u, orvenda->callStack.size());
  frame(300);  // the tween is part of the way
  tag("save", {{"file", "slot1.dat"}});
  ASSERT_TRUE(std::filesystem::exists(game / "slot1.dat"));
  const std::vector<uint8_t> firstPayload = payloadOf("slot1.dat");
  const auto frames = stack();
  const COrvenda::CCaret caret = orvenda->caret;
  const CScriptBlock music = orvenda->saveData->musicTag;
  frame(2000);  // every tween has ended
  const std::vector<uint8_t> screen = screenBytes();
  ASSERT_EQ(0x102030u, this->screen(21, 31)) << "the animation shows its first frame";

  restart();
  tag("load", {{"file", "slot1.dat"}});
  EXPECT_EQ(frames, stack());
  EXPECT_EQ(caret.file, orvenda->caret.file);
  EXPECT_EQ(caret.index, orvenda->caret.index);
  EXPECT_EQ(COrvenda::STOP, status());
  EXPECT_EQ(7, orvenda->variables->getInt("plain"));
  EXPECT_EQ(2, orvenda->variables->getInt("g.seen"));
  EXPECT_EQ(3, orvenda->variables->getInt("s.volume"));
  // The rebound key and the music (restarted: no play position is saved)
  // with its gain, and the looping effect on its channel.
  auto config = std::dynamic_pointer_cast<COrvenda::COrvendaKeyConfig>(orvenda->keyConfig);
  ASSERT_TRUE(config);
  EXPECT_EQ(std::set<int32_t>{112}, config->keys[15]);
  EXPECT_EQ(music, orvenda->saveData->musicTag);
  ASSERT_NE(0, orvenda->currentBgm);
  EXPECT_EQ(500, orvenda->bgm->getGain(orvenda->currentBgm));
  EXPECT_EQ((std::vector<std::string>{"anime", "anime", "anime"}), records("eyes"));
  ASSERT_EQ(1u, orvenda->seChannels.count("weather"));
  EXPECT_EQ(2, orvenda->se->getPlayState(orvenda->seChannels["weather"]));
  frame(2000);
  EXPECT_EQ(screen, screenBytes());

  // Nothing was recorded twice by the replay: the same state saves the
  // same bytes.
  tag("save", {{"file", "slot2.dat"}});
  const std::vector<uint8_t> second = payloadOf("slot2.dat");
  EXPECT_EQ(firstPayload, second);
}

// The same round trip without a new interpreter: what the game made after
// the save (a layer, a slider, text, sounds, a moved layer) is gone after
// the load, and the screen is the one saved.
TEST_F(SlotTest, ALoadIntoAGameThatRanOnKeepsOnlyWhatTheSlotHolds) {
  CDynamicVariables::getInstance()->setInt("ini.Width", 320);
  CDynamicVariables::getInstance()->setInt("ini.Height", 240);
  restart();
  const std::string font = "[font left=0 top=0 width=320 height=80 size=16]\n";
  run("[lyc id=one file=" + path("a.png") + "]\n[lyprop id=one left=200 top=150]\n" + font +
      "保存した字[flip]\n[splay file=tune]\n[seplay file=rain id=weather loop=1]");
  tag("save", {{"file", "ran.dat"}});
  const std::vector<uint8_t> firstPayload = payloadOf("ran.dat");
  const COrvenda::CCaret caret = orvenda->caret;
  const CScriptBlock music = orvenda->saveData->musicTag;
  frame(2000);
  const std::vector<uint8_t> screen = screenBytes();

  // The game runs on: a new layer over the old one, a slider, more text on
  // the page, other music and another looping sound.
  script("later.iet", "[lyc id=z file=" + path("b.png") + "]\n[lyprop id=z left=200 top=150]\n" +
                          "[lyprop id=one left=0 top=0]\n" +
                          "[slider id=vol x=100 y=200 background_path=\"" + path("a.png") +
                          "\" controller_path=\"" + path("b.png") +
                          "\" width=1 var_min=0 var_max=1000 var_name=s.bgmvol]\n"
                          "あとから書いた字[flip]\n[splay file=other]\n[seplay file=wind id=gust loop=1]\n[stop]\n");
  tag("call", {{"file", path("later.iet")}});
  frame();
  frame(2000);
  ASSERT_EQ(1u, orvenda->callStack.size());
  ASSERT_TRUE(layer("z"));
  ASSERT_EQ(1u, orvenda->stage->getSliders().size());
  ASSERT_EQ(1u, orvenda->seChannels.count("gust"));
  ASSERT_NE(screen, screenBytes());

  tag("load", {{"file", "ran.dat"}});
  EXPECT_EQ(COrvenda::STOP, status());
  EXPECT_EQ(caret.file, orvenda->caret.file);
  EXPECT_EQ(caret.index, orvenda->caret.index);
  EXPECT_TRUE(orvenda->callStack.empty());
  EXPECT_FALSE(layer("z"));
  ASSERT_TRUE(layer("one"));
  EXPECT_EQ(200, layer("one")->getX());
  EXPECT_TRUE(orvenda->stage->getSliders().empty());
  EXPECT_EQ(music, orvenda->saveData->musicTag);
  EXPECT_EQ(0u, orvenda->seChannels.count("gust"));
  ASSERT_EQ(1u, orvenda->seChannels.count("weather"));
  EXPECT_EQ(2, orvenda->se->getPlayState(orvenda->seChannels["weather"]));
  EXPECT_EQ((std::vector<std::string>{"lyc", "lyprop"}), records("one"));
  EXPECT_EQ(0u, orvenda->saveData->layerTags.count("z"));
  frame(2000);
  // The page shows only the saved text, the layer its saved place.
  EXPECT_EQ(screen, screenBytes());

  tag("save", {{"file", "again.dat"}});
  EXPECT_EQ(firstPayload, payloadOf("again.dat"));
}

// The message text: [font] and ruby on two message layers, one of them placed
// in the layer tree, a text-tween list, and three backlog pages, one with a
// voice. Saved at a click wait, loaded into an interpreter made anew.
TEST_F(SlotTest, TextOnTwoMessageLayersAndTheBacklogComeBackWhole) {
  CDynamicVariables::getInstance()->setInt("ini.Width", 320);
  CDynamicVariables::getInstance()->setInt("ini.Height", 240);
  restart();
  mainScript = script("text.iet",
                      "[writebacklog mode=1]\n"
                      "[scetween mode=add type=in param=alpha diff=-255 time=100 delay=10]\n"
                      "[font left=0 top=0 width=320 height=80 size=16 rubysize=8]\n"
                      "一ページ目[rp]\n"
                      "[voice file=hello]こんにちは[/voice][rp]\n"
                      "[font color=ff0000]赤い字[/font]です[rp]\n"
                      "[ruby text=かんじ]漢字[/ruby]と[font size=24]大きな字[/font]\n"
                      "[chgmsg id=second layered=1]\n"
                      "[font left=0 top=120 width=320 height=80 size=16 rubysize=8]\n"
                      "二つ目[ruby text=ほん]本[/ruby][flip]\n"
                      "[@]\n[stop]\n");
  ASSERT_FALSE(boot(mainScript));
  frame();
  frame();  // the click wait has shown its glyph (and made its record)
  ASSERT_EQ(COrvenda::CLICK_WAIT, status());
  ASSERT_EQ(3u, orvenda->backLog->getEntries().size());
  tag("save", {{"file", "text.dat"}});
  const std::vector<uint8_t> firstPayload = payloadOf("text.dat");
  auto backlogBytes = [this] {
    CSerializer writer;
    writer.setUntagged(true);
    orvenda->backLog->serialize(writer);
    return bytesOf(writer.toMemory());
  };
  const std::vector<uint8_t> backlog = backlogBytes();
  const auto tweenLists = orvenda->textTweenLists;
  const auto caret = orvenda->caret;
  frame(2000);  // every character has faded in
  const std::vector<uint8_t> screen = screenBytes();
  // Both layers show text: neither half of the screen is one colour.
  auto varied = [&](int top, int bottom) {
    const size_t row = 320 * 3;
    return std::any_of(screen.begin() + top * row, screen.begin() + bottom * row,
                       [&](uint8_t b) { return b != screen[top * row]; });
  };
  EXPECT_TRUE(varied(0, 80));
  EXPECT_TRUE(varied(120, 200));

  restart();
  tag("load", {{"file", "text.dat"}});
  EXPECT_EQ(COrvenda::CLICK_WAIT, status());
  EXPECT_EQ(caret.file, orvenda->caret.file);
  EXPECT_EQ(caret.index, orvenda->caret.index);
  EXPECT_EQ("second", orvenda->messageLayer);
  EXPECT_EQ("second", orvenda->variables->getString("s.current_message_layer"));
  EXPECT_EQ(tweenLists, orvenda->textTweenLists);
  EXPECT_EQ(backlog, backlogBytes());
  const auto& voiced = orvenda->backLog->getEntries()[1];
  EXPECT_TRUE(std::any_of(voiced.begin(), voiced.end(), [](const CScriptBlock& b) { return b.name == "voice"; }));
  frame(2000);
  EXPECT_EQ(screen, screenBytes());

  tag("save", {{"file", "again.dat"}});
  EXPECT_EQ(firstPayload, payloadOf("again.dat"));
}

// ---- The fields ----

// The root's field numbers of a payload in the order their values lie in
// it, from the context list behind the payload (the root's table is the
// last one).
std::vector<int32_t> rootFieldsInOrder(const std::vector<uint8_t>& payload) {
  auto word = [&payload](size_t at) {
    return static_cast<uint32_t>(payload.at(at)) | static_cast<uint32_t>(payload.at(at + 1)) << 8 |
           static_cast<uint32_t>(payload.at(at + 2)) << 16 | static_cast<uint32_t>(payload.at(at + 3)) << 24;
  };
  size_t at = word(payload.size() - 4);
  const uint32_t contexts = word(at);
  at += 4;
  std::vector<std::pair<int32_t, int32_t>> byPosition;
  for (uint32_t i = 0; i < contexts; ++i) {
    const uint32_t pairs = word(at + 4);
    at += 8;
    byPosition.clear();
    for (uint32_t j = 0; j < pairs; ++j, at += 8)
      byPosition.emplace_back(static_cast<int32_t>(word(at + 4)), static_cast<int32_t>(word(at)));
  }
  std::sort(byPosition.begin(), byPosition.end());
  std::vector<int32_t> fields;
  for (const auto& [position, field] : byPosition) fields.push_back(field);
  return fields;
}

// A slot with a looping tune and the backlog holds every field, each under
// its number and in its place: those of the format (below 83) first, in
// their order, then those the engine adds. Each is named as the table of
// fields names it, so a field added to the table is a line here too.
TEST_F(SlotTest, EveryFieldIsWrittenUnderItsNumberInItsPlace) {
  run("[splay file=tune]");
  tag("save", {{"file", "all.dat"}});
  const std::vector<int32_t> numbers = rootFieldsInOrder(payloadOf("all.dat"));
  std::vector<std::string> written;
  for (int32_t number : numbers) {
    std::string name = "(no field of the table)";
    for (const CSlotField& field : slotFields()) {
      if (field.number == number) name = field.name;
    }
    written.push_back(std::to_string(number) + " " + name);
  }
  const std::vector<std::string> expected = {
      // The format's own fields.
      "1 autoModeAllowed", "72 autoMode", "19 autoModeIcons", "2 skipAllowed", "73 commandSkip",
      "74 controlSkip", "36 macroFiles", "71 alreadyReadTracking", "3 caret", "4 callStack", "6 rclickEnabled",
      "51 rclickFile", "7 inRclick", "8 rclickDepth", "5 autosaveMode", "9 debugMode", "39 debugLevel",
      "57 autoModeStopByClick", "58 autoModeStopByStop", "35 autoModeSyncSe", "68 skipUnread", "81 avoidFile",
      "82 avoidWindowButton", "11 messageLayer", "12 messageLayerStack", "63 defaultFont", "13 textTweensIn",
      "14 textTweensOut", "59 textTweensShow", "60 textTweensHide", "15 hideEnabled", "16 hideLayers",
      "62 backlogLayer", "52 backlogWrite", "61 backlogIncludeFont", "17 backlogEnabled",
      "37 backlogHiddenLayers", "20 backlogIcons", "18 glyphs", "79 mouseHideDelay", "56 pushHandlers",
      "78 repeatPushHandlers", "40 eventAutomodeIn", "41 eventAutomodeOut", "42 eventCommandSkipIn",
      "43 eventCommandSkipOut", "44 eventControlSkipIn", "45 eventControlSkipOut", "46 eventHideIn",
      "47 eventHideOut", "48 eventBacklogIn", "49 eventBacklogOut", "77 eventWindowButton", "33 eventDirchg",
      "34 luaOnEnterFrame", "38 luaOnClickWaitIn", "50 luaOnClickWaitOut", "69 luaOnSave", "70 luaOnLoad",
      "80 luaOnDebugSkipOut", "24 textTagHistory", "25 pageFontStacks", "66 pageProhibit", "67 prohibit",
      "75 pageIndent", "76 indent", "26 layerTags", "53 loopingSounds", "28 hasMusicTag", "29 musicTag",
      "65 keyConfig", "30 variables", "64 placedMessageLayers", "31 backLog",
      // The engine's own, from 83 on.
  };
  EXPECT_EQ(expected, written);
  // Every field of the table is written (none is missing from the list).
  EXPECT_EQ(slotFields().size(), written.size());
}

// Whether a record holds anything: a tag, a flag that is set, any owner.
bool holdsSomething(bool set) { return set; }
bool holdsSomething(const CScriptBlock& tag) { return !tag.name.empty(); }
template <class Container>
bool holdsSomething(const Container& records) {
  return !records.empty();
}

// Each record of the save data by its name, and whether it holds anything.
std::map<std::string_view, bool> heldRecords(const CSaveRecords& records) {
  std::map<std::string_view, bool> held;
#define ORVENDA_HELD_RECORD(type, name) held[#name] = holdsSomething(records.name);
  ORVENDA_SAVE_RECORDS(ORVENDA_HELD_RECORD)
#undef ORVENDA_HELD_RECORD
  return held;
}

// Each record of the save data with the lines of a game whose tags make it
// (a page's fonts and line-breaking rules are recorded as the page ends).
const struct {
  std::string_view record;
  const char* lines;
} kRecordingGames[] = {
    {"textTagHistory", "[font size=20]あ"},
    {"pageFontStacks", "[font size=20]あ[rp]"},
    {"pageProhibit", "[prohibit head=、]あ[rp]"},
    {"prohibit", "[prohibit head=、]あ"},
    {"pageIndent", "[indent pair=「」]あ[rp]"},
    {"indent", "[indent pair=「」]あ"},
    {"layerTags", "[lyc id=a width=8 height=8 color=ffffff]"},
    {"loopingSounds", "[seplay file=rain id=weather loop=1]"},
    {"hasMusicTag", "[splay file=tune]"},
    {"musicTag", "[splay file=tune]"},
};

// Every record of the save data is made by its tags, written into the slot
// and read back: a game saved after those tags holds the record again once
// the slot is loaded by a new start. A record without its game above, one
// its tags never record, or one its field loses, fails here.
TEST_F(SlotTest, EveryRecordItsTagsMakeComesBackFromTheSlot) {
  std::set<std::string_view> games;
  for (const auto& game : kRecordingGames) games.insert(game.record);
  const std::set<std::string_view> records(std::begin(kSaveRecordNames), std::end(kSaveRecordNames));
  for (const std::string_view record : records)
    EXPECT_EQ(games.count(record), 1u) << record << ": a record without its game in kRecordingGames";
  for (const std::string_view game : games) EXPECT_EQ(records.count(game), 1u) << game << ": no such record";

  for (const auto& game : kRecordingGames) {
    SCOPED_TRACE(game.record);
    restart();
    run(game.lines);
    EXPECT_TRUE(heldRecords(*orvenda->saveData)[game.record]) << "its tags record nothing";
    const std::string slot = "r_" + std::string(game.record) + ".dat";
    tag("save", {{"file", slot}});
    restart();
    tag("load", {{"file", slot}});
    EXPECT_TRUE(heldRecords(*orvenda->saveData)[game.record]) << "not back from the slot";
  }
}

// A field whose staged value waits under its number, as a new field's
// does: the slot's value stays out of the game until the commit, and a
// slot without the field leaves the game's own.
int32_t stashedValue = 0;
void syncStashedValue(CSlotSync& sync) { sync.sync(stashedValue); }
const CSlotField kStashedField[] = {{83, "stashedValue", syncStashedValue}};

TEST_F(SlotTest, AFieldStagedUnderItsNumberReachesTheGameOnlyAtTheCommit) {
  COrvenda::CSlotStaging unused(*orvenda);
  CSerializer withField;
  stashedValue = 5;
  CSlotSync(CSlotSync::Pass::WRITE, *orvenda, unused, &withField).syncFields(kStashedField);
  CSerializer withoutField;
  withoutField.writeInt(7, 1);
  struct Case {
    const char* what;
    std::shared_ptr<CMemory> bytes;
    int32_t committed;
  };
  const Case cases[] = {{"with the field", withField.toMemory(), 5},
                        {"without it", withoutField.toMemory(), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stashedValue = 1;
    CSerializer reader;
    reader.beginRead(c.bytes, CSerializer::kModeCurrent);
    COrvenda::CSlotStaging staging(*orvenda);
    CSlotSync(CSlotSync::Pass::STAGE, *orvenda, staging, &reader).syncFields(kStashedField);
    EXPECT_EQ(1, stashedValue);
    CSlotSync(CSlotSync::Pass::COMMIT, *orvenda, staging, nullptr).syncFields(kStashedField);
    EXPECT_EQ(c.committed, stashedValue);
  }
}

// ---- The order of the rebuild ----

TEST_F(SlotTest, CreatingTagsOfEveryLayerRunBeforeAnyPropertyTag) {
  // "b" sorts first and holds a property tag of "z", made later.
  run("[lyc id=z file=" + path("a.png") + "]\n[lyc id=b file=" + path("b.png") + "]\n[lyprop id=b left=3]");
  CScriptBlock ofZ("lyprop", 9);
  ofZ.attributes.set("id", "z");
  ofZ.attributes.set("top", "4");
  orvenda->saveData->layerTags["b"].push_back(ofZ);
  tag("save", {{"file", "order.dat"}});
  restart();
  tag("load", {{"file", "order.dat"}});
  frame(0);
  ASSERT_TRUE(layer("b"));
  ASSERT_TRUE(layer("z"));
  // b.png moved right by 3, a.png down by 4; nothing at the corner.
  EXPECT_EQ(0xA0B0C0u, screen(4, 1));
  EXPECT_EQ(0x102030u, screen(1, 5));
  EXPECT_NE(0x102030u, screen(1, 1));
}

// ---- Self-repair of the call stack ----

TEST_F(SlotTest, FramesFollowTheirTagWhenTheScriptWasEdited) {
  struct Case {
    const char* what;
    const char* edited;  // sub.iet after the save
    int32_t index;       // the frame's index after the load
    const char* line;    // the log line expected
  };
  // Saved: sub.iet is "[call label=x]\n[var name=after data=1]\n..."; the
  // frame returns to block 1, [var] on line 2.
  const Case cases[] = {
      {"unchanged", "[call label=x]\n[var name=after data=1]\n[stop]\n*x\n[stop]\n", 1, ""},
      {"a tag added before it on its line",
       "[call label=x][wait time=0]\n[var name=after data=1]\n[stop]\n*x\n[stop]\n", 2,
       "ロードデータを自己修復しました file:"},
      {"moved to another line", "\n[call label=x]\n[var name=after data=1]\n[stop]\n*x\n[stop]\n", 1,
       "ロードデータの自己修復に失敗しました file:"},
      {"script cut short", "[stop]\n", 1, "ロードデータの自己修復に失敗しました file:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = script("sub.iet", "[call label=x]\n[var name=after data=1]\n[stop]\n*x\n[stop]\n");
    run("[call file=" + path("sub.iet") + "]");
    ASSERT_EQ(2u, orvenda->callStack.size());
    tag("save", {{"file", "frames.dat"}});
    script("sub.iet", c.edited);
    restart();
    takeLog();
    tag("load", {{"file", "frames.dat"}});
    ASSERT_EQ(2u, orvenda->callStack.size());
    EXPECT_EQ(c.index, orvenda->callStack.back().index);
    if (*c.line) EXPECT_EQ(1, linesWith(c.line));
    else EXPECT_EQ(0, linesWith("自己修復"));
  }
}

// A frame called from inside an [if] returns to the jump that closes the
// branch: a block the preprocessor made, with no line to be found by. It is
// found again as the jump behind a tag that leaps as far ahead as the
// saved one; where it is not found, or found twice, resuming anywhere could
// run a branch the saved game had not taken ([else]'s), so the slot is
// refused and the running game stays as it was.
TEST_F(SlotTest, AFrameReturningToABranchEndIsFoundOrTheSlotRefused) {
  const std::string branch = "[if estimate=1]\n[call label=x]\n[else]\n[var name=other data=1]\n[/if]\n";
  const std::string rest = "[var name=after data=1]\n[stop]\n*x\n[stop]\n";
  struct Case {
    const char* what;
    std::string edited;  // sub.iet after the save
    int32_t index;       // the frame's index after the load; -1: refused
    const char* line;    // the log line expected
  };
  // Saved: 0 [if], 1 [call], 2 the branch's jump to 4, 3 [var other],
  // 4 [var after]; the frame returns to block 2.
  const Case cases[] = {
      {"unchanged", branch + rest, 2, ""},
      {"a tag added above the [if]", "[var name=patch data=1]\n" + branch + rest, 3,
       "ロードデータを自己修復しました file:"},
      {"a tag added above the call",
       "[if estimate=1]\n[var name=patch data=1]\n[call label=x]\n[else]\n[var name=other data=1]\n[/if]\n" + rest,
       3, "ロードデータを自己修復しました file:"},
      // The jump still stands behind the [call] as saved: the place is
      // right, however far the jump now leaps.
      {"the [else] branch grown: the jump leaps elsewhere",
       "[if estimate=1]\n[call label=x]\n[else]\n[var name=other data=1]\n[var name=more data=1]\n[/if]\n" + rest,
       2, ""},
      {"the [else] branch grown and a line added above the [if]",
       "\n[if estimate=1]\n[call label=x]\n[else]\n[var name=other data=1]\n[var name=more data=1]\n[/if]\n" +
           rest,
       -1, "ロードデータの自己修復に失敗しました file:"},
      {"the same [if] twice above: which one cannot be told", "[var name=patch data=1]\n" + branch + branch + rest,
       -1, "ロードデータの自己修復に失敗しました file:"},
      // An identical [call] now stands on the saved line, in front of
      // another [if]'s jump at the saved index; the saved one moved down
      // whole. Taking the saved index would play the scene again.
      {"another [if] with the same call put on the saved line",
       "[if estimate=0]\n[call label=x]\n[else]\n[var name=o2 data=1]\n[var name=o3 data=1]\n[/if]\n" + branch +
           rest,
       7, "ロードデータを自己修復しました file:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh engine, which reads the script as saved.
    restart();
    script("sub.iet", branch + rest);
    run("[call file=" + path("sub.iet") + "]");
    ASSERT_EQ(2u, orvenda->callStack.size());
    ASSERT_EQ(2, orvenda->callStack.back().index);
    tag("save", {{"file", "branch.dat"}});
    script("sub.iet", c.edited);
    restart();
    const COrvenda::CCaret before = orvenda->caret;
    takeLog();
    tag("load", {{"file", "branch.dat"}});
    if (c.index >= 0) {
      ASSERT_EQ(2u, orvenda->callStack.size());
      EXPECT_EQ(c.index, orvenda->callStack.back().index);
    } else {
      // Refused: the running game is where it was.
      EXPECT_TRUE(orvenda->callStack.empty());
      EXPECT_EQ(before.file, orvenda->caret.file);
      EXPECT_EQ(before.index, orvenda->caret.index);
    }
    if (*c.line) EXPECT_EQ(1, linesWith(c.line));
    else EXPECT_EQ(0, linesWith("自己修復"));
  }
}

// The common choice: a slot saved at the last click wait of an [if]'s
// first branch (the position stands on the jump that ends the branch), or
// in a scene called from there (a frame returns to that jump). An update
// then grows the [else] part, so the jump leaps further than it did: the
// place is still right, and the game goes on after the [/if] without
// running the branch it had not taken.
TEST_F(SlotTest, ASlotAtABranchsEndLoadsAfterTheElsePartWasEdited) {
  auto game = [](const std::string& elsePart, const std::string& branchEnd) {
    return "[var name=f.c data=1]\n"
           " Start[@]\n"
           "[if estimate=\"$f.c == 1\"]\n"
           " Branch A line one[@]\n" +
           branchEnd +
           "[else]\n"
           "[var name=f.b data=1]\n" +
           elsePart +
           "[/if]\n"
           "[var name=f.after data=1]\n"
           " After[@]\n"
           "[stop]\n";
  };
  const std::string elseSaved = " Branch B[@]\n";
  const std::string elseGrown = " Branch B[@]\n Branch B, a line the update added[@]\n";
  struct Case {
    const char* what;
    std::string branchEnd;
    size_t frames;  // call-stack depth at the saved wait
  };
  const Case cases[] = {
      {"the branch's last click wait", " Branch A line two[@]\n", 0},
      {"a wait in a scene called from the branch", "[call file=" + path("scene.iet") + " label=scene]\n", 1},
  };
  script("scene.iet", "*scene\n In the scene[@]\n[return]\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    const std::string name = script("choice.iet", game(elseSaved, c.branchEnd));
    ASSERT_FALSE(boot(name));
    frame();
    ASSERT_EQ(COrvenda::CLICK_WAIT, status());
    click();  // Start
    frame();
    click();  // Branch A line one
    frame();
    ASSERT_EQ(COrvenda::CLICK_WAIT, status());
    ASSERT_EQ(c.frames, orvenda->callStack.size());
    tag("save", {{"file", "choice.dat"}});

    script("choice.iet", game(elseGrown, c.branchEnd));
    restart();
    takeLog();
    tag("load", {{"file", "choice.dat"}});
    EXPECT_EQ(0, linesWith("自己修復"));
    ASSERT_EQ(c.frames ? path("scene.iet") : name, orvenda->caret.file);
    ASSERT_EQ(c.frames, orvenda->callStack.size());
    EXPECT_EQ(COrvenda::CLICK_WAIT, status());
    frame();
    click();
    frame();
    EXPECT_EQ(COrvenda::CLICK_WAIT, status());
    EXPECT_TRUE(orvenda->callStack.empty());
    EXPECT_EQ(1, orvenda->variables->getInt("f.after"));
    EXPECT_EQ(0, orvenda->variables->getInt("f.b"));
  }
}

// ---- Slots of this build in the build before ----

// The caret as the build of 40a0e67 reads it: fields 1 to 8, nothing of the
// tag in front of a branch's closing jump.
struct CaretOfTheBuildBefore : COrvenda::CCaret {
  void deserialize(CSerializer& serializer) override {
    serializer.readInt(status, 1);
    serializer.readInt(previousStatus, 2);
    serializer.readString(file, 3);
    serializer.readInt(index, 4);
    serializer.readContainer(injected, 6);
    serializer.readObject(block, 8);
    if (!serializer.isUntagged()) serializer.readInt(waitUntil, 5);
    if (!serializer.isUntagged()) serializer.readByte(blockRecorded, 7);
  }
};

void stageCaretAsTheBuildBefore(CSlotSync& sync) {
  CaretOfTheBuildBefore caret;
  caret.file = CDynamicVariables::getInstance()->getString("ini.Boot");
  if (!sync.stream().readObject(caret, 3)) sync.staged().caret = caret;
}

void stageCallStackAsTheBuildBefore(CSlotSync& sync) {
  std::deque<CaretOfTheBuildBefore> frames;
  if (!sync.stream().readContainer(frames, 4)) sync.staged().callStack.emplace(frames.begin(), frames.end());
}

// That build's slot reader: the same fields in the same order (the field
// list above has not changed since), with its reader of the caret.
std::vector<CSlotField> fieldsOfTheBuildBefore() {
  std::vector<CSlotField> fields(slotFields().begin(), slotFields().end());
  for (CSlotField& field : fields) {
    if (field.number == 3) field.sync = stageCaretAsTheBuildBefore;
    if (field.number == 4) field.sync = stageCallStackAsTheBuildBefore;
  }
  return fields;
}

// The tag in front of a branch's closing jump: plain values of the caret's
// record (line, name, attributes under 10, 11, 12) and no context of its
// own, so a reader that knows none of them stays in step for the nested
// value after the caret. The form with that tag as a nested object under
// 9, which this build wrote for a while, is still read.
struct CaretWrittenNested : ISerializable {
  CScriptBlock jump, tagBeforeJump;
  void serialize(CSerializer& s) const override {
    s.writeInt(COrvenda::RUN, 1);
    s.writeInt(COrvenda::RUN, 2);
    s.writeString("a.iet", 3);
    s.writeInt(2, 4);
    s.writeContainer(std::deque<CScriptBlock>(), 6);
    s.writeObject(jump, 8);
    s.writeObject(tagBeforeJump, 9);
  }
  void deserialize(CSerializer&) override {}
};

TEST_F(SlotTest, TheTagInFrontOfABranchsJumpIsStoredAsPlainValuesAndItsNestedFormStillReads) {
  CScriptBlock jump(std::string(COrvenda::kJumpName), 0);
  jump.attributes.set(std::string(COrvenda::kJumpTarget), "4");
  CScriptBlock call("call", 2);
  call.attributes.set("label", "x");
  COrvenda::CCaret caret("a.iet", 2);
  caret.block = jump;
  caret.tagBeforeJump = call;

  // The caret between a plain value (a root never begins with a nested
  // one) and a nested record.
  auto streamWith = [](const ISerializable& written) {
    CSerializer writer;
    writer.writeInt(1, 1);
    writer.writeObject(written, 3);
    writer.writeObject(serializer_test::IntRecord(5), 4);
    return bytesOf(writer.toMemory());
  };
  const std::vector<uint8_t> plainBytes = streamWith(caret);
  const std::vector<uint8_t> payload = concat({
      le({1, COrvenda::RUN, COrvenda::RUN, 5}), serializer_test::text("a.iet"), le({2, 0}),  // status, file, index, queue
      le({0, 5}), serializer_test::text("\vgoto"), le({1, 6}), serializer_test::text("\vindex"), le({1}),
      serializer_test::text("4"),                                                // the jump (field 8)
      le({2, 4}), serializer_test::text("call"), le({1, 5}), serializer_test::text("label"), le({1}),
      serializer_test::text("x"),                                                // line, name, attributes
      le({5}),                                                                   // the record after the caret
  });
  ASSERT_GE(plainBytes.size(), payload.size() + 4);
  EXPECT_EQ(payload, std::vector<uint8_t>(plainBytes.begin(), plainBytes.begin() + payload.size()));
  // Contexts: the jump, the caret, the record after it and the root.
  EXPECT_EQ(le({4}), std::vector<uint8_t>(plainBytes.begin() + payload.size(), plainBytes.begin() + payload.size() + 4));

  CaretWrittenNested nested;
  nested.jump = jump;
  nested.tagBeforeJump = call;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{"plain values", plainBytes}, {"a nested object", streamWith(nested)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSerializer reader;
    reader.load(serializer_test::memoryOf(c.bytes));
    COrvenda::CCaret read;
    serializer_test::IntRecord after;
    reader.readObject(read, 3);
    reader.readObject(after, 4);
    EXPECT_EQ(0u, reader.getReadFailures());
    EXPECT_EQ(5, after.value);
    EXPECT_EQ(2, read.index);
    ASSERT_TRUE(read.tagBeforeJump.has_value());
    EXPECT_EQ(call.line, read.tagBeforeJump->line);
    EXPECT_EQ(call.name, read.tagBeforeJump->name);
    EXPECT_EQ(call.attributes, read.tagBeforeJump->attributes);
  }
}

// Players go back a version (a distribution's older package, a friend's
// copy, a save synchronised from a machine with another build). A game is
// saved at every click wait, among them the last wait of an [if]'s branch
// and the waits of a scene called from it; each slot is read by the build
// before's reader and goes on from the same place down the same waits as
// with this build's, which are those of the game played through.
TEST_F(SlotTest, ASlotOfThisBuildLoadsInTheBuildBeforeWhereThisBuildLoadsIt) {
  script("sub.iet", " Scene page one[@]\n Scene page two[@]\n[return]\n");
  const std::string call = "[call file=" + path("sub.iet") + "]\n";
  struct Game {
    const char* what;
    std::string branchA;
  };
  const Game games[] = {
      {"a wait after the call ends the branch", " Branch A one[@]\n" + call + " Branch A two[@]\n"},
      {"the call ends the branch", " Branch A one[@]\n" + call},
  };
  // Where the game stands at each click wait from here on, until it stops.
  auto journey = [this]() {
    std::vector<std::string> places;
    for (int waits = 0; waits < 20 && status() == COrvenda::CLICK_WAIT; ++waits) {
      places.push_back(orvenda->caret.file + " block " + std::to_string(orvenda->caret.index) + " depth " +
                       std::to_string(orvenda->callStack.size()));
      click();
      frame();
    }
    places.push_back("status " + std::to_string(status()) + ", after " +
                     std::to_string(orvenda->variables->getInt("f.after")) + ", branch B " +
                     std::to_string(orvenda->variables->getInt("f.b")));
    return places;
  };
  for (const Game& g : games) {
    SCOPED_TRACE(g.what);
    const std::string text = "[var name=f.c data=1]\n Start[@]\n[if estimate=\"$f.c == 1\"]\n" + g.branchA +
                             "[else]\n[var name=f.b data=1]\n Branch B[@]\n[/if]\n"
                             "[var name=f.after data=1]\n After[@]\n[stop]\n";
    restart();
    const std::string name = script("choice.iet", text);
    ASSERT_FALSE(boot(name));
    frame();
    std::vector<std::string> played;
    while (status() == COrvenda::CLICK_WAIT && played.size() < 20) {
      tag("save", {{"file", "w" + std::to_string(played.size() + 1) + ".dat"}});
      played.push_back(orvenda->caret.file + " block " + std::to_string(orvenda->caret.index) + " depth " +
                       std::to_string(orvenda->callStack.size()));
      click();
      frame();
    }
    ASSERT_GE(played.size(), 5u);
    const std::vector<std::string> whole = journey();
    played.push_back(whole.back());
    for (size_t n = 1; n + 1 < played.size(); ++n) {
      const std::string slot = "w" + std::to_string(n) + ".dat";
      SCOPED_TRACE(slot);
      const std::vector<std::string> expected(played.begin() + static_cast<ptrdiff_t>(n - 1), played.end());

      restart();
      tag("load", {{"file", slot}});
      EXPECT_EQ(expected, journey()) << "this build";

      restart();
      CSerializer reader;
      reader.load(serializer_test::memoryOf(payloadOf(slot)));
      COrvenda::CSlotStaging staging(*orvenda);
      CSlotSync(CSlotSync::Pass::STAGE, *orvenda, staging, &reader).syncFields(fieldsOfTheBuildBefore());
      EXPECT_EQ(0u, reader.getReadFailures()) << "the build before reads the whole slot cleanly";
      ASSERT_TRUE(staging.hasPosition());
      ASSERT_FALSE(orvenda->restoreSlot(staging, std::move(staging.records)));
      EXPECT_EQ(expected, journey()) << "the build before";
    }
  }
}

// The position keeps the block it stands on as a frame does, and is found
// again by it in a script edited since; a slot of an older build, whose
// copy may be a frame's from before a return, is taken as it stands.
TEST_F(SlotTest, ThePositionFollowsItsTagWhenTheScriptWasEdited) {
  const std::string saved = "[var name=a data=1]\n[stop]\n[var name=after data=1]\n[stop]\n";
  struct Case {
    const char* what;
    std::string edited;  // the script after the save
    int32_t index;       // the position after the load
    const char* line;    // the log line expected
  };
  // Saved at the first [stop]: the position is block 2, [var after] on
  // line 3.
  const Case cases[] = {
      {"unchanged", saved, 2, ""},
      {"a tag added before it on an earlier line's start", "[wait time=0]" + saved, 3,
       "ロードデータを自己修復しました file:"},
      {"moved to another line", "\n" + saved, 2, "ロードデータの自己修復に失敗しました file:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    const std::string name = script("place.iet", saved);
    ASSERT_FALSE(boot(name));
    frame();
    ASSERT_EQ(COrvenda::STOP, status());
    ASSERT_EQ(2, orvenda->caret.index);
    tag("save", {{"file", "place.dat"}});
    script("place.iet", c.edited);
    restart();
    takeLog();
    tag("load", {{"file", "place.dat"}});
    EXPECT_EQ(name, orvenda->caret.file);
    EXPECT_EQ(c.index, orvenda->caret.index);
    if (*c.line) EXPECT_EQ(1, linesWith(c.line));
    else EXPECT_EQ(0, linesWith("自己修復"));
  }
}

// ---- Damaged and hostile slots ----

TEST_F(SlotTest, ADamagedSlotLeavesTheRunningGameUntouched) {
  run("[var name=plain data=1]\n[lyc id=one file=" + path("a.png") + "]");
  tag("save", {{"file", "good.dat"}});
  const std::vector<uint8_t> payload = payloadOf("good.dat");
  more("[var name=plain data=2]\n[lyc id=two file=" + path("b.png") + "]");
  const std::vector<uint8_t> screen = screenBytes();
  const auto caret = orvenda->caret;

  std::vector<std::vector<uint8_t>> damaged;
  damaged.push_back(std::vector<uint8_t>(payload.begin(), payload.begin() + payload.size() / 2));
  std::vector<uint8_t> bent = payload;
  // Every string length of the first values made huge.
  for (size_t i = 0; i < bent.size() / 3; i += 7) bent[i] = 0xFF;
  damaged.push_back(bent);
  for (const auto& bytes : damaged) {
    writeSaved("bad.dat", compressedFile('S', bytes));
    tag("load", {{"file", "bad.dat"}});
    EXPECT_EQ(2, orvenda->variables->getInt("plain"));
    EXPECT_TRUE(layer("two"));
    EXPECT_EQ(caret.file, orvenda->caret.file);
    EXPECT_EQ(caret.index, orvenda->caret.index);
    EXPECT_EQ(screen, screenBytes());
  }
}

// A slot of a kilobyte whose records make eight plain-colour layers of
// 16384 x 16384, a gibibyte each, took 5 GB. The layers a slot would make
// are sized before anything is: a slot whose plain colours pass the longest
// side or together the picture budget is refused whole with one line, and
// the game runs on as it was; one within both loads. A layer whose picture
// is found is made from it, whatever its fallback colour and size say.
TEST_F(SlotTest, ASlotIsHeldToThePictureBudgetBeforeAnythingIsMade) {
  run("[lyc id=keep file=" + path("a.png") + "]\n[flip]");
  CSaveData& data = *orvenda->saveData;
  const auto records = data.layerTags;
  const std::vector<uint8_t> screen = screenBytes();
  auto colourLayers = [](int count, const std::string& width, const std::string& height,
                         const std::string& file = "") {
    std::map<std::string, std::vector<CScriptBlock>> layers;
    for (int i = 0; i < count; ++i) {
      CScriptBlock lyc("lyc", 1);
      lyc.attributes = {
          {"id", "huge" + std::to_string(i)}, {"width", width}, {"height", height}, {"color", "FFFFFF"}};
      if (!file.empty()) lyc.attributes.set("file", file);
      layers["huge" + std::to_string(i)] = {lyc};
    }
    return layers;
  };
  const struct Case {
    const char* name;
    std::map<std::string, std::vector<CScriptBlock>> layers;
    int64_t budget;  // 0: the engine's
    const char* line;
  } cases[] = {
      {"eight layers of a gibibyte", colourLayers(8, "16384", "16384"), 0, "画像に使えるメモリー"},
      {"eight of a missing picture's fallbacks of a gibibyte", colourLayers(8, "16384", "16384", "missing.png"), 0,
       "画像に使えるメモリー"},
      {"a layer past the longest side", colourLayers(1, "16385", "1"), 0, "は大きすぎるため"},
      {"a size read from a variable", colourLayers(1, "$w", "48"), 0, "は大きすぎるため"},
      {"a picture named by a variable", colourLayers(1, "16385", "1", "$f"), 0, "は大きすぎるため"},
      {"layers that together pass the budget", colourLayers(3, "64", "48"), 30000, "画像に使えるメモリー"},
      {"layers of many screens within both", colourLayers(2, "1700", "1700"), 0, nullptr},
      {"pictures whose fallbacks pass every bound", colourLayers(8, "16385", "16384", path("a.png")), 0, nullptr},
      {"pictures whose fallbacks read a variable", colourLayers(2, "$w", "$h", path("b.png")), 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data.layerTags = records;
    data.layerTags.insert(c.layers.begin(), c.layers.end());
    tag("save", {{"file", "pictures.dat"}});
    data.layerTags = records;
    CPictureBudget::setLimitForTesting(c.budget);
    takeLog();
    const bool measured = resetPeakResident();
    const long before = peakResident();
    tag("load", {{"file", "pictures.dat"}});
    frame(0);
    CPictureBudget::setLimitForTesting(0);
    if (measured) {
      EXPECT_LT(peakResident() - before, 400 * 1024) << "kB";
    }
    EXPECT_TRUE(layer("keep"));
    if (!c.line) {
      EXPECT_TRUE(layer("huge1"));
      continue;
    }
    EXPECT_EQ(1, linesWith(c.line));
    EXPECT_FALSE(layer("huge0"));
    EXPECT_EQ(screen, screenBytes());
    EXPECT_EQ(data.layerTags, records);
  }
}

// A crafted slot may hide a layer tag in any record a load reads: its
// pictures are sized with the layers', before anything is made, and the
// slot is refused whole with one line, the game left as it was.
TEST_F(SlotTest, ALayerTagInAnyRecordIsHeldToThePictureBudget) {
  run("[var name=plain data=1]\n[lyc id=keep file=" + path("a.png") + "]\n[flip]");
  CSaveData& data = *orvenda->saveData;
  const CSaveRecords kept = data;
  // 40,000 bytes of plain colour against a budget of 30,000.
  CScriptBlock huge("lyc", 1);
  huge.attributes = {{"id", "huge"}, {"width", "100"}, {"height", "100"}, {"color", "FFFFFF"}};
  const std::string page = orvenda->messageLayer;
  const struct Case {
    const char* record;
    std::function<void(CSaveRecords&)> hide;
  } cases[] = {
      {"a page's text", [&](CSaveRecords& r) { r.textTagHistory[page].push_back(huge); }},
      {"a page's line breaking", [&](CSaveRecords& r) { r.pageIndent[page] = huge; }},
      {"line breaking that waits for the next page", [&](CSaveRecords& r) { r.prohibit[page] = huge; }},
      {"the tune",
       [&](CSaveRecords& r) {
         r.hasMusicTag = true;
         r.musicTag = huge;
       }},
      {"a looping sound", [&](CSaveRecords& r) { r.loopingSounds["rain"] = huge; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    static_cast<CSaveRecords&>(data) = kept;
    c.hide(data);
    tag("save", {{"file", "hidden.dat"}});
    static_cast<CSaveRecords&>(data) = kept;
    more("[var name=plain data=2]");
    const std::vector<uint8_t> screen = screenBytes();
    CPictureBudget::setLimitForTesting(30000);
    takeLog();
    tag("load", {{"file", "hidden.dat"}});
    frame(0);
    CPictureBudget::setLimitForTesting(0);
    EXPECT_EQ(1, linesWith("画像に使えるメモリー"));
    EXPECT_EQ(2, orvenda->variables->getInt("plain")) << "the running game is left as it was";
    EXPECT_TRUE(layer("keep"));
    EXPECT_FALSE(layer("huge"));
    EXPECT_EQ(screen, screenBytes());
  }
}

// A game's own picture layer made with fallback attributes (used only when
// the picture is missing) loads with its picture, even when the fallback
// would be far past what a plain colour may take; and a plain colour of
// many screens that the game made loads at its size. Slots the game wrote,
// loaded into an interpreter made anew.
TEST_F(SlotTest, ASlotTheGameWroteLoadsWhateverItsPictureLayersFallBackTo) {
  struct Case {
    const char* name;
    std::string lines;
    const char* id;
    int width, height;
  };
  const Case cases[] = {
      {"a picture with a fallback of 3000 x 3000",
       "[lyc id=p file=" + path("a.png") + " width=3000 height=3000 color=000000]", "p", 8, 6},
      {"pictures whose fallbacks pass the budget together",
       "[lyc id=p file=" + path("a.png") + " width=16384 height=16384 color=000000]\n"
       "[lyc id=q file=" + path("b.png") + " width=16384 height=16384 color=000000]\n"
       "[lyc id=r file=" + path("a.png") + " width=16384 height=16384 color=000000]",
       "r", 8, 6},
      {"a colour of many screens", "[lyc id=p file=missing width=1700 height=1700 color=204060]", "p", 1700, 1700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.lines + "\n[lyprop id=" + c.id + " left=3 rotate=10]\n[flip]");
    ASSERT_TRUE(layer(c.id));
    const std::vector<uint8_t> screen = screenBytes();
    tag("save", {{"file", "fallback.dat"}});
    restart();
    takeLog();
    tag("load", {{"file", "fallback.dat"}});
    EXPECT_EQ(0, linesWith("ロードしません"));
    std::shared_ptr<COrvendaLayer> loaded = layer(c.id);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->getSurface());
    EXPECT_EQ(c.width, loaded->getSurface()->getWidth());
    EXPECT_EQ(c.height, loaded->getSurface()->getHeight());
    EXPECT_EQ(3, loaded->getX());
    EXPECT_EQ(screen, screenBytes());
  }
}

// A game that parks itself from Lua in one of the statuses only Lua's
// setter writes stays parked after a load; the statuses of a screen or a
// dialog the loaded game does not have (and the load and the exit
// themselves) come back running. A caret stores its previous status in
// place of one that is not plain, so the status is set twice here, as Lua
// would, to reach the slot as both.
TEST_F(SlotTest, ALoadKeepsTheStatusesOnlyLuaSetsAndRunsInsteadOfAScreen) {
  struct Case {
    int32_t saved;
    int32_t loaded;
  } cases[] = {
      {10, 10}, {11, 11}, {12, 12}, {COrvenda::HIDE, COrvenda::RUN}, {COrvenda::BACKLOG, COrvenda::RUN},
      {COrvenda::VIDEO, COrvenda::RUN}, {COrvenda::HTTP, COrvenda::RUN}, {COrvenda::DIALOG, COrvenda::RUN},
      {COrvenda::LOADING, COrvenda::RUN}, {COrvenda::EXIT, COrvenda::RUN},
      // No status at all: a damaged or crafted slot.
      {-1, COrvenda::RUN}, {COrvenda::EXIT + 1, COrvenda::RUN}, {1000, COrvenda::RUN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    run("[flip]");
    orvenda->caret.setStatus(static_cast<COrvenda::STATUS>(c.saved));
    orvenda->caret.setStatus(static_cast<COrvenda::STATUS>(c.saved));
    tag("save", {{"file", "status.dat"}});
    restart();
    tag("load", {{"file", "status.dat"}});
    EXPECT_EQ(c.loaded, orvenda->caret.getStatus());
    EXPECT_EQ(c.loaded, orvenda->caret.previousStatus);
    frame();
    if (c.loaded != COrvenda::RUN) {
      EXPECT_EQ(c.loaded, orvenda->caret.getStatus()) << "still parked";
    }
  }
}

// A slot made by hand: tags that reach out of the game wherever a slot
// brings tags in.
TEST_F(SlotTest, TagsThatReachOutsideTheGameNeverRunFromASlot) {
  run("[lyc id=one file=" + path("a.png") + "]");
  CSaveData& data = *orvenda->saveData;
  CScriptBlock file("file", 1);
  file.attributes.set("name", "x");
  CScriptBlock load("load", 1);
  load.attributes.set("file", "hostile.dat");
  CScriptBlock unknown("nosuchtag", 1);
  CScriptBlock lyprop("lyprop", 1);
  lyprop.attributes.set("id", "one");
  lyprop.attributes.set("left", "9");
  data.layerTags["one"].push_back(file);
  data.layerTags["one"].push_back(load);
  data.layerTags["one"].push_back(unknown);
  data.layerTags["one"].push_back(lyprop);
  data.loopingSounds["x"] = CScriptBlock("callnative", 1);
  orvenda->caret.injected.push_back(CScriptBlock("openbrowser", 1));
  CScriptBlock push("setonpush", 1);
  push.attributes.set("handler", "httpget");
  orvenda->pushHandlers[13] = push;
  CScriptBlock event("setonevent", 1);
  event.attributes.set("handler", "save");  // bound to a button: allowed
  orvenda->eventBlocks[COrvenda::EVENT_HIDE_IN] = event;
  tag("save", {{"file", "hostile.dat"}});

  restart();
  takeLog();
  tag("load", {{"file", "hostile.dat"}});
  frame(0);
  // One line each: [file], [load], the unknown name, [callnative], the
  // queued [openbrowser], the key handler running [httpget].
  EXPECT_EQ(6, linesWith("セーブデータからは実行できないタグ"));
  ASSERT_TRUE(layer("one"));
  EXPECT_EQ(0x102030u, screen(10, 1));
  EXPECT_NE(0x102030u, screen(1, 1));
  EXPECT_TRUE(orvenda->caret.injected.empty());
  EXPECT_EQ(0u, orvenda->pushHandlers.count(13));
  EXPECT_EQ("save", orvenda->eventBlocks[COrvenda::EVENT_HIDE_IN].attributes.get("handler"));
  EXPECT_FALSE(std::filesystem::exists(game / "x"));
}

// A slot edited by hand so that a remembered tag binds a script outside
// the game to a layer (its click, the end of its tween, its click and
// rollover handlers), named by its file alone, as written or through a
// variable the slot brings: each is refused with one line, and the layer
// comes back.
TEST_F(SlotTest, ReplayedTagsBindOnlyTheGamesOwnScriptsToALayer) {
  run("[lyc id=one file=" + path("a.png") + "]");
  orvenda->variables->setString("away", "..\\outside.iet");
  const std::vector<std::pair<std::string, CAttributeMap>> forged = {
      {"lyevent", {{"id", "one"}, {"type", "click"}, {"file", "..\\outside.iet"}}},
      {"lytween", {{"id", "one"}, {"param", "left"}, {"from", "0"}, {"to", "9"}, {"time", "100"}, {"file", "$away"}}},
      {"setonclick", {{"id", "one"}, {"file", "..\\outside.iet"}}},
      {"setonrollover", {{"id", "one"}, {"file", "$away"}}},
  };
  for (const auto& [name, attributes] : forged) {
    CScriptBlock tag(name, 1);
    tag.attributes = attributes;
    orvenda->saveData->layerTags["one"].push_back(tag);
  }
  tag("save", {{"file", "bound.dat"}});

  restart();
  takeLog();
  tag("load", {{"file", "bound.dat"}});
  frame(0);
  EXPECT_EQ(static_cast<int>(forged.size()), linesWith("セーブデータからは実行できないタグ"));
  ASSERT_TRUE(layer("one"));
  EXPECT_EQ(0, layer("one")->getX());
}

// A slot edited by hand so that a link on its page goes to a script
// outside the game, named by its file alone, as written or through a
// variable the slot brings: the link is refused with one line and its
// text shows without it. A link to the game's own script by its file
// alone comes back.
TEST_F(SlotTest, ALinkOnAPageFromASlotGoesOnlyToTheGamesOwnScripts) {
  struct Case {
    const char* file;
    bool kept;
  } cases[] = {{"..\\outside.iet", false}, {"$away", false}, {"/etc/outside.iet", false}, {"main.iet", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    restart();
    orvenda->variables->setString("away", "..\\outside.iet");
    std::vector<CScriptBlock>& page = orvenda->saveData->textTagHistory[orvenda->messageLayer];
    CScriptBlock link("link", 1);
    link.attributes.set("file", c.file);
    page.push_back(link);
    CScriptBlock text("print", 1);
    text.attributes.set("data", "go");
    page.push_back(text);
    page.push_back(CScriptBlock("/link", 1));
    tag("save", {{"file", "link.dat"}});
    restart();
    takeLog();
    tag("load", {{"file", "link.dat"}});
    EXPECT_EQ(c.kept ? 0 : 1, linesWith("セーブデータからは実行できないタグ"));
  }
}

// A slot edited by hand: a remembered tween renamed to [calllua] (even
// naming a function of the game), and tags that no record remembers, are
// refused one line each; the rest of the scene comes back and the game
// runs on.
TEST_F(SlotTest, OnlyTheTagsTheRecordsRememberAreReplayedFromASlot) {
  script("elsewhere.iet", "[var name=t.jumped data=1]\n[stop]\n");
  run("[lyc id=one file=" + path("a.png") + "]\n[lyprop id=one left=9]");
  CSaveData& data = *orvenda->saveData;
  CScriptBlock renamed("calllua", 1);
  renamed.attributes.set("id", "one");
  renamed.attributes.set("time", "100");
  renamed.attributes.set("function", "debug.debug");
  CScriptBlock gameFunction("calllua", 1);
  gameFunction.attributes.set("function", "probe");
  data.layerTags["one"].push_back(renamed);
  data.layerTags["one"].push_back(gameFunction);
  const std::vector<std::pair<std::string, CAttributeMap>> unremembered = {
      {"var", {{"name", "t.forged"}, {"data", "1"}}},
      {"jump", {{"file", path("elsewhere.iet")}}},
      {"macroadd", {{"file", path("elsewhere.iet")}}},
      {"exit", {}},
      {"rp", {}},
      {"lydel", {{"id", "one"}}},
  };
  for (const auto& [name, attributes] : unremembered) {
    CScriptBlock forged(name, 1);
    forged.attributes = attributes;
    data.textTagHistory["message"].push_back(forged);
  }
  tag("save", {{"file", "edited.dat"}});

  restart();
  runLua(*orvenda->lua, "probed = 'no' function probe(engine) probed = 'yes' end");
  takeLog();
  tag("load", {{"file", "edited.dat"}});
  frame(0);
  EXPECT_EQ(2 + static_cast<int>(unremembered.size()), linesWith("セーブデータからは実行できないタグ"));
  EXPECT_EQ("no", luaGlobalText(*orvenda->lua, "probed"));
  EXPECT_EQ(nullptr, orvenda->variables->find("t.forged"));
  EXPECT_EQ(nullptr, orvenda->variables->find("t.jumped"));
  EXPECT_EQ(orvenda->macroFiles.end(),
            std::find(orvenda->macroFiles.begin(), orvenda->macroFiles.end(), path("elsewhere.iet")));
  ASSERT_TRUE(layer("one"));
  EXPECT_EQ(9, layer("one")->getX());
  EXPECT_EQ(COrvenda::STOP, status());
}

// The Lua handler names a slot brings back may only name functions the
// game's Lua defined, reached through the game's own tables; a refused name
// costs one line and the handler, and the game runs on. The same names set
// by the game's own scripts keep their reach.
TEST_F(SlotTest, LuaHandlerNamesFromASlotCallOnlyTheGamesOwnFunctions) {
  const char* const kGameLua =
      "count = 0 function onFrame(engine) count = count + 1 end "
      "game = {ui = {onFrame = onFrame}} lib = {exit = os.exit} "
      "function string.gameHelper(engine) count = count + 100 end";
  struct Case {
    COrvenda::LUA_HANDLER which;
    const char* role;
    const char* name;
    bool runs;
  } cases[] = {
      {COrvenda::LUA_ON_LOAD, "onLoad", "os.exit", false},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "os.exit", false},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "debug.debug", false},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "string.rep", false},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "_G.os.exit", false},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "package.loaded.os.exit", false},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "tostring", false},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "lib.exit", false},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "string.gameHelper", false},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "onFrame", true},
      {COrvenda::LUA_ON_ENTER_FRAME, "onEnterFrame", "game.ui.onFrame", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    runLua(*orvenda->lua, kGameLua);
    // Saved with no handler called yet: the load is the first to meet it.
    orvenda->luaHandlers[c.which] = c.name;
    tag("save", {{"file", "handler.dat"}});
    restart();
    runLua(*orvenda->lua, kGameLua);
    takeLog();
    tag("load", {{"file", "handler.dat"}});
    frame();
    frame();
    const int refusals = linesWith(std::string("[Lua] ") + c.role + " " + c.name + ":");
    EXPECT_EQ(c.runs ? 0 : 1, refusals);
    EXPECT_EQ(c.runs, orvenda->luaHandlers[c.which] == c.name);
    EXPECT_EQ(c.runs ? "2" : "0", luaGlobalText(*orvenda->lua, "count"));
    EXPECT_EQ(COrvenda::STOP, status());
  }

  // Set by the game's own Lua, a name into a library keeps today's reach.
  restart();
  orvenda->setLuaHandler(COrvenda::LUA_ON_ENTER_FRAME, "tostring");
  takeLog();
  frame();
  EXPECT_EQ(0, linesWith("[Lua] onEnterFrame"));
  EXPECT_EQ("tostring", orvenda->luaHandlers[COrvenda::LUA_ON_ENTER_FRAME]);
}

// Event handlers a slot brings: the tag a handler names, the place it goes
// and the Lua function it calls stay inside the game; each other one is
// dropped with a line.
TEST_F(SlotTest, EventHandlersFromASlotStayInsideTheGame) {
  struct Case {
    CAttributeMap attributes;
    bool kept;
  } cases[] = {
      {{{"handler", "calllua"}, {"function", "onKey"}}, true},
      {{{"handler", "calllua"}, {"function", "os.exit"}}, false},
      {{{"handler", "calllua"}, {"function", "$t.name"}}, false},
      {{{"handler", "calllua"}, {"function", "missing"}}, false},
      {{{"handler", "jump"}, {"label", "*here"}, {"file", "main.iet"}}, true},
      {{{"handler", "gamemacro"}}, true},
      {{{"handler", "$t.tag"}}, false},
      {{{"handler", "exec"}}, false},
      {{{"handler", "callnative"}}, false},
      {{{"file", "$t.file"}, {"label", "*here"}}, false},
      {{{"file", "main.iet"}, {"label", "$t.label"}}, false},
  };
  for (const Case& c : cases) {
    restart();
    runLua(*orvenda->lua, "function onKey(engine) end");
    CScriptBlock push("setonpush", 1);
    push.attributes = c.attributes;
    push.attributes.set("key", "13");
    orvenda->pushHandlers[13] = push;
    tag("save", {{"file", "events.dat"}});
    restart();
    runLua(*orvenda->lua, "function onKey(engine) end");
    takeLog();
    tag("load", {{"file", "events.dat"}});
    const std::string described = c.attributes.get("handler") + c.attributes.get("function") + c.attributes.get("file") +
                                  c.attributes.get("label");
    EXPECT_EQ(c.kept ? 1u : 0u, orvenda->pushHandlers.count(13)) << described;
    EXPECT_EQ(c.kept ? 0 : 1, linesWith("セーブデータからは実行できないタグ")) << described;
  }
}

TEST_F(SlotTest, AScriptNameLeavingTheGameRefusesTheSlot) {
  const char* names[] = {"..\\x.iet", "/etc/x.iet", "C:\\x.iet", "a\\..\\..\\x.iet"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    script("sub.iet", "[stop]\n");
    run("[var name=plain data=1]\n[call file=" + path("sub.iet") + "]");
    orvenda->callStack.front().file = name;
    tag("save", {{"file", "outside.dat"}});
    more("[var name=plain data=2]");
    takeLog();
    tag("load", {{"file", "outside.dat"}});
    EXPECT_EQ(2, orvenda->variables->getInt("plain"));
    EXPECT_EQ(1, linesWith("ゲームのフォルダーの外"));
  }
}

// A slot edited by hand so that its script name carries a terminal's escape
// sequences: the line that refuses it shows them as "\xNN", on the terminal
// (debug mode 1) and to the debugger (mode 2), instead of passing them on.
TEST_F(SlotTest, ControlBytesOfASlotsNamesAreShownInTheLogNotObeyed) {
  const std::string name = "/etc/\x1b]0;owned\x07\x1b[2Jx.iet";
  const std::string shown = "/etc/\\x1B]0;owned\\x07\\x1B[2Jx.iet";
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    script("sub.iet", "[stop]\n");
    run("[call file=" + path("sub.iet") + "]");
    orvenda->callStack.front().file = name;
    tag("save", {{"file", "escape.dat"}});
    takeLog();
    orvenda->debugMode = mode;
    if (mode == 1) ::testing::internal::CaptureStdout();
    tag("load", {{"file", "escape.dat"}});
    const std::string said = mode == 1 ? ::testing::internal::GetCapturedStdout() : orvenda->debugChannelText;
    orvenda->debugMode = 2;
    EXPECT_NE(std::string::npos, said.find(shown)) << said;
    EXPECT_EQ(std::string::npos, said.find_first_of("\x1b\x07")) << said;
  }
}

// A slot edited by hand to name a file outside the game (a picture a
// player did not ship, a device, another game's sound): wherever the slot
// carries the name, the slot is refused with one line and the running game
// stays as it was; the file is never opened.
TEST_F(SlotTest, AFileNameLeavingTheGameRefusesTheSlot) {
  TempDir elsewhere;
  const fixtures::Bytes bytes = [] {
    fixtures::PngPicture picture;
    picture.width = 8;
    picture.height = 6;
    for (int i = 0; i < 8 * 6; ++i) picture.samples.insert(picture.samples.end(), {0xC0, 0x00, 0xC0});
    return fixtures::encodePng(picture);
  }();
  elsewhere.write("logo.png", std::string(bytes.begin(), bytes.end()));
  const std::string outside = elsewhere / "logo.png";
  auto tagOf = [](const std::string& name, CAttributeMap attributes) {
    CScriptBlock tag(name, 1);
    tag.attributes = std::move(attributes);
    return tag;
  };
  using Edit = std::function<void(COrvenda&, const std::string&)>;
  auto layerTag = [&](const std::string& id, CScriptBlock tag) -> Edit {
    return [id, tag](COrvenda& o, const std::string&) { o.saveData->layerTags[id].push_back(tag); };
  };
  struct Case {
    std::string what;
    std::string lines;  // run by the game before the save
    Edit edit;
    std::string name;  // the file named; `outside` when empty
  };
  const std::string a = path("a.png");
  const std::vector<Case> cases = {
      {"a picture layer", "", layerTag("x", tagOf("lyc", {{"id", "x"}, {"file", outside}})), ""},
      {"a picture layer with a colour to fall back to", "",
       layerTag("x", tagOf("lyc", {{"id", "x"}, {"file", outside}, {"width", "8"}, {"height", "6"}, {"color", "00ff00"}})),
       ""},
      {"a picture climbing out", "", layerTag("x", tagOf("lyc", {{"id", "x"}, {"file", "pic\\..\\..\\logo.png"}})),
       "pic\\..\\..\\logo.png"},
      {"a picture on a drive", "", layerTag("x", tagOf("lyc", {{"id", "x"}, {"file", "C:\\logo.png"}})), "C:\\logo.png"},
      {"a mask", "", layerTag("x", tagOf("lyc", {{"id", "x"}, {"file", a}, {"mask", outside}})), ""},
      {"an animation frame", "", layerTag("x", tagOf("anime", {{"id", "x"}, {"mode", "init"}, {"file", outside}})), ""},
      {"a group's mask", "",
       layerTag("one", tagOf("lyprop", {{"id", "one"}, {"intermediate_render", "1"}, {"intermediate_render_mask", outside}})),
       ""},
      {"a picture blended into a layer", "",
       layerTag("one", tagOf("lyedit", {{"id", "one"}, {"mode", "blend"}, {"file", outside}})), ""},
      {"a film layer", "", layerTag("x", tagOf("video", {{"id", "x"}, {"file", outside}})), ""},
      {"the music", "",
       [&](COrvenda& o, const std::string&) {
         o.saveData->hasMusicTag = true;
         o.saveData->musicTag = tagOf("splay", {{"file", outside}});
       },
       ""},
      {"a looping sound", "",
       [&](COrvenda& o, const std::string&) {
         o.saveData->loopingSounds["rain"] = tagOf("seplay", {{"id", "rain"}, {"loop", "1"}, {"file", outside}});
       },
       ""},
      {"a voice of the page", "",
       [&](COrvenda& o, const std::string&) {
         o.saveData->textTagHistory[o.messageLayer].push_back(tagOf("voice", {{"file", outside}}));
       },
       ""},
      {"a font face of the page", "",
       [&](COrvenda& o, const std::string&) {
         o.saveData->textTagHistory[o.messageLayer].push_back(tagOf("font", {{"face", outside}}));
       },
       ""},
      {"a layer tag among a page's line breaking", "",
       [&](COrvenda& o, const std::string&) {
         o.saveData->pageProhibit[o.messageLayer] = tagOf("lyc", {{"id", "x"}, {"file", outside}});
       },
       ""},
      {"a layer tag among line breaking that waits for the next page", "",
       [&](COrvenda& o, const std::string&) {
         o.saveData->indent[o.messageLayer] = tagOf("lyc", {{"id", "x"}, {"file", outside}});
       },
       ""},
      {"a font of the page's font stack", "",
       [&](COrvenda& o, const std::string&) {
         CFontProperty font;
         font.get().rubyface = outside;
         o.saveData->pageFontStacks[o.messageLayer].push_back(font);
       },
       ""},
      {"the default font", "", [&](COrvenda& o, const std::string&) { o.defaultFont.get().face = outside; }, ""},
      {"the picture of avoid mode", "", [&](COrvenda& o, const std::string&) { o.avoidFile = outside; }, ""},
      {"a rule picture of an event handler", "",
       [&](COrvenda& o, const std::string&) {
         o.eventBlocks[COrvenda::EVENT_HIDE_IN] =
             tagOf("setonevent", {{"handler", "trans"}, {"type", "2"}, {"rule", outside}});
       },
       ""},
      {"a rule picture of a key handler", "",
       [&](COrvenda& o, const std::string&) {
         o.pushHandlers[13] = tagOf("setonpush", {{"key", "13"}, {"handler", "trans"}, {"type", "2"}, {"rule", outside}});
       },
       ""},
      {"a queued tag", "",
       [&](COrvenda& o, const std::string&) { o.caret.injected.push_back(tagOf("lyc", {{"id", "x"}, {"file", outside}})); },
       ""},
      {"a voice on a page of the backlog", "[writebacklog mode=1]\n[voice file=" + outside + "]声[/voice][rp]",
       nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    run("[var name=plain data=1]\n[lyc id=one file=" + a + "]\n[flip]\n" + c.lines);
    if (c.edit) c.edit(*orvenda, outside);
    tag("save", {{"file", "outside.dat"}});
    more("[var name=plain data=2]");
    const std::vector<uint8_t> screen = screenBytes();
    takeLog();
    tag("load", {{"file", "outside.dat"}});
    frame(0);
    const std::string name = c.name.empty() ? outside : c.name;
    std::vector<std::string> refusals;
    for (const std::string& line : takeLog()) {
      if (line.find("ゲームのフォルダーの外") != std::string::npos) refusals.push_back(line);
    }
    EXPECT_EQ(1u, refusals.size());
    if (!refusals.empty()) {
      EXPECT_NE(std::string::npos, refusals[0].find(name)) << refusals[0];
    }
    EXPECT_EQ(2, orvenda->variables->getInt("plain")) << "the running game is left as it was";
    EXPECT_FALSE(layer("x"));
    EXPECT_EQ(screen, screenBytes());
    EXPECT_EQ(0, orvenda->stage->getSurfaceManager()->getActive().count(outside));
  }
}

// A slot whose replayed picture reads its name from a variable the slot
// brings too: the name is judged when the tag runs, with the value it
// reads. One leading outside costs its layer and one line; the rest of
// the slot loads.
TEST_F(SlotTest, AFileNameAReplayReadsFromAVariableStaysInsideTheGame) {
  TempDir elsewhere;
  const fixtures::Bytes bytes = [] {
    fixtures::PngPicture picture;
    picture.width = 8;
    picture.height = 6;
    for (int i = 0; i < 8 * 6; ++i) picture.samples.insert(picture.samples.end(), {0xC0, 0x00, 0xC0});
    return fixtures::encodePng(picture);
  }();
  elsewhere.write("logo.png", std::string(bytes.begin(), bytes.end()));
  struct Case {
    std::string value;
    bool shown;
  } cases[] = {{elsewhere / "logo.png", false}, {path("b.png"), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    restart();
    run("[var name=plain data=1]\n[var name=pic data=\"" + c.value + "\"]\n[lyc id=one file=" + path("a.png") +
        "]\n[flip]");
    CScriptBlock lyc("lyc", 1);
    lyc.attributes = {{"id", "x"}, {"file", "$pic"}};
    orvenda->saveData->layerTags["x"] = {lyc};
    tag("save", {{"file", "variable.dat"}});
    more("[var name=plain data=2]");
    takeLog();
    tag("load", {{"file", "variable.dat"}});
    frame(0);
    EXPECT_EQ(1, orvenda->variables->getInt("plain")) << "the slot loads";
    EXPECT_TRUE(layer("one"));
    EXPECT_EQ(c.shown ? 0 : 1, linesWith("セーブデータからは実行できないタグ"));
    ASSERT_EQ(c.shown, static_cast<bool>(layer("x")));
    if (c.shown) {
      ASSERT_TRUE(layer("x")->getSurface());
      EXPECT_EQ(4, layer("x")->getSurface()->getWidth()) << "b.png";
    }
    EXPECT_EQ(0, orvenda->stage->getSurfaceManager()->getActive().count(elsewhere / "logo.png"));
  }
}

// A slot the game wrote mid-game, with pictures, masks, an animation, a
// group drawn through its own picture with a mask, music, a looping sound,
// a voice, a font and a rule picture bound to a key, all named inside the
// game (by full path, as the game named them): it loads as it was saved.
TEST_F(SlotTest, ASlotTheGameWroteWithPicturesMasksAndSoundsLoadsUnchanged) {
  writeGrey("rule.png", 64, 48, [](int x, int) { return x * 4; });
  const std::string a = path("a.png");
  const std::string b = path("b.png");
  const std::string mask = path("mask.png");
  run("[writebacklog mode=1]\n"
      "[lyc id=one file=" + a + " mask=" + mask + "]\n[lyprop id=one left=10 top=5]\n"
      "[lyc id=group.inner file=" + b + "]\n"
      "[lyprop id=group intermediate_render=1 intermediate_render_mask=" + path("mask2.png") + "]\n"
      "[anime id=eyes mode=init left=20 top=30 file=" + a + " mask=" + mask + "]\n"
      "[anime id=eyes mode=add time=50 file=" + b + "]\n[anime id=eyes mode=end time=100]\n[flip]\n"
      "[splay file=" + path("tune.ogg") + "]\n[seplay file=" + path("rain.ogg") + " id=weather loop=1]\n"
      "[setonpush key=13 handler=trans type=2 rule=" + path("rule.png") + " time=100]\n"
      "[font face=" + path("face.ttf") + "]\n[voice file=" + path("hello.ogg") + "]声[/voice][rp]\n"
      "[voice file=" + path("again.ogg") + "]次[/voice]");
  ASSERT_TRUE(layer("one"));
  ASSERT_TRUE(layer("one")->getMaskSurface());
  tag("save", {{"file", "midgame.dat"}});
  const std::vector<uint8_t> firstPayload = payloadOf("midgame.dat");
  frame(2000);
  const std::vector<uint8_t> screen = screenBytes();

  restart();
  takeLog();
  tag("load", {{"file", "midgame.dat"}});
  EXPECT_EQ(0, linesWith("ロードしません"));
  EXPECT_EQ(0, linesWith("セーブデータからは実行できないタグ"));
  ASSERT_TRUE(layer("one"));
  EXPECT_TRUE(layer("one")->getMaskSurface());
  EXPECT_TRUE(layer("group.inner"));
  EXPECT_EQ(1u, orvenda->pushHandlers.count(13));
  EXPECT_EQ(1u, orvenda->seChannels.count("weather"));
  EXPECT_NE(0, orvenda->currentBgm);
  frame(2000);
  EXPECT_EQ(screen, screenBytes());
  tag("save", {{"file", "again.dat"}});
  EXPECT_EQ(firstPayload, payloadOf("again.dat"));
}

// The pictures a slot names are held to the picture budget at the size
// their headers declare, each name once however many layers, masks and
// frames name it, before anything is made (masks of animations and of
// groups drawn through their own picture too): three pictures of 256 MiB each
// (a header, then only as many bytes as its rows could be packed into, none
// of them read) pass a budget of 600 MiB, one of them named by 300 layers
// does not, nor do two.
TEST_F(SlotTest, ASlotCountsEachPictureItNamesOnceAtTheSizeItsHeaderDeclares) {
  // Signature, then an image header of 8192 x 8192 RGB, then the fewest
  // bytes that deflate's best ratio (1032:1) could unpack into its 8192 rows
  // of a filter byte and 8192 x 3 bytes: a file too short for that is no
  // picture at all.
  std::string picture("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x20\0\0\0\x20\0\x08\x02\0\0\0\0\0\0\0", 33);
  picture.resize(picture.size() + (size_t{8192} * (8192 * 3 + 1) + 1031) / 1032);
  for (const char* name : {"huge1.png", "huge2.png", "huge3.png"}) game.write(name, picture);
  run("[lyc id=keep file=" + path("a.png") + "]\n[flip]");
  CSaveData& data = *orvenda->saveData;
  const auto records = data.layerTags;
  const std::vector<uint8_t> screen = screenBytes();
  auto lyc = [](const std::string& id, CAttributeMap attributes) {
    CScriptBlock tag("lyc", 1);
    tag.attributes = std::move(attributes);
    tag.attributes.set("id", id);
    return tag;
  };
  using Layers = std::map<std::string, std::vector<CScriptBlock>>;
  Layers oneNamedOften;
  for (int i = 0; i < 300; ++i) {
    const std::string id = "huge" + std::to_string(i);
    oneNamedOften[id] = {lyc(id, {{"file", path("huge1.png")}, {"width", "1"}, {"height", "1"}, {"color", "000000"}})};
  }
  CScriptBlock frame("anime", 1);
  frame.attributes = {{"id", "huge2"}, {"mode", "init"}, {"file", path("huge3.png")}};
  CScriptBlock maskedFrame("anime", 1);
  maskedFrame.attributes = {{"id", "huge2"}, {"mode", "init"}, {"file", path("a.png")}, {"mask", path("huge3.png")}};
  CScriptBlock groupMask("lyprop", 1);
  groupMask.attributes = {{"id", "huge1"}, {"intermediate_render", "1"}, {"intermediate_render_mask", path("huge2.png")}};
  const struct Case {
    const char* name;
    Layers layers;
    bool refused;
  } cases[] = {
      {"three pictures", {{"huge0", {lyc("huge0", {{"file", path("huge1.png")}})}},
                          {"huge1", {lyc("huge1", {{"file", path("huge2.png")}})}},
                          {"huge2", {lyc("huge2", {{"file", path("huge3.png")}})}}}, true},
      {"two pictures and a mask", {{"huge0", {lyc("huge0", {{"file", path("huge1.png")}})}},
                                   {"huge1", {lyc("huge1", {{"file", path("a.png")}, {"mask", path("huge2.png")}})}},
                                   {"huge2", {frame}}}, true},
      {"a picture, a group's mask and a frame's mask", {{"huge0", {lyc("huge0", {{"file", path("huge1.png")}})}},
                                                         {"huge1", {groupMask}},
                                                         {"huge2", {maskedFrame}}}, true},
      {"one picture named by 300 layers", oneNamedOften, false},
      {"two pictures", {{"huge0", {lyc("huge0", {{"file", path("huge1.png")}})}},
                        {"huge1", {lyc("huge1", {{"file", path("huge2.png")}})}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data.layerTags = records;
    data.layerTags.insert(c.layers.begin(), c.layers.end());
    more("[var name=plain data=1]");
    tag("save", {{"file", "headers.dat"}});
    data.layerTags = records;
    more("[var name=plain data=2]");
    takeLog();
    CPictureBudget::setLimitForTesting(int64_t{600} << 20);
    tag("load", {{"file", "headers.dat"}});
    CPictureBudget::setLimitForTesting(0);
    EXPECT_EQ(c.refused ? 1 : 0, linesWith("画像に使えるメモリー"));
    EXPECT_EQ(c.refused ? 2 : 1, orvenda->variables->getInt("plain")) << "refused: the game as it was";
    EXPECT_TRUE(layer("keep"));
    if (c.refused) {
      EXPECT_EQ(screen, screenBytes());
      EXPECT_EQ(data.layerTags, records);
    }
  }
}

// A slot of a few kilobytes whose 300 layers name one large file of the
// game that is no picture: each look at it reads its first bytes, so the
// load reads a tiny part of what the file holds once, and the layers are
// made from their colours.
TEST_F(SlotTest, ACraftedSlotNamingALargeFileManyTimesReadsLittleOfIt) {
  constexpr size_t kLarge = 8 << 20;
  std::string large(kLarge, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
  large[0] = 0;
  game.write("film.mpg", large);
  run("[lyc id=keep file=" + path("a.png") + "]\n[flip]");
  for (int i = 0; i < 300; ++i) {
    const std::string id = "l" + std::to_string(i);
    CScriptBlock lyc("lyc", 1);
    lyc.attributes = {{"id", id}, {"file", path("film.mpg")}, {"width", "1"}, {"height", "1"}, {"color", "00ff00"}};
    orvenda->saveData->layerTags[id] = {lyc};
  }
  tag("save", {{"file", "crafted.dat"}});
  ASSERT_LT(std::filesystem::file_size(game / "crafted.dat"), 16u * 1024);
  auto bytesRead = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
      if (key == "rchar:") return value;
    }
    return int64_t{-1};
  };
  const int64_t before = bytesRead();
  ASSERT_GE(before, 0) << "no /proc/self/io";
  tag("load", {{"file", "crafted.dat"}});
  const int64_t read = bytesRead() - before;
  EXPECT_LT(read, int64_t{kLarge}) << "bytes read by the load";
  EXPECT_TRUE(layer("l0"));
  EXPECT_TRUE(layer("l299"));
}

// ---- Older and smaller slots ----

// A slot of an older build: only some fields; the rest keeps boot's values.
std::vector<uint8_t> positionOnlyPayload(const std::string& file, int32_t index) {
  CSerializer writer;
  COrvenda::CCaret caret(file, index);
  caret.setStatus(COrvenda::STOP);
  // A nested value may not open the stream: the autosave mode goes first.
  writer.writeInt(2, 5);
  writer.writeObject(caret, 3);
  return bytesOf(writer.toMemory());
}

TEST_F(SlotTest, OlderFilesAndSlotsWithoutNewerFieldsLoad) {
  const std::string name = script("old.iet", "[var name=a data=1]\n[stop]\n");
  const std::vector<uint8_t> payload = positionOnlyPayload(name, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"1002", compressedFile('S', payload)},
      {"1001, uncompressed", bowFile('S', 1001, payload)},
      {"1099, compressed", compressedFile('S', payload, 1099)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run("[autosave allow=0]\n[backlog allow=0]");
    writeSaved("old.dat", c.file);
    takeLog();
    tag("load", {{"file", "old.dat"}});
    EXPECT_EQ(name, orvenda->caret.file);
    EXPECT_EQ(1, orvenda->caret.index);
    EXPECT_EQ(COrvenda::STOP, status());
    EXPECT_EQ(2, orvenda->autosaveMode);
    // Fields the slot lacks: boot's values.
    EXPECT_TRUE(orvenda->skipAllowed);
    EXPECT_EQ("backlog", orvenda->backlogLayer);
    EXPECT_TRUE(orvenda->callStack.empty());
  }
}

// A caret record from another writer: status and index, no file.
class CaretWithoutFile : public ISerializable {
 public:
  void serialize(CSerializer& writer) const override {
    writer.writeInt(static_cast<int32_t>(COrvenda::STOP), 1);
    writer.writeInt(1, 4);
  }
  void deserialize(CSerializer&) override {}
};

TEST_F(SlotTest, ACaretWithoutAFileStaysInTheBootScript) {
  run("[var name=a data=1]");
  CSerializer writer;
  writer.writeInt(2, 5);
  writer.writeObject(CaretWithoutFile(), 3);
  writeSaved("nofile.dat", compressedFile('S', bytesOf(writer.toMemory())));
  script("other.iet", "[stop]\n");
  tag("call", {{"file", path("other.iet")}});
  tag("load", {{"file", "nofile.dat"}});
  EXPECT_EQ(mainScript, orvenda->caret.file);
  EXPECT_EQ(1, orvenda->caret.index);
  EXPECT_EQ(COrvenda::STOP, status());
  EXPECT_TRUE(orvenda->callStack.empty());
}

// Test-only writer of the serializer's legacy layout, which the engine reads
// (slots of version 1000) and never writes: a table of (tag, position) first,
// then the fields; a nested value is its length, its table with positions
// relative to just after the length, and its fields.
class LegacyWriter {
 public:
  LegacyWriter& add(int32_t tag, std::vector<uint8_t> bytes) {
    fields.emplace_back(tag, std::move(bytes));
    return *this;
  }
  std::vector<uint8_t> stream() const { return build(); }
  std::vector<uint8_t> nested() const {
    const std::vector<uint8_t> inside = build();
    return concat({le({static_cast<uint32_t>(inside.size())}), inside});
  }

 private:
  std::vector<uint8_t> build() const {
    const size_t tableSize = 4 + 8 * fields.size();
    std::vector<uint8_t> table = le({static_cast<uint32_t>(fields.size())});
    std::vector<uint8_t> body;
    for (const auto& [tag, bytes] : fields) {
      table = concat({table, le({static_cast<uint32_t>(tag), static_cast<uint32_t>(tableSize + body.size())})});
      body = concat({body, bytes});
    }
    return concat({table, body});
  }
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> fields;
};

std::vector<uint8_t> legacyString(const std::string& value) {
  return concat({le({static_cast<uint32_t>(value.size())}), serializer_test::text(value)});
}

TEST_F(SlotTest, AVersion1000SlotInTheLegacyLayoutShowsItsOldFormTextAsPrint) {
  CDynamicVariables::getInstance()->setInt("ini.Width", 320);
  CDynamicVariables::getInstance()->setInt("ini.Height", 240);
  restart();
  const std::string name = script("old.iet", "[var name=a data=1]\n[stop]\n");
  // Old builds kept a text line as a block whose name was the text, marked
  // by field 1 = 0.
  const std::vector<uint8_t> oldText = LegacyWriter()
                                           .add(1, le({0}))
                                           .add(2, le({1}))
                                           .add(3, legacyString("こんにちは"))
                                           .add(4, le({0}))
                                           .nested();
  const std::vector<uint8_t> caret =
      LegacyWriter().add(1, le({COrvenda::STOP})).add(3, legacyString(name)).add(4, le({1})).nested();
  const std::vector<uint8_t> payload = LegacyWriter()
                                           .add(5, le({1}))
                                           .add(3, caret)
                                           .add(24, concat({le({1}), legacyString(""), le({1}), oldText}))
                                           .stream();
  writeSaved("legacy.dat", bowFile('S', 1000, payload));
  tag("load", {{"file", "legacy.dat"}});
  EXPECT_EQ(name, orvenda->caret.file);
  EXPECT_EQ(1, orvenda->caret.index);
  EXPECT_EQ(COrvenda::STOP, status());
  EXPECT_EQ(1, orvenda->autosaveMode);
  const std::vector<CScriptBlock>& history = orvenda->saveData->textTagHistory[""];
  ASSERT_EQ(1u, history.size());
  EXPECT_EQ("print", history[0].name);
  EXPECT_EQ("こんにちは", history[0].attributes.get("data"));
  ASSERT_TRUE(orvenda->stageMessageLayer(""));
  EXPECT_EQ(5, orvenda->stageMessageLayer("")->getCharCount());
}

// ---- The tags ----

TEST_F(SlotTest, NamesFromScriptsStayInTheSaveFolder) {
  run("[var name=plain data=1]");
  takeLog();
  for (const char* name : {"..\\up.dat", "/tmp/abs.dat", "C:\\x.dat", ""}) {
    SCOPED_TRACE(name);
    tag("load", {{"file", name}});
    EXPECT_EQ(1, linesWith("セーブフォルダーの外"));
    if (*name == 0) continue;  // [save] without a name writes the global files
    tag("save", {{"file", name}});
    EXPECT_EQ(1, linesWith("セーブフォルダーの外"));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(game.path()).parent_path() / "up.dat"));
  tag("save", {{"file", "sub\\slot.dat"}});
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(game / "sub") / "slot.dat"));
  tag("takess", {});
  tag("savess", {{"file", "..\\thumb"}, {"width", "8"}, {"height", "6"}});
  EXPECT_EQ(1, linesWith("セーブフォルダーの外"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(game.path()).parent_path() / "thumb.png"));
}

TEST_F(SlotTest, ASlotThePlayerLinkedIntoAnotherFolderSavesAndLoadsThroughTheLink) {
  // A player keeps a slot in a synced folder and links it into the save
  // folder: a save writes the file the link names, and a load reads it back.
  TempDir synced;
  std::filesystem::create_symlink(synced / "slot.dat", game / "slot.dat");
  run("[var name=plain data=5]");
  takeLog();
  tag("save", {{"file", "slot.dat"}});
  EXPECT_TRUE(std::filesystem::is_symlink(game / "slot.dat"));
  ASSERT_TRUE(std::filesystem::is_regular_file(synced / "slot.dat"));
  tag("var", {{"name", "plain"}, {"data", "9"}});
  tag("load", {{"file", "slot.dat"}});
  EXPECT_EQ(0, linesWith("セーブフォルダーの外"));
  EXPECT_EQ(5, orvenda->variables->getInt("plain"));
  // A folder link out still leads out: only the slot's own name may be a link.
  std::filesystem::create_directory_symlink(synced.path(), game / "out");
  tag("load", {{"file", "out\\slot.dat"}});
  EXPECT_EQ(1, linesWith("セーブフォルダーの外"));
}

TEST_F(SlotTest, AutosaveModesAndThumbnails) {
  run("");
  const struct {
    const char* allow;
    int32_t mode;
  } modes[] = {{"2", 2}, {"3", 2}, {"", 2}, {"1", 1}, {"0", 0}};
  for (const auto& m : modes) {
    tag("autosave", {{"allow", m.allow}});
    EXPECT_EQ(m.mode, orvenda->autosaveMode) << m.allow;
  }
  takeLog();
  tag("savess", {{"file", "early"}});
  EXPECT_EQ(1, linesWith("takessタグを実行せずにsavessタグが実行されました"));
  tag("takess", {});
  for (const char* size : {"0", "-1", "16385"}) {
    tag("savess", {{"file", "bad"}, {"width", size}});
    EXPECT_EQ(1, linesWith("不正なパラメータです")) << size;
  }
  EXPECT_FALSE(std::filesystem::exists(game / "bad.png"));
  tag("savess", {{"file", "thumb"}, {"width", "16"}, {"height", "12"}});
  tag("savess", {{"file", "other.bin"}, {"width", "16"}, {"height", "12"}});
  tag("savess", {{"width", "16"}, {"height", "12"}});
  for (const char* written : {"thumb.png", "other.bin", ".png"}) {
    const std::vector<uint8_t> bytes = saved(written);
    ASSERT_GE(bytes.size(), 8u) << written;
    EXPECT_EQ(0x89, bytes[0]) << written;
    EXPECT_EQ('P', bytes[1]) << written;
  }
}

// ---- Who saves when ----

TEST_F(SlotTest, AutosaveWritesAtClickWaitsAndOnClose) {
  struct Case {
    const char* allow;
    bool atStop;   // "autosave.dat" after a stop
    bool onClose;  // and after the window closed
  };
  const Case cases[] = {{"0", false, false}, {"1", false, true}, {"2", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allow);
    std::filesystem::remove(game / "autosave.dat");
    run(std::string("[autosave allow=") + c.allow + "]");
    EXPECT_EQ(c.atStop, std::filesystem::exists(game / "autosave.dat"));
    std::filesystem::remove(game / "autosave.dat");
    orvenda->saveOnClose();
    EXPECT_EQ(c.onClose, std::filesystem::exists(game / "autosave.dat"));
  }
}

TEST_F(SlotTest, LoadWritesTheGlobalFilesFirstAndCallsOnLoad) {
  run("[var name=g.seen data=1]");
  tag("save", {{"file", "a.dat"}});
  std::filesystem::remove(game / "saveg.dat");
  runLua(*orvenda->lua, "loaded = '' function onLoadProbe(engine, t) loaded = loaded .. t.file .. ';' end");
  orvenda->luaHandlers[COrvenda::LUA_ON_LOAD] = "onLoadProbe";
  tag("save", {{"file", "b.dat"}});
  std::filesystem::remove(game / "saveg.dat");
  tag("load", {{"file", "b.dat"}});
  EXPECT_TRUE(std::filesystem::exists(game / "saveg.dat"));
  // The slot's own handler name came back with it and ran.
  EXPECT_EQ("b.dat;", luaGlobalText(*orvenda->lua, "loaded"));
}

TEST_F(SlotTest, SaveWithoutANameWritesOnlyTheGlobalFilesAndAFailingOnSaveRunsOnce) {
  run("[var name=plain data=1]");
  auto slotFiles = [this] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(game.path())) {
      const std::string name = entry.path().filename().string();
      count += name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0 && name != "saveg.dat" &&
               name != "system.dat";
    }
    return count;
  };
  std::filesystem::remove(game / "saveg.dat");
  std::filesystem::remove(game / "system.dat");
  const int slotsBefore = slotFiles();
  tag("save", {});
  EXPECT_TRUE(std::filesystem::exists(game / "saveg.dat"));
  EXPECT_TRUE(std::filesystem::exists(game / "system.dat"));
  EXPECT_EQ(slotsBefore, slotFiles());

  runLua(*orvenda->lua,
         "saved = '' function onSaveProbe(engine, t) saved = saved .. t.file .. ';' end "
         "function brokenSave(engine, t) error('boom') end");
  orvenda->luaHandlers[COrvenda::LUA_ON_SAVE] = "onSaveProbe";
  tag("save", {{"file", "a.dat"}});
  EXPECT_EQ("a.dat;", luaGlobalText(*orvenda->lua, "saved"));
  orvenda->luaHandlers[COrvenda::LUA_ON_SAVE] = "brokenSave";
  takeLog();
  tag("save", {{"file", "b.dat"}});
  tag("save", {{"file", "c.dat"}});
  // Logged once, then switched off; the saves themselves went on.
  EXPECT_EQ(1, linesWith("[Lua] onSave brokenSave"));
  EXPECT_TRUE(orvenda->luaHandlers[COrvenda::LUA_ON_SAVE].empty());
  EXPECT_TRUE(std::filesystem::exists(game / "b.dat"));
  EXPECT_TRUE(std::filesystem::exists(game / "c.dat"));
}

// ---- Fields a slot leaves out ----

// A slot from another writer, for a UTF-8 game: field 1 (false), the caret
// (field 3) and the variables record (field 30) with only its variables,
// no quote characters.
const std::vector<uint8_t> kSlotWithoutQuoteCharacters = {
    0x42, 0x4F, 0x57, 0x53, 0xEA, 0x03, 0x00, 0x00, 0xA6, 0x00, 0x00, 0x00, 0x78, 0xDA, 0x63, 0x60,
    0x80, 0x02, 0x0E, 0x20, 0xCE, 0x4D, 0xCC, 0xCC, 0xD3, 0xCB, 0x4C, 0x2D, 0x51, 0x04, 0xB2, 0x99,
    0x80, 0x98, 0x15, 0x88, 0x8B, 0x4B, 0x12, 0x4B, 0x52, 0x39, 0x81, 0x8C, 0x67, 0x9D, 0xDD, 0xCF,
    0x66, 0xEF, 0x78, 0xDC, 0xD8, 0x0B, 0x12, 0x4D, 0xAD, 0x28, 0x29, 0x4A, 0x64, 0x03, 0x32, 0x5E,
    0xEC, 0xDF, 0xFB, 0xB4, 0x6B, 0x01, 0x33, 0x90, 0xC5, 0x08, 0xC4, 0x2C, 0x50, 0x9A, 0x11, 0xC9,
    0x00, 0x90, 0x1C, 0x27, 0x54, 0x4E, 0x14, 0x88, 0x25, 0x91, 0xE4, 0x25, 0xA1, 0x96, 0xC3, 0xF4,
    0x23, 0xB3, 0xE5, 0xA0, 0xF2, 0x6E, 0x40, 0x0C, 0x00, 0xAB, 0xFF, 0x13, 0x26,
};

TEST_F(SlotTest, AVariablesRecordWithoutQuoteCharactersKeepsItsVariablesAndTheApostrophe) {
  restart();
  // The harness's games are UTF-8 ones.
  ASSERT_EQ(kCharsetUtf8, orvenda->charset);
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "[wait time=1000]\n";
  script("main.iet", lines + "[stop]\n");
  writeSaved("foreign.dat", kSlotWithoutQuoteCharacters);
  orvenda->variables->setString("before", "x");
  // Scripts write string literals in apostrophes from the start.
  ASSERT_EQ(std::set<char>{'\''}, orvenda->variables->getQuoteCharacters());
  tag("load", {{"file", "foreign.dat"}});
  EXPECT_EQ("main.iet", orvenda->caret.file);
  EXPECT_EQ(33, orvenda->caret.index);
  COrvendaVariables& v = *orvenda->variables;
  EXPECT_EQ("手書き", v.getString("state"));
  EXPECT_EQ("追加", v.getString("extra"));
  EXPECT_EQ(nullptr, v.find("before")) << "the slot's variables replace the game's";
  // What scripts do with them: string literals in apostrophes still read.
  EXPECT_EQ(std::set<char>{'\''}, v.getQuoteCharacters());
  EXPECT_EQ("1", v.evaluate("state=='手書き'"));
  EXPECT_EQ("手書き-追加", v.evaluate("state+'-'+extra"));
}

// ---- The end of a debug skip ----

TEST_F(SlotTest, ADebugSkipEndsWithTheSceneRebuiltFromTheRecords) {
  run("[lyc id=one file=" + path("a.png") + "]\n[lyprop id=one left=12]\n[flip]");
  const std::vector<uint8_t> before = screenBytes();
  const auto frames = stack();
  orvenda->rebuildAfterDebugSkip();
  EXPECT_EQ(COrvenda::STOP, status());
  EXPECT_EQ(frames, stack());
  ASSERT_TRUE(layer("one"));
  EXPECT_EQ(12, layer("one")->getX());
  EXPECT_EQ(before, screenBytes());
}

}  // namespace
