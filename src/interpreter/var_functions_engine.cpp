// [var] functions that copy the engine's own state into variables: the
// screen size, the window's state, the text of the current message layer,
// the tags recorded for a message layer, the backlog and the layer tree.
// They read and never change anything; what they would read and is missing
// (no stage, no message layer, an unknown id, a page out of range) stores
// nothing.
//
// The records read here are written into saves, so they are looked up with
// find: an inserting lookup would add an empty entry to the next slot file.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "display/fixed_point.h"
#include "graphics/stage.h"
#include "interpreter/var_functions.h"
#include "savedata/backlog.h"

namespace {

void storeLayer(CVarFunctions::CCall& call, const std::string& base, const COrvendaLayer& layer) {
  // The shown side: what the player sees, not what the script prepares for
  // the next transition.
  const IDisplayObject& shown = *layer.getFrontContent();
  COrvendaVariables& v = call.variables;
  v.setInt(base + "left", shown.getX());
  v.setInt(base + "top", shown.getY());
  v.setInt(base + "width", shown.getWidth());
  v.setInt(base + "height", shown.getHeight());
  v.setInt(base + "alpha", shown.getAlpha());
  v.setInt(base + "xscale", fixedToPercent(shown.getScaleX()));
  v.setInt(base + "yscale", fixedToPercent(shown.getScaleY()));
  v.setInt(base + "rotate", shown.getRotation());
  v.setInt(base + "layermode", shown.getMode());
  v.setInt(base + "visible", shown.isVisible() ? 1 : 0);
}

// The array of a recorded page: with allfont its font states first, then
// its tags, numbered on from one counter. No font states count as none.
template <class Fonts, class Tags>
void storeTagList(CVarFunctions::CCall& call, const Fonts* fonts, const Tags& tags) {
  int32_t n = 0;
  if (fonts && call.flag("allfont")) {
    for (const CFontProperty& font : *fonts) {
      call.variables.setString(call.name + "." + std::to_string(n++), font.toString());
    }
  }
  for (const CScriptBlock& tag : tags) {
    call.variables.setString(call.name + "." + std::to_string(n++), tag.toCommaString(call.orvenda.charset));
  }
  call.variables.setInt(call.name + ".size", n);
}

}  // namespace

void CVarFunctions::screenWidth(CCall& call) {
  if (call.orvenda.stage) call.variables.setInt(call.name, call.orvenda.stage->getWidth());
}

void CVarFunctions::screenHeight(CCall& call) {
  if (call.orvenda.stage) call.variables.setInt(call.name, call.orvenda.stage->getHeight());
}

void CVarFunctions::fullscreen(CCall& call) {
  const CWindowHandle& window = call.orvenda.getGameWindow();
  call.variables.setInt(call.name, window && call.orvenda.windowIsFullscreen(window) ? 1 : 0);
}

void CVarFunctions::minimize(CCall& call) {
  const CWindowHandle& window = call.orvenda.getGameWindow();
  call.variables.setInt(call.name, window && call.orvenda.windowIsMinimized(window) ? 1 : 0);
}

void CVarFunctions::getMessageLayerWidth(CCall& call) {
  if (auto text = call.orvenda.stageMessageLayer()) call.variables.setInt(call.name, text->getTextWidth());
}

void CVarFunctions::getMessageLayerHeight(CCall& call) {
  if (auto text = call.orvenda.stageMessageLayer()) call.variables.setInt(call.name, text->getTextHeight());
}

void CVarFunctions::getMessageTags(CCall& call) {
  const CSaveData* records = call.orvenda.saveData.get();
  if (!records) return;
  const std::string& id = call.value("id");
  auto history = records->textTagHistory.find(id);
  if (history == records->textTagHistory.end()) return;
  auto fonts = records->pageFontStacks.find(id);
  storeTagList(call, fonts == records->pageFontStacks.end() ? nullptr : &fonts->second, history->second);
}

void CVarFunctions::getBacklogSize(CCall& call) {
  if (const CBackLog* backlog = call.orvenda.backLog.get()) {
    call.variables.setInt(call.name, static_cast<int32_t>(backlog->getEntries().size()));
  }
}

void CVarFunctions::getBacklogTags(CCall& call) {
  const CBackLog* backlog = call.orvenda.backLog.get();
  if (!backlog) return;
  // Unsigned, so that a negative page is out of range too.
  const uint32_t page = static_cast<uint32_t>(call.integer("page"));
  if (page >= backlog->getEntries().size()) return;
  const auto& fonts = backlog->getEntryFonts();
  storeTagList(call, page < fonts.size() ? &fonts[page] : nullptr, backlog->getEntries()[page]);
}

void CVarFunctions::getLayerInfo(CCall& call) {
  std::shared_ptr<COrvendaLayer> root = call.orvenda.stageRoot();
  if (!root) return;
  const std::string prefix = call.name + ".";
  if (call.has("id")) {
    std::shared_ptr<COrvendaLayer> layer = root->findLayer(call.value("id"));
    if (layer) storeLayer(call, prefix, *layer);
    return;
  }
  const bool byName = call.value("style") == "map";
  COrvendaLayer::LayerList collected;
  root->collectLayers(std::string(), collected);
  // Numbered in byte order of the full names, so that the same tree gives
  // the same numbers on every run.
  const std::map<std::string, std::shared_ptr<COrvendaLayer>> layers(collected.begin(), collected.end());
  call.variables.setInt(prefix + "size", static_cast<int32_t>(layers.size()));
  int32_t k = 0;
  for (const auto& [fullName, layer] : layers) {
    const std::string base = prefix + (byName ? fullName : std::to_string(k)) + ".";
    call.variables.setString(base + "id", fullName);
    storeLayer(call, base, *layer);
    ++k;
  }
}
