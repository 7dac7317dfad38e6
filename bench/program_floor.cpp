// The floor of a whole-program scene with moving sprites, for
// scripts/bench-program: what any software renderer must at least do per
// frame, on the scene's own pictures and paths. Each frame the places the
// sprites left and entered get the background again (a memcpy of exactly
// those bytes, the union of the old and the new rectangles row by row), and
// every sprite is blended at its new place with the kernel the engine uses
// for it (blendNormal32To24). Nothing else: no tree walk, no comparison of
// frames, no text window, no window update. The frames come at the scene's
// pace, as the engine draws them: between two frames the caches serve
// other work (the window system's copy of the picture among it), and a
// floor timed back to back, on caches kept warm, would ask of the engine
// what it cannot have (it would be about half).
//
// Untimed, it also counts the pixels of the places as the engine's software
// renderer merges them (mergePlaces, 16 at most: the rectangle around
// places that touch, one around all of them when too many are left), which
// the renderer composes in full.
//
//   bench_program_floor SCENE_FOLDER FRAMES_PER_SECOND SECONDS
//
// reads SCENE_FOLDER/floor.txt (written by scripts/bench-program beside the
// scene's script):
//   width height background.png sprite.png
//   one line per sprite: leftFrom leftTo leftMs topFrom topTo topMs
// (each coordinate an endless easeinout_quad yoyo tween), walks SECONDS of
// the paths at FRAMES_PER_SECOND, and prints
//   floor_cpu_s: S          processor seconds of the whole walk
//   floor_frame_ms: MS      its mean per frame
//   changed_px: N           mean background pixels copied per frame
//   places_px: N            mean pixels of the merged places per frame
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpu_clock.h"
#include "graphics/changed_places.h"
#include "graphics/pixel_kernels.h"
#include "graphics/png.h"

namespace {

struct Path {
  int from, to, ms;
};

// easeinout_quad of the tween's leg (time t of d, start b, change c), as the
// script's tweens compute it, with the value truncated as their setters get it.
int easeInOutQuad(double t, double b, double c, double d) {
  t /= d / 2;
  if (t < 1) return static_cast<int>(c / 2 * t * t + b);
  t -= 1;
  return static_cast<int>(-c / 2 * (t * (t - 2) - 1) + b);
}

// An endless yoyo: legs of ms alternate between from -> to and to -> from.
int valueAt(const Path& p, double ms) {
  if (p.ms <= 0) return p.from;
  const double period = 2.0 * p.ms;
  const double t = std::fmod(ms, period);
  if (t < p.ms) return easeInOutQuad(t, p.from, p.to - p.from, p.ms);
  return easeInOutQuad(t - p.ms, p.to, p.from - p.to, p.ms);
}

bool loadPng(const std::string& path, const std::shared_ptr<CSurface>& surface) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.empty() ||
         CPng().loadMemory(surface, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SCENE_FOLDER FRAMES_PER_SECOND SECONDS\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const double fps = std::atof(argv[2]);
  const double seconds = std::atof(argv[3]);
  std::ifstream description(folder + "/floor.txt");
  int width = 0, height = 0;
  std::string backgroundName, spriteName;
  description >> width >> height >> backgroundName >> spriteName;
  std::vector<std::pair<Path, Path>> sprites;
  Path x{}, y{};
  while (description >> x.from >> x.to >> x.ms >> y.from >> y.to >> y.ms) sprites.emplace_back(x, y);
  auto background = std::make_shared<CSurface>();
  auto sprite = std::make_shared<CSurface>();
  if (width < 1 || height < 1 || sprites.empty() || !(fps > 0) || !(seconds > 0) ||
      loadPng(folder + "/" + backgroundName, background) || loadPng(folder + "/" + spriteName, sprite) ||
      background->getWidth() != width || background->getHeight() != height) {
    std::fprintf(stderr, "%s: cannot read the scene in %s\n", argv[0], folder.c_str());
    return 1;
  }
  CSurface target;
  if (target.create(width, height, ISurface::PIXEL_BITS_24, 0)) return 1;
  copyPixels(target, *background, CBlitClip{0, 0, 0, 0, width, height, true});

  const int sw = sprite->getWidth(), sh = sprite->getHeight();
  const int frames = static_cast<int>(fps * seconds);
  const CRect screen(0, 0, width, height, true);
  std::vector<CRect> before, now;
  // Per row, the columns to copy: the union of the rectangles' spans.
  std::vector<std::vector<std::pair<int, int>>> spans(static_cast<size_t>(height));
  double spentNs = 0;
  double copied = 0;
  double placesCopied = 0;
  // As many places as the software renderer keeps apart.
  constexpr size_t kMostPlaces = 16;
  std::vector<CRect> places;
  const auto blendSprites = [&]() {
    for (const CRect& r : now) {
      CRect in;
      in.setIntersection(r, screen);
      if (!in.hasArea()) continue;
      blendNormal32To24(target, *sprite,
                        CBlitClip{in.getX() - r.getX(), in.getY() - r.getY(), in.getX(), in.getY(), in.getWidth(),
                                  in.getHeight(), true});
    }
  };
  const auto begin = std::chrono::steady_clock::now();
  for (int frame = 0; frame <= frames; ++frame) {
    const double ms = frame * 1000.0 / fps;
    std::this_thread::sleep_until(begin + std::chrono::microseconds(static_cast<long long>(ms * 1000)));
    now.clear();
    for (const auto& [px, py] : sprites) now.emplace_back(valueAt(px, ms), valueAt(py, ms), sw, sh, true);
    if (frame == 0) {
      before = now;
      continue;
    }
    for (auto& row : spans) row.clear();
    for (const std::vector<CRect>* list : {&before, &now}) {
      for (const CRect& r : *list) {
        CRect in;
        in.setIntersection(r, screen);
        if (!in.hasArea()) continue;
        for (int row = in.getY(); row <= in.getBottom(); ++row)
          spans[static_cast<size_t>(row)].emplace_back(in.getX(), in.getRight() + 1);
      }
    }
    for (auto& row : spans) {
      std::sort(row.begin(), row.end());
      std::vector<std::pair<int, int>> merged;
      for (const auto& s : row) {
        if (!merged.empty() && s.first <= merged.back().second) {
          merged.back().second = std::max(merged.back().second, s.second);
        } else {
          merged.push_back(s);
        }
      }
      row.swap(merged);
    }
    // Timed: the copy of the changed bytes and the sprites' blends.
    const double start = threadNs();
    for (int row = 0; row < height; ++row) {
      const uint8_t* from = background->getLine(row);
      uint8_t* to = target.getLine(row);
      for (const auto& [left, right] : spans[static_cast<size_t>(row)]) {
        std::memcpy(to + 4 * static_cast<size_t>(left), from + 4 * static_cast<size_t>(left),
                    4 * static_cast<size_t>(right - left));
      }
    }
    blendSprites();
    spentNs += threadNs() - start;
    for (const auto& row : spans)
      for (const auto& [left, right] : row) copied += right - left;

    places = before;
    places.insert(places.end(), now.begin(), now.end());
    for (CRect& r : places) r.setIntersection(r, screen);
    mergePlaces(places, kMostPlaces);
    for (const CRect& place : places) placesCopied += static_cast<double>(place.getWidth()) * place.getHeight();
    before.swap(now);
  }
  std::printf("floor_cpu_s: %.4f\nfloor_frame_ms: %.4f\nchanged_px: %.0f\nplaces_px: %.0f\n", spentNs / 1e9,
              spentNs / 1e6 / frames, copied / frames, placesCopied / frames);
  return 0;
}
