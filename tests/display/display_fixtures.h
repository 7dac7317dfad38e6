// Test-only helpers for the display tree: a scripted input object, a
// software renderer without a window, surfaces filled from pixel lists.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/display_object.h"
#include "foundation/file.h"
#include "graphics/image_loader.h"
#include "graphics/renderers/software_renderer.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "shell/input.h"
#include "support/fitted_pointer.h"

namespace display_fixtures {

// Input whose mouse (set in game pixels, held in window pixels of a window
// that does not show the game 1:1) and left button the test sets frame by
// frame.
class ScriptedInput : public CFittedPointerInput {
 public:
  ScriptedInput() { CInputBase::clearInstance(); }
  bool isDecide(int code) override { return code == 1 && decide; }
  bool isDown(int code) override { return code == 1 && down; }
  bool isDownEdge(int code) override { return code == 1 && downEdge; }

  bool decide = false;
  bool down = false;
  bool downEdge = false;
};

// A software renderer whose back buffer is a plain surface of the given size.
inline std::shared_ptr<CSoftwareRenderer> windowlessRenderer(int width, int height, uint32_t fill = 0) {
  auto renderer = std::make_shared<CSoftwareRenderer>();
  EXPECT_FALSE(renderer->CSurface::create(width, height, ISurface::PIXEL_BITS_24, 0));
  renderer->CSurface::fill(static_cast<int>(fill));
  return renderer;
}

// A surface of the given format holding the words (0xAARRGGBB, or bytes for
// 8-bit surfaces) row by row.
inline std::shared_ptr<CSurface> surfaceOf(int width, int height, ISurface::PIXEL_BITS bits,
                                           const std::vector<uint32_t>& words) {
  auto s = std::make_shared<CSurface>();
  EXPECT_FALSE(s->create(width, height, bits, 0));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = s->getLine(y);
    for (int x = 0; x < width; ++x) {
      const uint32_t w = words[static_cast<size_t>(y * width + x) % words.size()];
      if (bits == ISurface::PIXEL_BITS_8) {
        row[x] = static_cast<uint8_t>(w);
      } else {
        for (int c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<uint8_t>(w >> (8 * c));
      }
    }
  }
  return s;
}

// Images by name, each made from a size, a format and its pixel words
// (repeated) without any file; counts the loads.
class FakeImageLoaders : public CImageLoaders {
 public:
  struct Image {
    int width;
    int height;
    ISurface::PIXEL_BITS bits;
    std::vector<uint32_t> words;
  };
  FakeImageLoaders() : CImageLoaders(std::make_shared<CFileFactory>()) {}
  bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name) override {
    auto it = images.find(name);
    if (it == images.end()) return true;
    const Image& image = it->second;
    auto made = surfaceOf(image.width, image.height, image.bits, image.words);
    if (surface->create(image.width, image.height, image.bits, 0)) return true;
    surface->lock();
    for (int y = 0; y < image.height; ++y)
      std::copy(made->getLine(y), made->getLine(y) + made->getPitch(), surface->getLine(y));
    surface->unlock();
    ++loads[name];
    return false;
  }
  std::map<std::string, Image> images;
  std::map<std::string, int> loads;
};

inline uint32_t word(ISurface& s, int x, int y) { return static_cast<uint32_t>(s.getPixel(CPoint(x, y))); }

// A stage root that draws one list of layers in front and another behind,
// for scenes built by hand without the layer tree.
class SceneTree : public IStageTree, public CDisplayObject {
 public:
  std::shared_ptr<IDisplayObject> clone(bool) const override { return std::make_shared<SceneTree>(); }
  void update(const CMatrix2D& m, float a) override {
    for (auto& l : front) l->update(m, a);
  }
  void draw(const CMatrix2D& m, float a) override {
    for (auto& l : front) l->draw(m, a);
  }
  void drawBack(const CMatrix2D& m, float a) override {
    for (auto& l : back) l->draw(m, a);
  }
  void commit() override { front = back; }
  bool isBusy() override { return false; }
  bool hasFrontChildren() const override { return !front.empty(); }
  void collectLayers(const std::string&, LayerMap&) override {}
  void setLayer(const std::string&, std::shared_ptr<IStageTree>) override {}

  std::vector<std::shared_ptr<IDisplayObject>> front;
  std::vector<std::shared_ptr<IDisplayObject>> back;
};

}  // namespace display_fixtures
