// The OpenGL bitmap layer: its quad worked out without a graphics processor,
// then real drawing under Xvfb and llvmpipe held against the software layer.
#include "display/gpu_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/layer.h"
#include "display_fixtures.h"
#include "graphics/gpu_surface.h"
#include "support/x_display.h"

using namespace display_fixtures;

namespace {

// The matrix a display object with these properties gets under an identity
// parent, built the way the display tree builds it.
CMatrix2D worldOf(int x, int y, int ox, int oy, int degrees, float scale, bool flipX, bool flipY) {
  CMatrix2D m;
  m.translate(static_cast<float>(x + ox), static_cast<float>(y + oy));
  if (degrees != 0) m.rotate(static_cast<float>(degrees / 180.0 * 3.1415927410125732));
  m.scale(scale, scale);
  if (flipX) m.scale(-1, 1);
  if (flipY) m.scale(1, -1);
  m.translate(static_cast<float>(-ox), static_cast<float>(-oy));
  return m;
}

CGpuLayer::CTextureExtent extent(int w, int h, int tw, int th) {
  CGpuLayer::CTextureExtent e;
  e.width = w, e.height = h, e.textureWidth = tw, e.textureHeight = th;
  return e;
}

struct Corner {
  float x, y, u, v;
};

void expectCorners(const CGpuRenderer::CQuad& quad, const std::vector<Corner>& expected) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("corner " + std::to_string(i));
    EXPECT_NEAR(quad.corners[i].x, expected[i].x, 1e-4);
    EXPECT_NEAR(quad.corners[i].y, expected[i].y, 1e-4);
    EXPECT_NEAR(quad.corners[i].u, expected[i].u, 1e-6);
    EXPECT_NEAR(quad.corners[i].v, expected[i].v, 1e-6);
  }
}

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
    const CGpuRenderer::CQuad quad = CGpuLayer::makeQuad(c.world, 255, 0, c.clip, c.picture, {});
    expectCorners(quad, c.corners);
    EXPECT_EQ(quad.linear, c.linear);
    EXPECT_EQ(quad.linear, c.world.hasScaleOrRotation());
    EXPECT_EQ(quad.secondTexture, nullptr);
  }
}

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CGpuRenderer::CBlendState state = CGpuRenderer::blendStateOf(c.alpha, c.mode, c.bits, c.second);
    EXPECT_EQ(state.blend, c.blend);
    EXPECT_EQ(state.modulateAlpha, c.modulate);
    EXPECT_EQ(state.fadeToNeutral, c.fade);
  }
}

}  // namespace
