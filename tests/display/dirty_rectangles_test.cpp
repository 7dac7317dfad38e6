// Frames composed with dirty rectangles held against full compositions of
// the same scenes from black, over random edits, and what they present.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "display/layer.h"
#include "display_fixtures.h"

using namespace display_fixtures;

namespace {

// The window and every back buffer in this file are 96 by 64 pixels, so a full-screen picture
// covers exactly one screen.
constexpr int kW = 96;
constexpr int kH = 64;

// Counts what a frame shows.
class CountingRenderer : public CSoftwareRenderer {
 public:
  // Every single-rectangle present is noted by its destination, so tests can check which places of
  // the back buffer reached the window.
  bool presentRect(const IRect& destination, const IRect& source) override {
    rects.emplace_back(destination);
    return CSoftwareRenderer::presentRect(destination, source);
  }
  // A frame shows all its places in one update.
  void presentRects(const std::vector<CRect>& places) override {
    // One call is one update, however many places it carries; the places are appended to the same
    // list as single presents.
    ++updates;
    rects.insert(rects.end(), places.begin(), places.end());
    CSoftwareRenderer::presentRects(places);
  }
  // A whole-window present counts in wholes and adds nothing to rects, so a test can tell a full
  // present from a partial one.
  void present() override {
    ++wholes;
    CSoftwareRenderer::present();
  }
  // Tests clear or reset these counters themselves between frames; the renderer only ever adds to
  // them.
  std::vector<CRect> rects;
  int wholes = 0;
  int updates = 0;
};

// Each test gets a hidden SDL window and a renderer bound to it with dirty rectangles on; tests
// that compare against full compositions build their own windowless renderer beside it.
class DirtyRectangles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    // initialize reports failure with true, so false means the renderer now presents to this
    // window.
    ASSERT_FALSE(dirty_->initialize(CWindowHandle(window_)));
    dirty_->setDirtyRectangles(true);
  }
  void TearDown() override {
    // The fixture drops its renderer before the window it was initialized on is destroyed, then
    // SDL_Quit undoes the video init from SetUp.
    dirty_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // One frame as the stage draws it.
  static void frame(IGraphicsRenderer& renderer, const std::vector<std::shared_ptr<CLayer>>& layers) {
    // The clear comes before the layers, so a renderer that composes whole frames starts every
    // frame from black.
    renderer.beginFrame();
    renderer.clear();
    for (const auto& layer : layers) layer->draw(CMatrix2D(), 255);
    renderer.endFrame();
  }

  // The window surface equals the back buffer.
  ::testing::AssertionResult windowShowsBackBuffer() {
    // The window is compared against the renderer's back buffer pixel by pixel, stopping at the
    // first mismatch and naming its coordinates.
    SDL_Surface* screen = SDL_GetWindowSurface(window_);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint32_t raw;
        // Each window pixel is read as a 4-byte word, and SDL_GetRGB splits it by the surface's
        // own format, so the window's channel order does not matter.
        std::memcpy(&raw, static_cast<uint8_t*>(screen->pixels) + y * screen->pitch + 4 * x, 4);
        uint8_t r, g, b;
        SDL_GetRGB(raw, screen->format, &r, &g, &b);
        const uint32_t shown = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
        // Alpha is dropped from the back buffer word, since the window only shows red, green and
        // blue; both sides are packed as 0xRRGGBB.
        const uint32_t ours = word(*dirty_, x, y) & 0xFFFFFF;
        if (shown != ours) return ::testing::AssertionFailure() << "window pixel " << x << "," << y;
      }
    return ::testing::AssertionSuccess();
  }

  SDL_Window* window_ = nullptr;
  std::shared_ptr<CountingRenderer> dirty_ = std::make_shared<CountingRenderer>();
};

// The words come straight from the generator, alpha included, so a 32-bit picture has pixels of
// every transparency, fully transparent ones among them.
std::shared_ptr<CSurface> randomPicture(std::mt19937& random, int w, int h, ISurface::PIXEL_BITS bits) {
  std::vector<uint32_t> words(static_cast<size_t>(w * h));
  for (auto& word : words) word = random();
  return surfaceOf(w, h, bits, words);
}

