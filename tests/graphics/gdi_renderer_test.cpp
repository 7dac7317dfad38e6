#include "graphics/renderers/gdi_renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scaled_picture_reference.h"

#include "graphics/pixel_kernels.h"

namespace {

// Each test gets SDL's video subsystem (the dummy driver under ctest) and a
// window of its own.
class GdiRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    renderer_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // The window surface's pixel at (x, y) as 0x00RRGGBB.
  uint32_t screenPixel(int x, int y) {
    SDL_Surface* screen = SDL_GetWindowSurface(window_);
    uint32_t raw;
    std::memcpy(&raw, static_cast<uint8_t*>(screen->pixels) + y * screen->pitch + 4 * x, 4);
    uint8_t r, g, b;
    SDL_GetRGB(raw, screen->format, &r, &g, &b);
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }
  void paintScreen(uint32_t rgb) {
    SDL_Surface* screen = SDL_GetWindowSurface(window_);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff));
  }
  static uint32_t pattern(int x, int y) { return static_cast<uint32_t>((x * 4) << 16 | (y * 5) << 8 | ((x ^ y) & 0xff)); }
  void drawPattern() {
    for (int y = 0; y < renderer_->getHeight(); ++y) {
      uint8_t* row = renderer_->getLine(y);
      for (int x = 0; x < renderer_->getWidth(); ++x) {
        const uint32_t word = pattern(x, y) | 0xab000000u;  // the fourth byte carries nothing
        std::memcpy(row + 4 * x, &word, 4);
      }
    }
  }

  SDL_Window* window_ = nullptr;
  std::shared_ptr<CGdiRenderer> renderer_ = std::make_shared<CGdiRenderer>();
};

TEST_F(GdiRendererTest, BackBufferIsAnOpaqueSurfaceOfTheWindowSize) {
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  EXPECT_EQ(renderer_->getWidth(), 64);
  EXPECT_EQ(renderer_->getHeight(), 48);
  EXPECT_EQ(renderer_->getPixelBits(), ISurface::PIXEL_BITS_24);
  EXPECT_EQ(renderer_->getPitch(), 256);
  EXPECT_EQ(renderer_->getByteSize(), 64 * 48 * 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(renderer_->getLine(0)) % 64, 0u);

  SDL_SetWindowSize(window_, 640, 480);
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  EXPECT_EQ(renderer_->getPitch(), 2560);
  EXPECT_EQ(renderer_->getByteSize(), 1228800);
  // A window's worth lives on large pages.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(renderer_->getLine(0)) % (uintptr_t(2) << 20), 0u);
  auto capture = renderer_->createSurface();
  renderer_->captureScreen(capture);
  EXPECT_EQ(capture->getWidth(), 640);
  EXPECT_EQ(capture->getPixelBits(), ISurface::PIXEL_BITS_24);
}

TEST_F(GdiRendererTest, EndFrameShowsTheBackBufferAndCaptureReturnsItsBytes) {
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  renderer_->beginFrame();
  drawPattern();
  renderer_->endFrame();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(screenPixel(x, y), pattern(x, y)) << x << "," << y;

  auto capture = renderer_->createSurface();
  ASSERT_FALSE(capture->create(3, 3, ISurface::PIXEL_BITS_8, 0));
  renderer_->captureScreen(capture);
  ASSERT_EQ(capture->getWidth(), 64);
  ASSERT_EQ(capture->getHeight(), 48);
  EXPECT_EQ(capture->getPixelBits(), ISurface::PIXEL_BITS_24);
  for (int y = 0; y < 48; ++y) ASSERT_EQ(0, std::memcmp(capture->getLine(y), renderer_->getLine(y), 64 * 4)) << y;
}

