// The [var] functions that copy the engine's state into variables, run from
// scripts on the scenario harness: the screen size from "system.ini", the
// window's state, the text of the current message layer, the tags recorded
// for a message layer, the layer tree and the sounds playing. Each case says
// which variables a script finds afterwards and which must stay unset.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/memory.h"
#include "foundation/serializer.h"
#include "foundation/system_ini.h"
#include "interpreter/orvenda.h"
#include "layer_scenario.h"
#include "platform/native_window.h"
#include "platform/sdl_video.h"
#include "support/scenario_harness.h"
#include "support/sound_writer.h"
#include "text/font_property.h"
#include "text/linkable_text_layer.h"
#include "../text/font_fixtures.h"

namespace {

// Expected integer variables; a missing name must stay unset.
using Ints = std::map<std::string, int32_t>;

void expectInts(COrvendaVariables& v, const Ints& expected) {
  for (const auto& [name, value] : expected) {
    ASSERT_NE(v.find(name), nullptr) << name << " is unset";
    EXPECT_EQ(v.getInt(name), value) << name;
  }
}
void expectUnset(COrvendaVariables& v, const std::vector<std::string>& names) {
  for (const std::string& name : names) EXPECT_EQ(v.find(name), nullptr) << name << " was stored";
}

// ---- Screen and window ----

// The game's folder is the current directory, as the program leaves it, so
// that "system.ini" is read from there.
class ScreenSizeTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd = cwd;
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    ScenarioHarness::SetUp();
  }
  void TearDown() override {
    ScenarioHarness::TearDown();
    ASSERT_EQ(chdir(oldCwd.c_str()), 0);
  }
  // A new interpreter for a game whose "system.ini" holds `ini`.
  void startGame(const std::string& ini) {
    orvenda.reset();
    game.write("system.ini", "[WINDOWS]\r\n" + ini);
    resetPackTables();
    loadSystemIni();
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("ini.Charset", "utf-8");
    settings->setInt("ini.DebugMode", 2);
    orvenda = std::make_unique<COrvenda>(nullptr, std::make_unique<FakeInputDevice>(devices));
    orvenda->showMessageBox = [](const char*, const char*) {};
  }
  std::string oldCwd;
};

TEST_F(ScreenSizeTest, TheLogicalSizeOfSystemIni) {
  struct Case {
    std::string ini;
    int32_t width, height;
  };
  const Case cases[] = {{"WIDTH=800\r\nHEIGHT=600\r\n", 800, 600}, {"WIDTH=320\r\nHEIGHT=240\r\n", 320, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    startGame(c.ini);
    ASSERT_FALSE(boot(script("main.iet", "[var name=w system=screen_width]\n[var name=h system=screen_height]\n"
                                         "[stop]\n")));
    frame();
    expectInts(*orvenda->variables, {{"w", c.width}, {"h", c.height}});
  }
}

// The interpreter on a game window of SDL's dummy video driver.
class WindowStateTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CSdlVideo::start()) << SDL_GetError();
    CNativeWindow::CreateOptions options;
    options.width = 320;
    options.height = 240;
    ASSERT_FALSE(window.create(options)) << SDL_GetError();
    ScenarioHarness::SetUp();
    CDynamicVariables::getInstance()->setBool("ini.ForceSoftwareRender", true);
  }
  void TearDown() override {
    orvenda.reset();
    window.destroy();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CSdlVideo::release();
    ScenarioHarness::TearDown();
  }
  void query() {
    CScriptBlock full("var", 1);
    full.attributes.set("system", "fullscreen");
    full.attributes.set("name", "f");
    orvenda->handleVarTag(full, false);
    CScriptBlock minimized("var", 2);
    minimized.attributes.set("system", "minimize");
    minimized.attributes.set("name", "m");
    orvenda->handleVarTag(minimized, false);
  }
  CNativeWindow window;
};

