// The slider: knob placement from the variable, dragging along either axis
// with the ends clamped, presses that do not start a drag, degenerate ranges
// and tracks, and the drawn knob.
#include "display/ui_slider.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "display/layer.h"
#include "display_fixtures.h"

using namespace display_fixtures;

namespace {

// The images make the bar 220 px long and the knob 20 px, so the horizontal track is 200 px.
// "same" matches the knob in size, and "wide" is 10 px wider than it.
class SliderTest : public ::testing::Test {
 protected:
  SliderTest() {
    installLayers();
    auto plain = [](int w, int h, uint32_t colour) {
      return FakeImageLoaders::Image{w, h, ISurface::PIXEL_BITS_24, {colour}};
    };
    loaders->images = {{"bar", plain(220, 20, 0x00202020)},  {"knob", plain(20, 20, 0x00FF0000)},
                       {"vbar", plain(20, 220, 0x00202020)}, {"same", plain(20, 20, 0x00202020)},
                       {"wide", plain(30, 20, 0x0000FF00)}};
  }

  // A slider made with the given attributes over the defaults of the vol
  // example (x 100, y 400, horizontal, bar and knob, 0 to 1000, now 500).
  std::shared_ptr<CUISlider> make(std::map<std::string, boost::any> overrides = {},
                                  const std::vector<std::string>& without = {}) {
    // Starts from the defaults. Overrides replace values, and names in without are erased
    // afterwards, so a name in both is removed. failed holds setParameters' result, which the
    // tests treat as true on failure.
    auto slider = std::make_shared<CUISlider>(renderer, loaders);
    slider->setInput(&input);
    // Setting "width" selects a horizontal slider; the vertical test sets "height" and removes
    // "width". onslide appends each value written to written.
    CUISlider::Parameters p = {{"width", 1},
                               {"x", 100},
                               {"y", 400},
                               {"background_path", std::string("bar")},
                               {"controller_path", std::string("knob")},
                               {"var_min", 0},
                               {"var_max", 1000},
                               {"var_now", 500},
                               {"onslide", CUISlider::SlideFunction([this](int v) { written.push_back(v); })}};
    for (auto& [k, v] : overrides) p[k] = v;
    for (const std::string& k : without) p.erase(k);
    failed = slider->setParameters(p);
    return slider;
  }

  // One update pass with the pointer at (x, y) in client pixels.
  void frame(CUISlider& slider, int x, int y, bool down, bool downEdge) {
    input.at(x, y);
    input.down = down;
    input.downEdge = downEdge;
    slider.update(CMatrix2D(), 255);
  }
  // Presses on the knob's middle and drags so that the knob's left (or
  // top) edge lands on `to`.
  void drag(CUISlider& slider, const std::vector<int>& to) {
    // The grab is at the knob's centre, so each target pointer position adds half the knob's size
    // to bring the leading edge onto p. A release frame at (0, 0) ends the drag.
    const auto& knob = *slider.getControllerLayer();
    const bool v = slider.isVertical();
    frame(slider, knob.getX() + knob.getWidth() / 2, knob.getY() + knob.getHeight() / 2, true, true);
    for (int p : to) {
      if (v)
        frame(slider, knob.getX() + knob.getWidth() / 2, p + knob.getHeight() / 2, true, false);
      else
        frame(slider, p + knob.getWidth() / 2, knob.getY() + knob.getHeight() / 2, true, false);
    }
    frame(slider, 0, 0, false, false);
  }

