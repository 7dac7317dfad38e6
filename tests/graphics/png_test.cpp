/*
 * Tests the CPng reader and writer. Each load goes through both loadMemory and load on an
 * in-memory file, and every entry point returns false on success and true on failure. Decoding
 * tests build files with fixtures::encodePng from PngPicture descriptions and compare the
 * surface's pixel bits and packed pixel words per colour type. Text tests check that tEXt, zTXt
 * and iTXt all land in the key-sorted TextMap. Damaged files are made by flipping bytes or
 * splicing chunks with headerOnly and withChunkAfterHeader, using zlib's crc32. Save tests decode
 * the writer's PngOutputBuffer with fixtures::decodePng and also load it back.
 */
#include "graphics/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "graphics/image_fixtures.h"
#include "graphics/memory_file.h"
#include "graphics/surface_checks.h"
#include "graphics/surface.h"

namespace {

using fixtures::Bytes;
using fixtures::PngPicture;

// One table row holds three things. The first is the picture to encode. The second is the pixel
// format the loaded surface must report. The third is the pixel words fixtures::pixelWords must
// return, in row-major order.
struct DecodeCase {
  const char* name;
  PngPicture picture;
  ISurface::PIXEL_BITS bits;
  std::vector<uint32_t> expected;  // 0xAARRGGBB, or the grey byte
};

// Sets only size, colour type, depth and samples. Transparency, palette, text and interlacing keep
// PngPicture's defaults and are set by the cases that need them.
PngPicture picture(int w, int h, int colorType, int depth, std::vector<uint16_t> samples) {
  PngPicture s;
  s.width = w;
  s.height = h;
  s.colorType = colorType;
  s.bitDepth = depth;
  s.samples = std::move(samples);
  return s;
}

std::vector<DecodeCase> decodeCases() {
  std::vector<DecodeCase> cases;
  // Depth scaling stretches 1-bit samples so that 1 comes back as 255.
  cases.push_back({"grey 1-bit expands to 0 and 255", picture(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0, 1, 0}),
                   ISurface::PIXEL_BITS_8, {0, 255, 0}});
  // A 4-bit sample is multiplied by 17: 15 becomes 255 and 1 becomes 17.
  cases.push_back({"grey 4-bit scales", picture(2, 1, PNG_COLOR_TYPE_GRAY, 4, {15, 1}), ISurface::PIXEL_BITS_8,
                   {255, 17}});
  // Only the top byte of a 16-bit sample survives: 0x1234 becomes 0x12 and 0xFF00 becomes 0xFF.
  cases.push_back({"grey 16-bit keeps the high byte", picture(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x1234, 0xFF00}),
                   ISurface::PIXEL_BITS_8, {0x12, 0xFF}});
  {
    PngPicture s = picture(2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 9});
    s.greyOrRgbTransparency = true;
    s.transparentColour.gray = 7;
    // The tRNS grey matches the first pixel, yet the surface stays 8-bit and both values come back
    // unchanged.
    cases.push_back({"grey tRNS is ignored", s, ISurface::PIXEL_BITS_8, {7, 9}});
  }
  // Each word reads alpha, red, green, blue from the top byte down, so samples 1, 2, 3 give
  // 0xFF010203.
  cases.push_back({"RGB gets an opaque filler in BGRA order", picture(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 250, 251, 252}),
                   ISurface::PIXEL_BITS_24, {0xFF010203, 0xFFFAFBFC}});
  {
    PngPicture s = picture(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3});
    s.greyOrRgbTransparency = true;
    s.transparentColour.red = 1;
    s.transparentColour.green = 2;
    s.transparentColour.blue = 3;
    cases.push_back({"RGB tRNS is ignored", s, ISurface::PIXEL_BITS_24, {0xFF010203}});
  }
  // The high bytes 0xAB, 0xCD and 0x01 form the colour; the low bytes are dropped.
  cases.push_back({"RGB 16-bit", picture(1, 1, PNG_COLOR_TYPE_RGB, 16, {0xAB00, 0xCDFF, 0x0101}), ISurface::PIXEL_BITS_24,
                   {0xFFABCD01}});
  {
    PngPicture s = picture(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0, 1, 2, 1});
    s.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    cases.push_back({"palette without tRNS is opaque 24-bit", s, ISurface::PIXEL_BITS_24,
                     {0xFF0A141E, 0xFF28323C, 0xFF46505A, 0xFF28323C}});
    // tRNS gives alpha only to indices 0 and 1 (0 and 128). Index 2 has no entry, so it comes back
    // as 0xFF, and the surface switches to 32-bit.
    s.paletteAlpha = {0, 128};
    cases.push_back({"palette with tRNS gets alpha", s, ISurface::PIXEL_BITS_32,
                     {0x000A141E, 0x8028323C, 0xFF46505A, 0x8028323C}});
  }
  // Grey 9 with alpha 200 becomes 0xC8 over 09 09 09, with the grey copied into all three colour
  // bytes.
  cases.push_back({"grey and alpha becomes colour", picture(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 200, 255, 0}),
                   ISurface::PIXEL_BITS_32, {0xC8090909, 0x00FFFFFF}});
  cases.push_back({"grey and alpha 16-bit", picture(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x4000, 0x8000}),
                   ISurface::PIXEL_BITS_32, {0x80404040}});
  cases.push_back({"RGBA", picture(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8}), ISurface::PIXEL_BITS_32,
                   {0x04010203, 0x08050607}});
  cases.push_back({"RGBA 16-bit", picture(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x1100, 0x2200, 0x3300, 0x4400}),
                   ISurface::PIXEL_BITS_32, {0x44112233}});
  {
    std::vector<uint16_t> samples;
    std::vector<uint32_t> expected;
    for (int i = 0; i < 9 * 9; ++i) {
      samples.insert(samples.end(), {uint16_t(i), uint16_t(2 * i), uint16_t(255 - i), uint16_t(i + 100)});
      // The samples are R = i, G = 2i, B = 255 − i and A = i + 100. All stay within 0..255 for i
      // up to 80, so no masking is needed.
      expected.push_back(uint32_t(i + 100) << 24 | uint32_t(i) << 16 | uint32_t(2 * i) << 8 | uint32_t(255 - i));
    }
    // At 9x9 every one of the seven Adam7 passes holds at least one pixel, so the whole
    // deinterlacing path is checked.
    PngPicture s = picture(9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, samples);
    s.interlaced = true;
    cases.push_back({"interlaced", s, ISurface::PIXEL_BITS_32, expected});
  }
  return cases;
}