TEST_F(DirtyRectangles, RandomEditsGiveTheFullCompositionEveryFrame) {
  // The fixed seed makes the 500 frames the same on every run, so a failing frame number can be
  // replayed.
  std::mt19937 random(20);
  auto full = windowlessRenderer(kW, kH);
  // Every layer twice: one drawn with dirty rectangles, one composed whole.
  std::vector<std::shared_ptr<CLayer>> a, b;
  std::vector<std::shared_ptr<CSurface>> pictures;
  // Six pictures from 8 to 47 wide and 8 to 37 high; the first and fourth are 24-bit, the rest
  // 32-bit.
  for (int i = 0; i < 6; ++i)
    pictures.push_back(randomPicture(random, 8 + static_cast<int>(random() % 40), 8 + static_cast<int>(random() % 30),
                                     i % 3 == 0 ? ISurface::PIXEL_BITS_24 : ISurface::PIXEL_BITS_32));
  // The cross-fade picture: the back scene drawn into a 24-bit surface.
  auto fade = std::make_shared<CSurface>();
  ASSERT_FALSE(fade->create(kW, kH, ISurface::PIXEL_BITS_24, 0));
  fade->clear();
  // Both lists always get a layer over the same surface at the same index, so a[i] and b[i] stay
  // pairs through inserts, erases and swaps; an index past the end is clamped to an append.
  const auto addLayer = [&](std::shared_ptr<ISurface> surface, size_t at) {
    auto la = std::make_shared<CLayer>(dirty_);
    auto lb = std::make_shared<CLayer>(full);
    la->setSurface(surface);
    lb->setSurface(surface);
    at = std::min(at, a.size());
    a.insert(a.begin() + static_cast<std::ptrdiff_t>(at), la);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), lb);
  };
  // The bottom layer starts as a full-screen 24-bit picture; four more pictures are stacked above
  // it.
  addLayer(randomPicture(random, kW, kH, ISurface::PIXEL_BITS_24), 0);
  for (int i = 0; i < 4; ++i) addLayer(pictures[static_cast<size_t>(i)], a.size());
  const auto both = [&](size_t i, auto edit) {
    edit(*a[i]);
    edit(*b[i]);
  };
  int presentedNothing = 0;
  for (int step = 0; step < 500; ++step) {
    // About a third of the steps make no edit, and those frames are the ones checked below for
    // presenting nothing.
    const int edits = static_cast<int>(random() % 3);  // 0: an unchanged frame
    for (int e = 0; e < edits; ++e) {
      const size_t i = a.empty() ? 0 : random() % a.size();
      // v runs from -60 to 139, so positions can go off screen to the top and left.
      const int v = static_cast<int>(random() % 200) - 60;
      // A list that had become empty could only grow again; erases below never remove the last
      // layer.
      switch (a.empty() ? 7 : random() % 12) {
        case 0: both(i, [&](CLayer& l) { l.setX(v), l.setY(v / 2); }); break;
        case 1: both(i, [&](CLayer& l) { l.setAlpha(v & 255); }); break;
        case 2: both(i, [&](CLayer& l) { l.setVisible(!l.isVisible()); }); break;
        // A negative v gives a negative remainder, which is mapped to mode 0, so modes stay in 0
        // to 4.
        case 3: both(i, [&](CLayer& l) { l.setMode(v % 5 < 0 ? 0 : v % 5); }); break;
        case 4: both(i, [&](CLayer& l) { l.setClipRect(CRect(v & 7, v & 3, v & 15, v & 7, true)); }); break;
        // The scale runs from 0x8000 up to 0x8000 plus 255 times 0x200.
        case 5: both(i, [&](CLayer& l) { l.setScaleX(0x8000 + (v & 0xFF) * 0x200); }); break;
        case 6: {
          // A pixel edit of a shared picture.
          std::shared_ptr<ISurface> s = a[i]->getSurface();
          // The picture is shared by a[i] and b[i], so one edit reaches both scenes; the fade
          // picture is left alone because case 10 rebuilds it.
          if (!s || s == fade) break;
          s->lock();
          uint8_t* row = s->getLine(static_cast<int>(random() % static_cast<unsigned>(s->getHeight())));
          // Pixels are 4 bytes apart in these surfaces, 24-bit ones included, so this flips bits
          // in the first byte of a random pixel.
          row[4 * (random() % static_cast<unsigned>(s->getWidth()))] ^= 0x5A;
          s->unlock();
          break;
        }
        case 7:
          // At most nine layers, inserted at any index from 0 to the current size.
          if (a.size() < 9) addLayer(pictures[random() % pictures.size()], random() % (a.size() + 1));
          break;
        case 8:
          if (a.size() > 1) {
            a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(i));
          }
          break;
        case 9:
          if (a.size() > 1) {
            const size_t j = random() % a.size();
            std::swap(a[i], a[j]);
            std::swap(b[i], b[j]);
          }
          break;
        case 10: {
          // A cross-fade: the back scene drawn into the picture, shown at 128.
          full->setRenderTarget(fade.get());
          fade->lock();
          // The fade picture is first filled with opaque black, then the back scene is drawn into
          // it through the full renderer.
          fade->fill(static_cast<int>(0xff000000));
          fade->unlock();
          for (const auto& layer : b) layer->draw(CMatrix2D(), 255);
          full->setRenderTarget(nullptr);
          bool present = false;
          // The fade layer is added once, on top and at alpha 128; later fades only change its
          // pixels, which both scenes then show.
          for (const auto& layer : a) present = present || layer->getSurface() == fade;
          if (!present) {
            addLayer(fade, a.size());
            both(a.size() - 1, [](CLayer& l) { l.setAlpha(128); });
          }
          break;
        }
        default: both(i, [&](CLayer& l) { l.setRotation(v % 2 == 0 ? 0 : 90); }); break;
      }
    }
    dirty_->rects.clear();
    dirty_->wholes = 0;
    frame(*dirty_, a);
    frame(*full, b);
    // The back buffers are compared as one block of getByteSize bytes starting at row 0, so any
    // byte that differs anywhere fails the frame.
    const bool same = std::memcmp(dirty_->getLine(0), full->getLine(0), static_cast<size_t>(full->getByteSize())) == 0;
    ASSERT_TRUE(same) << "frame " << step;
    ASSERT_TRUE(windowShowsBackBuffer()) << "frame " << step;
    // Step 0 is skipped because the first frame must show everything; after that, an unchanged
    // scene must reach the window neither in parts nor whole.
    if (edits == 0 && step > 0) {
      EXPECT_TRUE(dirty_->rects.empty() && dirty_->wholes == 0) << "frame " << step;
      ++presentedNothing;
    }
  }
  // About 166 unchanged frames are likely among 499; more than 100 shows the idle path was really
  // exercised.
  EXPECT_GT(presentedNothing, 100);
}

