// The renderers' bitmap layers come from the display library, which sits
// above this one: it installs the one factory here at start-up
// (installLayers), which asks the renderer for its kind of layer, and the
// renderers' createLayer call it.
#pragma once

#include <functional>
#include <memory>

class IGraphicsRenderer;
class ILayer;

using LayerFactory = std::function<std::shared_ptr<ILayer>(const std::shared_ptr<IGraphicsRenderer>& renderer)>;

// Replaces the factory; an empty one makes createLayer give empty layers.
void setLayerFactory(LayerFactory factory);

// A new layer drawing through renderer from the factory; null without one.
std::shared_ptr<ILayer> makeLayer(const std::shared_ptr<IGraphicsRenderer>& renderer);
