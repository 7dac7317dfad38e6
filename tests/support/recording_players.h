// Players that only record what is asked of them, and a tween registry that
// moves its tweens linearly when a test says how much time passed: enough
// to drive sound managers without a clock or an output.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "audio/sound_manager.h"
#include "foundation/file.h"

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

// Files that open under any name but those containing "missing", and a
// loader that makes silence of any of them: sound managers then create
// sounds without sound files, for players that only record.
class CAnyNameFile : public CFile {
 public:
  std::shared_ptr<CFile> clone(bool) const override { return std::make_shared<CAnyNameFile>(); }
  bool open(const std::string& path) override {
    if (path.find("missing") != std::string::npos) return true;
    name = path;
    return false;
  }
  std::string getName() const override { return name; }

 private:
  std::string name;
};

class CAnyNameFileFactory : public CFileFactory {
 public:
  std::shared_ptr<CFile> create() override { return std::make_shared<CAnyNameFile>(); }
};

class CSilenceLoader : public ISoundLoader {
 public:
  void getExtensions(std::vector<std::string>& extensions) override { extensions = {"ogg"}; }
  bool load(std::shared_ptr<ISound>& sound, std::shared_ptr<CFile> file) override {
    if (!file) return true;
    sound = std::make_shared<CSoundPlayer::CSilence>();
    return false;
  }
};

// Everything an interpreter's sound managers are made from, recording.
struct RecordingSounds {
  std::shared_ptr<CRecordingPlayerFactory> factory = std::make_shared<CRecordingPlayerFactory>();
  std::shared_ptr<CSteppedTweens> tweens = std::make_shared<CSteppedTweens>();
  std::shared_ptr<CSoundLoaders> loaders = [] {
    auto made = std::make_shared<CSoundLoaders>(std::make_shared<CAnyNameFileFactory>());
    (void)made->addLoader(std::make_shared<CSilenceLoader>());  // a fresh loader is never refused
    return made;
  }();
};