TEST_F(DirtyRectangles, MovingSpritePresentsItsTwoPlacesAndExposePresentsAll) {
  std::mt19937 random(3);
  auto background = std::make_shared<CLayer>(dirty_);
  background->setSurface(randomPicture(random, kW, kH, ISurface::PIXEL_BITS_24));
  auto sprite = std::make_shared<CLayer>(dirty_);
  sprite->setSurface(randomPicture(random, 10, 8, ISurface::PIXEL_BITS_32));
  sprite->setX(2);
  sprite->setY(3);
  const std::vector<std::shared_ptr<CLayer>> layers = {background, sprite};
  frame(*dirty_, layers);
  // updates is never reset in this test, so the single update expected after the move also shows
  // that neither of the first two frames called presentRects.
  EXPECT_EQ(dirty_->wholes, 1) << "the first frame shows everything";
  dirty_->rects.clear();
  dirty_->wholes = 0;
  frame(*dirty_, layers);
  EXPECT_TRUE(dirty_->rects.empty());
  EXPECT_EQ(dirty_->wholes, 0);
  sprite->setX(60);
  frame(*dirty_, layers);
  EXPECT_EQ(dirty_->updates, 1) << "both places go to the window in one update";
  ASSERT_EQ(dirty_->rects.size(), 2u);
  // The new place at x 60 and the old one at x 2 may come in either order.
  EXPECT_TRUE(dirty_->rects[0].equals(CRect(60, 3, 10, 8, true)) || dirty_->rects[1].equals(CRect(60, 3, 10, 8, true)));
  EXPECT_TRUE(dirty_->rects[0].equals(CRect(2, 3, 10, 8, true)) || dirty_->rects[1].equals(CRect(2, 3, 10, 8, true)));
  EXPECT_TRUE(windowShowsBackBuffer());
  dirty_->rects.clear();
  // After invalidate the next frame goes out whole even though no layer changed, and no partial
  // rectangles are sent.
  dirty_->invalidate();
  frame(*dirty_, layers);
  EXPECT_EQ(dirty_->wholes, 1);
  EXPECT_TRUE(dirty_->rects.empty());
}

