// One software frame of four full-screen 1280 x 720 layers drawn through
// CLayer (a 24-bit opaque background, three 32-bit layers with per-pixel
// alpha, one of them at layer alpha 128), against the kernels that frame
// needs run directly on the same surfaces in the same run: copyPixels, two
// blendNormal32To24 and one blendNormal32To24Alpha. Presenting into a window
// and a moving 256 x 256 sprite have their own cases, the latter also with
// dirty rectangles, beside a frame in which nothing changed.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "cpu_clock.h"
#include "display/layer.h"
#include "graphics/pixel_kernels.h"
#include "graphics/renderers/software_renderer.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::shared_ptr<CSurface> randomSurface(int width, int height, ISurface::PIXEL_BITS bits, unsigned seed) {
  auto s = std::make_shared<CSurface>();
  if (s->create(width, height, bits, 0)) std::abort();
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(s->getLine(y));
    for (int x = 0; x < width; ++x) row[x] = random();
  }
  return s;
}

struct Scene {
  std::shared_ptr<CSoftwareRenderer> renderer = std::make_shared<CSoftwareRenderer>();
  std::vector<std::shared_ptr<CSurface>> surfaces;
  std::vector<std::shared_ptr<CLayer>> layers;
  Scene() {
    (void)renderer->CSurface::create(kWidth, kHeight, ISurface::PIXEL_BITS_24, 0);
    surfaces.push_back(randomSurface(kWidth, kHeight, ISurface::PIXEL_BITS_24, 1));
    for (unsigned i = 0; i < 3; ++i) surfaces.push_back(randomSurface(kWidth, kHeight, ISurface::PIXEL_BITS_32, 2 + i));
    for (const auto& s : surfaces) {
      layers.push_back(std::make_shared<CLayer>(renderer));
      layers.back()->setSurface(s);
    }
    layers[3]->setAlpha(128);
  }
  void drawLayers() {
    renderer->CSurface::clear();
    for (const auto& layer : layers) layer->draw(CMatrix2D(), 255);
    benchmark::ClobberMemory();
  }
  void runKernels() {
    CBlitClip clip{0, 0, 0, 0, kWidth, kHeight, true};
    renderer->CSurface::clear();
    copyPixels(*renderer, *surfaces[0], clip);
    blendNormal32To24(*renderer, *surfaces[1], clip);
    blendNormal32To24(*renderer, *surfaces[2], clip);
    blendNormal32To24Alpha(*renderer, *surfaces[3], clip, 128);
    benchmark::ClobberMemory();
  }
};

// What a moving sprite's frame needs at least: its old and new place get
// the background again, and the sprite is blended at the new one.
void blendSpriteRects(Scene& s, ISurface& sprite, int x) {
  for (int i = 0; i < 2; ++i) {
    CBlitClip clip{x, 0, x, 0, 256, 256, true};
    copyPixels(*s.renderer, *s.surfaces[0], clip);
  }
  CBlitClip spriteClip{0, 0, x, 0, 256, 256, true};
  blendNormal32To24(*s.renderer, sprite, spriteClip);
  benchmark::ClobberMemory();
}

Scene& scene() {
  static Scene instance;
  return instance;
}

