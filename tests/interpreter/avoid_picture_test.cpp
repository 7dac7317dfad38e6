// Avoid mode as a player meets it: a key bound to both avoid actions covers
// the screen with the game's avoid picture and takes it away again, giving
// the picture back to the surface cache.
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/png.h"
#include "graphics/renderers/software_renderer.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "support/scenario_harness.h"

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

// A pattern no two neighbouring pixels share, so that a shifted or scaled
// overlay shows.
uint32_t patternAt(int x, int y) {
  return (static_cast<uint32_t>(x * 6 + 3) << 16) | (static_cast<uint32_t>(y * 8 + 1) << 8) |
         static_cast<uint32_t>((x ^ y) * 5);
}

class AvoidPictureScenario : public ScenarioHarness {
 protected:
  void SetUp() override {
    // The windowless stage draws at the game's logical size.
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", kWidth);
    settings->setInt("ini.Height", kHeight);
    settings->setInt("ini.SurfaceCacheSize", 0);
    ScenarioHarness::SetUp();
  }

  void writeAvoidPicture(const std::string& name) {
    auto picture = std::make_shared<CSurface>();
    ASSERT_FALSE(picture->create(kWidth, kHeight, ISurface::PIXEL_BITS_24, 0));
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = picture->getLine(y);
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<uint8_t>(patternAt(x, y) >> (8 * c));
    }
    PngOutputBuffer png(PngOutputBuffer::kInitialCapacity);
    ASSERT_FALSE(CPng().save(picture, png, 6));
    game.write(name, std::string(reinterpret_cast<const char*>(png.bytes), static_cast<size_t>(png.position)));
  }

  // Draws a frame and counts the pixels of the captured screen that differ
  // from the avoid picture (covered) or from black (not covered).
  int pixelsUnlike(bool covered) {
    orvenda->draw();
    auto shot = std::make_shared<CSurface>();
    orvenda->stage->getRenderer()->captureScreen(shot);
    EXPECT_EQ(shot->getWidth(), kWidth);
    EXPECT_EQ(shot->getHeight(), kHeight);
    int unlike = 0;
    for (int y = 0; y < shot->getHeight(); ++y)
      for (int x = 0; x < shot->getWidth(); ++x) {
        const uint32_t got = static_cast<uint32_t>(shot->getPixel(CPoint(x, y))) & 0xFFFFFF;
        if (got != (covered ? patternAt(x, y) : 0u)) ++unlike;
      }
    return unlike;
  }
};

TEST_F(AvoidPictureScenario, OneKeyCoversTheScreenAndUncoversItReleasingThePicture) {
  writeAvoidPicture("avoid.png");
  // Scripts of this harness name data files by their full path.
  const std::string avoid = game / "avoid.png";
  // F1 (virtual key 112) serves both avoid actions.
  const std::string mainScript = script("main.iet",
                                  "[avoid file=\"" + avoid + "\"]\n"
                                  "[keyconfig role=\"15\" keys=\"112\"]\n"
                                  "[keyconfig role=\"16\" keys=\"112\"]\n"
                                  "[wait time=100000]\n"
                                  "[exit]\n");
  ASSERT_FALSE(boot(mainScript));
  frame();
  frame();
  CSurfaceManager& cache = *orvenda->stage->getSurfaceManager();
  EXPECT_EQ(pixelsUnlike(false), 0) << "nothing drawn yet";

  tap(SDL_SCANCODE_F1);
  ASSERT_TRUE(orvenda->avoidMode);
  ASSERT_TRUE(orvenda->stage->getAvoidOverlay());
  EXPECT_EQ(pixelsUnlike(true), 0) << "the avoid picture covers the screen";
  ASSERT_EQ(cache.getActive().count(avoid), 1u);
  EXPECT_EQ(cache.getReferenceCount(cache.getActive().at(avoid).get()), 1);
  // It stays up over later frames.
  frame();
  EXPECT_EQ(pixelsUnlike(true), 0);

  tap(SDL_SCANCODE_F1);
  EXPECT_FALSE(orvenda->avoidMode);
  EXPECT_FALSE(orvenda->stage->getAvoidOverlay());
  EXPECT_EQ(pixelsUnlike(false), 0) << "the picture is gone";
  EXPECT_EQ(cache.getActive().count(avoid), 0u) << "the cache holds no reference for the overlay";

  // Again, once a frame has seen the key up: the picture is loaded anew
  // and goes once more.
  frame();
  tap(SDL_SCANCODE_F1);
  EXPECT_TRUE(orvenda->avoidMode);
  EXPECT_TRUE(orvenda->stage->getAvoidOverlay());
  EXPECT_EQ(pixelsUnlike(true), 0);
  frame();
  tap(SDL_SCANCODE_F1);
  EXPECT_FALSE(orvenda->avoidMode);
  EXPECT_EQ(pixelsUnlike(false), 0);
  EXPECT_EQ(cache.getActive().count(avoid), 0u);
}

}  // namespace