TEST(PngLoad, DecodesEveryColourTypeWithItsTransformation) {
  for (const auto& c : decodeCases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = fixtures::encodePng(c.picture);
    auto surface = std::make_shared<CSurface>();
    CPng png;
    // A false return means success, here and for every load and save below.
    ASSERT_FALSE(png.loadMemory(surface, file.data(), file.size()));
    EXPECT_EQ(surface->getWidth(), c.picture.width);
    EXPECT_EQ(surface->getHeight(), c.picture.height);
    EXPECT_EQ(surface->getPixelBits(), c.bits);
    EXPECT_EQ(fixtures::pixelWords(*surface), c.expected);
    // The same through an open file, positioned anywhere.
    auto file2 = fixtures::memoryFile(file);
    // Starting five bytes into the file, load must still succeed and give the same pixels.
    ASSERT_FALSE(file2->seek(5, 0));
    auto surface2 = std::make_shared<CSurface>();
    ASSERT_FALSE(png.load(surface2, file2));
    EXPECT_EQ(fixtures::pixelWords(*surface2), c.expected);
  }
}

TEST(PngLoad, WithoutSurfaceReadsOnlyTheTextChunks) {
  PngPicture s = picture(1, 1, PNG_COLOR_TYPE_GRAY, 8, {5});
  // "Title" appears twice. The map keeps the later value, "second", and keys compare in sorted
  // order.
  s.texts = {{"Title", "first"}, {"Author", "me"}, {"Title", "second"}};
  const Bytes file = fixtures::encodePng(s);
  CPng png;
  // A null surface is accepted and still reports success, with only the text chunks read.
  ASSERT_FALSE(png.loadMemory(nullptr, file.data(), file.size()));
  EXPECT_EQ(png.getTextMap(), (CPng::TextMap{{"Author", "me"}, {"Title", "second"}}));

  // A later read replaces the text map.
  const Bytes plain = fixtures::encodePng(picture(1, 1, PNG_COLOR_TYPE_GRAY, 8, {5}));
  auto surface = std::make_shared<CSurface>();
  ASSERT_FALSE(png.loadMemory(surface, plain.data(), plain.size()));
  // The second file has no text chunks, so the empty map shows that a load replaces the earlier
  // map rather than merging into it.
  EXPECT_TRUE(png.getTextMap().empty());
}

