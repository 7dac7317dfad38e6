// The OpenGL bitmap layer: its quad worked out without a graphics processor,
// then real drawing under Xvfb and llvmpipe held against the software layer.
#include "display/gpu_layer.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "display/layer.h"
#include "display/layer_set.h"
#include "display_fixtures.h"
#include "foundation/dynamic_variables.h"
#include "graphics/pixel_reference.h"
#include "graphics/renderers/gpu_renderer.h"
#include "graphics/renderers/gpu_surface.h"
#include "graphics/stage.h"
#include "shell/window_overlay.h"
#include "support/x_display.h"

using namespace display_fixtures;

namespace {

// The matrix a display object with these properties gets under an identity
// parent, built the way the display tree builds it.
CMatrix2D worldOf(int x, int y, int ox, int oy, int degrees, float scale, bool flipX, bool flipY) {
  // A content point p lands at position + origin + R * S * F * (p - origin), as the expected
  // corners below bear out. The angle is converted to radians with pi at float precision, so 90
  // degrees gives about 1.5708.
  CMatrix2D m;
  m.translate(static_cast<float>(x + ox), static_cast<float>(y + oy));
  if (degrees != 0) m.rotate(static_cast<float>(degrees / 180.0 * 3.1415927410125732));
  m.scale(scale, scale);
  if (flipX) m.scale(-1, 1);
  if (flipY) m.scale(1, -1);
  m.translate(static_cast<float>(-ox), static_cast<float>(-oy));
  return m;
}

// Describes a picture of w x h texels stored in a tw x th texture. makeQuad divides by the texture
// size, so a padded texture gives texture coordinates that end below 1.
CGpuLayer::CTextureExtent extent(int w, int h, int tw, int th) {
  CGpuLayer::CTextureExtent e;
  e.width = w, e.height = h, e.textureWidth = tw, e.textureHeight = th;
  return e;
}

struct Corner {
  float x, y, u, v;
};

// Compares the four corners in order: positions to within 1e-4 pixel and texture coordinates to
// within 1e-6, since both come out of float arithmetic.
void expectCorners(const CGpuRenderer::CQuad& quad, const std::vector<Corner>& expected) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("corner " + std::to_string(i));
    EXPECT_NEAR(quad.corners[i].x, expected[i].x, 1e-4);
    EXPECT_NEAR(quad.corners[i].y, expected[i].y, 1e-4);
    EXPECT_NEAR(quad.corners[i].u, expected[i].u, 1e-6);
    EXPECT_NEAR(quad.corners[i].v, expected[i].v, 1e-6);
  }
}

