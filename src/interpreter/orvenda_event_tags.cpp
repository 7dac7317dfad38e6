// The event tags: [seton<event>] and [delon<event>] attach and remove the
// handlers of twenty events (six mouse events of a layer, key pushes, the
// end of a sound and twelve interpreter events), [lyevent] initialises,
// resets, enables and disables one mouse event of a layer, and [lydrag]
// starts a drag as a press would.
#include <string_view>

#include "foundation/int32.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

namespace {

// The layer events by word, with whether their handler always passes the
// click or rollover through to the layers below.
struct LayerEvent {
  std::string_view word;
  ILayer::EVENT_TYPE kind;
  bool alwaysThrough;
};
constexpr LayerEvent kLayerEvents[] = {
    {"click", ILayer::CLICK, false},   {"rollover", ILayer::ROLLOVER, false}, {"rollout", ILayer::ROLLOUT, true},
    {"dragin", ILayer::DRAG_IN, true}, {"drag", ILayer::DRAG, true},          {"dragout", ILayer::DRAG_OUT, true},
};

const LayerEvent* layerEventOf(std::string_view word) {
  for (const LayerEvent& e : kLayerEvents)
    if (e.word == word) return &e;
  return nullptr;
}

constexpr std::string_view kSlotWords[COrvenda::EVENT_SLOT_COUNT] = {
    "automodein", "automodeout", "commandskipin", "commandskipout", "controlskipin", "controlskipout",
    "hidein",     "hideout",     "backlogin",     "backlogout",     "windowbutton",  "dirchg",
};

int slotOf(std::string_view word) {
  for (int i = 0; i < COrvenda::EVENT_SLOT_COUNT; ++i)
    if (kSlotWords[i] == word) return i;
  return -1;
}

bool isFlagOn(const CScriptBlock& tag, const char* key) {
  auto found = tag.attributes.find(key);
  return found != tag.attributes.end() && found->second != "0";
}

// Nodes that wrap a bitmap layer keep mouse events of their own.
bool wrapsBitmapLayer(const std::shared_ptr<COrvendaLayer>& node) {
  return node && node->getKind() == CLayerSet::KIND_LAYER;
}

// The event word of "seton..." or "delon...".
std::string_view eventWord(const std::string& tagName) {
  return tagName.size() > 5 ? std::string_view(tagName).substr(5) : std::string_view();
}

}  // namespace

std::shared_ptr<COrvendaLayer> COrvenda::findTagLayer(const std::string& path) const {
  if (path.empty()) return nullptr;
  std::shared_ptr<COrvendaLayer> root = stageRoot();
  return root ? root->findLayer(path) : nullptr;
}

std::shared_ptr<ILayer> COrvenda::layerOperations(const std::shared_ptr<COrvendaLayer>& node) { return node; }

void COrvenda::logLayerNotFound(const CScriptBlock& tag) {
  logAt(tagPlace(tag, {"id"}), LOG_LAYER_NOT_FOUND);
}

void COrvenda::handleSetonTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = handlerTag(block, replay);
  // A label alone is looked for in the file the tag stands in, wherever the
  // event later comes from.
  if (!tag.attributes.contains("file") && tag.attributes.contains("label")) tag.attributes.set("file", caret.file);
  const std::string_view word = eventWord(tag.name);

  if (const LayerEvent* event = layerEventOf(word)) {
    const std::string& id = tag.attributes.get("id");
    std::shared_ptr<ILayer> layer = layerOperations(findTagLayer(id));
    if (!layer) return;
    const bool through = event->alwaysThrough || isFlagOn(tag, "penetration");
    const int kind = event->kind;
    layer->setEventHandler(event->kind, [this, kind, through, tag] { onLayerEvent(kind, through, tag); });
    if (!replay) saveData->layerTags[id].push_back(tag);
    return;
  }
  if (word == "push") {
    const int32_t key = atoi32(tag.attributes.get("key"));
    if (isFlagOn(tag, "keyrepeat"))
      repeatPushHandlers[key] = tag;
    else
      pushHandlers[key] = tag;
    return;
  }
  if (word == "soundfinish") {
    // The sound's end runs the handler like a layer event that passes
    // through: it never takes a click's place.
    auto onFinish = [this, tag] { onLayerEvent(ILayer::CLICK, true, tag); };
    if (!tag.attributes.contains("id")) {
      if (bgm) bgm->setOnFinish(currentBgm, onFinish);
    } else if (auto channel = seChannels.find(tag.attributes.get("id")); channel != seChannels.end()) {
      if (se) se->setOnFinish(channel->second, onFinish);
    }
    return;
  }
  const int slot = slotOf(word);
  if (slot >= 0) eventBlocks[static_cast<size_t>(slot)] = tag;
}

