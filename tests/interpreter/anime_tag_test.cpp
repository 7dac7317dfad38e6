// [anime] as scripts use it on the windowless stage: frames shown on the
// captured screen as the fake clock runs, the centre a frame turns about,
// what the save data remembers, the lines failures leave, and the surface
// cache's references over a layer's whole life.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/animation_layer.h"
#include "display/orvenda_layer.h"
#include "graphics/stage.h"
#include "graphics/surface_manager.h"
#include "layer_scenario.h"

namespace {

class AnimeTagTest : public LayerScenario {
 protected:
  void SetUp() override {
    LayerScenario::SetUp();
    writeRgb("f1.png", 8, 6, {0x11, 0x11, 0x11});
    writeRgb("f2.png", 8, 6, {0x22, 0x22, 0x22});
    writeRgb("f3.png", 8, 6, {0x33, 0x33, 0x33});
    writeRgb("bar.png", 8, 2, {0x44, 0x44, 0x44});
  }
  std::string file(const std::string& name) { return "file=\"" + path(name) + "\""; }
  std::shared_ptr<CAnimationLayer> animation(const std::string& id, bool back = false) {
    auto node = layer(id);
    if (!node) return nullptr;
    return std::dynamic_pointer_cast<CAnimationLayer>(back ? node->getBackContent() : node->getFrontContent());
  }
  // The screen at (x, y) `at` ms after the tags ran.
  uint32_t screenAt(uint32_t at, int x = 1, int y = 1) {
    now = tagTime + at;
    return screen(x, y);
  }
  void runTags(const std::string& lines) {
    run(lines);
    tagTime = now;
  }
  uint32_t tagTime = 0;
};

TEST_F(AnimeTagTest, FramesShowInTurnAndLoopAfterFlip) {
  runTags("[anime id=eyes mode=init " + file("f1.png") + "]\n[anime id=eyes mode=add time=100 " + file("f2.png") +
          "]\n[anime id=eyes mode=add time=200 " + file("f3.png") + "]\n[anime id=eyes mode=end time=300]\n[flip]");
  EXPECT_TRUE(takeLines().empty());
  const std::pair<uint32_t, uint32_t> steps[] = {{0, 0x111111}, {99, 0x111111}, {100, 0x222222}, {250, 0x333333},
                                                 {300, 0x111111}, {1150, 0x333333}};
  for (const auto& [at, colour] : steps) EXPECT_EQ(screenAt(at), colour) << at;
  EXPECT_EQ(animation("eyes")->getStartTime(), tagTime + 900);
  // A changing picture keeps the layer busy, so a transition over it
  // redraws.
  EXPECT_TRUE(layer("eyes")->isBusy());
}

TEST_F(AnimeTagTest, AnimationsWithoutEndRunOutAndEndAtZeroShowsNothing) {
  runTags("[anime id=a mode=init " + file("f1.png") + "]\n[anime id=a mode=add time=100 " + file("f2.png") +
          "]\n[anime id=a mode=add time=200 " + file("f3.png") + "]\n[flip]");
  EXPECT_EQ(screenAt(150), 0x222222u);
  EXPECT_EQ(screenAt(200), 0u);
  EXPECT_EQ(screenAt(100000), 0u);
  more("[anime id=a mode=end time=0]\n[flip]");
  EXPECT_TRUE(takeLines().empty()) << "end needs no file";
  EXPECT_EQ(screenAt(100000), 0u);
  EXPECT_EQ(animation("a")->getFrames().count(0), 1u);
  EXPECT_FALSE(animation("a")->getFrames().at(0));
}

TEST_F(AnimeTagTest, AFrameTurnsAboutItsCentreUnlessAnchored) {
  // An 8 x 2 bar at (10, 10): turned a quarter about (14, 11) it stands
  // upright over x 13..14, y 7..14. (A frame shows only until the next
  // entry: the loop point keeps this one.)
  runTags("[anime id=r mode=init left=10 top=10 rotate=90 " + file("bar.png") +
          "]\n[anime id=r mode=end time=1000]\n[flip]");
  // Turned pictures are filtered: a level off at most.
  EXPECT_NEAR(static_cast<int>(screenAt(0, 13, 8) & 0xFF), 0x44, 2);
  EXPECT_NEAR(static_cast<int>(screenAt(0, 14, 13) & 0xFF), 0x44, 2);
  EXPECT_EQ(screenAt(0, 10, 10), 0u);
  EXPECT_EQ(screenAt(0, 17, 11), 0u);
  auto frame = animation("r")->getFrames().at(0);
  EXPECT_EQ(frame->getOriginX(), 4);
  EXPECT_EQ(frame->getOriginY(), 1);
  more("[anime id=r mode=init anchorx=0 anchory=0 " + file("bar.png") + "]");
  frame = animation("r", true)->getFrames().at(0);
  EXPECT_EQ(frame->getOriginX(), 0);
  EXPECT_EQ(frame->getOriginY(), 0);
}

TEST_F(AnimeTagTest, TheSaveDataRemembersInitAloneThenEveryLaterTag) {
  run("[anime id=x mode=init " + file("f1.png") + "]\n[anime id=x mode=add time=100 " + file("f2.png") +
      " economize=1]\n[anime id=x mode=end time=200]\n[anime id=x mode=other " + file("f3.png") + "]");
  EXPECT_EQ(records("x"), (std::vector<std::string>{"anime", "anime", "anime", "anime"}));
  EXPECT_EQ(orvenda->saveData->layerTags["x"][2].attributes.get("time"), "200");
  more("[anime id=x mode=init " + file("f2.png") + "]");
  ASSERT_EQ(records("x"), (std::vector<std::string>{"anime"}));
  EXPECT_EQ(orvenda->saveData->layerTags["x"][0].attributes.get("file"), path("f2.png"));
  // A replay (a load) records nothing.
  CScriptBlock add("anime", 1);
  add.attributes.set("id", "x");
  add.attributes.set("mode", "add");
  add.attributes.set("time", "50");
  add.attributes.set("file", path("f3.png"));
  orvenda->dispatchTag(add, true);
  EXPECT_EQ(records("x").size(), 1u);
  EXPECT_EQ(animation("x", true)->getFrames().size(), 2u);
}

TEST_F(AnimeTagTest, FailuresAreLoggedAndChangeAndRecordNothing) {
  run("[anime id=x mode=init " + file("f1.png") + "]");
  const std::string missing = path("missing.png");
  struct Case {
    std::string tag;
    std::string line;
  };
  const Case cases[] = {
      {"[anime id=x mode=add time=10 file=\"" + missing + "\"]",
       "[anime file=\"" + missing + "\"] 指定されたファイルは見つからないか、非対応形式です。 (The file is not there, or is of a kind the engine cannot read: check its name and folder.)"},
      {"[anime id=x mode=add time=10 " + file("f2.png") + " mask=\"" + missing + "\"]",
       "[anime mask=\"" + missing + "\"] 指定されたファイルは見つからないか、非対応形式です。 (The file is not there, or is of a kind the engine cannot read: check its name and folder.)"},
      {"[anime id=nothing mode=add time=10 " + file("f2.png") + "]",
       "[anime id=\"nothing\"] 指定されたアニメーションが見つかりません。 (No animation has this id.)"},
      {"[anime id=nothing mode=end time=10]", "[anime id=\"nothing\"] 指定されたアニメーションが見つかりません。 (No animation has this id.)"},
      {"[anime id=\"\" mode=init " + file("f2.png") + "]", "[anime id=\"\"] レイヤー名が指定されていません。 (The tag needs the layer's id.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    more(c.tag);
    EXPECT_EQ(takeLines(), std::vector<std::string>{c.line});
    EXPECT_EQ(records("x").size(), 1u);
    EXPECT_TRUE(records("nothing").empty());
    EXPECT_EQ(animation("x", true)->getFrames().size(), 1u);
    // Whatever was taken from the cache went back.
    EXPECT_EQ(cacheCount("f2.png"), 0);
  }
  // A layer that is no animation is no place for frames either.
  more("[lyc id=pic " + file("a.png") + "]\n[anime id=pic mode=add time=5 " + file("f2.png") + "]");
  EXPECT_EQ(takeLines(), std::vector<std::string>{"[anime id=\"pic\"] 指定されたアニメーションが見つかりません。 (No animation has this id.)"});
  EXPECT_EQ(cacheCount("f2.png"), 0);
}

TEST_F(AnimeTagTest, EveryPictureGoesBackToTheCacheExactlyOnce) {
  run("[anime id=x mode=init " + file("f1.png") + " mask=\"" + path("mask.png") + "\"]\n[anime id=x mode=add time=100 " +
      file("f2.png") + "]\n[lyprop id=x left=3]\n[flip]");
  EXPECT_EQ(cacheCount("f1.png"), 1);
  EXPECT_EQ(cacheCount("mask.png"), 1);
  EXPECT_EQ(cacheCount("f2.png"), 1);
  // The back side is a copy that shares the front's frames; a frame it
  // replaces still shows on the front.
  more("[anime id=x mode=add time=100 " + file("f3.png") + "]\n[anime id=x mode=add time=200 " + file("f3.png") + "]");
  EXPECT_EQ(cacheCount("f2.png"), 1);
  EXPECT_EQ(cacheCount("f3.png"), 2);
  // A frame replaced before anyone showed it goes back at once.
  more("[anime id=x mode=add time=200 " + file("f2.png") + "]");
  EXPECT_EQ(cacheCount("f3.png"), 1);
  EXPECT_EQ(cacheCount("f2.png"), 2);
  more("[lydel id=x]");
  // Still on the screen until the flip.
  EXPECT_EQ(cacheCount("f1.png"), 1);
  more("[flip]");
  for (const char* name : {"f1.png", "mask.png", "f2.png", "f3.png"}) EXPECT_EQ(cacheCount(name), 0) << name;
}

TEST_F(AnimeTagTest, ADebugSkipEndsWithTheAnimationRebuiltFromItsRecords) {
  // While skipping, the animation only holds its place; the end of the skip
  // rebuilds the scene from the records, so the pictures are loaded then,
  // and the skipped script's "t." values stay.
  ASSERT_FALSE(boot(script("skip.iet", "[anime id=x mode=init " + file("f1.png") + "]\n[anime id=x mode=add time=5 " +
                                           file("f2.png") + "]\n[var name=t.x data=1]\n[stop]\n")));
  orvenda->setDebugSkipTarget(99);
  frame();
  ASSERT_TRUE(layer("x"));
  EXPECT_EQ(records("x"), (std::vector<std::string>{"anime", "anime"}));
  EXPECT_GE(cacheCount("f1.png"), 1);
  EXPECT_EQ(orvenda->variables->getInt("t.x"), 1);
}

TEST_F(AnimeTagTest, AnAnimationInsideAGroupDrawnAsOnePictureStillMoves) {
  runTags("[anime id=g.e mode=init " + file("f1.png") + "]\n[anime id=g.e mode=add time=100 " + file("f2.png") +
          "]\n[anime id=g.e mode=end time=200]\n[lyprop id=g intermediate_render=1]\n[flip]");
  ASSERT_TRUE(takeLines().empty());
  // The group's picture rounds a level or so away.
  const auto grey = [&] { return static_cast<int>(screen(1, 1) & 0xFF); };
  now = tagTime + 10;
  orvenda->stage->update();
  EXPECT_NEAR(grey(), 0x11, 2);
  now = tagTime + 120;
  orvenda->stage->update();
  EXPECT_NEAR(grey(), 0x22, 2);
}

}  // namespace
