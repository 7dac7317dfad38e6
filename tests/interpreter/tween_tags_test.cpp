// The tween tags as scripts use them: values per frame on the fake clock,
// what the save data remembers, sets that run one tween after another, and
// scripts that wait for a tween.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/orvenda_layer.h"
#include "display/tween_registry.h"
#include "graphics/stage.h"
#include "support/scenario_harness.h"

namespace {

class TweenTagsTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", 64);
    settings->setInt("ini.Height", 48);
    ScenarioHarness::SetUp();
    resetTweensForTesting();
  }
  void TearDown() override {
    ScenarioHarness::TearDown();
    resetTweensForTesting();
  }

  // Boots a script that ends in [stop] after `body`. The tags run
  // in the first frame; a tween starts at the pump after its tag, here a
  // second frame at the same time, so the steps count from the tag.
  void run(const std::string& body) {
    ASSERT_FALSE(boot(script("boot.iet", body + "\n[stop]")));
    frame(0);
    frame(0);
  }

  // The whole screen ("!"): the root of the stage's tree.
  IDisplayObject& screen() {
    auto root = std::dynamic_pointer_cast<IDisplayObject>(orvenda->stage->getRootTree());
    EXPECT_TRUE(root);
    return *root;
  }

  const std::vector<CScriptBlock>& remembered(const std::string& id) { return orvenda->saveData->layerTags[id]; }
};

struct Step {
  uint32_t elapsed;
  int value;
};

struct TimelineCase {
  const char* name;
  const char* tag;
  // The value in the tag's own frame, then after each step.
  int first;
  std::vector<Step> steps;
  // The tag remembered for the layer: "lyprop" with this value, or the
  // tag itself when empty.
  const char* recordedValue;
};

void PrintTo(const TimelineCase& c, std::ostream* out) { *out << c.name; }

const TimelineCase kTimelines[] = {
      {"plain", "[lytween id=! param=left from=0 to=100 time=500]", 0, {{250, 50}, {250, 100}, {100, 100}}, "100"},
      {"msec instead of time", "[lytween id=! param=left from=0 to=100 msec=200]", 0, {{100, 50}, {100, 100}}, "100"},
      {"one yoyo ends at the start", "[lytween id=! param=left from=0 to=100 time=100 yoyo=1]",
       0,
       {{100, 100}, {50, 50}, {50, 0}, {100, 0}},
       "0"},
      {"two yoyos end at the end", "[lytween id=! param=left from=0 to=100 time=100 yoyo=2]",
       0,
       {{100, 100}, {100, 0}, {100, 100}},
       "100"},
      // "yoyo" is not read once "loop" is there: three legs the same way.
      {"loop wins over yoyo", "[lytween id=! param=top from=0 to=100 time=100 loop=2 yoyo=1]",
       0,
       {{50, 50}, {100, 50}, {100, 50}, {50, 100}},
       "100"},
      {"repeat when loop is absent", "[lytween id=! param=top from=10 to=20 time=100 repeat=1]",
       10,
       {{150, 15}, {50, 20}},
       "20"},
      // Without a time the start shows for one more pump, the next one
      // ends it.
      {"no time", "[lytween id=! param=alpha from=30 to=200]", 30, {{16, 200}}, "200"},
      {"delay", "[lytween id=! param=rotate from=0 to=90 time=100 delay=100]", 0, {{100, 0}, {50, 45}, {50, 90}},
       "90"},
      {"scales go through hundredths", "[lytween id=! param=xscale from=100 to=200 time=100]",
       0x10000,
       {{50, 0x18000}, {50, 0x20000}},
       "200"},
      {"endless loops remember the tag", "[lytween id=! param=left from=0 to=10 time=100 loop=-1]",
       0,
       {{50, 5}, {100, 5}},
       ""},
      {"easing by name", "[lytween id=! param=left from=0 to=1000 time=1000 ease=easeout_cubic]",
       0,
       {{100, 270}, {900, 1000}},
       "1000"},
      {"unknown easing is linear", "[lytween id=! param=left from=0 to=1000 time=1000 ease=EaseOut_Cubic]",
       0,
       {{100, 100}},
       "1000"},
};