void COrvenda::handleDelonTag(const CScriptBlock& block, bool replay) {
  const std::string_view word = eventWord(block.name);
  if (const LayerEvent* event = layerEventOf(word)) {
    const std::string& id = block.attributes.get("id");
    std::shared_ptr<ILayer> layer = layerOperations(findTagLayer(id));
    if (!layer) return;
    layer->setEventHandler(event->kind, nullptr);
    // Replayed after the [seton...] it undoes.
    if (!replay) saveData->layerTags[id].push_back(block);
    return;
  }
  if (word == "push") {
    const int32_t key = atoi32(block.attributes.get("key"));
    pushHandlers.erase(key);
    repeatPushHandlers.erase(key);
    return;
  }
  if (word == "soundfinish") {
    if (!block.attributes.contains("id")) {
      if (bgm) bgm->clearOnFinish(currentBgm);
    } else if (auto channel = seChannels.find(block.attributes.get("id")); channel != seChannels.end()) {
      if (se) se->clearOnFinish(channel->second);
    }
    return;
  }
  const int slot = slotOf(word);
  if (slot >= 0) eventBlocks[static_cast<size_t>(slot)] = CScriptBlock();
}

void COrvenda::handleLyeventTag(const CScriptBlock& block, bool replay) {
  const std::string& id = block.attributes.get("id");
  std::shared_ptr<COrvendaLayer> node = findTagLayer(id);
  if (!node) return;
  const LayerEvent* event = layerEventOf(block.attributes.get("type"));
  if (!event) return;
  std::shared_ptr<ILayer> layer = layerOperations(node);
  if (!layer) return;
  const std::string& mode = block.attributes.get("mode");
  const std::map<std::string, std::string> sameType = {{"type", block.attributes.get("type")}};
  if (mode == "init") {
    const bool through = event->alwaysThrough || isFlagOn(block, "penetration");
    const int kind = event->kind;
    layer->setEventHandler(event->kind, [this, kind, through, tag = handlerTag(block, replay)] {
      onLayerEvent(kind, through, tag);
    });
    if (wrapsBitmapLayer(node)) layer->setEventEnabled(event->kind, true);
    if (!replay) {
      saveData->removeLayerTagsByKeys(id, "lyevent", sameType, true);
      saveData->layerTags[id].push_back(block);
    }
  } else if (mode == "reset") {
    layer->setEventHandler(event->kind, nullptr);
    if (wrapsBitmapLayer(node)) layer->setEventEnabled(event->kind, true);
    if (!replay) saveData->removeLayerTagsByKeys(id, "lyevent", sameType, true);
  } else if (mode == "enable") {
    layer->setEventEnabled(event->kind, true);
    if (!replay) {
      std::map<std::string, std::string> disabled = sameType;
      disabled["mode"] = "disable";
      saveData->removeLayerTagsByKeys(id, "lyevent", disabled, true);
    }
  } else if (mode == "disable") {
    layer->setEventEnabled(event->kind, false);
    if (!replay) saveData->recordLayerTagByKeys(block, {"mode", "type"}, true);
  }
}

void COrvenda::handleLydragTag(const CScriptBlock& block, bool) {
  std::shared_ptr<ILayer> layer = layerOperations(findTagLayer(block.attributes.get("id")));
  if (!layer) {
    logLayerNotFound(block);
    return;
  }
  layer->beginDrag();
}