// Every row of the two back buffers holds the same bytes.
::testing::AssertionResult sameFrames(ISurface& a, ISurface& b) {
  // Unlike the bytewise compare above, this goes through getPixel and reports the first differing
  // pixel in hex.
  if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight()) return ::testing::AssertionFailure() << "sizes";
  for (int y = 0; y < a.getHeight(); ++y)
    for (int x = 0; x < a.getWidth(); ++x)
      if (word(a, x, y) != word(b, x, y))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << std::hex << word(a, x, y)
                                             << " against " << word(b, x, y);
  return ::testing::AssertionSuccess();
}

// A background over the whole screen and a sprite that moves away from the
// top left corner. Where the background replaces every pixel of a changed
// place, the place is not started from black first; where it only blends
// (any transparency, alpha, mask, mode, or a part of the place it leaves
// open), the place still starts from black, or the sprite's old pixels
// would show through. Either way the frame is the full composition from
// black.
TEST_F(DirtyRectangles, AnOpaqueBackgroundIsNotClearedFirstAndAnythingLessStillIs) {
  std::mt19937 random(11);
  const auto opaqueWords = [&] {
    std::vector<uint32_t> words(static_cast<size_t>(kW * kH));
    // Alpha forced to 0xFF, so each pixel alone is opaque; whether the layer counts as opaque is
    // left to the format and the settings.
    for (auto& w : words) w = random() | 0xFF000000u;
    return words;
  };
  struct Case {
    const char* what;
    std::function<std::shared_ptr<ISurface>()> picture;
    std::function<void(CLayer&)> set;
    // Pixels of the sprite's two places that start from black.
    uint64_t cleared;
  };
  // 192 pixels, one place of the 16 by 12 sprite.
  constexpr uint64_t kPlace = 16 * 12;
  const auto none = [](CLayer&) {};
  const std::vector<Case> cases = {
      {"an opaque picture", [&] { return surfaceOf(kW, kH, ISurface::PIXEL_BITS_24, opaqueWords()); }, none, 0},
      {"a picture with alpha, every pixel opaque",
       [&] { return surfaceOf(kW, kH, ISurface::PIXEL_BITS_32, opaqueWords()); }, none, 2 * kPlace},
      {"one transparent pixel",
       [&] {
         auto words = opaqueWords();
         // Index kW plus 1 is the pixel at (1, 1); clearing its alpha byte makes just that one
         // pixel transparent.
         words[static_cast<size_t>(kW + 1)] &= 0x00FFFFFFu;
         return surfaceOf(kW, kH, ISurface::PIXEL_BITS_32, words);
       },
       none, 2 * kPlace},
      {"alpha 254", [&] { return surfaceOf(kW, kH, ISurface::PIXEL_BITS_24, opaqueWords()); },
       [](CLayer& l) { l.setAlpha(254); }, 2 * kPlace},
      {"a mask that lets everything through",
       [&] { return surfaceOf(kW, kH, ISurface::PIXEL_BITS_24, opaqueWords()); },
       [](CLayer& l) { l.setMaskSurface(surfaceOf(kW, kH, ISurface::PIXEL_BITS_8, {255})); }, 2 * kPlace},
      {"add mode", [&] { return surfaceOf(kW, kH, ISurface::PIXEL_BITS_24, opaqueWords()); },
       [](CLayer& l) { l.setMode(1); }, 2 * kPlace},
      {"moved one pixel right", [&] { return surfaceOf(kW, kH, ISurface::PIXEL_BITS_24, opaqueWords()); },
       [](CLayer& l) { l.setX(1); }, kPlace},
      {"clipped by a column", [&] { return surfaceOf(kW, kH, ISurface::PIXEL_BITS_24, opaqueWords()); },
       [](CLayer& l) { l.setClipRect(CRect(1, 0, kW - 1, kH, true)); }, 2 * kPlace},
      {"turned", [&] { return surfaceOf(kW, kH, ISurface::PIXEL_BITS_24, opaqueWords()); },
       [](CLayer& l) { l.setRotation(1); }, 2 * kPlace},
  };
  // Each case gets a fresh renderer on the same window and a fresh full renderer, so cleared
  // counts and history start from zero.
  for (const Case& c : cases) {
    dirty_ = std::make_shared<CountingRenderer>();
    ASSERT_FALSE(dirty_->initialize(CWindowHandle(window_)));
    dirty_->setDirtyRectangles(true);
    auto full = windowlessRenderer(kW, kH);
    const std::shared_ptr<ISurface> picture = c.picture();
    const std::shared_ptr<CSurface> spritePicture = randomPicture(random, 16, 12, ISurface::PIXEL_BITS_32);
    std::vector<std::shared_ptr<CLayer>> a, b;
    // Both scenes are built the same way from the same pictures; only the first is drawn with
    // dirty rectangles.
    for (const auto& [layers, renderer] : {std::pair{&a, std::static_pointer_cast<CSoftwareRenderer>(dirty_)}, std::pair{&b, full}}) {
      auto background = std::make_shared<CLayer>(renderer);
      background->setSurface(picture);
      // The case's setting changes the background only; the sprite starts at (0, 0).
      c.set(*background);
      auto sprite = std::make_shared<CLayer>(renderer);
      sprite->setSurface(spritePicture);
      *layers = {background, sprite};
    }
    frame(*dirty_, a);
    frame(*full, b);
    ASSERT_TRUE(sameFrames(*dirty_, *full)) << c.what << ", first frame";
    // The count is cumulative on the renderer, so the move is measured as the difference from
    // here.
    const uint64_t before = dirty_->getClearedPixelCount();
    if (c.cleared == 0) {
      EXPECT_EQ(before, 0u) << c.what << ", first frame";
    }
    // The move takes the sprite from (0, 0, 16, 12) to (50, 30, 16, 12), two places that do not
    // overlap; when the background is moved one pixel right, only the old place touches the open
    // column 0, which is why that case expects one place cleared, while the clip case expects
    // both.
    a[1]->setX(50), a[1]->setY(30);
    b[1]->setX(50), b[1]->setY(30);
    frame(*dirty_, a);
    frame(*full, b);
    ASSERT_TRUE(sameFrames(*dirty_, *full)) << c.what;
    EXPECT_TRUE(windowShowsBackBuffer()) << c.what;
    EXPECT_EQ(dirty_->getClearedPixelCount() - before, c.cleared) << c.what;
  }
}

