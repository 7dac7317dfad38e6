// [slider] and [uidel] as a script uses them: a volume slider bound to
// s.bgmvol, dragged with the mouse through the frame step, drawn on the
// captured screen, refused with one line when its parameters are wrong.
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "display/ui_slider.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "support/scenario_harness.h"
#include "../graphics/image_fixtures.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// An RGB picture of one colour, written through libpng.
std::string flatPng(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  fixtures::PngPicture picture;
  picture.width = width;
  picture.height = height;
  for (int i = 0; i < width * height; ++i) picture.samples.insert(picture.samples.end(), {r, g, b});
  const fixtures::Bytes bytes = fixtures::encodePng(picture);
  return std::string(bytes.begin(), bytes.end());
}

class SliderTagsTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", kWidth);
    settings->setInt("ini.Height", kHeight);
    ScenarioHarness::SetUp();
    game.write("bar.png", flatPng(220, 20, 0x20, 0x20, 0x20));
    game.write("knob.png", flatPng(20, 20, 0xFF, 0, 0));
  }

  // The vol example with the given extra or replaced attributes.
  std::string sliderTag(const std::string& id, const std::string& rest) {
    return "[slider id=" + id + " x=100 y=400 background_path=\"" + (game / "bar.png") + "\" controller_path=\"" +
           (game / "knob.png") + "\" var_min=0 var_max=1000 var_name=s.bgmvol " + rest + "]\n";
  }
  void run(const std::string& lines) {
    ASSERT_FALSE(boot(script("main" + std::to_string(scripts++) + ".iet", lines + "[stop]\n")));
    frame();
    ASSERT_EQ(COrvenda::STOP, status());
  }
  std::shared_ptr<CUISlider> slider(const std::string& id) {
    auto& sliders = orvenda->stage->getSliders();
    auto found = sliders.find(id);
    return found == sliders.end() ? nullptr : std::dynamic_pointer_cast<CUISlider>(found->second);
  }
  void mouseAt(int x, int y) {
    devices->cursorX = x;
    devices->cursorY = y;
  }
  uint32_t pixel(int x, int y) {
    orvenda->draw();
    auto shot = std::make_shared<CSurface>();
    orvenda->stage->getRenderer()->captureScreen(shot);
    return static_cast<uint32_t>(shot->getPixel(CPoint(x, y))) & 0xFFFFFF;
  }

  int scripts = 0;
};

TEST_F(SliderTagsTest, AVolumeSliderShowsAndWritesItsVariable) {
  run("[var name=s.bgmvol data=500]\n" + sliderTag("vol", "width=1"));
  auto vol = slider("vol");
  ASSERT_TRUE(vol);
  EXPECT_EQ(vol->getTrackLength(), 200);
  EXPECT_EQ(vol->getControllerLayer()->getX(), 200);
  // Track left of the knob, the knob, track right of it.
  EXPECT_EQ(pixel(150, 410), 0x202020u);
  EXPECT_EQ(pixel(205, 405), 0xFF0000u);
  EXPECT_EQ(pixel(219, 419), 0xFF0000u);
  EXPECT_EQ(pixel(220, 410), 0x202020u);

  // Press on the knob, drag past the right end, then past the left end.
  mouseAt(210, 410);
  pressButtons(SDL_BUTTON_LMASK);
  frame();
  ASSERT_TRUE(vol->isDragging());
  mouseAt(600, 410);
  frame();
  EXPECT_EQ(orvenda->variables->getInt("s.bgmvol"), 1000);
  EXPECT_EQ(vol->getControllerLayer()->getX(), 300);
  EXPECT_EQ(pixel(305, 410), 0xFF0000u);
  mouseAt(5, 410);
  frame();
  EXPECT_EQ(orvenda->variables->getInt("s.bgmvol"), 0);
  mouseAt(160, 410);
  frame();
  EXPECT_EQ(orvenda->variables->getInt("s.bgmvol"), 250);
  releaseButtons(SDL_BUTTON_LMASK);
  frame();
  EXPECT_FALSE(vol->isDragging());
  // The script changing the variable does not move the knob.
  EXPECT_EQ(vol->getControllerLayer()->getX(), 150);
}

TEST_F(SliderTagsTest, WrongParametersLogOneLineAndKeepTheOlderSlider) {
  run("[var name=s.bgmvol data=500]\n" + sliderTag("vol", "width=1"));
  auto older = slider("vol");
  ASSERT_TRUE(older);
  takeLog();
  struct Case {
    const char* what;
    std::string tag;
  };
  const Case cases[] = {
      {"neither width nor height", sliderTag("vol", "")},
      {"missing track", "[slider id=vol x=1 y=1 width=1 background_path=none.png controller_path=\"" +
                            (game / "knob.png") + "\" var_min=0 var_max=9 var_name=v]\n"},
      {"missing knob", "[slider id=vol x=1 y=1 width=1 background_path=\"" + (game / "bar.png") +
                           "\" controller_path=none.png var_min=0 var_max=9 var_name=v]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Boot empties the sliders: the older one is made by the same script.
    takeLog();
    run("[var name=s.bgmvol data=500]\n" + sliderTag("vol", "width=1") + c.tag);
    ASSERT_TRUE(slider("vol"));
    EXPECT_EQ(slider("vol")->getTrackLength(), older->getTrackLength());
    EXPECT_EQ(slider("vol")->getControllerLayer()->getX(), older->getControllerLayer()->getX());
    int lines = 0;
    for (const std::string& line : takeLog())
      if (line.find("[slider] パラメータが不足しているか、間違っています。 (An attribute is missing or wrong.)") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
  }
}

TEST_F(SliderTagsTest, UidelRemovesASliderAndIgnoresUnknownIds) {
  run(sliderTag("a", "width=1") + sliderTag("b", "height=1") + "[uidel id=a]\n[uidel id=nothing]\n");
  EXPECT_FALSE(slider("a"));
  ASSERT_TRUE(slider("b"));
  EXPECT_TRUE(slider("b")->isVertical());
}

}  // namespace
