/*
 * Checks that CJpg turns JPEG bytes into surface pixels exactly as a reference libjpeg decode
 * does, and that it refuses what it cannot show without touching the surface. Colour pictures
 * become 24-bit surfaces whose pixels sit in 4-byte BGRX slots, grey pictures 8-bit ones, and a
 * separate one-component stream of the same size fills the fourth byte of a 32-bit surface. Both
 * decode and load return false on success and true on refusal. withDeclaredSize rewrites a
 * fixture's frame header so that it claims more pixels than its data can fill.
 */
#include "graphics/jpg.h"

#include <gtest/gtest.h>

#include "graphics/image_fixtures.h"
#include "graphics/memory_file.h"
#include "graphics/surface_checks.h"
#include "graphics/surface.h"

namespace {

using fixtures::Bytes;
using fixtures::expectUntouched;
using fixtures::markedSurface;

// Changes the frame size that a JPEG's SOF marker declares.
Bytes withDeclaredSize(Bytes jpeg, uint16_t width, uint16_t height) {
  // Scanning starts after the two-byte start-of-image marker; the bound keeps bytes i+5..i+8
  // inside the buffer. A start-of-frame segment is FF, marker, two length bytes and a precision
  // byte, then height and width as big-endian 16-bit values, which is why height lands at i+5 and
  // width at i+7.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    // Only baseline (C0) and progressive (C2) frame markers are matched, and only the first one
    // found is rewritten.
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  // A fixture without a frame header aborts the test through the exception instead of returning an
  // unchanged picture.
  throw std::runtime_error("no SOF marker");
}

// Both baseline and progressive encodings of the same gradient must decode bit-exactly, so the
// SCOPED_TRACE value tells which of the two failed.
TEST(JpgDecode, ColourLandsInBgrxRowsExactlyAsLibjpegDecodesIt) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    const Bytes jpeg = fixtures::gradientJpeg(37, 19, 3, 85, progressive);
    const auto ref = fixtures::decodeJpegReference(jpeg);
    auto surface = std::make_shared<CSurface>();
    CJpg jpg;
    // ASSERT_FALSE because decode reports failure with true; the checks below would read an empty
    // surface otherwise.
    ASSERT_FALSE(jpg.decode(surface, jpeg.data(), jpeg.size(), nullptr, 0));
    ASSERT_EQ(surface->getWidth(), 37);
    ASSERT_EQ(surface->getHeight(), 19);
    // A 24-bit surface still strides 4 bytes per pixel, as the reads below at 4 * x show.
    EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_BITS_24);
    int mismatches = 0;
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 37; ++x) {
        const uint8_t* p = surface->getLine(y) + 4 * x;
        const uint8_t* r = ref.samples.data() + 3 * (y * 37 + x);
        // The reference holds RGB triples and the surface stores BGR, so byte 0 is compared with
        // r[2]; any difference counts, with no tolerance.
        mismatches += p[0] != r[2] || p[1] != r[1] || p[2] != r[0];
      }
    EXPECT_EQ(mismatches, 0);
  }
}

// A one-component picture keeps one byte per pixel, so each surface row of 20 bytes equals the
// matching reference row.
TEST(JpgDecode, GreyBecomesAnEightBitSurface) {
  const Bytes jpeg = fixtures::gradientJpeg(20, 10, 1);
  const auto ref = fixtures::decodeJpegReference(jpeg);
  auto surface = std::make_shared<CSurface>();
  CJpg jpg;
  ASSERT_FALSE(jpg.decode(surface, jpeg.data(), jpeg.size(), nullptr, 0));
  EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_BITS_8);
  for (int y = 0; y < 10; ++y)
    EXPECT_TRUE(std::equal(surface->getLine(y), surface->getLine(y) + 20, ref.samples.data() + y * 20));
}

