// A renderer that only hands out memory surfaces, counting them; nothing is
// ever drawn. Tests, fuzz targets and benchmarks of what merely needs
// surfaces (the surface cache, the glyph atlas) use it in place of a window.
#pragma once

#include <memory>

#include "graphics/renderer.h"
#include "graphics/surface.h"

class CSurfaceOnlyRenderer : public IGraphicsRenderer {
 public:
  bool initialize(CWindowHandle) override { return false; }
  void beginFrame() override {}
  void endFrame() override {}
  void clear() override {}
  int getWidth() const override { return 0; }
  int getHeight() const override { return 0; }
  ISurface* getRenderTarget() override { return nullptr; }
  void setRenderTarget(ISurface*) override {}
  void captureScreen(const std::shared_ptr<ISurface>&) override {}
  RenderTargetState getTargetState() const override { return RenderTargetState::BackBuffer; }
  void setTargetState(RenderTargetState) override {}
  const char* getKind() const override { return "surface only"; }
  std::shared_ptr<ILayer> createLayer() override { return nullptr; }
  std::shared_ptr<ISurface> createSurface() override {
    ++surfaces;
    return std::make_shared<CSurface>();
  }
  bool supportsBlendMode(int) const override { return false; }
  int surfaces = 0;
};
