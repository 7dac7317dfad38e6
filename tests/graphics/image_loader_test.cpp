#include "graphics/image_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "foundation/pack_file.h"
#include "graphics/image_fixtures.h"
#include "graphics/jpg.h"
#include "graphics/memory_file.h"
#include "graphics/png.h"
#include "graphics/psd_loader.h"
#include "graphics/surface.h"
#include "support/pack_fixture.h"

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
  std::optional<CImageHeader> readHeader(CFile& file) override { return inner_->readHeader(file); }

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

// Files of other kinds named as pictures (a film, an archive, text, one
// that starts like a JPEG and goes on as something else): every loader
// looks at the signature and the header behind it first, so the whole
// search, under the name and with each extension appended, reads a few
// bytes of a large file, not the file.
TEST_F(ImageLoaders, AFileOfAnotherKindIsRefusedHavingReadOnlyItsFirstBytes) {
  constexpr size_t kLarge = 4 << 20;
  auto large = [&](Bytes start) {
    Bytes bytes(kLarge);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::copy(start.begin(), start.end(), bytes.begin());
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"film.mpg", large({0, 0, 1, 0xBA})},
      {"archive.png", large({'p', 'f', '8'})},
      {"film.jpg", large({0x1A, 0x45, 0xDF, 0xA3})},
      // The start of a JPEG, then no marker for megabytes.
      {"broken.jpg", large({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0})},
      // The start of a JPEG, then nothing but fill bytes.
      {"filled.jpg", [&] {
         Bytes bytes(kLarge, 0xFF);
         bytes[1] = 0xD8;
         return bytes;
       }()},
      // The start of a PNG whose first chunk is no image header.
      {"broken.png", large({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'D', 'A', 'T'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs->files.clear();
    fs->files[c.name] = c.bytes;
    fs->bytesRead = 0;
    EXPECT_TRUE(loaders.loadFile(surface, c.name));
    EXPECT_LT(fs->bytesRead, 128u * 1024) << "bytes read of " << kLarge;
  }
}

// The header of each kind tells the size and pixel width of what a load
// makes, found as loadFile finds the file, reading only the header: a
// JPEG's frame header is found past a large comment by seeking over it.
TEST_F(ImageLoaders, HeadersTellWhatALoadWouldMakeFromTheirFirstBytes) {
  fixtures::PngPicture rgb;
  rgb.width = 5;
  rgb.height = 3;
  rgb.samples.assign(5 * 3 * 3, 7);
  Bytes commented = fixtures::flatJpeg(9, 7, {1, 2, 3});
  Bytes comment{0xFF, 0xFE, 0xFF, 0xFF};
  comment.resize(comment.size() + 0xFFFD, 'c');
  commented.insert(commented.begin() + 2, comment.begin(), comment.end());
  fs->files["grey.png"] = png();
  fs->files["rgb.png"] = fixtures::encodePng(rgb);
  fs->files["photo.jpg"] = commented;
  fs->files["grey.jpg"] = fixtures::flatJpeg(6, 2, {9});
  fs->files["doc.PSD"] = fixtures::writePsd([] {
    fixtures::PsdSpec s;
    s.width = 2;
    s.height = 1;
    s.planes = {{1, 1}, {2, 2}, {3, 3}};
    return s;
  }());
  fs->files["photo.png"] = fixtures::flatJpeg(4, 4, {9, 9, 9});
  fs->files["notes.txt"] = Bytes{'n', 'o', 't', 'e', 's'};
  // Megabytes of something else.
  fs->files["film.mpg"] = Bytes(4 << 20, 0xFF);
  // A JPEG frame header of 16384 x 16384: more pixels than any loader takes.
  fs->files["vast.jpg"] = Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x40, 0, 0x40, 0, 1, 1, 0x11, 0};
  struct Case {
    const char* name;
    std::optional<CImageHeader> header;
  };
  const Case cases[] = {
      {"grey.png", CImageHeader{3, 2, 1}}, {"rgb.png", CImageHeader{5, 3, 4}},   {"photo.jpg", CImageHeader{9, 7, 4}},
      {"grey.jpg", CImageHeader{6, 2, 1}}, {"doc", CImageHeader{2, 1, 4}},        {"photo.png", CImageHeader{4, 4, 4}},
      {"notes.txt", std::nullopt},         {"missing.png", std::nullopt},         {"vast.jpg", std::nullopt},
      {"film.mpg", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs->bytesRead = 0;
    const std::optional<CImageHeader> header = loaders.findPicture(c.name);
    ASSERT_EQ(c.header.has_value(), header.has_value());
    EXPECT_LT(fs->bytesRead, 1024u);
    if (!header) continue;
    EXPECT_EQ(c.header->width, header->width);
    EXPECT_EQ(c.header->height, header->height);
    EXPECT_EQ(c.header->bytesPerPixel, header->bytesPerPixel);
    // What the load makes agrees.
    ASSERT_FALSE(loaders.loadFile(surface, c.name));
    EXPECT_EQ(header->width, surface->getWidth());
    EXPECT_EQ(header->height, surface->getHeight());
    EXPECT_EQ(header->bytes(), surface->getByteSize());
  }
}


// A file whose header declares a picture far larger than the file could
// fill is refused by the load; the header alone must not count it as a
// picture either, or a save slot that names it is sized (and refused) by
// memory the game never takes. The search then goes on as the load's does,
// to the next file the name finds.
TEST_F(ImageLoaders, AHeaderThatClaimsMoreThanItsFileHoldsFindsNoPicture) {
  const auto be32 = [](Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  };
  // A PNG chunk with its check value, computed bit by bit (CRC-32, 0xEDB88320).
  const auto chunk = [&](Bytes& b, const char* type, const Bytes& data) {
    be32(b, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : body) {
      crc ^= byte;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    b.insert(b.end(), body.begin(), body.end());
    be32(b, ~crc);
  };
  const auto pngOf = [&](uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, const Bytes& idat) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
    chunk(b, "IHDR", ihdr);
    chunk(b, "IDAT", idat);
    chunk(b, "IEND", {});
    return b;
  };
  // Empty sections, then the compression word and `data`.
  const auto psdOf = [&](uint32_t width, uint32_t height, uint8_t compression, const Bytes& data) {
    Bytes b{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    be32(b, height);
    be32(b, width);
    b.insert(b.end(), {0, 8, 0, 3});
    for (int section = 0; section < 3; ++section) be32(b, 0);
    b.insert(b.end(), {0, compression});
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  // Deflate data of one empty stored block: a few bytes for 4096 rows.
  const Bytes idat{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01};
  fs->files["short.png"] = pngOf(4096, 4096, 8, PNG_COLOR_TYPE_RGB_ALPHA, idat);
  // Colour at four bits a sample: no such PNG.
  fs->files["depth.png"] = pngOf(1, 1, 4, PNG_COLOR_TYPE_RGB, idat);
  fs->files["raw.psd"] = psdOf(4096, 4096, 0, Bytes(64, 0));
  // The row counts of a packed picture, every row empty.
  fs->files["packed.psd"] = psdOf(4096, 4096, 1, Bytes(2 * 3 * 4096, 0));
  fs->files["bg.png"] = fs->files["short.png"];
  fs->files["bg.jpg"] = fixtures::flatJpeg(6, 2, {9});
  struct Case {
    const char* name;
    std::optional<CImageHeader> header;
  };
  const Case cases[] = {
      {"short.png", std::nullopt}, {"depth.png", std::nullopt},         {"raw.psd", std::nullopt},
      {"packed.psd", std::nullopt}, {"bg", CImageHeader{6, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs->bytesRead = 0;
    const std::optional<CImageHeader> header = loaders.findPicture(c.name);
    EXPECT_LT(fs->bytesRead, 1024u);
    const bool loadFailed = loaders.loadFile(surface, c.name);
    EXPECT_EQ(c.header.has_value(), header.has_value());
    EXPECT_EQ(loadFailed, !header.has_value());
    if (!header || !c.header) continue;
    EXPECT_EQ(c.header->width, header->width);
    EXPECT_EQ(c.header->height, header->height);
    EXPECT_EQ(header->bytes(), surface->getByteSize());
  }
}

// A picture that cannot be loaded is looked up once: asking afterwards
// whether it was one larger than any picture may be (to tell the author
// why) is answered from what the failed load saw, the same answer a search
// of its own gives, without opening any name again. A second question, or
// one about another name, searches as before.
TEST_F(ImageLoaders, WhyAPictureFailedIsAnsweredWithoutLookingItUpAgain) {
  fixtures::PngPicture wide;
  wide.width = 17000;
  wide.height = 2;
  wide.colorType = PNG_COLOR_TYPE_GRAY;
  wide.samples.assign(static_cast<size_t>(wide.width) * wide.height, 7);
  fs->files["wide.png"] = fixtures::encodePng(wide);
  fs->files["not-a-picture.png"] = Bytes{'h', 'e', 'l', 'l', 'o'};
  // The missing name tried as it is and with each known extension appended.
  const std::vector<std::string> missingTries = {"gone",     "gone.png", "gone.PNG", "gone.jpg", "gone.jpeg",
                                                  "gone.JPG", "gone.JPEG", "gone.psd", "gone.PSD"};
  struct Case {
    const char* name;
    int oversizeWidth;  // 0: none
  } cases[] = {{"gone", 0}, {"wide.png", 17000}, {"not-a-picture.png", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs->opened.clear();
    EXPECT_TRUE(loaders.loadFile(surface, c.name));
    const std::vector<std::string> tried = fs->opened;
    if (std::string(c.name) == "gone") {
      EXPECT_EQ(missingTries, tried);
    }
    const std::optional<CImageHeader> why = loaders.findOversizePicture(c.name);
    EXPECT_EQ(tried, fs->opened) << "the name was looked up again";
    EXPECT_EQ(c.oversizeWidth, why ? why->width : 0);
    // Asked again, it searches (up to the first file too large): the same
    // answer.
    fs->opened.clear();
    const std::optional<CImageHeader> again = loaders.findOversizePicture(c.name);
    EXPECT_EQ(std::vector<std::string>(tried.begin(), tried.begin() + std::min(fs->opened.size(), tried.size())),
              fs->opened);
    EXPECT_FALSE(fs->opened.empty());
    EXPECT_EQ(c.oversizeWidth, again ? again->width : 0);
  }
  // A question about another name than the failed load's is searched too.
  EXPECT_TRUE(loaders.loadFile(surface, "gone"));
  fs->opened.clear();
  const std::optional<CImageHeader> other = loaders.findOversizePicture("wide.png");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(17000, other->width);
  EXPECT_FALSE(fs->opened.empty());
}

// The game's own files, with every name the loaders open counted.
class CCountingPackFile : public COrvendaPackFile {
 public:
  explicit CCountingPackFile(std::vector<std::string>& opened) : opened_(opened) {}
  bool open(const std::string& name) override {
    opened_.push_back(name);
    return COrvendaPackFile::open(name);
  }

 private:
  std::vector<std::string>& opened_;
};

class CCountingPackFileFactory : public COrvendaPackFileFactory {
 public:
  std::shared_ptr<CFile> create() override { return std::make_shared<CCountingPackFile>(opened); }
  std::vector<std::string> opened;
};

class GamePictures : public GameFolderTest {};

TEST_F(GamePictures, APictureTheGameLacksIsAnsweredFromMemoryUntilItIsPutInPlace) {
  namespace fs = std::filesystem;
  fs::create_directories(m_dir / "images");
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const fs::path& folder : {fs::path(m_dir.path()), fs::path(m_dir / "images")}) fs::last_write_time(folder, past);
  auto factory = std::make_shared<CCountingPackFileFactory>();
  CImageLoaders loaders(factory);
  ASSERT_FALSE(loaders.addLoader(std::make_shared<CPng>()));
  ASSERT_FALSE(loaders.addLoader(std::make_shared<CJpg>()));
  auto surface = std::make_shared<CSurface>();
  // The first miss looks for every form of the name.
  EXPECT_TRUE(loaders.loadFile(surface, "images/room"));
  EXPECT_EQ(factory->opened, (std::vector<std::string>{"images/room", "images/room.png", "images/room.PNG",
                                                       "images/room.jpg", "images/room.jpeg", "images/room.JPG",
                                                       "images/room.JPEG"}));
  // Every later one, for loading or for its header, opens nothing.
  for (int turn = 0; turn < 3; ++turn) {
    factory->opened.clear();
    EXPECT_TRUE(loaders.loadFile(surface, "images/room"));
    EXPECT_FALSE(loaders.findPicture("images/room").has_value());
    EXPECT_FALSE(loaders.findOversizePicture("images/room").has_value());
    EXPECT_EQ(factory->opened, std::vector<std::string>{}) << "turn " << turn;
  }
  // A file there that no loader takes is read on every turn.
  write("images/broken.png", "not a picture");
  for (const fs::path& folder : {fs::path(m_dir.path()), fs::path(m_dir / "images")}) fs::last_write_time(folder, past);
  for (int turn = 0; turn < 2; ++turn) {
    factory->opened.clear();
    EXPECT_TRUE(loaders.loadFile(surface, "images/broken.png"));
    EXPECT_FALSE(factory->opened.empty()) << "turn " << turn;
  }
  // The picture put in place loads at once.
  fixtures::PngPicture room;
  room.width = 2;
  room.height = 1;
  room.colorType = PNG_COLOR_TYPE_GRAY;
  room.samples = {1, 2};
  const Bytes bytes = fixtures::encodePng(room);
  write("images/room.png", std::string(bytes.begin(), bytes.end()));
  EXPECT_FALSE(loaders.loadFile(surface, "images/room"));
  EXPECT_EQ(surface->getWidth(), 2);
}

}  // namespace

// The size a header declares, however large, for the message about a
// picture over the bound; a header cut short or of another kind declares
// none, and nothing past the file's end is read.
TEST(DeclaredImageSize, Table) {
  using Bytes = std::vector<uint8_t>;
  const auto be32 = [](uint32_t v) {
    return Bytes{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                 static_cast<uint8_t>(v)};
  };
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const Bytes png = join({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, be32(13), {'I', 'H', 'D', 'R'}, be32(17000),
                          be32(64), {8, 2, 0, 0, 0}});
  // "8BPS", version 1, six reserved bytes, three channels, height, width, depth and mode.
  const Bytes psd = join({{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3}, be32(40000), be32(20), {0, 8, 0, 3}});
  // SOI, an APP0 segment of 16 bytes, then SOF0 with height 300, width 20000.
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
  jpeg.resize(jpeg.size() + 14, 0);
  jpeg = join({jpeg, {0xFF, 0xC0, 0, 17, 8, 0x01, 0x2C, 0x4E, 0x20, 3}});
  struct Case {
    const char* label;
    Bytes bytes;
    int width, height;  // -1: none declared
  };
  const std::vector<Case> cases = {
      {"PNG", png, 17000, 64},
      {"PNG cut in its header", Bytes(png.begin(), png.begin() + 20), -1, -1},
      {"PSD", psd, 20, 40000},
      {"JPEG, its frame after another segment", jpeg, 20000, 300},
      {"JPEG cut before its frame", Bytes(jpeg.begin(), jpeg.begin() + 24), -1, -1},
      {"JPEG whose segment length points past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0, 0, 0, 0, 0}, -1, -1},
      {"no picture", Bytes{'h', 'e', 'l', 'l', 'o'}, -1, -1},
  };
  for (const Case& c : cases) {
    const std::optional<CImageHeader> size = readDeclaredImageSize(*fixtures::memoryFile(c.bytes));
    if (c.width < 0) {
      EXPECT_FALSE(size.has_value()) << c.label;
    } else {
      ASSERT_TRUE(size.has_value()) << c.label;
      EXPECT_EQ(c.width, size->width) << c.label;
      EXPECT_EQ(c.height, size->height) << c.label;
    }
  }
}
