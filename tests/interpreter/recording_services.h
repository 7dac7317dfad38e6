// Recording stand-ins for the services the interpreter's status machine and
// mode switches reach: save data, the stage with its layer trees and text
// layer, and the sound managers. Each keeps what it was asked to do.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "interpreter/orvenda.h"
#include "support/recording_players.h"

struct SaveCall {
  std::string name;
  bool second;
  bool force;
  bool operator==(const SaveCall& o) const { return std::tie(name, second, force) == std::tie(o.name, o.second, o.force); }
};

class RecordingSaveData : public CSaveData {
 public:
  explicit RecordingSaveData(COrvenda* engine) : CSaveData(engine) {}
  bool save(const std::string& name, bool second, bool force) override {
    calls.push_back({name, second, force});
    return false;
  }
  std::vector<SaveCall> calls;
};

// A layer that is also a layer set: children by name, committed or not.
class RecordingLayer : public COrvendaLayer {
 public:
  RecordingLayer() : COrvendaLayer(nullptr, nullptr) {}
  void setX(int v) override { x = v; }
  void setY(int v) override { y = v; }
  int getAlpha() const override { return alpha; }
  void setAlpha(int v) override { alpha = v; }
  void setVisible(bool v) override { visible = v; }
  std::shared_ptr<COrvendaLayer> findLayer(const std::string& path) const override {
    auto found = children.find(path);
    return found == children.end() ? nullptr : found->second;
  }
  void setLayer(const std::string& path, std::shared_ptr<IStageTree> layer) override {
    if (auto node = std::dynamic_pointer_cast<COrvendaLayer>(layer))
      children[path] = std::move(node);
    else
      children.erase(path);
  }
  void commit() override { ++commits; }
  int32_t getBaseAlpha() const override { return baseAlpha; }
  void finishTweens() override {
    ++tweensFinished;
    // As a real layer does: each of its tweens jumps to its end (a copy:
    // an end may add tweens).
    const std::vector<int32_t> ids = tweens;
    for (int32_t id : ids) finishTween(id);
  }
  void addTween(int32_t id) override { tweens.push_back(id); }
  void pauseAnimations(bool pause) override { paused.push_back(pause); }
  bool isAttachedPlaying() const override { return attachedPlaying; }

  std::shared_ptr<RecordingLayer> add(const std::string& name) {
    auto layer = std::make_shared<RecordingLayer>();
    children[name] = layer;
    return layer;
  }

  int x = 0;
  int y = 0;
  int alpha = 255;
  int32_t baseAlpha = 255;
  bool visible = false;
  int commits = 0;
  int tweensFinished = 0;
  std::vector<int32_t> tweens;
  std::vector<bool> paused;
  bool attachedPlaying = false;
  std::map<std::string, std::shared_ptr<COrvendaLayer>> children;
};

// A message layer that notes what the interpreter asks of it and lays out
// nothing.
class RecordingTextLayer : public CLinkableTextLayer {
 public:
  RecordingTextLayer() : CLinkableTextLayer(nullptr, nullptr) {}
  void setGlyph(std::shared_ptr<IDisplayObject> f) override { follower = std::move(f); }
  bool areShowTweensDone() override { return shown; }
  void finishShowTweens() override {
    journal.push_back("finish");
    shown = true;
  }
  void finishAndRelayout() override { journal.push_back("complete"); }
  bool areOutTweensDone() override { return tweensDone; }
  void startTextTweens(const std::vector<CTweenInfo>&, bool flag) override {
    journal.push_back(flag ? "tweens page" : "tweens windows");
  }
  void disableLinks() override { journal.push_back("reset links"); }
  void enableLinks() override { journal.push_back("refresh links"); }

  std::shared_ptr<IDisplayObject> follower;
  bool shown = true;
  bool tweensDone = true;
  std::vector<std::string> journal;
};

