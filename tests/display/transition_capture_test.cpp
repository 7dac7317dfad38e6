// A stage frame in the middle of a transition, captured whole from both
// renderers and held against pictures worked out here from the blend
// formulas: a rule transition through a tiled gradient halfway through its
// sweep, and a cross-fade a quarter of the way. Software must match byte
// for byte; OpenGL (Xvfb and llvmpipe) within 2 levels.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "display/layer.h"
#include "display_fixtures.h"
#include "foundation/dynamic_variables.h"
#include "graphics/renderers/gpu_renderer.h"
#include "graphics/stage.h"
#include "support/x_display.h"

using namespace display_fixtures;

namespace {

constexpr int kCaptureW = 64;
constexpr int kCaptureH = 48;

uint32_t frontColour(int x, int y) {
  return static_cast<uint32_t>(((x * 7 + y * 3) & 255) << 16 | ((x * 2 + 90) & 255) << 8 | ((y * 5 + 20) & 255));
}
// The back scene: a picture with a strip of one colour over rows 20..25.
uint32_t backColour(int x, int y) {
  if (y >= 20 && y < 26) return 0xE08040;
  return static_cast<uint32_t>(((200 - x * 3) & 255) << 16 | ((y * 9 + 7) & 255) << 8 | ((x * y) & 255));
}
// A 32 x 32 gradient through every level, repeated over the screen.
int ruleLevel(int x, int y) { return ((x % 32) + (y % 32) * 32) / 4; }

// front + ((back - front) * a) >> 8 per colour byte, the shift flooring.
uint32_t mix(uint32_t front, uint32_t back, int a) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const int f = static_cast<int>((front >> (8 * c)) & 255);
    const int b = static_cast<int>((back >> (8 * c)) & 255);
    out |= static_cast<uint32_t>(f + (((b - f) * a) >> 8)) << (8 * c);
  }
  return out;
}

class TransitionCaptureTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", kCaptureW);
    settings->setInt("ini.Height", kCaptureH);
    settings->setBool("ini.SideCut", false);
    settings->setString("ini.SidePicture", "");
    installLayers();
    if (GetParam()) {
      display_.emplace();
      if (!display_->isUp()) GTEST_SKIP() << display_->skipReason();
      window_ = SDL_CreateWindow("", 0, 0, kCaptureW, kCaptureH, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
      ASSERT_NE(window_, nullptr) << SDL_GetError();
      auto gpu = std::make_shared<CGpuRenderer>();
      ASSERT_FALSE(gpu->initialize(CWindowHandle(window_))) << "OpenGL 3.3 core does not start: " << SDL_GetError();
      renderer_ = gpu;
    } else {
      renderer_ = CStage::makeWindowlessRenderer();
    }
    CStage::CParts parts;
    parts.makeTree = [this](const auto&, const auto&) { return tree_ = std::make_shared<SceneTree>(); };
    stage_ = std::make_unique<CStage>(renderer_, nullptr, parts, nullptr);
    tree_->front = {layerOf(frontColour)};
    tree_->back = {layerOf(backColour)};
  }
  void TearDown() override {
    stage_.reset();
    tree_.reset();
    renderer_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    display_.reset();
    CDynamicVariables::destroyInstance();
  }

  std::shared_ptr<ILayer> layerOf(uint32_t (*colour)(int, int)) {
    auto surface = renderer_->createSurface();
    EXPECT_FALSE(surface->create(kCaptureW, kCaptureH, ISurface::PIXEL_BITS_24, 0));
    surface->lock();
    for (int y = 0; y < kCaptureH; ++y) {
      uint8_t* row = surface->getLine(y);
      for (int x = 0; x < kCaptureW; ++x) {
        const uint32_t c = colour(x, y);
        row[4 * x] = static_cast<uint8_t>(c);
        row[4 * x + 1] = static_cast<uint8_t>(c >> 8);
        row[4 * x + 2] = static_cast<uint8_t>(c >> 16);
        row[4 * x + 3] = 0xFF;
      }
    }
    surface->unlock();
    auto layer = renderer_->createLayer();
    layer->setSurface(surface);
    return layer;
  }

  // Draws one frame and compares every pixel with expected(x, y).
  void expectFrame(uint32_t (*expected)(int, int)) {
    stage_->draw();
    auto shot = std::make_shared<CSurface>();
    renderer_->captureScreen(shot);
    ASSERT_EQ(shot->getWidth(), kCaptureW);
    const int tolerance = GetParam() ? 2 : 0;
    int wrong = 0;
    for (int y = 0; y < kCaptureH; ++y)
      for (int x = 0; x < kCaptureW; ++x) {
        const uint32_t got = static_cast<uint32_t>(shot->getPixel(CPoint(x, y)));
        const uint32_t want = expected(x, y);
        for (int c = 0; c < 3; ++c) {
          const int d = static_cast<int>((got >> (8 * c)) & 255) - static_cast<int>((want >> (8 * c)) & 255);
          if (std::abs(d) > tolerance) {
            if (++wrong <= 8)
              ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got " << (got & 0xFFFFFF) << " expected "
                            << want;
            break;
          }
        }
      }
    EXPECT_EQ(wrong, 0);
  }

  std::optional<CXDisplay> display_;
  SDL_Window* window_ = nullptr;
  std::shared_ptr<IGraphicsRenderer> renderer_;
  std::shared_ptr<SceneTree> tree_;
  std::unique_ptr<CStage> stage_;
};

TEST_P(TransitionCaptureTest, ARuleTransitionHalfwayRevealsTheDarkLevelsWithASoftBand) {
  std::shared_ptr<ISurface> rule = stage_->getRuleImage();
  ASSERT_TRUE(rule);
  rule->lock();
  for (int y = 0; y < kCaptureH; ++y)
    for (int x = 0; x < kCaptureW; ++x) rule->getLine(y)[x] = static_cast<uint8_t>(ruleLevel(x, y));
  rule->unlock();
  // [trans type=2 vague=16 time=1000], 500 ms in: trunc(-16 + 287 * 0.5).
  stage_->startTransition(CStage::TRANSITION_RULE);
  stage_->setRuleVague(16);
  stage_->setRuleThreshold(127);
  expectFrame([](int x, int y) {
    const int g = ruleLevel(x, y);
    const int m = g <= 111 ? 255 : g >= 143 ? 0 : (143 - g) * 256 / 32;
    return mix(frontColour(x, y), backColour(x, y), (255 * (m + 1)) >> 8);
  });
  // Finished, the prepared scene is the screen.
  stage_->finishTransition();
  expectFrame(backColour);
}

TEST_P(TransitionCaptureTest, ACrossFadeAQuarterInShowsAQuarterOfTheNewPicture) {
  // [trans type=1 time=1000], 250 ms in: alpha trunc(255 * 0.25).
  stage_->startTransition(CStage::TRANSITION_FADE);
  stage_->getTransitionLayer()->setAlpha(63);
  expectFrame([](int x, int y) { return mix(frontColour(x, y), backColour(x, y), 63); });
}

INSTANTIATE_TEST_SUITE_P(Renderers, TransitionCaptureTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "OpenGL" : "Software"; });

}  // namespace
