// [video]: without "id" a film over the whole window while the script waits
// in VIDEO; with "id" a motion-JPEG animation in a layer of the tree. A film
// that cannot be opened costs one log line; the next frame finds nothing
// playing and the script goes on.
#include "foundation/int32.h"
#include "foundation/pack_file.h"
#include "graphics/mjo.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

void COrvenda::handleVideoTag(const CScriptBlock& block, bool replay) {
  if (block.attributes.contains("id")) {
    playVideoLayer(block, replay);
    return;
  }
  // A debug skip to a target passes films by.
  if (runToIndex != 0) return;
  const std::string& file = block.attributes.get("file");
  if (std::shared_ptr<CVideo> video = stageVideo()) {
    const int result = video->open(file, variables->getInt("s.videovol"));
    if (result == CVideo::NOT_FOUND)
      logAt(tagPlace(block, {"file"}), LOG_FILE_NOT_FOUND);
    else if (result != CVideo::OPENED)
      logAt(tagPlace(block, {"file"}), LOG_FILE_UNSUPPORTED);
  }
  videoSkipMode = block.attributes.contains("skip") ? atoi32(block.attributes.get("skip")) : 1;
  setStatus(VIDEO);
}

void COrvenda::playVideoLayer(const CScriptBlock& block, bool replay) {
  std::shared_ptr<COrvendaLayer> root = stageRoot();
  if (!root) return;
  const std::string& id = block.attributes.get("id");
  const std::string& file = block.attributes.get("file");
  auto opened = std::make_shared<COrvendaPackFile>();
  if (opened->open(file) && opened->open(file + ".mjo")) {
    logAt(tagPlace(block, {"file"}), LOG_FILE_NOT_FOUND);
    return;
  }
  const bool loop = block.attributes.contains("loop") && block.attributes.get("loop") != "0";
  std::shared_ptr<IGraphicsRenderer> renderer = stage->getRenderer();
  auto player = std::make_shared<CMjo>();
  std::shared_ptr<ISurface> surface = renderer->createSurface();
  if (!surface || player->open(surface, opened, loop)) {
    logAt(tagPlace(block, {"file"}), LOG_FILE_UNSUPPORTED);
    return;
  }
  std::shared_ptr<ILayer> layer = renderer->createLayer();
  if (layer) {
    layer->setSurface(surface);
    // It scales and rotates about its centre.
    layer->setOriginX(surface->getWidth() / 2);
    layer->setOriginY(surface->getHeight() / 2);
  }
  // Whatever was under the id goes, with everything below it, as a layer
  // deletion does.
  std::vector<std::string> removed;
  stage->deleteLayer(id, &removed);
  if (!replay)
    for (const std::string& path : removed) saveData->layerTags.erase(path);
  root->setLayer(id, std::make_shared<COrvendaLayer>(renderer, stage->getSurfaceManager(), layer, player));
  // A load rebuilds the layer from this tag alone.
  if (!replay) saveData->layerTags[id] = {block};
}