// A sprite moved down and to the right: the rectangle around its two places
// goes to the window, but only the pixels of the two places are composed
// (here started from black: the background has alpha).
TEST_F(DirtyRectangles, AMoveComposesOnlyThePixelsOfItsTwoPlaces) {
  std::mt19937 random(8);
  auto full = windowlessRenderer(kW, kH);
  // A 32-bit background, so both places start from black.
  const std::shared_ptr<CSurface> picture = randomPicture(random, kW, kH, ISurface::PIXEL_BITS_32);
  const std::shared_ptr<CSurface> spritePicture = randomPicture(random, 16, 12, ISurface::PIXEL_BITS_32);
  std::vector<std::shared_ptr<CLayer>> a, b;
  for (const auto& [layers, renderer] : {std::pair{&a, std::static_pointer_cast<CSoftwareRenderer>(dirty_)}, std::pair{&b, full}}) {
    auto background = std::make_shared<CLayer>(renderer);
    background->setSurface(picture);
    auto sprite = std::make_shared<CLayer>(renderer);
    sprite->setSurface(spritePicture);
    sprite->setX(20), sprite->setY(10);
    *layers = {background, sprite};
  }
  frame(*dirty_, a);
  frame(*full, b);
  const uint64_t before = dirty_->getClearedPixelCount();
  dirty_->rects.clear();
  // From (20, 10) to (28, 16): the places overlap in x 28 to 35 and y 16 to 21, and together cover
  // 384 minus 48, which is 336 pixels.
  a[1]->setX(28), a[1]->setY(16);
  b[1]->setX(28), b[1]->setY(16);
  frame(*dirty_, a);
  frame(*full, b);
  ASSERT_TRUE(sameFrames(*dirty_, *full));
  EXPECT_TRUE(windowShowsBackBuffer());
  // Two places of 16 x 12 that share 8 x 6 pixels, in the rectangle of 24 x 18.
  EXPECT_EQ(dirty_->getClearedPixelCount() - before, 2u * 16 * 12 - 8 * 6);
  ASSERT_EQ(dirty_->rects.size(), 1u);
  // The bounding rectangle runs from x 20 to 43 and y 10 to 27, which gives 24 by 18.
  EXPECT_TRUE(dirty_->rects[0].equals(CRect(20, 10, 24, 18, true)));
}

