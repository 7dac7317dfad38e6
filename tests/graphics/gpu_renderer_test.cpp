#include "graphics/renderers/gpu_renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu_blend_reference.h"
#include "graphics/png.h"
#include "graphics/renderers/gdi_renderer.h"
#include "graphics/renderers/gpu_surface.h"
#include "graphics/renderers/renderer_factory.h"
#include "platform/gl_library.h"
#include "support/sdl_log_capture.h"
#include "support/x_display.h"

// Last: Xlib, which these bring, defines macros with common names.
#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace {

using PixelFunction = std::function<uint32_t(int x, int y)>;

uint8_t channel(uint32_t pixel, int index) { return static_cast<uint8_t>(pixel >> (8 * index)); }

// These tests need a real X display with OpenGL (Xvfb and Mesa's llvmpipe
// under scripts/test); ctest's default video driver is the dummy one.
class GpuRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    display_.emplace();
    if (!display_->isUp()) GTEST_SKIP() << display_->skipReason();
    window_ = makeWindow(SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_))) << "OpenGL 3.3 core does not start: " << SDL_GetError();
  }
  void TearDown() override {
    renderer_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    display_.reset();
  }

  static SDL_Window* makeWindow(Uint32 flags, int width = 64, int height = 48) {
    return SDL_CreateWindow("", 0, 0, width, height, SDL_WINDOW_HIDDEN | flags);
  }

  std::shared_ptr<CGpuSurface> makeSurface(int width, int height, ISurface::PIXEL_BITS bits, int flags = 0) {
    auto surface = std::dynamic_pointer_cast<CGpuSurface>(renderer_->createSurface());
    EXPECT_NE(surface, nullptr);
    EXPECT_FALSE(surface->create(width, height, bits, flags));
    return surface;
  }

  // A frame that shows only this picture, at the window's corner.
  void drawAlone(CGpuSurface& picture) {
    renderer_->beginFrame();
    renderer_->clear();
    renderer_->drawQuad(quadAt(picture, 0, 0));
    renderer_->endFrame();
  }

  // A surface whose pixels come from f (4-byte words, or their low byte for
  // 8-bit surfaces).
  std::shared_ptr<CGpuSurface> makePicture(int width, int height, ISurface::PIXEL_BITS bits,
                                           const PixelFunction& f) {
    auto surface = makeSurface(width, height, bits);
    surface->lock();
    for (int y = 0; y < height; ++y) {
      uint8_t* row = surface->getLine(y);
      for (int x = 0; x < width; ++x) {
        const uint32_t word = f(x, y);
        if (bits == ISurface::PIXEL_BITS_8) {
          row[x] = static_cast<uint8_t>(word);
        } else {
          std::memcpy(row + 4 * x, &word, 4);
        }
      }
    }
    surface->unlock();
    return surface;
  }

  // An unscaled quad of the texture's whole picture with its top left corner
  // at (x, y).
  static CGpuRenderer::CQuad quadAt(CGpuSurface& texture, float x, float y) {
    CGpuRenderer::CQuad quad;
    const float w = static_cast<float>(texture.getWidth());
    const float h = static_cast<float>(texture.getHeight());
    const float u = w / static_cast<float>(texture.getTextureWidth());
    const float v = h / static_cast<float>(texture.getTextureHeight());
    quad.corners[0] = {x, y, 0, 0, 0, 0};
    quad.corners[1] = {x + w, y, u, 0, u, 0};
    quad.corners[2] = {x + w, y + h, u, v, u, v};
    quad.corners[3] = {x, y + h, 0, v, 0, v};
    quad.texture = &texture;
    return quad;
  }

  static uint32_t pixelAt(ISurface& surface, int x, int y) {
    return static_cast<uint32_t>(surface.getPixel(CPoint(x, y)));
  }

  std::optional<CXDisplay> display_;
  SDL_Window* window_ = nullptr;
  std::shared_ptr<CGpuRenderer> renderer_ = std::make_shared<CGpuRenderer>();
};

void expectNear(uint32_t actual, uint32_t expected, int tolerance, const std::string& where) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_LE(std::abs(int{channel(actual, i)} - int{channel(expected, i)}), tolerance)
        << where << " byte " << i << ": got " << std::hex << actual << ", expected " << expected;
  }
}

uint32_t sourcePattern(int x, int y) {
  const uint32_t a = static_cast<uint32_t>((x * 16 + y * 3) & 0xff);
  return a << 24 | static_cast<uint32_t>((x * 37 + 11) & 0xff) << 16 |
         static_cast<uint32_t>((y * 29 + 5) & 0xff) << 8 | static_cast<uint32_t>((x * y * 7) & 0xff);
}
uint32_t backgroundPattern(int x, int y) {
  return 0xff000000u | static_cast<uint32_t>((y * 17 + 40) & 0xff) << 16 |
         static_cast<uint32_t>((x * 13) & 0xff) << 8 | static_cast<uint32_t>((x + y) * 9 & 0xff);
}

