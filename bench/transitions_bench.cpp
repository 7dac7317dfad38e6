// One software draw of the transition layer at 1280 x 720 as the stage makes
// it each frame of a transition whose prepared scene is still: a rule
// transition (full-screen rule, vague 64, the threshold moving every draw so
// the rule alphas and the composite are made again) against
// blendNormal32To24 of a 32-bit picture carrying the same alphas over the
// same back buffer, measured in the same run; and a cross-fade at alpha 128
// against blendNormal24To24Alpha of the same picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "cpu_clock.h"
#include "display/layer.h"
#include "graphics/pixel_kernels.h"
#include "graphics/renderers/software_renderer.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kVague = 64;

std::shared_ptr<CSurface> randomSurface(ISurface::PIXEL_BITS bits, unsigned seed) {
  auto s = std::make_shared<CSurface>();
  if (s->create(kWidth, kHeight, bits, 0)) std::abort();
  std::mt19937 random(seed);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = s->getLine(y);
    for (int x = 0; x < s->getPitch(); ++x) row[x] = static_cast<uint8_t>(random());
  }
  return s;
}

struct Scene {
  std::shared_ptr<CSoftwareRenderer> renderer = std::make_shared<CSoftwareRenderer>();
  std::shared_ptr<CSurface> picture = randomSurface(ISurface::PIXEL_BITS_24, 1);
  std::shared_ptr<CSurface> rule = std::make_shared<CSurface>();
  std::shared_ptr<CSurface> withAlpha = randomSurface(ISurface::PIXEL_BITS_32, 2);
  std::shared_ptr<CLayer> layer = std::make_shared<CLayer>(renderer);
  Scene() {
    (void)renderer->CSurface::create(kWidth, kHeight, ISurface::PIXEL_BITS_24, 0);
    // A diagonal gradient, as rule pictures usually are.
    (void)rule->create(kWidth, kHeight, ISurface::PIXEL_BITS_8, 0);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) rule->getLine(y)[x] = static_cast<uint8_t>((x + y) * 255 / (kWidth + kHeight));
    layer->setSurface(picture);
    layer->setMaskSurface(rule);
  }
};

Scene& scene() {
  static Scene instance;
  return instance;
}

void BM_RuleTransitionDraw(benchmark::State& state) {
  Scene& s = scene();
  const CBlitClip clip{0, 0, 0, 0, kWidth, kHeight, true};
  int threshold = -kVague;
  double ms = 0, kernelMs = 0;
  for (auto _ : state) {
    ms = meanMs(
        [&] {
          threshold = threshold >= 255 + kVague ? -kVague : threshold + 3;
          s.layer->setRuleTransition(kVague, threshold);
          s.layer->draw(CMatrix2D(), 255);
          benchmark::ClobberMemory();
        },
        20);
    kernelMs = meanMs(
        [&] {
          blendNormal32To24(*s.renderer, *s.withAlpha, clip);
          benchmark::ClobberMemory();
        },
        20);
  }
  state.counters["draw_ms"] = ms;
  state.counters["kernel_ms"] = kernelMs;
  state.counters["x_kernel"] = ms / kernelMs;
}
BENCHMARK(BM_RuleTransitionDraw)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CrossFadeDraw(benchmark::State& state) {
  Scene& s = scene();
  auto fade = std::make_shared<CLayer>(s.renderer);
  fade->setSurface(s.picture);
  const CBlitClip clip{0, 0, 0, 0, kWidth, kHeight, true};
  int alpha = 0;
  double ms = 0, kernelMs = 0;
  for (auto _ : state) {
    ms = meanMs(
        [&] {
          alpha = (alpha + 7) % 256;
          fade->setAlpha(alpha);
          fade->draw(CMatrix2D(), 255);
          benchmark::ClobberMemory();
        },
        20);
    kernelMs = meanMs(
        [&] {
          blendNormal24To24Alpha(*s.renderer, *s.picture, clip, 128);
          benchmark::ClobberMemory();
        },
        20);
  }
  state.counters["draw_ms"] = ms;
  state.counters["kernel_ms"] = kernelMs;
  state.counters["x_kernel"] = ms / kernelMs;
}
BENCHMARK(BM_CrossFadeDraw)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
