#include "graphics/surface_manager.h"

#include <gtest/gtest.h>

#include "graphics/image_fixtures.h"
#include "graphics/image_loader.h"
#include "graphics/memory_file.h"
#include "graphics/picture_budget.h"
#include "graphics/png.h"
#include "graphics/renderer.h"
#include "graphics/surface.h"
#include "support/surface_only_renderer.h"

namespace {

using fixtures::Bytes;

// A grey PNG of width x 1 pixels: a surface of exactly width bytes.
Bytes greyPng(int width) {
  fixtures::PngPicture s;
  s.width = width;
  s.height = 1;
  s.colorType = PNG_COLOR_TYPE_GRAY;
  s.samples.assign(width, 9);
  return fixtures::encodePng(s);
}

class SurfaceCache : public ::testing::Test {
 protected:
  SurfaceCache() {
    fs->files["a.png"] = greyPng(100);
    fs->files["b.png"] = greyPng(200);
    fs->files["c.png"] = greyPng(300);
    EXPECT_FALSE(loaders->addLoader(std::make_shared<CPng>()));
  }
  std::unique_ptr<CSurfaceManager> manager(int limit) {
    return std::make_unique<CSurfaceManager>(std::make_shared<CSurfaceOnlyRenderer>(), loaders, limit);
  }
  int loadsOf(const std::string& name) const {
    return static_cast<int>(std::count(fs->opened.begin(), fs->opened.end(), name));
  }