// Corners run top-left, top-right, bottom-right, bottom-left of the picture or clip, each mapped
// through the world matrix. For turned 90, the centre is (28, 14); the top-left corner sits at
// (-8, -4) from it, goes to (4, -8) and lands at (32, 6). linear follows hasScaleOrRotation, and a
// flip counts as a scale of -1, so only the two plain translations have linear false.
TEST(GpuLayerQuad, CornersAndTextureCoordinatesFollowTheWorldMatrixAndTheClip) {
  const CRect noClip;
  // A 16 x 8 picture in a 32 x 16 texture: coordinates end at half way.
  const auto picture = extent(16, 8, 32, 16);
  struct Case {
    const char* name;
    CMatrix2D world;
    CRect clip;
    CGpuLayer::CTextureExtent picture;
    std::vector<Corner> corners;
    bool linear;
  };
  const std::vector<Case> cases = {
      // The clip (10, 20) sized 30 x 40 of a 256 x 256 texture, at (5, 7):
      // no half-pixel shift, the clip's own size.
      {"clip on 256 x 256", worldOf(5, 7, 0, 0, 0, 1, false, false), CRect(10, 20, 30, 40, true),
       extent(200, 180, 256, 256),
       {{5, 7, 10 / 256.f, 20 / 256.f},
        {35, 7, 40 / 256.f, 20 / 256.f},
        {35, 47, 40 / 256.f, 60 / 256.f},
        {5, 47, 10 / 256.f, 60 / 256.f}},
       false},
      {"a clip with a zero side is no clip", worldOf(0, 0, 0, 0, 0, 1, false, false), CRect(3, 3, 0, 5, true), picture,
       {{0, 0, 0, 0}, {16, 0, .5f, 0}, {16, 8, .5f, .5f}, {0, 8, 0, .5f}},
       false},
      // Mirrored about the centre (origin 8, 4): the first corner lands on
      // the right; texture coordinates stay with their corners.
      {"flip x", worldOf(20, 10, 8, 4, 0, 1, true, false), noClip, picture,
       {{36, 10, 0, 0}, {20, 10, .5f, 0}, {20, 18, .5f, .5f}, {36, 18, 0, .5f}},
       true},
      {"flip y", worldOf(20, 10, 8, 4, 0, 1, false, true), noClip, picture,
       {{20, 18, 0, 0}, {36, 18, .5f, 0}, {36, 10, .5f, .5f}, {20, 10, 0, .5f}},
       true},
      // Quarter turns about the centre: (dx, dy) from the centre goes to
      // (-dy, dx) per turn, the screen's y pointing down.
      {"turned 90", worldOf(20, 10, 8, 4, 90, 1, false, false), noClip, picture,
       {{32, 6, 0, 0}, {32, 22, .5f, 0}, {24, 22, .5f, .5f}, {24, 6, 0, .5f}},
       true},
      {"turned 180", worldOf(20, 10, 8, 4, 180, 1, false, false), noClip, picture,
       {{36, 18, 0, 0}, {20, 18, .5f, 0}, {20, 10, .5f, .5f}, {36, 10, 0, .5f}},
       true},
      {"turned -90", worldOf(20, 10, 8, 4, -90, 1, false, false), noClip, picture,
       {{24, 22, 0, 0}, {24, 6, .5f, 0}, {32, 6, .5f, .5f}, {32, 22, 0, .5f}},
       true},
      {"flipped and turned 90", worldOf(20, 10, 8, 4, 90, 1, true, false), noClip, picture,
       {{32, 22, 0, 0}, {32, 6, .5f, 0}, {24, 6, .5f, .5f}, {24, 22, 0, .5f}},
       true},
      {"doubled", worldOf(4, 2, 0, 0, 0, 2, false, false), noClip, picture,
       {{4, 2, 0, 0}, {36, 2, .5f, 0}, {36, 18, .5f, .5f}, {4, 18, 0, .5f}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty mask extent leaves secondTexture null. Alpha 255 and mode 0 are fixed here; the
    // next test varies them.
    const CGpuRenderer::CQuad quad = CGpuLayer::makeQuad(c.world, 255, 0, c.clip, c.picture, {});
    expectCorners(quad, c.corners);
    EXPECT_EQ(quad.linear, c.linear);
    EXPECT_EQ(quad.linear, c.world.hasScaleOrRotation());
    EXPECT_EQ(quad.secondTexture, nullptr);
  }
}

// Main texture coordinates divide by the padded 128 x 64 texture and the mask's by its own 100 x
// 50, so the full picture reaches u 100/128 but u1 1. A clip at (10, 5) sized 20 x 10 limits both
// in the same way: u1 runs from 0.1 to 0.3 and u ends at 30/128.
TEST(GpuLayerQuad, TheSecondTextureSpansTheClipOrItsOwnPictureOverItsOwnTextureSize) {
  const CMatrix2D world;
  // The picture is padded to powers of two, the mask is not.
  const auto picture = extent(100, 50, 128, 64);
  const auto mask = extent(100, 50, 100, 50);
  CGpuRenderer::CQuad quad = CGpuLayer::makeQuad(world, 255, 0, CRect(), picture, mask);
  EXPECT_FLOAT_EQ(quad.corners[2].u, 100 / 128.f);
  EXPECT_FLOAT_EQ(quad.corners[2].v, 50 / 64.f);
  EXPECT_FLOAT_EQ(quad.corners[0].u1, 0);
  EXPECT_FLOAT_EQ(quad.corners[2].u1, 1);
  EXPECT_FLOAT_EQ(quad.corners[2].v1, 1);
  EXPECT_FLOAT_EQ(quad.corners[3].u1, 0);
  EXPECT_FLOAT_EQ(quad.corners[3].v1, 1);

  quad = CGpuLayer::makeQuad(world, 255, 0, CRect(10, 5, 20, 10, true), picture, mask);
  EXPECT_FLOAT_EQ(quad.corners[0].u1, 10 / 100.f);
  EXPECT_FLOAT_EQ(quad.corners[0].v1, 5 / 50.f);
  EXPECT_FLOAT_EQ(quad.corners[2].u1, 30 / 100.f);
  EXPECT_FLOAT_EQ(quad.corners[2].v1, 15 / 50.f);
  EXPECT_FLOAT_EQ(quad.corners[2].u, 30 / 128.f);
}

TEST(GpuLayerQuad, AlphaRoundsHalfUpAndTheModeDecidesTheBlend) {
  const CMatrix2D world;
  const auto picture = extent(4, 4, 4, 4);
  for (const auto& [alpha, rounded] : std::vector<std::pair<float, int>>{
           {255.f, 255}, {254.5f, 255}, {254.49f, 254}, {127.5f, 128}, {0.49f, 0}, {0.5f, 1}}) {
    EXPECT_EQ(CGpuLayer::makeQuad(world, alpha, 0, CRect(), picture, {}).alpha, rounded) << alpha;
  }
  EXPECT_EQ(CGpuLayer::makeQuad(world, 255, 4, CRect(), picture, {}).blendMode, 4);

  struct Case {
    const char* name;
    int alpha;
    int mode;
    ISurface::PIXEL_BITS bits;
    bool second;
    bool blend;
    bool modulate;
    bool fade;
  };
  const auto b24 = ISurface::PIXEL_BITS_24;
  const auto b32 = ISurface::PIXEL_BITS_32;
  const std::vector<Case> cases = {
      {"opaque 24-bit normal: a plain copy", 255, 0, b24, false, false, false, false},
      {"32-bit", 255, 0, b32, false, true, false, false},
      {"alpha 254", 254, 0, b24, false, true, true, false},
      {"masked", 255, 0, b24, true, true, false, false},
      {"add", 255, 1, b24, false, true, false, false},
      {"colour key", 255, 3, b32, false, true, false, false},
      {"multiply at 128 fades toward white first", 128, 2, b24, false, true, true, true},
      {"opaque 24-bit multiply", 255, 2, b24, false, true, false, false},
      {"32-bit multiply", 255, 2, b32, false, true, false, true},
      {"32-bit screen", 255, 4, b32, false, true, false, true},
      {"a mask cuts an opaque 24-bit multiply through the alpha", 255, 2, b24, true, true, false, true},
      {"a mask cuts an opaque 24-bit screen through the alpha", 255, 4, b24, true, true, false, true},
      {"masked add", 255, 1, b24, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CGpuRenderer::CBlendState state = CGpuRenderer::blendStateOf(c.alpha, c.mode, c.bits, c.second);
    EXPECT_EQ(state.blend, c.blend);
    EXPECT_EQ(state.modulateAlpha, c.modulate);
    EXPECT_EQ(state.fadeToNeutral, c.fade);
  }
}

// ---------------------------------------------------------------------------
// Drawing under Xvfb.

// One layer of a test scene, made alike for either renderer.
struct Plan {
  // Holds the properties makeLayer sets and shownAt reads. words holds one ARGB word per pixel,
  // row by row.
  int w = 8, h = 8;
  ISurface::PIXEL_BITS bits = ISurface::PIXEL_BITS_32;
  std::vector<uint32_t> words;
  int x = 0, y = 0;
  int mode = 0;
  int alpha = 255;
  CRect clip;
  bool flipX = false, flipY = false;
  int rotation = 0;
  // Fixed point with 16 fraction bits: 0x10000 is 1 and 0x20000 doubles the size, since shownAt
  // divides by 65536.
  int scale = 0x10000;
  std::vector<uint32_t> mask;
  // The key colour, compared with the low 24 bits of a pixel in mode 3.
  int key = 0;
};

// Each channel is a different linear function of x, y and seed taken modulo 256, so neighbouring
// pixels and separate layers differ.
std::vector<uint32_t> pattern(int w, int h, bool withAlpha, int seed) {
  std::vector<uint32_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t r = static_cast<uint32_t>((x * 37 + y * 11 + seed * 53) & 255);
      const uint32_t g = static_cast<uint32_t>((x * 5 + y * 29 + seed * 17) & 255);
      const uint32_t b = static_cast<uint32_t>((x * 13 + y * 7 + seed * 91) & 255);
      // 24-bit pictures get a stray fourth byte: it must never show.
      const uint32_t a = withAlpha ? static_cast<uint32_t>((x * 23 + y * 41 + seed) & 255) : 0x5A;
      // Packed as alpha, red, green, blue from the top byte down.
      out.push_back((a << 24) | (r << 16) | (g << 8) | b);
    }
  return out;
}

// Writes each word's bytes lowest first (blue, green, red, alpha), four bytes per pixel for both
// 24- and 32-bit surfaces; 8-bit surfaces take only the low byte. create returns false on success,
// and a failed ASSERT here ends only this helper, not the calling test.
void fillSurface(ISurface& surface, int w, int h, ISurface::PIXEL_BITS bits, const std::vector<uint32_t>& words) {
  ASSERT_FALSE(surface.create(w, h, bits, 0));
  surface.lock();
  for (int y = 0; y < h; ++y) {
    uint8_t* row = surface.getLine(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t word = words[static_cast<size_t>(y * w + x)];
      if (bits == ISurface::PIXEL_BITS_8) {
        row[x] = static_cast<uint8_t>(word);
      } else {
        for (int c = 0; c < 4; ++c) row[4 * x + c] = static_cast<uint8_t>(word >> (8 * c));
      }
    }
  }
  surface.unlock();
}

std::shared_ptr<CLayer> makeLayer(IGraphicsRenderer& renderer, const Plan& plan) {
  auto layer = std::dynamic_pointer_cast<CLayer>(renderer.createLayer());
  EXPECT_NE(layer, nullptr);
  if (!layer) return nullptr;
  std::shared_ptr<ISurface> surface = renderer.createSurface();
  fillSurface(*surface, plan.w, plan.h, plan.bits, plan.words);
  layer->setSurface(surface);
  if (!plan.mask.empty()) {
    std::shared_ptr<ISurface> mask = renderer.createSurface();
    fillSurface(*mask, plan.w, plan.h, ISurface::PIXEL_BITS_8, plan.mask);
    layer->setMaskSurface(mask);
  }
  layer->setClipRect(plan.clip);
  layer->setX(plan.x), layer->setY(plan.y);
  // The size is read after the surface and clip are set. A flipped or turned layer gets its origin
  // at the centre with integer halves, so 12 x 8 gives (6, 4), as shownAt assumes.
  const int cw = layer->getWidth(), ch = layer->getHeight();
  if (plan.flipX || plan.flipY || plan.rotation != 0) layer->setOriginX(cw / 2), layer->setOriginY(ch / 2);
  layer->setFlipX(plan.flipX), layer->setFlipY(plan.flipY);
  layer->setRotation(plan.rotation);
  layer->setScaleX(plan.scale), layer->setScaleY(plan.scale);
  layer->setColorKey(plan.key);
  layer->setMode(plan.mode);
  layer->setAlpha(plan.alpha);
  return layer;
}

class GpuLayerTest : public testing::Test {
 protected:
  static constexpr int kW = 96;
  static constexpr int kH = 72;

  // Skips rather than fails when no X display is up. The window is hidden, sized to the kW x kH
  // frame and made for OpenGL. initialize returns false on success, and installLayers runs only
  // once the renderer has started.
  void SetUp() override {
    display_.emplace();
    if (!display_->isUp()) GTEST_SKIP() << display_->skipReason();
    window_ = SDL_CreateWindow("", 0, 0, kW, kH, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ASSERT_FALSE(gpu_->initialize(CWindowHandle(window_))) << "OpenGL 3.3 core does not start: " << SDL_GetError();
    installLayers();
  }
  // Releases the renderer before its window, and the window before the display it lives on.
  void TearDown() override {
    gpu_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    display_.reset();
  }

  // Draws the layers in order onto a cleared back buffer and reads it back.
  static std::shared_ptr<CSurface> frameOf(IGraphicsRenderer& renderer,
                                           const std::vector<std::shared_ptr<CLayer>>& layers) {
    // Each frame starts from a cleared buffer. Layers draw in the given order under an identity
    // parent at full alpha, each over the ones before it.
    renderer.beginFrame();
    renderer.clear();
    const CMatrix2D identity;
    for (const auto& layer : layers) layer->draw(identity, 255);
    renderer.endFrame();
    auto captured = std::make_shared<CSurface>();
    renderer.captureScreen(captured);
    return captured;
  }

  std::optional<CXDisplay> display_;
  SDL_Window* window_ = nullptr;
  // The reference renderer: draws the same scenes at the same size without a window.
  std::shared_ptr<CGpuRenderer> gpu_ = std::make_shared<CGpuRenderer>();
  std::shared_ptr<CGdiRenderer> software_ = windowlessRenderer(kW, kH);
};

// The plans of a scene with every kind of software composition: modes,
// alphas, masks, clip, flips, quarter turns, scaling, edges.
std::vector<Plan> compositionPlans() {
  // A 40 x 30 base sits at (3, 2). Then come 8 x 8 tiles, one per mode and depth, in columns 9
  // apart: 32-bit at full alpha on row 4, 24-bit at alpha 128 on row 14. Masked, clipped, turned,
  // doubled and edge-crossing layers follow lower down.
  std::vector<Plan> plans;
  Plan first;
  first.w = 40, first.h = 30, first.x = 3, first.y = 2, first.words = pattern(40, 30, true, 1);
  plans.push_back(first);
  for (int mode = 0; mode <= 4; ++mode) {
    for (auto bits : {ISurface::PIXEL_BITS_32, ISurface::PIXEL_BITS_24}) {
      Plan s;
      s.bits = bits;
      s.words = pattern(8, 8, bits == ISurface::PIXEL_BITS_32, mode * 2 + 3);
      if (mode == 3) {
        s.key = 0x102030;
        // Every third pixel takes the key colour and keeps its own alpha byte, so the key matches
        // on colour alone.
        for (size_t i = 0; i < s.words.size(); i += 3) s.words[i] = (s.words[i] & 0xFF000000u) | 0x102030;
      }
      s.mode = mode;
      s.alpha = bits == ISurface::PIXEL_BITS_32 ? 255 : 128;
      s.x = 1 + mode * 9, s.y = bits == ISurface::PIXEL_BITS_32 ? 4 : 14;
      plans.push_back(s);
    }
  }
  Plan masked;
  masked.w = 16, masked.h = 8, masked.bits = ISurface::PIXEL_BITS_24, masked.words = pattern(16, 8, false, 20);
  for (int i = 0; i < 16 * 8; ++i) masked.mask.push_back(static_cast<uint32_t>((i * 17) & 255));
  masked.x = 2, masked.y = 24;
  plans.push_back(masked);
  Plan clipped;
  clipped.w = 20, clipped.h = 20, clipped.words = pattern(20, 20, true, 21), clipped.clip = CRect(5, 4, 6, 7, true);
  clipped.x = 20, clipped.y = 24;
  plans.push_back(clipped);
  // i = 0 flips x; i = 1 flips y and turns 90; i = 2 is 24-bit and turned 180; i = 3 flips x and
  // turns 270.
  for (int i = 0; i < 4; ++i) {
    Plan turned;
    turned.w = 12, turned.h = 8, turned.words = pattern(12, 8, i != 2, 22 + i);
    turned.bits = i != 2 ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24;
    turned.flipX = i == 0 || i == 3;
    turned.flipY = i == 1;
    turned.rotation = i * 90;
    turned.x = 30 + i * 14, turned.y = 34;
    plans.push_back(turned);
  }
  Plan doubled;
  doubled.words = pattern(8, 8, true, 30), doubled.scale = 0x20000, doubled.x = 4, doubled.y = 44;
  plans.push_back(doubled);
  Plan offLeft;
  // x = -3 here and x = 90 with width 12 below cross the left and right edges of the 96-wide
  // frame.
  offLeft.w = 10, offLeft.h = 12, offLeft.words = pattern(10, 12, true, 31), offLeft.x = -3, offLeft.y = 60;
  plans.push_back(offLeft);
  Plan offRight;
  offRight.w = 12, offRight.h = 10, offRight.bits = ISurface::PIXEL_BITS_24;
  offRight.words = pattern(12, 10, false, 32), offRight.x = 90, offRight.y = 66, offRight.mode = 1;
  plans.push_back(offRight);
  return plans;
}

// Inside a group's intermediate picture (target state 1, then 2) the layer
// composes in the picture's processor copy with the very kernels of the
// software layer: byte for byte the same, alpha included.
TEST_F(GpuLayerTest, IntermediateTargetsComposeExactlyAsSoftware) {
  // Both renderers draw the same plans into a 64 x 72 picture twice, and the second pass checks
  // that a redraw gives the same bytes. The comparison includes the alpha byte. At least a third
  // of the software pixels must be non-zero, so a match of two empty pictures cannot pass.
  const std::vector<Plan> plans = compositionPlans();
  std::vector<std::shared_ptr<CLayer>> onGpu, inSoftware;
  for (const Plan& s : plans) {
    onGpu.push_back(makeLayer(*gpu_, s));
    inSoftware.push_back(makeLayer(*software_, s));
  }
  ASSERT_NE(std::dynamic_pointer_cast<CGpuLayer>(onGpu[0]), nullptr) << "the OpenGL renderer makes OpenGL layers";
  auto gpuPicture = gpu_->createSurface();
  auto softwarePicture = software_->createSurface();
  ASSERT_FALSE(gpuPicture->create(64, 72, ISurface::PIXEL_BITS_32, 0));
  ASSERT_FALSE(softwarePicture->create(64, 72, ISurface::PIXEL_BITS_32, 0));
  const CMatrix2D identity;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first draw" : "drawn again");
    for (auto [renderer, picture, layers] :
         {std::tuple{static_cast<IGraphicsRenderer*>(gpu_.get()), gpuPicture.get(), &onGpu},
          std::tuple{static_cast<IGraphicsRenderer*>(software_.get()), softwarePicture.get(), &inSoftware}}) {
      renderer->beginFrame();
      renderer->setRenderTarget(picture);
      // Drawing into a fresh intermediate target must leave it marked as drawn; the next line
      // checks this before the target goes back to the back buffer.
      renderer->setTargetState(RenderTargetState::FreshIntermediate);
      for (const auto& layer : *layers) layer->draw(identity, 255);
      EXPECT_EQ(renderer->getTargetState(), RenderTargetState::DrawnIntermediate);
      renderer->setTargetState(RenderTargetState::BackBuffer);
      renderer->setRenderTarget(nullptr);
      renderer->endFrame();
    }
    int wrong = 0, covered = 0;
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t got = word(*gpuPicture, x, y), expected = word(*softwarePicture, x, y);
        covered += expected != 0;
        // Only the first 8 mismatches are reported, but wrong counts all of them.
        if (got != expected && ++wrong <= 8)
          ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << got << ", software " << expected;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(covered, 64 * 72 / 3);
  }
}

// The colour key goes into the alpha of a private copy: the surface, which
// the cache may share with other layers, keeps its bytes, and the copy is
// made again only when the mode, the key or the surface changes.
TEST_F(GpuLayerTest, ColourKeyIsBakedIntoAPrivateCopyOncePerChange) {
  constexpr uint32_t kKey = 0x102030, kOther = 0x405060;
  std::vector<uint32_t> words;
  // Every pixel has alpha 0x7F. Even pixels hold the key, i % 4 == 1 holds the other colour and
  // the rest a third colour, so switching the key to kOther hides a different quarter.
  for (int i = 0; i < 64; ++i) words.push_back(0x7F000000u | (i % 2 == 0 ? kKey : i % 4 == 1 ? kOther : 0x00C0D0E0));
  std::shared_ptr<ISurface> shared = gpu_->createSurface();
  fillSurface(*shared, 8, 8, ISurface::PIXEL_BITS_24, words);
  auto keyed = std::dynamic_pointer_cast<CGpuLayer>(gpu_->createLayer());
  auto plain = std::dynamic_pointer_cast<CGpuLayer>(gpu_->createLayer());
  ASSERT_TRUE(keyed && plain);
  keyed->setSurface(shared), plain->setSurface(shared);
  keyed->setColorKey(static_cast<int>(kKey));
  keyed->setMode(IDisplayObject::MODE_COLORKEY);
  plain->setX(10);
  const auto rgb = [](ISurface& s, int x, int y) { return word(s, x, y) & 0xFFFFFF; };
  // Where each shows its colours: the keyed layer nothing at key pixels.
  const auto expectShown = [&](ISurface& frame, uint32_t key, const std::vector<uint32_t>& picture) {
    for (int i = 0; i < 64; ++i) {
      const int x = i % 8, y = i / 8;
      const uint32_t colour = picture[static_cast<size_t>(i)] & 0xFFFFFF;
      EXPECT_EQ(rgb(frame, x, y), colour == key ? 0u : colour) << "keyed " << x << "," << y;
      EXPECT_EQ(rgb(frame, 10 + x, y), colour) << "plain " << x << "," << y;
    }
  };
  std::shared_ptr<CSurface> frame;
  // Three unchanged frames make a single private copy. The plain layer sharing the surface makes
  // none, and the shared surface keeps its bytes, alpha included.
  for (int i = 0; i < 3; ++i) frame = frameOf(*gpu_, {keyed, plain});
  expectShown(*frame, kKey, words);
  EXPECT_EQ(keyed->getPrivateCopyCount(), 1);
  EXPECT_EQ(plain->getPrivateCopyCount(), 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(word(*shared, i % 8, i / 8), words[static_cast<size_t>(i)]) << i;

  // Setting the key the layer already has must not count as a change.
  keyed->setColorKey(static_cast<int>(kKey));
  frameOf(*gpu_, {keyed, plain});
  EXPECT_EQ(keyed->getPrivateCopyCount(), 1) << "the same key is no change";
  keyed->setColorKey(static_cast<int>(kOther));
  frame = frameOf(*gpu_, {keyed, plain});
  expectShown(*frame, kOther, words);
  EXPECT_EQ(keyed->getPrivateCopyCount(), 2);
  // Going back to normal mode makes no copy; returning to colour key makes the third.
  keyed->setMode(IDisplayObject::MODE_NORMAL);
  frame = frameOf(*gpu_, {keyed, plain});
  // Pixel (1, 0) holds kOther, which the key kOther hid, so seeing it shows the key is off.
  EXPECT_EQ(rgb(*frame, 1, 0), kOther) << "unkeyed again";
  keyed->setMode(IDisplayObject::MODE_COLORKEY);
  frameOf(*gpu_, {keyed, plain});
  EXPECT_EQ(keyed->getPrivateCopyCount(), 3);

  // A pixel edit of the surface is a new surface for the bake.
  std::vector<uint32_t> edited = words;
  edited[1] = 0x7F000000u | kKey;
  shared->lock();
  uint8_t* row = shared->getLine(0);
  // Bytes 4 to 6 are pixel 1 in blue, green, red order. Its colour becomes kKey, which now shows
  // because kOther is the key.
  row[4] = 0x30, row[5] = 0x20, row[6] = 0x10;
  shared->unlock();
  frame = frameOf(*gpu_, {keyed, plain});
  EXPECT_EQ(keyed->getPrivateCopyCount(), 4);
  expectShown(*frame, kOther, edited);
  std::shared_ptr<ISurface> replacement = gpu_->createSurface();
  fillSurface(*replacement, 8, 8, ISurface::PIXEL_BITS_24, words);
  // A different surface object forces a fifth copy even though its bytes are the same.
  keyed->setSurface(replacement);
  frameOf(*gpu_, {keyed, plain});
  EXPECT_EQ(keyed->getPrivateCopyCount(), 5);
}

// What software draws of odd pictures, the hardware path draws too: an
// 8-bit picture nothing, a surface of another renderer through a texture
// copy; 32-bit masks are taken (their alpha masks), masks of another size
// are not.
TEST_F(GpuLayerTest, OddPicturesAndMasks) {
  // Three layers side by side. At x 0, an 8-bit coverage picture must leave the cleared frame
  // black. At x 10, a surface from surfaceOf must show its colours. At x 20, a white 24-bit
  // picture is masked by a 32-bit mask whose top four rows have alpha 0.
  auto alphaOnly = std::dynamic_pointer_cast<CLayer>(gpu_->createLayer());
  std::shared_ptr<ISurface> coverage = gpu_->createSurface();
  fillSurface(*coverage, 8, 8, ISurface::PIXEL_BITS_8, std::vector<uint32_t>(64, 0xFF));
  alphaOnly->setSurface(coverage);
  auto foreign = std::dynamic_pointer_cast<CLayer>(gpu_->createLayer());
  const std::vector<uint32_t> foreignWords = pattern(8, 8, false, 60);
  foreign->setSurface(surfaceOf(8, 8, ISurface::PIXEL_BITS_24, foreignWords));
  foreign->setX(10);
  auto masked = std::dynamic_pointer_cast<CLayer>(gpu_->createLayer());
  std::shared_ptr<ISurface> picture = gpu_->createSurface();
  fillSurface(*picture, 8, 8, ISurface::PIXEL_BITS_24, std::vector<uint32_t>(64, 0x00FFFFFF));
  masked->setSurface(picture);
  std::shared_ptr<ISurface> wrongSize = gpu_->createSurface();
  fillSurface(*wrongSize, 4, 4, ISurface::PIXEL_BITS_8, std::vector<uint32_t>(16, 0));
  // A 4 x 4 mask on an 8 x 8 picture is refused, so getMaskSurface stays null.
  masked->setMaskSurface(wrongSize);
  EXPECT_EQ(masked->getMaskSurface(), nullptr);
  std::shared_ptr<ISurface> mask32 = gpu_->createSurface();
  std::vector<uint32_t> maskWords;
  for (int i = 0; i < 64; ++i) maskWords.push_back(i < 32 ? 0x00000000u : 0xFF000000u);
  fillSurface(*mask32, 8, 8, ISurface::PIXEL_BITS_32, maskWords);
  masked->setMaskSurface(mask32);
  EXPECT_EQ(masked->getMaskSurface(), mask32);
  masked->setX(20);
  const std::shared_ptr<CSurface> frame = frameOf(*gpu_, {alphaOnly, foreign, masked});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(word(*frame, x, y) & 0xFFFFFF, 0u) << "8-bit at " << x << "," << y;
      EXPECT_EQ(word(*frame, 10 + x, y) & 0xFFFFFF, foreignWords[static_cast<size_t>(y * 8 + x)] & 0xFFFFFF);
      EXPECT_EQ(word(*frame, 20 + x, y) & 0xFFFFFF, y < 4 ? 0u : 0xFFFFFFu) << "masked at " << x << "," << y;
    }
}

// A clip of a picture padded to a power-of-two texture shows exactly the
// clipped texels.
TEST_F(GpuLayerTest, ClipOfAPaddedTextureShowsTheClippedTexels) {
  // With power-of-two textures, a 200-wide picture gets a 256-wide texture, which the assert below
  // checks.
  gpu_->setPowerOfTwoTextures(true);
  auto layer = std::dynamic_pointer_cast<CLayer>(gpu_->createLayer());
  const std::vector<uint32_t> words = pattern(200, 180, true, 70);
  std::shared_ptr<ISurface> surface = gpu_->createSurface();
  fillSurface(*surface, 200, 180, ISurface::PIXEL_BITS_32, words);
  ASSERT_EQ(std::dynamic_pointer_cast<CGpuSurface>(surface)->getTextureWidth(), 256);
  // The picture is filled again with every alpha at 0xFF. Its colours then reach the black frame
  // without being scaled by alpha and can be compared exactly.
  std::vector<uint32_t> opaque = words;
  for (uint32_t& w : opaque) w |= 0xFF000000u;
  fillSurface(*surface, 200, 180, ISurface::PIXEL_BITS_32, opaque);
  layer->setSurface(surface);
  layer->setClipRect(CRect(10, 20, 30, 40, true));
  layer->setX(5), layer->setY(7);
  const std::shared_ptr<CSurface> frame = frameOf(*gpu_, {layer});
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 5 && x < 35 && y >= 7 && y < 47;
      // Frame pixel (x, y) inside the 30 x 40 rectangle at (5, 7) shows source texel (x - 5 + 10,
      // y - 7 + 20); for example, (5, 7) shows texel (10, 20).
      const uint32_t expected = inside ? opaque[static_cast<size_t>((y - 7 + 20) * 200 + x - 5 + 10)] & 0xFFFFFF : 0;
      ASSERT_EQ(word(*frame, x, y) & 0xFFFFFF, expected) << x << "," << y;
    }
}

// ---------------------------------------------------------------------------
// One stage scene on both renderers. The expected pictures are worked out
// here twice: with the software kernels' integer formulas (what the software
// renderer must give exactly) and with the blend equations in real
// arithmetic (what the graphics processor computes). The two renderers may
// differ by 1 per channel beyond where those two part.

int clampByte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); }
// Byte c of a word, 0 being blue and 3 alpha, as fillSurface lays them out.
int byteOf(uint32_t w, int c) { return static_cast<int>((w >> (8 * c)) & 255); }

