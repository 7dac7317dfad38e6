// The layer tags: [lyc] makes a bitmap layer from an image or a plain
// colour and sets it into the main layer tree, [lyprop] sets properties of a
// layer, of the whole tree ("!") or of a message layer ("~name"), [lydel]
// and [animedel] remove a layer with everything below it, [flip] shows the
// prepared side at once.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "display/orvenda_layer.h"
#include "foundation/int32.h"
#include "foundation/text_helpers.h"
#include "graphics/image_loader.h"
#include "graphics/picture_budget.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

namespace {

bool isFlagOn(const CScriptBlock& tag, const char* key) {
  auto found = tag.attributes.find(key);
  return found != tag.attributes.end() && found->second != "0";
}

// "Active(%fMB): " / "Cache (%fMB): " material: the sizes added up in single
// precision, and every name followed by ", ".
void describe(const CSurfaceManager::SurfaceMap& surfaces, float& megabytes, std::string& names) {
  float bytes = 0;
  for (const auto& [name, surface] : surfaces) {
    if (surface) bytes += static_cast<float>(surface->getByteSize());
    names += name + ", ";
  }
  megabytes = bytes / 1024 / 1024;
}

}  // namespace

namespace {
// A byte count as an author reads it: kibibytes below one mebibyte, else
// mebibytes, to a tenth.
struct CShownBytes {
  int64_t tenths = 0;
  int64_t unit = 1024;
  int64_t bytes() const { return tenths * unit / 10; }
  std::string text() const {
    char shown[48];
    const char* name = unit == 1024 ? "KB" : "MB";
    if (tenths % 10 == 0) {
      std::snprintf(shown, sizeof(shown), "%lld %s", static_cast<long long>(tenths / 10), name);
    } else {
      std::snprintf(shown, sizeof(shown), "%lld.%lld %s", static_cast<long long>(tenths / 10),
                    static_cast<long long>(tenths % 10), name);
    }
    return shown;
  }
};
CShownBytes shownBytes(int64_t bytes, bool up) {
  CShownBytes shown;
  shown.unit = bytes >= (int64_t{1} << 20) ? int64_t{1} << 20 : int64_t{1} << 10;
  const int64_t rest = (bytes % shown.unit) * 10;
  shown.tenths = bytes / shown.unit * 10 + rest / shown.unit + (up && rest % shown.unit != 0 ? 1 : 0);
  return shown;
}
}  // namespace

bool COrvenda::logPictureBudgetRefusal(const CScriptBlock& tag, const char* key, const std::string& value,
                                       uint64_t refusalsBefore) {
  const CPictureBudget::CRefusal refusal = CPictureBudget::lastRefusal();
  if (refusal.count == refusalsBefore) return false;
  // What was asked for and what was held round up, the bound rounds down,
  // so that a refused picture never reads as if it fitted (nor as 0); what
  // was held is never shown above the bound (the budget was full).
  std::string size = shownBytes(refusal.bytes, true).text();
  if (refusal.width > 0 && refusal.height > 0)
    size = std::to_string(refusal.width) + " x " + std::to_string(refusal.height) + ", " + size;
  const CShownBytes bound = shownBytes(refusal.limit, false);
  CShownBytes held = shownBytes(refusal.held, true);
  if (held.bytes() > bound.bytes()) held = bound;
  logAt(tagPlace(tag, {{key, value}}), LOG_PICTURE_OVER_BUDGET, size.c_str(), bound.text().c_str(),
        held.text().c_str());
  return true;
}

void COrvenda::logPictureNotLoaded(const CScriptBlock& tag, const char* key, const std::string& file) {
  std::shared_ptr<CImageLoaders> loaders = stage ? stage->getImageLoaders() : nullptr;
  if (std::optional<CImageHeader> size = loaders ? loaders->findOversizePicture(file) : std::nullopt) {
    logAt(tagPlace(tag, {{key, file}}), LOG_PICTURE_TOO_LARGE, size->width, size->height,
          static_cast<long long>(kMaxImageSide), static_cast<long long>(kMaxImageSide));
    return;
  }
  logAt(tagPlace(tag, {{key, file}}), LOG_FILE_NOT_FOUND_OR_UNSUPPORTED);
}

