/*
 * Tests CMjo, which plays an animation of JPEG frames onto a surface and advances the shown frame
 * on each update by the time read from the CTimer singleton. The fixture installs a clock that
 * returns its own `now`, so at() sets the time and calls update in one step. Each fixture frame is
 * a flat grey whose level encodes its index, letting shownFrame read the frame on show from one
 * byte. With the first writeMjo argument at 10, frames last 100 ms, as the timings below show;
 * open returns true on refusal.
 */
#include "graphics/mjo.h"

#include <gtest/gtest.h>

#include "foundation/timer.h"
#include "graphics/image_fixtures.h"
#include "graphics/memory_file.h"
#include "graphics/surface.h"

namespace {

using fixtures::Bytes;
using fixtures::MjoFrame;

// Frame k is a flat grey of level 20 k + 10; its alpha stream (when there
// is one) a flat 250 - 20 k.
std::vector<MjoFrame> frames(int count, bool alpha, int size = 8) {
  std::vector<MjoFrame> out;
  for (int k = 0; k < count; ++k) {
    // Level 20 k + 10 sits mid-way between multiples of 20 (k 0 gives 10, k 9 gives 190), so JPEG
    // rounding of a few levels still divides back to k.
    const uint8_t level = static_cast<uint8_t>(20 * k + 10);
    MjoFrame f{fixtures::flatJpeg(size, size, {level, level, level}), {}};
    // Alpha falls by 20 a frame: 250 for frame 0, 230 for frame 1.
    if (alpha) f.alpha = fixtures::flatJpeg(size, size, {static_cast<uint8_t>(250 - 20 * k)});
    out.push_back(std::move(f));
  }
  return out;
}

class MjoPlayback : public ::testing::Test {
 protected:
  // The clock lambda captures this, so every update reads the fixture's current `now`.
  void SetUp() override { CTimer::getInstance()->setClock([this] { return now; }); }
  // Destroying the singleton drops the clock that points into this fixture before the next test
  // installs its own.
  void TearDown() override { CTimer::destroyInstance(); }

  bool open(const Bytes& file, bool loop) { return mjo.open(surface, fixtures::memoryFile(file), loop); }
  // The frame on show, told by its grey level.
  int shownFrame() {
    // Byte 0 of row 0 is the blue channel of the flat grey; integer division by 20 turns level 20
    // k + 10 back into k.
    return surface->getLine(0)[0] / 20;
  }
  void at(uint32_t t) {
    now = t;
    mjo.update();
  }

  uint32_t now = 5000;  // the clock never starts at 0: 0 means "not started"
  std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
  CMjo mjo;
};

TEST_F(MjoPlayback, ShowsEachFrameOnTimeAndStopsOnTheLast) {
  ASSERT_FALSE(open(fixtures::writeMjo(10, false, frames(10, false)), false));
  EXPECT_EQ(mjo.getFrameCount(), 10u);
  EXPECT_EQ(shownFrame(), 0);
  EXPECT_TRUE(mjo.isPlaying());
  // The first update only records the start time, so frame 0 stays even though it is already 5000.
  at(5000);  // starts the clock only
  EXPECT_EQ(shownFrame(), 0);
  for (int k = 0; k < 9; ++k) {
    // Frame k lasts from 5000 + 100 k to just before 5000 + 100 (k + 1); 99 ms in it is still on
    // show.
    at(5000 + k * 100 + 99);
    EXPECT_EQ(shownFrame(), k) << k;
    at(5000 + (k + 1) * 100);
    EXPECT_EQ(shownFrame(), k + 1) << k;
    // Playing stops as soon as the last frame, index 9, is reached.
    EXPECT_EQ(mjo.isPlaying(), k + 1 < 9) << k;
  }
  // Long past the end the last frame stays and nothing restarts without looping.
  at(9000);
  EXPECT_EQ(shownFrame(), 9);
  EXPECT_FALSE(mjo.isPlaying());
}

TEST_F(MjoPlayback, LoopShowsTheLastFrameOnceThenStartsAgain) {
  ASSERT_FALSE(open(fixtures::writeMjo(10, false, frames(10, false)), true));
  at(5000);
  // 850 ms in is frame 8; frame 9 is due at 900 ms.
  at(5850);
  EXPECT_EQ(shownFrame(), 8);
  at(5900);
  EXPECT_EQ(shownFrame(), 9);
  EXPECT_TRUE(mjo.isPlaying());
  // Looping shows frame 9 at 5900 and restarts timing there, so 5950 is 50 ms into frame 0 and
  // 6010 is 110 ms, frame 1.
  at(5950);  // the clock restarted at 5900
  EXPECT_EQ(shownFrame(), 0);
  at(6010);
  EXPECT_EQ(shownFrame(), 1);
}

TEST_F(MjoPlayback, ASingleFrameStopsAtTheSecondUpdate) {
  ASSERT_FALSE(open(fixtures::writeMjo(30, false, frames(1, false)), false));
  at(5000);
  EXPECT_TRUE(mjo.isPlaying());
  // With one frame, the update after the start has nothing further to show and stops.
  at(5001);
  EXPECT_FALSE(mjo.isPlaying());
  EXPECT_EQ(shownFrame(), 0);
}

TEST_F(MjoPlayback, ARateOfZeroKeepsTheFirstFrameForever) {
  ASSERT_FALSE(open(fixtures::writeMjo(0, false, frames(3, false)), false));
  at(5000);
  // About 4e9 ms later the frame is still 0 and playing continues, since a zero rate never makes a
  // later frame due.
  at(4000000000u);
  EXPECT_EQ(shownFrame(), 0);
  EXPECT_TRUE(mjo.isPlaying());
}

TEST_F(MjoPlayback, AFrameFarPastTheEndIsClampedNotConverted) {
  // Frames of a quarter microsecond, a day later: the due index is far
  // beyond what an index can hold and must be clamped before conversion.
  ASSERT_FALSE(open(fixtures::writeMjo(4000000000u, false, frames(3, false)), false));
  at(5000);
  // 86,400,000 ms is one day; the clamped index lands on the last frame, 2, which stops playing.
  at(5000 + 86400000u);
  EXPECT_EQ(shownFrame(), 2);
  EXPECT_FALSE(mjo.isPlaying());
}

TEST_F(MjoPlayback, AlphaStreamsGiveA32BitSurface) {
  ASSERT_FALSE(open(fixtures::writeMjo(10, true, frames(3, true)), false));
  EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_BITS_32);
  // Pixel (3, 3)'s fourth byte carries frame 0's alpha of 250, within one level of JPEG rounding.
  EXPECT_NEAR(surface->getLine(3)[4 * 3 + 3], 250, 1);
  at(5000);
  at(5100);
  EXPECT_EQ(shownFrame(), 1);
  // Frame 1 brings its own alpha stream, 230.
  EXPECT_NEAR(surface->getLine(3)[4 * 3 + 3], 230, 1);