// What a layer shows at one target pixel before blending.
struct Shown {
  uint32_t word = 0;  // the sampled colour and alpha
  int mask = -1;      // the mask value there, -1 without a mask
  bool smooth = false;
};

// Maps the centre of target pixel (px, py) back into the content. Relative to position plus
// origin, each quarter turn is undone as (dx, dy) -> (dy, -dx); then the scale and the flips are
// undone and the origin is added back. Rotation -90 counts as three turns. Outside the clip-sized
// area the layer shows nothing. An unscaled layer takes the texel the point falls in; a scaled one
// is filtered.
std::optional<Shown> shownAt(const Plan& s, int px, int py) {
  const bool useClip = s.clip.getWidth() != 0 && s.clip.getHeight() != 0;
  const int cw = useClip ? s.clip.getWidth() : s.w, ch = useClip ? s.clip.getHeight() : s.h;
  const int cx0 = useClip ? s.clip.getX() : 0, cy0 = useClip ? s.clip.getY() : 0;
  const bool turned = s.flipX || s.flipY || s.rotation != 0;
  const double ox = turned ? cw / 2 : 0, oy = turned ? ch / 2 : 0;
  double dx = px + 0.5 - (s.x + ox), dy = py + 0.5 - (s.y + oy);
  // Undo the turn, the scale and the flips, in that order.
  for (int r = 0; r < ((s.rotation % 360) + 360) % 360 / 90; ++r) {
    const double t = dx;
    dx = dy, dy = -t;
  }
  const double scale = s.scale / 65536.0;
  dx /= scale, dy /= scale;
  if (s.flipX) dx = -dx;
  if (s.flipY) dy = -dy;
  const double lx = ox + dx, ly = oy + dy;
  if (lx < 0 || ly < 0 || lx >= cw || ly >= ch) return std::nullopt;
  Shown shown;
  // Coordinates are clamped to the clip-sized area, so filtering repeats the edge texels, then
  // offset by the clip origin into the full picture.
  const auto texel = [&](int tx, int ty) {
    return s.words[static_cast<size_t>((std::clamp(ty, 0, ch - 1) + cy0) * s.w + std::clamp(tx, 0, cw - 1) + cx0)];
  };
  const int tx = static_cast<int>(std::floor(lx)), ty = static_cast<int>(std::floor(ly));
  if (s.scale == 0x10000) {
    shown.word = texel(tx, ty);
  } else {
    // Bilinear, half a texel back, edges repeated.
    shown.smooth = true;
    // Texel centres sit at half-integers. For example, lx 1.75 gives u 1.25: 75% of texel 1 and
    // 25% of texel 2.
    const double u = lx - 0.5, v = ly - 0.5;
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const double fx = u - x0, fy = v - y0;
    for (int c = 0; c < 4; ++c) {
      const double value = byteOf(texel(x0, y0), c) * (1 - fx) * (1 - fy) + byteOf(texel(x0 + 1, y0), c) * fx * (1 - fy) +
                           byteOf(texel(x0, y0 + 1), c) * (1 - fx) * fy + byteOf(texel(x0 + 1, y0 + 1), c) * fx * fy;
      shown.word |= static_cast<uint32_t>(std::floor(value + 0.5)) << (8 * c);
    }
  }
  // The mask is read at the unclamped texel, which the bounds check above keeps inside the area.
  if (!s.mask.empty()) shown.mask = static_cast<int>(s.mask[static_cast<size_t>((ty + cy0) * s.w + tx + cx0)] & 255);
  return shown;
}