// zlib's crc32 started from 0 gives the PNG chunk CRC, taken over the type and data but not the
// length.
uint32_t crcOf(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n))); }

// A PNG whose IHDR claims the given size, followed by no image data.
Bytes headerOnly(uint32_t width, uint32_t height) {
  Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes chunk{'I', 'H', 'D', 'R'};
  fixtures::putBe32(chunk, width);
  fixtures::putBe32(chunk, height);
  // These are the remaining IHDR fields: bit depth 8, colour type 6 (RGBA), then compression,
  // filter and interlace methods 0. The type, two sizes and five bytes make 4+4+5 = 13 data bytes,
  // which matches the length written next.
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  fixtures::putBe32(out, 13);
  out.insert(out.end(), chunk.begin(), chunk.end());
  // No IDAT or IEND follows this chunk.
  fixtures::putBe32(out, crcOf(chunk.data(), chunk.size()));
  return out;
}

TEST(PngLoad, RefusesDamagedAndHostileFiles) {
  // A 4x4 RGB picture at three samples per pixel needs 48 samples.
  const Bytes good = fixtures::encodePng(picture(4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint16_t>(48, 7)));
  std::vector<std::pair<const char*, Bytes>> cases;
  {
    Bytes b = good;
    // Offset 12 is the first byte of the first chunk's type: 8 signature bytes plus its 4-byte
    // length.
    b[12] = 'X';  // first chunk is not IHDR
    cases.push_back({"first chunk not IHDR", b});
  }
  // IEND takes the last 12 bytes, so cutting 20 drops it along with the 8 bytes before it.
  cases.push_back({"truncated inside the image data", Bytes(good.begin(), good.end() - 20)});
  {
    Bytes b = good;
    b[good.size() - 20] ^= 0x55;  // inside IDAT: bad CRC
    cases.push_back({"bad CRC", b});
  }
  {
    Bytes b = good;
    b.back() ^= 0x01;  // the IEND chunk's CRC: the error comes after every row was read
    cases.push_back({"bad CRC after the image data", b});
  }
  cases.push_back({"only a signature", Bytes(good.begin(), good.begin() + 8)});
  cases.push_back({"wider than any surface", headerOnly(100000, 1)});
  // 16384 × 16384 is 268,435,456 pixels, and the header alone must be enough to refuse the file.
  cases.push_back({"more pixels than allowed", headerOnly(16384, 16384)});
  // A JPEG stream does not start with the PNG signature.
  cases.push_back({"a JPEG", fixtures::flatJpeg(2, 2, {1, 2, 3})});
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto surface = std::make_shared<CSurface>();
    CPng png;
    // Both entry points must report failure for every damaged file.
    EXPECT_TRUE(png.loadMemory(surface, bytes.data(), bytes.size()));
    EXPECT_TRUE(png.load(surface, fixtures::memoryFile(bytes)));
  }
}

// The file with `chunk` (type and data, length and CRC added here) placed
// right after IHDR.
// GCC 12 at -O3 sees a copy into a vector's fresh storage as writing into a
// region of size 0 (GCC bug 107852, -Wstringop-overflow on vector::insert).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
Bytes withChunkAfterHeader(Bytes file, const std::string& type, const Bytes& data,
                           uint32_t declaredLength = UINT32_MAX) {
  Bytes chunk;
  // UINT32_MAX means "use the real size". Any other value lets a case declare a length that
  // disagrees with the bytes supplied, while the CRC still covers the real type and data.
  fixtures::putBe32(chunk, declaredLength == UINT32_MAX ? static_cast<uint32_t>(data.size()) : declaredLength);
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  chunk.insert(chunk.end(), body.begin(), body.end());
  fixtures::putBe32(chunk, crcOf(body.data(), body.size()));
  // Each call inserts at the same offset, so the chunk added last ends up first after IHDR.
  file.insert(file.begin() + 33, chunk.begin(), chunk.end());  // signature 8 + IHDR 25
  return file;
}
#pragma GCC diagnostic pop

