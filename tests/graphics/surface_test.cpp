#include "graphics/surface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "graphics/picture_budget.h"

namespace {

struct FormatCase {
  ISurface::PIXEL_BITS bits;
  int width;
  int height;
  int pitch;
  int byteSize;
  int fillValue;
  int pixelAfterFill;
};

TEST(SurfaceTest, CreateFillGetPixelAndClearFollowTheFormat) {
  const FormatCase cases[] = {
      {ISurface::PIXEL_BITS_8, 7, 3, 7, 21, 0x123456ab, 0xab},
      {ISurface::PIXEL_BITS_24, 7, 3, 28, 84, static_cast<int>(0xff102030), static_cast<int>(0xff102030)},
      {ISurface::PIXEL_BITS_32, 7, 3, 28, 84, 0x7f804020, 0x7f804020},
      {ISurface::PIXEL_BITS_32, 640, 480, 2560, 1228800, -1, -1},
      {ISurface::PIXEL_BITS_24, 0, 0, 0, 0, 5, -1},
      {ISurface::PIXEL_BITS_8, 5, 0, 5, 0, 5, -1},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " size " << c.width << "x" << c.height);
    CSurface surface;
    ASSERT_FALSE(surface.create(c.width, c.height, c.bits, 0));
    EXPECT_EQ(surface.getWidth(), c.width);
    EXPECT_EQ(surface.getHeight(), c.height);
    EXPECT_EQ(surface.getPixelBits(), c.bits);
    EXPECT_EQ(surface.getBytesPerPixel(), c.bits == ISurface::PIXEL_BITS_8 ? 1 : 4);
    EXPECT_EQ(surface.getPitch(), c.pitch);
    EXPECT_EQ(surface.getByteSize(), c.byteSize);
    surface.fill(c.fillValue);
    const CPoint corners[] = {CPoint(0, 0), CPoint(c.width - 1, c.height - 1)};
    for (const CPoint& p : corners) EXPECT_EQ(surface.getPixel(p), c.pixelAfterFill);
    if (c.height > 0) {
      // Rows are packed one pitch apart, and the block is aligned for the
      // vector kernels.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(surface.getLine(0)) % 64, 0u);
      EXPECT_EQ(surface.getLine(c.height - 1) - surface.getLine(0), static_cast<ptrdiff_t>(c.pitch) * (c.height - 1));
      surface.clear();
      EXPECT_EQ(surface.getPixel(CPoint(c.width - 1, c.height - 1)), 0);
    } else {
      EXPECT_EQ(surface.getLine(0), nullptr);
      surface.clear();
    }
  }
}

TEST(SurfaceTest, FourBytePixelsAreBlueGreenRedAlphaInMemory) {
  CSurface surface;
  ASSERT_FALSE(surface.create(2, 1, ISurface::PIXEL_BITS_32, 0));
  surface.fill(static_cast<int>(0xff000000));
  const uint8_t* row = surface.getLine(0);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[3], 0xff);  // opaque black
  uint8_t* writable = surface.getLine(0);
  writable[4] = 1;
  writable[5] = 2;
  writable[6] = 3;
  writable[7] = 4;
  EXPECT_EQ(surface.getPixel(CPoint(1, 0)), 0x04030201);
}

TEST(SurfaceTest, OversizedOrInvalidCreateIsRefusedAndLeavesNoPixels) {
  struct Refused {
    int width;
    int height;
    int bits;
  } cases[] = {
      {65500, 65500, ISurface::PIXEL_BITS_32},  // overflows an int byte count
      {16385, 1, ISurface::PIXEL_BITS_8},       // side above the limit
      {1, 16385, ISurface::PIXEL_BITS_32},
      {-1, 10, ISurface::PIXEL_BITS_32},
      {10, -1, ISurface::PIXEL_BITS_8},
      {INT_MIN, INT_MIN, ISurface::PIXEL_BITS_24},
      {10, 10, 3},   // not a pixel format
      {10, 10, -1},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bits " << c.bits);
    CSurface surface;
    ASSERT_FALSE(surface.create(4, 4, ISurface::PIXEL_BITS_32, 0));
    EXPECT_TRUE(surface.create(c.width, c.height, static_cast<ISurface::PIXEL_BITS>(c.bits), 1));
    EXPECT_EQ(surface.getLine(0), nullptr);
    EXPECT_EQ(surface.getByteSize(), 0);
    EXPECT_EQ(surface.getPixel(CPoint(0, 0)), -1);
    surface.fill(0x12345678);  // must not touch memory
    surface.clear();
  }
  // The largest accepted side.
  CSurface largest;
  EXPECT_FALSE(largest.create(16384, 2, ISurface::PIXEL_BITS_32, 0));
  EXPECT_EQ(largest.getByteSize(), 16384 * 2 * 4);
}

