// [lyedit] changes the pixels of a layer's surface in place (colour
// filters, tints, an image drawn onto it); [lysave] writes them as a PNG
// file into the save folder.
#include <memory>

#include "display/layer_edit.h"
#include "foundation/file_name.h"
#include "foundation/int32.h"
#include "graphics/picture_budget.h"
#include "graphics/png.h"
#include "graphics/surface_manager.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "platform/native_path.h"
#include "shell/windows_helpers.h"

namespace {

// The surface's row 0 can be reached and holds 4-byte pixels.
bool hasEditablePixels(ISurface& surface) {
  surface.lockForReading();
  const bool editable = surface.getBytesPerPixel() == 4 && surface.getLine(0) != nullptr;
  surface.unlockForReading();
  return editable;
}

}  // namespace

std::string withPngExtension(const std::string& name) {
  const std::vector<std::string> parts = splitEngineName(name, getFileNameCharsetKind());
  const std::string last = parts.empty() ? std::string() : parts.back();
  if (CFileName(last).getExtension().empty()) return name + ".png";
  return name;
}

std::shared_ptr<ILayer> COrvenda::findPixelTagLayer(const CScriptBlock& tag) {
  const std::string& id = tag.attributes.get("id");
  std::shared_ptr<ILayer> layer = layerOperations(findTagLayer(id));
  if (!layer) {
    logLayerNotFound(tag);
    return nullptr;
  }
  if (!layer->getSurface()) {
    logAt(tagPlace(tag, {"id"}), LOG_LAYER_WITHOUT_PICTURE);
    return nullptr;
  }
  return layer;
}

void COrvenda::handleLyeditTag(const CScriptBlock& block, bool replay) {
  std::shared_ptr<ILayer> layer = findPixelTagLayer(block);
  if (!layer) return;
  const std::string& id = block.attributes.get("id");
  std::shared_ptr<ISurface> surface = layer->getSurface();
  // An 8-bit surface (an alpha image given to [lyc]) is refused with the
  // unreachable pixels: the edits work on 4-byte pixels only.
  std::shared_ptr<CSurfaceManager> cache = stage ? stage->getSurfaceManager() : nullptr;
  std::shared_ptr<IGraphicsRenderer> renderer = stage ? stage->getRenderer() : nullptr;
  if (!hasEditablePixels(*surface) || !renderer || makeLayerSurfacePrivate(*layer, cache.get(), *renderer)) {
    logAt(tagPlace(block, {"id"}), LOG_LAYER_NOT_EDITABLE);
    return;
  }
  surface = layer->getSurface();
  const LayerEditMode mode = layerEditModeOf(block.attributes.get("mode"));
  if (mode == LayerEditMode::kBlend) {
    const std::string& file = block.attributes.get("file");
    // The image is only read now: its reference goes back at once.
    const uint64_t refusals = CPictureBudget::lastRefusal().count;
    std::shared_ptr<ISurface> image = cache ? cache->get(file) : nullptr;
    if (image) cache->release(image.get());
    if (!image) {
      if (!logPictureBudgetRefusal(block, "file", file, refusals)) {
        logPictureNotLoaded(block, "file", file);
      }
      return;
    }
    // An image that gave up its processor copy (economized on the OpenGL
    // renderer) reads it back here; when that cannot be done (no memory,
    // the graphics context held elsewhere) it has no rows and is refused.
    image->lockForReading();
    if (image->getLine(0) == nullptr) {
      image->unlockForReading();
      logAt(tagPlace(block, {"file"}), LOG_PICTURE_ECONOMIZED);
      return;
    }
    surface->lock();
    blendImageOnto(*surface, *image, atoi32(block.attributes.get("left")), atoi32(block.attributes.get("top")));
    surface->unlock();
    image->unlockForReading();
  } else if (mode != LayerEditMode::kNone) {
    surface->lock();
    // Checked above: a 4-byte surface with reachable rows.
    (void)editSurfacePixels(*surface, mode, strtoul32(block.attributes.get("color"), 16));
    surface->unlock();
  }
  if (!replay) saveData->layerTags[id].push_back(block);
}

void COrvenda::handleLysaveTag(const CScriptBlock& block, bool) {
  std::shared_ptr<ILayer> layer = findPixelTagLayer(block);
  if (!layer) return;
  std::shared_ptr<ISurface> surface = layer->getSurface();
  PngOutputBuffer png(PngOutputBuffer::kInitialCapacity);
  if (CPng().save(surface, png, -1)) {
    logAt(tagPlace(block, {"id"}), LOG_PNG_FAILED);
    return;
  }
  // The name may come from variables that players or servers set: it is
  // written only inside the save folder, and never half.
  const std::string& file = block.attributes.get("file");
  std::string reason;
  // An empty name stays empty (and is refused): ".png" alone names no file.
  const std::string name = file.empty() ? file : withPngExtension(file);
  if (writeFileInsideSaveFolder(name, png.bytes, static_cast<size_t>(png.position), &reason)) {
    logAt(tagPlace(block, {"file"}), LOG_CANNOT_WRITE, CEngineText(reason));
  }
}
