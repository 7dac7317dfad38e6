// Decoding one animation frame is work done every frame while a motion-JPEG
// plays. The engine decodes straight into BGRX surface rows with the fast
// integer IDCT and plain upsampling; the reference is the straightforward
// way: libjpeg's default settings into an RGB buffer, then a copy into the
// surface with the channels swapped. The counter "x_faster" is the reference
// time divided by ours, both measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>

#include "graphics/image_fixtures.h"
#include "graphics/jpg.h"
#include "graphics/surface.h"

namespace {

using fixtures::Bytes;

void referenceDecode(const Bytes& colour, const Bytes& alpha, CSurface& surface, Bytes& rgb, Bytes& grey) {
  for (int pass = 0; pass < 2; ++pass) {
    const Bytes& in = pass == 0 ? alpha : colour;
    Bytes& out = pass == 0 ? grey : rgb;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, in.data(), static_cast<unsigned long>(in.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = pass == 0 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t{cinfo.output_width} * cinfo.output_components;
    out.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out.data() + stride * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
  }
  const int w = surface.getWidth();
  for (int y = 0; y < surface.getHeight(); ++y) {
    uint8_t* d = surface.getLine(y);
    const uint8_t* s = rgb.data() + size_t(y) * w * 3;
    const uint8_t* a = grey.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) {
      d[4 * x] = s[3 * x + 2];
      d[4 * x + 1] = s[3 * x + 1];
      d[4 * x + 2] = s[3 * x];
      d[4 * x + 3] = a[x];
    }
  }
}

void BM_AnimationFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = w * 3 / 4;
  // Subsampled colour, as an encoder writes by default.
  const Bytes colour = fixtures::gradientJpeg(w, h, 3, 85);
  const Bytes alpha = fixtures::gradientJpeg(w, h, 1, 85);
  auto surface = std::make_shared<CSurface>();
  CJpg jpg;
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  int64_t ours = 0;
  for (auto _ : state) {
    (void)jpg.decode(surface, colour.data(), colour.size(), alpha.data(), alpha.size());
    benchmark::DoNotOptimize(surface->getLine(0));
    ++ours;
  }
  const double oursSeconds = std::chrono::duration<double>(clock::now() - start).count() / ours;
  Bytes rgb, grey;
  const int64_t refRuns = std::max<int64_t>(1, ours / 4);
  start = clock::now();
  for (int64_t i = 0; i < refRuns; ++i) referenceDecode(colour, alpha, *surface, rgb, grey);
  const double refSeconds = std::chrono::duration<double>(clock::now() - start).count() / refRuns;
  state.counters["x_faster"] = refSeconds / oursSeconds;
  state.SetItemsProcessed(ours * w * h);
}
BENCHMARK(BM_AnimationFrame)->Arg(320)->Arg(1280);

}  // namespace