Bytes latin(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes deflated(const std::string& text) {
  // compressBound is the largest size compress can produce. compress writes the actual length back
  // into size, and resize keeps exactly that much.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes out(size);
  compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

// A 9x9 interlaced RGB picture whose tEXt chunk declares 0x6300000A bytes:
// found by fuzzing, it made libpng allocate 1.6 GB before reading a byte.
const Bytes kHugeTextChunk = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x09, 0x00, 0x00, 0x00, 0x09, 0x08, 0x02, 0x00, 0x00, 0x01, 0x18, 0xf4, 0xa1, 0xd1, 0x63, 0x00, 0x00, 0x0a, 0x74,
    0x45, 0x58, 0x74, 0x54, 0x69, 0x74, 0x6c, 0x65, 0x00, 0x73, 0x65, 0x65, 0x64, 0xef, 0x9f, 0x60, 0x67, 0x00, 0x00,
    0x00, 0x95, 0x49, 0x44, 0x41, 0x54, 0x18, 0xf1, 0xff, 0xff, 0xdc, 0xf3, 0xff, 0xff, 0x00, 0x58, 0x74, 0xbf, 0x54};

TEST(PngLoad, RefusesWhatTheFileCannotHoldBeforeAllocatingIt) {
  const Bytes good = fixtures::encodePng(picture(4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint16_t>(48, 7)));
  std::vector<std::pair<const char*, Bytes>> cases;
  cases.push_back({"text chunk declaring 1.6 GB", kHugeTextChunk});
  // 1 << 30 bytes are declared against three real ones.
  cases.push_back({"private chunk longer than the file", withChunkAfterHeader(good, "prVt", latin("abc"), 1u << 30)});
  // The zTXt body holds only the keyword "k", yet declares 0x7FFFFFF0 bytes.
  cases.push_back({"compressed text longer than the file",
                   withChunkAfterHeader(good, "zTXt", latin("k"), 0x7FFFFFF0)});
  // Real bytes this time, but more than any text chunk needs.
  cases.push_back({"text chunk above the cap",
                   withChunkAfterHeader(good, "tEXt", Bytes(8 * 1024 * 1024 + 1, 'x'))});
  {
    // A header promising 16384x4096 pixels with a few bytes of image data:
    // no compression could fill the rows from them.
    Bytes b = headerOnly(16384, 4096);
    // The four type bytes are followed by an eight-byte zlib stream. The length written below
    // excludes the type, hence size() − 4.
    const Bytes idat = {'I', 'D', 'A', 'T', 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    fixtures::putBe32(b, static_cast<uint32_t>(idat.size() - 4));
    b.insert(b.end(), idat.begin(), idat.end());
    fixtures::putBe32(b, crcOf(idat.data(), idat.size()));
    // 16384 × 4096 is 67,108,864 pixels against eight bytes of compressed data.
    cases.push_back({"image data far too short for the header", b});
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    CPng png;
    // Each entry point gets a fresh marked surface, which fixtures::expectUntouched checks after
    // the refused load.
    auto surface = fixtures::markedSurface();
    EXPECT_TRUE(png.loadMemory(surface, bytes.data(), bytes.size()));
    fixtures::expectUntouched(*surface);
    auto fromFile = fixtures::markedSurface();
    EXPECT_TRUE(png.load(fromFile, fixtures::memoryFile(bytes)));
    fixtures::expectUntouched(*fromFile);
  }
  // The header-only read refuses the same chunks.
  CPng png;
  // With a null surface only the chunks are handled, and the oversized tEXt must still make the
  // load fail.
  EXPECT_TRUE(png.loadMemory(nullptr, kHugeTextChunk.data(), kHugeTextChunk.size()));
}

TEST(PngLoad, KeepsEveryKindOfTextAndSkipsOtherAncillaryChunks) {
  // Two palette entries, with one tRNS alpha (77) that covers index 0 only.
  PngPicture s = picture(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1});
  s.palette = {{10, 20, 30}, {40, 50, 60}};
  s.paletteAlpha = {77};
  s.texts = {{"Title", "plain"}};
  Bytes file = fixtures::encodePng(s);
  Bytes ztxt = latin("Comment");
  // These bytes are the keyword terminator and compression method 0; the deflated text follows.
  ztxt.insert(ztxt.end(), {0, 0});
  const Bytes packed = deflated("compressed text");
  ztxt.insert(ztxt.end(), packed.begin(), packed.end());
  Bytes itxt = latin("Author");
  // These bytes are, in order: the keyword terminator, compression flag 0, method 0, the language
  // tag "en" with its terminator, and the terminator of an empty translated keyword. The UTF-8
  // text follows uncompressed.
  itxt.insert(itxt.end(), {0, 0, 0, 'e', 'n', 0, 0});
  const std::string author = "\xE4\xBD\x9C\xE8\x80\x85";  // UTF-8, kept as bytes
  itxt.insert(itxt.end(), author.begin(), author.end());
  file = withChunkAfterHeader(file, "zTXt", ztxt);
  file = withChunkAfterHeader(file, "iTXt", itxt);
  file = withChunkAfterHeader(file, "gAMA", {0, 0, 0xB1, 0x8F});
  file = withChunkAfterHeader(file, "pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1});
  // Inserted last, this 100000-byte private chunk sits first after IHDR and must be skipped before
  // the text chunks behind it are read.
  file = withChunkAfterHeader(file, "prVt", Bytes(100000, 0xEE));

  CPng png;
  auto surface = std::make_shared<CSurface>();
  ASSERT_FALSE(png.loadMemory(surface, file.data(), file.size()));
  EXPECT_EQ(png.getTextMap(),
            (CPng::TextMap{{"Author", author}, {"Comment", "compressed text"}, {"Title", "plain"}}));
  EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_BITS_32);
  // Index 0 takes tRNS alpha 77 = 0x4D; index 1 has no entry and is opaque.
  EXPECT_EQ(fixtures::pixelWords(*surface), (std::vector<uint32_t>{0x4D0A141E, 0xFF28323C}));
  CPng headerOnlyReader;
  // A second reader given a null surface must collect the same text.
  ASSERT_FALSE(headerOnlyReader.loadMemory(nullptr, file.data(), file.size()));
  EXPECT_EQ(headerOnlyReader.getTextMap(), png.getTextMap());
}

// Fills each row's w × bytes-per-pixel bytes with seed + 31y + 7i, wrapped to a byte. Seed 11
// gives 11, 18, 25… on row 0. create returns false on success.
std::shared_ptr<CSurface> makeSurface(int w, int h, ISurface::PIXEL_BITS bits, uint8_t seed) {
  auto s = std::make_shared<CSurface>();
  EXPECT_FALSE(s->create(w, h, bits, 0));
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * s->getBytesPerPixel(); ++i) s->getLine(y)[i] = static_cast<uint8_t>(seed + y * 31 + i * 7);
  return s;
}

