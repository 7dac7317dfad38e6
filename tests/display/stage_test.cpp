// The stage without a window: layout and input mapping, frame order, message
// layers, transitions, snapshots and thumbnails.
#include "graphics/stage.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <string>
#include <utility>
#include <vector>

#include "../graphics/memory_file.h"
#include "display/layer.h"
#include "display_fixtures.h"
#include "foundation/dynamic_variables.h"
#include "graphics/layer_factory.h"
#include "graphics/pixel_kernels.h"
#include "graphics/png.h"
#include "graphics/renderers/gpu_renderer.h"
#include "graphics/renderers/renderer_factory.h"
#include "graphics/surface_manager.h"
#include "graphics/picture_budget.h"
#include "graphics/picture_fit.h"
#include "support/sdl_log_capture.h"
#include "support/x_display.h"

using namespace display_fixtures;

namespace {

using Journal = std::vector<std::string>;

class RecordingRenderer : public CGdiRenderer {
 public:
  explicit RecordingRenderer(Journal& journal) : journal_(journal) {}
  void beginFrame() override {
    journal_.push_back("begin");
    CGdiRenderer::beginFrame();
  }
  void endFrame() override {
    journal_.push_back("end");
    CGdiRenderer::endFrame();
  }
  void clear() override {
    journal_.push_back("clear");
    CGdiRenderer::clear();
  }
  void setRenderTarget(ISurface* target) override {
    journal_.push_back(target != nullptr ? "target picture" : "target back buffer");
    CGdiRenderer::setRenderTarget(target);
  }
  // A window of any size without making one: set, it is the window the
  // back buffer is shown in.
  bool getWindowSize(int& width, int& height) const override {
    if (!window) return CGdiRenderer::getWindowSize(width, height);
    width = window->first;
    height = window->second;
    return true;
  }
  std::optional<std::pair<int, int>> window;

 private:
  Journal& journal_;
};

// A node that logs its passes under a name.
class RecordingNode : public IStageTree, public CDisplayObject {
 public:
  RecordingNode(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  std::shared_ptr<IDisplayObject> clone(bool) const override {
    return std::make_shared<RecordingNode>(journal_, name_ + "'");
  }
  void update(const CMatrix2D&, float) override { journal_.push_back(name_ + " update"); }
  void draw(const CMatrix2D& m, float) override {
    journal_.push_back(name_ + " draw");
    lastMatrix = m;
  }
  void drawBack(const CMatrix2D&, float) override { journal_.push_back(name_ + " back"); }
  void commit() override { journal_.push_back(name_ + " commit"); }
  bool isBusy() override { return busy; }
  bool hasFrontChildren() const override { return !children.empty(); }
  void collectLayers(const std::string& path, LayerMap& layers) override {
    for (const auto& [name, node] : children)
      if (name == path || name.rfind(path + ".", 0) == 0) layers[name] = node;
  }
  void setLayer(const std::string& path, std::shared_ptr<IStageTree> node) override {
    journal_.push_back(name_ + " set " + path + (node ? "" : " empty"));
    if (node)
      children[path] = node;
    else
      for (auto it = children.begin(); it != children.end();)
        it = it->first == path || it->first.rfind(path + ".", 0) == 0 ? children.erase(it) : std::next(it);
  }

  std::map<std::string, std::shared_ptr<IStageTree>> children;
  bool busy = false;
  CMatrix2D lastMatrix;

 private:
  Journal& journal_;
  std::string name_;
};

// A layer that logs its draws; what the renderer's factory makes here.
class NamedLayer : public CLayer {
 public:
  NamedLayer(const std::shared_ptr<IGraphicsRenderer>& r, Journal& journal, std::string name)
      : CLayer(r), journal_(journal), name_(std::move(name)) {}
  void draw(const CMatrix2D& m, float alpha) override {
    if (isVisible()) journal_.push_back(name_ + " draw");
    CLayer::draw(m, alpha);
  }