TEST(SurfaceTest, GetPixelReturnsMinusOneOutsideTheSurface) {
  CSurface surface;
  ASSERT_FALSE(surface.create(4, 3, ISurface::PIXEL_BITS_32, 0));
  surface.fill(0x01020304);
  const CPoint outside[] = {CPoint(-1, 0), CPoint(4, 0), CPoint(0, -1), CPoint(0, 3), CPoint(INT_MAX, 1), CPoint(1, INT_MIN)};
  for (const CPoint& p : outside) EXPECT_EQ(surface.getPixel(p), -1) << p.getX() << "," << p.getY();
  EXPECT_EQ(surface.getPixel(CPoint(3, 2)), 0x01020304);
  EXPECT_EQ(surface.getLine(3), nullptr);
  EXPECT_EQ(surface.getLine(-1), nullptr);
}

TEST(SurfaceTest, RecreateFollowsTheNewSizeAndFormat) {
  CSurface surface;
  EXPECT_EQ(surface.getWidth(), 0);
  EXPECT_EQ(surface.getPixelBits(), ISurface::PIXEL_BITS_32);
  EXPECT_EQ(surface.getLine(0), nullptr);
  EXPECT_EQ(surface.getPixel(CPoint(0, 0)), -1);
  ASSERT_FALSE(surface.create(8, 8, ISurface::PIXEL_BITS_32, 1));
  EXPECT_EQ(surface.getFlags(), 1);
  ASSERT_FALSE(surface.create(3, 5, ISurface::PIXEL_BITS_8, 0));
  EXPECT_EQ(surface.getPitch(), 3);
  EXPECT_EQ(surface.getByteSize(), 15);
  EXPECT_EQ(surface.getFlags(), 0);
  surface.fill(0x1ff);
  EXPECT_EQ(surface.getPixel(CPoint(2, 4)), 0xff);
}

// Rows given up and made again (a surface that keeps its picture elsewhere
// meanwhile) are not a write: the version stays, and so do the format and
// the flags, also when the new rows cannot be had.
// Resident memory of this process, in bytes.
size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

TEST(SurfaceTest, ScreenSizedPicturesMadeEveryFrameReuseTheMemoryOfTheOnesFreed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator holds freed memory back on purpose";
#else
  // As a layer composed anew every frame while the renderer still holds the
  // last two frames' pictures: three alive, one made and one freed a frame.
  std::vector<std::unique_ptr<CSurface>> alive;
  // Small things made meanwhile that stay (trace lines, cache entries).
  std::vector<std::unique_ptr<char[]>> kept;
  const auto frame = [&alive, &kept] {
    kept.push_back(std::make_unique<char[]>(200));
    auto picture = std::make_unique<CSurface>();
    ASSERT_FALSE(picture->create(800, 600, ISurface::PIXEL_BITS_32, 0));
    picture->lock();
    picture->fill(0x12345678);  // every page touched, as a composed picture is
    picture->unlock();
    alive.push_back(std::move(picture));
    if (alive.size() > 3) alive.erase(alive.begin());
  };
  for (int i = 0; i < 10; ++i) frame();
  const size_t before = residentBytes();
  for (int i = 0; i < 240; ++i) frame();
  // 240 fresh pictures would be 460 MB; reused, none.
  EXPECT_LT(residentBytes(), before + size_t{8} * 1024 * 1024) << "grew by " << (residentBytes() - before) / 1024 << " KiB";
#endif
}

// Every surface's rows count against one bound: a picture that would pass
// it is refused as a failed allocation is, and rows given up or made again
// give their share back.
TEST(SurfaceTest, PicturesPastThePictureBudgetAreRefused) {
  const int64_t base = CPictureBudget::held();
  CPictureBudget::setLimitForTesting(base + 10000);
  {
    CSurface a, b;
    EXPECT_FALSE(a.create(50, 40, ISurface::PIXEL_BITS_32, 0));
    EXPECT_EQ(CPictureBudget::held(), base + 8000);
    EXPECT_TRUE(b.create(50, 40, ISurface::PIXEL_BITS_24, 0));
    EXPECT_EQ(b.getWidth(), 0);
    EXPECT_EQ(b.getLine(0), nullptr);
    EXPECT_FALSE(b.create(2000, 1, ISurface::PIXEL_BITS_8, 0));
    EXPECT_FALSE(a.create(20, 20, ISurface::PIXEL_BITS_8, 0));
    EXPECT_EQ(CPictureBudget::held(), base + 2400);
    EXPECT_FALSE(a.reallocateRows(60, 100));
    EXPECT_EQ(CPictureBudget::held(), base + 8000);
    EXPECT_TRUE(a.reallocateRows(90, 100));
    EXPECT_EQ(CPictureBudget::held(), base + 2000);
  }
  EXPECT_EQ(CPictureBudget::held(), base);
  CPictureBudget::setLimitForTesting(0);
  EXPECT_EQ(CPictureBudget::limit(), int64_t{2} << 30);
}

