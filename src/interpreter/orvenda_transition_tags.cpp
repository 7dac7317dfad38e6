// Scene changes and animation layers: [trans] shows the prepared back side
// of the layer tree at once, by a cross-fade or through a rule picture, and
// [anime] builds a layer whose frames change by the clock. [reset] starts
// the boot script behind the same cross-fade.
#include <algorithm>
#include <memory>
#include <string>

#include "display/animation_layer.h"
#include "display/orvenda_layer.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "foundation/int32.h"
#include "foundation/timer.h"
#include "graphics/picture_budget.h"
#include "graphics/image_loader.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

namespace {

// The soft edge is a script number; its negation, 255 + it and twice it
// must stay within int.
constexpr int32_t kMaxVague = 65535;

}  // namespace

void COrvenda::startTransitionTween(std::unique_ptr<TTween<int>> tween, STATUS waitStatus) {
  const int32_t token = nextTweenWaitToken++;
  // Only the transition that is still running may end: a tween finished
  // after a newer transition began ends nothing.
  tween->setOnFinish([this, token] {
    if (transitionToken == token) onTransitionEnd();
  });
  transitionToken = token;
  transitionTween = registerTween(std::move(tween));
  if (waitStatus == WAIT) {
    // The caret that ran the tag waits for this transition: one back from
    // a call finds its wait met, one that jumped meanwhile waits for nothing.
    waitForTween(token, transitionTween);
  } else {
    setStatus(waitStatus);
  }
}

void COrvenda::startFade(int32_t duration, STATUS waitStatus) {
  stage->startTransition(CStage::TRANSITION_FADE);
  std::shared_ptr<ILayer> layer = stage->getTransitionLayer();
  auto tween = std::make_unique<TTween<int>>(
      [layer](int alpha) {
        if (layer) layer->setAlpha(alpha);
      },
      0, 255, duration, 0);
  // The first frame still shows the old picture.
  if (layer) layer->setAlpha(0);
  startTransitionTween(std::move(tween), waitStatus);
}

void COrvenda::onTransitionEnd() {
  const int32_t token = transitionToken;
  if (token != 0 || caret.getStatus() == TRANSITION ||
      (stage && stage->getTransitionType() != CStage::TRANSITION_NONE)) {
    transitionToken = 0;
    // Committed once, however the transition ends.
    if (stage) stage->finishTransition();
    releaseTweenWait(token);
  }
  if (caret.getStatus() == TRANSITION) resume();
}

void COrvenda::handleTransTag(const CScriptBlock& block, bool) {
  if (runToIndex != 0 || !stage) return;
  const CAttributeMap& a = block.attributes;
  const std::string& type = a.get("type");
  if (type != "0" && type != "1" && type != "2") return;

  if (type == "2") {
    // The rule is checked before anything changes: a rule that cannot serve
    // leaves the running scene as it is.
    std::shared_ptr<ISurface> rule = stage->getRenderer()->createSurface();
    std::shared_ptr<CImageLoaders> loaders = stage->getImageLoaders();
    if (!rule || !loaders || loaders->loadFile(rule, a.get("rule"))) {
      logAt(tagPlace(block, {"rule"}), LOG_RULE_NOT_LOADED);
      return;
    }
    if (rule->getPixelBits() != ISurface::PIXEL_BITS_8) {
      logAt(tagPlace(block, {"rule"}), LOG_RULE_NOT_GREY);
      return;
    }
    // A transition already running ends first: one commit and one resume
    // each.
    if (transitionToken != 0) finishRunningTransition();
    if (rule->getWidth() == stage->getWidth() && rule->getHeight() == stage->getHeight()) {
      stage->setRuleImage(rule);
    } else if (std::shared_ptr<ISurface> ruleImage = stage->getRuleImage()) {
      // Smaller or larger pictures repeat over the screen-sized rule image;
      // the lock makes the OpenGL copy follow.
      ruleImage->lock();
      tileSurface(*ruleImage, *rule);
      ruleImage->unlock();
    }
    const int32_t vague = std::clamp(atoi32(a.get("vague")), -kMaxVague, kMaxVague);
    stage->startTransition(CStage::TRANSITION_RULE);
    stage->setRuleVague(vague);
    stage->setRuleThreshold(-vague);
    std::weak_ptr<CStage> weakStage = stage;
    auto tween = std::make_unique<TTween<int>>(
        [weakStage](int threshold) {
          if (std::shared_ptr<CStage> s = weakStage.lock()) s->setRuleThreshold(threshold);
        },
        -vague, 255 + vague, atoi32(a.get("time")), 0);
    startTransitionTween(std::move(tween), transitionWaitStatus(block));
    return;
  }

  if (transitionToken != 0) finishRunningTransition();
  if (type == "0") {
    stage->finishTransition();
    setStatus(WAIT);
    caret.waitTimed = true;
    caret.waitUntil = static_cast<int32_t>(CTimer::getInstance()->getTime());
    return;
  }
  startFade(atoi32(a.get("time")), transitionWaitStatus(block));
}