TEST_F(WindowStateTest, ReadFromTheWindowAtEachCall) {
  orvenda = std::make_unique<COrvenda>(window.getHandle(), std::make_unique<FakeInputDevice>(devices));
  // The dummy driver never minimises a window; this stands for the system.
  bool minimized = false;
  orvenda->windowIsMinimized = [&](const CWindowHandle& w) { return w == window.getHandle() && minimized; };
  query();
  expectInts(*orvenda->variables, {{"f", 0}, {"m", 0}});
  window.getHandle().setFullscreen(true);
  minimized = true;
  query();
  expectInts(*orvenda->variables, {{"f", 1}, {"m", 1}});
  window.getHandle().setFullscreen(false);
  minimized = false;
  query();
  expectInts(*orvenda->variables, {{"f", 0}, {"m", 0}});
}

TEST_F(WindowStateTest, WithoutAWindowBothReadZero) {
  // The harness's interpreter has no window: whatever would answer for one
  // is not asked.
  orvenda->windowIsFullscreen = [](const CWindowHandle&) { return true; };
  orvenda->windowIsMinimized = [](const CWindowHandle&) { return true; };
  query();
  expectInts(*orvenda->variables, {{"f", 0}, {"m", 0}});
}

// ---- Message layer ----

class MessageQueryTest : public ScenarioHarness {
 protected:
  void run(const std::string& lines) {
    ASSERT_FALSE(boot(script("s" + std::to_string(scripts++) + ".iet", "[stop]\n")));
    frame();
    more(lines);
  }
  static CScriptBlock tag(const std::string& name, std::vector<std::pair<std::string, std::string>> attributes) {
    CScriptBlock b(name, 3);
    for (const auto& [key, value] : attributes) b.attributes.set(key, value);
    return b;
  }
  std::string text(const std::string& name) { return orvenda->variables->getString(name); }
};

TEST_F(MessageQueryTest, TextSizeOfTheCurrentMessageLayer) {
  // The 8-pixel font of the game: "A" advances 6, "あ" 8. A line is as
  // high as ruby, the spaces and the size together: 4 + 1 + 8 + 2 = 15.
  game.write("tiny.bdf", fixtures::tinyBdf());
  run("[font face=\"" + (game / "tiny.bdf") + "\" size=8 rubysize=4 spacetop=1 spacebottom=2]\n"
      "[var name=w0 system=get_message_layer_width]\n[var name=h0 system=get_message_layer_height]\n"
      "[print data=AA][rt][print data=AA\xE3\x81\x82]\n"
      "[var name=w system=get_message_layer_width]\n[var name=h system=get_message_layer_height]");
  // An empty page takes no room; the widest line counts, and the lines'
  // heights add up.
  expectInts(*orvenda->variables, {{"w0", 0}, {"h0", 0}, {"w", 20}, {"h", 30}});
}

TEST_F(MessageQueryTest, RecordedTagsWithAndWithoutTheFontStates) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]\n")));
  frame();
  CSaveData& records = *orvenda->saveData;
  CFontProperty plain;
  CFontProperty large;
  large.get().size = 40;
  records.pageFontStacks["msg"] = {plain, large};
  records.textTagHistory["msg"] = {tag("font", {{"size", "40"}}), tag("print", {{"text", "a,b"}}),
                                   tag("r", {})};
  records.textTagHistory["empty"] = {};
  // Font states without any history are never listed.
  records.pageFontStacks["fontsonly"] = {plain};
  more("[var name=t system=get_message_tags id=msg]\n"
       "[var name=a system=get_message_tags id=msg allfont=1]\n"
       "[var name=e system=get_message_tags id=empty allfont=1]\n"
       "[var name=u.size data=9]\n[var name=u system=get_message_tags id=nobody allfont=1]\n"
       "[var name=o system=get_message_tags id=fontsonly allfont=1]");
  COrvendaVariables& v = *orvenda->variables;
  // A comma inside a value is written "\," so that scripts can split.
  const std::vector<std::string> tags = {"font,size,40", "print,text,a\\,b", "r"};
  expectInts(v, {{"t.size", 3}, {"a.size", 5}, {"e.size", 0}, {"u.size", 9}});
  for (size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(text("t." + std::to_string(i)), tags[i]);
    EXPECT_EQ(text("a." + std::to_string(i + 2)), tags[i]);
  }
  EXPECT_EQ(text("a.0"), plain.toString());
  EXPECT_EQ(text("a.1"), large.toString());
  EXPECT_NE(text("a.0"), text("a.1"));
  EXPECT_EQ(text("a.0").rfind("font,", 0), 0u);
  expectUnset(v, {"t.3", "e.0", "u.0", "o.size", "o.0"});
}

