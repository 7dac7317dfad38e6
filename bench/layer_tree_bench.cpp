// The layer tree's own cost on the software renderer, nothing changing:
// - update and draw passes over 1,000 image layers in groups of 10 in
//   groups of 10, against the same 1,000 layers updated and drawn in a flat
//   loop (x_flat, expected within 1.5);
// - a static group of 100 layers drawn through its intermediate picture,
//   against drawing that one picture's layer directly (x_picture, expected
//   within 1.2).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cpu_clock.h"
#include "display/layer.h"
#include "display/orvenda_layer.h"
#include "graphics/renderers/software_renderer.h"

namespace {

// The renderer is itself a 1280 × 720 24-bit surface that the layers draw into, and the CSurface::
// qualifier calls the surface's own create and clear.
std::shared_ptr<CSoftwareRenderer> makeRenderer() {
  auto renderer = std::make_shared<CSoftwareRenderer>();
  (void)renderer->CSurface::create(1280, 720, ISurface::PIXEL_BITS_24, 0);
  renderer->CSurface::clear();
  return renderer;
}

// Each tile is 32 × 32 and filled with 0x010203 times the seed; seed 2 gives 0x020406.
std::shared_ptr<CSurface> tile(unsigned seed) {
  auto s = std::make_shared<CSurface>();
  if (s->create(32, 32, ISurface::PIXEL_BITS_24, 0)) std::abort();
  s->fill(static_cast<int>(0x010203u * seed));
  return s;
}

void BM_TreeAgainstFlatLoop(benchmark::State& state) {
  // installLayers runs before any layer is made.
  installLayers();
  auto renderer = makeRenderer();
  auto root = std::make_shared<COrvendaLayer>(renderer, nullptr);
  std::vector<std::shared_ptr<CLayer>> flat;
  for (int i = 0; i < 1000; ++i) {
    auto layer = std::make_shared<CLayer>(renderer);
    layer->setSurface(tile(static_cast<unsigned>(i % 50)));
    // The multipliers 37 and 53 spread the tiles, and the moduli 1240 and 680 keep each 32-pixel
    // tile inside the 1280 × 720 screen; for example, i = 40 gives x = 1480 % 1240 = 240.
    layer->setX((i * 37) % 1240);
    layer->setY((i * 53) % 680);
    flat.push_back(layer);
    // The path comes from the digits of i, so i = 457 becomes "4.5.7": 10 top groups, each holding
    // 10 groups of 10 leaves.
    const std::string path = std::to_string(i / 100) + "." + std::to_string(i / 10 % 10) + "." + std::to_string(i % 10);
    // Each leaf wraps the same CLayer held in flat, so the tree and the flat loop draw the same
    // objects.
    root->setLayer(path, std::make_shared<COrvendaLayer>(renderer, nullptr, std::shared_ptr<ILayer>(layer)));
  }
  // commit comes once, after every setLayer.
  root->commit();
  const CMatrix2D screen;
  double treeMs = 0, flatMs = 0;
  // Each of the 3 iterations times both sides again, 20 passes each, and the counters keep the
  // last iteration's means.
  for (auto _ : state) {
    treeMs = meanMs(
        [&] {
          root->update(screen, 255);
          root->draw(screen, 255);
          benchmark::ClobberMemory();
        },
        20);
    flatMs = meanMs(
        [&] {
          for (const auto& layer : flat) layer->update(screen, 255);
          for (const auto& layer : flat) layer->draw(screen, 255);
          benchmark::ClobberMemory();
        },
        20);
  }
  state.counters["tree_ms"] = treeMs;
  state.counters["flat_ms"] = flatMs;
  // For example, a tree at 6 ms and a flat loop at 5 ms give 1.2.
  state.counters["x_flat"] = treeMs / flatMs;
}
BENCHMARK(BM_TreeAgainstFlatLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StaticIntermediateGroup(benchmark::State& state) {
  installLayers();
  auto renderer = makeRenderer();
  auto root = std::make_shared<COrvendaLayer>(renderer, nullptr);
  for (int i = 0; i < 100; ++i) {
    auto layer = std::make_shared<CLayer>(renderer);
    layer->setSurface(tile(static_cast<unsigned>(i)));
    // The tiles form a 10 × 10 grid at a 30-pixel step, so neighbouring 32-pixel tiles overlap by
    // 2 pixels.
    layer->setX((i % 10) * 30);
    layer->setY((i / 10) * 30);
    root->setLayer("g." + std::to_string(i), std::make_shared<COrvendaLayer>(renderer, nullptr, std::shared_ptr<ILayer>(layer)));
  }
  root->commit();
  // The "g.N" paths above created the group "g" that findLayer returns here.
  std::shared_ptr<COrvendaLayer> group = root->findLayer("g");
  group->setIntermediateRender(true);
  const CMatrix2D screen;
  // One draw before timing builds the intermediate picture, so the timed draws only reuse it and
  // the redraw count stays at 1.
  root->draw(screen, 255);
  std::shared_ptr<ILayer> picture = group->getIntermediateLayer();
  double groupMs = 0, pictureMs = 0;
  for (auto _ : state) {
    groupMs = meanMs(
        [&] {
          root->draw(screen, 255);
          benchmark::ClobberMemory();
        },
        200);
    pictureMs = meanMs(
        [&] {
          picture->draw(screen, 255);
          benchmark::ClobberMemory();
        },
        200);
  }
  // Any count other than 1 fails the run, since the static group must not be rendered again while
  // nothing changes.
  if (group->getIntermediateRedraws() != 1) state.SkipWithError("the static group was drawn again");
  state.counters["group_ms"] = groupMs;
  state.counters["picture_ms"] = pictureMs;
  state.counters["x_picture"] = groupMs / pictureMs;
}
BENCHMARK(BM_StaticIntermediateGroup)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