// An empty path is not one layer but the whole tree: the stage's removal
// collects every node below the root for it, so a [lydel] (which [lyc] and
// [anime] run first) would erase the remembered tags of every layer, and
// the next load would bring back none of the scene. A forgotten or misspelt
// id must not do that; the tag is refused with a line that names it.
bool COrvenda::refuseEmptyLayerId(const CScriptBlock& tag) {
  if (!tag.attributes.get("id").empty()) return false;
  logAt(tagPlace(tag, {"id"}), LOG_LAYER_ID_MISSING);
  return true;
}

void COrvenda::handleLycTag(const CScriptBlock& block, bool replay) {
  if (refuseEmptyLayerId(block)) return;
  std::shared_ptr<COrvendaLayer> root = stageRoot();
  if (!stage || !root) return;
  const CAttributeMap& a = block.attributes;
  const std::string& id = a.get("id");
  std::shared_ptr<IGraphicsRenderer> renderer = stage->getRenderer();
  std::shared_ptr<CSurfaceManager> cache = stage->getSurfaceManager();
  std::shared_ptr<ILayer> layer = renderer->createLayer();
  if (!layer) return;

  if (runToIndex == 0) {
    uint64_t refusals = CPictureBudget::lastRefusal().count;
    std::shared_ptr<ISurface> surface = cache->get(a.get("file"));
    if (!surface) {
      if (!a.contains("width") || !a.contains("height") || !a.contains("color")) {
        // No picture asked for: a plain colour meant, short of what it needs.
        if (a.get("file").empty()) {
          logAt(tagPlace(block, {"width", "height", "color"}), LOG_LAYER_PLAIN_INCOMPLETE);
        } else if (!logPictureBudgetRefusal(block, "file", a.get("file"), refusals)) {
          logPictureNotLoaded(block, "file", a.get("file"));
        }
        return;
      }
      // A plain colour: six digits make an opaque picture, any other length
      // one whose top byte is alpha.
      const int32_t width = atoi32(a.get("width"));
      const int32_t height = atoi32(a.get("height"));
      const std::string& colour = a.get("color");
      refusals = CPictureBudget::lastRefusal().count;
      surface = renderer->createSurface();
      // Any size up to the longest side: what it takes is held to the
      // picture budget by the surface, as a loaded picture is.
      if (width <= 0 || height <= 0 || width > CSurface::kMaxSide || height > CSurface::kMaxSide || !surface ||
          surface->create(width, height, colour.size() == 6 ? ISurface::PIXEL_BITS_24 : ISurface::PIXEL_BITS_32,
                          0)) {
        if (!logPictureBudgetRefusal(block, "color", colour, refusals)) {
          logAt(tagPlace(block, {"width", "height"}), LOG_LAYER_SIZE);
        }
        return;
      }
      surface->lock();
      surface->fill(static_cast<int>(strtoul32(colour, 16)));
      surface->unlock();
      // A plain colour stays as it is, like a loaded picture.
      surface->economize();
    }
    std::shared_ptr<ISurface> mask;
    if (a.contains("mask")) {
      refusals = CPictureBudget::lastRefusal().count;
      mask = cache->get(a.get("mask"));
      if (!mask || mask->getPixelBits() != ISurface::PIXEL_BITS_8) {
        if (mask) {
          logAt(tagPlace(block, {"mask"}), LOG_MASK_NOT_GREY);
        } else if (!logPictureBudgetRefusal(block, "mask", a.get("mask"), refusals)) {
          logPictureNotLoaded(block, "mask", a.get("mask"));
        }
        cache->release(surface.get());
        if (mask) cache->release(mask.get());
        return;
      }
    }
    if (a.get("economize") == "1") {
      surface->economize();
      if (mask) mask->economize();
    }
    layer->setSurface(surface);
    if (mask) {
      layer->setMaskSurface(mask);
      // A mask of another size is not taken: its reference goes back.
      if (layer->getMaskSurface() != mask) cache->release(mask.get());
    }
    layer->setOriginX(layer->getWidth() / 2);
    layer->setOriginY(layer->getHeight() / 2);
  }
  // Whatever stood under the path goes, with everything below it.
  handleLydelTag(block, replay);
  auto node = std::make_shared<COrvendaLayer>(renderer, cache, layer);
  node->setCharsetKind(root->getCharsetKind());
  // Under a path through a bitmap layer nothing is set; the node then goes
  // and gives its pictures back to the cache. Nor is the tag remembered: a
  // load would otherwise make the layer once the path leads through a group.
  root->setLayer(id, node);
  if (!replay && root->findLayer(id) == node) saveData->layerTags[id] = {block};
}