// The records a slot file carries for the text, the layers, the sounds and
// the backlog, written with the serializer as a save writes them.
std::string recordBytes(const COrvenda& orvenda) {
  CSerializer out;
  const CSaveData& r = *orvenda.saveData;
  out.writeContainer(r.textTagHistory, 24);
  out.writeContainer(r.pageFontStacks, 25);
  out.writeContainer(r.layerTags, 26);
  out.writeContainer(r.loopingSounds, 27);
  out.writeObject(*orvenda.backLog, 28);
  std::shared_ptr<CMemory> bytes = out.toMemory();
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->getData()), static_cast<size_t>(bytes->getSize()))
               : std::string();
}

TEST_F(MessageQueryTest, QueriesOfUnknownIdsLeaveTheRecordsAsTheyWere) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]\n")));
  frame();
  CSaveData& records = *orvenda->saveData;
  records.textTagHistory["msg"] = {tag("print", {{"text", "x"}})};
  records.pageFontStacks["other"] = {CFontProperty()};
  orvenda->backLog->addPage(nullptr, {}, {tag("print", {{"data", "p"}})}, true, "");
  const std::string before = recordBytes(*orvenda);
  more("[var name=a system=get_message_tags id=nobody allfont=1]\n"
       "[var name=b system=get_message_tags id=msg allfont=1]\n"
       "[var name=c system=get_message_tags id=other allfont=1]\n"
       "[var name=d system=get_layer_info id=nolayer]\n[var name=e system=get_sound_info id=nosound]\n"
       "[var name=f system=get_backlog_tags page=5 allfont=1]\n[var name=g system=get_backlog_tags page=0]");
  EXPECT_EQ(recordBytes(*orvenda), before);
  EXPECT_EQ(records.textTagHistory.count("nobody"), 0u);
  EXPECT_EQ(records.pageFontStacks.count("msg"), 0u);
  expectUnset(*orvenda->variables, {"a.size", "c.size", "f.size"});
}

TEST_F(MessageQueryTest, WhatTheTextTagsRecordedReadsBack) {
  // "あ" goes to the backlog with its page; "い" and "う" in a larger font
  // stay on the current page, whose font state is the one it started with.
  run("\xE3\x81\x82[rp]\n[font size=30]\xE3\x81\x84[/font]\xE3\x81\x86\n"
      "[var name=t system=get_message_tags id=\"\" allfont=1]\n[var name=s system=get_backlog_size]\n"
      "[var name=b system=get_backlog_tags page=0]");
  COrvendaVariables& v = *orvenda->variables;
  expectInts(v, {{"t.size", 5}, {"s", 1}, {"b.size", 1}});
  EXPECT_EQ(text("t.0").rfind("font,", 0), 0u);
  EXPECT_NE(text("t.0").find(",size,24,"), std::string::npos) << text("t.0");
  EXPECT_EQ(text("t.1"), "font,size,30");
  EXPECT_EQ(text("t.2"), "print,data,\xE3\x81\x84");
  EXPECT_EQ(text("t.3"), "/font");
  EXPECT_EQ(text("t.4"), "print,data,\xE3\x81\x86");
  EXPECT_EQ(text("b.0"), "print,data,\xE3\x81\x82");
}

// ---- Backlog ----