TEST_F(GpuRendererTest, EveryBlendModeMatchesTheFixedFunctionEquations) {
  constexpr int kSize = 16;
  auto background = makePicture(kSize, kSize, ISurface::PIXEL_BITS_24, backgroundPattern);
  auto target = makeSurface(kSize, kSize, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  struct Case {
    int mode;
    ISurface::PIXEL_BITS bits;
    int alpha;
  };
  std::vector<Case> cases;
  for (int mode = 0; mode <= 4; ++mode) {
    for (auto bits : {ISurface::PIXEL_BITS_32, ISurface::PIXEL_BITS_24}) {
      for (int alpha : {255, 128, 37}) cases.push_back({mode, bits, alpha});
    }
  }
  for (const Case& c : cases) {
    auto source = makePicture(kSize, kSize, c.bits, sourcePattern);
    renderer_->beginFrame();
    renderer_->setRenderTarget(target.get());
    // An opaque 24-bit normal quad draws without blending: a plain copy.
    renderer_->drawQuad(quadAt(*background, 0, 0));
    CGpuRenderer::CQuad quad = quadAt(*source, 0, 0);
    quad.blendMode = c.mode;
    quad.alpha = c.alpha;
    renderer_->drawQuad(quad);
    renderer_->setRenderTarget(nullptr);
    renderer_->endFrame();

    CSurface result;
    ASSERT_FALSE(target->download(result));
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const uint32_t expected = gpu_reference::expectedBlend(
            c.mode, sourcePattern(x, y), c.bits == ISurface::PIXEL_BITS_24, c.alpha, backgroundPattern(x, y));
        expectNear(pixelAt(result, x, y), expected, 1,
                   "mode " + std::to_string(c.mode) + " bits " + std::to_string(c.bits) + " alpha " +
                       std::to_string(c.alpha) + " at " + std::to_string(x) + "," + std::to_string(y));
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(GpuRendererTest, AnUnknownBlendModeIsRefusedWithOneLogLinePerModeAndDrawsNothing) {
  auto background = makePicture(8, 8, ISurface::PIXEL_BITS_24, backgroundPattern);
  auto source = makePicture(8, 8, ISurface::PIXEL_BITS_32, [](int, int) { return 0xff102030u; });
  auto target = makeSurface(8, 8, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  for (int mode = 0; mode < IDisplayObject::MODE_COUNT; ++mode) EXPECT_TRUE(renderer_->supportsBlendMode(mode)) << mode;
  CSdlLogCapture log;
  renderer_->setRenderTarget(target.get());
  renderer_->drawQuad(quadAt(*background, 0, 0));
  const int past = IDisplayObject::MODE_COUNT;
  for (int mode : {past, past + 1, -1, past, past + 1}) {
    EXPECT_FALSE(renderer_->supportsBlendMode(mode));
    CGpuRenderer::CQuad quad = quadAt(*source, 0, 0);
    quad.blendMode = mode;
    renderer_->drawQuad(quad);
  }
  CSurface result;
  ASSERT_FALSE(target->download(result));
  EXPECT_EQ(pixelAt(result, 3, 5), backgroundPattern(3, 5));
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "Blend mode " + std::to_string(past) + " is not one this renderer draws; layers of that mode are not drawn");
  EXPECT_NE(log.lines[2].find("Blend mode -1 "), std::string::npos) << log.lines[2];
}

TEST_F(GpuRendererTest, OpaqueSurfacesSampleAlphaAsOneAndAlphaSurfacesAsBlack) {
  auto target = makeSurface(8, 8, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  renderer_->setRenderTarget(target.get());

  // The fourth byte of a 24-bit picture is 0 here; sampled as alpha 1, the
  // add mode adds the full colour.
  auto opaque = makePicture(8, 8, ISurface::PIXEL_BITS_24, [](int, int) { return 0x00204060u; });
  target->fill(static_cast<int>(0xff010203u));
  CGpuRenderer::CQuad add = quadAt(*opaque, 0, 0);
  add.blendMode = 1;
  renderer_->drawQuad(add);
  CSurface result;
  ASSERT_FALSE(target->download(result));
  expectNear(pixelAt(result, 2, 2), 0xff214263u, 1, "24-bit add");

  // An 8-bit picture is black with its level as alpha.
  auto levels =
      makePicture(8, 8, ISurface::PIXEL_BITS_8, [](int x, int) { return static_cast<uint32_t>(x * 32); });
  target->fill(static_cast<int>(0xffffffffu));
  renderer_->drawQuad(quadAt(*levels, 0, 0));
  ASSERT_FALSE(target->download(result));
  for (int x = 0; x < 8; ++x) {
    const uint32_t grey = static_cast<uint32_t>(255 - x * 32);
    expectNear(pixelAt(result, x, 4) & 0xffffffu, grey << 16 | grey << 8 | grey, 1,
               "8-bit at " + std::to_string(x));
  }
}

TEST_F(GpuRendererTest, SecondTextureMasksAndLinearFilteringBlends) {
  auto target = makeSurface(8, 2, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  renderer_->setRenderTarget(target.get());
  target->fill(static_cast<int>(0xff000000u));
  auto red = makePicture(8, 1, ISurface::PIXEL_BITS_32, [](int, int) { return 0xffff0000u; });
  auto mask =
      makePicture(8, 1, ISurface::PIXEL_BITS_8, [](int x, int) { return static_cast<uint32_t>(x * 32); });
  CGpuRenderer::CQuad masked = quadAt(*red, 0, 0);
  masked.secondTexture = mask.get();
  renderer_->drawQuad(masked);

  // Two texels stretched over four pixels.
  auto ramp = makePicture(2, 1, ISurface::PIXEL_BITS_24, [](int x, int) { return x == 0 ? 0u : 0xffffffu; });
  for (bool linear : {false, true}) {
    CGpuRenderer::CQuad stretched = quadAt(*ramp, linear ? 4 : 0, 1);
    stretched.corners[1].x = stretched.corners[2].x = stretched.corners[0].x + 4;
    stretched.linear = linear;
    renderer_->drawQuad(stretched);
  }
  CSurface result;
  ASSERT_FALSE(target->download(result));
  for (int x = 0; x < 8; ++x) {
    expectNear(pixelAt(result, x, 0) & 0xffffffu, static_cast<uint32_t>(x * 32) << 16, 1,
               "mask at " + std::to_string(x));
  }
  const uint32_t point[4] = {0, 0, 255, 255};
  const uint32_t linear[4] = {0, 64, 191, 255};
  for (int x = 0; x < 4; ++x) {
    expectNear(pixelAt(result, x, 1) & 0xff, point[x], 0, "point at " + std::to_string(x));
    expectNear(pixelAt(result, x + 4, 1) & 0xff, linear[x], 1, "linear at " + std::to_string(x));
  }
}

TEST_F(GpuRendererTest, AnAlphaOnlyTargetKeepsTheBlendedAlpha) {
  auto target = makeSurface(8, 8, ISurface::PIXEL_BITS_8, CGpuSurface::kRenderTarget);
  auto source = makePicture(8, 8, ISurface::PIXEL_BITS_32,
                            [](int x, int) { return static_cast<uint32_t>(x * 36) << 24 | 0x808080u; });
  target->fill(0x40);
  renderer_->drawQuad(quadAt(*source, 0, 0));
  CSurface result;
  ASSERT_FALSE(target->download(result));
  EXPECT_EQ(result.getPixelBits(), ISurface::PIXEL_BITS_8);
  for (int x = 0; x < 8; ++x) {
    const double a = x * 36 / 255.0;
    const int expected = static_cast<int>(std::lround((a * a + 0x40 / 255.0 * (1 - a)) * 255));
    EXPECT_NEAR(result.getPixel(CPoint(x, 1)), expected, 1) << x;
  }
}

TEST_F(GpuRendererTest, CaptureAfterEndFrameReturnsTheComposedFrame) {
  auto picture = makePicture(20, 10, ISurface::PIXEL_BITS_24, backgroundPattern);
  renderer_->beginFrame();
  renderer_->clear();
  renderer_->drawQuad(quadAt(*picture, 5, 7));
  renderer_->endFrame();

  auto capture = std::make_shared<CSurface>();
  renderer_->captureScreen(capture);
  ASSERT_EQ(capture->getWidth(), 64);
  ASSERT_EQ(capture->getHeight(), 48);
  EXPECT_EQ(capture->getPixelBits(), ISurface::PIXEL_BITS_24);
  EXPECT_EQ(pixelAt(*capture, 0, 0) & 0xffffffu, 0u);
  EXPECT_EQ(pixelAt(*capture, 4, 7) & 0xffffffu, 0u);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      ASSERT_EQ(pixelAt(*capture, x + 5, y + 7) & 0xffffffu, backgroundPattern(x, y) & 0xffffffu)
          << x << "," << y;
    }
  }
  EXPECT_EQ(pixelAt(*capture, 25, 7) & 0xffffffu, 0u);
  EXPECT_EQ(pixelAt(*capture, 5, 17) & 0xffffffu, 0u);

  // A capture into a surface of this renderer lands in its texture as well.
  auto gpuCapture = renderer_->createSurface();
  renderer_->captureScreen(gpuCapture);
  CSurface readBack;
  ASSERT_FALSE(static_cast<CGpuSurface&>(*gpuCapture).download(readBack));
  EXPECT_EQ(pixelAt(readBack, 9, 9) & 0xffffffu, backgroundPattern(4, 2) & 0xffffffu);
}

// What the window shows: the frame of the last present, read back from
// the scene as a capture does.
TEST_F(GpuRendererTest, AFrameLikeTheShownOneIsNeitherDrawnNorShownAndTheNextChangeIs) {
  auto background = makePicture(64, 48, ISurface::PIXEL_BITS_24, backgroundPattern);
  auto sprite = makePicture(8, 8, ISurface::PIXEL_BITS_32, sourcePattern);
  auto target = makeSurface(8, 8, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  float spriteX = 3;
  int spriteAlpha = 255;
  bool withTarget = false;
  auto spriteColour = makePicture(8, 8, ISurface::PIXEL_BITS_32, [](int, int) { return 0xff00ff00u; });
  const auto frame = [&] {
    renderer_->beginFrame();
    renderer_->clear();
    renderer_->drawQuad(quadAt(*background, 0, 0));
    CGpuRenderer::CQuad quad = quadAt(*sprite, spriteX, 5);
    quad.alpha = spriteAlpha;
    renderer_->drawQuad(quad);
    if (withTarget) renderer_->drawQuad(quadAt(*target, 40, 30));
    renderer_->endFrame();
  };
  // The scene worked out by hand: the background, the sprite blended over
  // it, and the target's picture copied over that.
  const auto expected = [&](int x, int y) {
    uint32_t pixel = static_cast<uint32_t>(background->getPixel(CPoint(x, y)));
    const int sx = x - static_cast<int>(spriteX);
    const int sy = y - 5;
    if (sx >= 0 && sx < 8 && sy >= 0 && sy < 8)
      pixel = gpu_reference::expectedBlend(0, sprite->getPixel(CPoint(sx, sy)), false, spriteAlpha, pixel);
    if (withTarget && x >= 40 && x < 48 && y >= 30 && y < 38) pixel = 0xff00ff00u;
    return pixel;
  };
  const auto showsExpected = [&](const std::string& what) {
    auto capture = std::make_shared<CSurface>();
    renderer_->captureScreen(capture);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        expectNear(pixelAt(*capture, x, y) | 0xff000000u, expected(x, y) | 0xff000000u, 1,
                   what + " at " + std::to_string(x) + "," + std::to_string(y));
        if (HasFailure()) return;
      }
  };

  frame();
  ASSERT_EQ(renderer_->getPresentCount(), 1u);
  showsExpected("first frame");

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"a move", [&] { spriteX = 30; }},
      {"an alpha", [&] { spriteAlpha = 100; }},
      {"new pixels in a shown picture",
       [&] {
         background->lock();
         const uint32_t white = 0xffffffffu;
         std::memcpy(background->getLine(20) + 4 * 50, &white, 4);
         background->unlock();
       }},
      {"a render target shown for the first time",
       [&] {
         renderer_->setRenderTarget(target.get());
         target->fill(0);
         renderer_->drawQuad(quadAt(*spriteColour, 0, 0));
         renderer_->setRenderTarget(nullptr);
         withTarget = true;
       }},
      {"a render target drawn into again",
       [&] {
         renderer_->setRenderTarget(target.get());
         renderer_->drawQuad(quadAt(*spriteColour, 0, 0));
         renderer_->setRenderTarget(nullptr);
       }},
      {"an expose", [&] { renderer_->invalidate(); }},
  };
  for (const Change& change : changes) {
    const uint64_t before = renderer_->getPresentCount();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(renderer_->getPresentCount(), before) << "idle before " << change.what;
    change.make();
    frame();
    EXPECT_EQ(renderer_->getPresentCount(), before + 1) << change.what;
    showsExpected(change.what);
    frame();
    EXPECT_EQ(renderer_->getPresentCount(), before + 1) << "idle after " << change.what;
  }
  // A new window size starts a new scene, drawn whole.
  const uint64_t before = renderer_->getPresentCount();
  ASSERT_FALSE(renderer_->resetForWindow(CWindowHandle(window_)));
  frame();
  EXPECT_EQ(renderer_->getPresentCount(), before + 1);
  showsExpected("after a new scene");
}

// What the X server holds for a shown window: 0xRRGGBB per pixel, rows top
// first. Empty when it cannot be read.
std::vector<uint32_t> windowPixels(SDL_Window* window, int width, int height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
  XDestroyImage(image);
  return pixels;
}

// Frames that differ from the shown one in places are composed again and
// shown only there; the scene then holds what a whole composition makes,
// and the window what the scene holds. The expected pictures are worked out
// by hand where every quad is upright, and by a whole composition of the
// same frame where one is turned.
TEST_F(GpuRendererTest, ChangedPlacesComposeAndShowTheSamePictureAsAWholeFrame) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  // A shown window out of the way of other windows on the display, so that
  // the X server keeps its pixels for reading back.
  SDL_Window* shown = SDL_CreateWindow("", 1180, 940, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  ASSERT_NE(shown, nullptr) << SDL_GetError();
  struct WindowGone {
    SDL_Window* window;
    ~WindowGone() { SDL_DestroyWindow(window); }
  } gone{shown};
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(shown)));
  ASSERT_EQ(renderer_->getWidth(), kWidth);

  // The background leaves a strip on the right where only the clear lies
  // under the quads.
  constexpr int kBackgroundWidth = 56;
  auto background = makePicture(kBackgroundWidth, kHeight, ISurface::PIXEL_BITS_24, backgroundPattern);
  auto sprite = makePicture(8, 8, ISurface::PIXEL_BITS_32, sourcePattern);
  auto ghost = makePicture(6, 6, ISurface::PIXEL_BITS_32, [](int x, int y) {
    return static_cast<uint32_t>(0x80 + x * 16) << 24 | static_cast<uint32_t>(y * 40) << 8 | 0x300000u;
  });
  auto turned = makePicture(8, 8, ISurface::PIXEL_BITS_32, sourcePattern);
  struct Scene {
    float spriteX = 3;
    int spriteAlpha = 255;
    bool ghostShown = false;
    int ghostX = 50;
    int ghostY = 36;
    bool turnedShown = false;
    float angle = 0.5f;
  } scene;
  const auto frame = [&] {
    renderer_->beginFrame();
    renderer_->clear();
    renderer_->drawQuad(quadAt(*background, 0, 0));
    CGpuRenderer::CQuad quad = quadAt(*sprite, scene.spriteX, 5);
    quad.alpha = scene.spriteAlpha;
    renderer_->drawQuad(quad);
    if (scene.ghostShown) {
      CGpuRenderer::CQuad add = quadAt(*ghost, static_cast<float>(scene.ghostX), static_cast<float>(scene.ghostY));
      add.blendMode = 1;
      renderer_->drawQuad(add);
    }
    if (scene.turnedShown) {
      // Turned about (20, 30), filtered.
      CGpuRenderer::CQuad turn = quadAt(*turned, 16, 26);
      for (CGpuRenderer::CVertex& corner : turn.corners) {
        const float dx = corner.x - 20;
        const float dy = corner.y - 30;
        corner.x = 20 + dx * std::cos(scene.angle) - dy * std::sin(scene.angle);
        corner.y = 30 + dx * std::sin(scene.angle) + dy * std::cos(scene.angle);
      }
      turn.linear = true;
      renderer_->drawQuad(turn);
    }
    renderer_->endFrame();
  };
  const auto expectedAt = [&](int x, int y) {
    uint32_t pixel = x < kBackgroundWidth ? backgroundPattern(x, y) : 0u;
    // A quad at a fractional position covers the pixels whose centres lie
    // inside it, and with point sampling each takes one whole texel.
    const int sx = x - static_cast<int>(std::ceil(scene.spriteX - 0.5f));
    if (sx >= 0 && sx < 8 && y >= 5 && y < 13)
      pixel = gpu_reference::expectedBlend(0, sprite->getPixel(CPoint(sx, y - 5)), false, scene.spriteAlpha, pixel);
    const int gx = x - scene.ghostX;
    const int gy = y - scene.ghostY;
    if (scene.ghostShown && gx >= 0 && gx < 6 && gy >= 0 && gy < 6)
      pixel = gpu_reference::expectedBlend(1, ghost->getPixel(CPoint(gx, gy)), false, 255, pixel);
    return pixel;
  };
  // The turned quad stays inside this box (a 8 x 8 square turned about its
  // centre reaches at most 5.7 pixels from it).
  const auto nearTurned = [&](int x, int y) { return scene.turnedShown && x >= 13 && x <= 27 && y >= 23 && y <= 37; };
  const auto capture = [&] {
    auto picture = std::make_shared<CSurface>();
    renderer_->captureScreen(picture);
    return picture;
  };
  const auto check = [&](const std::string& what, bool inPlaces) {
    auto partial = capture();
    ASSERT_EQ(partial->getWidth(), kWidth) << what;
    // The X server has what was put on screen once the request queue is
    // through; reading the window's pixels goes through the same queue.
    const std::vector<uint32_t> window = windowPixels(shown, kWidth, kHeight);
    ASSERT_EQ(window.size(), static_cast<size_t>(kWidth * kHeight)) << what;
    if (inPlaces && renderer_->showsPlaces()) {
      int area = 0;
      for (const CRect& place : renderer_->getLastShownPlaces()) area += place.getWidth() * place.getHeight();
      EXPECT_LT(area, kWidth * kHeight) << what << ": shown whole";
    }
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::string where = what + " at " + std::to_string(x) + "," + std::to_string(y);
        const uint32_t scenePixel = pixelAt(*partial, x, y) & 0xffffffu;
        ASSERT_EQ(window[static_cast<size_t>(y * kWidth + x)], scenePixel) << "window " << where;
        if (!nearTurned(x, y)) expectNear(scenePixel | 0xff000000u, expectedAt(x, y) | 0xff000000u, 1, where);
        if (HasFailure()) return;
      }
    // The same frame composed whole from its clear.
    renderer_->invalidate();
    frame();
    auto whole = capture();
    for (int y = 0; y < kHeight; ++y) {
      ASSERT_EQ(std::memcmp(partial->getLine(y), whole->getLine(y), kWidth * 4), 0) << what << " row " << y;
    }
  };

  frame();
  check("first frame", false);
  struct Change {
    const char* what;
    std::function<void(Scene&)> make;
  };
  const std::vector<Change> changes = {
      {"a small move", [](Scene& s) { s.spriteX = 5.25f; }},
      {"a move to a place apart", [](Scene& s) { s.spriteX = 40.75f; }},
      {"a move into the strip", [](Scene& s) { s.spriteX = 53.5f; }},
      {"an alpha", [](Scene& s) { s.spriteAlpha = 90; }},
      {"a quad added over two others", [](Scene& s) { s.ghostShown = true, s.ghostX = 38, s.ghostY = 4; }},
      {"two changes far apart", [](Scene& s) { s.spriteX = 2, s.ghostX = 57, s.ghostY = 40; }},
      {"a turned quad added", [](Scene& s) { s.turnedShown = true; }},
      {"a turned quad turned further", [](Scene& s) { s.angle = 1.1f; }},
      {"a quad removed", [](Scene& s) { s.ghostShown = false; }},
      {"a turned quad removed", [](Scene& s) { s.turnedShown = false; }},
  };
  for (const Change& change : changes) {
    const uint64_t before = renderer_->getPresentCount();
    frame();
    EXPECT_EQ(renderer_->getPresentCount(), before) << "idle before " << change.what;
    change.make(scene);
    frame();
    EXPECT_EQ(renderer_->getPresentCount(), before + 1) << change.what;
    check(change.what, true);
    if (HasFailure()) return;
  }
  // New pixels in a shown picture change only where the picture is shown.
  sprite->lock();
  const uint32_t white = 0xffffffffu;
  std::memcpy(sprite->getLine(3) + 4 * 4, &white, 4);
  sprite->unlock();
  frame();
  check("new pixels in a shown picture", true);
  renderer_->initialize(CWindowHandle(window_)) ? ADD_FAILURE() : void();
}

