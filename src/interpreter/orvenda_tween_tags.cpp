// The tween tags: [lytween] moves one property of one layer, [lytweendel]
// finishes a layer's tweens, [tweenset] ... [/tweenset] chain the [lytween]
// tags between them into one sequence.
#include <memory>
#include <string>

#include "display/fixed_point.h"
#include "foundation/int32.h"
#include "graphics/stage.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

namespace {

bool isOn(const CScriptBlock& tag, const char* key) {
  auto found = tag.attributes.find(key);
  return found != tag.attributes.end() && found->second != "0";
}

// The display-object setter a "param" drives; null for any other name.
using PropertySetter = void (*)(IDisplayObject&, int);

PropertySetter findPropertySetter(const std::string& param) {
  static const struct {
    const char* name;
    PropertySetter setter;
  } kProperties[] = {
      {"left", [](IDisplayObject& o, int v) { o.setX(v); }},
      {"top", [](IDisplayObject& o, int v) { o.setY(v); }},
      {"alpha", [](IDisplayObject& o, int v) { o.setAlpha(v); }},
      {"xscale", [](IDisplayObject& o, int v) { o.setScaleX(v); }},
      {"yscale", [](IDisplayObject& o, int v) { o.setScaleY(v); }},
      {"rotate", [](IDisplayObject& o, int v) { o.setRotation(v); }},
  };
  for (const auto& property : kProperties) {
    if (param == property.name) return property.setter;
  }
  return nullptr;
}

}  // namespace

COrvenda::CTweenTarget COrvenda::findTweenTarget(const std::string& id, bool messageLayers) const {
  CTweenTarget target;
  std::shared_ptr<COrvendaLayer> root = stageRoot();
  if (root) {
    target.layer = root->findLayer(id);
    if (!target.layer && id == "!") target.layer = root;
  }
  if (target.layer) {
    target.object = target.layer;
    return target;
  }
  if (messageLayers && stage && !id.empty() && id[0] == '~') {
    target.messageLayer = id.substr(1);
    target.object = stage->findMessageLayer(target.messageLayer);
    if (!target.object) target.messageLayer.clear();
  }
  return target;
}

void COrvenda::releaseTweenWait(int32_t token) {
  // Only the caret that ran the tag waits for this tween: one back from a
  // call finds its wait met, one that jumped meanwhile waits for nothing.
  auto release = [token](CCaret& waiting) {
    if (waiting.waitTween && waiting.waitTweenToken == token) waiting.waitTweenDone = true;
  };
  release(caret);
  for (CCaret& frame : callStack) release(frame);
}

void COrvenda::waitForTween(int32_t token, int32_t id) {
  setStatus(WAIT);
  caret.waitTween = true;
  caret.waitTweenToken = token;
  caret.waitTweenId = id;
  caret.waitTweenDone = false;
}

