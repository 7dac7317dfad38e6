// Every blend kernel over a 1280 x 720 layer, with the scalar loops beside
// their vector twins. Each case reports ns per pixel and its ratios to two
// floors timed beside it, round by round, over the same pixels: a plain
// memcpy of the layer's bytes (x_memcpy_median; the 32-bit source onto a
// 24-bit target reads as many bytes as the copy and writes fewer), and
// pixman's OVER (the compositing of X and cairo) of a 32-bit source with
// alpha onto a 32-bit target.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "paired.h"
#include "graphics/pixel_kernels.h"
#include "graphics/pixel_rows.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kPixels = double{kWidth} * kHeight;

// Source pixels with random colours and alpha; target pixels likewise.
struct Layers {
  CSurface source, target;
  Layers() {
    (void)source.create(kWidth, kHeight, ISurface::PIXEL_BITS_32, 0);
    (void)target.create(kWidth, kHeight, ISurface::PIXEL_BITS_32, 0);
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y) {
      auto* s = reinterpret_cast<uint32_t*>(source.getLine(y));
      auto* t = reinterpret_cast<uint32_t*>(target.getLine(y));
      for (int x = 0; x < kWidth; ++x) {
        s[x] = random();
        t[x] = random();
      }
    }
  }
};
Layers& layers() {
  static Layers instance;
  return instance;
}

CBlitClip wholeLayer() {
  CBlitClip clip;
  clip.width = kWidth;
  clip.height = kHeight;
  clip.valid = true;
  return clip;
}

void copyLayer() {
  std::memcpy(layers().target.getLine(0), layers().source.getLine(0), static_cast<size_t>(layers().source.getByteSize()));
  benchmark::ClobberMemory();
}

struct Pixman {
  pixman_image_t* source;
  pixman_image_t* target;
  Pixman() {
    // pixman works on premultiplied pixels: the same bytes serve for timing.
    source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                      reinterpret_cast<uint32_t*>(layers().source.getLine(0)), kWidth * 4);
    target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
                                      reinterpret_cast<uint32_t*>(layers().target.getLine(0)), kWidth * 4);
  }
  void over() {
    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
};
Pixman& pixman() {
  static Pixman instance;
  return instance;
}

// Every case is timed beside both floors, round by round: memcpy of the
// layer's bytes (the least any kernel that writes the layer pays) and
// pixman's OVER. ns_per_px is the case's median.
template <class Work>
void measure(benchmark::State& state, Work work) {
  const auto results = paired::run(state, work, {{"memcpy", copyLayer}, {"pixman_over", [] { pixman().over(); }}});
  state.counters["ns_per_px"] = results[0].caseMedian() / kPixels;
}

void BM_Memcpy(benchmark::State& state) { measure(state, copyLayer); }
void BM_PixmanOver(benchmark::State& state) { measure(state, [] { pixman().over(); }); }
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Surface-level kernels as the engine calls them (vector loops where they
// exist).
#define ORVENDA_BENCH_PLAIN(name)                                                                          \
  void BM_##name(benchmark::State& state) {                                                                \
    measure(state, [] { blend##name(layers().target, layers().source, wholeLayer()); });                   \
  }                                                                                                        \
  BENCHMARK(BM_##name)->Unit(benchmark::kMicrosecond)->UseManualTime();
#define ORVENDA_BENCH_ALPHA(name)                                                                          \
  void BM_##name(benchmark::State& state) {                                                                \
    measure(state, [] { blend##name(layers().target, layers().source, wholeLayer(), 200); });              \
  }                                                                                                        \
  BENCHMARK(BM_##name)->Unit(benchmark::kMicrosecond)->UseManualTime();
#define ORVENDA_BENCH_KEY(name)                                                                            \
  void BM_##name(benchmark::State& state) {                                                                \
    measure(state, [] { blend##name(layers().target, layers().source, wholeLayer(), 0x00ff00); });        \
  }                                                                                                        \
  BENCHMARK(BM_##name)->Unit(benchmark::kMicrosecond)->UseManualTime();
#define ORVENDA_BENCH_KEY_ALPHA(name)                                                                      \
  void BM_##name(benchmark::State& state) {                                                                \
    measure(state, [] { blend##name(layers().target, layers().source, wholeLayer(), 0x00ff00, 200); });   \
  }                                                                                                        \
  BENCHMARK(BM_##name)->Unit(benchmark::kMicrosecond)->UseManualTime();
ORVENDA_PLAIN_KERNELS(ORVENDA_BENCH_PLAIN)
ORVENDA_ALPHA_KERNELS(ORVENDA_BENCH_ALPHA)
ORVENDA_KEY_KERNELS(ORVENDA_BENCH_KEY)
ORVENDA_KEY_ALPHA_KERNELS(ORVENDA_BENCH_KEY_ALPHA)

// The scalar loops of the kernels that have vector ones, row by row.
#define ORVENDA_BENCH_SCALAR(name)                                                                  \
  void BM_Scalar_##name(benchmark::State& state) {                                                  \
    measure(state, [] {                                                                             \
      for (int y = 0; y < kHeight; ++y)                                                             \
        scalar_rows::name(layers().target.getLine(y), layers().source.getLine(y), kWidth, 0x00ff00, 200); \
    });                                                                                             \
  }                                                                                                 \
  BENCHMARK(BM_Scalar_##name)->Unit(benchmark::kMicrosecond)->UseManualTime();
ORVENDA_SSE2_BLEND_KERNELS(ORVENDA_BENCH_SCALAR)

void BM_CopyPixels(benchmark::State& state) {
  measure(state, [] { copyPixels(layers().target, layers().source, wholeLayer()); });
}
BENCHMARK(BM_CopyPixels)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_TileSurface(benchmark::State& state) {
  CSurface tile;
  (void)tile.create(64, 64, ISurface::PIXEL_BITS_32, 0);
  tile.fill(0x12345678);
  measure(state, [&tile] { tileSurface(layers().target, tile); });
}
BENCHMARK(BM_TileSurface)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Counted per target pixel: a 1920 x 1080 picture scaled into the layer.
void BM_StretchBlitBilinear(benchmark::State& state) {
  CSurface big;
  (void)big.create(1920, 1080, ISurface::PIXEL_BITS_32, 0);
  big.fill(0x40808080);
  measure(state, [&big] { stretchBlitBilinear(0, 0, 1920, 1080, 0, 0, kWidth, kHeight, big, layers().target); });
}
BENCHMARK(BM_StretchBlitBilinear)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
