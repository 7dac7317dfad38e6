// A set of playing sounds under integer ids, with a master volume, muting,
// per-sound gains and fades. Fades are tweens of the engine's tween
// registry, reached through ISoundTweens so that this library stays below
// the display tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "audio/sound_loaders.h"
#include "audio/sound_player.h"

// The tween registry as the sound managers use it.
class ISoundTweens {
 public:
  virtual ~ISoundTweens() = default;
  // Registers a tween that feeds `setter` from `from` to `to` over `time` ms
  // (no delay, default easing) and then runs `onFinish` (may be empty).
  // Returns its id.
  virtual int32_t start(std::function<void(int)> setter, int from, int to, int time,
                        std::function<void()> onFinish) = 0;
  // Removes the tween without running its end action; nothing for an id
  // that is not registered.
  virtual void stop(int32_t id) = 0;
};

class CSoundManager {
 public:
  // A sound of a manager: its player and the gains that scale the master
  // volume. Held by address (the tweens' setters point at it), never copied.
  class CSoundObject {
   public:
    CSoundObject(CSoundManager* owner, std::shared_ptr<ISoundPlayer> player);
    // Stops the tweens that drive this sound before the player goes.
    ~CSoundObject();
    CSoundObject(const CSoundObject&) = delete;
    CSoundObject& operator=(const CSoundObject&) = delete;

    void applyVolume();
    void setGain(int key, int value);
    void stopTween(int key);

    CSoundManager* owner;
    std::shared_ptr<ISoundPlayer> player;
    // Key -1 fade, 0 script gain, 1 channel gain; an absent key is 1000.
    std::map<int, int> gains;
    // Key -1 fade, -2 pan, 0 and 1 gains.
    std::map<int, int32_t> fadeTweens;
  };

  CSoundManager(std::shared_ptr<ISoundPlayerFactory> playerFactory, std::shared_ptr<CSoundLoaders> soundLoaders,
                std::shared_ptr<ISoundTweens> tweens);
  ~CSoundManager();
  CSoundManager(const CSoundManager&) = delete;
  CSoundManager& operator=(const CSoundManager&) = delete;

  // Loads `name` into a new player (whole buffer or streaming); the new id,
  // 0 when the file cannot be loaded or played. First removes the stopped
  // sounds of every manager.
  int32_t create(const char* name, bool whole);
  // True for an id that is not listed or a player that fails to start.
  [[nodiscard]] bool play(int32_t id, int fadeIn, bool loop);
  // Fades the fade gain to 0 and stops; time 0 removes the sound at once.
  void fadeOut(int32_t id, int time);
  void setGain(int32_t id, int key, int gain, int time);
  void setGain(int32_t id, int gain) { setGain(id, 0, gain, 0); }
  void setPan(int32_t id, int pan, int time);
  // 0 stopped, 1 once, 2 looping; 0 for an id that is not listed.
  int getPlayState(int32_t id);
  int getStartTime(int32_t id);
  // Gain of key 0 (1000 when never set); -1 for an id that is not listed.
  int getGain(int32_t id) { return getGainByKey(id, 0); }
  int getGainByKey(int32_t id, int key);
  int getPan(int32_t id);
  void setMasterVolume(int volume);
  int getMasterVolume() const { return masterVolume; }
  void setMuted(bool muted);
  bool isMuted() const { return muted; }
  void setOnFinish(int32_t id, std::function<void()> onFinish);
  void clearOnFinish(int32_t id);
  void updateAll();
  // Whether the id is listed.
  bool has(int32_t id) const { return sounds.count(id) != 0; }

 private:
  CSoundObject* find(int32_t id);
  void purge();

  std::shared_ptr<ISoundPlayerFactory> playerFactory;
  std::shared_ptr<CSoundLoaders> soundLoaders;
  std::shared_ptr<ISoundTweens> tweens;
  std::unordered_map<int32_t, std::unique_ptr<CSoundObject>> sounds;
  int32_t nextId = 1;
  int masterVolume = 1000;
  bool muted = false;
};