// A back buffer on large pages (a window of a megabyte or more) composes
// and shows every pixel as a small one does, and is given back and made
// anew when the window's size changes.
TEST_F(GdiRendererTest, AWindowSizedBackBufferShowsEveryPixel) {
  const auto wide = [](int x, int y) { return static_cast<uint32_t>((x & 0xff) << 16 | (y & 0xff) << 8 | ((x ^ y) >> 2 & 0xff)); };
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{800, 600}, std::pair{512, 512}}) {
    SDL_SetWindowSize(window_, width, height);
    ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
    ASSERT_EQ(renderer_->getWidth(), width);
    renderer_->setDirtyRectangles(true);
    // The first frame starts from black wherever the screen had anything.
    paintScreen(0x123456);
    renderer_->beginFrame();
    renderer_->endFrame();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) ASSERT_EQ(screenPixel(x, y), 0u) << width << ": " << x << "," << y;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = renderer_->getLine(y);
      for (int x = 0; x < width; ++x) {
        const uint32_t word = wide(x, y) | 0xab000000u;
        std::memcpy(row + 4 * x, &word, 4);
      }
    }
    renderer_->present();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) ASSERT_EQ(screenPixel(x, y), wide(x, y)) << width << ": " << x << "," << y;
    renderer_->setDirtyRectangles(false);
  }
}

TEST_F(GdiRendererTest, PresentRectCopiesOnlyTheOverlap) {
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  drawPattern();
  paintScreen(0x123456);
  // Source and destination rectangles are clipped to the back buffer and
  // to each other; the common part is shown in place, and nothing else.
  struct Case {
    CRect destination;
    CRect source;
    int left, top, right, bottom;  // exclusive right and bottom
  } cases[] = {
      {CRect(10, 5, 20, 20, true), CRect(20, 10, 30, 30, true), 20, 10, 30, 25},
      {CRect(40, 30, 40, 40, true), CRect(50, 20, 40, 40, true), 50, 30, 64, 48},
      // A clip that starts above and left of the buffer is not shortened by
      // the overhang.
      {CRect(0, 0, 64, 48, true), CRect(-5, -5, 10, 10, true), 0, 0, 10, 10},
  };
  for (const Case& c : cases) {
    paintScreen(0x123456);
    EXPECT_FALSE(renderer_->presentRect(c.destination, c.source));
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        ASSERT_EQ(screenPixel(x, y), inside ? pattern(x, y) : 0x123456u) << x << "," << y;
      }
    }
  }
  // Nothing in common with the back buffer: nothing is drawn.
  paintScreen(0x123456);
  EXPECT_TRUE(renderer_->presentRect(CRect(0, 0, 10, 10, true), CRect(64, 0, 10, 10, true)));
  EXPECT_TRUE(renderer_->presentRect(CRect(-30, 0, 10, 10, true), CRect(0, 0, 10, 10, true)));
  EXPECT_EQ(screenPixel(0, 0), 0x123456u);
}

// A window whose size changed after the back buffer was made (resized by
// the player, full screen) shows the back buffer scaled to fit it, centred
// with black bars; a frame that changed in places shows the window's part
// that those places reach, and leaves the rest of the window alone.
TEST_F(GdiRendererTest, AWindowOfAnotherSizeShowsTheBackBufferScaledToFit) {
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  drawPattern();
  std::vector<uint32_t> picture;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) picture.push_back(pattern(x, y));
  struct Case {
    std::string name;
    int width, height;
    double scale, offsetX, offsetY;
  };
  // The back buffer is 64 x 48.
  const std::vector<Case> cases = {
      {"pillarbox", 160, 72, 1.5, 32, 0},
      {"letterbox", 96, 100, 1.5, 0, 14},
      {"same shape, smaller", 32, 24, 0.5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_SetWindowSize(window_, c.width, c.height);
    paintScreen(0x123456);
    renderer_->present();
    SDL_Surface* screen = SDL_GetWindowSurface(window_);
    ASSERT_EQ(screen->w, c.width);
    const int pictureLeft = static_cast<int>(c.offsetX), pictureTop = static_cast<int>(c.offsetY);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const bool bar = x < pictureLeft || x >= c.width - pictureLeft || y < pictureTop || y >= c.height - pictureTop;
        const uint32_t expected =
            bar ? 0u : reference::scaledPixel(picture, 64, 48, c.scale, c.offsetX, c.offsetY, x, y);
        if (reference::colourDistance(screenPixel(x, y), expected) > 2 && wrong++ < 5)
          ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << screenPixel(x, y) << " for " << expected;
      }
    EXPECT_EQ(wrong, 0);
  }

  // Changed places: a block of the back buffer changes; the window shows
  // it, scaled, with what the filter reads around it, and nothing far off.
  SDL_SetWindowSize(window_, 160, 72);
  renderer_->present();
  for (int y = 20; y < 24; ++y)
    for (int x = 30; x < 36; ++x) {
      const uint32_t white = 0xFFFFFFFFu;
      std::memcpy(renderer_->getLine(y) + 4 * x, &white, 4);
      picture[static_cast<size_t>(y * 64 + x)] = 0xFFFFFF;
    }
  paintScreen(0x123456);
  renderer_->presentRects({CRect(30, 20, 6, 4, true)});
  // The block covers window x 77 to 86 and y 30 to 35 (1.5 times, 32 to
  // the right); the filter reaches one picture pixel further.
  for (int y = 30; y < 36; ++y)
    for (int x = 77; x < 86; ++x)
      ASSERT_LE(reference::colourDistance(screenPixel(x, y), reference::scaledPixel(picture, 64, 48, 1.5, 32, 0, x, y)),
                2)
          << x << "," << y;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{40, 10}, std::pair{120, 60}, std::pair{70, 30}})
    EXPECT_EQ(screenPixel(x, y), 0x123456u) << x << "," << y;
}