 private:
  Journal& journal_;
  std::string name_;
};

struct StageSetup {
  StageSetup(int logicalW, int logicalH, int windowW, int windowH, bool sideCut = false,
             std::shared_ptr<CFileFactory> files = nullptr, const std::string& sidePicture = "") {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", logicalW);
    settings->setInt("ini.Height", logicalH);
    settings->setBool("ini.SideCut", sideCut);
    settings->setString("ini.SidePicture", sidePicture);
    settings->setInt("ini.SurfaceCacheSize", 1 << 20);
    renderer = std::make_shared<RecordingRenderer>(journal);
    EXPECT_FALSE(renderer->CSurface::create(windowW, windowH, ISurface::PIXEL_BITS_24, 0));
    // Layers in the order the stage asks for them: transition, two bars.
    const std::vector<std::string> names = {"transition", "bar 1", "bar 2", "overlay"};
    setLayerFactory([this, names](const std::shared_ptr<IGraphicsRenderer>& r) -> std::shared_ptr<ILayer> {
      const std::string name = made < names.size() ? names[made] : "layer";
      ++made;
      return std::make_shared<NamedLayer>(r, journal, name);
    });
    CStage::CParts parts;
    parts.makeTree = [this](const auto&, const auto&) {
      root = std::make_shared<RecordingNode>(journal, "root");
      return root;
    };
    parts.wrap = [this](const auto&, const auto&, const std::shared_ptr<IDisplayObject>&) {
      return std::make_shared<RecordingNode>(journal, "wrapper");
    };
    parts.makeMessageLayer = [this](CStage&, const std::string&) {
      return std::make_shared<RecordingNode>(journal, "message " + std::to_string(messages++));
    };
    stage = std::make_unique<CStage>(renderer, std::move(files), parts, &input);
  }
  ~StageSetup() { installLayers(); }