TEST_F(MessageQueryTest, BacklogKeepsTheNewestPagesAndListsOneByIndex) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]\n")));
  frame();
  CBackLog& backlog = *orvenda->backLog;
  more("[var name=s0 system=get_backlog_size]\n[var name=n.size data=7]\n"
       "[var name=n system=get_backlog_tags page=0]");
  // Page k prints "k"; the last one closes a font opened on an earlier
  // page, so it starts from two font states.
  for (int k = 0; k < 101; ++k) backlog.addPage(nullptr, {}, {tag("print", {{"data", std::to_string(k)}})}, true, "");
  CFontProperty outer;
  CFontProperty inner;
  inner.get().color = 0xFF0000;
  backlog.addPage(nullptr, {outer, inner},
                  {tag("print", {{"data", "a"}}), tag("/font", {}), tag("print", {{"data", "b,c"}})}, true, "");
  more("[var name=s system=get_backlog_size]\n"
       "[var name=o system=get_backlog_tags page=0]\n[var name=t system=get_backlog_tags page=100]\n"
       "[var name=f system=get_backlog_tags page=100 allfont=1]\n"
       "[var name=g system=get_backlog_tags page=99 allfont=1]\n"
       "[var name=m system=get_backlog_tags page=-1]\n[var name=e system=get_backlog_tags page=101]\n"
       "[var name=x system=get_backlog_tags page=0x10]");
  COrvendaVariables& v = *orvenda->variables;
  expectInts(v, {{"s0", 0}, {"n.size", 7}, {"s", 101}, {"o.size", 1}, {"t.size", 3}, {"f.size", 5}, {"g.size", 1},
                 {"x.size", 1}});
  // The oldest page went when the 102nd came.
  EXPECT_EQ(text("o.0"), "print,data,1");
  EXPECT_EQ(text("t.0"), "print,data,a");
  EXPECT_EQ(text("t.1"), "/font");
  EXPECT_EQ(text("t.2"), "print,data,b\\,c");
  EXPECT_EQ(text("f.0"), outer.toString());
  EXPECT_EQ(text("f.1"), inner.toString());
  EXPECT_EQ(text("f.2"), "print,data,a");
  EXPECT_EQ(text("f.4"), "print,data,b\\,c");
  EXPECT_EQ(text("g.0"), "print,data,100");
  // "0x10" reads as 0, the way page numbers are read.
  EXPECT_EQ(text("x.0"), "print,data,1");
  expectUnset(v, {"n.0", "m.size", "m.0", "e.size", "e.0", "t.3", "g.1"});
}

// ---- Layers ----

using LayerInfoTest = LayerScenario;

TEST_F(LayerInfoTest, OneLayerByIdFromItsShownSide) {
  const std::string a = path("a.png");
  run("[lyc id=bg file=\"" + a + "\"]\n"
      "[lyprop id=bg left=5 top=7 xscale=150 yscale=-150 alpha=128 rotate=30 layermode=multiply]\n"
      "[lyc id=mirror file=\"" + a + "\"]\n[lyprop id=mirror xscale=-150 yscale=25]\n"
      "[lyc id=hidden file=\"" + a + "\"]\n[lyprop id=hidden visible=0]\n[flip]\n"
      "[var name=L system=get_layer_info id=bg]\n[var name=M system=get_layer_info id=mirror]\n"
      "[var name=H system=get_layer_info id=hidden]\n"
      "[var name=N.left data=-9]\n[var name=N system=get_layer_info id=nothing]\n"
      "[var name=P system=get_layer_info id=bg.below]");
  COrvendaVariables& v = *orvenda->variables;
  expectInts(v, {{"L.left", 5}, {"L.top", 7}, {"L.width", 8}, {"L.height", 6}, {"L.alpha", 128},
                 {"L.xscale", 150}, {"L.yscale", -150}, {"L.rotate", 30}, {"L.layermode", 2}, {"L.visible", 1},
                 {"M.xscale", -150}, {"M.yscale", 25}, {"M.visible", 1}, {"M.layermode", 0},
                 {"H.visible", 0}, {"N.left", -9}});
  expectUnset(v, {"N.top", "N.visible", "P.left", "P.visible"});
  // Prepared but not yet shown: the query reads what the player sees.
  more("[lyprop id=bg left=40 visible=0]\n[var name=Q system=get_layer_info id=bg]");
  expectInts(v, {{"Q.left", 5}, {"Q.visible", 1}});
  more("[flip]\n[var name=Q system=get_layer_info id=bg]");
  expectInts(v, {{"Q.left", 40}, {"Q.visible", 0}});
}

