#include "graphics/image_loader.h"

#include <gtest/gtest.h>

#include "graphics/image_fixtures.h"
#include "graphics/jpg.h"
#include "graphics/memory_file.h"
#include "graphics/png.h"
#include "graphics/psd_loader.h"
#include "graphics/surface.h"

namespace {

using fixtures::Bytes;

// Passes every request on to a real loader and notes who was asked.
class CRecordingLoader : public IImageLoader {
 public:
  CRecordingLoader(std::string label, std::shared_ptr<IImageLoader> inner, std::vector<std::string>& log)
      : label_(std::move(label)), inner_(std::move(inner)), log_(log) {}
  void getExtensions(std::vector<std::string>& extensions) const override { inner_->getExtensions(extensions); }
  bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override {
    log_.push_back(label_);
    return inner_->load(surface, file);
  }

 private:
  std::string label_;
  std::shared_ptr<IImageLoader> inner_;
  std::vector<std::string>& log_;
};

class ImageLoaders : public ::testing::Test {
 protected:
  ImageLoaders() {
    EXPECT_FALSE(loaders.addLoader(std::make_shared<CRecordingLoader>("png", std::make_shared<CPng>(), asked)));
    EXPECT_FALSE(loaders.addLoader(std::make_shared<CRecordingLoader>("jpg", std::make_shared<CJpg>(), asked)));
    EXPECT_FALSE(loaders.addLoader(std::make_shared<CRecordingLoader>("psd", std::make_shared<CPsdLoader>(), asked)));
  }

  static Bytes png() {
    fixtures::PngPicture s;
    s.width = 3;
    s.height = 2;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    s.samples = {1, 2, 3, 4, 5, 6};
    return fixtures::encodePng(s);
  }

  std::shared_ptr<fixtures::MemoryFileSystem> fs = std::make_shared<fixtures::MemoryFileSystem>();
  CImageLoaders loaders{std::make_shared<fixtures::CMemoryFileFactory>(fs)};
  std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
  std::vector<std::string> asked;
};

TEST_F(ImageLoaders, TrustsTheExtensionThenAsksEveryLoader) {
  fs->files["bg.png"] = png();
  fs->files["bg.PNG"] = png();
  fs->files["bg.Png"] = png();
  fs->files["photo.png"] = fixtures::flatJpeg(4, 4, {9, 9, 9});
  struct Case {
    const char* name;
    std::vector<std::string> asked;
  } cases[] = {
      {"bg.png", {"png"}},
      {"bg.PNG", {"png"}},
      {"bg.Png", {"png"}},                       // no extension matches; the fall-back finds it
      {"photo.png", {"png", "png", "jpg"}},      // the PNG loader fails twice, then the JPEG one loads
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    fs->opened.clear();
    EXPECT_FALSE(loaders.loadFile(surface, c.name));
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(fs->opened, std::vector<std::string>{c.name});
  }
}

TEST_F(ImageLoaders, TriesTheNameWithEveryExtensionAppended) {
  fs->files["bg.JPEG"] = fixtures::flatJpeg(4, 4, {9, 9, 9});
  EXPECT_FALSE(loaders.loadFile(surface, "bg"));
  EXPECT_EQ(fs->opened, (std::vector<std::string>{"bg", "bg.png", "bg.PNG", "bg.jpg", "bg.jpeg", "bg.JPG", "bg.JPEG"}));
  EXPECT_EQ(asked, std::vector<std::string>{"jpg"});
  EXPECT_EQ(surface->getWidth(), 4);
}

TEST_F(ImageLoaders, AnUnloadableFileStillFallsBackToAppendedNames) {
  fs->files["bg"] = Bytes{'n', 'o', 'p', 'e'};
  fs->files["bg.PSD"] = fixtures::writePsd([] {
    fixtures::PsdSpec s;
    s.width = 1;
    s.height = 1;
    s.planes = {{1}, {2}, {3}};
    return s;
  }());
  EXPECT_FALSE(loaders.loadFile(surface, "bg"));
  EXPECT_EQ(asked, (std::vector<std::string>{"png", "jpg", "psd", "psd"}));
  EXPECT_EQ(fs->opened.back(), "bg.PSD");
  EXPECT_EQ(surface->getPixel(CPoint(0, 0)), static_cast<int>(0xFF010203));
}

TEST_F(ImageLoaders, FailsWhenNothingLoads) {
  fs->files["broken.png"] = Bytes{1, 2, 3};
  EXPECT_TRUE(loaders.loadFile(surface, "broken.png"));
  EXPECT_TRUE(loaders.loadFile(surface, "missing"));
  CImageLoaders empty(std::make_shared<fixtures::CMemoryFileFactory>(fs));
  fs->files["bg.png"] = png();
  EXPECT_TRUE(empty.loadFile(surface, "bg.png"));
}

TEST_F(ImageLoaders, LoadAsksEachLoaderInOrder) {
  EXPECT_FALSE(loaders.load(surface, fixtures::memoryFile(fixtures::flatJpeg(2, 2, {1}))));
  EXPECT_EQ(asked, (std::vector<std::string>{"png", "jpg"}));
  EXPECT_TRUE(loaders.load(surface, fixtures::memoryFile(Bytes(10, 0))));
  std::vector<std::string> extensions{"kept"};
  loaders.getExtensions(extensions);
  EXPECT_EQ(extensions, std::vector<std::string>{"kept"});
}

TEST_F(ImageLoaders, RegistersEachLoaderOnceAndRefusesNone) {
  CImageLoaders registry(std::make_shared<fixtures::CMemoryFileFactory>(fs));
  auto loader = std::make_shared<CRecordingLoader>("png", std::make_shared<CPng>(), asked);
  EXPECT_FALSE(registry.addLoader(loader));
  EXPECT_FALSE(registry.addLoader(loader));
  EXPECT_TRUE(registry.addLoader(nullptr));
  EXPECT_TRUE(registry.load(surface, fixtures::memoryFile(Bytes(20, 0))));
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