// An economized picture lets its processor copy go once its texture holds
// it and a frame begins (economized between frames, at once); asking for its pixels brings the copy back from
// the texture, and a change made through it is drawn; the edited picture
// keeps its copy until it is economized again, and then lets it go.
TEST_F(GpuRendererTest, AnEconomizedPictureGivesUpItsCopyAndGetsItBackOnDemand) {
  struct Case {
    ISurface::PIXEL_BITS bits;
    bool powerOfTwo;
  };
  for (const Case c : {Case{ISurface::PIXEL_BITS_32, false}, Case{ISurface::PIXEL_BITS_24, false},
                       Case{ISurface::PIXEL_BITS_8, false}, Case{ISurface::PIXEL_BITS_32, true}}) {
    const std::string what = "bits " + std::to_string(c.bits) + (c.powerOfTwo ? " rounded" : "");
    renderer_->setPowerOfTwoTextures(c.powerOfTwo);
    const auto pattern = [&](int x, int y) {
      const uint32_t word = backgroundPattern(x, y);
      return c.bits == ISurface::PIXEL_BITS_8 ? word & 0xffu : word;
    };
    auto still = makePicture(12, 10, c.bits, pattern);
    auto kept = makePicture(12, 10, c.bits, pattern);
    const auto frame = [&](bool economizeStill) {
      renderer_->beginFrame();
      renderer_->clear();
      if (economizeStill) still->economize();
      renderer_->drawQuad(quadAt(*still, 0, 0));
      renderer_->drawQuad(quadAt(*kept, 20, 0));
      renderer_->endFrame();
    };
    // Economized while a frame draws: the copy stays until the next one.
    frame(true);
    EXPECT_TRUE(still->hasCopy()) << what << ": let go while the frame may still hold rows";
    renderer_->beginFrame();
    renderer_->endFrame();
    EXPECT_FALSE(still->hasCopy()) << what;
    EXPECT_TRUE(kept->hasCopy()) << what;
    EXPECT_EQ(still->getByteSize(), kept->getByteSize()) << what;
    EXPECT_EQ(still->getPitch(), kept->getPitch()) << what;

    // Read back whole, as it was.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(pixelAt(*still, x, y), pattern(x, y)) << what << " " << x << "," << y;
    EXPECT_TRUE(still->hasCopy()) << what;

    // A change goes up and is drawn; economized again, the copy goes again.
    still->lock();
    std::memset(still->getLine(4), 0xff, static_cast<size_t>(still->getPitch()));
    still->unlock();
    frame(false);
    auto capture = std::make_shared<CSurface>();
    renderer_->captureScreen(capture);
    // (An alpha-only picture draws black over the black scene.)
    if (c.bits != ISurface::PIXEL_BITS_8) {
      EXPECT_EQ(pixelAt(*capture, 3, 4) & 0xffffffu, 0xffffffu) << what;
      EXPECT_EQ(pixelAt(*capture, 3, 5) & 0xffffffu, backgroundPattern(3, 5) & 0xffffffu) << what;
    }
    renderer_->beginFrame();
    renderer_->endFrame();
    EXPECT_TRUE(still->hasCopy()) << what << ": an edited picture keeps its copy";
    still->economize();
    renderer_->beginFrame();
    renderer_->endFrame();
    EXPECT_FALSE(still->hasCopy()) << what;
    EXPECT_EQ(pixelAt(*still, 3, 4), static_cast<int>(c.bits == ISurface::PIXEL_BITS_8 ? 0xffu : 0xffffffffu))
        << what;
    EXPECT_EQ(pixelAt(*still, 3, 5), static_cast<int>(pattern(3, 5))) << what;

    // Economized between frames (a picture made for a scene not shown
    // yet), a new picture goes up and lets its copy go at once, and is
    // drawn and read back whole.
    auto fresh = makePicture(12, 10, c.bits, pattern);
    fresh->economize();
    EXPECT_FALSE(fresh->hasCopy()) << what;
    renderer_->beginFrame();
    renderer_->clear();
    renderer_->drawQuad(quadAt(*fresh, 0, 0));
    renderer_->endFrame();
    capture = std::make_shared<CSurface>();
    renderer_->captureScreen(capture);
    if (c.bits != ISurface::PIXEL_BITS_8) {
      EXPECT_EQ(pixelAt(*capture, 3, 5) & 0xffffffu, backgroundPattern(3, 5) & 0xffffffu) << what;
    }
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(pixelAt(*fresh, x, y), pattern(x, y)) << what << " " << x << "," << y;
  }
  renderer_->setPowerOfTwoTextures(false);
}