TEST(PngSave, WritesTheSurfaceFormatAsPngColourType) {
  struct Case {
    ISurface::PIXEL_BITS bits;
    int colorType;
  } cases[] = {{ISurface::PIXEL_BITS_8, PNG_COLOR_TYPE_GRAY},
               {ISurface::PIXEL_BITS_24, PNG_COLOR_TYPE_RGB},
               {ISurface::PIXEL_BITS_32, PNG_COLOR_TYPE_RGB_ALPHA}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colorType);
    auto surface = makeSurface(5, 3, c.bits, 11);
    PngOutputBuffer out(PngOutputBuffer::kInitialCapacity);
    CPng png;
    const uint64_t version = surface->getVersion();
    ASSERT_FALSE(png.save(surface, out, -1));
    EXPECT_EQ(surface->getVersion(), version) << "saving only reads the picture";
    // Only the first position bytes of the buffer hold output.
    const auto decoded = fixtures::decodePng(Bytes(out.bytes, out.bytes + out.position));
    EXPECT_EQ(decoded.colorType, c.colorType);
    EXPECT_EQ(decoded.bitDepth, 8);
    ASSERT_EQ(decoded.height, 3);
    for (int y = 0; y < 3; ++y) {
      const uint8_t* row = surface->getLine(y);
      for (int x = 0; x < 5; ++x) {
        if (c.bits == ISurface::PIXEL_BITS_8) {
          EXPECT_EQ(decoded.rows[y][x], row[x]);
          continue;
        }
        // Surface pixels sit 4 bytes apart even on 24-bit surfaces, while PNG rows pack 3 or 4
        // bytes per pixel.
        const int n = c.bits == ISurface::PIXEL_BITS_24 ? 3 : 4;
        const uint8_t* p = row + 4 * x;
        const uint8_t* d = decoded.rows[y].data() + n * x;
        // PNG stores red, green, blue, so the surface's bytes 0 and 2 trade places.
        EXPECT_EQ(d[0], p[2]);
        EXPECT_EQ(d[1], p[1]);
        EXPECT_EQ(d[2], p[0]);
        if (n == 4) {
          EXPECT_EQ(d[3], p[3]);
        }
      }
    }
    // What the writer makes, the reader takes back unchanged (the fourth
    // byte of a 24-bit surface comes back as 255).
    auto back = std::make_shared<CSurface>();
    ASSERT_FALSE(png.loadMemory(back, out.bytes, out.position));
    EXPECT_EQ(back->getPixelBits(), c.bits);
    auto expected = fixtures::pixelWords(*surface);
    if (c.bits == ISurface::PIXEL_BITS_24)
      for (auto& v : expected) v |= 0xFF000000;
    EXPECT_EQ(fixtures::pixelWords(*back), expected);
  }
}