// Indexed by mode, by source depth and by whether the layer alpha is below 255. The colour-key row
// is the same for both depths.
Kernel kernelFor(int mode, bool source32, bool withAlpha) {
  static const Kernel table[5][2][2] = {
      {{Kernel::Normal24To24Alpha, Kernel::Normal24To24Alpha}, {Kernel::Normal32To24, Kernel::Normal32To24Alpha}},
      {{Kernel::Add24To24, Kernel::Add24To24Alpha}, {Kernel::Add32To24, Kernel::Add32To24Alpha}},
      {{Kernel::Multiply24To24, Kernel::Multiply24To24Alpha}, {Kernel::Multiply32To24, Kernel::Multiply32To24Alpha}},
      {{Kernel::ColorKeyTo24, Kernel::ColorKeyTo24Alpha}, {Kernel::ColorKeyTo24, Kernel::ColorKeyTo24Alpha}},
      {{Kernel::Screen24To24, Kernel::Screen24To24Alpha}, {Kernel::Screen32To24, Kernel::Screen32To24Alpha}},
  };
  return table[mode][source32 ? 1 : 0][withAlpha ? 1 : 0];
}

// The software kernels' result over a 24-bit back buffer.
uint32_t kernelBlend(const Plan& s, const Shown& shown, uint32_t target) {
  const bool transformed = s.flipX || s.flipY || s.rotation != 0 || s.scale != 0x10000;
  const bool useClip = s.clip.getWidth() != 0 && s.clip.getHeight() != 0;
  // A transformed, clipped or masked 24-bit picture is composed as 32-bit.
  const bool source32 = s.bits == ISurface::PIXEL_BITS_32 || transformed || useClip || shown.mask >= 0;
  uint32_t source = shown.word;
  // A 24-bit picture composed as 32-bit counts as opaque, so its stray fourth byte never shows.
  if (s.bits == ISurface::PIXEL_BITS_24 && source32) source |= 0xFF000000u;
  int mode = s.mode;
  if (shown.mask >= 0) {
    // A masked colour-key layer: the key is its alpha, which the mask cuts,
    // and it blends as normal.
    if (mode == 3) {
      source = (source & 0xFFFFFF) | ((source & 0xFFFFFF) == static_cast<uint32_t>(s.key) ? 0u : 0xFF000000u);
      mode = 0;
    }
    // The mask scales alpha by (mask + 1) / 256 in integers: mask 255 keeps 255, mask 127 gives
    // 127 and mask 0 gives 0.
    const uint32_t a = ((source >> 24) * static_cast<uint32_t>(shown.mask + 1)) >> 8;
    source = (source & 0xFFFFFF) | (a << 24);
  }
  // The plain opaque 24-bit copy takes the source colour and keeps the target's top byte. Every
  // other case goes through the reference kernel.
  if (mode == 0 && !source32 && s.alpha == 255) return (source & 0xFFFFFF) | (target & 0xFF000000u);
  uint8_t d[4], b[4];
  for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(byteOf(target, c)), b[c] = static_cast<uint8_t>(byteOf(source, c));
  int out[4];
  reference::blendPixel(kernelFor(mode, source32, s.alpha != 255), d, b, s.key, s.alpha, out);
  uint32_t w = 0;
  for (int c = 0; c < 4; ++c) w |= static_cast<uint32_t>(out[c] & 255) << (8 * c);
  return w;
}