// A still picture that is then edited again and again (a script changes a
// layer's pixels or tints a plain colour, waiting a frame or more between
// edits) keeps its copy: it is read back from the texture once, not for
// every edit. Economized again, it lets the copy go at the next frame.
TEST_F(GpuRendererTest, AnEditedStillPictureKeepsItsCopyAcrossFrames) {
  struct Case {
    const char* what;
    ISurface::PIXEL_BITS bits;
    bool plainColour;  // else a pattern, as a loaded image
    bool everyRow;     // each edit rewrites every row, else one row
  };
  constexpr int kWidth = 12;
  constexpr int kHeight = 10;
  constexpr int kFrames = 4;
  constexpr uint32_t kColour = 0xff4080c0u;
  for (const Case& c : {Case{"loaded image, one row", ISurface::PIXEL_BITS_32, false, false},
                        Case{"loaded image, every row", ISurface::PIXEL_BITS_24, false, true},
                        Case{"plain colour, every row", ISurface::PIXEL_BITS_24, true, true},
                        Case{"plain colour, one row", ISurface::PIXEL_BITS_32, true, false}}) {
    SCOPED_TRACE(c.what);
    // What the picture must hold, kept apart from the surface.
    std::vector<uint32_t> expected(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) expected[y * kWidth + x] = c.plainColour ? kColour : backgroundPattern(x, y);
    std::shared_ptr<CGpuSurface> still;
    if (c.plainColour) {
      still = makeSurface(kWidth, kHeight, c.bits);
      still->lock();
      still->fill(static_cast<int>(kColour));
      still->unlock();
    } else {
      still = makePicture(kWidth, kHeight, c.bits, backgroundPattern);
    }
    still->economize();
    const auto frame = [&] { drawAlone(*still); };
    frame();
    frame();
    ASSERT_FALSE(still->hasCopy());
    for (int i = 0; i < kFrames; ++i) {
      // Each frame's edit: a new word in the edited rows.
      const uint32_t word = 0xff000000u | static_cast<uint32_t>(0x10203 * (i + 1));
      still->lock();
      for (int y = c.everyRow ? 0 : i; y < (c.everyRow ? kHeight : i + 1); ++y) {
        uint8_t* row = still->getLine(y);
        ASSERT_NE(row, nullptr);
        for (int x = 0; x < kWidth; x += 3) {
          std::memcpy(row + 4 * x, &word, 4);
          expected[y * kWidth + x] = word;
        }
      }
      still->unlock();
      frame();
      frame();
    }
    EXPECT_EQ(still->getCopyReadBacks(), 1u) << "read back for the first edit only";
    EXPECT_TRUE(still->hasCopy());
    auto capture = std::make_shared<CSurface>();
    renderer_->captureScreen(capture);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(pixelAt(*capture, x, y) & 0xffffffu, expected[y * kWidth + x] & 0xffffffu) << x << "," << y;
        ASSERT_EQ(pixelAt(*still, x, y) & 0xffffffu, expected[y * kWidth + x] & 0xffffffu) << x << "," << y;
      }

    // Still again: the copy goes, and comes back as it was.
    still->economize();
    frame();
    EXPECT_FALSE(still->hasCopy());
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(pixelAt(*still, x, y) & 0xffffffu, expected[y * kWidth + x] & 0xffffffu) << x << "," << y;
    EXPECT_EQ(still->getCopyReadBacks(), 2u);
  }
}

