// Each pixel edit of a layer over a 1280 x 720 surface, in ns per pixel and
// as a ratio to a memcpy of the same bytes measured in the same run. The
// edits work in place, round after round, on the same surface.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "cpu_clock.h"
#include "display/layer_edit.h"
#include "graphics/surface.h"

namespace {

// kPixels is a double so every per-pixel division below stays in floating point; 1280 × 720 gives
// 921,600 pixels per round.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kPixels = double{kWidth} * kHeight;

// The layer is the surface every edit and blend changes in place, copy is only the memcpy
// destination, and image24 and image32 are the blend sources.
struct Surfaces {
  CSurface layer, copy, image24, image32;
  Surfaces() {
    (void)layer.create(kWidth, kHeight, ISurface::PIXEL_BITS_32, 0);
    (void)copy.create(kWidth, kHeight, ISurface::PIXEL_BITS_32, 0);
    (void)image24.create(kWidth, kHeight, ISurface::PIXEL_BITS_24, 0);
    (void)image32.create(kWidth, kHeight, ISurface::PIXEL_BITS_32, 0);
    // A fixed seed of 5 gives every run the same starting pixels.
    std::mt19937 random(5);
    for (CSurface* s : {&layer, &image24, &image32}) {
      for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->getLine(y));
        for (int x = 0; x < kWidth; ++x) row[x] = random();
      }
    }
  }
};
// The function-local static builds the surfaces once, on first use, and every benchmark shares
// them, so edits pile up across benchmarks as well as across rounds.
Surfaces& surfaces() {
  static Surfaces instance;
  return instance;
}

// One memcpy of getByteSize bytes from row 0 copies the whole layer, and ClobberMemory stops the
// copy from being dropped as unused.
void copyLayer() {
  std::memcpy(surfaces().copy.getLine(0), surfaces().layer.getLine(0), static_cast<size_t>(surfaces().layer.getByteSize()));
  benchmark::ClobberMemory();
}

double memcpyNs() {
  // The static is measured once per process: one untimed copy warms both surfaces, then 200 timed
  // copies are averaged per pixel.
  static const double measured = [] {
    copyLayer();
    const double start = threadNs();
    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) copyLayer();
    return (threadNs() - start) / (kRounds * kPixels);
  }();
  return measured;
}

template <class Work>
void measure(benchmark::State& state, Work work) {
  // The reference is fetched before the clock starts, so its one-time measurement is never counted
  // in this benchmark's time.
  const double reference = memcpyNs();
  const double start = threadNs();
  for (auto _ : state) {
    work();
    benchmark::ClobberMemory();
  }
  // For example, 1,000 iterations of 0.3 ms give 3e8 ns over 9.216e8 pixels, about 0.33 ns per
  // pixel.
  const double ns = (threadNs() - start) / (static_cast<double>(state.iterations()) * kPixels);
  state.counters["ns_per_px"] = ns;
  // A value of 1 means the work costs as much as copying the layer's bytes.
  state.counters["x_memcpy"] = ns / reference;
}

void BM_Memcpy(benchmark::State& state) { measure(state, copyLayer); }
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void edit(benchmark::State& state, LayerEditMode mode, uint32_t colour) {
  measure(state, [mode, colour] {
    // A nonzero result from editSurfacePixels aborts the whole program rather than timing a failed
    // edit.
    if (editSurfacePixels(surfaces().layer, mode, colour)) std::abort();
  });
}

void BM_Negative(benchmark::State& state) { edit(state, LayerEditMode::kNegative, 0); }
void BM_Gray(benchmark::State& state) { edit(state, LayerEditMode::kGray, 0); }
void BM_Sepia(benchmark::State& state) { edit(state, LayerEditMode::kSepia, 0); }
void BM_Add(benchmark::State& state) { edit(state, LayerEditMode::kAdd, 0x00102030); }
void BM_Multiply(benchmark::State& state) { edit(state, LayerEditMode::kMultiply, 0x00F0E0D0); }
BENCHMARK(BM_Negative)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sepia)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Add)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Multiply)->Unit(benchmark::kMicrosecond);

// Blend of a whole-surface image of either format onto the 32-bit layer.
void BM_Blend24Onto32(benchmark::State& state) {
  measure(state, [] { blendImageOnto(surfaces().layer, surfaces().image24, 0, 0); });
}
void BM_Blend32Onto32(benchmark::State& state) {
  measure(state, [] { blendImageOnto(surfaces().layer, surfaces().image32, 0, 0); });
}
BENCHMARK(BM_Blend24Onto32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blend32Onto32)->Unit(benchmark::kMicrosecond);

}  // namespace
