// The renderers' bitmap layers come from the display library, which sits
// above this one: it installs the factories here once at start-up
// (installSoftwareLayers), and CGdiRenderer::createLayer and
// CGpuRenderer::createLayer call them.
#pragma once

#include <functional>
#include <memory>

class IGraphicsRenderer;
class ILayer;

using LayerFactory = std::function<std::shared_ptr<ILayer>(const std::shared_ptr<IGraphicsRenderer>& renderer)>;

// Replaces the factory; an empty one makes createLayer give empty layers.
void setSoftwareLayerFactory(LayerFactory factory);
const LayerFactory& getSoftwareLayerFactory();

// The OpenGL renderer's layers; the renderer handed over draws quads
// (getQuadRenderer).
void setGpuLayerFactory(LayerFactory factory);
const LayerFactory& getGpuLayerFactory();