TEST(JpgDecode, AlphaStreamFillsTheFourthByte) {
  const Bytes colour = fixtures::gradientJpeg(24, 16, 3);
  // The alpha stream is itself a grey JPEG of the colour picture's size.
  const Bytes alpha = fixtures::gradientJpeg(24, 16, 1, 95);
  const auto colourRef = fixtures::decodeJpegReference(colour);
  const auto alphaRef = fixtures::decodeJpegReference(alpha);
  auto surface = std::make_shared<CSurface>();
  CJpg jpg;
  ASSERT_FALSE(jpg.decode(surface, colour.data(), colour.size(), alpha.data(), alpha.size()));
  EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_BITS_32);
  int mismatches = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const uint8_t* p = surface->getLine(y) + 4 * x;
      const uint8_t* c = colourRef.samples.data() + 3 * (y * 24 + x);
      mismatches += p[0] != c[2] || p[1] != c[1] || p[2] != c[0] || p[3] != alphaRef.samples[y * 24 + x];
    }
  EXPECT_EQ(mismatches, 0);

  // A smaller alpha image afterwards reuses the larger buffer.
  const size_t held = jpg.getAlphaBufferSize();
  // The alpha buffer holds one byte per pixel: 24 * 16 = 384.
  EXPECT_EQ(held, 24u * 16u);
  const Bytes smallColour = fixtures::gradientJpeg(8, 8, 3);
  const Bytes smallAlpha = fixtures::flatJpeg(8, 8, {77});
  ASSERT_FALSE(jpg.decode(surface, smallColour.data(), smallColour.size(), smallAlpha.data(), smallAlpha.size()));
  // The 8 x 8 alpha image needs 64 bytes, which fit in the 384 already held, so the buffer is
  // neither shrunk nor reallocated.
  EXPECT_EQ(jpg.getAlphaBufferSize(), held);
  EXPECT_EQ(surface->getWidth(), 8);
  // Pixel (7, 7) is the last of the 8 x 8 picture; its fourth byte takes the flat alpha value 77.
  EXPECT_EQ(surface->getLine(7)[4 * 7 + 3], 77);
}

