/*
 * Tests CPsdLoader, whose load and loadMemory return false on success and true on refusal. Each
 * document starts as a PsdSpec, which fixtures::writePsd turns into bytes; some are then patched
 * by hand into PackBits form. Every document is loaded both from memory and through a memory file,
 * so the two paths are checked against each other. A successful load is compared pixel by pixel as
 * 0xAARRGGBB words, while a refusal must leave a pre-marked surface exactly as it was. The last
 * test bounds the memory that a refused, hugely declared picture may take.
 */
#include "graphics/psd_loader.h"

#include <gtest/gtest.h>

#include "graphics/image_fixtures.h"
#include "graphics/memory_file.h"
#include "graphics/surface_checks.h"
#include "graphics/surface.h"
#include "support/peak_resident.h"

namespace {

using fixtures::Bytes;
using fixtures::PsdSpec;
using fixtures::expectUntouched;
using fixtures::markedSurface;

// One pixel's channel values; a is written only into four-channel documents.
struct Rgba {
  uint8_t r, g, b, a;
};

// Splits pixels into one plane per channel, in pixel order. The first three planes are always
// indexed, so channels must be at least 3 whenever pixels is non-empty.
PsdSpec document(int w, int h, const std::vector<Rgba>& pixels, int channels, int compression) {
  PsdSpec picture;
  picture.width = w;
  picture.height = h;
  picture.channels = channels;
  picture.compression = compression;
  picture.planes.assign(channels, Bytes());
  for (const auto& p : pixels) {
    picture.planes[0].push_back(p.r);
    picture.planes[1].push_back(p.g);
    picture.planes[2].push_back(p.b);
    if (channels == 4) picture.planes[3].push_back(p.a);
  }
  // These are filler sections the loader has to skip; their lengths 10 and 7 are also summed into
  // dataAt in the refusal test.
  picture.imageResources = Bytes(10, 0xEE);
  picture.layerInfo = Bytes(7, 0xDD);
  return picture;
}

// Loads both from memory and through a file; both must agree.
bool load(const Bytes& bytes, const std::shared_ptr<CSurface>& surface) {
  // One loader serves both calls, so anything it keeps from the file load must not change the
  // result of the memory load.
  CPsdLoader loader;
  auto viaFile = std::make_shared<CSurface>();
  const bool fileResult = loader.load(viaFile, fixtures::memoryFile(bytes));
  const bool result = loader.loadMemory(surface, bytes.data(), bytes.size());
  EXPECT_EQ(fileResult, result);
  // Pixels are compared only when both loads succeeded.
  if (!result) {
    EXPECT_EQ(fixtures::pixelWords(*viaFile), fixtures::pixelWords(*surface));
  }
  return result;
}

TEST(PsdLoad, ThreeChannelsLoadOpaqueRawAndPacked) {
  // Runs and literals both, so PackBits uses both packet kinds.
  std::vector<Rgba> pixels;
  std::vector<uint32_t> expected;
  for (int i = 0; i < 6 * 3; ++i) {
    // Rows are six wide: red is 200 across the whole first row and the first half of the second,
    // then climbs by 3, so it gives a repeat packet and then a literal. Blue is always 7.
    const Rgba p{static_cast<uint8_t>(i < 9 ? 200 : i * 3), static_cast<uint8_t>(i * 5), 7, 0};
    pixels.push_back(p);
    // Three channels load as opaque, with alpha 0xFF whatever the a field holds.
    expected.push_back(0xFF000000u | p.r << 16 | p.g << 8 | p.b);
  }
  for (int compression : {0, 1}) {
    SCOPED_TRACE(compression);
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(load(fixtures::writePsd(document(6, 3, pixels, 3, compression)), surface));
    EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_BITS_24);
    EXPECT_EQ(fixtures::pixelWords(*surface), expected);
  }
}

TEST(PsdLoad, FourChannelsTakeTheWhiteMatteOut) {
  const std::vector<Rgba> pixels = {
      {255, 255, 255, 128},  // white stays white
      {128, 128, 128, 128},  // becomes (1, 1, 1)
      {254, 100, 0, 1},      // alpha 1: every colour below 255 becomes 0
      {10, 20, 30, 0},       // alpha 0 keeps its colour
      {10, 20, 30, 255},     // opaque keeps its colour
      {255, 191, 127, 64},   // (c - 255) x 256 / 64 + 255
  };
  // Worked for the second pixel: (128 - 255) x 256 / 128 + 255 = 1. For the last pixel, green
  // gives (191 - 255) x 4 + 255 = -1 and blue gives -257, and both read back as 0.
  const std::vector<uint32_t> expected = {0x80FFFFFF, 0x80010101, 0x01000000, 0x000A141E, 0xFF0A141E, 0x40FF0000};
  for (int compression : {0, 1}) {
    SCOPED_TRACE(compression);
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(load(fixtures::writePsd(document(3, 2, pixels, 4, compression)), surface));
    EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_BITS_32);
    EXPECT_EQ(fixtures::pixelWords(*surface), expected);
  }
}