// The blend equations in real arithmetic (the fixed-function stages of the
// hardware path).
uint32_t equationBlend(const Plan& s, const Shown& shown, uint32_t target) {
  // Works in the range 0..1. sa is the source alpha: 1 for a 24-bit texture, 0 or 1 from the key
  // in mode 3. It is cut by the mask and the layer alpha, then rounded to a byte. Unless the layer
  // is opaque 24-bit, multiply fades the colour toward white as src * sa + (1 - sa), so sa 0.5
  // turns src 0.2 into 0.6. Screen scales the colour by sa instead. The target's alpha byte is
  // kept.
  const uint32_t rgb = shown.word & 0xFFFFFF;
  // The colour key is baked into a 32-bit copy.
  const bool texture24 = s.bits == ISurface::PIXEL_BITS_24 && s.mode != 3;
  double sa = texture24 ? 1.0 : (s.mode == 3 ? (rgb == static_cast<uint32_t>(s.key) ? 0.0 : 1.0) : byteOf(shown.word, 3) / 255.0);
  if (shown.mask >= 0) sa *= shown.mask / 255.0;
  if (s.alpha != 255) sa *= s.alpha / 255.0;
  // A mask cuts the layer through its alpha in every mode.
  const bool opaque24 = texture24 && s.alpha == 255 && shown.mask < 0;
  // The shader's output reaches the blender as bytes.
  const auto quantized = [](double v) { return std::lround(v * 255.0) / 255.0; };
  sa = quantized(sa);
  uint32_t out = target & 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    double src = byteOf(shown.word, c) / 255.0;
    const double dst = byteOf(target, c) / 255.0;
    if (!opaque24 && s.mode == 2) src = src * sa + (1.0 - sa);
    if (!opaque24 && s.mode == 4) src = src * sa;
    src = quantized(src);
    double v = 0;
    switch (s.mode) {
      // Add weights the source by sa, and multiply and screen use the already faded colour. Normal
      // and colour key mix by sa, except for the opaque 24-bit normal copy.
      case 1: v = src * sa + dst; break;
      case 2: v = dst * src; break;
      case 4: v = src * (1.0 - dst) + dst; break;
      default: v = (texture24 && s.alpha == 255 && shown.mask < 0 && s.mode == 0) ? src : src * sa + dst * (1.0 - sa); break;
    }
    out |= static_cast<uint32_t>(clampByte(v * 255.0)) << (8 * c);
  }
  return out;
}