void BM_FourLayersThroughCLayer(benchmark::State& state) {
  Scene& s = scene();
  double ms = 0, kernelsMs = 0;
  for (auto _ : state) {
    ms = meanMs([&] { s.drawLayers(); }, 10);
    kernelsMs = meanMs([&] { s.runKernels(); }, 10);
  }
  state.counters["frame_ms"] = ms;
  state.counters["kernels_ms"] = kernelsMs;
  state.counters["x_kernels"] = ms / kernelsMs;
}
BENCHMARK(BM_FourLayersThroughCLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Present(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no video driver");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
  auto renderer = std::make_shared<CSoftwareRenderer>();
  if (window == nullptr || renderer->initialize(CWindowHandle(window))) {
    state.SkipWithError("no window");
    if (window != nullptr) SDL_DestroyWindow(window);
    return;
  }
  double ms = 0, kernelsMs = 0;
  for (auto _ : state) {
    ms = meanMs([&] { renderer->present(); }, 10);
    kernelsMs = meanMs([&] { scene().runKernels(); }, 10);
  }
  state.counters["present_ms"] = ms;
  state.counters["x_kernels"] = ms / kernelsMs;
  renderer.reset();
  SDL_DestroyWindow(window);
}
BENCHMARK(BM_Present)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 256 x 256 sprite with alpha moving over the opaque background, the whole
// frame composed again, against blending just the rectangles it left and
// entered.
void BM_MovingSprite(benchmark::State& state) {
  Scene& s = scene();
  auto sprite = std::make_shared<CLayer>(s.renderer);
  sprite->setSurface(randomSurface(256, 256, ISurface::PIXEL_BITS_32, 9));
  int x = 0;
  double ms = 0, rectsMs = 0;
  for (auto _ : state) {
    ms = meanMs(
        [&] {
          x = (x + 7) % 1000;
          sprite->setX(x);
          s.renderer->CSurface::clear();
          s.layers[0]->draw(CMatrix2D(), 255);
          sprite->draw(CMatrix2D(), 255);
          benchmark::ClobberMemory();
        },
        10);
    rectsMs = meanMs([&] { blendSpriteRects(s, *sprite->getSurface(), x); }, 10);
  }
  state.counters["frame_ms"] = ms;
  state.counters["rects_ms"] = rectsMs;
  state.counters["x_rects"] = ms / rectsMs;
}
BENCHMARK(BM_MovingSprite)->Unit(benchmark::kMillisecond)->Iterations(3);

// With dirty rectangles: a frame in which nothing changed against the whole
// frame composed, and the moving sprite against blending its rectangles.
void BM_DirtyRectangles(benchmark::State& state) {
  Scene& s = scene();
  auto renderer = std::make_shared<CSoftwareRenderer>();
  (void)renderer->CSurface::create(kWidth, kHeight, ISurface::PIXEL_BITS_24, 0);
  renderer->setDirtyRectangles(true);
  std::vector<std::shared_ptr<CLayer>> layers;
  for (const auto& surface : s.surfaces) {
    layers.push_back(std::make_shared<CLayer>(renderer));
    layers.back()->setSurface(surface);
  }
  layers[3]->setAlpha(128);
  auto sprite = std::make_shared<CLayer>(renderer);
  sprite->setSurface(randomSurface(256, 256, ISurface::PIXEL_BITS_32, 9));
  const auto frame = [&](bool withSprite) {
    renderer->beginFrame();
    renderer->clear();
    layers[0]->draw(CMatrix2D(), 255);
    if (withSprite) {
      sprite->draw(CMatrix2D(), 255);
    } else {
      for (size_t i = 1; i < layers.size(); ++i) layers[i]->draw(CMatrix2D(), 255);
    }
    renderer->endFrame();
    benchmark::ClobberMemory();
  };
  int x = 0;
  double unchangedMs = 0, fullMs = 0, spriteMs = 0, rectsMs = 0;
  for (auto _ : state) {
    frame(false);
    unchangedMs = meanMs([&] { frame(false); }, 50);
    fullMs = meanMs([&] { s.drawLayers(); }, 10);
    spriteMs = meanMs(
        [&] {
          x = (x + 7) % 1000;
          sprite->setX(x);
          frame(true);
        },
        10);
    rectsMs = meanMs([&] { blendSpriteRects(s, *sprite->getSurface(), x); }, 10);
  }
  state.counters["unchanged_ms"] = unchangedMs;
  state.counters["unchanged_x_full"] = unchangedMs / fullMs;
  state.counters["sprite_ms"] = spriteMs;
  state.counters["sprite_x_rects"] = spriteMs / rectsMs;
}
BENCHMARK(BM_DirtyRectangles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