// A still picture read for a group's picture (composed in software while an
// intermediate target is selected) is read back from the texture and lets
// the copy go as soon as the read ends, so that a group composed once (a
// fade's first step) never holds the copies of all its pictures at once.
// Read again in the next frame, the group is composed frame after frame:
// the copy stays until the first frame begun after one that did not
// compose it. A read outside a composition (a hit test) keeps the copy as
// before.
TEST_F(GpuRendererTest, APictureReadForAGroupsPictureKeepsItsCopyOnlyWhileTheGroupIsComposed) {
  auto still = makePicture(12, 10, ISurface::PIXEL_BITS_32, backgroundPattern);
  still->economize();
  drawAlone(*still);
  drawAlone(*still);
  ASSERT_FALSE(still->hasCopy());
  auto intermediate = makeSurface(12, 10, ISurface::PIXEL_BITS_32);
  // One frame: the group's picture composed from the still one, or not.
  const auto frame = [&](bool composed) {
    renderer_->beginFrame();
    renderer_->clear();
    if (composed) {
      renderer_->setRenderTarget(intermediate.get());
      renderer_->setTargetState(RenderTargetState::FreshIntermediate);
      still->lockForReading();
      for (int y = 0; y < 10; ++y) {
        const uint8_t* row = still->getLine(y);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(static_cast<uint32_t>(row[0] | row[1] << 8 | row[2] << 16 | uint32_t{row[3]} << 24),
                  backgroundPattern(0, y));
      }
      still->unlockForReading();
      renderer_->setTargetState(RenderTargetState::BackBuffer);
      renderer_->setRenderTarget(nullptr);
    }
    renderer_->drawQuad(quadAt(*intermediate, 0, 0));
    renderer_->endFrame();
  };
  const uint64_t readBacks = still->getCopyReadBacks();
  frame(true);
  EXPECT_FALSE(still->hasCopy()) << "composed once";
  for (int i = 1; i < 4; ++i) {
    frame(true);
    EXPECT_TRUE(still->hasCopy()) << "composed in frame " << i;
  }
  EXPECT_EQ(readBacks + 2, still->getCopyReadBacks()) << "read back twice for all those frames";
  frame(false);
  EXPECT_TRUE(still->hasCopy()) << "the frame after the last composition begun";
  frame(false);
  EXPECT_FALSE(still->hasCopy()) << "a frame begun after one without a composition";
  frame(true);
  EXPECT_EQ(readBacks + 3, still->getCopyReadBacks());
  EXPECT_FALSE(still->hasCopy()) << "composed once again";
  frame(false);
  frame(false);
  EXPECT_FALSE(still->hasCopy());

  // A hit test's read keeps the copy.
  EXPECT_EQ(pixelAt(*still, 3, 4), static_cast<int>(backgroundPattern(3, 4)));
  frame(false);
  frame(false);
  EXPECT_TRUE(still->hasCopy());
}

// Giving up the copy and reading it back change no pixel: neither counts
// as a write, so nothing derived from the picture (a group's composition,
// a rule mask, a baked copy) is made again. A fill writes every pixel: the
// copy comes back without a read from the texture, and the picture, still
// as before, lets it go again once it is up.
TEST_F(GpuRendererTest, ACopyGivenUpAndBroughtBackIsNoWriteAndAFillReadsNothingBack) {
  for (const ISurface::PIXEL_BITS bits : {ISurface::PIXEL_BITS_32, ISurface::PIXEL_BITS_8}) {
    SCOPED_TRACE(testing::Message() << "bits " << bits);
    const auto pattern = [bits](int x, int y) {
      const uint32_t word = backgroundPattern(x, y);
      return bits == ISurface::PIXEL_BITS_8 ? word & 0xffu : word;
    };
    auto still = makePicture(6, 5, bits, pattern);
    still->economize();
    const auto frame = [&] { drawAlone(*still); };
    frame();
    const uint64_t version = still->getVersion();
    frame();
    ASSERT_FALSE(still->hasCopy());
    EXPECT_EQ(still->getVersion(), version) << "given up";
    EXPECT_EQ(pixelAt(*still, 5, 4), pattern(5, 4));
    EXPECT_TRUE(still->hasCopy());
    EXPECT_EQ(still->getVersion(), version) << "brought back";
    EXPECT_EQ(still->getPixelBits(), bits);
    // Saved as PNG (a layer saved by a script): read, not written.
    PngOutputBuffer png(PngOutputBuffer::kInitialCapacity);
    ASSERT_FALSE(CPng().save(still, png, -1));
    EXPECT_EQ(still->getVersion(), version) << "saved";
    EXPECT_FALSE(still->hasChangedRows()) << "saved";

    // Still as before: asked again, it lets the copy go at the next frame.
    still->economize();
    frame();
    ASSERT_FALSE(still->hasCopy());
    const uint64_t readBacks = still->getCopyReadBacks();
    const uint32_t fillWord = bits == ISurface::PIXEL_BITS_8 ? 0x5au : 0xff5a6b7cu;
    still->lock();
    still->fill(static_cast<int>(fillWord));
    still->unlock();
    EXPECT_EQ(still->getCopyReadBacks(), readBacks) << "a fill overwrites what a read would bring";
    EXPECT_GT(still->getVersion(), version);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(pixelAt(*still, x, y), fillWord) << x << "," << y;
    frame();
    if (bits != ISurface::PIXEL_BITS_8) {
      auto capture = std::make_shared<CSurface>();
      renderer_->captureScreen(capture);
      EXPECT_EQ(pixelAt(*capture, 5, 4) & 0xffffffu, fillWord & 0xffffffu);
    }
    frame();
    EXPECT_FALSE(still->hasCopy());
    EXPECT_EQ(pixelAt(*still, 2, 3), fillWord);
  }
}