void COrvenda::handleLytweenTag(const CScriptBlock& block, bool replay) {
  const std::string id = block.attributes.get("id");
  const CTweenTarget target = findTweenTarget(id, true);
  if (!target.object) {
    logAt(tagPlace(block, {"id"}), LOG_LAYER_NOT_FOUND);
    return;
  }
  const int easeType = std::max(0, findEaseType(block.attributes.get("ease")));
  int32_t from = atoi32(block.attributes.get("from"));
  int32_t to = atoi32(block.attributes.get("to"));
  const int32_t delay = atoi32(block.attributes.get("delay"));
  int32_t duration = 0;
  if (block.attributes.contains("time")) {
    duration = atoi32(block.attributes.get("time"));
  } else if (block.attributes.contains("msec")) {
    duration = atoi32(block.attributes.get("msec"));
  }
  const std::string param = block.attributes.get("param");
  if (param == "xscale" || param == "yscale") {
    from = percentToFixed(from);
    to = percentToFixed(to);
  }
  const PropertySetter property = findPropertySetter(param);
  if (!property) return;

  // The tween holds its layer weakly and does nothing once it is gone. A
  // message layer is looked up by name at every step: placing it again
  // replaces the object under that name.
  TTween<int>::Setter setter;
  if (target.messageLayer.empty()) {
    std::weak_ptr<IDisplayObject> weak = target.object;
    setter = [weak, property](int value) {
      if (std::shared_ptr<IDisplayObject> object = weak.lock()) property(*object, value);
    };
  } else {
    std::weak_ptr<CStage> weakStage = stage;
    setter = [weakStage, name = target.messageLayer, property](int value) {
      std::shared_ptr<CStage> s = weakStage.lock();
      std::shared_ptr<IDisplayObject> object = s ? s->findMessageLayer(name) : nullptr;
      if (object) property(*object, value);
    };
  }
  auto tween = std::make_unique<TTween<int>>(setter, from, to, duration, delay);
  if (!tweenSetUnderConstruction) setter(from);

  if (easeType != 0) tween->setEaseType(easeType);
  int32_t loops = 0;
  int32_t yoyos = 0;
  if (block.attributes.contains("loop")) {
    loops = atoi32(block.attributes.get("loop"));
    tween->setLoopCount(loops);
  } else if (block.attributes.contains("repeat")) {
    loops = atoi32(block.attributes.get("repeat"));
    tween->setLoopCount(loops);
  } else if (block.attributes.contains("yoyo")) {
    yoyos = atoi32(block.attributes.get("yoyo"));
    tween->setYoyoCount(yoyos);
  }
  if (block.attributes.contains("loopdelay")) tween->setLoopInterval(atoi32(block.attributes.get("loopdelay")));

  const bool sync = isOn(block, "sync");
  const bool remove = isOn(block, "delete");
  int32_t syncToken = 0;
  if (sync) {
    // A replayed tag moves the layer again but holds no script.
    if (!replay) {
      syncToken = nextTweenWaitToken++;
      tween->setOnFinish([this, syncToken] { releaseTweenWait(syncToken); });
    }
  } else if (remove) {
    CScriptBlock tag = block;
    // The replay flag of the moment the layer goes, not of the tag: a tag
    // replayed by a load deletes its layer later as a live one.
    tween->setOnFinish([this, tag] { handleLydelTag(tag, replayingLayerTags); });
  } else if (block.attributes.contains("file") || block.attributes.contains("label") ||
             block.attributes.contains("handler")) {
    CScriptBlock tag = handlerTag(block, replay);
    // A forced event: penetration keeps the frame's click guard for real
    // clicks.
    tween->setOnFinish([this, tag] { onLayerEvent(0, true, tag); });
  }

  if (tweenSetUnderConstruction) {
    tweenSetUnderConstruction->push(std::move(tween));
    tweenSetLayers.insert(id);
    // The set is not running yet: [/tweenset] waits for its last "sync".
    if (syncToken != 0) tweenSetSyncToken = syncToken;
  } else {
    const int32_t tweenId = registerTween(std::move(tween));
    if (target.layer) {
      target.layer->addTween(tweenId);
    } else if (stage) {
      stage->getMessageTweens()[target.messageLayer].insert(tweenId);
    }
    if (syncToken != 0) waitForTween(syncToken, tweenId);
  }

  if (replay || !saveData) return;
  if (loops == -1 || yoyos == -1 || remove) {
    saveData->layerTags[id].push_back(block);
  } else {
    CScriptBlock property("lyprop", block.line);
    property.attributes.set("id", id);
    const bool endsAtStart = loops == 0 && (yoyos % 2) != 0;
    property.attributes.set(param, block.attributes.get(endsAtStart ? "from" : "to"));
    saveData->recordLayerTag(property, true);
  }
}

void COrvenda::handleLytweendelTag(const CScriptBlock& block, bool replay) {
  const std::string id = block.attributes.get("id");
  const CTweenTarget target = findTweenTarget(id, false);
  if (target.layer) {
    target.layer->finishTweens();
  } else if (stage && !id.empty() && id[0] == '~') {
    const std::map<std::string, std::set<int>>& sets = stage->getMessageTweens();
    auto found = sets.find(id.substr(1));
    if (found != sets.end()) {
      // Finishing runs on-finish calls that may change the set.
      const std::set<int> ids = found->second;
      for (int tweenId : ids) finishTween(tweenId);
    }
  }
  if (!replay && saveData) saveData->removeLayerTags(id, "lytween", true);
}

void COrvenda::handleTweensetTag(const CScriptBlock&, bool) {
  // Sets do not nest: the tags go on into the open queue.
  if (tweenSetUnderConstruction) return;
  tweenSetUnderConstruction = std::make_unique<CTweenQueue>();
  tweenSetSyncToken = 0;
}

void COrvenda::handleEndtweensetTag(const CScriptBlock&, bool) {
  if (!tweenSetUnderConstruction) return;
  const int32_t queueId = registerTween(std::move(tweenSetUnderConstruction));
  tweenSetUnderConstruction.reset();
  for (const std::string& name : tweenSetLayers) {
    const CTweenTarget target = findTweenTarget(name, false);
    if (target.layer) {
      target.layer->addTween(queueId);
    } else if (stage && !name.empty() && name[0] == '~' && stage->findMessageLayer(name.substr(1))) {
      stage->getMessageTweens()[name.substr(1)].insert(queueId);
    }
  }
  tweenSetLayers.clear();
  if (tweenSetSyncToken != 0) {
    waitForTween(tweenSetSyncToken, queueId);
    tweenSetSyncToken = 0;
  }
}