TEST_F(GdiRendererTest, RenderTargetAndClear) {
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  EXPECT_EQ(renderer_->getRenderTarget(), renderer_.get());
  CSurface other;
  ASSERT_FALSE(other.create(2, 2, ISurface::PIXEL_BITS_32, 0));
  other.fill(0x55555555);
  renderer_->fill(0x77777777);
  renderer_->setRenderTarget(&other);
  EXPECT_EQ(renderer_->getRenderTarget(), &other);
  // clear works on the back buffer whatever the target.
  renderer_->clear();
  EXPECT_EQ(renderer_->getPixel(CPoint(63, 47)), 0);
  EXPECT_EQ(other.getPixel(CPoint(1, 1)), 0x55555555);
  renderer_->setRenderTarget(nullptr);
  EXPECT_EQ(renderer_->getRenderTarget(), renderer_.get());
  EXPECT_EQ(renderer_->getTargetState(), RenderTargetState::BackBuffer);
  renderer_->setTargetState(RenderTargetState::DrawnIntermediate);
  EXPECT_EQ(renderer_->getTargetState(), RenderTargetState::DrawnIntermediate);
  auto surface = renderer_->createSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->getLine(0), nullptr);
  EXPECT_EQ(renderer_->createLayer(), nullptr);
}

// A frame with dirty rectangles of one opaque picture copied over the whole
// back buffer.
void copyFrame(CGdiRenderer& renderer, const std::shared_ptr<ISurface>& picture) {
  renderer.beginFrame();
  renderer.clear();
  const CRect whole(0, 0, picture->getWidth(), picture->getHeight(), true);
  const CRect bounds(0, 0, renderer.getWidth(), renderer.getHeight(), true);
  ASSERT_TRUE(renderer.deferBlend(chooseBlendFunction(0, false, false, 255), picture, clipBlitRects(whole, bounds), 0, 255));
  renderer.endFrame();
}

std::shared_ptr<CSurface> patternPicture(int width, int height) {
  auto picture = std::make_shared<CSurface>();
  EXPECT_FALSE(picture->create(width, height, ISurface::PIXEL_BITS_24, 0));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t word = static_cast<uint32_t>((x * 4) << 16 | (y * 5) << 8 | ((x ^ y) & 0xff)) | 0xab000000u;
      std::memcpy(picture->getLine(y) + 4 * x, &word, 4);
    }
  return picture;
}

// Where the window surface has the back buffer's size and layout, the frame
// is composed in it: the back buffer's rows are the window surface's, and
// nothing is copied to show it.
TEST_F(GdiRendererTest, AFrameIsComposedInTheWindowSurfaceItself) {
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  renderer_->setDirtyRectangles(true);
  copyFrame(*renderer_, patternPicture(64, 48));
  SDL_Surface* screen = SDL_GetWindowSurface(window_);
  ASSERT_EQ(screen->format->format, static_cast<Uint32>(SDL_PIXELFORMAT_XRGB8888));
  EXPECT_EQ(renderer_->getPitch(), screen->pitch);
  for (int y = 0; y < 48; ++y) {
    ASSERT_EQ(renderer_->getLine(y), static_cast<uint8_t*>(screen->pixels) + y * screen->pitch) << y;
    for (int x = 0; x < 64; ++x) ASSERT_EQ(screenPixel(x, y), pattern(x, y)) << x << "," << y;
  }
  // Drawn outside a frame, as before: still the window's rows, and shown.
  renderer_->fill(0x00102030);
  renderer_->present();
  EXPECT_EQ(screenPixel(63, 47), 0x102030u);
  auto capture = renderer_->createSurface();
  renderer_->captureScreen(capture);
  EXPECT_EQ(capture->getPixel(CPoint(5, 5)), 0x00102030);
}