class RecordingVideo : public CVideo {
 public:
  bool isPlaying() override { return playing; }
  void stop() override {
    playing = false;
    ++stops;
  }
  bool playing = true;
  int stops = 0;
};

// The parts a recording stage is built with, made before the stage itself.
struct RecordingStageParts {
  std::shared_ptr<RecordingLayer> root = std::make_shared<RecordingLayer>();
  std::shared_ptr<RecordingTextLayer> text = std::make_shared<RecordingTextLayer>();
  std::shared_ptr<RecordingVideo> video = std::make_shared<RecordingVideo>();
  // The text layers of named message layers; the default one ("") is
  // `text`, others are made fresh.
  std::map<std::string, std::shared_ptr<CLinkableTextLayer>> messageLayers;
};

// A real stage without a window over recording parts, noting the calls its
// callers make of the transition and the avoid overlay.
class RecordingStage : public RecordingStageParts, public CStage {
 public:
  RecordingStage() : CStage(CStage::makeWindowlessRenderer(), nullptr, makeParts(*this), nullptr) {}
  void finishTransition() override {
    journal.push_back("finishTransition");
    CStage::finishTransition();
  }
  void setAvoidOverlay(const std::string& file) override {
    journal.push_back("overlay " + file);
    CStage::setAvoidOverlay(file);
  }
  void dropAvoidOverlay() override {
    journal.push_back("drop overlay");
    CStage::dropAvoidOverlay();
  }
  // A message layer of that name showing the given text layer; the current
  // message layer stays.
  void addMessageLayer(const std::string& name, std::shared_ptr<CLinkableTextLayer> layer) {
    messageLayers[name] = std::move(layer);
    selectMessageLayer(name, 0);
    selectMessageLayer("", 0);
  }

  std::vector<std::string> journal;

 private:
  static CParts makeParts(RecordingStageParts& parts) {
    CParts made;
    made.makeTree = [&parts](const auto&, const auto&) { return parts.root; };
    made.wrap = [](const auto&, const auto&, const auto&) { return std::make_shared<RecordingLayer>(); };
    // The default message layer is the recording text layer, also when boot
    // makes the message layers anew.
    made.makeMessageLayer = [&parts](CStage&, const std::string& name) -> std::shared_ptr<IDisplayObject> {
      if (name.empty()) return parts.text;
      auto found = parts.messageLayers.find(name);
      if (found != parts.messageLayers.end()) return found->second;
      return std::make_shared<RecordingTextLayer>();
    };
    made.makeVideo = [&parts] { return parts.video; };
    return made;
  }
};

// Gives the interpreter real sound managers over recording players (see
// RecordingSounds); they stay across boots.
inline void installRecordingSounds(COrvenda& orvenda, const RecordingSounds& sounds) {
  orvenda.soundPlayerFactory = sounds.factory;
  orvenda.soundLoaders = sounds.loaders;
  orvenda.soundTweens = sounds.tweens;
  orvenda.replaceSoundManagers();
}

// A backlog of `entries` pages whose view passes its newest page after
// `newestAt` steps towards the newer ones.
class RecordingBackLog : public CBackLog {
 public:
  RecordingBackLog() : CBackLog(nullptr) {}
  bool openView(const std::shared_ptr<CTextLayer>& layer) override {
    journal.push_back(layer ? "open" : "open without layer");
    if (entries == 0 || !layer) return true;
    position = entries - 1;
    return false;
  }
  bool scrollView(bool older, bool newer) override {
    if (older && position > 0) --position;
    if (newer && ++position >= entries) return true;
    return false;
  }
  void hideView() override { journal.push_back("hide"); }

  int entries = 0;
  int position = 0;
  std::vector<std::string> journal;
};

class RecordingHttp : public COrvendaHttp {
 public:
  RecordingHttp() : COrvendaHttp(nullptr) {}
  bool poll() override { return finished; }
  void cancelRequest() override { ++cancels; }
  bool finished = false;
  int cancels = 0;
};