  Journal journal;
  ScriptedInput input;
  size_t made = 0;
  int messages = 0;
  std::shared_ptr<RecordingRenderer> renderer;
  std::shared_ptr<RecordingNode> root;
  std::unique_ptr<CStage> stage;
};

TEST(StageLayout, MapsTheLogicalScreenIntoTheWindow) {
  struct Case {
    std::string name;
    int lw, lh, ww, wh;
    bool sideCut;
    float scale, offsetX, offsetY, inputScale;
    bool bars;
    int barWidth, barHeight, secondX, secondY;
  };
  const std::vector<Case> cases = {
      {"pillarbox", 800, 600, 1280, 720, false, 1.2f, 160, 0, 600.0f / 720, true, 160, 720, 1120, 0},
      {"side cut", 800, 600, 1280, 720, true, 1.6f, 0, -120, 800.0f / 1280, false, 0, 0, 0, 0},
      {"letterbox", 800, 600, 800, 800, false, 1.0f, 0, 100, 1.0f, true, 800, 100, 0, 700},
      {"equal ratios", 800, 600, 1600, 1200, false, 2.0f, 0, 0, 0.5f, false, 0, 0, 0, 0},
      {"one to one", 800, 600, 800, 600, false, 1.0f, 0, 0, 1.0f, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageSetup s(c.lw, c.lh, c.ww, c.wh, c.sideCut);
    CStage& stage = *s.stage;
    EXPECT_FLOAT_EQ(stage.getScale(), c.scale);
    EXPECT_FLOAT_EQ(stage.getOffsetX(), c.offsetX);
    EXPECT_FLOAT_EQ(stage.getOffsetY(), c.offsetY);
    EXPECT_FLOAT_EQ(s.input.getScale(), c.inputScale);
    EXPECT_FLOAT_EQ(s.input.getOffsetX(), c.offsetX);
    EXPECT_FLOAT_EQ(s.input.getOffsetY(), c.offsetY);
    // A logical point lands at p x scale + offset.
    const PointF corner = stage.getScreenMatrix().transformPoint(800, 600);
    EXPECT_FLOAT_EQ(corner.x(), 800 * c.scale + c.offsetX);
    EXPECT_FLOAT_EQ(corner.y(), 600 * c.scale + c.offsetY);
    EXPECT_EQ(stage.getSideLayer(0)->isVisible(), c.bars);
    EXPECT_EQ(stage.getSideLayer(1)->isVisible(), c.bars);
    if (c.bars) {
      EXPECT_EQ(stage.getSideLayer(0)->getWidth(), c.barWidth);
      EXPECT_EQ(stage.getSideLayer(0)->getHeight(), c.barHeight);
      EXPECT_EQ(stage.getSideLayer(1)->getX(), c.secondX);
      EXPECT_EQ(stage.getSideLayer(1)->getY(), c.secondY);
    }
  }
}

TEST(StageLayout, AWindowTooLargeToScaleIntoKeepsTheLastFitAndSaysSoOnce) {
  // 800 x 600 shown in windows one after another; the bound is a quarter
  // of the picture budget at four bytes a pixel and sides of 16384 at most.
  struct Step {
    int windowW, windowH;
    bool fits;
    // The pointer's mapping expected after the step (the last good one for
    // a window that does not fit).
    float inputScale, offsetX, offsetY;
  };
  const std::vector<Step> steps = {
      {1280, 720, true, 600.0f / 720, 160, 0},
      {16000, 16000, false, 600.0f / 720, 160, 0},
      {40000, 30000, false, 600.0f / 720, 160, 0},
      {12000, 8000, true, 600.0f / 8000, (12000 - 800 * (8000.0f / 600)) / 2, 0},
      {16384, 8192, true, 600.0f / 8192, (16384 - 800 * (8192.0f / 600)) / 2, 0},
      {16385, 100, false, 600.0f / 8192, (16384 - 800 * (8192.0f / 600)) / 2, 0},
      {1000, 1000, true, 800.0f / 1000, 0, 125},
  };
  StageSetup s(800, 600, 800, 600);
  CSdlLogCapture log;
  size_t linesBefore = 0;
  bool wasOver = false;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.windowW << " x " << step.windowH);
    EXPECT_EQ(canScaleIntoArea(step.windowW, step.windowH, CSurface::kMaxSide), step.fits);
    s.renderer->window = std::make_pair(step.windowW, step.windowH);
    s.stage->onWindowResized();
    EXPECT_FLOAT_EQ(s.input.getScale(), step.inputScale);
    EXPECT_FLOAT_EQ(s.input.getOffsetX(), step.offsetX);
    EXPECT_FLOAT_EQ(s.input.getOffsetY(), step.offsetY);
    // The back buffer keeps the game's size whatever the window does.
    EXPECT_EQ(s.renderer->getWidth(), 800);
    EXPECT_EQ(s.renderer->getHeight(), 600);
    // One line when the window first goes over the bound, none while it
    // stays there.
    const size_t said = log.lines.size() - linesBefore;
    EXPECT_EQ(said, !step.fits && !wasOver ? 1u : 0u);
    if (said == 1) {
      EXPECT_NE(log.lines.back().find("too large"), std::string::npos) << log.lines.back();
    }
    linesBefore = log.lines.size();
    wasOver = !step.fits;
  }
}

TEST(StageLayout, TheBoundOnTheWindowFollowsThePictureBudget) {
  struct Case {
    int64_t budget;
    int width, height;
    bool fits;
  };
  const std::vector<Case> cases = {
      // 64 MiB: windows of up to 16 MiB, four bytes a pixel.
      {int64_t{64} << 20, 2048, 2048, true},
      {int64_t{64} << 20, 2048, 2049, false},
      // The default budget: 512 MiB of window.
      {0, 16384, 8192, true},
      {0, 16384, 8193, false},
      {0, 0, 600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.budget << ": " << c.width << " x " << c.height);
    CPictureBudget::setLimitForTesting(c.budget);
    EXPECT_EQ(canScaleIntoArea(c.width, c.height, CSurface::kMaxSide), c.fits);
    // A renderer whose pictures have smaller sides has the smaller bound.
    EXPECT_FALSE(canScaleIntoArea(c.width, c.height, std::min(c.width, c.height) - 1));
  }
  CPictureBudget::setLimitForTesting(0);
}

TEST(StageLayout, BarsAreDrawnBlackOverWhateverIsBelow) {
  StageSetup s(800, 600, 1280, 720);
  s.renderer->CSurface::fill(0x00FFFFFF);
  // Something drawn into the bars' place before them.
  auto layer = std::make_shared<CLayer>(s.renderer);
  auto white = surfaceOf(1280, 720, ISurface::PIXEL_BITS_24, {0x00FFFFFF});
  s.stage->getSliders()["white"] = layer;
  layer->setSurface(white);
  layer->setX(-200);  // logical -200 covers window x 0 after the offset
  s.stage->draw();
  EXPECT_EQ(word(*s.renderer, 0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(word(*s.renderer, 159, 719) & 0xFFFFFF, 0u);
  // The scaled layer blends as a 32-bit picture at full alpha.
  EXPECT_GE(word(*s.renderer, 160, 0) & 0xFF, 0xFEu);
  EXPECT_GE(word(*s.renderer, 1119, 0) & 0xFF, 0xFEu);
  EXPECT_EQ(word(*s.renderer, 1120, 0) & 0xFFFFFF, 0u);
}

// A side picture fills both bars, repeated from each bar's own top-left
// corner, in place of the black.
TEST(StageLayout, BarsShowTheSidePictureTiled) {
  // 3 x 2 pixels, every one different, so that a wrong phase or stride shows.
  const std::vector<uint32_t> tile = {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0, 0x00D0E0F0, 0x00FF0801};
  auto fs = std::make_shared<fixtures::MemoryFileSystem>();
  {
    PngOutputBuffer png(PngOutputBuffer::kInitialCapacity);
    ASSERT_FALSE(CPng().save(surfaceOf(3, 2, ISurface::PIXEL_BITS_24, tile), png, 6));
    fs->files["side.png"].assign(png.bytes, png.bytes + png.position);
  }
  struct Case {
    std::string name;
    int ww, wh;
    struct Bar {
      int left, top, right, bottom;
    } bar1, bar2;  // window rectangles of the two bars
  };
  const std::vector<Case> cases = {
      {"pillarbox", 1280, 720, {0, 0, 160, 720}, {1120, 0, 1280, 720}},
      {"letterbox", 800, 800, {0, 0, 800, 100}, {0, 700, 800, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageSetup s(800, 600, c.ww, c.wh, false, std::make_shared<fixtures::CMemoryFileFactory>(fs), "side.png");
    s.stage->draw();
    for (const Case::Bar& bar : {c.bar1, c.bar2}) {
      int wrong = 0;
      for (int y = bar.top; y < bar.bottom; ++y)
        for (int x = bar.left; x < bar.right; ++x) {
          const uint32_t expected = tile[static_cast<size_t>(((y - bar.top) % 2) * 3 + (x - bar.left) % 3)];
          const uint32_t got = word(*s.renderer, x, y) & 0xFFFFFF;
          if (got != expected && wrong++ < 5) ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got;
        }
      EXPECT_EQ(wrong, 0) << "bar at " << bar.left << "," << bar.top;
    }
    // The game's picture between the bars is not touched by the tiling.
    EXPECT_EQ(word(*s.renderer, c.ww / 2, c.wh / 2) & 0xFFFFFF, 0u);
  }

  // A side picture that does not load leaves the bars black.
  StageSetup missing(800, 600, 1280, 720, false, std::make_shared<fixtures::CMemoryFileFactory>(fs), "none.png");
  missing.stage->draw();
  EXPECT_EQ(word(*missing.renderer, 5, 5) & 0xFFFFFF, 0u);
  EXPECT_EQ(word(*missing.renderer, 1279, 719) & 0xFFFFFF, 0u);
}

TEST(StageDraw, FrameOrder) {
  StageSetup s(800, 600, 800, 600);
  s.stage->selectMessageLayer("outside", 0);
  s.journal.clear();
  s.stage->draw();
  EXPECT_EQ(s.journal, (Journal{"begin", "clear", "root draw", "message 0 draw", "message 1 draw", "end"}));

  // During a transition the prepared side is drawn into the picture once,
  // then only the transition layer, until the tree reports itself busy.
  s.stage->startTransition(CStage::TRANSITION_FADE);
  s.journal.clear();
  s.stage->draw();
  EXPECT_EQ(s.journal, (Journal{"begin", "clear", "root draw", "target picture", "root back", "target back buffer",
                                "transition draw", "message 0 draw", "message 1 draw", "end"}));
  s.journal.clear();
  s.stage->draw();
  EXPECT_EQ(s.journal, (Journal{"begin", "clear", "root draw", "transition draw", "message 0 draw", "message 1 draw",
                                "end"}));
  s.root->busy = true;
  s.journal.clear();
  s.stage->draw();
  EXPECT_EQ(s.journal[3], "target picture");

  // No update at all while the transition runs, and the end commits.
  s.journal.clear();
  s.stage->update();
  EXPECT_TRUE(s.journal.empty());
  s.stage->finishTransition();
  EXPECT_EQ(s.journal, (Journal{"root commit"}));
  s.journal.clear();
  s.stage->update();
  EXPECT_EQ(s.journal, (Journal{"root update", "message 0 update", "message 1 update"}));
}

TEST(StageDraw, OverlayAndBarsComeLast) {
  StageSetup s(800, 600, 1280, 720);
  s.journal.clear();
  s.stage->draw();
  EXPECT_EQ(s.journal, (Journal{"begin", "clear", "root draw", "message 0 draw", "bar 1 draw", "bar 2 draw", "end"}));
}

// A screen-sized picture each: a game that never runs a transition does not
// hold them.
TEST(StageDraw, TheTransitionPictureAndRuleImageAreMadeWhenFirstNeeded) {
  StageSetup s(64, 48, 64, 48);
  for (int i = 0; i < 3; ++i) s.stage->draw();
  EXPECT_FALSE(s.stage->getTransitionLayer()->getSurface());
  s.stage->startTransition(CStage::TRANSITION_FADE);
  std::shared_ptr<ISurface> picture = s.stage->getTransitionLayer()->getSurface();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->getWidth(), 64);
  EXPECT_EQ(picture->getHeight(), 48);
  s.stage->draw();
  s.stage->finishTransition();
  // The next transition draws into the same picture.
  s.stage->startTransition(CStage::TRANSITION_FADE);
  EXPECT_EQ(s.stage->getTransitionLayer()->getSurface(), picture);
  // The rule image is there when asked for, cleared.
  std::shared_ptr<ISurface> rule = s.stage->getRuleImage();
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->getPixel(CPoint(10, 10)), 0);
  EXPECT_EQ(s.stage->getRuleImage(), rule);

  // A window's worth lives on large pages, as the back buffer does.
  StageSetup big(800, 600, 800, 600);
  big.stage->startTransition(CStage::TRANSITION_FADE);
  ASSERT_TRUE(big.stage->getTransitionLayer()->getSurface());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big.stage->getTransitionLayer()->getSurface()->getLine(0)) %
                (uintptr_t(2) << 20),
            0u);
}

TEST(StageDraw, RuleTransitionGivesTheRuleImageToTheLayer) {
  StageSetup s(64, 48, 64, 48);
  ASSERT_EQ(s.stage->getRuleImage()->getWidth(), 64);
  EXPECT_EQ(s.stage->getRuleImage()->getPixelBits(), ISurface::PIXEL_BITS_8);
  s.stage->startTransition(CStage::TRANSITION_RULE);
  s.stage->setRuleThreshold(40);
  s.stage->draw();
  int vague = 0, threshold = 0;
  s.stage->getTransitionLayer()->getRuleTransition(vague, threshold);
  EXPECT_EQ(vague, 32);
  EXPECT_EQ(threshold, 40);
  EXPECT_EQ(s.stage->getTransitionLayer()->getMaskSurface(), s.stage->getRuleImage());
  s.stage->finishTransition();
  s.stage->getTransitionLayer()->getRuleTransition(vague, threshold);
  EXPECT_EQ(vague, -1);
  EXPECT_FALSE(s.stage->getTransitionLayer()->getMaskSurface());
}

TEST(StageMessageLayers, PlacementMovesThemInAndOutOfTheTree) {
  StageSetup s(800, 600, 800, 600);
  EXPECT_TRUE(s.stage->getMessageLayer()) << "the default message layer";
  s.stage->selectMessageLayer("mes", 0);
  EXPECT_FALSE(s.stage->getMessageLayers().at("mes").inTree);
  const auto first = s.stage->getMessageLayer();
  s.stage->selectMessageLayer("mes", 1);
  EXPECT_TRUE(s.stage->getMessageLayers().at("mes").inTree);
  EXPECT_EQ(s.stage->getMessageLayer(), first);
  EXPECT_EQ(s.root->children.count("mes"), 1u);
  s.stage->selectMessageLayer("mes", -1);
  EXPECT_FALSE(s.stage->getMessageLayers().at("mes").inTree);
  EXPECT_EQ(s.root->children.count("mes"), 0u);
  EXPECT_NE(s.stage->getMessageLayer(), first) << "a copy goes on outside the tree";
  EXPECT_EQ(s.stage->findMessageLayer("mes"), s.stage->getMessageLayer());
  EXPECT_FALSE(s.stage->findMessageLayer("none"));
}

TEST(StageLayers, DeleteReportsEveryRemovedNameInOrder) {
  StageSetup s(800, 600, 800, 600);
  for (const char* name : {"menu", "menu.ok", "menu.cancel", "other"})
    s.root->children[name] = std::make_shared<RecordingNode>(s.journal, name);
  std::vector<std::string> removed{"before"};
  s.stage->deleteLayer("menu", &removed);
  EXPECT_EQ(removed, (std::vector<std::string>{"before", "menu", "menu.cancel", "menu.ok"}));
  EXPECT_EQ(s.root->children.size(), 1u);
}

TEST(StageSnapshot, ThumbnailLeavesTheBarsOut) {
  StageSetup s(800, 600, 1280, 720);
  EXPECT_FALSE(s.stage->createThumbnail(80, 60)) << "no snapshot yet";
  // The picture area white, the bars black.
  s.renderer->CSurface::fill(0);
  auto white = surfaceOf(960, 720, ISurface::PIXEL_BITS_24, {0x00FFFFFF});
  CBlitClip clip = clipBlitRects(CRect(0, 0, 960, 720, true), CRect(-160, 0, 1280, 720, true));
  copyPixels(*s.renderer, *white, clip);
  s.stage->takeSnapshot();
  EXPECT_EQ(s.stage->getSnapshot()->getWidth(), 1280);
  EXPECT_EQ(word(*s.stage->getSnapshot(), 159, 30) & 0xFFFFFF, 0u);
  EXPECT_EQ(word(*s.stage->getSnapshot(), 160, 30) & 0xFFFFFF, 0xFFFFFFu);
  auto thumbnail = s.stage->createThumbnail(80, 60);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->getPixelBits(), ISurface::PIXEL_BITS_24);
  for (int x : {0, 1, 2, 40, 78, 79}) EXPECT_EQ(word(*thumbnail, x, 30) & 0xFFFFFF, 0xFFFFFFu) << x;

