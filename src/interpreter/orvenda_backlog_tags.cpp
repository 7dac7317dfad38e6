// The backlog tags ([writebacklog], [backlog], [backloglayer]) and what the
// backlog needs of the interpreter.
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "graphics/stage.h"
#include "interpreter/orvenda.h"

namespace {

// Present with a value other than "" and "0".
bool switchedOn(const CScriptBlock& block, const char* name) {
  auto it = block.attributes.find(name);
  return it != block.attributes.end() && !it->second.empty() && it->second != "0";
}

}  // namespace

std::shared_ptr<CLinkableTextLayer> COrvenda::getCurrentMessageLayer() { return stageMessageLayer(); }

CRect COrvenda::getVisibleScreenRect() {
  if (!stage || !stage->getRenderer()) return CRect();
  const std::shared_ptr<IGraphicsRenderer> renderer = stage->getRenderer();
  const int barX = static_cast<int>(stage->getOffsetX());
  const int barY = static_cast<int>(stage->getOffsetY());
  return CRect(barX, barY, renderer->getWidth() - 2 * barX, renderer->getHeight() - 2 * barY, true);
}

void COrvenda::replayVoice(const CScriptBlock& voice) { handleSeplayTag(voice, true); }

bool COrvenda::isFontTag(const CScriptBlock& tag) const {
  const CTagRow* row = findTagRow(tag.name);
  return row != nullptr && row->has(CTagRow::kFontTag);
}

void COrvenda::handleWritebacklogTag(const CScriptBlock& block, bool) {
  auto mode = block.attributes.find("mode");
  backlogWrite = mode != block.attributes.end() && mode->second != "0";
}

void COrvenda::handleBacklogTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  // An absent "allow" reads as empty: allowed.
  backlogEnabled = a.get("allow") != "0";
  if (a.contains("includefont")) backlogIncludeFont = a.get("includefont") != "0";
  if (a.contains("messagelayer")) {
    backlogLayer = a.get("messagelayer");
    if (stage && !stage->findMessageLayer(backlogLayer)) {
      // Made outside the layer tree; the current layer stays current.
      stage->selectMessageLayer(backlogLayer, 0);
      stage->selectMessageLayer(messageLayer, 0);
    }
  }
  CIconInfo& icon = backlogIcons[messageLayer];
  if (a.contains("layer")) {
    icon.enabled = true;
    icon.layer = a.get("layer");
  } else {
    icon.enabled = false;
  }
  if (a.contains("hide")) {
    backlogHiddenLayers.clear();
    std::vector<std::string> names;
    split(a.get("hide").c_str(), names, ",", charset);
    backlogHiddenLayers.insert(names.begin(), names.end());
  }
  if (a.contains("clear") && a.get("clear") != "0" && backLog) backLog->clear();
}

void COrvenda::handleBackloglayerTag(const CScriptBlock& block, bool replay) {
  const CAttributeMap& a = block.attributes;
  // A replayed page view goes back under the name it was bound under,
  // without renaming the backlog layer the slot brought back.
  std::string layerName = backlogLayer;
  if (a.contains("id")) {
    layerName = a.get("id");
    if (!replay) backlogLayer = layerName;
  }
  // A slot replays only the page view it remembered: a bind with margins.
  if (replay) {
    if (!backLog || !switchedOn(block, "bind")) return;
    std::shared_ptr<COrvendaLayer> root = stageRoot();
    if (backLog->prepareView() || !root || !stage) return;
    root->setLayer(layerName,
                   std::make_shared<COrvendaLayer>(stage->getRenderer(), stage->getSurfaceManager(), backLog, true));
    backLog->setMarginTop(std::atoi(a.get("set_margin_top").c_str()));
    backLog->setMarginMiddle(std::atoi(a.get("set_margin_middle").c_str()));
    backLog->setMarginBottom(std::atoi(a.get("set_margin_bottom").c_str()));
    if (a.contains("scroll")) backLog->scrollWhenLaidOut(std::atoi(a.get("scroll").c_str()));
    return;
  }
  if (a.contains("write")) backlogWrite = switchedOn(block, "write");
  if (a.contains("includefont")) backlogIncludeFont = switchedOn(block, "includefont");
  if (!backLog) return;
  bool bound = false;
  if (a.contains("bind")) {
    std::shared_ptr<COrvendaLayer> root = stageRoot();
    if (switchedOn(block, "bind")) {
      if (!backLog->prepareView() && root && stage) {
        root->setLayer(layerName,
                       std::make_shared<COrvendaLayer>(stage->getRenderer(), stage->getSurfaceManager(), backLog, true));
        bound = true;
      }
    } else {
      if (root) root->setLayer(layerName, nullptr);
      backLog->hideView();
      // The page view is gone, and with it what was done to its layer.
      if (saveData) saveData->layerTags.erase(layerName);
    }
  }
  if (a.contains("clear") && backLog->getDisplayedPageMin() == -1) backLog->clear();
  auto setInt = [&](const char* attribute, int value) {
    if (a.contains(attribute)) variables->setInt(a.get(attribute), value);
  };
  setInt("get_page_size", static_cast<int>(backLog->getPages().size()));
  setInt("get_displayed_page_min", backLog->getDisplayedPageMin());
  setInt("get_displayed_page_max", backLog->getDisplayedPageMax());
  setInt("get_scroll_max", backLog->getScrollMax());
  if (a.contains("page")) {
    const int page = std::atoi(a.get("page").c_str());
    if (page >= 0 && static_cast<size_t>(page) < backLog->getPages().size()) {
      const CBackLog::CPage& p = backLog->getPages()[static_cast<size_t>(page)];
      if (a.contains("get_page_annotation")) variables->setString(a.get("get_page_annotation"), p.annotation);
      setInt("get_page_offset", p.offset);
    }
  }
  if (a.contains("set_margin_top")) backLog->setMarginTop(std::atoi(a.get("set_margin_top").c_str()));
  if (a.contains("set_margin_middle")) backLog->setMarginMiddle(std::atoi(a.get("set_margin_middle").c_str()));
  if (a.contains("set_margin_bottom")) backLog->setMarginBottom(std::atoi(a.get("set_margin_bottom").c_str()));
  // The page view is a layer of the screen: a slot saved while it shows
  // must bind it again, with the margins it was laid out with (a load
  // makes a new backlog, whose margins are 0), or the loaded screen lacks
  // every page. It is remembered like a layer made by [lyc], so that what
  // the game did to it afterwards is replayed onto it.
  if (bound && saveData) {
    CScriptBlock record = block;
    record.attributes = CAttributeMap();
    record.attributes.set("id", layerName);
    record.attributes.set("bind", "1");
    record.attributes.set("set_margin_top", std::to_string(backLog->getMarginTop()));
    record.attributes.set("set_margin_middle", std::to_string(backLog->getMarginMiddle()));
    record.attributes.set("set_margin_bottom", std::to_string(backLog->getMarginBottom()));
    saveData->layerTags[layerName] = {record};
  }
}