COrvenda::STATUS COrvenda::transitionWaitStatus(const CScriptBlock& block) const {
  if (!block.attributes.contains("input")) return TRANSITION;
  const std::string& input = block.attributes.get("input");
  if (input == "0") return WAIT;
  if (input == "2") return isSkipping() ? TRANSITION : WAIT;
  return TRANSITION;
}

void COrvenda::handleAnimeTag(const CScriptBlock& block, bool replay) {
  if (refuseEmptyLayerId(block)) return;
  std::shared_ptr<COrvendaLayer> root = stageRoot();
  if (!stage || !root) return;
  const CAttributeMap& a = block.attributes;
  const std::string& id = a.get("id");
  const std::string& mode = a.get("mode");
  std::shared_ptr<IGraphicsRenderer> renderer = stage->getRenderer();
  std::shared_ptr<CSurfaceManager> cache = stage->getSurfaceManager();

  const auto record = [&] {
    if (replay || !saveData) return;
    if (mode == "init") {
      saveData->layerTags[id] = {block};
    } else {
      saveData->layerTags[id].push_back(block);
    }
  };

  if (runToIndex != 0) {
    // A debug skip draws nothing: an empty layer holds the place.
    if (mode != "init") {
      record();
      return;
    }
    handleLydelTag(block, replay);
    std::shared_ptr<ILayer> empty = renderer->createLayer();
    auto node = std::make_shared<COrvendaLayer>(renderer, cache, empty);
    root->setLayer(id, node);
    if (root->findLayer(id) == node) record();
    return;
  }

  // The frame's pictures go back to the cache when the frame goes: on any
  // failure below, or when the last animation layer holding it goes.
  std::shared_ptr<IDisplayObject> frame;
  if (mode != "end") {
    uint64_t refusals = CPictureBudget::lastRefusal().count;
    std::shared_ptr<ISurface> surface = cache ? cache->get(a.get("file")) : nullptr;
    if (!surface) {
      if (!logPictureBudgetRefusal(block, "file", a.get("file"), refusals)) {
        logPictureNotLoaded(block, "file", a.get("file"));
      }
      return;
    }
    std::shared_ptr<ISurface> mask;
    if (a.contains("mask")) {
      refusals = CPictureBudget::lastRefusal().count;
      mask = cache->get(a.get("mask"));
      if (!mask) {
        if (!logPictureBudgetRefusal(block, "mask", a.get("mask"), refusals)) {
          logPictureNotLoaded(block, "mask", a.get("mask"));
        }
        cache->release(surface.get());
        return;
      }
    }
    std::shared_ptr<ILayer> layer = renderer->createLayer();
    if (!layer) {
      cache->release(surface.get());
      if (mask) cache->release(mask.get());
      return;
    }
    layer->setSurface(surface);
    if (mask) {
      layer->setMaskSurface(mask);
      // A mask the layer does not take goes back at once.
      if (layer->getMaskSurface() != mask) cache->release(mask.get());
    }
    frame = CAnimationLayer::makeCachedFrame(layer, cache);
    // Frames turn and scale about their centre unless the tag says
    // otherwise.
    frame->setOriginX(frame->getWidth() / 2);
    frame->setOriginY(frame->getHeight() / 2);
    COrvendaLayer::applyLayerProperties(*frame, a);
  }

  std::shared_ptr<CAnimationLayer> animation;
  // "init" replaces the layer: taking its back side first would only copy
  // what is about to go.
  if (mode != "init") {
    if (std::shared_ptr<COrvendaLayer> node = findTagLayer(id)) {
      animation = std::dynamic_pointer_cast<CAnimationLayer>(node->makeBackContent());
    }
    if (!animation) {
      logAt(tagPlace(block, {"id"}), LOG_ANIMATION_NOT_FOUND);
      return;
    }
  }

  if (mode == "init") {
    animation = std::make_shared<CAnimationLayer>();
    animation->setFirstFrame(frame);
    handleLydelTag(block, replay);
    auto node = std::make_shared<COrvendaLayer>(renderer, cache, std::shared_ptr<IDisplayObject>(animation));
    node->setCharsetKind(root->getCharsetKind());
    root->setLayer(id, node);
    // Under a path through a bitmap layer nothing is set: nothing to
    // remember either.
    if (root->findLayer(id) != node) return;
  } else if (mode == "add") {
    animation->addFrame(frame, atoi32(a.get("time")));
  } else if (mode == "end") {
    animation->addFrame(nullptr, atoi32(a.get("time")));
  }
  record();
}
