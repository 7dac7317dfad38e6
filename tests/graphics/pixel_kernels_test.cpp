/*
 * Tests the pixel blending kernels against reference formulas and against each other. X-macro
 * lists of kernel names build the Kernel values, the dispatch to each surface-level blend function
 * with its argument shape (plain, alpha, key, key and alpha) and the maps to scalar and SSE2 row
 * functions. Surface-level calls are checked on dense input grids, edge cases and clips; SSE2 rows
 * are compared with their scalar twins exhaustively and on short misaligned rows. tileSurface and
 * stretchBlitBilinear are checked against a plain-arithmetic model of 16.16 fixed-point sampling.
 */
#include "graphics/pixel_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/pixel_rows.h"
#include "graphics/pixel_reference.h"

namespace {

#ifdef NDEBUG
// With stride 1 the dense tests use all 256 rows, so every (target, source) byte pair is met.
constexpr int kRowStride = 1;  // every input pair
#else
// Every eighth value, 32 rows, to keep slow builds quick.
constexpr int kRowStride = 8;  // unoptimised and sanitised builds: a lattice
#endif

// firstX and firstY are the source offset and secondX and secondY the target offset: makeClip(1,
// 2, 3, 1, 2, 3) copies source (1, 2) to target (3, 1), as the clip test below shows.
CBlitClip makeClip(int firstX, int firstY, int secondX, int secondY, int width, int height) {
  CBlitClip clip;
  clip.firstX = firstX;
  clip.firstY = firstY;
  clip.secondX = secondX;
  clip.secondY = secondY;
  clip.width = width;
  clip.height = height;
  clip.valid = true;
  return clip;
}

// Each macro list expands to cases calling blend<name> with the arguments that kernel family
// takes; every case returns, and arguments a family does not take are ignored.
void runKernel(Kernel k, ISurface& target, ISurface& source, const CBlitClip& clip, int key, int alpha) {
  switch (k) {
#define ORVENDA_CALL_PLAIN(name) \
  case Kernel::name:             \
    blend##name(target, source, clip); return;
    ORVENDA_PLAIN_KERNELS(ORVENDA_CALL_PLAIN)
#undef ORVENDA_CALL_PLAIN
#define ORVENDA_CALL_ALPHA(name) \
  case Kernel::name:             \
    blend##name(target, source, clip, alpha); return;
    ORVENDA_ALPHA_KERNELS(ORVENDA_CALL_ALPHA)
#undef ORVENDA_CALL_ALPHA
#define ORVENDA_CALL_KEY(name) \
  case Kernel::name:           \
    blend##name(target, source, clip, key); return;
    ORVENDA_KEY_KERNELS(ORVENDA_CALL_KEY)
#undef ORVENDA_CALL_KEY
#define ORVENDA_CALL_KEY_ALPHA(name) \
  case Kernel::name:                 \
    blend##name(target, source, clip, key, alpha); return;
    ORVENDA_KEY_ALPHA_KERNELS(ORVENDA_CALL_KEY_ALPHA)
#undef ORVENDA_CALL_KEY_ALPHA
  }
}

// Returns the scalar row function for any listed kernel; nullptr only for a value outside the
// list.
PixelRowFn scalarRow(Kernel k) {
  switch (k) {
#define ORVENDA_SCALAR(name) \
  case Kernel::name:         \
    return scalar_rows::name;
    ORVENDA_BLEND_KERNELS(ORVENDA_SCALAR)
#undef ORVENDA_SCALAR
  }
  return nullptr;
}

// Decided from the name: "Normal32To24" has a source alpha, "Normal24To32" and "ColorKeyTo24" do
// not.
bool sourceHasAlpha(Kernel k) { return kernelName(k).find("32To") != std::string::npos; }

std::vector<Kernel> allKernels() {
  return {
#define ORVENDA_LIST(name) Kernel::name,
      ORVENDA_BLEND_KERNELS(ORVENDA_LIST)
#undef ORVENDA_LIST
  };
}

std::string paramName(const testing::TestParamInfo<Kernel>& info) { return kernelName(info.param); }

// Writes four bytes in B, G, R, A order whatever the surface's pixel bits, since 24-bit surfaces
// also use 4-byte slots.
void setPixel(ISurface& surface, int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  uint8_t* p = surface.getLine(y) + 4 * x;
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = a;
}

// ---------------------------------------------------------------------------

TEST(PixelKernelsTest, ReciprocalTableMatchesTheFloatDivisionForEveryNumerator) {
  // The kernels' numerators never exceed 254; this covers far more.
  for (int la = 1; la < 256; ++la) {
    // The expected quotient divides by la / 255 rounded to float, then truncates; each table entry
    // must reproduce that truncation for every numerator up to 65535.
    const float f = static_cast<float>(la / 255.0);
    for (int n = 0; n < 65536; ++n) {
      const int divided = static_cast<int>(n / static_cast<double>(f));
      const int multiplied = static_cast<int>(n * kUnpremultiplyReciprocal[la]);
      if (divided != multiplied) FAIL() << "la " << la << " n " << n << ": " << divided << " vs " << multiplied;
    }
  }
}

// Alpha bytes used for the dense comparison; -1 means a random byte per pixel.
constexpr int kAlphaCases[] = {0, 1, 127, 128, 254, 255, -1};
// Constant alphas used by kernels that take one; kernels without one run only at 255.
constexpr int kConstantAlphas[] = {0, 1, 128, 254, 255};

class KernelFormulaTest : public testing::TestWithParam<Kernel> {};

// Every kernel, called through its surface-level function, against the
// formulas on a dense set of inputs: within one picture channel 0 meets every
// (target, source) byte pair and channels 1 and 2 other pairings, for a grid
// of alpha bytes and constant alphas. Each stored byte must also be the
// formula's exact value (the byte store never wraps).
TEST_P(KernelFormulaTest, MatchesTheFormulasOnDenseInputs) {
  const Kernel k = GetParam();
  const bool varySourceAlpha = sourceHasAlpha(k);
  const bool varyTargetAlpha = targetHasAlpha(k);
  // Alpha bytes are swept only where the kernel reads them; otherwise a single pass with random
  // bytes still fills them.
  const std::vector<int> sourceAlphas = varySourceAlpha ? std::vector<int>(std::begin(kAlphaCases), std::end(kAlphaCases))
                                                        : std::vector<int>{-1};
  const std::vector<int> targetAlphas = varyTargetAlpha ? std::vector<int>(std::begin(kAlphaCases), std::end(kAlphaCases))
                                                        : std::vector<int>{-1};
  const std::vector<int> constants =
      takesAlpha(k) ? std::vector<int>(std::begin(kConstantAlphas), std::end(kConstantAlphas)) : std::vector<int>{255};
  // Any 24-bit value serves as the key, as long as the source sets the same value below.
  const int key = 0x3c2b1a;
  const int rows = 256 / kRowStride;
  // Seeding from the kernel gives each kernel its own but repeatable random alpha bytes.
  std::mt19937 random(static_cast<unsigned>(k) * 7919u);
  CSurface source, target, before;
  ASSERT_FALSE(source.create(256, rows, ISurface::PIXEL_BITS_32, 0));
  ASSERT_FALSE(target.create(256, rows, ISurface::PIXEL_BITS_32, 0));
  ASSERT_FALSE(before.create(256, rows, ISurface::PIXEL_BITS_32, 0));
  long long failures = 0;
  for (int sourceAlpha : sourceAlphas) {
    for (int targetAlpha : targetAlphas) {
      for (int a : constants) {
        for (int row = 0; row < rows; ++row) {
          const int y = row * kRowStride;
          for (int x = 0; x < 256; ++x) {
            const uint8_t sA = static_cast<uint8_t>(sourceAlpha < 0 ? random() : sourceAlpha);
            const uint8_t dA = static_cast<uint8_t>(targetAlpha < 0 ? random() : targetAlpha);
            // Source channel 0 is x and target channel 0 is y, so with stride 1 the 256 x 256 grid
            // meets every (target, source) pair in that channel; the surface row is row while the
            // values use y = row * stride.
            setPixel(source, x, row, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x * 7 + y), sA);
            setPixel(before, x, row, static_cast<uint8_t>(y), static_cast<uint8_t>(x), static_cast<uint8_t>(255 - y), dA);
            // Two pixels in thirteen become the key or the key with one of its 24 bits flipped,
            // picked by (x + y) % 24.
            if (takesKey(k) && (x + y) % 13 < 2) {
              // The key itself, and the key with one bit changed.
              const int colour = (x + y) % 13 == 0 ? key : key ^ (1 << ((x + y) % 24));
              setPixel(source, x, row, static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                       static_cast<uint8_t>(colour >> 16), sA);
            }
          }
        }
        // The kernel blends in place, so the target is reset from the untouched copy before every
        // alpha combination.
        std::memcpy(target.getLine(0), before.getLine(0), static_cast<size_t>(before.getByteSize()));
        runKernel(k, target, source, makeClip(0, 0, 0, 0, 256, rows), key, a);
        for (int row = 0; row < rows && failures < 10; ++row) {
          for (int x = 0; x < 256 && failures < 10; ++x) {
            const uint8_t* d = before.getLine(row) + 4 * x;
            const uint8_t* s = source.getLine(row) + 4 * x;
            const uint8_t* got = target.getLine(row) + 4 * x;
            int expected[4];
            // The reference returns ints so an out-of-byte result shows as below 0 or above 255
            // rather than wrapping.
            reference::blendPixel(k, d, s, key, a, expected);
            for (int c = 0; c < 4; ++c) {
              if (expected[c] < 0 || expected[c] > 255 || got[c] != expected[c]) {
                ADD_FAILURE() << "byte " << c << " target (" << int(d[0]) << "," << int(d[1]) << "," << int(d[2]) << ","
                              << int(d[3]) << ") source (" << int(s[0]) << "," << int(s[1]) << "," << int(s[2]) << ","
                              << int(s[3]) << ") alpha " << a << ": got " << int(got[c]) << " expected " << expected[c];
                // Failures are capped at 10 and only the first wrong byte of a pixel is reported,
                // which keeps a broken kernel's output short.
                ++failures;
                break;
              }
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelFormulaTest, testing::ValuesIn(allKernels()), paramName);

TEST(PixelKernelsTest, UnpremultiplyingNeverExceedsAByte) {
  // Every numerator grows with the target's and the source's byte, so for a
  // given target alpha and effective alpha the largest quotient comes from
  // d = s = 255: these cover the worst case of every (dA, e).
  const Kernel kernels[] = {Kernel::Normal32To32, Kernel::Multiply32To32, Kernel::Screen32To32, Kernel::Add32To32};
  for (Kernel k : kernels) {
    SCOPED_TRACE(kernelName(k));
    for (int dA = 0; dA < 256; ++dA) {
      std::vector<uint8_t> target(256 * 4), source(256 * 4);
      for (int e = 0; e < 256; ++e) {
        // Target is all 255 with alpha dA, source 255 with alpha e, for each e from 0 to 255 in
        // one 256-pixel row.
        std::memcpy(&target[4 * e], std::array<uint8_t, 4>{255, 255, 255, static_cast<uint8_t>(dA)}.data(), 4);
        std::memcpy(&source[4 * e], std::array<uint8_t, 4>{255, 255, 255, static_cast<uint8_t>(e)}.data(), 4);
      }
      const std::vector<uint8_t> before = target;
      // The scalar row is called directly with key 0 and constant alpha 255.
      scalarRow(k)(target.data(), source.data(), 256, 0, 255);
      for (int e = 0; e < 256; ++e) {
        int expected[4];
        reference::blendPixel(k, &before[4 * e], &source[4 * e], 0, 255, expected);
        for (int c = 0; c < 4; ++c) {
          ASSERT_LE(expected[c], 255) << "dA " << dA << " e " << e;
          ASSERT_EQ(target[4 * e + c], expected[c]) << "dA " << dA << " e " << e;
        }
      }
    }
  }
}

// One pixel's target and source bytes with the exact four bytes expected after the kernel runs.
struct EdgeCase {
  const char* what;
  Kernel kernel;
  std::array<uint8_t, 4> target;
  std::array<uint8_t, 4> source;
  int key;
  int alpha;
  std::array<uint8_t, 4> expected;
};

TEST(PixelKernelsTest, DocumentedEdgeCases) {
  const EdgeCase cases[] = {
      {"opaque white over anything gives 254", Kernel::Normal32To32, {9, 99, 199, 17}, {255, 255, 255, 255}, 0, 255,
       {254, 254, 254, 255}},
      {"floor of -127.5 is -128", Kernel::Normal24To24Alpha, {255, 255, 255, 7}, {0, 0, 0, 0}, 0, 128, {127, 127, 127, 7}},
      {"e 0 over dA 0 is left alone", Kernel::Normal32To32Alpha, {10, 20, 30, 0}, {200, 200, 200, 0}, 0, 200,
       {10, 20, 30, 0}},
      {"add clamps", Kernel::Add24To24, {200, 200, 200, 3}, {100, 100, 100, 0}, 0, 255, {255, 255, 255, 3}},
      {"screen", Kernel::Screen24To24, {128, 128, 128, 3}, {128, 128, 128, 0}, 0, 255, {192, 192, 192, 3}},
      {"key pixel skipped whatever its alpha", Kernel::ColorKeyTo24, {1, 2, 3, 4}, {0x56, 0x34, 0x12, 0x99}, 0x123456,
       255, {1, 2, 3, 4}},
      {"one bit off the key is copied", Kernel::ColorKeyTo24, {1, 2, 3, 4}, {0x57, 0x34, 0x12, 0x99}, 0x123456, 255,
       {0x57, 0x34, 0x12, 4}},
      {"multiply by 255 loses one", Kernel::Multiply24To24, {200, 200, 200, 9}, {255, 255, 255, 0}, 0, 255,
       {199, 199, 199, 9}},
      {"24-bit source into 32-bit target is opaque", Kernel::Normal24To32, {1, 2, 3, 4}, {5, 6, 7, 0}, 0, 255,
       {5, 6, 7, 255}},
      {"clear source pixel skipped by multiply", Kernel::Multiply32To24, {100, 100, 100, 1}, {0, 0, 0, 0}, 0, 255,
       {100, 100, 100, 1}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    CSurface target, source;
    ASSERT_FALSE(target.create(1, 1, ISurface::PIXEL_BITS_32, 0));
    ASSERT_FALSE(source.create(1, 1, ISurface::PIXEL_BITS_32, 0));
    std::memcpy(target.getLine(0), c.target.data(), 4);
    std::memcpy(source.getLine(0), c.source.data(), 4);
    // Each case runs on 1 x 1 32-bit surfaces, so all four bytes including the fourth are
    // compared.
    runKernel(c.kernel, target, source, makeClip(0, 0, 0, 0, 1, 1), c.key, c.alpha);
    EXPECT_EQ(0, std::memcmp(target.getLine(0), c.expected.data(), 4))
        << int(target.getLine(0)[0]) << "," << int(target.getLine(0)[1]) << "," << int(target.getLine(0)[2]) << ","
        << int(target.getLine(0)[3]);
  }
}

TEST(PixelKernelsTest, KernelsTouchOnlyTheClipAtItsOffsets) {
  CSurface source, target;
  ASSERT_FALSE(source.create(6, 5, ISurface::PIXEL_BITS_24, 0));
  ASSERT_FALSE(target.create(7, 6, ISurface::PIXEL_BITS_24, 0));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) setPixel(source, x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0xee, 0x11);
  target.fill(0x7f000000);
  // Clip 2 x 3 from source (1, 2) to target (3, 1): target (4, 2) takes source (2, 3).
  copyPixels(target, source, makeClip(1, 2, 3, 1, 2, 3));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 7; ++x) {
      const int inside = x >= 3 && x < 5 && y >= 1 && y < 4;
      // Source pixel (x - 2, y + 1) with its fourth byte 0x11 and red 0xee; everything outside the
      // clip keeps the fill.
      const int expected = inside ? (0x11ee0000 | ((y + 1) << 8) | (x - 2)) : 0x7f000000;
      EXPECT_EQ(target.getPixel(CPoint(x, y)), expected) << x << "," << y;
    }
  }
}

TEST(PixelKernelsTest, ClipsOutsideEitherSurfaceAndOneBytePixelsDrawNothing) {
  CSurface source, target, mask;
  ASSERT_FALSE(source.create(4, 4, ISurface::PIXEL_BITS_32, 0));
  ASSERT_FALSE(target.create(4, 4, ISurface::PIXEL_BITS_32, 0));
  ASSERT_FALSE(mask.create(4, 4, ISurface::PIXEL_BITS_8, 0));
  source.fill(-1);
  target.fill(0x01020304);
  mask.fill(9);
  // Each stray clip runs past one surface: source column offset 1 plus width 4, target row offset
  // 1 plus height 4, a negative source offset, target offset 3 plus width 2, and a zero width.
  const CBlitClip strays[] = {makeClip(1, 0, 0, 0, 4, 4), makeClip(0, 0, 0, 1, 4, 4), makeClip(-1, 0, 0, 0, 2, 2),
                              makeClip(0, 0, 3, 3, 2, 1), makeClip(0, 0, 0, 0, 0, 4)};
  for (const CBlitClip& clip : strays) {
    blendNormal32To24(target, source, clip);
    copyPixels(target, source, clip);
  }
  // An 8-bit target, then an 8-bit source: neither call draws.
  blendNormal32To32(mask, source, makeClip(0, 0, 0, 0, 4, 4));
  blendAdd24To24(target, mask, makeClip(0, 0, 0, 0, 4, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.getPixel(CPoint(x, y)), 0x01020304);
  // The 8-bit mask keeps its fill value 9.
  EXPECT_EQ(mask.getPixel(CPoint(3, 3)), 9);
}

// ---------------------------------------------------------------------------
// Vector loops against their scalar twins.

std::vector<Kernel> sse2Kernels() {
  return {
#define ORVENDA_LIST(name) Kernel::name,
      ORVENDA_SSE2_BLEND_KERNELS(ORVENDA_LIST)
#undef ORVENDA_LIST
  };
}

// Kernels without an SSE2 loop map to nullptr; only the SSE2 list instantiates these tests.
PixelRowFn sse2Row(Kernel k) {
  switch (k) {
#define ORVENDA_SSE2(name) \
  case Kernel::name:       \
    return sse2_rows::name;
    ORVENDA_SSE2_BLEND_KERNELS(ORVENDA_SSE2)
#undef ORVENDA_SSE2
    default:
      return nullptr;
  }
}

class VectorKernelTest : public testing::TestWithParam<Kernel> {};

// Every (target, source) byte pair meets every value of the kernel's one
// per-pixel weight (source alpha, else constant alpha); kernels that take
// both run through a set of constant alphas for each source alpha. The
// fourth target byte carries a pattern that must survive.
TEST_P(VectorKernelTest, MatchesTheScalarLoopExhaustively) {
  const Kernel k = GetParam();
  const PixelRowFn fast = sse2Row(k);
  const PixelRowFn slow = scalarRow(k);
  const bool bySourceAlpha = sourceHasAlpha(k);
  std::vector<int> constants{255};
  // Kernels that take both source alpha and a constant alpha sweep both; release builds use the
  // longer list around 0, 85, 128, 170 and 255.
  if (takesAlpha(k) && bySourceAlpha) {
    constants = kRowStride == 1 ? std::vector<int>{0, 1, 2, 85, 127, 128, 129, 170, 253, 254, 255}
                                : std::vector<int>{1, 128, 254};
  }
  const int key = 0x102030;
  // 65536 pixels, one row; pixel d * 256 + s pairs target byte d with source byte s.
  std::vector<uint8_t> source(256 * 256 * 4), fastOut(source.size()), slowOut(source.size()), before(source.size());
  for (int d = 0; d < 256; ++d) {
    for (int s = 0; s < 256; ++s) {
      uint8_t* t = &before[4 * (d * 256 + s)];
      t[0] = static_cast<uint8_t>(d);
      t[1] = static_cast<uint8_t>(255 - d);
      t[2] = static_cast<uint8_t>(d ^ 0x5a);
      // The fourth target byte is a pattern of s and d that both loops must leave as it was.
      t[3] = static_cast<uint8_t>(s * 3 + d);
    }
  }
  const bool usesOuter = bySourceAlpha || takesAlpha(k);
  // The outer loop sweeps the kernel's per-pixel weight, every value in release builds or a
  // lattice otherwise; kernels with no weight run once.
  for (int outer = 0; outer < (usesOuter ? 256 : 1); outer += usesOuter ? kRowStride : 1) {
    for (int d = 0; d < 256; ++d) {
      for (int s = 0; s < 256; ++s) {
        uint8_t* p = &source[4 * (d * 256 + s)];
        p[0] = static_cast<uint8_t>(s);
        p[1] = static_cast<uint8_t>(s ^ 0x33);
        p[2] = static_cast<uint8_t>(255 - s);
        p[3] = static_cast<uint8_t>(outer);
        // One pixel in five becomes the key 0x102030, whose bytes in B, G, R order are 0x30, 0x20,
        // 0x10.
        if (takesKey(k) && (s + d) % 5 == 0) {
          p[0] = 0x30;
          p[1] = 0x20;
          p[2] = 0x10;
        }
      }
    }
    for (int a : constants) {
      // Kernels with a source alpha take the constant from the list; the rest take outer as their
      // constant alpha.
      const int alpha = bySourceAlpha ? a : outer;
      fastOut = before;
      slowOut = before;
      fast(fastOut.data(), source.data(), 256 * 256, key, alpha);
      slow(slowOut.data(), source.data(), 256 * 256, key, alpha);
      // Whole buffers are compared first; only on a difference is the first differing byte found
      // and reported.
      if (fastOut != slowOut) {
        for (size_t i = 0; i < fastOut.size(); ++i) {
          if (fastOut[i] != slowOut[i]) {
            const size_t px = i / 4;
            FAIL() << "outer " << outer << " alpha " << alpha << " byte " << i % 4 << " d " << px / 256 << " s "
                   << px % 256 << ": vector " << int(fastOut[i]) << " scalar " << int(slowOut[i]);
          }
        }
      }
    }
  }
}

// Rows of every length up to a few vector steps, starting at every byte
// alignment, with random pixels: the vector loop and its scalar tail together
// must match the scalar loop and leave the bytes after the row alone.
TEST_P(VectorKernelTest, MatchesTheScalarLoopOnRandomRowsOfAnyLengthAndAlignment) {
  const Kernel k = GetParam();
  std::mt19937 random(1234);
  for (int trial = 0; trial < 400; ++trial) {
    // Lengths 0 to 18 and byte offsets 0 to 3 cycle together over the 400 trials, so each length
    // meets every offset.
    const int n = trial % 19;
    const int shift = trial % 4;
    const int key = static_cast<int>(random() & 0xffffff);
    const int alpha = static_cast<int>(random() & 0xff);
    // 25 pixels of room hold the longest row plus a 3-byte shift, and the bytes after the row are
    // part of the comparison.
    std::vector<uint8_t> source(4 * 24 + 4), target(4 * 24 + 4);
    for (auto& b : source) b = static_cast<uint8_t>(random());
    for (auto& b : target) b = static_cast<uint8_t>(random());
    // Every third pixel of the row is made the key so key kernels skip some pixels.
    for (int i = 0; i < n; i += 3) {
      uint8_t* p = &source[shift + 4 * i];
      p[0] = static_cast<uint8_t>(key);
      p[1] = static_cast<uint8_t>(key >> 8);
      p[2] = static_cast<uint8_t>(key >> 16);
    }
    std::vector<uint8_t> fastOut = target, slowOut = target;
    sse2Row(k)(fastOut.data() + shift, source.data() + shift, n, key, alpha);
    scalarRow(k)(slowOut.data() + shift, source.data() + shift, n, key, alpha);
    ASSERT_EQ(fastOut, slowOut) << "length " << n << " shift " << shift;
  }
}

INSTANTIATE_TEST_SUITE_P(Sse2Kernels, VectorKernelTest, testing::ValuesIn(sse2Kernels()), paramName);

// ---------------------------------------------------------------------------

TEST(TileSurfaceTest, RepeatsTheSourceFromTheTopLeftAndCutsTheLastCopy) {
  CSurface source, target;
  ASSERT_FALSE(source.create(3, 2, ISurface::PIXEL_BITS_32, 0));
  ASSERT_FALSE(target.create(7, 5, ISurface::PIXEL_BITS_32, 0));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) setPixel(source, x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 0x80);
  // A 3 x 2 source over 7 x 5 gives target (x, y) the source pixel (x % 3, y % 2), cutting the
  // third copy after one column.
  tileSurface(target, source);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(target.getPixel(CPoint(x, y)), static_cast<int>(0x80000000u | ((y % 2) << 8) | (x % 3))) << x << "," << y;

  CSurface mask, maskTile;
  ASSERT_FALSE(mask.create(2, 1, ISurface::PIXEL_BITS_8, 0));
  ASSERT_FALSE(maskTile.create(5, 2, ISurface::PIXEL_BITS_8, 0));
  mask.getLine(0)[0] = 10;
  mask.getLine(0)[1] = 20;
  tileSurface(maskTile, mask);
  // 8-bit tiling follows the same rule: column 4 is 4 % 2 = 0, value 10; column 3 is 1, value 20.
  EXPECT_EQ(maskTile.getPixel(CPoint(4, 1)), 10);
  EXPECT_EQ(maskTile.getPixel(CPoint(3, 1)), 20);
}

TEST(TileSurfaceTest, EmptySourceLeavesTheTargetUnchanged) {
  CSurface target;
  ASSERT_FALSE(target.create(4, 3, ISurface::PIXEL_BITS_32, 0));
  target.fill(0x11223344);
  CSurface neverCreated, noRows, noColumns;
  ASSERT_FALSE(noRows.create(3, 0, ISurface::PIXEL_BITS_32, 0));
  ASSERT_FALSE(noColumns.create(0, 3, ISurface::PIXEL_BITS_32, 0));
  // A never-created source, zero rows and zero columns each leave the target as filled.
  for (CSurface* source : {&neverCreated, &noRows, &noColumns}) tileSurface(target, *source);
  EXPECT_EQ(target.getPixel(CPoint(3, 2)), 0x11223344);
  CSurface emptyTarget;
  // An empty target with a real source must return without writing.
  tileSurface(emptyTarget, target);  // nothing to fill
}

// ---------------------------------------------------------------------------

// The bilinear pass as plain arithmetic, for one target pixel, with both
// neighbours clamped to the source.
std::array<uint8_t, 4> bilinearAt(ISurface& source, long long X, long long Y) {
  // X and Y are 16.16 fixed point: the integer part picks the left or top neighbour, the other one
  // is the next, and both are clamped to the source.
  const int W = source.getWidth(), H = source.getHeight();
  const auto clampTo = [](long long v, int hi) { return static_cast<int>(std::min<long long>(std::max<long long>(v, 0), hi)); };
  const int col0 = clampTo(X >> 16, W - 1), col1 = clampTo((X >> 16) + 1, W - 1);
  const int row0 = clampTo(Y >> 16, H - 1), row1 = clampTo((Y >> 16) + 1, H - 1);
  // Only the top 8 bits of the fraction weight the blend.
  const int fx = static_cast<int>((X >> 8) & 255), fy = static_cast<int>((Y >> 8) & 255);
  std::array<uint8_t, 4> out{};
  for (int b = 0; b < 4; ++b) {
    const int p = source.getLine(row0)[4 * col0 + b], q = source.getLine(row0)[4 * col1 + b];
    const int r = source.getLine(row1)[4 * col0 + b], s = source.getLine(row1)[4 * col1 + b];
    // Each interpolation floors, so a negative difference rounds down: -1 * 128 / 256 gives -1,
    // not 0.
    const int top = p + (int)std::floor((q - p) * fx / 256.0);
    const int bottom = r + (int)std::floor((s - r) * fx / 256.0);
    out[b] = static_cast<uint8_t>(top + (int)std::floor((bottom - top) * fy / 256.0));
  }
  return out;
}

void fillPattern(CSurface& surface) {
  // A fixed seed keeps the pattern the same across runs and tests.
  std::mt19937 random(99);
  for (int y = 0; y < surface.getHeight(); ++y)
    for (int x = 0; x < surface.getWidth(); ++x)
      setPixel(surface, x, y, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(x * 9),
               static_cast<uint8_t>(y * 13));
}

TEST(StretchBlitBilinearTest, SamplesInSixteenSixteenWith65535AsTheUnit) {
  CSurface source, target;
  ASSERT_FALSE(source.create(40, 30, ISurface::PIXEL_BITS_32, 0));
  ASSERT_FALSE(target.create(50, 40, ISurface::PIXEL_BITS_32, 0));
  fillPattern(source);
  target.fill(0);
  const float sx = 10, sy = 3.5f, sw = 25, sh = 20;
  const int tw = 37, th = 29;
  stretchBlitBilinear(sx, sy, sw, sh, 0, 0, tw, th, source, target);
  // Steps use 65535 as one source pixel: 25 * 65535 / 37 truncates to 44280.
  const int stepX = static_cast<int>(sw * 65535 / tw), stepY = static_cast<int>(sh * 65535 / th);
  const long long startX = static_cast<long long>(sx * 65535), startY = static_cast<long long>(sy * 65535);
  // x 10 starts at column 9 with fraction 255.
  EXPECT_EQ(startX >> 16, 9);
  // 10 * 65535 = 655350 = 9 * 65536 + 65526, and 65526 >> 8 is 255.
  EXPECT_EQ((startX >> 8) & 255, 255);
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 50; ++c) {
      std::array<uint8_t, 4> expected{};
      // Outside the 37 x 29 target rectangle the zero fill must remain.
      if (r < th && c < tw) expected = bilinearAt(source, startX + 1LL * c * stepX, startY + 1LL * r * stepY);
      ASSERT_EQ(0, std::memcmp(target.getLine(r) + 4 * c, expected.data(), 4)) << c << "," << r;
    }
  }
}

TEST(StretchBlitBilinearTest, StrongReductionsGoThroughHalvings) {
  CSurface source, direct, stepwise, half, quarter;
  ASSERT_FALSE(source.create(100, 60, ISurface::PIXEL_BITS_24, 0));
  fillPattern(source);
  ASSERT_FALSE(direct.create(20, 20, ISurface::PIXEL_BITS_24, 0));
  // 100 x 60 down to 20 x 20 is a fivefold width reduction; the direct call must equal the
  // explicit chain below byte for byte.
  stretchBlitBilinear(0, 0, 100, 60, 0, 0, 20, 20, source, direct);
  // 100 -> 50 -> 25 -> 20 (the heights follow: 60 -> 30 -> 15 -> 20).
  ASSERT_FALSE(half.create(50, 30, ISurface::PIXEL_BITS_24, 0));
  ASSERT_FALSE(quarter.create(25, 15, ISurface::PIXEL_BITS_24, 0));
  ASSERT_FALSE(stepwise.create(20, 20, ISurface::PIXEL_BITS_24, 0));
  stretchBlitBilinear(0, 0, 100, 60, 0, 0, 50, 30, source, half);
  stretchBlitBilinear(0, 0, 50, 30, 0, 0, 25, 15, half, quarter);
  stretchBlitBilinear(0, 0, 25, 15, 0, 0, 20, 20, quarter, stepwise);
  // The full byte sizes are compared, so every row of both 20 x 20 results must match.
  EXPECT_EQ(0, std::memcmp(direct.getLine(0), stepwise.getLine(0), static_cast<size_t>(direct.getByteSize())));
}

TEST(StretchBlitBilinearTest, RectanglesBeyondEitherSurfaceAreClampedAndClipped) {
  // A thumbnail whose picture starts left of the snapshot (side cut) must
  // repeat the edge instead of reading before the pixels; a target rectangle
  // hanging over the target's edges writes only inside.
  CSurface source, target;
  ASSERT_FALSE(source.create(16, 8, ISurface::PIXEL_BITS_24, 0));
  fillPattern(source);
  ASSERT_FALSE(target.create(12, 10, ISurface::PIXEL_BITS_24, 0));
  target.fill(0x5a5a5a5a);
  // The source rectangle starts left of and above the source, and the target rectangle starts at
  // column -4 and runs 20 wide and 12 high from row 2, past the 12 x 10 target.
  stretchBlitBilinear(-6.5f, -3, 30, 14, -4, 2, 20, 12, source, target);
  // 30 * 65535 / 20 truncates to 98302; 14 * 65535 / 12 truncates to 76457.
  const int stepX = static_cast<int>(30.0f * 65535 / 20), stepY = static_cast<int>(14.0f * 65535 / 12);
  // The start is taken at the clipped column 0, which is 4 steps into the target rectangle; rows
  // are counted from row 2, so the start adds 2 steps.
  const long long startX = static_cast<long long>(static_cast<float>(stepX) * -4 + -6.5f * 65535);
  const long long startY = static_cast<long long>(static_cast<float>(stepY) * 2 + -3.0f * 65535);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 12; ++x) {
      std::array<uint8_t, 4> expected{0x5a, 0x5a, 0x5a, 0x5a};
      // Target column x is rectangle column x + 4 and target row y is rectangle row y - 2; rows 0
      // and 1 keep the 0x5a fill.
      const int c = x + 4, r = y - 2;
      if (r >= 0) expected = bilinearAt(source, startX + 1LL * c * stepX, startY + 1LL * r * stepY);
      ASSERT_EQ(0, std::memcmp(target.getLine(y) + 4 * x, expected.data(), 4)) << x << "," << y;
    }
  }
}

