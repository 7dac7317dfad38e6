// The stage in a real window on an X server of the test's own: a window of
// another size than the game (resized, full screen) shows the game's frame
// scaled to fit and centred, with the side picture tiled in the bars, and
// the pointer in the window maps back to game pixels. The window's pixels
// are read back from the X server and held against a picture worked out
// here: the game's frame sampled bilinearly at the window pixels' centres
// (how OpenGL scales), and the side picture repeated from each bar's
// top-left corner. Both renderers: software, and OpenGL as it has done.
// After every change of the window's size the next frames show the game
// whole at the new size, also when the game changes nothing in them and
// the window's last picture came from a frame that changed only places.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../graphics/memory_file.h"
#include "../graphics/scaled_picture_reference.h"
#include "display_fixtures.h"
#include "foundation/dynamic_variables.h"
#include "graphics/png.h"
#include "graphics/renderers/gpu_renderer.h"
#include "graphics/renderers/software_renderer.h"
#include "graphics/stage.h"
#include "shell/input.h"
#include "support/private_x_server.h"
#include "support/scoped_env.h"
#include "support/x_display.h"

// Last: Xlib's macros (None, Status) must not meet the engine's headers.
#include "support/x_window_tools.h"

using namespace display_fixtures;
using x_window_tools::windowManagerRuns;
using x_window_tools::windowPixels;

namespace {

constexpr int kGameW = 160;
constexpr int kGameH = 120;
// The X server's screen.
constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;

// The game's frame: every byte different from its neighbours', with steep
// and gentle steps, so that a wrong scale, phase or filter shows.
uint32_t gamePixel(int x, int y) {
  return static_cast<uint32_t>((x * 7 + y * 2) & 0xFF) << 16 | static_cast<uint32_t>((y * 9 + x / 3) & 0xFF) << 8 |
         static_cast<uint32_t>(((x / 10 + y / 10) % 2) * 200 + 20);
}

// The side picture: 3 x 2 pixels, all different.
const std::vector<uint32_t> kTile = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0xFF0801};

// The pointer as the hardware reader has it, fed by hand.
class PointInput : public CInputBase {
 public:
  PointInput() { CInputBase::clearInstance(); }
  bool isDecide(int) override { return false; }
};

class StageWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!server_.isUp()) GTEST_SKIP() << server_.skipReason();
    if (!server_.startClient("openbox") || !windowManagerRuns(server_.display()))
      GTEST_SKIP() << "no window manager to give a window full screen (openbox: run scripts/setup)";
    displayName_.emplace("DISPLAY", server_.display());
    softwareGl_.emplace("LIBGL_ALWAYS_SOFTWARE", "1");
    display_.emplace();
    if (!display_->isUp()) GTEST_SKIP() << display_->skipReason();
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", kGameW);
    settings->setInt("ini.Height", kGameH);
    settings->setBool("ini.SideCut", false);
    settings->setString("ini.SidePicture", "side.png");
    settings->setInt("ini.SurfaceCacheSize", 1 << 20);
    auto fs = std::make_shared<fixtures::MemoryFileSystem>();
    PngOutputBuffer png(PngOutputBuffer::kInitialCapacity);
    ASSERT_FALSE(CPng().save(surfaceOf(3, 2, ISurface::PIXEL_BITS_24, kTile), png, 6));
    fs->files["side.png"].assign(png.bytes, png.bytes + png.position);
    files_ = std::make_shared<fixtures::CMemoryFileFactory>(fs);
    installLayers();
    for (int y = 0; y < kGameH; ++y)
      for (int x = 0; x < kGameW; ++x) {
        frame_.push_back(gamePixel(x, y));
        otherFrame_.push_back(gamePixel(kGameW - 1 - x, kGameH - 1 - y) ^ 0x5A3C96u);
      }
  }
  void TearDown() override {
    stage_.reset();
    renderer_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    display_.reset();
  }

  // The game's window at the game's size, its renderer and the stage with
  // the game's frame as its one layer.
  void start(bool openGl) {
    window_ = SDL_CreateWindow("", 0, 0, kGameW, kGameH,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | (openGl ? SDL_WINDOW_OPENGL : 0));
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    if (openGl) {
      renderer_ = std::make_shared<CGpuRenderer>();
    } else {
      renderer_ = std::make_shared<CSoftwareRenderer>();
    }
    ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_))) << SDL_GetError();
    CStage::CParts parts;
    parts.makeTree = [this](const auto&, const auto&) { return tree_ = std::make_shared<SceneTree>(); };
    stage_ = std::make_unique<CStage>(renderer_, files_, parts, &input_);
    stage_->setWindow(CWindowHandle(window_));
    background_ = renderer_->createLayer();
    ASSERT_TRUE(background_);
    picture_ = pictureOf(frame_);
    otherPicture_ = pictureOf(otherFrame_);
    ASSERT_TRUE(picture_ && otherPicture_);
    background_->setSurface(picture_);
    tree_->front = {background_};
    drawFrames();
  }

  // A surface of the renderer holding a game-sized frame.
  std::shared_ptr<ISurface> pictureOf(const std::vector<uint32_t>& frame) {
    std::shared_ptr<ISurface> picture = renderer_->createSurface();
    if (!picture || picture->create(kGameW, kGameH, ISurface::PIXEL_BITS_24, 0)) return nullptr;
    picture->lock();
    for (int y = 0; y < kGameH; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(picture->getLine(y));
      for (int x = 0; x < kGameW; ++x) row[x] = 0xFF000000u | frame[static_cast<size_t>(y * kGameW + x)];
    }
    picture->unlock();
    return picture;
  }

  // The game shows its other frame, and the frames drawn next show the
  // change.
  void switchFrame() {
    showingOther_ = !showingOther_;
    background_->setSurface(showingOther_ ? otherPicture_ : picture_);
    drawFrames();
  }
  const std::vector<uint32_t>& shownFrame() const { return showingOther_ ? otherFrame_ : frame_; }

  // The window system has given the window this size (its events read).
  bool reaches(int width, int height) {
    for (int i = 0; i < 300; ++i) {
      SDL_PumpEvents();
      int w = 0, h = 0;
      SDL_GetWindowSizeInPixels(window_, &w, &h);
      if (w == width && h == height) return true;
      SDL_Delay(10);
    }
    return false;
  }

  void drawFrames() {
    for (int i = 0; i < 2; ++i) {
      stage_->update();
      stage_->draw();
    }
  }

  // The window shows the game's frame at scale, offset by (offsetX,
  // offsetY), with bars of the given size at its far edges (none when 0),
  // within tolerance levels of the worked-out picture.
  void expectShown(int width, int height, double scale, double offsetX, double offsetY, int barWidth,
                   int barHeight, int tolerance) {
    expectShownPicture(frame_, width, height, scale, offsetX, offsetY, barWidth, barHeight, tolerance);
  }
  void expectShownPicture(const std::vector<uint32_t>& picture, int width, int height, double scale, double offsetX,
                          double offsetY, int barWidth, int barHeight, int tolerance) {
    const std::vector<uint32_t> shown = windowPixels(window_, width, height);
    ASSERT_EQ(shown.size(), static_cast<size_t>(width) * static_cast<size_t>(height)) << "the window cannot be read";
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t expected = 0;
        int allowed = tolerance;
        // The first bar at the window's top-left corner, the second at the
        // far edge; each repeats the side picture from its own corner.
        const bool firstBar = barWidth > 0 && x < barWidth && y < barHeight;
        const int secondX = barHeight == height ? width - barWidth : 0;
        const int secondY = barWidth == width ? height - barHeight : 0;
        const bool secondBar = barWidth > 0 && x >= secondX && y >= secondY && x < secondX + barWidth &&
                               y < secondY + barHeight;
        if (firstBar || secondBar) {
          const int bx = firstBar ? x : x - secondX;
          const int by = firstBar ? y : y - secondY;
          expected = kTile[static_cast<size_t>((by % 2) * 3 + bx % 3)];
          allowed = 0;
        } else {
          expected = reference::scaledPixel(picture, kGameW, kGameH, scale, offsetX, offsetY, x, y);
        }
        const uint32_t got = shown[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        if (reference::colourDistance(got, expected) > allowed && wrong++ < 8)
          ADD_FAILURE() << "window " << width << "x" << height << " at " << x << "," << y << ": " << std::hex << got
                        << " for " << expected;
      }
    EXPECT_EQ(wrong, 0) << "window " << width << "x" << height;
  }

  // A pointer at window pixel (x, y) reaches the game at (gameX, gameY).
  void expectPointer(int x, int y, int gameX, int gameY) {
    input_.setWindowMousePoint(CPoint(x, y));
    const CPoint game = input_.getMousePoint();
    EXPECT_EQ(game.getX(), gameX) << "window " << x << "," << y;
    EXPECT_EQ(game.getY(), gameY) << "window " << x << "," << y;
  }

  // Resizes the window, full screen and back, checking the picture and the
  // pointer at each step; tolerance for the scaled picture.
  void resizeAndGoFullScreen(int tolerance) {
    // The game's size: the frame as it is.
    expectShown(kGameW, kGameH, 1, 0, 0, 0, 0, 0);
    expectPointer(37, 81, 37, 81);

    // Twice as high, three times as wide: twice the game, 80-pixel bars
    // left and right.
    SDL_SetWindowSize(window_, 480, 240);
    ASSERT_TRUE(reaches(480, 240));
    stage_->onWindowResized();
    drawFrames();
    expectShown(480, 240, 2, 80, 0, 80, 240, tolerance);
    // Window pixel 80 + 2x is where game pixel x begins.
    expectPointer(80, 0, 0, 0);
    expectPointer(80 + 2 * 37, 2 * 81, 37, 81);
    expectPointer(80 + 2 * 159, 2 * 119, 159, 119);

    // Full screen: 1280 x 1024 holds the game 8 times (960 high), with
    // 32-pixel bars above and below.
    stage_->toggleFullscreen();
    ASSERT_TRUE(reaches(kScreenW, kScreenH)) << "the window did not go full screen";
    stage_->onWindowResized();
    drawFrames();
    expectShown(kScreenW, kScreenH, 8, 0, 32, kScreenW, 32, tolerance);
    expectPointer(8 * 37, 32 + 8 * 81, 37, 81);
    expectPointer(8 * 100 + 4, 32 + 8 * 5 + 3, 101, 5);

    // Back to the window, and to the game's size.
    stage_->toggleFullscreen();
    ASSERT_TRUE(reaches(480, 240));
    SDL_SetWindowSize(window_, kGameW, kGameH);
    ASSERT_TRUE(reaches(kGameW, kGameH));
    stage_->onWindowResized();
    drawFrames();
    expectShown(kGameW, kGameH, 1, 0, 0, 0, 0, 0);
    expectPointer(37, 81, 37, 81);
  }

  // The window, at the size it has now, shows the game's current frame
  // whole: scaled by the smaller of the two ratios, centred, and the side
  // picture in the bars on the other two sides.
  void expectWholeFrame(int tolerance) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    const double byWidth = static_cast<double>(width) / kGameW;
    const double byHeight = static_cast<double>(height) / kGameH;
    if (byWidth < byHeight) {
      const double offsetY = (height - kGameH * byWidth) / 2;
      expectShownPicture(shownFrame(), width, height, byWidth, 0, offsetY, width,
                         static_cast<int>(std::floor(offsetY + 0.5)), tolerance);
    } else if (byHeight < byWidth) {
      const double offsetX = (width - kGameW * byHeight) / 2;
      expectShownPicture(shownFrame(), width, height, byHeight, offsetX, 0,
                         static_cast<int>(std::floor(offsetX + 0.5)), height, tolerance);
    } else {
      expectShownPicture(shownFrame(), width, height, byWidth, 0, 0, 0, 0, tolerance);
    }
  }

  // The stage hears of the window's new size, and two frames follow in
  // which the game changes nothing.
  void followNewSize() {
    stage_->onWindowResized();
    drawFrames();
  }

  // After every change of the window's size the next frames show the game
  // whole at the new size, as a game started at that size would, although
  // the game changes nothing in them. Before each change the game shows
  // another frame, so that the window's last picture before it came from a
  // frame that changed only part of what was shown.
  void showWholeFrameAfterEachSizeChange(int tolerance) {
    switchFrame();
    expectWholeFrame(0);

    SDL_SetWindowSize(window_, 480, 240);
    ASSERT_TRUE(reaches(480, 240));
    followNewSize();
    expectWholeFrame(tolerance);
    switchFrame();

    // Wider than the game's shape: bars left and right, at a scale that
    // is not whole.
    SDL_SetWindowSize(window_, 900, 400);
    ASSERT_TRUE(reaches(900, 400));
    followNewSize();
    expectWholeFrame(tolerance);
    switchFrame();

    stage_->toggleFullscreen();
    ASSERT_TRUE(reaches(kScreenW, kScreenH)) << "the window did not go full screen";
    followNewSize();
    expectWholeFrame(tolerance);
    switchFrame();

    // Out of full screen: the window takes its earlier size again.
    stage_->toggleFullscreen();
    ASSERT_TRUE(reaches(900, 400)) << "the window did not leave full screen";
    followNewSize();
    expectWholeFrame(tolerance);
    switchFrame();

    // Maximised by the window manager, to the screen less its frame.
    SDL_MaximizeWindow(window_);
    bool maximised = false;
    for (int i = 0; i < 300 && !maximised; ++i) {
      SDL_PumpEvents();
      int width = 0;
      int height = 0;
      SDL_GetWindowSizeInPixels(window_, &width, &height);
      maximised = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0 && width > 900;
      if (!maximised) SDL_Delay(10);
    }
    ASSERT_TRUE(maximised) << "the window manager did not maximise the window";
    followNewSize();
    expectWholeFrame(tolerance);
    switchFrame();
    SDL_RestoreWindow(window_);
    ASSERT_TRUE(reaches(900, 400)) << "the window was not restored";
    followNewSize();
    expectWholeFrame(tolerance);
    switchFrame();

    // A size reached in two steps: the stage hears of the first while the
    // second may already be under way, and draws a frame in between.
    SDL_SetWindowSize(window_, 300, 500);
    ASSERT_TRUE(reaches(300, 500));
    SDL_SetWindowSize(window_, 640, 300);
    followNewSize();
    ASSERT_TRUE(reaches(640, 300));
    followNewSize();
    expectWholeFrame(tolerance);
  }

  CPrivateXServer server_;
  std::optional<ScopedEnv> displayName_;
  std::optional<ScopedEnv> softwareGl_;
  std::optional<CXDisplay> display_;
  std::shared_ptr<CFileFactory> files_;
  std::vector<uint32_t> frame_;
  // A second frame of the game: the first turned round, its colours changed.
  std::vector<uint32_t> otherFrame_;
  std::shared_ptr<ILayer> background_;
  std::shared_ptr<ISurface> picture_;
  std::shared_ptr<ISurface> otherPicture_;
  bool showingOther_ = false;
  PointInput input_;
  SDL_Window* window_ = nullptr;
  std::shared_ptr<IGraphicsRenderer> renderer_;
  std::shared_ptr<SceneTree> tree_;
  std::unique_ptr<CStage> stage_;
};

TEST_F(StageWindowTest, SoftwareShowsTheGameScaledAndLetterboxedInAResizedOrFullScreenWindow) {
  start(false);
  resizeAndGoFullScreen(2);
}

TEST_F(StageWindowTest, OpenGlShowsTheGameScaledAndLetterboxedInAResizedOrFullScreenWindow) {
  start(true);
  resizeAndGoFullScreen(3);
}

TEST_F(StageWindowTest, SoftwareShowsTheWholeGameAtTheNewSizeAfterEachWindowSizeChange) {
  start(false);
  showWholeFrameAfterEachSizeChange(2);
}

TEST_F(StageWindowTest, OpenGlShowsTheWholeGameAtTheNewSizeAfterEachWindowSizeChange) {
  start(true);
  showWholeFrameAfterEachSizeChange(3);
}

}  // namespace