TEST(JpgDecode, RefusesWhatItCannotShowWithoutTouchingTheSurface) {
  const Bytes colour = fixtures::gradientJpeg(16, 8, 3);
  const Bytes grey = fixtures::gradientJpeg(16, 8, 1);
  const Bytes otherSize = fixtures::gradientJpeg(16, 9, 1);
  const Bytes cmyk = fixtures::gradientJpeg(16, 8, 4);
  // 20000 columns exceeds the surface width limit while the height stays small.
  const Bytes huge = withDeclaredSize(fixtures::gradientJpeg(16, 8, 3), 20000, 8);
  // 16000 * 16000 = 256,000,000 pixels: each side alone is within limits, but the product is
  // refused.
  const Bytes tooManyPixels = withDeclaredSize(fixtures::gradientJpeg(16, 8, 3), 16000, 16000);
  // A kilobyte that declares 4096 x 4096: fewer bits than the picture has
  // 8 x 8 blocks, which even a flat picture spends.
  const Bytes shortData = withDeclaredSize(fixtures::gradientJpeg(16, 8, 3), 4096, 4096);
  const Bytes shortProgressive = withDeclaredSize(fixtures::gradientJpeg(16, 8, 3, 90, true), 4096, 4096);
  // Starts with 0x89, not the JPEG start-of-image marker 0xFF 0xD8.
  const Bytes notJpeg{0x89, 'P', 'N', 'G', 0, 0};
  // A null alpha pointer means no alpha stream; the cases refuse grey colour with alpha, a
  // three-component alpha stream and an alpha of a different height.
  struct Case {
    const char* name;
    const Bytes* colour;
    const Bytes* alpha;
  } cases[] = {
      {"CMYK", &cmyk, nullptr},
      {"grey with alpha", &grey, &grey},
      {"colour alpha stream", &colour, &colour},
      {"alpha of another size", &colour, &otherSize},
      {"alpha not a JPEG", &colour, &notJpeg},
      {"not a JPEG", &notJpeg, nullptr},
      {"wider than any surface", &huge, nullptr},
      {"more pixels than allowed", &tooManyPixels, nullptr},
      {"data that cannot fill the declared size", &shortData, nullptr},
      {"progressive data that cannot fill it", &shortProgressive, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The surface is pre-marked so expectUntouched can tell that a refused decode neither resized
    // nor wrote it.
    auto surface = markedSurface();
    CJpg jpg;
    EXPECT_TRUE(jpg.decode(surface, c.colour->data(), c.colour->size(), c.alpha ? c.alpha->data() : nullptr,
                           c.alpha ? c.alpha->size() : 0));
    expectUntouched(*surface);
  }
  CJpg jpg;
  // A null surface, null data and a one-byte buffer are each refused before any decoding.
  EXPECT_TRUE(jpg.decode(nullptr, colour.data(), colour.size(), nullptr, 0));
  EXPECT_TRUE(jpg.decode(markedSurface(), nullptr, 0, nullptr, 0));
  EXPECT_TRUE(jpg.decode(markedSurface(), colour.data(), 1, nullptr, 0));
}

TEST(JpgDecode, AFlatPictureSpendsEnoughToLoadAtAnySize) {
  // One colour: about the fewest bits a coder spends on each 8 x 8 block,
  // about a byte each, eight times what the refusal asks.
  const Bytes flat = fixtures::flatJpeg(2048, 1024, {40, 80, 120}, 50);
  // Keeps the fixture honest: 2048 x 1024 has 256 * 128 = 32768 blocks, so the file must stay
  // under 65536 bytes for the test to probe pictures near the fewest bits per block.
  ASSERT_LT(flat.size(), 2 * size_t{2048 / 8} * (1024 / 8));
  auto surface = std::make_shared<CSurface>();
  CJpg jpg;
  ASSERT_FALSE(jpg.decode(surface, flat.data(), flat.size(), nullptr, 0));
  EXPECT_EQ(surface->getWidth(), 2048);
  EXPECT_EQ(surface->getHeight(), 1024);
}

TEST(JpgDecode, CorruptDataFailsCleanly) {
  const Bytes colour = fixtures::gradientJpeg(32, 32, 3);
  const Bytes alpha = fixtures::gradientJpeg(32, 32, 1);
  // One CJpg serves every truncated input, so after each error exit it must still decode the next
  // call.
  CJpg jpg;
  // Cut before the frame header, and inside the tables: libjpeg's error
  // exit must come back here with nothing left allocated (the sanitizer
  // pass checks for leaks).
  for (size_t keep : {size_t{2}, size_t{20}, size_t{100}}) {
    SCOPED_TRACE(keep);
    auto surface = markedSurface();
    // Truncated colour with no alpha, then whole colour with its alpha stream truncated at the
    // same length; both refuse.
    EXPECT_TRUE(jpg.decode(surface, colour.data(), keep, nullptr, 0));
    EXPECT_TRUE(jpg.decode(surface, colour.data(), colour.size(), alpha.data(), keep));
  }
  // Cut inside the scan data: libjpeg pads with grey and warns; the decode
  // goes on silently and the picture keeps its size.
  auto surface = std::make_shared<CSurface>();
  // Half the file still decodes (false) and keeps the declared 32 x 32.
  EXPECT_FALSE(jpg.decode(surface, colour.data(), colour.size() / 2, nullptr, 0));
  EXPECT_EQ(surface->getWidth(), 32);
}

TEST(JpgLoad, ReadsTheWholeFileFromItsStart) {
  const Bytes jpeg = fixtures::gradientJpeg(10, 6, 3);
  auto file = fixtures::memoryFile(jpeg);
  // The file position is moved to byte 3 first, so a load that read from the current position
  // would miss the start-of-image marker.
  ASSERT_FALSE(file->seek(3, 0));
  auto surface = std::make_shared<CSurface>();
  CJpg jpg;
  ASSERT_FALSE(jpg.load(surface, file));
  EXPECT_EQ(surface->getWidth(), 10);
  EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_BITS_24);
  // Load refuses a null surface or a null file just as decode does.
  EXPECT_TRUE(jpg.load(nullptr, file));
  EXPECT_TRUE(jpg.load(surface, nullptr));
  std::vector<std::string> extensions;
  jpg.getExtensions(extensions);
  // Both spellings are listed in lower and upper case, in this order.
  EXPECT_EQ(extensions, (std::vector<std::string>{"jpg", "jpeg", "JPG", "JPEG"}));
}

}  // namespace