TEST(StretchBlitBilinearTest, EmptyOrDegenerateRectanglesDoNothing) {
  CSurface source, target;
  ASSERT_FALSE(source.create(4, 4, ISurface::PIXEL_BITS_32, 0));
  ASSERT_FALSE(target.create(4, 4, ISurface::PIXEL_BITS_32, 0));
  source.fill(-1);
  target.fill(0x01010101);
  stretchBlitBilinear(0, 0, 0, 4, 0, 0, 4, 4, source, target);
  stretchBlitBilinear(0, 0, 4, -1, 0, 0, 4, 4, source, target);
  stretchBlitBilinear(0, 0, 4, 4, 0, 0, 0, 4, source, target);
  stretchBlitBilinear(0, 0, 4, 4, 0, 0, 4, 0, source, target);
  // A NaN source position and a 1e30 target position are dropped like the zero and negative sizes
  // before them.
  stretchBlitBilinear(NAN, 0, 4, 4, 0, 0, 4, 4, source, target);
  stretchBlitBilinear(0, 0, 4, 4, 1e30f, 0, 4, 4, source, target);
  CSurface empty;
  // A never-created source draws nothing.
  stretchBlitBilinear(0, 0, 4, 4, 0, 0, 4, 4, empty, target);
  EXPECT_EQ(target.getPixel(CPoint(2, 2)), 0x01010101);
}

}  // namespace