// A refusal is recorded for the report (the picture's size, what was held,
// the bound); before refusing, the budget asks whoever keeps pictures only
// for reuse to let them go, and a refusal stands only when that frees too
// little.
TEST(SurfaceTest, TheBudgetAsksKeptPicturesToGoBeforeItRefuses) {
  const int64_t base = CPictureBudget::held();
  CPictureBudget::setLimitForTesting(base + 10000);
  auto kept = std::make_unique<CSurface>();
  ASSERT_FALSE(kept->create(50, 40, ISurface::PIXEL_BITS_32, 0));  // 8000
  int asked = 0;
  int64_t askedFor = 0;
  const int id = CPictureBudget::addReclaimer([&](int64_t bytes) {
    ++asked;
    askedFor = bytes;
    kept.reset();
  });
  CSurface fits;
  EXPECT_FALSE(fits.create(10, 10, ISurface::PIXEL_BITS_32, 0));  // 8400: no need to ask
  EXPECT_EQ(asked, 0);
  const uint64_t refusals = CPictureBudget::lastRefusal().count;
  CSurface needs;
  EXPECT_FALSE(needs.create(30, 20, ISurface::PIXEL_BITS_32, 0));  // 2400 more: asked, then fits
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(askedFor, 2400);
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(CPictureBudget::lastRefusal().count, refusals) << "no refusal";

  CSurface tooBig;
  EXPECT_TRUE(tooBig.create(100, 20, ISurface::PIXEL_BITS_32, 0));  // 8000 more
  const CPictureBudget::CRefusal refusal = CPictureBudget::lastRefusal();
  EXPECT_EQ(refusal.count, refusals + 1);
  EXPECT_EQ(refusal.bytes, 8000);
  EXPECT_EQ(refusal.width, 100);
  EXPECT_EQ(refusal.height, 20);
  EXPECT_EQ(refusal.held, base + 2800);
  EXPECT_EQ(refusal.limit, base + 10000);
  EXPECT_EQ(asked, 2) << "asked again, with nothing left to give";
  CPictureBudget::removeReclaimer(id);
  CPictureBudget::setLimitForTesting(0);
}

// The player's bound comes from a number of mebibytes; anything else is
// refused and leaves the bound as it was.
TEST(SurfaceTest, ThePlayersBudgetIsANumberOfMebibytes) {
  struct Case {
    const char* value;
    bool refused;
    int64_t limit;
  };
  const int64_t start = CPictureBudget::limit();
  for (const Case& c : {Case{nullptr, false, start}, Case{"", false, start}, Case{"512", false, int64_t{512} << 20},
                        Case{"0", true, int64_t{512} << 20}, Case{"-3", true, int64_t{512} << 20},
                        Case{"12MB", true, int64_t{512} << 20}, Case{"1048577", true, int64_t{512} << 20},
                        Case{"1048576", false, int64_t{1} << 40}, Case{"4096", false, int64_t{4096} << 20}}) {
    EXPECT_EQ(CPictureBudget::setLimitFromEnvironment(c.value), c.refused) << (c.value ? c.value : "null");
    EXPECT_EQ(CPictureBudget::limit(), c.limit) << (c.value ? c.value : "null");
  }
  // A test's bound of 0 puts the player's back.
  CPictureBudget::setLimitForTesting(1000);
  CPictureBudget::setLimitForTesting(0);
  EXPECT_EQ(CPictureBudget::limit(), int64_t{4096} << 20);
  ASSERT_FALSE(CPictureBudget::setLimitFromEnvironment("2048"));
}

TEST(SurfaceTest, ReallocatedRowsKeepTheVersionFormatAndFlags) {
  struct Case {
    ISurface::PIXEL_BITS bits;
    int width;
    int height;
    bool fails;
  };
  for (const Case& c : {Case{ISurface::PIXEL_BITS_8, 5, 3, false}, Case{ISurface::PIXEL_BITS_24, 7, 2, false},
                        Case{ISurface::PIXEL_BITS_32, 0, 0, false}, Case{ISurface::PIXEL_BITS_32, 16385, 1, true},
                        Case{ISurface::PIXEL_BITS_8, 1, -1, true}}) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " size " << c.width << "x" << c.height);
    CSurface surface;
    ASSERT_FALSE(surface.create(4, 4, c.bits, 1));
    const uint64_t version = surface.getVersion();
    EXPECT_EQ(surface.reallocateRows(c.width, c.height), c.fails);
    EXPECT_EQ(surface.getVersion(), version);
    EXPECT_EQ(surface.getPixelBits(), c.bits);
    EXPECT_EQ(surface.getFlags(), 1);
    EXPECT_EQ(surface.getWidth(), c.fails ? 0 : c.width);
    EXPECT_EQ(surface.getHeight(), c.fails ? 0 : c.height);
    EXPECT_EQ(surface.getPitch(), (c.fails ? 0 : c.width) * (c.bits == ISurface::PIXEL_BITS_8 ? 1 : 4));
    if (c.fails || c.height == 0) {
      EXPECT_EQ(surface.getLine(0), nullptr);
    } else {
      // The new rows are whole and writable.
      surface.fill(0x7f);
      EXPECT_EQ(surface.getPixel(CPoint(c.width - 1, c.height - 1)) & 0xff, 0x7f);
    }
    EXPECT_FALSE(surface.reallocateRows(0, 0));
    EXPECT_EQ(surface.getLine(0), nullptr);
    EXPECT_EQ(surface.getPixelBits(), c.bits);
  }
}

}  // namespace