TEST_F(LayerInfoTest, EveryLayerNumberedInByteOrderOrKeyedByName) {
  const std::string a = path("a.png");
  // Byte order puts "a-c" (0x2D) before "a.b" (0x2E); the tree's own order
  // would list a group's children right after it.
  run("[lyc id=a.b file=\"" + a + "\"]\n[lyc id=a-c file=\"" + a + "\"]\n"
      "[lyprop id=a.b left=1]\n[lyprop id=a-c left=2]\n[lyprop id=a left=3]\n"
      "[flip]\n[var name=L system=get_layer_info]");
  COrvendaVariables& v = *orvenda->variables;
  expectInts(v, {{"L.size", 3}, {"L.0.left", 3}, {"L.1.left", 2}, {"L.2.left", 1}, {"L.2.width", 8}});
  EXPECT_EQ(v.getString("L.0.id"), "a");
  EXPECT_EQ(v.getString("L.1.id"), "a-c");
  EXPECT_EQ(v.getString("L.2.id"), "a.b");
  expectUnset(v, {"L.3.id"});

  more("[lydel id=a]\n[lydel id=a-c]\n[lyc id=ui.ok file=\"" + a + "\"]\n"
       "[lyprop id=ui.ok left=4]\n[lyprop id=ui alpha=200]\n"
       "[flip]\n[var name=T system=get_layer_info style=map]\n[var name=U system=get_layer_info style=list]");
  expectInts(v, {{"T.size", 2}, {"T.ui.alpha", 200}, {"T.ui.ok.left", 4}, {"T.ui.ok.visible", 1},
                 {"U.size", 2}, {"U.1.left", 4}});
  EXPECT_EQ(v.getString("T.ui.id"), "ui");
  EXPECT_EQ(v.getString("T.ui.ok.id"), "ui.ok");
  EXPECT_EQ(v.getString("U.0.id"), "ui");
  expectUnset(v, {"T.0.id", "U.ui.id"});
}

TEST_F(LayerInfoTest, AnEmptyTreeListsNoLayer) {
  run("[var name=L.0.id data=old]\n[var name=L system=get_layer_info]");
  expectInts(*orvenda->variables, {{"L.size", 0}});
  // Stale elements of an earlier list stay; only the size tells.
  EXPECT_EQ(orvenda->variables->getString("L.0.id"), "old");
}

// ---- Sounds ----

// Real sound managers on SDL's dummy audio driver, playing WAVE files of
// the game folder.
class SoundInfoTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    ScenarioHarness::SetUp();
    // Two seconds of a quiet tone: long enough to play through a test.
    const std::string wave = sound_writer::wave(
        sound_writer::WaveFormat(), sound_writer::pcm16(sound_writer::sine(88200, 2, 100.0, 2000.0)));
    for (const char* name : {"music.wav", "effect.wav"}) game.write(name, wave);
  }
  std::string file(const std::string& name) { return "file=\"" + (game / name) + "\""; }
};

TEST_F(SoundInfoTest, MusicAndEffectsAsScriptsSeeThem) {
  ASSERT_FALSE(boot(script("main.iet",
                           "[var name=q system=get_sound_info]\n"
                           "[splay " + file("music.wav") + " loop=1]\n[sfade gain=500]\n"
                           "[seplay " + file("effect.wav") + " id=se9 loop=1 gain=300]\n"
                           "[seplay " + file("effect.wav") + " id=se10 loop=0]\n"
                           "[sepan id=se10 pan=-400]\n"
                           "[var name=i system=get_sound_info]\n[var name=j system=get_sound_info id=se10]\n"
                           "[var name=x.gain data=7]\n[var name=x.pan data=8]\n"
                           "[var name=x system=get_sound_info id=x]\n[stop]\n")));
  frame();
  ASSERT_EQ(COrvenda::STOP, status());
  COrvendaVariables& v = *orvenda->variables;
  // Nothing playing: the music manager's answers for an id it does not hold.
  expectInts(v, {{"q.playing", 0}, {"q.gain", -1}, {"q.pan", 0}, {"q.size", 0}});
  expectInts(v, {{"i.playing", 2}, {"i.gain", 500}, {"i.pan", 0}, {"i.size", 2}});
  // Byte order of the ids: "se10" before "se9".
  EXPECT_EQ(v.getString("i.0.id"), "se10");
  EXPECT_EQ(v.getString("i.1.id"), "se9");
  expectInts(v, {{"i.0.playing", 1}, {"i.0.pan", -400}, {"i.1.playing", 2}, {"i.1.gain", 300},
                 {"j.playing", 1}, {"j.pan", -400}, {"x.playing", 0}, {"x.gain", 7}, {"x.pan", 8}});
  expectUnset(v, {"i.2.id", "j.size", "j.0.id", "x.size"});
}

}  // namespace
