// The event tags that attach handlers to the interpreter itself and to
// sounds: [setonpush] with and without key repeat, the twelve event slots,
// and [setonsoundfinish] on the music and on an effect channel, each with
// its [delon...].
#include <SDL.h>

#include <gtest/gtest.h>

#include <string>

#include "interpreter/orvenda.h"
#include "recording_services.h"
#include "support/scenario_harness.h"

namespace {

class EventTagsTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    ScenarioHarness::SetUp();
    installRecordingSounds(*orvenda, sounds);
  }
  // Boots `lines`, then "[stop]", then the labels below (each sets f.hit to
  // its name and stops).
  void run(const std::string& lines) {
    mainScript = script("main.iet", lines +
                                        "\n[stop]\n*enter\n[var name=f.hit data=enter]\n[stop]\n"
                                        "*done\n[var name=f.hit data=done]\n[stop]\n"
                                        "*a\n[var name=f.hit data=a]\n[stop]\n");
    ASSERT_FALSE(boot(mainScript));
    frame();
    ASSERT_EQ(COrvenda::STOP, status());
  }
  // What the last handler set, then forgotten.
  std::string hit() {
    std::string value = orvenda->variables->getString("f.hit");
    orvenda->variables->setString("f.hit", "");
    return value;
  }
  // Runs more lines from a file of their own; labels there are named with
  // their file, the main script.
  void more(std::string lines) {
    for (size_t at = lines.find("label="); at != std::string::npos; at = lines.find("label=", at + 1)) {
      lines.insert(at, "file=\"" + mainScript + "\" ");
      at += mainScript.size() + 8;
    }
    const std::string name = script("m" + std::to_string(scripts++) + ".iet", lines + "\n[stop]\n");
    ASSERT_FALSE(orvenda->jump(name, ""));
    orvenda->setStatus(COrvenda::RUN);
    frame();
  }

  RecordingSounds sounds;
  std::string mainScript;
  int scripts = 0;
};

TEST_F(EventTagsTest, EnterFiresOncePerPressOrOnEveryRepeat) {
  run("[setonpush key=13 label=enter]");
  // The label alone is looked for in the file the tag stands in.
  EXPECT_EQ(orvenda->pushHandlers[13].attributes.get("file"), mainScript);
  press(SDL_SCANCODE_RETURN);
  frame();
  frame();
  EXPECT_EQ(hit(), "enter");
  // Held past the repeat delay: no second run.
  for (int i = 0; i < 5; ++i) frame(200);
  EXPECT_EQ(hit(), "");
  release(SDL_SCANCODE_RETURN);
  frame();

  more("[delonpush key=13]\n[setonpush key=13 keyrepeat=1 label=enter]");
  EXPECT_TRUE(orvenda->pushHandlers.empty());
  press(SDL_SCANCODE_RETURN);
  frame();
  frame();
  EXPECT_EQ(hit(), "enter");
  frame(600);  // the first automatic repeat
  frame();
  EXPECT_EQ(hit(), "enter");
  release(SDL_SCANCODE_RETURN);
  frame();

  more("[delonpush key=13]\n[delonpush key=99]");
  EXPECT_TRUE(orvenda->repeatPushHandlers.empty());
  tap(SDL_SCANCODE_RETURN);
  frame();
  EXPECT_EQ(hit(), "");
}

TEST_F(EventTagsTest, TheTwelveSlotsAreSetAndRemoved) {
  const char* words[] = {"automodein", "automodeout", "commandskipin", "commandskipout",
                         "controlskipin", "controlskipout", "hidein", "hideout",
                         "backlogin", "backlogout", "windowbutton", "dirchg"};
  std::string set;
  for (const char* w : words) set += std::string("[seton") + w + " label=a x=" + w + "]\n";
  run(set);
  for (int i = 0; i < COrvenda::EVENT_SLOT_COUNT; ++i) {
    const CScriptBlock& slot = orvenda->eventBlocks[static_cast<size_t>(i)];
    EXPECT_EQ(slot.name, std::string("seton") + words[i]);
    EXPECT_EQ(slot.attributes.get("x"), words[i]);
    EXPECT_EQ(slot.attributes.get("file"), mainScript);
  }
  // Switching auto mode on runs its slot: a jump to *a.
  orvenda->setAutoMode(true, true);
  frame();
  EXPECT_EQ(hit(), "a");
  orvenda->setAutoMode(false, true);
  frame();
  hit();

  std::string removed;
  for (const char* w : words) removed += std::string("[delon") + w + "]\n";
  more(removed);
  for (const CScriptBlock& slot : orvenda->eventBlocks) EXPECT_TRUE(slot.name.empty());
  orvenda->setAutoMode(true, true);
  frame();
  EXPECT_EQ(hit(), "");
}

TEST_F(EventTagsTest, SoundFinishOnTheMusicAndOnAChannel) {
  // No music yet: the handler is offered to an id that names no sound.
  run("[setonsoundfinish label=done]\n[splay file=tune loop=0]");
  auto music = sounds.factory->last();
  ASSERT_TRUE(music);
  music->end();
  frame();
  EXPECT_EQ(hit(), "");

  more("[setonsoundfinish label=done]");
  music->end();
  frame();
  EXPECT_EQ(hit(), "done");

  more("[seplay id=ch file=bell]\n[setonsoundfinish id=ch label=a]\n[setonsoundfinish id=none label=done]");
  auto bell = sounds.factory->last();
  ASSERT_NE(bell, music);
  bell->end();
  frame();
  EXPECT_EQ(hit(), "a");

  // Removed again: the end runs nothing.
  more("[splay file=tune2 loop=0]\n[setonsoundfinish label=done]\n[delonsoundfinish]\n"
       "[seplay id=ch2 file=bell2]\n[setonsoundfinish id=ch2 label=a]\n[delonsoundfinish id=ch2]");
  const auto& players = sounds.factory->players;
  ASSERT_GE(players.size(), 4u);
  players[players.size() - 2]->end();
  players[players.size() - 1]->end();
  frame();
  EXPECT_EQ(hit(), "");
}

}  // namespace
