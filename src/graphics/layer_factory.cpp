#include "graphics/layer_factory.h"

namespace {

LayerFactory& factory() {
  static LayerFactory installed;
  return installed;
}

LayerFactory& gpuFactory() {
  static LayerFactory installed;
  return installed;
}

}  // namespace

void setSoftwareLayerFactory(LayerFactory f) { factory() = std::move(f); }
const LayerFactory& getSoftwareLayerFactory() { return factory(); }
void setGpuLayerFactory(LayerFactory f) { gpuFactory() = std::move(f); }
const LayerFactory& getGpuLayerFactory() { return gpuFactory(); }