void COrvenda::handleLypropTag(const CScriptBlock& block, bool replay) {
  const CAttributeMap& a = block.attributes;
  const std::string& id = a.get("id");
  std::shared_ptr<COrvendaLayer> node = findTagLayer(id);
  if (!node && id == "!") node = stageRoot();
  std::shared_ptr<IDisplayObject> messageLayer;
  if (!node && !id.empty() && id[0] == '~' && stage) messageLayer = stage->findMessageLayer(id.substr(1));
  if (!node && !messageLayer) {
    logLayerNotFound(block);
    return;
  }
  if (node) {
    node->setProperties(a);
    if (a.contains("clickablethreshold")) node->setClickableThreshold(atoi32(a.get("clickablethreshold")));
    if (a.contains("draggable")) node->setDraggable(isFlagOn(block, "draggable"));
    if (a.contains("dragarea")) {
      std::vector<std::string> parts;
      splitWithEscapes(a.get("dragarea").c_str(), parts, ",", "\\", charset);
      if (parts.size() == 4) {
        node->setDragArea(CRect(atoi32(parts[0]), atoi32(parts[1]), atoi32(parts[2]), atoi32(parts[3]), false));
      }
    }
    if (a.contains("intermediate_render")) {
      const bool on = isFlagOn(block, "intermediate_render");
      node->setIntermediateRender(on);
      if (on) {
        std::shared_ptr<CSurfaceManager> cache = stage ? stage->getSurfaceManager() : nullptr;
        std::shared_ptr<ISurface> mask;
        if (cache && a.contains("intermediate_render_mask")) mask = cache->get(a.get("intermediate_render_mask"));
        const std::shared_ptr<ISurface> old = node->getMaskSurface();
        node->setMaskSurface(mask);
        // The node gives back only what it holds when it goes: the mask it
        // replaced, or a new one it did not take, is given back now.
        if (cache) {
          const std::shared_ptr<ISurface> kept = node->getMaskSurface();
          if (old && old != kept) cache->release(old.get());
          if (mask && mask != kept) cache->release(mask.get());
        }
      }
    }
    if (a.contains("alpha")) node->setBaseAlpha(atoi32(a.get("alpha")));
  } else {
    COrvendaLayer::applyLayerProperties(*messageLayer, a);
  }
  if (!replay) saveData->recordLayerTag(block, true);
}

void COrvenda::handleLydelTag(const CScriptBlock& block, bool replay) {
  if (refuseEmptyLayerId(block)) return;
  if (!stage) return;
  std::vector<std::string> removed;
  stage->deleteLayer(block.attributes.get("id"), &removed);
  // Removing nothing stays quiet for the tags that clear a place before
  // they fill it ([lyc], [anime], [video]); a [lydel] of its own that finds
  // nothing most likely names the layer otherwise than it was made.
  if (removed.empty() && !replay && block.line >= 1 && (block.name == "lydel" || block.name == "animedel"))
    logAt(tagPlace(block, {"id"}), LOG_LAYER_NOT_REMOVED);
  if (!replay) {
    for (const std::string& path : removed) saveData->layerTags.erase(path);
  }
  // [debug] changes the member; the ini value is only where it starts.
  if (debugMode != 0) {
    std::shared_ptr<CSurfaceManager> cache = stage->getSurfaceManager();
    if (!cache) return;
    float megabytes = 0;
    std::string names;
    describe(cache->getActive(), megabytes, names);
    logAt("", LOG_CACHE_ACTIVE, static_cast<double>(megabytes), names.c_str());
    names.clear();
    describe(cache->getParked(), megabytes, names);
    logAt("", LOG_CACHE_PARKED, static_cast<double>(megabytes), names.c_str());
  }
}

void COrvenda::handleFlipTag(const CScriptBlock&, bool) {
  if (runToIndex != 0 || !stage) return;
  stage->finishTransition();
}