  std::shared_ptr<CSoftwareRenderer> renderer = windowlessRenderer(640, 480);
  std::shared_ptr<FakeImageLoaders> loaders = std::make_shared<FakeImageLoaders>();
  ScriptedInput input;
  std::vector<int> written;
  // Starts as true, so a check made before make() runs does not pass.
  bool failed = true;
};

// The knob sits at x + (now - min) * track / range = 100 + 500 * 200 / 1000 = 200. At 1500 it sits
// at 100 + 300 = 400, beyond the bar's end.
TEST_F(SliderTest, PlacesTheKnobFromTheVariable) {
  auto slider = make();
  ASSERT_FALSE(failed);
  EXPECT_EQ(slider->getTrackLength(), 200);
  EXPECT_EQ(slider->getControllerLayer()->getX(), 200);
  EXPECT_EQ(slider->getControllerLayer()->getY(), 400);
  EXPECT_EQ(slider->getBackgroundLayer()->getX(), 100);
  EXPECT_EQ(slider->getBackgroundLayer()->getY(), 400);
  EXPECT_TRUE(written.empty()) << "making a slider writes nothing";
  // A value outside the range puts the knob outside the track.
  auto beyond = make({{"var_now", 1500}});
  EXPECT_EQ(beyond->getControllerLayer()->getX(), 400);
}

TEST_F(SliderTest, DraggingWritesTheValueAndClampsAtBothEnds) {
  struct Case {
    int varMin, varMax;
    std::vector<int> to;
    std::vector<int> knobAfterEach;
    std::vector<int> written;
  };
  // In the first case, a knob edge at 350 clamps to 300 yet still writes 1000 again, since each
  // drag frame writes. In the second, an edge at 150 is offset 50, giving 100 + 50 * 100 / 200 =
  // 125. In the third, an edge at 200 gives -2000000000 + 100 * 4000000000 / 200 = 0.
  const Case cases[] = {
      // Far right, beyond the right end (same knob place, value repeated),
      // far left, beyond the left end.
      {0, 1000, {300, 350, 100, 20}, {300, 300, 100, 100}, {1000, 1000, 0, 0}},
      {100, 200, {100, 300, 150}, {100, 300, 150}, {100, 200, 125}},
      // A range wider than int: var_max - var_min overflows 32 bits.
      {-2000000000, 2000000000, {100, 300, 200}, {100, 300, 200}, {-2000000000, 2000000000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.varMin);
    written.clear();
    auto slider = make({{"var_min", c.varMin}, {"var_max", c.varMax}, {"var_now", c.varMin}});
    ASSERT_FALSE(failed);
    const auto& knob = *slider->getControllerLayer();
    // The pointer lands 10 px into the 20 px knob and halfway down the 20 px track.
    frame(*slider, knob.getX() + 10, 410, true, true);
    ASSERT_TRUE(slider->isDragging());
    for (size_t i = 0; i < c.to.size(); ++i) {
      frame(*slider, c.to[i] + 10, 410, true, false);
      EXPECT_EQ(knob.getX(), c.knobAfterEach[i]) << i;
    }
    EXPECT_EQ(written, c.written);
    frame(*slider, 0, 0, false, false);
    EXPECT_FALSE(slider->isDragging());
  }
}

// The press frame writes nothing, and the next drag frame writes once even though the pointer has
// not moved. Both mappings truncate: 333 becomes offset 66, which reads back as 330, and 999
// becomes 199, which reads back as 995.
TEST_F(SliderTest, TheKnobPlacedFromAValueMapsBackToIt) {
  for (int now : {0, 1, 333, 999, 1000}) {
    written.clear();
    auto slider = make({{"var_now", now}});
    const auto& knob = *slider->getControllerLayer();
    // Grab the knob and nudge the pointer by a fraction of a pixel.
    frame(*slider, knob.getX() + 10, 410, true, true);
    frame(*slider, knob.getX() + 10, 410, true, false);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], now * 200 / 1000 * 1000 / 200) << now;
  }
}

// The vertical track is again 220 - 20 = 200 px, so 500 places the knob at y 400 + 100 = 500.
// Edges at 400, 600 and 1000 write 0, 1000 and the clamped 1000, and x never moves.
TEST_F(SliderTest, AVerticalSliderMovesAlongYOnly) {
  auto slider = make({{"height", 1}, {"background_path", std::string("vbar")}}, {"width"});
  ASSERT_FALSE(failed);
  ASSERT_TRUE(slider->isVertical());
  EXPECT_EQ(slider->getControllerLayer()->getX(), 100);
  EXPECT_EQ(slider->getControllerLayer()->getY(), 500);
  drag(*slider, {400, 600, 1000});
  EXPECT_EQ(written, (std::vector<int>{0, 1000, 1000}));
  EXPECT_EQ(slider->getControllerLayer()->getX(), 100);
  EXPECT_EQ(slider->getControllerLayer()->getY(), 600);
}

// The press at y 390 misses the track, which spans y 400 to 419. Holding the button and sliding
// onto the track does not start a drag later.
TEST_F(SliderTest, APressOutsideTheTrackStartsNoDrag) {
  auto slider = make();
  // Above the track, with the button going down.
  frame(*slider, 210, 390, true, true);
  EXPECT_FALSE(slider->isDragging());
  // Held while moving over the track: still no drag.
  frame(*slider, 210, 410, true, false);
  frame(*slider, 250, 410, true, false);
  EXPECT_FALSE(slider->isDragging());
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(slider->getControllerLayer()->getX(), 200);
  // Hidden, the slider reads no input at all.
  slider->setVisible(false);
  frame(*slider, 210, 410, true, true);
  EXPECT_FALSE(slider->isDragging());
}