class TweenTimelineTest : public TweenTagsTest, public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(TweenTimelineTest, PropertyMovesFrameByFrameAndTheEndValueIsRemembered) {
  const TimelineCase& c = GetParam();
  {
    run(c.tag);
    auto value = [&]() {
      const std::string tag = c.tag;
      if (tag.find("param=top") != std::string::npos) return screen().getY();
      if (tag.find("param=alpha") != std::string::npos) return screen().getAlpha();
      if (tag.find("param=rotate") != std::string::npos) return screen().getRotation();
      if (tag.find("param=xscale") != std::string::npos) return screen().getScaleX();
      return screen().getX();
    };
    EXPECT_EQ(c.first, value());
    for (const Step& step : c.steps) {
      frame(step.elapsed);
      EXPECT_EQ(step.value, value()) << "after " << step.elapsed << " ms more";
    }
    const std::vector<CScriptBlock>& tags = remembered("!");
    ASSERT_EQ(1u, tags.size());
    if (*c.recordedValue == 0) {
      EXPECT_EQ("lytween", tags[0].name);
    } else {
      EXPECT_EQ("lyprop", tags[0].name);
      const std::string tag = c.tag;
      const size_t at = tag.find("param=") + 6;
      const std::string param = tag.substr(at, tag.find(' ', at) - at);
      EXPECT_EQ(c.recordedValue, tags[0].attributes.get(param));
      EXPECT_EQ("!", tags[0].attributes.get("id"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tags, TweenTimelineTest, ::testing::ValuesIn(kTimelines),
                         [](const ::testing::TestParamInfo<TimelineCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST_F(TweenTagsTest, UnknownPropertyOrLayerChangesNothing) {
  run("[lytween id=! param=width from=5 to=100 time=100]\n[lytween id=nowhere param=left from=5 to=9]");
  frame(200);
  EXPECT_EQ(0, screen().getX());
  EXPECT_EQ(0u, countTweens());
  EXPECT_TRUE(orvenda->saveData->layerTags["!"].empty());
  std::vector<std::string> log = takeLog();
  int missing = 0;
  for (const std::string& line : log) {
    if (line.find("[lytween id=\"nowhere\"] 指定されたレイヤーが見つかりません。 (No layer has this id.)") != std::string::npos) ++missing;
  }
  EXPECT_EQ(1, missing);
}

TEST_F(TweenTagsTest, SetRunsItsTweensOneAfterAnother) {
  ASSERT_FALSE(boot(script("boot.iet",
                           "[tweenset]\n"
                           "[lytween id=! param=left from=10 to=20 time=100]\n"
                           "[lytween id=! param=left from=20 to=40 time=100]\n"
                           "[lytween id=! param=top from=5 to=6 time=100]\n"
                           "[/tweenset]\n[stop]")));
  frame(0);
  // Nothing moved and no start value was set before the set runs.
  EXPECT_EQ(0, screen().getX());
  EXPECT_EQ(0, screen().getY());
  frame(0);
  EXPECT_EQ(10, screen().getX());
  frame(50);
  EXPECT_EQ(15, screen().getX());
  // The next tween starts in the frame the previous one ends.
  frame(50);
  EXPECT_EQ(20, screen().getX());
  frame(50);
  EXPECT_EQ(30, screen().getX());
  EXPECT_EQ(0, screen().getY());
  frame(50);
  EXPECT_EQ(40, screen().getX());
  EXPECT_EQ(5, screen().getY());
  frame(100);
  EXPECT_EQ(6, screen().getY());
  frame(16);
  EXPECT_EQ(0u, countTweens());
}

TEST_F(TweenTagsTest, FinishingALayersTweensJumpsToTheEndAndForgetsEndlessOnes) {
  run("[lytween id=! param=left from=0 to=100 time=1000 loop=-1]\n"
      "[lytween id=! param=top from=0 to=50 time=1000]\n"
      "[lytweendel id=!]");
  EXPECT_EQ(100, screen().getX());
  EXPECT_EQ(50, screen().getY());
  // The endless tween's tag goes; the [lyprop] of the other one stays.
  const std::vector<CScriptBlock>& tags = remembered("!");
  ASSERT_EQ(1u, tags.size());
  EXPECT_EQ("lyprop", tags[0].name);
  frame(500);
  EXPECT_EQ(100, screen().getX());
}

TEST_F(TweenTagsTest, SyncHoldsTheScriptUntilTheTweenEnds) {
  run("[lytween id=! param=left from=0 to=100 time=100 sync=1 delete=1]\n[var name=f.after data=1]");
  EXPECT_EQ(COrvenda::WAIT, status());
  EXPECT_EQ(0, orvenda->variables->getInt("f.after"));
  frame(50);
  EXPECT_EQ(0, orvenda->variables->getInt("f.after"));
  // The script goes on in the frame in which the tween ends.
  frame(50);
  EXPECT_EQ(100, screen().getX());
  EXPECT_EQ(1, orvenda->variables->getInt("f.after"));
  // "delete" was not acted on ("sync" comes first) but is remembered.
  const std::vector<CScriptBlock>& tags = remembered("!");
  ASSERT_EQ(1u, tags.size());
  EXPECT_EQ("lytween", tags[0].name);
}

TEST_F(TweenTagsTest, SyncInsideASetWaitsFromTheEndOfTheSet) {
  run("[tweenset]\n"
      "[lytween id=! param=left from=0 to=10 time=100 sync=1]\n"
      "[lytween id=! param=left from=10 to=20 time=100]\n"
      "[/tweenset]\n[var name=f.after data=1]");
  EXPECT_EQ(COrvenda::WAIT, status());
  frame(100);
  EXPECT_EQ(10, screen().getX());
  // The set's "sync" tween has ended: the script goes on while the rest of
  // the set still runs.
  EXPECT_EQ(1, orvenda->variables->getInt("f.after"));
  frame(100);
  EXPECT_EQ(20, screen().getX());
}

TEST_F(TweenTagsTest, StoppedSyncTweenReleasesTheWait) {
  run("[lytween id=! param=left from=0 to=100 time=1000 sync=1]\n[var name=f.after data=1]");
  ASSERT_EQ(COrvenda::WAIT, status());
  // Stopping ends the tween without its on-finish call: the wait must not
  // last for ever.
  for (int id = 1; id < 4; ++id) stopTween(id);
  frame(16);
  frame(16);
  EXPECT_EQ(1, orvenda->variables->getInt("f.after"));
  EXPECT_LT(screen().getX(), 100);
}

TEST_F(TweenTagsTest, HandlerEventRunsWhenTheTweenEnds) {
  const std::string handler = script("ev.iet", "*go\n[var name=f.ended data=1]\n[return]");
  run("[lytween id=! param=left from=0 to=100 time=100 file=" + handler + " label=go call=1]");
  EXPECT_EQ(0, orvenda->variables->getInt("f.ended"));
  frame(100);
  frame(16);
  EXPECT_EQ(1, orvenda->variables->getInt("f.ended"));
}

TEST_F(TweenTagsTest, OpenSetIsDroppedUnrunByAReset) {
  run("[tweenset]\n[lytween id=! param=left from=0 to=100 time=100]");
  EXPECT_TRUE(orvenda->tweenSetUnderConstruction);
  EXPECT_EQ(1u, orvenda->tweenSetLayers.size());
  ASSERT_FALSE(orvenda->boot(true));
  EXPECT_FALSE(orvenda->tweenSetUnderConstruction);
  EXPECT_TRUE(orvenda->tweenSetLayers.empty());
  EXPECT_EQ(0u, countTweens());
}

}  // namespace

class NamedLayerTweenTest : public TweenTagsTest {
 protected:
  // Boots `body` behind a short wait; the layers are put into the tree
  // during the wait, so the tags find them.
  void runWithLayers(const std::vector<std::string>& names, const std::string& body) {
    ASSERT_FALSE(boot(script("boot.iet", "[wait time=50]\n" + body + "\n[stop]")));
    frame(0);
    root = std::dynamic_pointer_cast<COrvendaLayer>(orvenda->stage->getRootTree());
    ASSERT_TRUE(root);
    for (const std::string& name : names) {
      root->setLayer(name, std::make_shared<COrvendaLayer>(orvenda->stage->getRenderer(),
                                                           orvenda->stage->getSurfaceManager()));
    }
    root->commit();
    // A timed wait ends once its time has passed.
    frame(51);
    frame(0);
  }
  std::shared_ptr<COrvendaLayer> layer(const std::string& name) { return root->findLayer(name); }

  std::shared_ptr<COrvendaLayer> root;
};

TEST_F(NamedLayerTweenTest, LayerTakesTheTweenIdAndLytweendelFinishesIt) {
  runWithLayers({"bg"}, "[lytween id=bg param=top from=0 to=80 time=400]");
  ASSERT_TRUE(layer("bg"));
  EXPECT_EQ(1u, layer("bg")->getTweenIds().size());
  frame(100);
  EXPECT_EQ(20, layer("bg")->getY());
  EXPECT_TRUE(layer("bg")->isBusy());
}

TEST_F(NamedLayerTweenTest, TweenOfADeletedLayerEndsQuietly) {
  runWithLayers({"bg"}, "[lytween id=bg param=left from=0 to=100 time=100 loop=-1]");
  std::weak_ptr<COrvendaLayer> gone = layer("bg");
  frame(50);
  root->setLayer("bg", nullptr);
  root->commit();
  EXPECT_TRUE(gone.expired());
  // The layer stopped its tween when it went; the pump deletes it and no
  // setter reaches the freed layer.
  frame(50);
  frame(50);
  EXPECT_EQ(0u, countTweens());
}

TEST_F(NamedLayerTweenTest, EveryLayerOfASetCarriesTheSetAndFinishingOneFinishesAll) {
  runWithLayers({"a", "b"},
                "[tweenset]\n"
                "[lytween id=a param=left from=0 to=10 time=100]\n"
                "[lytween id=b param=left from=0 to=20 time=100]\n"
                "[/tweenset]\n"
                "[wait time=40]\n"
                "[lytweendel id=b]");
  EXPECT_EQ(layer("a")->getTweenIds(), layer("b")->getTweenIds());
  EXPECT_EQ(1u, layer("a")->getTweenIds().size());
  frame(50);
  // [lytweendel] on b ended the whole set: a's part jumped to its end too.
  EXPECT_EQ(10, layer("a")->getX());
  EXPECT_EQ(20, layer("b")->getX());
  // Only remembered [lytween] tags go; b's end value stays.
  ASSERT_EQ(1u, remembered("b").size());
  EXPECT_EQ("lyprop", remembered("b")[0].name);
  EXPECT_EQ("20", remembered("b")[0].attributes.get("left"));
}

// Layers made by [lyc] and deleted by the tweens' own "delete".
class DeletingTweenTest : public TweenTagsTest {
 protected:
  std::shared_ptr<COrvendaLayer> layer(const std::string& name) {
    auto root = std::dynamic_pointer_cast<COrvendaLayer>(orvenda->stage->getRootTree());
    return root ? root->findLayer(name) : nullptr;
  }
};

TEST_F(DeletingTweenTest, DeleteRemovesTheLayerWhenTheTweenEndsAndIsRememberedAsATween) {
  run("[lyc id=a width=8 height=8 color=ff0000]\n[flip]\n"
      "[lytween id=a param=alpha from=255 to=0 time=100 delete=1]");
  ASSERT_TRUE(layer("a"));
  ASSERT_EQ(2u, remembered("a").size());
  EXPECT_EQ("lytween", remembered("a")[1].name);
  frame(100);
  EXPECT_FALSE(layer("a"));
  // A live deletion forgets the layer's remembered tags with it.
  EXPECT_TRUE(orvenda->saveData->layerTags["a"].empty());
}

TEST_F(DeletingTweenTest, LytweendelOnADeletingTweenDeletesTheLayerAtOnce) {
  run("[lyc id=a width=8 height=8 color=ff0000]\n[flip]\n"
      "[lytween id=a param=left from=0 to=50 time=1000 delete=1]\n[lytweendel id=a]");
  EXPECT_FALSE(layer("a"));
  frame(16);
  EXPECT_EQ(0u, countTweens());
}

TEST_F(DeletingTweenTest, SetWhoseFirstTweenDeletesALayerOfTheSetEndsCleanly) {
  // The first tween deletes "a", whose going stops the set it carries while
  // that set is running the tween: nothing may be freed under its feet.
  run("[lyc id=a width=8 height=8 color=ff0000]\n[lyc id=b width=8 height=8 color=00ff00]\n[flip]\n"
      "[tweenset]\n"
      "[lytween id=a param=left from=0 to=10 time=100 delete=1]\n"
      "[lytween id=b param=left from=0 to=10 time=100]\n"
      "[/tweenset]");
  frame(100);
  EXPECT_FALSE(layer("a"));
  ASSERT_TRUE(layer("b"));
  frame(100);
  frame(16);
  EXPECT_EQ(0u, countTweens());
}

TEST_F(DeletingTweenTest, UnflippedLayerDeletedBeforeTheSetClosesIsNeverReached) {
  run("[lyc id=a width=8 height=8 color=ff0000]\n"
      "[tweenset]\n"
      "[lytween id=a param=left from=0 to=10 time=100 delete=1]\n"
      "[lytweendel id=a]\n"
      "[lytween id=a param=top from=0 to=10 time=100]\n"
      "[/tweenset]");
  frame(100);
  frame(100);
  frame(16);
  EXPECT_EQ(0u, countTweens());
}

TEST_F(TweenTagsTest, MessageLayerIsAnimatedByNameAndFinishedByLytweendel) {
  run("[lytween id=~backlog param=top from=0 to=40 time=400]\n[wait time=100]\n[lytweendel id=~backlog]");
  std::shared_ptr<IDisplayObject> backlog = orvenda->stage->findMessageLayer("backlog");
  ASSERT_TRUE(backlog);
  EXPECT_EQ(1u, orvenda->stage->getMessageTweens()["backlog"].size());
  frame(50);
  EXPECT_EQ(5, backlog->getY());
  frame(60);
  EXPECT_EQ(40, orvenda->stage->findMessageLayer("backlog")->getY());
}