// When the OpenGL context cannot be made current (another thread holds it)
// the copy cannot be read back: the picture then shows no rows (hit tests
// miss, edits write nothing) rather than uninitialised memory, and it
// comes back whole once the context can be had again.
TEST_F(GpuRendererTest, ACopyThatCannotBeReadBackShowsNoRowsUntilItCan) {
  // A renderer whose context can be refused: neither another thread holding
  // it nor a window gone makes Mesa refuse it.
  class CRefusingRenderer : public CGpuRenderer {
   public:
    bool refuse = false;
    bool makeCurrent() override { return refuse || CGpuRenderer::makeCurrent(); }
  };
  auto refusing = std::make_shared<CRefusingRenderer>();
  renderer_ = refusing;
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  for (const bool rounded : {false, true}) {
    SCOPED_TRACE(rounded ? "rounded texture" : "exact texture");
    renderer_->setPowerOfTwoTextures(rounded);
    auto still = makePicture(12, 10, ISurface::PIXEL_BITS_32, backgroundPattern);
    still->economize();
    const auto frame = [&] { drawAlone(*still); };
    frame();
    frame();
    ASSERT_FALSE(still->hasCopy());

    refusing->refuse = true;
    EXPECT_EQ(still->getPixel(CPoint(3, 3)), -1);
    EXPECT_FALSE(still->hasCopy());
    still->lock();
    EXPECT_EQ(still->getLine(3), nullptr);
    still->unlock();
    EXPECT_FALSE(still->hasChangedRows()) << "nothing to upload";
    EXPECT_EQ(still->getCopyReadBacks(), 0u);
    EXPECT_EQ(still->getPixelBits(), ISurface::PIXEL_BITS_32);
    refusing->refuse = false;

    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(pixelAt(*still, x, y), backgroundPattern(x, y)) << x << "," << y;
    EXPECT_EQ(still->getCopyReadBacks(), 1u);
    still->lock();
    const uint32_t white = 0xffffffffu;
    std::memcpy(still->getLine(3) + 4 * 3, &white, 4);
    still->unlock();
    frame();
    auto capture = std::make_shared<CSurface>();
    renderer_->captureScreen(capture);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        const uint32_t want = x == 3 && y == 3 ? white : backgroundPattern(x, y);
        ASSERT_EQ(pixelAt(*capture, x, y) & 0xffffffu, want & 0xffffffu) << x << "," << y;
      }
  }
}

// Scene quads are drawn when the frame ends, yet every quad shows its
// picture as it was when the quad was asked for.
TEST_F(GpuRendererTest, AQuadShowsItsPictureAsItWasWhenAskedFor) {
  auto picture = makePicture(8, 8, ISurface::PIXEL_BITS_24, [](int, int) { return 0xff102030u; });
  auto target = makeSurface(8, 8, ISurface::PIXEL_BITS_24, CGpuSurface::kRenderTarget);
  auto red = makePicture(8, 8, ISurface::PIXEL_BITS_24, [](int, int) { return 0xffff0000u; });
  auto doomed = makePicture(8, 8, ISurface::PIXEL_BITS_24, [](int, int) { return 0xff0000ffu; });
  renderer_->setRenderTarget(target.get());
  target->fill(static_cast<int>(0xff00ff00u));
  renderer_->setRenderTarget(nullptr);

  renderer_->beginFrame();
  renderer_->clear();
  renderer_->drawQuad(quadAt(*picture, 0, 0));
  renderer_->drawQuad(quadAt(*target, 0, 20));
  renderer_->drawQuad(quadAt(*doomed, 0, 40));
  // Each picture changes (or goes) after its quad was asked for.
  picture->lock();
  picture->fill(static_cast<int>(0xffa0b0c0u));
  picture->unlock();
  renderer_->drawQuad(quadAt(*picture, 20, 0));
  renderer_->setRenderTarget(target.get());
  renderer_->drawQuad(quadAt(*red, 0, 0));
  renderer_->setRenderTarget(nullptr);
  renderer_->drawQuad(quadAt(*target, 20, 20));
  doomed.reset();
  renderer_->endFrame();

  auto capture = std::make_shared<CSurface>();
  renderer_->captureScreen(capture);
  EXPECT_EQ(pixelAt(*capture, 4, 4) & 0xffffffu, 0x102030u);
  EXPECT_EQ(pixelAt(*capture, 24, 4) & 0xffffffu, 0xa0b0c0u);
  EXPECT_EQ(pixelAt(*capture, 4, 24) & 0xffffffu, 0x00ff00u);
  EXPECT_EQ(pixelAt(*capture, 24, 24) & 0xffffffu, 0xff0000u);
  EXPECT_EQ(pixelAt(*capture, 4, 44) & 0xffffffu, 0x0000ffu);
  EXPECT_EQ(pixelAt(*capture, 24, 44) & 0xffffffu, 0u);
}

TEST_F(GpuRendererTest, RenderTargetSurvivesAWindowResize) {
  auto target = makeSurface(16, 16, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  auto picture = makePicture(16, 16, ISurface::PIXEL_BITS_32, sourcePattern);
  renderer_->setRenderTarget(target.get());
  target->fill(0);
  renderer_->drawQuad(quadAt(*picture, 0, 0));
  renderer_->setRenderTarget(nullptr);
  CSurface before;
  ASSERT_FALSE(target->download(before));

  SDL_SetWindowSize(window_, 100, 80);
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  ASSERT_EQ(width, 100);
  ASSERT_FALSE(renderer_->resetForWindow(CWindowHandle(window_)));
  EXPECT_EQ(renderer_->getWidth(), 100);
  EXPECT_EQ(renderer_->getHeight(), 80);

  CSurface after;
  ASSERT_FALSE(target->download(after));
  ASSERT_EQ(after.getWidth(), 16);
  EXPECT_EQ(std::memcmp(before.getLine(0), after.getLine(0), static_cast<size_t>(before.getByteSize())), 0);

  // The surviving target draws into the resized scene.
  renderer_->beginFrame();
  renderer_->clear();
  auto opaque = makePicture(16, 16, ISurface::PIXEL_BITS_24, backgroundPattern);
  renderer_->drawQuad(quadAt(*opaque, 84, 64));
  renderer_->endFrame();
  auto capture = std::make_shared<CSurface>();
  renderer_->captureScreen(capture);
  ASSERT_EQ(capture->getWidth(), 100);
  EXPECT_EQ(pixelAt(*capture, 99, 79) & 0xffffffu, backgroundPattern(15, 15) & 0xffffffu);
}

TEST_F(GpuRendererTest, InitialisingAgainKeepsTheSurfaces) {
  auto picture = makePicture(8, 8, ISurface::PIXEL_BITS_24, backgroundPattern);
  picture->upload();
  SDL_Window* other = makeWindow(SDL_WINDOW_OPENGL, 32, 24);
  ASSERT_NE(other, nullptr);
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(other)));
  EXPECT_EQ(renderer_->getWidth(), 32);
  renderer_->beginFrame();
  renderer_->clear();
  renderer_->drawQuad(quadAt(*picture, 0, 0));
  renderer_->endFrame();
  auto capture = std::make_shared<CSurface>();
  renderer_->captureScreen(capture);
  EXPECT_EQ(pixelAt(*capture, 7, 7) & 0xffffffu, backgroundPattern(7, 7) & 0xffffffu);
  ASSERT_FALSE(renderer_->initialize(CWindowHandle(window_)));
  EXPECT_EQ(renderer_->getWidth(), 64);
  SDL_DestroyWindow(other);
}

