// The scenario harness with the layer tree, for the layer, event and pixel
// tag tests: a windowless 64 x 48 stage, pictures written into the game
// folder through libpng, the tree's nodes by path, what the save data
// remembers and the log lines of the tags.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/orvenda_layer.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "support/scenario_harness.h"
#include "../graphics/image_fixtures.h"

class LayerScenario : public ScenarioHarness {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  void SetUp() override {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setInt("ini.Width", kWidth);
    settings->setInt("ini.Height", kHeight);
    ScenarioHarness::SetUp();
    // 8 x 6 opaque 0x102030, 4 x 4 opaque 0xA0B0C0, 8-bit masks of a.png's
    // size (left half clear, right half solid) and of another size.
    writeRgb("a.png", 8, 6, {0x10, 0x20, 0x30});
    writeRgb("b.png", 4, 4, {0xA0, 0xB0, 0xC0});
    writeGrey("mask.png", 8, 6, [](int x, int) { return x < 4 ? 0 : 255; });
    writeGrey("mask2.png", 8, 6, [](int, int) { return 128; });
  }

  // A full path scripts can name.
  std::string path(const std::string& name) { return game / name; }

  void writeRgb(const std::string& name, int width, int height, std::vector<uint16_t> rgb) {
    fixtures::PngPicture picture;
    picture.width = width;
    picture.height = height;
    for (int i = 0; i < width * height; ++i) picture.samples.insert(picture.samples.end(), rgb.begin(), rgb.end());
    write(name, picture);
  }
  // RGBA samples given per pixel.
  void writeRgba(const std::string& name, int width, int height, uint32_t (*argb)(int x, int y)) {
    fixtures::PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t p = argb(x, y);
        picture.samples.insert(picture.samples.end(), {static_cast<uint16_t>((p >> 16) & 0xFF),
                                                       static_cast<uint16_t>((p >> 8) & 0xFF),
                                                       static_cast<uint16_t>(p & 0xFF),
                                                       static_cast<uint16_t>(p >> 24)});
      }
    write(name, picture);
  }
  void writeGrey(const std::string& name, int width, int height, int (*grey)(int x, int y)) {
    fixtures::PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = PNG_COLOR_TYPE_GRAY;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) picture.samples.push_back(static_cast<uint16_t>(grey(x, y)));
    write(name, picture);
  }
  void write(const std::string& name, const fixtures::PngPicture& picture) {
    const fixtures::Bytes bytes = fixtures::encodePng(picture);
    game.write(name, std::string(bytes.begin(), bytes.end()));
  }

  // Boots `lines` followed by [stop] (labels may follow the stop).
  void run(const std::string& lines, const std::string& labels = "") {
    mainScript = script("main" + std::to_string(scripts++) + ".iet", lines + "\n[stop]\n" + labels);
    ASSERT_FALSE(boot(mainScript));
    frame();
    ASSERT_EQ(COrvenda::STOP, status());
  }

  std::shared_ptr<COrvendaLayer> layer(const std::string& id) {
    auto root = orvenda->stageRoot();
    return root ? root->findLayer(id) : nullptr;
  }
  // The names of the tags remembered for the layer, in order.
  std::vector<std::string> records(const std::string& id) {
    std::vector<std::string> names;
    for (const CScriptBlock& b : orvenda->saveData->layerTags[id]) names.push_back(b.name);
    return names;
  }
  // References the cache counts for the named picture.
  int cacheCount(const std::string& name) {
    auto cache = orvenda->stage->getSurfaceManager();
    auto found = cache->getActive().find(path(name));
    return found == cache->getActive().end() ? 0 : cache->getReferenceCount(found->second.get());
  }
  // The log lines of tags, without their "file(line): " start (with
  // `cacheLines`, the surface cache's lines of [lydel] instead); trace
  // lines of the dispatcher and other lines are left out.
  std::vector<std::string> takeLines(bool cacheLines = false) {
    std::vector<std::string> out;
    for (const std::string& line : takeLog()) {
      const size_t open = line.find("): [");
      const bool cache = line.rfind("Active(", 0) == 0 || line.rfind("Cache (", 0) == 0;
      if (cacheLines) {
        if (cache) out.push_back(line);
      } else if (open != std::string::npos && line.find("] ", open) != std::string::npos) {
        out.push_back(line.substr(open + 3));
      }
    }
    return out;
  }
  // The screen's colour at (x, y) after drawing a frame.
  uint32_t screen(int x, int y) {
    orvenda->draw();
    auto shot = std::make_shared<CSurface>();
    orvenda->stage->getRenderer()->captureScreen(shot);
    return static_cast<uint32_t>(shot->getPixel(CPoint(x, y))) & 0xFFFFFF;
  }
  static uint32_t word(ISurface& s, int x, int y) { return static_cast<uint32_t>(s.getPixel(CPoint(x, y))); }

  std::string mainScript;
};