// A window surface that no longer fits the back buffer (another size; the
// same goes for another pixel layout) gets the frame copied from rows of
// the renderer's own, whole, and one that fits again gets it whole too:
// SDL makes a new surface after every resize, and a new surface holds
// nothing of the last frame even where the frame did not change.
TEST_F(GdiRendererTest, AResizedWindowGetsTheWholeFrameFromOurOwnRowsOrInItsNewSurface) {
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  renderer_->setDirtyRectangles(true);
  const std::shared_ptr<CSurface> picture = patternPicture(64, 48);
  copyFrame(*renderer_, picture);
  SDL_SetWindowSize(window_, 80, 60);
  copyFrame(*renderer_, picture);
  SDL_Surface* screen = SDL_GetWindowSurface(window_);
  ASSERT_EQ(screen->w, 80);
  EXPECT_NE(renderer_->getLine(0), static_cast<uint8_t*>(screen->pixels));
  EXPECT_EQ(renderer_->getPitch(), 64 * 4);
  // Our own rows hold the whole frame; the window shows it scaled to fit.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t word;
      std::memcpy(&word, renderer_->getLine(y) + 4 * x, 4);
      ASSERT_EQ(word & 0xffffffu, pattern(x, y)) << "80 x 60: " << x << "," << y;
    }
  // Away and back between two frames: the frame is unchanged, the surface new.
  copyFrame(*renderer_, picture);
  SDL_SetWindowSize(window_, 100, 20);
  SDL_SetWindowSize(window_, 64, 48);
  copyFrame(*renderer_, picture);
  screen = SDL_GetWindowSurface(window_);
  EXPECT_EQ(renderer_->getLine(0), static_cast<uint8_t*>(screen->pixels));
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(screenPixel(x, y), pattern(x, y)) << "64 x 48 again: " << x << "," << y;
}

// The window surface goes with its window: the renderer reads and shows
// nothing of it afterwards (a capture keeps the back buffer's size).
TEST_F(GdiRendererTest, AfterTheWindowIsGoneNothingOfItsSurfaceIsTouched) {
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  renderer_->setDirtyRectangles(true);
  const std::shared_ptr<CSurface> picture = patternPicture(64, 48);
  copyFrame(*renderer_, picture);
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  const uint64_t shown = renderer_->getPresentCount();
  auto capture = renderer_->createSurface();
  renderer_->captureScreen(capture);
  EXPECT_EQ(capture->getWidth(), 64);
  EXPECT_EQ(capture->getHeight(), 48);
  copyFrame(*renderer_, picture);
  renderer_->present();
  EXPECT_EQ(renderer_->getPresentCount(), shown);
}

TEST_F(GdiRendererTest, FailedInitializeLeavesNoBackBufferAndDrawsNothing) {
  EXPECT_TRUE(renderer_->initialize(nullptr));
  EXPECT_EQ(renderer_->getWidth(), 0);
  EXPECT_EQ(renderer_->getLine(0), nullptr);
  renderer_->clear();
  renderer_->endFrame();
  EXPECT_TRUE(renderer_->presentRect(CRect(0, 0, 10, 10, true), CRect(0, 0, 10, 10, true)));
  auto capture = renderer_->createSurface();
  renderer_->captureScreen(capture);
  EXPECT_EQ(capture->getByteSize(), 0);
  // A renderer that worked once and then fails keeps nothing of the old buffer.
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  EXPECT_TRUE(renderer_->initialize(nullptr));
  EXPECT_EQ(renderer_->getLine(0), nullptr);
}

}  // namespace