// The expected frames of one scene, both ways, with how far each pixel may
// stray.
struct Expected {
  // kernels and equations are the two worked-out frames. smooth marks the pixels a filtered layer
  // touched, where more rounding difference is allowed.
  std::vector<uint32_t> kernels, equations;
  std::vector<bool> smooth;
  Expected(int n, uint32_t fill) : kernels(n, fill), equations(n, fill), smooth(n, false) {}
  // Layers must be painted in drawing order, since each blends over the value left by the ones
  // before.
  void paint(const Plan& s, int w, int h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::optional<Shown> shown = shownAt(s, x, y);
        if (!shown) continue;
        const size_t i = static_cast<size_t>(y * w + x);
        kernels[i] = kernelBlend(s, *shown, kernels[i]);
        equations[i] = equationBlend(s, *shown, equations[i]);
        if (shown->smooth) smooth[i] = true;
      }
  }
};

// Since the engine picks its renderer by the machine, both must draw the
// same picture: every blend mode, from a 24- and a 32-bit picture, with and
// without a mask, opaque and at half alpha, over the same backdrop, agrees
// within 2 per channel (or 1 beyond where the software kernels' integer
// formulas themselves part from the exact blend by more). Where the mask is
// 0 nothing of the layer may show, so the backdrop is there untouched on
// both; and each renderer's picture is its own formulas' worked out here.
TEST_F(GpuLayerTest, EveryBlendModeDrawsTheSamePictureOnBothRenderers) {
  // A 24-bit backdrop fills the frame, and each case puts one 32 x 16 layer at (20, 24). The cases
  // cover both depths, with and without the mask, at 255 and 128: eight per mode, which the last
  // check counts.
  constexpr int kLayerW = 32, kLayerH = 16, kAtX = 20, kAtY = 24;
  Plan backdrop;
  backdrop.w = kW, backdrop.h = kH, backdrop.bits = ISurface::PIXEL_BITS_24;
  backdrop.words = pattern(kW, kH, false, 90);
  // Every mask level across the layer; the first column hides, the second
  // shows in full.
  std::vector<uint32_t> mask;
  for (int y = 0; y < kLayerH; ++y)
    for (int x = 0; x < kLayerW; ++x)
      mask.push_back(x == 0 ? 0u : x == 1 ? 255u : static_cast<uint32_t>((x * 37 + y * 59) & 255));
  constexpr uint32_t kKey = 0x204060;
  int cases = 0;
  for (int mode = 0; mode < IDisplayObject::MODE_COUNT; ++mode)
    for (auto bits : {ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_32})
      for (bool masked : {false, true})
        for (int alpha : {255, 128}) {
          const std::string name = "mode " + std::to_string(mode) + (bits == ISurface::PIXEL_BITS_24 ? " 24-bit" : " 32-bit") +
                                   (masked ? " masked" : "") + " alpha " + std::to_string(alpha);
          SCOPED_TRACE(name);
          ++cases;
          Plan s;
          s.w = kLayerW, s.h = kLayerH, s.bits = bits, s.mode = mode, s.alpha = alpha, s.x = kAtX, s.y = kAtY;
          s.words = pattern(kLayerW, kLayerH, bits == ISurface::PIXEL_BITS_32, 91 + mode);
          if (mode == IDisplayObject::MODE_COLORKEY) {
            s.key = static_cast<int>(kKey);
            // Every fifth pixel takes the key colour and keeps its alpha byte.
            for (size_t i = 0; i < s.words.size(); i += 5) s.words[i] = (s.words[i] & 0xFF000000u) | kKey;
          }
          if (masked) s.mask = mask;
          std::shared_ptr<CSurface> frames[2];
          int i = 0;
          for (IGraphicsRenderer* renderer : {static_cast<IGraphicsRenderer*>(gpu_.get()),
                                              static_cast<IGraphicsRenderer*>(software_.get())}) {
            // Each renderer gets its own backdrop and layer built from the same plans: frames[0]
            // is OpenGL and frames[1] is software.
            frames[i++] = frameOf(*renderer, {makeLayer(*renderer, backdrop), makeLayer(*renderer, s)});
          }
          Expected expected(kW * kH, 0);
          expected.paint(backdrop, kW, kH);
          expected.paint(s, kW, kH);
          int wrong = 0;
          for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
              const size_t at = static_cast<size_t>(y * kW + x);
              const uint32_t gpu = word(*frames[0], x, y), software = word(*frames[1], x, y);
              // Only the layer's first column has mask 0 and must show the backdrop.
              const bool hidden = masked && x == kAtX && y >= kAtY && y < kAtY + kLayerH;
              for (int c = 0; c < 3; ++c) {
                const int g = byteOf(gpu, c), w = byteOf(software, c), b = byteOf(backdrop.words[at], c);
                const int k = byteOf(expected.kernels[at], c), e = byteOf(expected.equations[at], c);
                // The allowance grows with how far the integer kernels and the exact equations
                // part. With k 100 and e 103, the renderers may differ by 4.
                const int allowed = std::max(2, std::abs(k - e) + 1);
                if (std::abs(g - w) > allowed && ++wrong <= 4)
                  ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": OpenGL " << g << ", software " << w;
                // Each renderer is also held to its own model: software exactly to the kernel
                // frame, OpenGL within 1 of the equation frame.
                if (hidden && (std::abs(g - b) > 1 || w != b) && ++wrong <= 4)
                  ADD_FAILURE() << "masked-out pixel " << x << "," << y << " channel " << c << ": OpenGL " << g
                                << ", software " << w << ", backdrop " << b;
                if ((w != k || std::abs(g - e) > 1) && ++wrong <= 4)
                  ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": software " << w << ", worked out "
                                << k << "; OpenGL " << g << ", worked out " << e;
              }
            }
          EXPECT_EQ(wrong, 0);
        }
  EXPECT_EQ(cases, IDisplayObject::MODE_COUNT * 8);
}