TEST(PsdLoad, AnAllTransparentAlphaChannelLoadsOpaque) {
  const std::vector<Rgba> pixels = {{1, 2, 3, 0}, {200, 100, 50, 0}};
  auto surface = std::make_shared<CSurface>();
  ASSERT_FALSE(load(fixtures::writePsd(document(2, 1, pixels, 4, 0)), surface));
  // When every alpha byte is zero, the colours load unchanged and alpha is forced to 0xFF.
  EXPECT_EQ(fixtures::pixelWords(*surface), (std::vector<uint32_t>{0xFF010203, 0xFFC86432}));
}

// A 3 x 1 document whose three channel rows are the given PackBits bytes.
Bytes packedDocument(const std::vector<Bytes>& rows, int width = 3) {
  PsdSpec picture;
  picture.width = width;
  picture.height = 1;
  picture.channels = 3;
  Bytes out = fixtures::writePsd(picture);  // header and empty sections, raw
  // With no planes, writePsd ends in the two-byte compression field. That field is cut off and
  // written again as 1 (PackBits), followed by one 16-bit byte count per channel row and then the
  // rows themselves.
  out.resize(out.size() - 2);
  fixtures::putBe16(out, 1);
  for (const auto& r : rows) fixtures::putBe16(out, static_cast<uint32_t>(r.size()));
  for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

TEST(PsdLoad, ADocumentWithoutPixelsLoadsEmpty) {
  for (int compression : {0, 1}) {
    // A zero on either side is a picture without pixels, and it must still load with the declared
    // size.
    for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
      SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(w) + "x" + std::to_string(h));
      auto surface = std::make_shared<CSurface>();
      ASSERT_FALSE(load(fixtures::writePsd(document(w, h, {}, 4, compression)), surface));
      EXPECT_EQ(surface->getWidth(), w);
      EXPECT_EQ(surface->getHeight(), h);
    }
  }
}

TEST(PsdLoad, PackBitsPackets) {
  // Red: a repeat packet; green: a literal; blue: 0x80 is skipped.
  auto surface = std::make_shared<CSurface>();
  // Red 0xFE is -2, giving three copies of 7, and green 0x02 is a three-byte literal. Blue skips
  // 0x80, takes 0x00 as a one-byte literal 9, then 0xFF as two copies of 4.
  ASSERT_FALSE(load(packedDocument({{0xFE, 0x07}, {0x02, 0x01, 0x02, 0x03}, {0x80, 0x00, 0x09, 0xFF, 0x04}}), surface));
  EXPECT_EQ(fixtures::pixelWords(*surface), (std::vector<uint32_t>{0xFF070109, 0xFF070204, 0xFF070304}));
}

TEST(PsdLoad, PackBitsThatDisagreeWithTheWidthStayInsideTheRow) {
  struct Case {
    const char* name;
    std::vector<Bytes> rows;
    std::vector<uint32_t> expected;
  } cases[] = {
      // Unpacks to 128 bytes for a row of 3: the rest is cut off.
      {"repeat longer than the row", {{0x81, 0x05}, {0x02, 1, 2, 3}, {0x02, 1, 2, 3}}, {0xFF050101, 0xFF050202, 0xFF050303}},
      {"literal longer than the row", {{0x7F, 9, 9, 9, 9, 9}, {0x02, 1, 2, 3}, {0x02, 1, 2, 3}}, {0xFF090101, 0xFF090202, 0xFF090303}},
      // Literal header promising more bytes than the row's count holds.
      {"literal cut by the count", {{0x05, 8}, {0x02, 1, 2, 3}, {0x02, 1, 2, 3}}, {0xFF080101, 0xFF000202, 0xFF000303}},
      {"repeat without its byte", {{0xFE}, {0x02, 1, 2, 3}, {0x02, 1, 2, 3}}, {0xFF000101, 0xFF000202, 0xFF000303}},
  };
  // Every case still loads. Output beyond the row's 3 bytes is dropped, and bytes the count does
  // not hold read as 0, as the expected words show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(load(packedDocument(c.rows), surface));
    EXPECT_EQ(fixtures::pixelWords(*surface), c.expected);
  }
}