  // With side cut the offset is negative: the thumbnail reads only what the
  // snapshot holds.
  StageSetup cut(800, 600, 1280, 720, true);
  cut.renderer->CSurface::fill(0x00808080);
  cut.stage->takeSnapshot();
  auto whole = cut.stage->createThumbnail(64, 36);
  ASSERT_TRUE(whole);
  EXPECT_EQ(word(*whole, 63, 35) & 0xFFFFFF, 0x808080u);
}

TEST(StageSoftware, WindowlessRendererHasTheLogicalSize) {
  CDynamicVariables::getInstance()->setInt("ini.Width", 320);
  CDynamicVariables::getInstance()->setInt("ini.Height", 240);
  auto renderer = CStage::makeWindowlessRenderer();
  EXPECT_EQ(renderer->getWidth(), 320);
  EXPECT_EQ(renderer->getHeight(), 240);
  EXPECT_TRUE(std::dynamic_pointer_cast<CGdiRenderer>(renderer));
}

// The renderer choice for an OpenGL-capable window: "fsr" on the command
// line or ForceSoftwareRender in the settings draw in software, on a window
// made again without OpenGL; otherwise OpenGL draws (forced, as CXDisplay
// does: llvmpipe would be passed over). Needs an X display with OpenGL
// (Xvfb and llvmpipe under scripts/test).
TEST(StageSoftware, SoftwareSwitchesChooseTheSoftwareRendererForAnOpenGlWindow) {
  CXDisplay display;
  if (!display.isUp()) GTEST_SKIP() << display.skipReason();
  struct Case {
    const char* name;
    CDynamicVariables::StringMap arguments;
    bool forceSoftwareSetting;
    bool software;
  };
  const std::vector<Case> cases = {
      {"no switch", {{"0", "game"}}, false, false},
      {"fsr", {{"0", "game"}, {"fsr", ""}}, false, true},
      {"setting", {{"0", "game"}}, true, true},
      {"both", {{"0", "game"}, {"fsr", ""}}, true, true},
      {"switch names are case-sensitive", {{"0", "game"}, {"FSR", ""}}, false, false},
  };
  CDynamicVariables* settings = CDynamicVariables::getInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings->setStringMap("ApplicationArguments", c.arguments);
    settings->setBool("ini.ForceSoftwareRender", c.forceSoftwareSetting);
    SDL_Window* made = SDL_CreateWindow("", 0, 0, 48, 32, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    ASSERT_NE(made, nullptr) << SDL_GetError();
    CWindowHandle window(made);
    int remakes = 0;
    SDL_Window* remade = nullptr;
    auto renderer = CStage::startRenderer(window, chooseGameRenderer(rendererKinds()), [&]() -> CWindowHandle {
      ++remakes;
      SDL_DestroyWindow(made);
      made = nullptr;
      remade = SDL_CreateWindow("", 0, 0, 48, 32, SDL_WINDOW_HIDDEN);
      return CWindowHandle(remade);
    });
    ASSERT_TRUE(renderer);
    EXPECT_EQ(std::dynamic_pointer_cast<CGdiRenderer>(renderer) != nullptr, c.software);
    EXPECT_EQ(std::dynamic_pointer_cast<CGpuRenderer>(renderer) != nullptr, !c.software);
    EXPECT_EQ(remakes, c.software ? 1 : 0);
    ASSERT_TRUE(window);
    EXPECT_EQ((SDL_GetWindowFlags(static_cast<SDL_Window*>(window.getNative())) & SDL_WINDOW_OPENGL) != 0, !c.software)
        << "the window handed back is the one to draw into";
    EXPECT_FALSE(hasFailedToStart(*renderer));
    EXPECT_EQ(renderer->getWidth(), 48);
    renderer.reset();
    SDL_DestroyWindow(static_cast<SDL_Window*>(window.getNative()));
  }
  settings->setStringMap("ApplicationArguments", {});
  settings->setBool("ini.ForceSoftwareRender", false);
}

}  // namespace