std::vector<Plan> stageFrontPlans() {
  // The scene starts with a 24-bit background and twenty 8 x 8 tiles, one per mode, alpha and
  // depth, on rows 2 and 12. A tile sits at x = 2 + (mode * 2 + alpha step) * 9, so mode 1 at 128
  // lands at x 29. The lower layers of compositionPlans, a masked half-alpha layer and a scaled
  // gradient follow.
  std::vector<Plan> plans;
  Plan background;
  background.w = 96, background.h = 72, background.bits = ISurface::PIXEL_BITS_24;
  background.words = pattern(96, 72, false, 1);
  plans.push_back(background);
  // Every mode at 255 and 128, 32-bit with per-pixel alpha and 24-bit.
  for (int mode = 0; mode <= 4; ++mode)
    for (int alpha : {255, 128})
      for (auto bits : {ISurface::PIXEL_BITS_32, ISurface::PIXEL_BITS_24}) {
        Plan s;
        s.bits = bits;
        // The seed adds the depth's enum value, so the two depths of one tile differ.
        s.words = pattern(8, 8, bits == ISurface::PIXEL_BITS_32, mode * 4 + (alpha == 255 ? 0 : 2) + bits);
        if (mode == 3) {
          s.key = 0x102030;
          for (size_t i = 0; i < s.words.size(); i += 3) s.words[i] = (s.words[i] & 0xFF000000u) | 0x102030;
        }
        s.mode = mode, s.alpha = alpha;
        s.x = 2 + (mode * 2 + (alpha == 255 ? 0 : 1)) * 9;
        s.y = bits == ISurface::PIXEL_BITS_32 ? 2 : 12;
        plans.push_back(s);
      }
  for (Plan s : compositionPlans()) {
    if (s.w == 40 || s.y < 20) continue;  // the first and the mode rows: done above
    plans.push_back(s);
  }
  // A masked layer with per-pixel alpha at half strength.
  Plan masked;
  masked.w = 12, masked.h = 8, masked.words = pattern(12, 8, true, 40), masked.alpha = 128;
  for (int i = 0; i < 12 * 8; ++i) masked.mask.push_back(static_cast<uint32_t>((i * 29 + 7) & 255));
  masked.x = 60, masked.y = 22;
  plans.push_back(masked);
  // The 2x scaled gradient.
  Plan gradient;
  gradient.w = 8, gradient.h = 8;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      gradient.words.push_back(0xFF000000u | static_cast<uint32_t>(x * 32) << 16 | static_cast<uint32_t>(y * 32) << 8 |
                               static_cast<uint32_t>((x + y) * 16));
  // Scaled 2x from (74, 48), it reaches x 90 and y 64, and every pixel it covers is filtered.
  gradient.scale = 0x20000, gradient.x = 74, gradient.y = 48;
  plans.push_back(gradient);
  return plans;
}

std::vector<Plan> stageBackPlans() {
  // The scene behind the transition: a backdrop, a semi-transparent sprite crossing the left edge,
  // and a flipped add layer.
  Plan backdrop;
  backdrop.w = 96, backdrop.h = 72, backdrop.bits = ISurface::PIXEL_BITS_24, backdrop.words = pattern(96, 72, false, 50);
  Plan sprite;
  sprite.w = 10, sprite.h = 12, sprite.words = pattern(10, 12, true, 51), sprite.x = -3, sprite.y = 40, sprite.alpha = 200;
  Plan added;
  added.w = 12, added.h = 8, added.bits = ISurface::PIXEL_BITS_24, added.words = pattern(12, 8, false, 52);
  added.mode = 1, added.flipX = true, added.x = 50, added.y = 30;
  return {backdrop, sprite, added};
}

class StageOnBothRenderers : public GpuLayerTest {
 protected:
  // Both stages run at the frame size with no side cut. Stage 0 draws through the fixture's OpenGL
  // renderer and stage 1 through a windowless software renderer from CStage.
  void SetUp() override {
    GpuLayerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", kW);
    settings->setInt("ini.Height", kH);
    settings->setBool("ini.SideCut", false);
    settings->setString("ini.SidePicture", "");
    for (int i = 0; i < 2; ++i) {
      CStage::CParts parts;
      // The tree the stage asks for through makeTree is kept in trees_[i], whose front and back
      // lists the lines below fill.
      parts.makeTree = [this, i](const auto&, const auto&) { return trees_[i] = std::make_shared<SceneTree>(); };
      std::shared_ptr<IGraphicsRenderer> renderer =
          i == 0 ? std::static_pointer_cast<IGraphicsRenderer>(gpu_) : CStage::makeWindowlessRenderer();
      stages_[i] = std::make_unique<CStage>(renderer, nullptr, parts, nullptr);
      for (const Plan& s : stageFrontPlans()) trees_[i]->front.push_back(makeLayer(*renderer, s));
      for (const Plan& s : stageBackPlans()) trees_[i]->back.push_back(makeLayer(*renderer, s));
    }
  }
  void TearDown() override {
    // The stages go before the base teardown releases the renderer, the window and the display.
    for (auto& stage : stages_) stage.reset();
    GpuLayerTest::TearDown();
  }

  // Draws a frame on both stages and holds the captures against expected.
  void compareFrames(const Expected& expected, const char* what) {
    // Captures a frame from each stage and compares the two. The captures may differ by 1, plus
    // the gap between the two worked-out frames, plus 1 more where filtered. Each count reports
    // its first 8 mismatches.
    SCOPED_TRACE(what);
    std::shared_ptr<CSurface> captured[2];
    for (int i = 0; i < 2; ++i) {
      stages_[i]->draw();
      captured[i] = std::make_shared<CSurface>();
      stages_[i]->getRenderer()->captureScreen(captured[i]);
      ASSERT_EQ(captured[i]->getWidth(), kW);
      ASSERT_EQ(captured[i]->getHeight(), kH);
    }
    int wrong = 0, modelWrong = 0, differing = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t i = static_cast<size_t>(y * kW + x);
        const uint32_t gpu = word(*captured[0], x, y), software = word(*captured[1], x, y);
        for (int c = 0; c < 3; ++c) {
          const int apart = std::abs(byteOf(expected.kernels[i], c) - byteOf(expected.equations[i], c));
          const int allowed = 1 + apart + (expected.smooth[i] ? 1 : 0);
          differing += apart > 0;
          if (std::abs(byteOf(gpu, c) - byteOf(software, c)) > allowed && ++wrong <= 8)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << std::hex << ": OpenGL " << gpu
                          << ", software " << software << ", kernels " << expected.kernels[i] << ", equations "
                          << expected.equations[i];
          // The worked-out kernel picture is the software renderer's, up to
          // the rounding of turned sample points and of the scaled gradient.
          if (std::abs(byteOf(software, c) - byteOf(expected.kernels[i], c)) > (expected.smooth[i] ? 2 : 1) &&
              ++modelWrong <= 8)
            ADD_FAILURE() << "software pixel " << x << "," << y << " channel " << c << std::hex << ": " << software
                          << ", worked out " << expected.kernels[i];
        }
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(modelWrong, 0);
    // The scene does reach where the formulas part.
    EXPECT_GT(differing, 0);
  }

  std::shared_ptr<SceneTree> trees_[2];
  std::unique_ptr<CStage> stages_[2];
};

TEST_F(StageOnBothRenderers, FrontSceneAgreesWithinTheFormulasDifference) {
  Expected expected(kW * kH, 0);
  for (const Plan& s : stageFrontPlans()) expected.paint(s, kW, kH);
  compareFrames(expected, "front scene");
}