  // Reopening a file without alpha turns the same surface back to 24 bits.
  ASSERT_FALSE(open(fixtures::writeMjo(10, false, frames(3, false)), false));
  EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_BITS_24);
}

TEST_F(MjoPlayback, FrameListEndsWhereTheFileDoes) {
  const Bytes whole = fixtures::writeMjo(10, false, frames(3, false));
  struct Case {
    const char* name;
    Bytes file;
    size_t frames;
  } cases[] = {
      {"whole", whole, 3},
      {"a trailing partial length word", [&] { Bytes b = whole; b.insert(b.end(), {9, 0}); return b; }(), 3},
      {"a length past the end", [&] { Bytes b = whole; fixtures::putLe32(b, 0x7FFFFFFF); b.push_back(1); return b; }(), 3},
      {"the last stream cut short", Bytes(whole.begin(), whole.end() - 1), 2},
      {"no frames at all", Bytes(whole.begin(), whole.begin() + 8), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(open(c.file, false));
    EXPECT_EQ(mjo.getFrameCount(), c.frames);
  }
  // Alpha lengths are checked the same way.
  Bytes alpha = fixtures::writeMjo(10, true, frames(2, true));
  // Cutting 3 bytes leaves the second frame's alpha stream short, so only the first frame counts.
  alpha.resize(alpha.size() - 3);
  ASSERT_FALSE(open(alpha, false));
  EXPECT_EQ(mjo.getFrameCount(), 1u);
}

TEST_F(MjoPlayback, NoFramesMeansNothingToPlay) {
  const Bytes empty = fixtures::writeMjo(10, false, {});
  ASSERT_FALSE(open(empty, true));
  at(5000);
  at(6000);
  EXPECT_FALSE(mjo.isPlaying());
  // With no frames nothing is ever decoded and the surface keeps width 0.
  EXPECT_EQ(surface->getWidth(), 0);
}

TEST_F(MjoPlayback, RefusesFilesThatAreNotAnimations) {
  const Bytes good = fixtures::writeMjo(10, false, frames(1, false));
  Bytes wrongMagic = good;
  // Changing byte 1 of the header's leading bytes makes the file refuse to open.
  wrongMagic[1] = 'X';
  EXPECT_TRUE(open(wrongMagic, false));
  // 6 and 2 bytes are both too short for the 8-byte header.
  EXPECT_TRUE(open(Bytes(good.begin(), good.begin() + 6), false));
  EXPECT_TRUE(open(Bytes(good.begin(), good.begin() + 2), false));
  EXPECT_TRUE(mjo.open(surface, nullptr, false));
}

TEST_F(MjoPlayback, ABrokenFrameLeavesPlayingGoingOn) {
  auto list = frames(3, false);
  // Frame 1 is a start-of-image marker followed by junk, so it cannot decode.
  list[1].colour = Bytes{0xFF, 0xD8, 0xFF, 0x00};
  ASSERT_FALSE(open(fixtures::writeMjo(10, false, list), false));
  at(5000);
  at(5100);
  // When frame 1 is due but fails, frame 0 stays on show and playing continues.
  EXPECT_EQ(shownFrame(), 0);
  EXPECT_TRUE(mjo.isPlaying());
  at(5200);
  // Frame 2 decodes normally at its time.
  EXPECT_EQ(shownFrame(), 2);
}

}  // namespace