// A zero range, or a track of 0 px (20 - 20) or -10 px (20 - 30), leaves the knob at the track
// start, and every drag frame writes var_min.
TEST_F(SliderTest, NoRangeOrNoTrackKeepsTheKnobAtTheStartAndWritesTheMinimum) {
  struct Case {
    const char* what;
    std::map<std::string, boost::any> p;
  };
  const Case cases[] = {
      {"var_max equals var_min", {{"var_min", 7}, {"var_max", 7}, {"var_now", 7}}},
      {"knob as wide as the track", {{"background_path", std::string("same")}, {"var_min", 7}}},
      {"knob wider than the track", {{"background_path", std::string("same")},
                                     {"controller_path", std::string("wide")},
                                     {"var_min", 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    written.clear();
    auto slider = make(c.p);
    ASSERT_FALSE(failed);
    const auto& knob = *slider->getControllerLayer();
    EXPECT_EQ(knob.getX(), 100);
    frame(*slider, 100 + knob.getWidth() / 2, 410, true, true);
    ASSERT_TRUE(slider->isDragging());
    frame(*slider, 500, 410, true, false);
    frame(*slider, 0, 410, true, false);
    EXPECT_EQ(knob.getX(), 100);
    EXPECT_EQ(written, (std::vector<int>{7, 7}));
  }
}

// Each required parameter is removed in turn. Dropping "width" also fails because neither axis is
// given; so does an image the loader lacks, or a value held in boost::any with the wrong type.
TEST_F(SliderTest, MissingParametersOrImagesFail) {
  const std::vector<std::string> required = {"x",       "y",       "background_path", "controller_path",
                                             "var_min", "var_max", "var_now",         "onslide"};
  for (const std::string& name : required) {
    make({}, {name});
    EXPECT_TRUE(failed) << name;
  }
  make({}, {"width"});
  EXPECT_TRUE(failed) << "neither width nor height";
  make({{"background_path", std::string("missing")}});
  EXPECT_TRUE(failed);
  make({{"controller_path", std::string("missing")}});
  EXPECT_TRUE(failed);
  make({{"x", std::string("100")}});
  EXPECT_TRUE(failed) << "a value of the wrong type";
}

// After a white fill, the grey bar covers x 100 to 319 and the red knob x 200 to 219, drawn over
// the bar. Only the low 24 bits of each pixel word are compared.
TEST_F(SliderTest, DrawsTheTrackThenTheKnob) {
  auto slider = make();
  renderer->CSurface::fill(0x00FFFFFF);
  slider->draw(CMatrix2D(), 255);
  EXPECT_EQ(word(*renderer, 99, 410) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(word(*renderer, 100, 410) & 0xFFFFFF, 0x202020u);
  EXPECT_EQ(word(*renderer, 199, 410) & 0xFFFFFF, 0x202020u);
  EXPECT_EQ(word(*renderer, 200, 400) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(word(*renderer, 219, 419) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(word(*renderer, 220, 410) & 0xFFFFFF, 0x202020u);
  EXPECT_EQ(word(*renderer, 319, 419) & 0xFFFFFF, 0x202020u);
  EXPECT_EQ(word(*renderer, 320, 410) & 0xFFFFFF, 0xFFFFFFu);
}

// clone(true) shares the knob layer and the drag state, so dragging the copy's knob to 300 writes
// 1000 through the same onslide. clone(false) builds new layers and reports a track length of 0.
TEST_F(SliderTest, ACopySharesTheLayersAndTheState) {
  auto slider = make();
  auto copy = std::dynamic_pointer_cast<CUISlider>(slider->clone(true));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getControllerLayer(), slider->getControllerLayer());
  EXPECT_EQ(copy->getTrackLength(), 200);
  copy->setInput(&input);
  drag(*copy, {300});
  EXPECT_EQ(written, (std::vector<int>{1000}));
  auto fresh = std::dynamic_pointer_cast<CUISlider>(slider->clone(false));
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->getControllerLayer(), slider->getControllerLayer());
  EXPECT_EQ(fresh->getTrackLength(), 0);
}

// The range is passed as int64_t: INT_MAX - INT_MIN is 2^32 - 1, and 2000000000 * 5000 needs 44
// bits. A zero range or a negative track gives offset 0, and valueAt with a zero range gives the
// minimum.
TEST(SliderArithmetic, SixtyFourBitMappingAtTheEdgesOfInt) {
  EXPECT_EQ(CUISlider::knobOffset(INT_MAX, INT_MIN, int64_t{INT_MAX} - INT_MIN, 16384), 16384);
  EXPECT_EQ(CUISlider::valueAt(16384, INT_MIN, int64_t{INT_MAX} - INT_MIN, 16384), INT_MAX);
  EXPECT_EQ(CUISlider::valueAt(0, INT_MIN, int64_t{INT_MAX} - INT_MIN, 16384), INT_MIN);
  // (var_now - var_min) x trackLength alone overflows 32 bits here.
  EXPECT_EQ(CUISlider::knobOffset(2000000000, 0, 2000000000, 5000), 5000);
  EXPECT_EQ(CUISlider::knobOffset(5, 0, 0, 200), 0);
  EXPECT_EQ(CUISlider::knobOffset(5, 0, 10, -3), 0);
  EXPECT_EQ(CUISlider::valueAt(50, 9, 0, 200), 9);
}

}  // namespace
