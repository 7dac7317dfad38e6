// Players that only record what is asked of them, and a tween registry that
// moves its tweens linearly when a test says how much time passed: enough
// to drive sound managers without a clock or an output.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "audio/sound_manager.h"

class CRecordingPlayer : public ISoundPlayer {
 public:
  bool open(std::shared_ptr<ISound> newSound, bool isWhole) override {
    sound = std::move(newSound);
    whole = isWhole;
    return failOpen;
  }
  void close() override { state = 0; }
  void update() override { ++updates; }
  bool play(bool loop) override {
    if (state == 0) state = loop ? 2 : 1;
    ++plays;
    return false;
  }
  void stop() override {
    state = 0;
    ++stops;
  }
  int getState() override { return state; }
  int getStartTime() override { return state ? 1234 : 0; }
  int getVolume() override { return volume; }
  int getPan() override { return pan; }
  std::function<void()> getOnFinish() override { return onFinish; }
  void setVolume(int v) override { volume = v; }
  void setPan(int p) override { pan = p; }
  void setOnFinish(std::function<void()> f) override { onFinish = std::move(f); }
  void clearOnFinish() override { onFinish = nullptr; }
  // The sound ends by itself.
  void end() {
    state = 0;
    if (onFinish) onFinish();
  }

  std::shared_ptr<ISound> sound;
  bool whole = false;
  bool failOpen = false;
  int state = 0, volume = 1000, pan = 0, plays = 0, stops = 0, updates = 0;
  std::function<void()> onFinish;
};

class CRecordingPlayerFactory : public ISoundPlayerFactory {
 public:
  std::shared_ptr<ISoundPlayer> create() override {
    auto player = std::make_shared<CRecordingPlayer>();
    player->failOpen = failNextOpen;
    failNextOpen = false;
    players.push_back(player);
    return player;
  }
  std::shared_ptr<CRecordingPlayer> last() const { return players.empty() ? nullptr : players.back(); }

  std::vector<std::shared_ptr<CRecordingPlayer>> players;
  bool failNextOpen = false;
};

class CSteppedTweens : public ISoundTweens {
 public:
  struct Tween {
    std::function<void(int)> setter;
    int from, to, time, elapsed = 0;
    std::function<void()> onFinish;
  };
  int32_t start(std::function<void(int)> setter, int from, int to, int time, std::function<void()> onFinish) override {
    tweens[nextId] = Tween{std::move(setter), from, to, time, 0, std::move(onFinish)};
    return nextId++;
  }
  void stop(int32_t id) override { tweens.erase(id); }
  // Moves every tween on; finished ones feed their end value, run their end
  // action and go.
  void advance(int ms) {
    std::vector<int32_t> ids;
    for (auto& [id, t] : tweens) ids.push_back(id);
    for (int32_t id : ids) {
      auto found = tweens.find(id);
      if (found == tweens.end()) continue;
      Tween& t = found->second;
      t.elapsed = std::min(t.time, t.elapsed + ms);
      const int value = t.from + static_cast<int>(static_cast<int64_t>(t.to - t.from) * t.elapsed / t.time);
      t.setter(value);
      if (t.elapsed >= t.time) {
        Tween done = std::move(t);
        tweens.erase(id);
        if (done.onFinish) done.onFinish();
      }
    }
  }

  std::map<int32_t, Tween> tweens;
  int32_t nextId = 1;
};