  std::shared_ptr<fixtures::MemoryFileSystem> fs = std::make_shared<fixtures::MemoryFileSystem>();
  std::shared_ptr<CImageLoaders> loaders =
      std::make_shared<CImageLoaders>(std::make_shared<fixtures::CMemoryFileFactory>(fs));
};

TEST_F(SurfaceCache, SharesByNameAndCountsReferences) {
  auto cache = manager(1000);
  auto a1 = cache->get("a.png");
  ASSERT_TRUE(a1);
  auto a2 = cache->get("a.png");
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(loadsOf("a.png"), 1);
  EXPECT_EQ(cache->getReferenceCount(a1.get()), 2);
  EXPECT_EQ(cache->getTotal(), 100);
  cache->release(a1.get());
  EXPECT_EQ(cache->getReferenceCount(a1.get()), 1);
  EXPECT_EQ(cache->getActive().count("a.png"), 1u);
  cache->release(a1.get());
  EXPECT_EQ(cache->getReferenceCount(a1.get()), 0);
  EXPECT_TRUE(cache->getActive().empty());
  EXPECT_EQ(cache->getParked().at("a.png"), a1);
  // More releases than gets change nothing.
  cache->release(a1.get());
  CSurface stranger;
  cache->release(&stranger);
  EXPECT_EQ(cache->getParked().size(), 1u);
  EXPECT_EQ(cache->getTotal(), 100);

  // A parked surface comes back as the very same one, without a load.
  auto again = cache->get("a.png");
  EXPECT_EQ(again, a1);
  EXPECT_EQ(loadsOf("a.png"), 1);
  EXPECT_TRUE(cache->getParked().empty());
  EXPECT_EQ(cache->getReferenceCount(again.get()), 1);
  EXPECT_EQ(cache->getTotal(), 100);
}

TEST_F(SurfaceCache, WithNoBudgetNothingStaysParked) {
  auto cache = manager(0);
  auto a = cache->get("a.png");
  auto b = cache->get("b.png");
  cache->release(a.get());
  EXPECT_TRUE(cache->getParked().empty());
  EXPECT_EQ(cache->getTotal(), 200);
  cache->release(b.get());
  // The last one: total is then 200 > 0 at the release, so it goes too.
  EXPECT_TRUE(cache->getParked().empty());
  EXPECT_EQ(cache->getTotal(), 0);
}

TEST_F(SurfaceCache, ATotalExactlyAtTheLimitStillParks) {
  auto cache = manager(300);
  auto a = cache->get("a.png");
  auto b = cache->get("b.png");
  cache->release(a.get());
  EXPECT_EQ(cache->getParked().count("a.png"), 1u);
  EXPECT_EQ(cache->getTotal(), 300);
}

TEST_F(SurfaceCache, EvictsInReleaseOrderWhenALoadNeedsRoom) {
  fs->files["d.png"] = greyPng(10);
  fs->files["e.png"] = greyPng(250);
  auto cache = manager(500);
  auto a = cache->get("a.png");
  auto b = cache->get("b.png");
  // Released b first: it is the oldest, although a was loaded first and
  // comes first by name.
  cache->release(b.get());
  cache->release(a.get());
  auto e = cache->get("e.png");  // total 300 is within the limit: nothing evicted
  EXPECT_EQ(cache->getParked().size(), 2u);
  EXPECT_EQ(cache->getTotal(), 550);
  auto d = cache->get("d.png");  // 550 is over: b goes, and then 350 fits
  EXPECT_EQ(cache->getParked().count("b.png"), 0u);
  EXPECT_EQ(cache->getParked().count("a.png"), 1u);
  EXPECT_EQ(cache->getTotal(), 360);
}

TEST_F(SurfaceCache, ReleaseOverBudgetLetsGoAndActiveSurfacesStay) {
  auto cache = manager(300);
  auto a = cache->get("a.png");
  auto b = cache->get("b.png");
  auto c = cache->get("c.png");  // 600: over, but nothing is parked to evict
  EXPECT_EQ(cache->getTotal(), 600);
  EXPECT_EQ(cache->getActive().size(), 3u);
  cache->release(c.get());  // over the limit: let go at once
  EXPECT_TRUE(cache->getParked().empty());
  EXPECT_EQ(cache->getTotal(), 300);
  cache->release(b.get());  // at the limit: parked
  EXPECT_EQ(cache->getParked().count("b.png"), 1u);
}

// A cache allowed far more than the picture budget: parked surfaces give
// way, oldest first, when a picture would not fit otherwise; one held
// elsewhere too stays (letting it go would free nothing), and surfaces in
// use are never touched.
TEST_F(SurfaceCache, ParkedSurfacesGiveWayToThePictureBudget) {
  fs->files["d.png"] = greyPng(250);
  auto cache = manager(1 << 30);
  const int64_t base = CPictureBudget::held();
  CPictureBudget::setLimitForTesting(base + 700);
  auto a = cache->get("a.png");
  auto b = cache->get("b.png");
  auto c = cache->get("c.png");
  std::shared_ptr<ISurface> heldElsewhere = a;
  cache->release(a.get());
  cache->release(b.get());
  a.reset();
  b.reset();
  ASSERT_EQ(cache->getParked().size(), 2u);
  ASSERT_EQ(CPictureBudget::held(), base + 600);
  // 250 more: a (released first, but held elsewhere) stays, b goes.
  auto d = cache->get("d.png");
  ASSERT_TRUE(d);
  EXPECT_EQ(cache->getParked().count("a.png"), 1u);
  EXPECT_EQ(cache->getParked().count("b.png"), 0u);
  EXPECT_EQ(cache->getTotal(), 650);
  EXPECT_EQ(CPictureBudget::held(), base + 650);
  // Nothing parked can free enough: refused, and c and d stay in use.
  fs->files["e.png"] = greyPng(400);
  EXPECT_FALSE(cache->get("e.png"));
  EXPECT_EQ(cache->getActive().size(), 2u);
  CPictureBudget::setLimitForTesting(0);
}

TEST_F(SurfaceCache, DropAndClearForgetOnlyParkedSurfaces) {
  auto cache = manager(1000);
  auto a = cache->get("a.png");
  auto b = cache->get("b.png");
  auto c = cache->get("c.png");
  cache->release(a.get());
  cache->release(b.get());
  cache->drop("c.png");  // in use: stays
  EXPECT_EQ(cache->getActive().count("c.png"), 1u);
  cache->drop("a.png");
  EXPECT_EQ(cache->getParked().count("a.png"), 0u);
  EXPECT_EQ(cache->getTotal(), 500);
  cache->drop("a.png");
  EXPECT_EQ(cache->getTotal(), 500);
  cache->clearCache();
  EXPECT_TRUE(cache->getParked().empty());
  EXPECT_EQ(cache->getTotal(), 300);
  // A dropped name loads again.
  auto again = cache->get("a.png");
  EXPECT_EQ(loadsOf("a.png"), 2);
  EXPECT_NE(again, a);
}

TEST_F(SurfaceCache, AFileThatDoesNotLoadIsNeverRecorded) {
  auto cache = manager(1000);
  EXPECT_FALSE(cache->get("missing.png"));
  EXPECT_FALSE(cache->get("missing.png"));
  EXPECT_GE(loadsOf("missing.png"), 2);
  EXPECT_TRUE(cache->getActive().empty());
  EXPECT_EQ(cache->getTotal(), 0);
  // Names are exact byte strings.
  EXPECT_FALSE(cache->get("A.png"));
}

// A plain colour layer asks with an empty name: no file is looked up, not
// even one that the empty name with an extension appended would find.
TEST_F(SurfaceCache, AnEmptyNameLooksUpNothing) {
  fs->files[".png"] = greyPng(10);
  auto cache = manager(1000);
  EXPECT_FALSE(cache->get(""));
  EXPECT_TRUE(fs->opened.empty());
  EXPECT_TRUE(cache->getActive().empty());
}

}  // namespace