// A group drawn through its intermediate picture with an 8-bit group mask at
// alpha 200: the picture is composed in software on both renderers (the
// same bytes), and only its masked draw onto the screen goes through the
// graphics processor.
TEST_F(StageOnBothRenderers, MaskedIntermediateGroupAgrees) {
  // The 48 x 36 mask sets the size of the group picture, as the asserts below check. Its values
  // rise by 5 per column and 7 per row, modulo 256.
  constexpr int kMaskW = 48, kMaskH = 36;
  std::vector<uint32_t> maskWords;
  for (int y = 0; y < kMaskH; ++y)
    for (int x = 0; x < kMaskW; ++x) maskWords.push_back(static_cast<uint32_t>((x * 5 + y * 7) & 255));
  Plan inner;
  inner.w = 20, inner.h = 14, inner.words = pattern(20, 14, true, 80), inner.x = 6, inner.y = 4;
  Plan added;
  added.w = 12, added.h = 10, added.bits = ISurface::PIXEL_BITS_24, added.words = pattern(12, 10, false, 81);
  added.mode = 1, added.alpha = 128, added.x = 20, added.y = 12;
  std::shared_ptr<CLayerSet> groups[2];
  for (int i = 0; i < 2; ++i) {
    const std::shared_ptr<IGraphicsRenderer> renderer = stages_[i]->getRenderer();
    auto group = std::make_shared<CLayerSet>(renderer);
    group->setLayer("a", std::make_shared<CLayerSet>(renderer, std::static_pointer_cast<ILayer>(makeLayer(*renderer, inner))));
    group->setLayer("b", std::make_shared<CLayerSet>(renderer, std::static_pointer_cast<ILayer>(makeLayer(*renderer, added))));
    // The group is drawn through an intermediate picture, masked, at alpha 200 and placed at (30,
    // 20).
    group->setIntermediateRender(true);
    std::shared_ptr<ISurface> mask = renderer->createSurface();
    fillSurface(*mask, kMaskW, kMaskH, ISurface::PIXEL_BITS_8, maskWords);
    group->setMaskSurface(mask);
    group->setAlpha(200);
    group->setX(30), group->setY(20);
    group->commit();
    trees_[i]->front.push_back(group);
    groups[i] = group;
  }
  // The intermediate pictures are made by the first frame.
  for (auto& stage : stages_) stage->draw();
  std::shared_ptr<ISurface> pictures[2] = {groups[0]->getSurface(), groups[1]->getSurface()};
  ASSERT_TRUE(pictures[0] && pictures[1]);
  ASSERT_NE(std::dynamic_pointer_cast<CGpuSurface>(pictures[0]), nullptr);
  ASSERT_EQ(pictures[0]->getWidth(), kMaskW);
  ASSERT_EQ(pictures[1]->getWidth(), kMaskW);
  ASSERT_EQ(pictures[1]->getPixelBits(), ISurface::PIXEL_BITS_32);
  // The software picture, byte-equal to the OpenGL one, is modelled as a 32-bit layer with the
  // group's mask and alpha and painted over the front scene. covered > 200 keeps an empty picture
  // from passing.
  Plan picture;
  picture.w = kMaskW, picture.h = kMaskH, picture.x = 30, picture.y = 20, picture.alpha = 200, picture.mask = maskWords;
  int covered = 0;
  for (int y = 0; y < kMaskH; ++y)
    for (int x = 0; x < kMaskW; ++x) {
      const uint32_t w = word(*pictures[1], x, y);
      ASSERT_EQ(word(*pictures[0], x, y), w) << "intermediate picture at " << x << "," << y;
      picture.words.push_back(w);
      covered += (w >> 24) != 0;
    }
  EXPECT_GT(covered, 200);
  Expected expected(kW * kH, 0);
  for (const Plan& s : stageFrontPlans()) expected.paint(s, kW, kH);
  expected.paint(picture, kW, kH);
  compareFrames(expected, "masked intermediate group");
}

TEST_F(StageOnBothRenderers, CrossFadeAndHalfDoneRuleTransitionAgree) {
  Expected front(kW * kH, 0);
  for (const Plan& s : stageFrontPlans()) front.paint(s, kW, kH);
  // The back scene starts from opaque black, alpha byte 0xFF. It is then blended as a 24-bit
  // full-frame picture over the front.
  Expected back(kW * kH, 0xFF000000u);
  for (const Plan& s : stageBackPlans()) back.paint(s, kW, kH);

  // The prepared scene faded in at 128 over the shown one.
  for (auto& stage : stages_) {
    stage->startTransition(CStage::TRANSITION_FADE);
    stage->getTransitionLayer()->setAlpha(128);
  }
  Expected faded = front;
  Plan picture;
  picture.w = kW, picture.h = kH, picture.bits = ISurface::PIXEL_BITS_24, picture.alpha = 128;
  for (size_t i = 0; i < faded.kernels.size(); ++i) {
    // Takes each pixel from a worked-out back frame; the mask stays -1, so the fade is the layer
    // alpha alone.
    Shown k{back.kernels[i]}, e{back.equations[i]};
    faded.kernels[i] = kernelBlend(picture, k, faded.kernels[i]);
    faded.equations[i] = equationBlend(picture, e, faded.equations[i]);
    faded.smooth[i] = front.smooth[i] || back.smooth[i];
  }
  compareFrames(faded, "cross-fade at 128");

  // Half-way through a rule transition: the rule picture's grey levels
  // against threshold 128 with a soft edge of 32 either side.
  const auto grey = [](int x, int y) { return (x * 3 + y * 2) & 255; };
  for (auto& stage : stages_) {
    std::shared_ptr<ISurface> rule = stage->getRuleImage();
    rule->lock();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) rule->getLine(y)[x] = static_cast<uint8_t>(grey(x, y));
    rule->unlock();
    stage->startTransition(CStage::TRANSITION_RULE);
    stage->setRuleThreshold(128);
    stage->setRuleVague(32);
    stage->getTransitionLayer()->setAlpha(255);
  }
  Expected ruled = front;
  picture.alpha = 255;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int g = grey(x, y);
      // Threshold 128 with vague 32 spans grey 96 to 160. At or below 96 the back scene shows
      // fully, at 160 or above not at all, and linearly in between; grey 128 gives 32 * 256 / 64 =
      // 128.
      const int ruleAlpha = g <= 96 ? 255 : g >= 160 ? 0 : (160 - g) * 256 / 64;
      picture.mask.assign(1, 0);
      const size_t i = static_cast<size_t>(y * kW + x);
      // The rule alpha goes in as the mask value, so it cuts the back scene's alpha through the
      // mask path of both models.
      Shown k{back.kernels[i], ruleAlpha}, e{back.equations[i], ruleAlpha};
      ruled.kernels[i] = kernelBlend(picture, k, ruled.kernels[i]);
      ruled.equations[i] = equationBlend(picture, e, ruled.equations[i]);
      ruled.smooth[i] = front.smooth[i] || back.smooth[i];
    }
  compareFrames(ruled, "rule transition half done");
}

}  // namespace

// A widget the engine draws over the game (the dialog, the text field) is
// shown 1:1 in window pixels on both renderers, and what it showed before a
// change, a move or its hiding is drawn over again: each frame equals the
// game's own frame with the widget's current picture pasted on it.
TEST_F(StageOnBothRenderers, AWindowWidgetShowsChangesMovesAndLeavesNothingBehindWhenHidden) {
  // An overlay whose shown flag and picture the test sets directly. paintOverlay points the
  // picture at the current pixel buffer each time it is asked.
  struct Widget : IWindowOverlay {
    bool shown = false;
    CPicture picture;
    std::vector<uint32_t> pixels;
    bool isOverlayShown() const override { return shown; }
    CPicture paintOverlay() override {
      picture.pixels = pixels.data();
      return picture;
    }
    void show(int x, int y, int w, int h, uint32_t colour) {
      pixels.assign(static_cast<size_t>(w * h), colour);
      // A pixel of another colour in the corner shows which way up it is.
      pixels[0] = 0x00FFFFFF;
      picture.x = x, picture.y = y, picture.width = w, picture.height = h;
      // Each show bumps version, so a repaint with the same rectangle is still a new picture.
      ++picture.version;
      shown = true;
    }
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "OpenGL" : "software");
    CStage& stage = *stages_[i];
    const auto frame = [&] {
      stage.draw();
      auto captured = std::make_shared<CSurface>();
      stage.getRenderer()->captureScreen(captured);
      return captured;
    };
    // The game's own frame, captured before any widget is added, is what every later frame must
    // show outside the widget.
    const std::shared_ptr<CSurface> game = frame();
    auto widget = std::make_shared<Widget>();
    stage.addWindowOverlay(widget);
    const auto expectFrame = [&](const char* what) {
      SCOPED_TRACE(what);
      const std::shared_ptr<CSurface> shown = frame();
      int wrong = 0;
      // The lambda holds widget by reference, so after widget.reset() it sees null and expects the
      // game frame everywhere.
      const IWindowOverlay::CPicture p = widget ? widget->picture : IWindowOverlay::CPicture();
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const bool inside = widget && widget->shown && x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
          const uint32_t expected = inside ? widget->pixels[static_cast<size_t>((y - p.y) * p.width + x - p.x)]
                                           : word(*game, x, y) & 0xFFFFFFu;
          if ((word(*shown, x, y) & 0xFFFFFFu) != expected && ++wrong <= 4)
            ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << word(*shown, x, y) << ", expected "
                          << expected;
        }
      EXPECT_EQ(wrong, 0);
    };
    expectFrame("no widget yet");
    widget->show(5, 6, 20, 10, 0x00C02010);
    expectFrame("shown");
    expectFrame("the same again");
    widget->show(5, 6, 20, 10, 0x001030C0);
    expectFrame("repainted in place");
    widget->show(40, 30, 12, 24, 0x0020B040);
    expectFrame("moved and resized");
    // Hiding only clears shown; the expected frame then has the game's pixels where the widget
    // was.
    widget->shown = false;
    expectFrame("hidden");
    widget->show(40, 30, 12, 24, 0x0020B040);
    expectFrame("shown again");
    widget.reset();
    expectFrame("gone");
  }
}