TEST_F(GpuRendererTest, ChangedRowsReachTheTextureAndReadOnlyLocksChangeNothing) {
  auto picture = makePicture(4, 6, ISurface::PIXEL_BITS_32, [](int, int) { return 0xff000000u; });
  picture->upload();
  EXPECT_FALSE(picture->hasChangedRows());

  // Hit tests read through getPixel or a read-only lock.
  EXPECT_EQ(pixelAt(*picture, 1, 1), 0xff000000u);
  picture->lockReadOnly();
  picture->getLine(2)[0] = 0x77;  // not shown: a read-only lock promises no writes
  picture->unlock();
  EXPECT_FALSE(picture->hasChangedRows());

  picture->lock();
  uint32_t white = 0xffffffffu;
  std::memcpy(picture->getLine(4) + 4, &white, 4);
  picture->unlock();
  EXPECT_TRUE(picture->hasChangedRows());

  auto target = makeSurface(4, 6, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  renderer_->setRenderTarget(target.get());
  target->fill(0);
  renderer_->drawQuad(quadAt(*picture, 0, 0));
  EXPECT_FALSE(picture->hasChangedRows());
  CSurface result;
  ASSERT_FALSE(target->download(result));
  EXPECT_EQ(pixelAt(result, 1, 4), 0xffffffffu);
  EXPECT_EQ(pixelAt(result, 0, 2), 0xff000000u);
}

TEST_F(GpuRendererTest, TexturesHaveTheExactSizeUnlessRoundingIsAsked) {
  auto exact = makeSurface(800, 600, ISurface::PIXEL_BITS_32);
  EXPECT_EQ(exact->getTextureWidth(), 800);
  EXPECT_EQ(exact->getTextureHeight(), 600);
  EXPECT_EQ(exact->getPitch(), 3200);

  renderer_->setPowerOfTwoTextures(true);
  struct Case {
    int size, texture;
  };
  for (Case c : {Case{1, 2}, Case{2, 2}, Case{3, 4}, Case{640, 1024}}) {
    auto surface = makeSurface(c.size, 600, ISurface::PIXEL_BITS_24);
    EXPECT_EQ(surface->getTextureWidth(), c.texture) << c.size;
    EXPECT_EQ(surface->getTextureHeight(), 1024);
    EXPECT_EQ(surface->getByteSize(), c.size * 600 * 4);
  }
  // A rounded texture still draws its picture 1:1.
  auto picture = makePicture(5, 3, ISurface::PIXEL_BITS_32, sourcePattern);
  auto target = makeSurface(5, 3, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  EXPECT_EQ(target->getTextureWidth(), 8);
  renderer_->setRenderTarget(target.get());
  target->fill(0);
  CGpuRenderer::CQuad quad = quadAt(*picture, 0, 0);
  quad.blendMode = 1;
  renderer_->drawQuad(quad);
  CSurface result;
  ASSERT_FALSE(target->download(result));
  expectNear(pixelAt(result, 4, 2), gpu_reference::expectedBlend(1, sourcePattern(4, 2), false, 255, 0), 1, "rounded");
}

TEST_F(GpuRendererTest, SurfaceFailuresLeaveAnEmptySurface) {
  auto surface = std::dynamic_pointer_cast<CGpuSurface>(renderer_->createSurface());
  EXPECT_TRUE(surface->create(4, 4, static_cast<ISurface::PIXEL_BITS>(3), 0));
  EXPECT_EQ(surface->getTexture(), 0u);
  EXPECT_EQ(surface->getLine(0), nullptr);
  EXPECT_EQ(surface->getPixel(CPoint(0, 0)), -1);
  surface->fill(5);  // nothing to fill
  EXPECT_TRUE(surface->create(renderer_->getMaxTextureSize() + 1, 4, ISurface::PIXEL_BITS_32, 0));
  EXPECT_EQ(surface->getWidth(), 0);
  EXPECT_FALSE(surface->create(0, 0, ISurface::PIXEL_BITS_32, 0));
  EXPECT_EQ(surface->getByteSize(), 0);
}

TEST_F(GpuRendererTest, RenderTargetsHaveNoProcessorRowsAndFillSelectsThem) {
  auto target = makeSurface(8, 8, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  target->lock();
  EXPECT_EQ(target->getLine(0), nullptr);
  target->unlock();
  EXPECT_EQ(target->getPitch(), 0);
  EXPECT_EQ(target->getByteSize(), 256);
  EXPECT_EQ(renderer_->getRenderTarget(), nullptr);
  target->fill(static_cast<int>(0x80402010u));
  EXPECT_EQ(renderer_->getRenderTarget(), target.get());
  CSurface result;
  ASSERT_FALSE(target->download(result));
  EXPECT_EQ(pixelAt(result, 7, 7), 0x80402010u);
  renderer_->clear();
  EXPECT_EQ(renderer_->getRenderTarget(), nullptr);
}

TEST_F(GpuRendererTest, AMemorySurfaceAsTargetIsStoredAndDrawsNothing) {
  auto picture = makePicture(8, 8, ISurface::PIXEL_BITS_24, backgroundPattern);
  renderer_->beginFrame();
  renderer_->clear();
  auto group = makeSurface(8, 8, ISurface::PIXEL_BITS_32);
  renderer_->setRenderTarget(group.get());
  EXPECT_EQ(renderer_->getRenderTarget(), group.get());
  renderer_->drawQuad(quadAt(*picture, 0, 0));
  CSurface memory;
  EXPECT_FALSE(memory.create(8, 8, ISurface::PIXEL_BITS_32, 0));
  renderer_->setRenderTarget(&memory);
  EXPECT_EQ(renderer_->getRenderTarget(), &memory);
  renderer_->drawQuad(quadAt(*picture, 0, 0));
  renderer_->setRenderTarget(nullptr);
  renderer_->endFrame();
  auto capture = std::make_shared<CSurface>();
  renderer_->captureScreen(capture);
  EXPECT_EQ(pixelAt(*capture, 3, 3), 0u);

  // The software composition into the group's copy shows when it is drawn.
  group->fill(static_cast<int>(0xff336699u));
  renderer_->drawQuad(quadAt(*group, 0, 0));
  renderer_->endFrame();
  renderer_->captureScreen(capture);
  EXPECT_EQ(pixelAt(*capture, 3, 3) & 0xffffffu, 0x336699u);
}

TEST_F(GpuRendererTest, ResetRecreatesEveryRenderTargetOnce) {
  auto first = makeSurface(8, 4, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  auto second = makeSurface(3, 5, ISurface::PIXEL_BITS_8, CGpuSurface::kRenderTarget);
  auto plain = makeSurface(3, 5, ISurface::PIXEL_BITS_8);
  EXPECT_EQ(renderer_->getRenderTargetCount(), 2u);

  int lost = 0;
  int made = 0;
  renderer_->addRenderTarget(
      plain.get(), [&] { ++lost; }, [&] { ++made; });
  renderer_->markDeviceLost();
  renderer_->endFrame();  // skipped while lost
  renderer_->beginFrame();
  EXPECT_FALSE(renderer_->isDeviceLost());
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(made, 1);
  for (auto* surface : {first.get(), second.get()}) {
    EXPECT_NE(surface->getTexture(), 0u);
    EXPECT_NE(surface->getFramebuffer(), 0u);
  }
  EXPECT_EQ(first->getTextureWidth(), 8);
  EXPECT_EQ(second->getPixelBits(), ISurface::PIXEL_BITS_8);
  EXPECT_EQ(renderer_->getRenderTargetCount(), 3u);
  first.reset();
  EXPECT_EQ(renderer_->getRenderTargetCount(), 2u);
}

TEST_F(GpuRendererTest, DestroyingTheTargetSelectsTheSceneAgain) {
  auto target = makeSurface(8, 8, ISurface::PIXEL_BITS_32, CGpuSurface::kRenderTarget);
  renderer_->setRenderTarget(target.get());
  target.reset();
  EXPECT_EQ(renderer_->getRenderTarget(), nullptr);
}

// The choice of back-end, with the fallback to software drawing when no
// OpenGL context can be made, no OpenGL function found, or the context is a
// software rasteriser that was not forced: one log line says why.
TEST_F(GpuRendererTest, FallsBackToSoftwareWhenNoContextCanBeMade) {
  // What the driver here is: the refusal of a software rasteriser draws in
  // software on Mesa's (as under scripts/test), with OpenGL on hardware.
  const std::string rendererName = renderer_->getRendererName();
  EXPECT_FALSE(rendererName.empty());
  const bool softwareHere = CGpuRenderer::isSoftwareRasteriserName(rendererName);
  CRendererChoice software;
  CRendererChoice forced;
  forced.tries = {"opengl", "software"};
  forced.anyRasteriser = true;
  CRendererChoice accelerated;
  accelerated.tries = {"opengl", "software"};
  // A reason given with the choice and a renderer that fails after it:
  // both in the one line.
  CRendererChoice twoReasons = forced;
  twoReasons.reason = "the machine said so";
  CRendererChoice misnamed = forced;
  misnamed.unknownSetting = "gl";
  // The line names every renderer of the list.
  std::string names;
  for (const CRendererKind& kind : rendererKinds()) names += (names.empty() ? "" : ", ") + std::string(kind.name);
  EXPECT_EQ(names.find("opengl"), 0u) << names;
  EXPECT_EQ(names.size() - names.rfind(", software"), std::string(", software").size()) << names;
  struct Case {
    const char* what;
    CRendererChoice choice;
    int majorVersion;  // 9: no driver offers it, so context creation fails
    bool withoutLoader;  // libepoxy, which finds the functions, is missing
    bool expectGpu;
    std::string line;  // the one line logged, "" for none
  };
  // What the renderers log, at SDL's default priorities: a player must see
  // why the game draws in software.
  CSdlLogCapture log;
  std::vector<std::string>& logged = log.lines;
  struct Restore {
    ~Restore() { setOpenGlLoaderNames({}); }
  } restore;
  const std::vector<Case> cases = {
      {"context fails", forced, 9, false, false, "Drawing in software: no OpenGL 9.3 core context ("},
      {"software forced", software, 3, false, false, ""},
      {"no libepoxy", forced, 3, true, false, "Drawing in software: libepoxy cannot be loaded (liborvenda-missing-epoxy.so.0"},
      {"context made", forced, 3, false, true, ""},
      {"two renderers passed over, one line", twoReasons, 9, false, false,
       "Drawing in software: the machine said so; no OpenGL 9.3 core context ("},
      {"a setting that names no renderer is told", misnamed, 3, false, true,
       "ORVENDA_RENDERER=gl names no renderer (" + names + "); it is left aside"},
      {"only an accelerated one kept", accelerated, 3, false, !softwareHere,
       softwareHere ? "Drawing in software: OpenGL here is the software rasteriser \"" + rendererName +
                          "\" (ORVENDA_RENDERER=opengl keeps it)"
                    : ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setOpenGlLoaderNames(c.withoutLoader ? std::vector<std::string>{"liborvenda-missing-epoxy.so.0"}
                                         : std::vector<std::string>{});
    logged.clear();
    CWindowHandle window(makeWindow(SDL_WINDOW_OPENGL, 40, 30));
    ASSERT_TRUE(window);
    int remakes = 0;
    const WindowRemaker remake = [&](CWindowHandle old) {
      ++remakes;
      SDL_DestroyWindow(static_cast<SDL_Window*>(old.getNative()));
      return CWindowHandle(makeWindow(0, 40, 30));
    };
    auto gpu = std::make_shared<CGpuRenderer>();
    gpu->setContextVersion(c.majorVersion, 3);
    auto renderer = createRenderer(window, c.choice, remake, gpu);
    setOpenGlLoaderNames({});
    ASSERT_NE(renderer, nullptr);
    if (c.line.empty()) {
      EXPECT_TRUE(logged.empty()) << logged.front();
    } else {
      ASSERT_EQ(logged.size(), 1u) << "one line for one fall-back";
      EXPECT_EQ(0u, logged[0].find(c.line)) << logged[0];
    }
    EXPECT_EQ(renderer == gpu, c.expectGpu);
    EXPECT_EQ(gpu->isInitialized(), c.expectGpu);
    EXPECT_EQ(std::dynamic_pointer_cast<CGdiRenderer>(renderer) != nullptr, !c.expectGpu);
    // The software renderer gets a window without OpenGL.
    EXPECT_EQ(remakes, c.expectGpu ? 0 : 1);
    auto* native = static_cast<SDL_Window*>(window.getNative());
    EXPECT_EQ((SDL_GetWindowFlags(native) & SDL_WINDOW_OPENGL) != 0, c.expectGpu);
    EXPECT_EQ(renderer->getWidth(), 40);
    renderer->beginFrame();
    renderer->clear();
    renderer->endFrame();
    renderer.reset();
    gpu.reset();
    SDL_DestroyWindow(native);
  }
}

// Each renderer of the list, named alone, starts and says it is that
// renderer, on the window it needs (the software one gets a window without
// OpenGL); one that cannot run here says why in one line, and the software
// renderer draws. The list begins with OpenGL (which runs here) and ends
// with the software renderer, and a name not in it starts the software one.
TEST_F(GpuRendererTest, EachRendererOfTheListStartsByItsName) {
  const std::span<const CRendererKind> kinds = rendererKinds();
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_STREQ(kinds.front().name, kOpenGlRenderer);
  EXPECT_EQ(kinds.front().window, RendererWindow::OpenGl);
  EXPECT_STREQ(kinds.back().name, kSoftwareRenderer);
  EXPECT_EQ(kinds.back().window, RendererWindow::Plain);
  CSdlLogCapture log;
  std::vector<const char*> names;
  for (const CRendererKind& kind : kinds) names.push_back(kind.name);
  names.push_back("no-such-renderer");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const CRendererKind* kind = findRendererKind(kinds, name);
    CWindowHandle window(makeWindow(SDL_WINDOW_OPENGL, 40, 30));
    ASSERT_TRUE(window);
    const WindowRemaker remake = [&](CWindowHandle old) {
      SDL_DestroyWindow(static_cast<SDL_Window*>(old.getNative()));
      return CWindowHandle(makeWindow(0, 40, 30));
    };
    CRendererChoice choice;
    choice.tries = {name};
    choice.anyRasteriser = true;
    log.lines.clear();
    auto renderer = createRenderer(window, choice, remake);
    ASSERT_NE(renderer, nullptr);
    const bool started = kind != nullptr && std::string_view(renderer->getKind()) == kind->name;
    if (kind == kinds.data() || kind == &kinds.back()) {
      EXPECT_TRUE(started) << "OpenGL runs here; software always";
    }
    if (started) {
      EXPECT_TRUE(log.lines.empty()) << log.lines.front();
      EXPECT_EQ(window.hasOpenGl(), kind->window == RendererWindow::OpenGl);
    } else {
      if (kind != nullptr) {
        EXPECT_EQ(log.lines.size(), 1u) << "one line says why it does not draw";
      }
      EXPECT_STREQ(renderer->getKind(), kSoftwareRenderer);
      EXPECT_FALSE(window.hasOpenGl());
    }
    EXPECT_EQ(renderer->getWidth(), 40);
    auto* native = static_cast<SDL_Window*>(window.getNative());
    renderer.reset();
    SDL_DestroyWindow(native);
  }
}

}  // namespace
