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

struct SaveCall {
  std::string name;
  bool second;
  bool force;
  bool operator==(const SaveCall& o) const { return std::tie(name, second, force) == std::tie(o.name, o.second, o.force); }
};

class RecordingSaveData : public CSaveData {
 public:
  explicit RecordingSaveData(COrvenda* engine) : CSaveData(engine) {}
  void save(const std::string& name, bool second, bool force) override { calls.push_back({name, second, force}); }
  std::vector<SaveCall> calls;
};

// A layer that is also a layer set: children by name, committed or not.
class RecordingLayer : public COrvendaLayer {
 public:
  void setX(int v) override { x = v; }
  void setY(int v) override { y = v; }
  int getAlpha() const override { return alpha; }
  void setAlpha(int v) override { alpha = v; }
  void setVisible(bool v) override { visible = v; }
  std::shared_ptr<COrvendaLayer> findLayer(const std::string& path) override {
    auto found = children.find(path);
    return found == children.end() ? nullptr : found->second;
  }
  void setLayer(const std::string& path, std::shared_ptr<COrvendaLayer> layer) override {
    if (layer)
      children[path] = std::move(layer);
    else
      children.erase(path);
  }
  void commit() override { ++commits; }
  int32_t getBaseAlpha() const override { return baseAlpha; }
  void finishTweens() override { ++tweensFinished; }
  void addTween(int32_t id) override { tweens.push_back(id); }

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
  std::map<std::string, std::shared_ptr<COrvendaLayer>> children;
};

class RecordingTextLayer : public CTextLayer {
 public:
  void setFollower(std::shared_ptr<COrvendaLayer> f) override { follower = std::move(f); }
  std::shared_ptr<COrvendaLayer> follower;
};

class RecordingStage : public CStage {
 public:
  std::shared_ptr<COrvendaLayer> getRootTree() override { return root; }
  std::shared_ptr<CTextLayer> getMessageLayer() override { return text; }
  void finishTransition() override { journal.push_back("finishTransition"); }
  void setAvoidOverlay(const std::string& file) override { journal.push_back("overlay " + file); }
  void dropAvoidOverlay() override { journal.push_back("drop overlay"); }

  std::shared_ptr<RecordingLayer> root = std::make_shared<RecordingLayer>();
  std::shared_ptr<RecordingTextLayer> text = std::make_shared<RecordingTextLayer>();
  std::vector<std::string> journal;
};

class RecordingSoundManager : public CSoundManager {
 public:
  void setMuted(bool m) override { muted.push_back(m); }
  std::vector<bool> muted;
};
