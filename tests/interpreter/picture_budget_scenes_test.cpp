// The picture budget as a game meets it, on both renderers: a load leaves
// one scene counted, a scene prepared behind a shown one needs each of its
// pictures once, parked pictures of the surface cache give way to pictures
// in use, and a picture the budget refuses says so instead of passing for a
// missing file. The budget is made a few pictures large, so that the scenes
// of a big game fit into a 64 x 48 test.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/picture_budget.h"
#include "graphics/renderers/gpu_renderer.h"
#include "interpreter/layer_scenario.h"
#include "support/x_display.h"

namespace {

enum class Drawing { kSoftware, kOpenGl };

// One full-screen picture of the stage.
constexpr int64_t kPicture = int64_t{64} * 48 * 4;  // the layer harness's stage

class PictureBudgetScenes : public LayerScenario, public ::testing::WithParamInterface<Drawing> {
 protected:
  void SetUp() override {
    LayerScenario::SetUp();
    if (GetParam() == Drawing::kSoftware) return;
    display_.emplace();
    if (!display_->isUp()) GTEST_SKIP() << display_->skipReason();
    window_ = SDL_CreateWindow("", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    orvenda.reset();
    orvenda = std::make_unique<COrvenda>(CWindowHandle(window_), std::make_unique<FakeInputDevice>(devices));
    orvenda->showMessageBox = [](const char*, const char*) {};
    ASSERT_NE(dynamic_cast<CGpuRenderer*>(orvenda->stage->getRenderer().get()), nullptr)
        << "the scenes are to be drawn with OpenGL";
  }
  void TearDown() override {
    CPictureBudget::setLimitForTesting(0);
    orvenda.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    LayerScenario::TearDown();
    display_.reset();
  }

  // A frame as the program runs it: the step, then the drawing.
  void show() {
    frame();
    orvenda->draw();
  }

  // Lines of the log that say a picture could not be made, for whatever
  // reason.
  std::vector<std::string> refusals() {
    std::vector<std::string> lines;
    for (const std::string& line : takeLog()) {
      if (line.find("見つからないか") != std::string::npos || line.find("作れません") != std::string::npos)
        lines.push_back(line);
    }
    return lines;
  }

  static std::string lines(const std::vector<std::string>& text) {
    std::string out;
    for (const std::string& line : text) out += line + "\n";
    return out;
  }

  static double mib(int64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

  // Writes `count` full-screen pictures named prefix0.png, prefix1.png ...
  // (red and green as given, blue 0x10 times the number) and gives the tags
  // that put them into the group "group" as p0, p1 ...
  std::string pictureGroup(const std::string& prefix, int count, uint16_t red, uint16_t green) {
    std::string tags;
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      writeRgb(prefix + n + ".png", kWidth, kHeight, {red, green, static_cast<uint16_t>(0x10 * i)});
      tags += "[lyc id=group.p" + n + " file=" + path(prefix + n + ".png") + "]\n";
    }
    return tags;
  }

  std::optional<CXDisplay> display_;
  SDL_Window* window_ = nullptr;
};

// Ten colour layers shown, saved and loaded three times: the moment a load
// has built its scene, before anything is drawn, the budget holds that
// scene and not the one it replaced as well; and a budget with room for
// only a few pictures besides the shown scene brings the loaded scene back
// whole.
TEST_P(PictureBudgetScenes, ALoadedSceneReplacesTheShownOneInTheBudget) {
  std::string scene;
  for (int i = 0; i < 10; ++i)
    scene += "[lyc id=p" + std::to_string(i) + " width=64 height=48 color=" + std::to_string(100000 + i) + "]\n";
  run(scene + "[flip]\n[save file=scene.dat]");
  show();
  show();
  const int64_t shown = CPictureBudget::held();
  ASSERT_GE(shown, 10 * kPicture);
  for (const int64_t budget : {int64_t{0}, shown + 3 * kPicture}) {
    CPictureBudget::setLimitForTesting(budget);
    for (int load = 1; load <= 3; ++load) {
      const std::string what = (budget == 0 ? "whole budget, load " : "small budget, load ") + std::to_string(load);
      more("[load file=scene.dat]");
      const int64_t loaded = CPictureBudget::held();
      EXPECT_LE(loaded, shown) << what << ": " << mib(shown) << " MiB shown before, " << mib(loaded)
                               << " MiB when the load has built its scene";
      const std::vector<std::string> said = refusals();
      EXPECT_TRUE(said.empty()) << what << ":\n" << lines(said);
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(layer("p" + std::to_string(i))) << what << " p" << i;
      show();
      show();
      EXPECT_LE(CPictureBudget::held(), shown) << what << ", drawn";
    }
  }
}

// The scene change of a big game: a scene of full-screen pictures is shown
// while the next one is made behind it. Each picture counts once, so a
// budget with room for both scenes (and two pictures to spare) refuses
// none of them, before the change or after it.
TEST_P(PictureBudgetScenes, APreparedSceneBehindAShownOneCountsEachPictureOnce) {
  constexpr int kScene = 8;
  std::string first;
  std::string second;
  for (int i = 0; i < kScene; ++i) {
    const std::string n = std::to_string(i);
    writeRgb("a" + n + ".png", kWidth, kHeight, {0x10, 0x20, static_cast<uint16_t>(i)});
    writeRgb("b" + n + ".png", kWidth, kHeight, {0x30, 0x40, static_cast<uint16_t>(i)});
    first += "[lyc id=p" + n + " file=" + path("a" + n + ".png") + "]\n";
    // The same layers, on the side not shown yet.
    second += "[lyc id=p" + n + " file=" + path("b" + n + ".png") + "]\n";
  }
  run(first + "[flip]");
  show();
  show();
  const int64_t shown = CPictureBudget::held();
  CPictureBudget::setLimitForTesting(shown + (kScene + 2) * kPicture);
  more(second);
  const int64_t prepared = CPictureBudget::held();
  std::vector<std::string> said = refusals();
  EXPECT_TRUE(said.empty()) << mib(shown) << " MiB shown, " << mib(prepared) << " MiB with the next scene:\n"
                            << lines(said);
  for (int i = 0; i < kScene; ++i) EXPECT_TRUE(layer("p" + std::to_string(i))) << i;
  EXPECT_LE(prepared, shown + kScene * kPicture) << "each prepared picture counts once";
  more("[flip]");
  show();
  show();
  said = refusals();
  EXPECT_TRUE(said.empty()) << lines(said);
  EXPECT_LE(CPictureBudget::held(), shown) << "the scene shown before is given back";
  EXPECT_EQ(screen(5, 5), 0x304000u + kScene - 1);
}

// An animation played picture by picture through a surface cache allowed
// more than the whole budget: each picture shown is parked when the next
// replaces it, and the parked ones give way when the budget is full.
TEST_P(PictureBudgetScenes, ParkedPicturesGiveWayBeforeAPictureIsRefused) {
  orvenda.reset();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  CDynamicVariables::getInstance()->setInt("ini.SurfaceCacheSize", 1 << 30);
  if (GetParam() == Drawing::kOpenGl) {
    window_ = SDL_CreateWindow("", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    orvenda = std::make_unique<COrvenda>(CWindowHandle(window_), std::make_unique<FakeInputDevice>(devices));
  } else {
    orvenda = std::make_unique<COrvenda>(nullptr, std::make_unique<FakeInputDevice>(devices));
  }
  orvenda->showMessageBox = [](const char*, const char*) {};
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; ++i)
    writeRgb("f" + std::to_string(i) + ".png", kWidth, kHeight, {0x50, 0x60, static_cast<uint16_t>(i)});
  run("[lyc id=frame file=" + path("f0.png") + "]\n[flip]");
  show();
  show();
  CPictureBudget::setLimitForTesting(CPictureBudget::held() + 3 * kPicture);
  for (int i = 1; i < kFrames; ++i) {
    more("[lyc id=frame file=" + path("f" + std::to_string(i) + ".png") + "]\n[flip]");
    show();
    const std::vector<std::string> said = refusals();
    EXPECT_TRUE(said.empty()) << "picture " << i << ", " << mib(CPictureBudget::held()) << " MiB held:\n"
                              << lines(said);
  }
  EXPECT_EQ(screen(5, 5), 0x506000u + kFrames - 1);
  EXPECT_FALSE(orvenda->stage->getSurfaceManager()->getParked().empty()) << "the cache still parks what fits";
}

// A picture the budget refuses is logged as that, with its name, its size
// and the budget, not as a missing file or a size no layer can have; a
// missing file still says it is missing.
TEST_P(PictureBudgetScenes, ARefusedPictureSaysTheBudgetRefusedIt) {
  writeRgb("big.png", kWidth, kHeight, {1, 2, 3});
  writeGrey("bigmask.png", 2 * kWidth, 2 * kHeight, [](int, int) { return 255; });
  writeRgb("small.png", 2, 2, {1, 2, 3});
  run("[lyc id=small file=" + path("small.png") + "]\n[flip]");
  show();
  show();
  struct Case {
    std::string tag;
    std::string name;  // named by the line
  };
  const Case cases[] = {
      {"[lyc id=l file=" + path("big.png") + "]", "big.png"},
      {"[lyc id=c width=64 height=48 color=ff0000]", "64 x 48"},
      {"[lyc id=m file=" + path("small.png") + " mask=" + path("bigmask.png") + "]", "bigmask.png"},
      {"[anime id=a mode=init file=" + path("big.png") + "]", "big.png"},
  };
  for (const Case& c : cases) {
    CPictureBudget::setLimitForTesting(CPictureBudget::held() + kPicture / 2);
    more(c.tag);
    const std::vector<std::string> said = refusals();
    CPictureBudget::setLimitForTesting(0);
    ASSERT_EQ(said.size(), 1u) << c.tag << "\n" << lines(said);
    const std::string& line = said[0];
    EXPECT_NE(line.find(c.name), std::string::npos) << c.tag << ": " << line;
    EXPECT_NE(line.find("画像に使えるメモリー"), std::string::npos) << c.tag << ": " << line;
    EXPECT_EQ(line.find("見つからないか"), std::string::npos) << c.tag << ": " << line;
    EXPECT_EQ(line.find("この大きさのレイヤーは作れません"), std::string::npos) << c.tag << ": " << line;
  }
  more("[lyc id=gone file=" + path("nothing.png") + "]");
  const std::vector<std::string> missing = refusals();
  ASSERT_EQ(missing.size(), 1u) << lines(missing);
  EXPECT_NE(missing[0].find("見つからないか"), std::string::npos) << missing[0];
}

// A group drawn through its own picture (to be faded or masked as one):
// while it is shown and stands still its pictures count once each, as when
// they are drawn one by one, and the group's picture once besides; the
// same on both renderers.
TEST_P(PictureBudgetScenes, AGroupDrawnThroughItsOwnPictureCountsEachPictureOnce) {
  constexpr int kPictures = 12;
  const std::string group = pictureGroup("g", kPictures, 0x20, 0x40);
  run("[flip]");
  show();
  show();
  const int64_t before = CPictureBudget::held();
  run(group + "[lyprop id=group intermediate_render=1]\n[flip]");
  for (int frames = 0; frames < 4; ++frames) show();
  // The last of the names in the tree's order (p9 after p10 and p11) is on
  // top; the software composition may round a channel by one.
  const uint32_t top = screen(5, 5);
  const uint32_t expected = 0x204090u;
  for (const int shift : {0, 8, 16}) {
    const int got = static_cast<int>((top >> shift) & 0xFF);
    const int wanted = static_cast<int>((expected >> shift) & 0xFF);
    EXPECT_LE(std::abs(got - wanted), 1) << std::hex << top;
  }
  const int64_t shown = CPictureBudget::held() - before;
  EXPECT_LE(shown, (kPictures + 1) * kPicture)
      << mib(shown) << " MiB for " << kPictures << " pictures of " << mib(kPicture) << " MiB and the group's";
  // The group faded as a whole: its picture may be composed once more, and
  // its pictures count once again as soon as the group stands still.
  more("[lyprop id=group alpha=128]");
  for (int frames = 0; frames < 4; ++frames) show();
  EXPECT_LE(CPictureBudget::held() - before, (kPictures + 1) * kPicture) << "faded";
}

// A group drawn through its own picture that fades in: its picture is
// composed for the first time at the fade's first step. At every step of
// the fade its pictures count once each, as once it is shown; besides them
// only the group's picture counts (twice on OpenGL while it is composed:
// its texture and the rows it is composed in) and the one picture being
// read for it, never a second copy of every picture at once.
TEST_P(PictureBudgetScenes, AGroupFadingInCountsEachPictureOnceAtEveryStep) {
  constexpr int kPictures = 12;
  const std::string group = pictureGroup("f", kPictures, 0x30, 0x50);
  run("[flip]");
  show();
  show();
  const int64_t before = CPictureBudget::held();
  more(group + "[lyprop id=group intermediate_render=1 alpha=0]\n[flip]");
  show();
  show();
  more("[lytween id=group param=alpha from=0 to=255 time=200]");
  int64_t most = 0;
  int steps = 0;
  for (; steps < 20 && layer("group")->getIntermediateRedraws() == 0; ++steps) {
    show();
    most = std::max(most, CPictureBudget::held() - before);
  }
  ASSERT_GT(layer("group")->getIntermediateRedraws(), 0) << "the fade composes the group's picture";
  for (int frames = 0; frames < 3; ++frames) {
    show();
    most = std::max(most, CPictureBudget::held() - before);
  }
  EXPECT_LE(most, (kPictures + 3) * kPicture)
      << mib(most) << " MiB at the fade's steps for " << kPictures << " pictures of " << mib(kPicture) << " MiB";
  frame(400);
  for (int frames = 0; frames < 4; ++frames) show();
  // p9 is on top (after p10 and p11); the software composition may round a
  // channel by one.
  const uint32_t top = screen(5, 5);
  for (const int shift : {0, 8, 16}) {
    EXPECT_LE(std::abs(static_cast<int>((top >> shift) & 0xFF) - static_cast<int>((0x305090u >> shift) & 0xFF)), 1)
        << "shown whole at the fade's end: " << std::hex << top;
  }
  EXPECT_LE(CPictureBudget::held() - before, (kPictures + 1) * kPicture) << "shown";
}

// The scene of a big game: a group of full-screen pictures at offsets, each
// with its own alpha, drawn through the group's picture with an alpha of
// its own, faded in by a transition and then moved as a whole, by a tween
// and by its own properties. Nothing in the group changes, so its picture
// is composed once, for the transition, and only drawn afterwards; at every
// step its pictures count once each, on both renderers. The picture shows
// where the group went, as the pictures blended one by one would, faded by
// the group's alpha.
TEST_P(PictureBudgetScenes, AGroupMovedAsAWholeIsComposedOnceAndCountsEachPictureOnce) {
  constexpr int kPictures = 12;
  constexpr int kAlpha = 200;  // each picture's
  std::string scene = pictureGroup("m", kPictures, 0x60, 0x20);
  for (int i = 0; i < kPictures; ++i) {
    const std::string n = std::to_string(i);
    scene += "[lyprop id=group.p" + n + " left=" + n + " top=" + n + " alpha=" + std::to_string(kAlpha) + "]\n";
  }
  run("[flip]");
  show();
  show();
  const int64_t before = CPictureBudget::held();
  // The group's picture covers the pictures and their offsets.
  const int64_t groupPicture = int64_t{kWidth + kPictures - 1} * (kHeight + kPictures - 1) * 4;
  // Its pictures once each, the transition's picture of the screen, one
  // picture read back for the composition, and the group's picture twice
  // while it is composed on OpenGL (its texture and the rows it is composed
  // in).
  const int64_t bound = (kPictures + 2) * kPicture + 2 * groupPicture;
  int64_t most = 0;
  const auto step = [&](uint32_t elapsed) {
    frame(elapsed);
    orvenda->draw();
    most = std::max(most, CPictureBudget::held() - before);
  };
  const std::string boot = script("scene.iet", scene +
                                                   "[lyprop id=group intermediate_render=1 alpha=160]\n"
                                                   "[trans type=1 time=300]\n"
                                                   "[lytween id=group param=left from=-40 to=40 time=600]\n"
                                                   "[stop]\n");
  ASSERT_FALSE(orvenda->jump(boot, ""));
  orvenda->setStatus(COrvenda::RUN);
  for (int frames = 0; frames < 30; ++frames) step(16);
  ASSERT_EQ(status(), COrvenda::STOP) << "the transition is over and the tween runs";
  ASSERT_TRUE(layer("group"));
  EXPECT_EQ(layer("group")->getIntermediateRedraws(), 1) << "composed for the transition only";
  for (int frames = 0; frames < 30; ++frames) step(16);
  EXPECT_EQ(layer("group")->getX(), 40) << "the tween has ended";
  more("[lyprop id=group left=3 top=2 alpha=128]\n[flip]");
  for (int frames = 0; frames < 3; ++frames) step(16);
  EXPECT_EQ(layer("group")->getIntermediateRedraws(), 1) << "moved and faded by its properties, then flipped";
  EXPECT_LE(most, bound) << mib(most) << " MiB at the scene's steps for " << kPictures << " pictures of "
                         << mib(kPicture) << " MiB";

  // Expected colours: the pictures drawn one by one over black, in the
  // tree's order (p0, p1, p10, p11, p2 ... p9), then faded by the group's
  // alpha of 128. The integer blends on the way round down: up to three
  // levels where all twelve pictures meet.
  const auto expected = [&](int x, int y) {
    double rgb[3] = {0, 0, 0};
    for (const int i : {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9}) {
      if (x < i || y < i || x >= i + kWidth || y >= i + kHeight) continue;
      const double a = kAlpha / 255.0;
      const double colour[3] = {0x60, 0x20, static_cast<double>(0x10 * i)};
      for (int c = 0; c < 3; ++c) rgb[c] = colour[c] * a + rgb[c] * (1 - a);
    }
    uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c)
      pixel = pixel << 8 | static_cast<uint32_t>(std::lround(rgb[c] * 128.0 / 255.0));
    return pixel;
  };
  struct Point {
    int x, y;  // in the group's space: the screen is 3 to the left and 2 above
  };
  const Point points[] = {{0, 0}, {1, 1}, {5, 5}, {11, 11}, {11, 40}, {40, 11}, {58, 44}, {60, 45}};
  for (const Point& p : points) {
    const uint32_t got = screen(p.x + 3, p.y + 2);
    const uint32_t want = expected(p.x, p.y);
    for (const int shift : {0, 8, 16}) {
      EXPECT_LE(std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)), 3)
          << p.x << "," << p.y << ": " << std::hex << got << " for " << want;
    }
  }
  EXPECT_EQ(screen(2, 5), 0u) << "left of the group";
  EXPECT_EQ(screen(10, 1), 0u) << "above the group";
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, PictureBudgetScenes,
                         ::testing::Values(Drawing::kSoftware, Drawing::kOpenGl),
                         [](const ::testing::TestParamInfo<Drawing>& info) {
                           return info.param == Drawing::kSoftware ? std::string("Software")
                                                                   : std::string("OpenGl");
                         });

}  // namespace
