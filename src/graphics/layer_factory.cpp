/*
 * Keeps the installed layer factory in a function-local static built on first use; makeLayer gives
 * null while none is set.
 */
#include "graphics/layer_factory.h"

namespace {

LayerFactory& factory() {
  static LayerFactory installed;
  return installed;
}

}  // namespace

void setLayerFactory(LayerFactory f) { factory() = std::move(f); }

std::shared_ptr<ILayer> makeLayer(const std::shared_ptr<IGraphicsRenderer>& renderer) {
  const LayerFactory& make = factory();
  return make ? make(renderer) : nullptr;
}