TEST(PsdLoad, RefusesOtherDocumentsAndDamagedOnesUntouched) {
  const std::vector<Rgba> pixels(4, Rgba{1, 2, 3, 4});
  auto variant = [&](auto change) {
    PsdSpec picture = document(2, 2, pixels, 3, 0);
    change(picture);
    return fixtures::writePsd(picture);
  };
  const Bytes good = fixtures::writePsd(document(2, 2, pixels, 3, 0));
  const Bytes packed = fixtures::writePsd(document(2, 2, pixels, 3, 1));
  // Writing 0x7F at this offset puts a high byte into the first section's length, making it far
  // longer than the file.
  const size_t sectionsAt = 26;
  // The header is 26 bytes. After it come colour mode data (a 4-byte length, empty), image
  // resources (4 + 10), layer info (4 + 7) and the 2-byte compression field, so the pixel data
  // starts at 57.
  const size_t dataAt = sectionsAt + 4 + 0 + 4 + 10 + 4 + 7 + 2;
  // The 2 x 2 packed picture has six row counts, 12 bytes, so cutting at dataAt + 11 leaves the
  // last count one byte short.
  std::vector<std::pair<const char*, Bytes>> cases = {
      {"16 bits per channel", variant([](PsdSpec& s) { s.depth = 16; })},
      {"grey-scale mode", variant([](PsdSpec& s) { s.colourMode = 1; })},
      {"CMYK mode", variant([](PsdSpec& s) { s.colourMode = 4; })},
      {"two channels", variant([](PsdSpec& s) { s.channels = 2; s.planes.resize(2); })},
      {"five channels", variant([](PsdSpec& s) { s.channels = 5; s.planes.push_back(Bytes(4)); s.planes.push_back(Bytes(4)); })},
      {"ZIP compression", variant([](PsdSpec& s) { s.compression = 2; })},
      {"wrong signature", [&] { Bytes b = good; b[0] = '7'; return b; }()},
      {"header only", Bytes(good.begin(), good.begin() + 20)},
      {"section longer than the file", [&] { Bytes b = good; b[sectionsAt] = 0x7F; return b; }()},
      {"raw data short by a byte", Bytes(good.begin(), good.end() - 1)},
      {"count table cut", Bytes(packed.begin(), packed.begin() + static_cast<long>(dataAt + 11))},
      {"counts past the data", Bytes(packed.begin(), packed.end() - 1)},
      // Two bytes fill at most 128 of a row; rows without them cannot fill
      // the picture the header declares.
      {"rows without packed data", packedDocument({{}, {}, {}})},
      {"rows too short to fill it", packedDocument({{0x81, 1}, {0x81, 2}, {0x81}}, 129)},
      {"wider than any surface", variant([](PsdSpec& s) { s.width = 100000; s.planes.assign(3, Bytes()); })},
      {"more pixels than allowed", variant([](PsdSpec& s) { s.width = 16384; s.height = 16384; s.planes.assign(3, Bytes()); })},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto surface = markedSurface();
    CPsdLoader loader;
    // A refusal returns true from both entry points, and the marked 3 x 2 8-bit surface must be
    // unchanged after each one.
    EXPECT_TRUE(loader.loadMemory(surface, bytes.data(), bytes.size()));
    expectUntouched(*surface);
    EXPECT_TRUE(loader.load(surface, fixtures::memoryFile(bytes)));
    expectUntouched(*surface);
  }
  CPsdLoader loader;
  // A null surface is refused even with a good document.
  EXPECT_TRUE(loader.loadMemory(nullptr, good.data(), good.size()));
  std::vector<std::string> extensions;
  loader.getExtensions(extensions);
  EXPECT_EQ(extensions, (std::vector<std::string>{"psd", "PSD"}));
}

// 49 kB that declare 8192 x 8192 (a 256 MB surface): the count table is all
// there, every row of it empty.
TEST(PsdLoad, ASmallFileDeclaringAHugePictureIsRefusedWithoutTakingItsMemory) {
  PsdSpec picture;
  picture.width = picture.height = 8192;
  picture.channels = 3;
  Bytes bytes = fixtures::writePsd(picture);  // header and empty sections; raw, no pixels
  // As in packedDocument, the compression word becomes 1. The 3 x 8192 zero counts that follow
  // (49152 bytes) declare every row empty, a case the refusal test shows is refused.
  bytes.resize(bytes.size() - 2);
  fixtures::putBe16(bytes, 1);
  bytes.resize(bytes.size() + 3 * 8192 * 2, 0);
  ASSERT_LT(bytes.size(), 50000u);
  // The measure is the peak resident size, so it must be reset first; where it cannot be reset,
  // the test is skipped rather than measured against an older peak.
  if (!resetPeakResident()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  const long before = peakResident();
  auto surface = markedSurface();
  CPsdLoader loader;
  EXPECT_TRUE(loader.loadMemory(surface, bytes.data(), bytes.size()));
  EXPECT_TRUE(loader.load(surface, fixtures::memoryFile(bytes)));
  // Growth must stay below 50 * 1024 in peakResident's units, which the message labels kB. That is
  // far under the 256 MB a surface of the declared size would need.
  EXPECT_LT(peakResident() - before, 50 * 1024) << "kB";
  expectUntouched(*surface);
}

}  // namespace