TEST_F(DirtyRectangles, AnIdleStretchShowsNothingAndTheNextChangeShowsInItsOwnFrame) {
  std::mt19937 random(5);
  auto background = std::make_shared<CLayer>(dirty_);
  background->setSurface(randomPicture(random, kW, kH, ISurface::PIXEL_BITS_24));
  auto sprite = std::make_shared<CLayer>(dirty_);
  sprite->setSurface(randomPicture(random, 12, 6, ISurface::PIXEL_BITS_32));
  sprite->setX(4);
  sprite->setY(5);
  auto faded = std::make_shared<CLayer>(dirty_);
  faded->setSurface(randomPicture(random, 20, 20, ISurface::PIXEL_BITS_24));
  faded->setX(50);
  faded->setY(30);
  faded->setAlpha(128);
  const std::vector<std::shared_ptr<CLayer>> layers = {background, sprite, faded};
  frame(*dirty_, layers);
  // The first frame is expected to count as exactly one present.
  ASSERT_EQ(dirty_->getPresentCount(), 1u);

  // Every change below must reach the window in the frame right after it,
  // after a stretch of frames in which nothing changed and nothing was shown.
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  auto repainted = randomPicture(random, 12, 6, ISurface::PIXEL_BITS_32);
  const std::vector<Change> changes = {
      {"a move", [&] { sprite->setX(40); }},
      {"an alpha", [&] { faded->setAlpha(40); }},
      {"new pixels in a shown picture",
       [&] {
         background->getSurface()->lock();
         background->getSurface()->getLine(30)[7 * 4] ^= 0xff;
         background->getSurface()->unlock();
       }},
      {"another picture", [&] { sprite->setSurface(repainted); }},
      {"a hidden layer", [&] { faded->setVisible(false); }},
  };
  // The changes pile up on one scene, so each runs from the state the previous one left.
  for (const Change& change : changes) {
    const uint64_t before = dirty_->getPresentCount();
    // Twenty unchanged frames must leave the present count where it was.
    for (int i = 0; i < 20; ++i) frame(*dirty_, layers);
    EXPECT_EQ(dirty_->getPresentCount(), before) << "idle before " << change.what;
    change.make();
    dirty_->updates = 0;
    dirty_->wholes = 0;
    frame(*dirty_, layers);
    // The frame right after a change shows it as exactly one presentRects update and no whole
    // present, and counts as one present.
    EXPECT_EQ(dirty_->getPresentCount(), before + 1) << change.what;
    EXPECT_EQ(dirty_->updates, 1) << change.what;
    EXPECT_EQ(dirty_->wholes, 0) << change.what;
    EXPECT_TRUE(windowShowsBackBuffer()) << change.what;
    // One more unchanged frame must present nothing, so the change is not shown twice.
    frame(*dirty_, layers);
    EXPECT_EQ(dirty_->getPresentCount(), before + 1) << "idle after " << change.what;
  }
}

}  // namespace