TEST(PngSave, GrowsTheBufferAndCountsWithoutOne) {
  auto surface = makeSurface(64, 64, ISurface::PIXEL_BITS_32, 3);
  CPng png;
  PngOutputBuffer large(1 << 20);
  // At level 0 the output fits in the 1 MiB buffer, which supplies the reference bytes and length.
  ASSERT_FALSE(png.save(surface, large, 0));

  PngOutputBuffer small(16);
  // The 16-byte buffer must grow to hold the same output, keeping its capacity a multiple of 16.
  ASSERT_FALSE(png.save(surface, small, 0));
  EXPECT_EQ(small.position, large.position);
  EXPECT_GE(small.capacity, small.position);
  EXPECT_EQ(small.capacity % 16, 0);
  EXPECT_TRUE(std::equal(small.bytes, small.bytes + small.position, large.bytes));

  PngOutputBuffer none;
  // A default buffer has no array. The save still succeeds, leaving bytes null while position
  // counts the full length.
  ASSERT_FALSE(png.save(surface, none, 0));
  EXPECT_EQ(none.bytes, nullptr);
  EXPECT_EQ(none.position, large.position);

  // A buffer handed over with an array but no capacity still grows.
  PngOutputBuffer odd;
  odd.bytes = new uint8_t[1];
  ASSERT_FALSE(png.save(surface, odd, 0));
  EXPECT_TRUE(std::equal(odd.bytes, odd.bytes + odd.position, large.bytes));
}

TEST(PngSave, WritesTextChunksInKeyOrder) {
  auto surface = makeSurface(2, 2, ISurface::PIXEL_BITS_24, 0);
  CPng png;
  PngOutputBuffer out(PngOutputBuffer::kInitialCapacity);
  // The texts are passed as b then a; the decoded order a, b shows the writer sorts by key.
  ASSERT_FALSE(png.saveWithText(surface, out, 9, {{"b", "second"}, {"a", "first"}}));
  const auto decoded = fixtures::decodePng(Bytes(out.bytes, out.bytes + out.position));
  EXPECT_EQ(decoded.texts, (std::vector<std::pair<std::string, std::string>>{{"a", "first"}, {"b", "second"}}));
  // Reading the output back with a null surface must recover the text.
  ASSERT_FALSE(png.loadMemory(nullptr, out.bytes, out.position));
  EXPECT_EQ(png.getTextMap().at("b"), "second");
}

TEST(PngSave, FailsForAnEmptySurfaceOrABadLevel) {
  CPng png;
  PngOutputBuffer out(64);
  // An empty surface, a null surface and compression level 42 each make save report failure.
  // Levels −1, 0 and 9 succeed in the tests above.
  EXPECT_TRUE(png.save(std::make_shared<CSurface>(), out, -1));
  EXPECT_TRUE(png.save(nullptr, out, -1));
  EXPECT_TRUE(png.save(makeSurface(2, 2, ISurface::PIXEL_BITS_24, 0), out, 42));
}

}  // namespace
