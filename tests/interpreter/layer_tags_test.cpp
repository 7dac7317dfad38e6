// The layer tags as scripts use them, on the windowless stage: [lyc] from
// images and plain colours, [lyprop] on layers, the whole tree and message
// layers, [lydel] and [flip], the lines bad input leaves, and what the save
// data remembers. Pictures are written through libpng and checked on the
// captured screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/orvenda_layer.h"
#include "graphics/picture_budget.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "layer_scenario.h"

namespace {

using LayerTagsTest = LayerScenario;

TEST_F(LayerTagsTest, LycMakesBitmapLayersShownAfterFlip) {
  struct Case {
    const char* what;
    std::string tag;
    int width, height;
    ISurface::PIXEL_BITS bits;
    uint32_t pixel;  // the surface's word at (0, 0)
  };
  const Case cases[] = {
      {"image", "file=\"" + path("a.png") + "\"", 8, 6, ISurface::PIXEL_BITS_24, 0xFF102030},
      {"six digits", "file=missing width=10 height=6 color=FF0000", 10, 6, ISurface::PIXEL_BITS_24, 0x00FF0000},
      {"eight digits", "file=missing width=10 height=6 color=80FF0000", 10, 6, ISurface::PIXEL_BITS_32, 0x80FF0000},
      {"0x and six digits", "file=missing width=10 height=6 color=0xFF0000", 10, 6, ISurface::PIXEL_BITS_32,
       0x00FF0000},
      // A backdrop far larger than the screen, turned or scrolled across,
      // and the longest side a picture may have: a plain colour of any
      // size the picture budget holds is made.
      {"a backdrop of many screens", "file=missing width=1700 height=1700 color=FF0000", 1700, 1700,
       ISurface::PIXEL_BITS_24, 0x00FF0000},
      {"the longest side", "file=missing width=16384 height=2 color=80FF0000", 16384, 2, ISurface::PIXEL_BITS_32,
       0x80FF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run("[lyc id=bg " + c.tag + "]");
    EXPECT_TRUE(takeLines().empty());
    auto bg = layer("bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->getKind(), CLayerSet::KIND_LAYER);
    ASSERT_TRUE(bg->getSurface());
    EXPECT_EQ(bg->getSurface()->getWidth(), c.width);
    EXPECT_EQ(bg->getSurface()->getPixelBits(), c.bits);
    EXPECT_EQ(word(*bg->getSurface(), 0, 0) & (c.bits == ISurface::PIXEL_BITS_24 ? 0xFFFFFFu : ~0u),
              c.pixel & (c.bits == ISurface::PIXEL_BITS_24 ? 0xFFFFFFu : ~0u));
    EXPECT_EQ(bg->getOriginX(), c.width / 2);
    EXPECT_EQ(bg->getOriginY(), c.height / 2);
    EXPECT_EQ(bg->getX(), 0);
    EXPECT_EQ(records("bg"), (std::vector<std::string>{"lyc"}));
    // Prepared on the back side: the screen changes with [flip].
    more("[lydel id=bg]\n[flip]");
  }
  run("[lyc id=bg file=\"" + path("a.png") + "\"]");
  EXPECT_EQ(screen(1, 1), 0u) << "not shown before [flip]";
  more("[flip]");
  EXPECT_EQ(screen(1, 1), 0x102030u);
  EXPECT_EQ(screen(8, 1), 0u);
}

TEST_F(LayerTagsTest, LycPathsMakeGroupsButNeverGoThroughABitmapLayer) {
  run("[lyc id=menu.ok file=\"" + path("a.png") + "\"]");
  auto menu = layer("menu");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->getKind(), CLayerSet::KIND_GROUP);
  ASSERT_TRUE(layer("menu.ok"));
  more("[lyc id=pic file=\"" + path("a.png") + "\"]\n[lyc id=pic.ok file=\"" + path("b.png") + "\"]");
  EXPECT_FALSE(layer("pic.ok"));
  // The refused node gave its picture back, and nothing is remembered that
  // a load could make later.
  EXPECT_EQ(cacheCount("b.png"), 0);
  EXPECT_EQ(orvenda->saveData->layerTags.count("pic.ok"), 0u);
}

TEST_F(LayerTagsTest, ASecondLycReplacesTheLayerAndForgetsWhatWasRememberedBelowIt) {
  // m is a group made on the way to m.x; then a layer of its own replaces it.
  run("[lyc id=m.x file=\"" + path("a.png") + "\"]\n[lyprop id=m left=5]\n[lyprop id=m.x top=3]\n"
      "[lyedit id=m.x mode=negative]");
  EXPECT_EQ(records("m"), (std::vector<std::string>{"lyprop"}));
  EXPECT_EQ(records("m.x"), (std::vector<std::string>{"lyc", "lyprop", "lyedit"}));
  more("[lyc id=m file=\"" + path("b.png") + "\"]");
  EXPECT_EQ(records("m"), (std::vector<std::string>{"lyc"}));
  EXPECT_EQ(orvenda->saveData->layerTags.count("m.x"), 0u);
  EXPECT_FALSE(layer("m.x"));
}

TEST_F(LayerTagsTest, LypropMergesAndAddressesTheTreeAndMessageLayers) {
  run("[lyc id=bg file=\"" + path("a.png") + "\"]\n[lyprop id=bg left=100 top=20]\n[lyprop id=bg left=150]");
  auto bg = layer("bg");
  ASSERT_TRUE(bg);
  const auto& list = orvenda->saveData->layerTags["bg"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].attributes.get("left"), "150");
  EXPECT_EQ(list[1].attributes.get("top"), "20");

  more("[lyprop id=! alpha=128]");
  EXPECT_EQ(orvenda->stageRoot()->getBaseAlpha(), 128);
  // The default message layer has the empty name: "~" alone names it.
  more("[lyprop id=~ left=10]");
  ASSERT_TRUE(orvenda->stage->findMessageLayer(""));
  EXPECT_EQ(orvenda->stage->findMessageLayer("")->getX(), 10);
  EXPECT_EQ(orvenda->saveData->layerTags["~"].size(), 1u);

  more("[lyprop id=bg draggable=1 dragarea=1,2,30,40 clickablethreshold=9]");
  EXPECT_TRUE(bg->isDraggable());
  EXPECT_EQ(bg->getClickableThreshold(), 9);
  EXPECT_EQ(bg->getDragArea().getRight(), 30);
  EXPECT_EQ(bg->getDragArea().getWidth(), 30);
  more("[lyprop id=bg dragarea=0,0,799]");
  EXPECT_EQ(bg->getDragArea().getBottom(), 40) << "three parts change nothing";

  more("[lyprop id=nothing left=1]");
  EXPECT_EQ(takeLines(), (std::vector<std::string>{"[lyprop id=\"nothing\"] 指定されたレイヤーが見つかりません。 (No layer has this id.)"}));
  EXPECT_EQ(orvenda->saveData->layerTags.count("nothing"), 0u);
}

TEST_F(LayerTagsTest, IntermediateRenderOnABitmapLayerDropsItsMaskAndGivesItBack) {
  run("[lyc id=bg file=\"" + path("a.png") + "\" mask=\"" + path("mask.png") + "\"]");
  auto bg = layer("bg");
  ASSERT_TRUE(bg && bg->getMaskSurface());
  EXPECT_EQ(cacheCount("mask.png"), 1);
  more("[lyprop id=bg intermediate_render=1]");
  EXPECT_FALSE(bg->getMaskSurface());
  EXPECT_FALSE(bg->getIntermediateLayer());
  EXPECT_EQ(cacheCount("mask.png"), 0);
  // A group takes an intermediate mask; replacing it gives the old one back.
  more("[lyc id=g.a file=\"" + path("a.png") + "\"]\n[lyprop id=g intermediate_render=1 intermediate_render_mask=\"" +
       path("mask.png") + "\"]\n[lyprop id=g intermediate_render=1 intermediate_render_mask=\"" +
       path("mask2.png") + "\"]");
  EXPECT_EQ(cacheCount("mask.png"), 0);
  EXPECT_EQ(cacheCount("mask2.png"), 1);
  more("[lydel id=g]\n[flip]");
  EXPECT_EQ(cacheCount("mask2.png"), 0);
}

TEST_F(LayerTagsTest, LydelRemovesThePathAndEverythingBelowItWithTheirRecords) {
  run("[lyc id=menu.ok file=\"" + path("a.png") + "\"]\n[lyc id=menu.sub.deep file=\"" + path("a.png") +
      "\"]\n[lyprop id=menu.sub left=1]\n[lyc id=menus file=\"" + path("a.png") + "\"]");
  EXPECT_EQ(records("menu.sub.deep"), (std::vector<std::string>{"lyc"}));
  more("[animedel id=menu]");
  EXPECT_FALSE(layer("menu"));
  EXPECT_FALSE(layer("menu.ok"));
  EXPECT_TRUE(layer("menus"));
  EXPECT_EQ(orvenda->saveData->layerTags.count("menu.ok"), 0u);
  EXPECT_EQ(orvenda->saveData->layerTags.count("menu.sub"), 0u);
  EXPECT_EQ(orvenda->saveData->layerTags.count("menu.sub.deep"), 0u);
  EXPECT_EQ(orvenda->saveData->layerTags.count("menus"), 1u);
}

TEST_F(LayerTagsTest, LydelWritesTheCacheLinesWhileDebugging) {
  run("[lyc id=a file=\"" + path("a.png") + "\"]\n[lyc id=b file=\"" + path("b.png") + "\"]");
  takeLines();
  more("[lydel id=none]");
  const std::vector<std::string> lines = takeLines(true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Active(", 0), 0u);
  EXPECT_NE(lines[0].find(path("a.png") + ", " + path("b.png") + ", "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("Cache (", 0), 0u);
  // The engine's debug mode decides ([debug] changes it), not the setting
  // it started from.
  CDynamicVariables::getInstance()->setInt("ini.DebugMode", 0);
  more("[lydel id=none]");
  EXPECT_EQ(takeLines(true).size(), 2u);
}

TEST_F(LayerTagsTest, DuringADebugSkipLycLoadsNothingAndFlipWaits) {
  run("[lyc id=bg file=\"" + path("a.png") + "\"]");
  orvenda->runToIndex = 100;
  more("[lyc id=x file=missing]\n[lyc id=bg file=\"" + path("b.png") + "\"]\n[flip]");
  orvenda->runToIndex = 0;
  // The skip ended at the stop, and its end rebuilt the scene from what the
  // tags remembered, on an empty tree as a load does: the pictures are
  // loaded and shown now, and the layer of a missing picture is not made,
  // as it would not be without the skip.
  EXPECT_FALSE(layer("x"));
  ASSERT_TRUE(layer("bg"));
  EXPECT_TRUE(layer("bg")->getSurface());
  EXPECT_EQ(screen(1, 1), 0xA0B0C0u);
}

TEST_F(LayerTagsTest, BadInputLeavesOneLineAndChangesNothing) {
  // Pictures other tests of the process left, or another part of the game
  // holds: a mebibyte and more, so that the sizes read in mebibytes.
  CSurface elsewhere;
  ASSERT_FALSE(elsewhere.create(512, 600, ISurface::PIXEL_BITS_32, 0));
  run("[lyc id=bg file=\"" + path("a.png") + "\"]\n[flip]");
  takeLines();
  const uint32_t before = screen(1, 1);
  struct Case {
    std::string tag;
    std::string line;
    int64_t pictureBudget = 0;  // 0: the engine's
  };
  const std::string image = "file=\"" + path("a.png") + "\"";
  // Room for less than the layers below, which then say that the budget
  // refused them: kibibytes below a mebibyte, else mebibytes, to a tenth
  // where not whole; what is asked for and held rounded up, the bound
  // rounded down, so that the numbers never read as if the picture fitted.
  // Held by the refused tag's time: what was held before, never shown as
  // more than the bound (a budget of 1000 bytes more is full).
  const int64_t heldBefore = CPictureBudget::held();
  const int64_t tightBudget = heldBefore + 1000;
  const int64_t mebibyte = int64_t{1} << 20;
  const int64_t roomForSixAndAHalf = heldBefore + 13 * mebibyte / 2;
  const auto shown = [](int64_t bytes, bool up) {
    const int64_t unit = bytes < (int64_t{1} << 20) ? 1024 : int64_t{1} << 20;
    const double exact = static_cast<double>(bytes) * 10 / static_cast<double>(unit);
    return std::make_pair(static_cast<int64_t>(up ? std::ceil(exact) : std::floor(exact)), unit);
  };
  const auto text = [](std::pair<int64_t, int64_t> tenthsOfUnit) {
    const auto [tenths, unit] = tenthsOfUnit;
    std::string number = std::to_string(tenths / 10);
    if (tenths % 10 != 0) number += "." + std::to_string(tenths % 10);
    return number + (unit == 1024 ? " KB" : " MB");
  };
  const auto budget = [&](int64_t bound) {
    const auto limit = shown(bound, false);
    auto held = shown(heldBefore, true);
    if (held.first * held.second > limit.first * limit.second) held = limit;
    return text(limit) + "、うち " + text(held) + " 使用中";
  };
  const Case cases[] = {
      {"[lyc " + image + "]", "[lyc id=\"\"] レイヤー名が指定されていません。 (The tag needs the layer's id.)"},
      {"[lyc id=\"\" " + image + "]", "[lyc id=\"\"] レイヤー名が指定されていません。 (The tag needs the layer's id.)"},
      {"[lydel]", "[lydel id=\"\"] レイヤー名が指定されていません。 (The tag needs the layer's id.)"},
      {"[animedel id=\"\"]", "[animedel id=\"\"] レイヤー名が指定されていません。 (The tag needs the layer's id.)"},
      {"[lyprop left=5]", "[lyprop id=\"\"] 指定されたレイヤーが見つかりません。 (No layer has this id.)"},
      {"[lyedit mode=negative]", "[lyedit id=\"\"] 指定されたレイヤーが見つかりません。 (No layer has this id.)"},
      {"[lysave file=x]", "[lysave id=\"\"] 指定されたレイヤーが見つかりません。 (No layer has this id.)"},
      {"[lydrag]", "[lydrag id=\"\"] 指定されたレイヤーが見つかりません。 (No layer has this id.)"},
      {"[lyc id=bg file=missing width=0 height=5 color=FF0000]",
       "[lyc width=\"0\" height=\"5\"] この大きさのレイヤーは作れません。 (A layer of this size cannot be made.)"},
      {"[lyc id=bg file=missing width=-3 height=5 color=FF0000]",
       "[lyc width=\"-3\" height=\"5\"] この大きさのレイヤーは作れません。 (A layer of this size cannot be made.)"},
      {"[lyc id=bg file=missing width=16385 height=5 color=FF0000]",
       "[lyc width=\"16385\" height=\"5\"] この大きさのレイヤーは作れません。 (A layer of this size cannot be made.)"},
      {"[lyc id=bg file=missing width=5 height=16385 color=FF0000]",
       "[lyc width=\"5\" height=\"16385\"] この大きさのレイヤーは作れません。 (A layer of this size cannot be made.)"},
      {"[lyc id=bg file=missing width=32 height=32 color=FF0000]",
       "[lyc color=\"FF0000\"] 画像 (32 x 32, 4 KB) は画像に使えるメモリー (" + budget(tightBudget) +
           ") を超えるため作れません。 (The picture needs more than the memory left for pictures: free layers or use smaller pictures.)",
       tightBudget},
      {"[lyc id=bg file=missing width=1024 height=1792 color=FF0000]",
       "[lyc color=\"FF0000\"] 画像 (1024 x 1792, 7 MB) は画像に使えるメモリー (" +
           budget(roomForSixAndAHalf) + ") を超えるため作れません。 (The picture needs more than the memory left for pictures: free layers or use smaller pictures.)",
       roomForSixAndAHalf},
      {"[lyc id=bg file=missing width=100 height=50]",
       "[lyc file=\"missing\"] 指定されたファイルは見つからないか、非対応形式です。 (The file is not there, or is of a kind the engine cannot read: check its name and folder.)"},
      {"[lyc id=bg " + image + " mask=\"" + path("b.png") + "\"]",
       "[lyc mask=\"" + path("b.png") + "\"] マスク画像が 8 ビットのグレースケールではないため、レイヤーは作られません。 (The mask is not an 8-bit greyscale picture, so the layer is not made: save the mask as 8-bit greyscale.)"},
  };
  const auto recordsBefore = orvenda->saveData->layerTags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    CPictureBudget::setLimitForTesting(c.pictureBudget);
    more(c.tag + "\n[flip]");
    CPictureBudget::setLimitForTesting(0);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{c.line}));
    EXPECT_EQ(screen(1, 1), before);
    EXPECT_EQ(orvenda->saveData->layerTags, recordsBefore);
    ASSERT_TRUE(layer("bg"));
    EXPECT_EQ(layer("bg")->getSurface()->getWidth(), 8);
  }
  // The refused mask and image went back to the cache.
  EXPECT_EQ(cacheCount("b.png"), 0);
  EXPECT_EQ(cacheCount("a.png"), 1);
}

TEST_F(LayerTagsTest, ResetStartsFromAnEmptyTreeWithoutSliders) {
  run("[lyc id=grp.one file=" + path("a.png") + "]\n[lyc id=grp.kid file=" + path("b.png") +
      "]\n[chgmsg id=side layered=1]\n[slider id=vol x=0 y=0 background_path=\"" + path("a.png") +
      "\" controller_path=\"" + path("b.png") + "\" width=1 var_min=0 var_max=10 var_name=level]\n[flip]");
  ASSERT_TRUE(layer("grp.kid"));
  ASSERT_TRUE(layer("side"));
  ASSERT_EQ(1u, orvenda->stage->getSliders().size());
  const auto before = orvenda->stage->getRootTree();

  orvenda->dispatchTag(CScriptBlock("reset", 1), false);
  EXPECT_NE(before, orvenda->stage->getRootTree());
  for (const char* id : {"grp", "grp.one", "grp.kid", "side"}) EXPECT_FALSE(layer(id)) << id;
  EXPECT_TRUE(orvenda->stage->getSliders().empty());
  EXPECT_TRUE(orvenda->saveData->layerTags.empty());
}

}  // namespace
