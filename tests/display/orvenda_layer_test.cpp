// The script layer: property attributes, tween ids and the busy state,
// layer lists, dragging suspension, players (pause, one decode per drawn
// frame) and the surfaces it gives back to the cache.
#include "display/orvenda_layer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display/layer.h"
#include "display/tween_registry.h"
#include "display_fixtures.h"
#include "foundation/dynamic_variables.h"
#include "foundation/timer.h"
#include "graphics/stage.h"
#include "graphics/image_fixtures.h"
#include "graphics/memory_file.h"
#include "graphics/mjo.h"
#include "graphics/surface_manager.h"

using namespace display_fixtures;

namespace {

// Wraps a new CLayer, sharing the renderer, as the content of a script node; both arguments
// default to null for tests that never draw.
std::shared_ptr<COrvendaLayer> imageNode(const std::shared_ptr<IGraphicsRenderer>& renderer = nullptr,
                                         const std::shared_ptr<CSurfaceManager>& cache = nullptr) {
  return std::make_shared<COrvendaLayer>(renderer, cache, std::shared_ptr<ILayer>(std::make_shared<CLayer>(renderer)));
}

TEST(ScriptLayerProperties, AttributesApplyAsTheLayerTagsWriteThem) {
  struct Case {
    std::string name;
    CAttributeMap attributes;
    std::function<void(const IDisplayObject&)> check;
  };
  // Scales are percentages in 16.16 fixed point: 150 gives 150 * 65536 / 100 = 98304, 0x18000, and
  // the sign carries through. Text atoi cannot read gives 0. A clip needs exactly four numbers;
  // three or five leave width 0. Only "0" hides, so "false" and an empty value show. A mode word
  // that is not recognised leaves the starting mode in place.
  const std::vector<Case> cases = {
      {"xscale 150", {{"xscale", "150"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.getScaleX(), 0x18000); }},
      {"xscale -150", {{"xscale", "-150"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.getScaleX(), -0x18000); }},
      {"xscale no number", {{"xscale", "abc"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.getScaleX(), 0); }},
      // atoi saturates at 2147483647; its 16.16 value wraps in 32 bits.
      {"xscale 4000000000", {{"xscale", "4000000000"}},
       [](const IDisplayObject& o) { EXPECT_EQ(static_cast<uint32_t>(o.getScaleX()), 0xAE147851u); }},
      {"yscale 100", {{"yscale", "100"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.getScaleY(), 0x10000); }},
      {"clip of 4", {{"clip", "0,0,100,50"}},
       [](const IDisplayObject& o) {
         EXPECT_EQ(o.getClipRect().getWidth(), 100);
         EXPECT_EQ(o.getClipRect().getHeight(), 50);
       }},
      {"clip of 3", {{"clip", "1,2,3"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.getClipRect().getWidth(), 0); }},
      {"clip of 5", {{"clip", "1,2,3,4,5"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.getClipRect().getWidth(), 0); }},
      {"visible false shows", {{"visible", "false"}}, [](const IDisplayObject& o) { EXPECT_TRUE(o.isVisible()); }},
      {"visible empty shows", {{"visible", ""}}, [](const IDisplayObject& o) { EXPECT_TRUE(o.isVisible()); }},
      {"visible 0 hides", {{"visible", "0"}}, [](const IDisplayObject& o) { EXPECT_FALSE(o.isVisible()); }},
      {"layermode Add is no word", {{"layermode", "Add"}}, [](const IDisplayObject& o) { EXPECT_EQ(o.getMode(), 3); }},
      {"layermode multiply", {{"layermode", "multiply"}},
       [](const IDisplayObject& o) { EXPECT_EQ(o.getMode(), IDisplayObject::MODE_MULTIPLY); }},
      {"layermode screen", {{"layermode", "screen"}},
       [](const IDisplayObject& o) { EXPECT_EQ(o.getMode(), IDisplayObject::MODE_SCREEN); }},
      {"flags and numbers", {{"left", "-3"}, {"top", "4x"}, {"alpha", "77"}, {"rotate", "370"}, {"reversex", "1"},
                             {"anchorx", "5"}},
       [](const IDisplayObject& o) {
         // left -3 is taken as is, top "4x" stops at the letter and gives 4, and rotate 370 wraps
         // to 10.
         EXPECT_EQ(o.getX(), -3);
         EXPECT_EQ(o.getY(), 4);
         EXPECT_EQ(o.getAlpha(), 77);
         EXPECT_EQ(o.getRotation(), 10);
         // reversex 1 sets the x flip and anchorx sets the x origin.
         EXPECT_TRUE(o.getFlipX());
         EXPECT_FALSE(o.getFlipY()) << "absent attributes change nothing";
         EXPECT_EQ(o.getOriginX(), 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = imageNode();
    // A start that every case can tell apart: mode 3 has no word.
    node->setMode(IDisplayObject::MODE_COLORKEY);
    // Starting hidden lets the visible cases show a change in either direction.
    node->setVisible(false);
    node->setProperties(c.attributes);
    // setProperties writes the back content, so the checks read that side.
    c.check(*node->getBackContent());
    // The front side changes only with the next commit.
    EXPECT_EQ(node->getMode(), IDisplayObject::MODE_COLORKEY);
    EXPECT_FALSE(node->isVisible());
  }
}

// The tween registry is global; resetting it on both sides keeps ids and running tweens from one
// test out of the next.
class ScriptLayerTweens : public ::testing::Test {
 protected:
  void SetUp() override { resetTweensForTesting(); }
  void TearDown() override { resetTweensForTesting(); }
  // Registers a tween that moves the node's x from 0 to 100 over duration and records its id on
  // the node.
  int tween(const std::shared_ptr<COrvendaLayer>& node, int duration) {
    // The setter holds only a weak pointer, so the tween never keeps the node alive and does
    // nothing once the node is gone.
    std::weak_ptr<COrvendaLayer> weak = node;
    const int id = registerTween(std::make_unique<TTween<int>>(
        [weak](int v) {
          if (auto n = weak.lock()) n->setX(v);
        },
        0, 100, duration, 0));
    node->addTween(id);
    return id;
  }
};

TEST_F(ScriptLayerTweens, BusyState) {
  struct Case {
    std::string name;
    std::function<bool()> busy;
    bool expected;
  };
  auto hidden = imageNode();
  // hidden has a running tween but is then hidden; its case expects a hidden node not to be busy.
  tween(hidden, 1000);
  hidden->setVisible(false);
  auto moving = imageNode();
  tween(moving, 1000);
  auto ended = imageNode();
  // Finishing at once and then updating at 5000 leaves ended with no running tween.
  finishTween(tween(ended, 1000));
  updateTweens(5000);
  // parent's child is only in the back map, yet the case expects the parent to be busy, so busy
  // walks the back children.
  auto parent = std::make_shared<COrvendaLayer>(nullptr, nullptr);
  parent->setLayer("child", moving);  // in the back map only
  auto front = std::make_shared<COrvendaLayer>(nullptr, nullptr);
  // front commits the busy child, then removes it from the back map; the expected false shows a
  // child that left the back map no longer counts, even while still on the front.
  front->setLayer("child", moving);
  front->commit();
  front->setLayer("child", nullptr);  // gone from the back map
  // An attached player makes a node busy even without tweens.
  auto video = std::make_shared<COrvendaLayer>(nullptr, nullptr, std::shared_ptr<ILayer>(std::make_shared<CLayer>(nullptr)),
                                               std::make_shared<CMjo>());
  auto still = imageNode();
  const std::vector<Case> cases = {
      {"hidden with a running tween", [&] { return hidden->isBusy(); }, false},
      {"visible with a running tween", [&] { return moving->isBusy(); }, true},
      {"tween ended", [&] { return ended->isBusy(); }, false},
      {"busy child of the back map", [&] { return parent->isBusy(); }, true},
      {"busy child left the back map", [&] { return front->isBusy(); }, false},
      {"player attached", [&] { return video->isBusy(); }, true},
      {"nothing", [&] { return still->isBusy(); }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.busy(), c.expected) << c.name;
}

TEST_F(ScriptLayerTweens, IdsOfEndedTweensArePrunedAndStopsReachTheRest) {
  auto node = imageNode();
  // A 10 ms tween has ended by the update at 5000 and is deleted by the one at 5100, so only the
  // second id remains and the node's set drops the first when read.
  const int first = tween(node, 10);
  updateTweens(5000);
  updateTweens(5100);  // ended and deleted
  const int second = tween(node, 1000);
  EXPECT_EQ(node->getTweenIds(), (std::set<int32_t>{second})) << first << " is no longer registered";
  // finishTweens runs each tween to its end, so x is 100, and clears the ids.
  node->finishTweens();
  EXPECT_EQ(node->getX(), 100);
  EXPECT_TRUE(node->getTweenIds().empty());
  const int third = tween(node, 1000);
  // Destroying the node ends its remaining tween; hasTween is checked after one more update.
  node.reset();  // destruction stops its tweens
  updateTweens(5200);
  EXPECT_FALSE(hasTween(third));
}

TEST(ScriptLayerLists, CollectLayersInTreeOrder) {
  auto root = std::make_shared<COrvendaLayer>(nullptr, nullptr);
  // Dotted paths create missing parents, so menu exists though it is never set directly.
  for (const char* path : {"menu.a", "menu.10", "menu.2", "x", "menu.2.deep"})
    root->setLayer(path, std::make_shared<COrvendaLayer>(nullptr, nullptr));
  root->setLayer("pic", imageNode());
  struct Case {
    std::string path;
    std::vector<std::string> names;
  };
  // Segments sort one by one: numeric ones by value, so 2 comes before 10, menu.10 comes before
  // menu.a, and a parent comes before its children. The empty path lists the whole tree without
  // the root, while a missing path or one below an image node gives nothing.
  const std::vector<Case> cases = {
      {"", {"menu", "menu.2", "menu.2.deep", "menu.10", "menu.a", "pic", "x"}},
      {"menu", {"menu", "menu.2", "menu.2.deep", "menu.10", "menu.a"}},
      {"menu.2", {"menu.2", "menu.2.deep"}},
      {"pic", {"pic"}},
      {"missing", {}},
      {"pic.below", {}},
  };
  for (const Case& c : cases) {
    COrvendaLayer::LayerList list;
    root->collectLayers(c.path, list);
    std::vector<std::string> names;
    for (const auto& [name, node] : list) names.push_back(name);
    EXPECT_EQ(names, c.names) << "path " << c.path;
  }
  // The stage's map keeps the same order.
  IStageTree::LayerMap map;
  root->collectLayers("menu", map);
  EXPECT_EQ(map.begin()->first, "menu");
  EXPECT_EQ(std::next(map.begin())->first, "menu.2");
}

TEST(ScriptLayerDragging, SuspendRemembersEachSlot) {
  struct Case {
    std::string name;
    bool frontDraggable;
    bool split;
    bool backDraggable;
  };
  const std::vector<Case> cases = {
      {"one side draggable", true, false, true},
      {"both slots draggable", true, true, true},
      {"only the back copy draggable", false, true, true},
      {"only the front draggable", true, true, false},
      {"neither", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = std::make_shared<COrvendaLayer>(nullptr, nullptr);
    auto node = imageNode();
    root->setLayer("n", node);
    // After the commit the node's front and back share one layer, until makeBackContent gives the
    // back side its own copy.
    root->commit();
    node->getFrontLayer()->setDraggable(c.frontDraggable);
    if (c.split) {
      node->makeBackContent();
      node->getBackLayer()->setDraggable(c.backDraggable);
    }
    // Suspending clears dragging on both slots; resuming restores each slot's own earlier value,
    // and an unsplit back layer reports the front's.
    root->suspendDragging(true);
    EXPECT_FALSE(node->getFrontLayer()->isDraggable());
    EXPECT_FALSE(node->getBackLayer()->isDraggable());
    root->suspendDragging(false);
    EXPECT_EQ(node->getFrontLayer()->isDraggable(), c.frontDraggable);
    EXPECT_EQ(node->getBackLayer()->isDraggable(), c.split ? c.backDraggable : c.frontDraggable);
  }
}

// ---- Players ----

class ScriptLayerPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The timer reads now, so each test sets the time a frame is drawn at.
    CTimer::getInstance()->setClock([this] { return now; });
    std::vector<fixtures::MjoFrame> frames;
    // Frame k is a flat grey of level 20 k + 10.
    for (int k = 0; k < 10; ++k) {
      // shownFrame divides the first byte by 20, so level 20 k + 10 reads back as k, leaving room
      // for small decoding error in the grey.
      const uint8_t level = static_cast<uint8_t>(20 * k + 10);
      frames.push_back({fixtures::flatJpeg(8, 8, {level, level, level}), {}});
    }
    player = std::make_shared<CMjo>();
    // open and decodeFrame return false on success, as the ASSERT_FALSE and EXPECT_FALSE here
    // expect.
    ASSERT_FALSE(player->open(surface, fixtures::memoryFile(fixtures::writeMjo(10, false, frames)), false));
    auto layer = std::make_shared<CLayer>(renderer);
    layer->setSurface(surface);
    node = std::make_shared<COrvendaLayer>(renderer, nullptr, std::shared_ptr<ILayer>(layer), player);
    root = std::make_shared<COrvendaLayer>(renderer, nullptr);
    root->setLayer("video", node);
    root->commit();
  }
  // Destroying the timer singleton drops the clock lambda, which captures this fixture.
  void TearDown() override { CTimer::destroyInstance(); }
  int shownFrame() { return surface->getLine(0)[0] / 20; }
  void frameAt(uint32_t t, bool transition = false) {
    now = t;
    root->draw(CMatrix2D(), 255);
    // A transition frame also draws the back side.
    if (transition) root->drawBack(CMatrix2D(), 255);
  }

  uint32_t now = 5000;
  std::shared_ptr<CSoftwareRenderer> renderer = windowlessRenderer(16, 16);
  std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
  std::shared_ptr<CMjo> player;
  std::shared_ptr<COrvendaLayer> node;
  std::shared_ptr<COrvendaLayer> root;
};

TEST_F(ScriptLayerPlayer, PauseResumesWhereItStopped) {
  // At 5250 the video has played 250 ms, which at 100 ms a frame is frame 2.
  frameAt(5000);  // starts the clock
  frameAt(5250);
  EXPECT_EQ(shownFrame(), 2);
  root->pauseAnimations(true);
  frameAt(9000);
  EXPECT_EQ(shownFrame(), 2) << "paused";
  EXPECT_TRUE(node->isAttachedPlaying()) << "a paused video has not ended";
  root->pauseAnimations(true);  // a second pause changes nothing
  // Only the first pause and first resume take effect; time paused between 5250 and 9000 does not
  // count, so 9100 adds 100 ms.
  root->pauseAnimations(false);
  frameAt(9000);
  EXPECT_EQ(shownFrame(), 2);
  frameAt(9100);
  EXPECT_EQ(shownFrame(), 3) << "350 ms played in all";
  root->pauseAnimations(false);
  // 9700 is 950 ms played, the last of the 10 frames, so playback has ended.
  frameAt(9700);
  EXPECT_EQ(shownFrame(), 9);
  EXPECT_FALSE(node->isAttachedPlaying());
}

TEST_F(ScriptLayerPlayer, OneDecodePerDrawnFrameInATransition) {
  // The back side is a separate copy: the node is drawn for both sides.
  node->setProperties(CAttributeMap{{"left", "1"}});
  frameAt(5000, true);
  const uint64_t before = surface->getVersion();
  // One direct decode measures how much a single decode advances the surface version.
  EXPECT_FALSE(player->decodeFrame(0));
  const uint64_t perDecode = surface->getVersion() - before;
  ASSERT_GT(perDecode, 0u);
  uint64_t version = surface->getVersion();
  int decodes = 0;
  // Frames every 40 ms against a 100 ms frame duration.
  int lastDue = 0;
  for (uint32_t t = 5040; t <= 5600; t += 40) {
    frameAt(t, true);
    const uint64_t now = surface->getVersion();
    const uint64_t added = (now - version) / perDecode;
    version = now;
    // due is the frame the clock has reached: 5120 is 120 ms, frame 1. It changes at 5120, 5200,
    // 5320, 5400, 5520 and 5600, six decodes, each expected once despite two draws per frame.
    const int due = static_cast<int>((t - 5000) / 100);
    EXPECT_EQ(added, due != lastDue ? 1u : 0u) << t;
    lastDue = due;
    decodes += static_cast<int>(added);
    EXPECT_EQ(shownFrame(), due);
  }
  EXPECT_EQ(decodes, 6);
}

TEST_F(ScriptLayerPlayer, AVideoInAStaticGroupRedrawsTheGroupOncePerNewFrame) {
  installLayers();
  auto group = std::make_shared<COrvendaLayer>(renderer, nullptr);
  // The node leaves root before it is placed under g.
  root->setLayer("video", nullptr);
  root->setLayer("g", group);
  group->setLayer("video", node);
  root->commit();
  // Ten draws from 5040 to 5400 make frames 1 to 4 due, and the expected count is one group redraw
  // per new frame rather than one per draw.
  group->setIntermediateRender(true);
  frameAt(5000);
  const int start = group->getIntermediateRedraws();
  for (uint32_t t = 5040; t <= 5400; t += 40) frameAt(t);
  // Frames 1 to 4 became due.
  EXPECT_EQ(group->getIntermediateRedraws() - start, 4);
  EXPECT_EQ(shownFrame(), 4);
}

// ---- Cache references ----

// A cache that hands out named surfaces and counts gets and releases.
class CountingCache : public CSurfaceManager {
 public:
  CountingCache() : CSurfaceManager(nullptr, nullptr, 1 << 20) {}
  std::shared_ptr<ISurface> get(const std::string& name) override {
    // Surfaces are made once per name and reused; names starting with mask get 8-bit surfaces, the
    // rest 32-bit.
    auto& surface = surfaces[name];
    if (!surface) {
      const bool mask = name.rfind("mask", 0) == 0;
      surface = surfaceOf(4, 4, mask ? ISurface::PIXEL_BITS_8 : ISurface::PIXEL_BITS_32, {0xFF});
    }
    // Counts are kept per surface, so gets and releases of a surface shared by two sides still
    // compare one to one.
    ++gets[surface.get()];
    return surface;
  }
  void release(ISurface* surface) override { ++releases[surface]; }
  std::map<std::string, std::shared_ptr<ISurface>> surfaces;
  std::map<ISurface*, int> gets;
  std::map<ISurface*, int> releases;
};

TEST(ScriptLayerCache, EveryGetIsReleasedOnce) {
  struct Case {
    std::string name;
    std::function<void(COrvendaLayer& root, CountingCache& cache)> build;
  };
  const std::vector<Case> cases = {
      {"image with mask, back side split",
       [](COrvendaLayer& root, CountingCache& cache) {
         // The no-op deleter keeps nodes from deleting the stack-owned cache.
         auto node = imageNode(nullptr, std::shared_ptr<CSurfaceManager>(&cache, [](CSurfaceManager*) {}));
         node->setSurface(cache.get("a"));
         node->setMaskSurface(cache.get("mask a"));
         root.setLayer("a", node);
         root.commit();
         // The back side splits after the commit, with surface a and mask a each expected to be
         // released once.
         node->setProperties(CAttributeMap{{"left", "3"}});
       }},
      {"removed before the commit",
       [](COrvendaLayer& root, CountingCache& cache) {
         auto node = imageNode(nullptr, std::shared_ptr<CSurfaceManager>(&cache, [](CSurfaceManager*) {}));
         node->setSurface(cache.get("b"));
         root.setLayer("b", node);
         root.commit();
         node->setProperties(CAttributeMap{{"alpha", "3"}});
         // The node is removed from the back map after the split but before any second commit.
         root.setLayer("b", nullptr);
       }},
      {"back side with its own picture",
       [](COrvendaLayer& root, CountingCache& cache) {
         auto node = imageNode(nullptr, std::shared_ptr<CSurfaceManager>(&cache, [](CSurfaceManager*) {}));
         node->setSurface(cache.get("c"));
         root.setLayer("c", node);
         root.commit();
         node->makeBackContent();
         // The back layer gets its own picture d alongside the front's c.
         node->getBackLayer()->setSurface(cache.get("d"));
       }},
      {"video surface",
       [](COrvendaLayer& root, CountingCache& cache) {
         auto layer = std::make_shared<CLayer>(nullptr);
         layer->setSurface(cache.get("video"));
         root.setLayer("v", std::make_shared<COrvendaLayer>(
                                nullptr, std::shared_ptr<CSurfaceManager>(&cache, [](CSurfaceManager*) {}),
                                std::shared_ptr<ILayer>(layer), std::make_shared<CMjo>()));
         root.commit();
       }},
      {"group mask",
       [](COrvendaLayer& root, CountingCache& cache) {
         root.setLayer("g.x", imageNode());
         // g was created by the dotted path g.x; its mask comes from the cache too.
         root.findLayer("g")->setMaskSurface(cache.get("mask g"));
         root.commit();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingCache cache;
    {
      // The inner scope destroys the whole tree before the counts are compared.
      auto root = std::make_shared<COrvendaLayer>(nullptr, std::shared_ptr<CSurfaceManager>(&cache, [](CSurfaceManager*) {}));
      c.build(*root, cache);
    }
    // Guards against both maps being empty, which would make the equality pass trivially.
    EXPECT_FALSE(cache.gets.empty());
    EXPECT_EQ(cache.releases, cache.gets);
  }
}

// ---- On the stage ----

TEST(ScriptLayerStage, TransitionsShowThePreparedBackSideAndCommitIt) {
  installLayers();
  // These settings are written before the stage is built.
  CDynamicVariables* settings = CDynamicVariables::getInstance();
  settings->setInt("ini.Width", 32);
  settings->setInt("ini.Height", 16);
  settings->setBool("ini.SideCut", false);
  settings->setString("ini.SidePicture", "");
  settings->setInt("ini.SurfaceCacheSize", 1 << 20);
  auto renderer = windowlessRenderer(32, 16);
  CStage::CParts parts;
  // makeTree makes the stage's root a COrvendaLayer, which the cast below relies on.
  parts.makeTree = [](const std::shared_ptr<IGraphicsRenderer>& r, const std::shared_ptr<CSurfaceManager>& cache) {
    return std::make_shared<COrvendaLayer>(r, cache);
  };
  CStage stage(renderer, nullptr, parts, nullptr);
  auto root = std::dynamic_pointer_cast<COrvendaLayer>(stage.getRootTree());
  ASSERT_TRUE(root);
  const auto picture = [&](uint32_t colour) {
    auto layer = std::make_shared<CLayer>(renderer);
    layer->setSurface(surfaceOf(32, 16, ISurface::PIXEL_BITS_24, {colour}));
    return std::make_shared<COrvendaLayer>(renderer, stage.getSurfaceManager(), std::shared_ptr<ILayer>(layer));
  };
  root->setLayer("bg", picture(0xFF0000));
  root->commit();
  // Without a commit blue goes only into the back map, so a plain draw still shows red.
  root->setLayer("bg", picture(0x0000FF));  // prepared, not shown
  stage.draw();
  EXPECT_EQ(word(*renderer, 5, 5) & 0xFFFFFF, 0xFF0000u);
  stage.startTransition(CStage::TRANSITION_FADE);
  // Alpha 255 shows the back side fully.
  stage.getTransitionLayer()->setAlpha(255);
  stage.draw();
  EXPECT_EQ(word(*renderer, 5, 5) & 0xFFFFFF, 0x0000FFu) << "the transition shows the back side";
  // Finishing the transition commits the back side: blue stays and the root no longer holds
  // separate back children.
  stage.finishTransition();
  stage.draw();
  EXPECT_EQ(word(*renderer, 5, 5) & 0xFFFFFF, 0x0000FFu) << "committed";
  EXPECT_FALSE(root->hasSeparateBackChildren());
}

}  // namespace
