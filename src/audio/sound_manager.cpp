/*
 * Keeps each manager's sounds as CSoundObjects under increasing ids, each with a player and gain
 * keys whose product with the master volume sets the player's volume. Fades and pans are tweens in
 * ISoundTweens whose setters hold raw object pointers, so an object records its tween ids and
 * stops them when a new tween takes the same key or when it is destroyed. A sound that stops stays
 * listed: create purges stopped sounds from every live manager, found through a static set. Ids
 * start at 1, so 0 from create means failure.
 */
#include "audio/sound_manager.h"

#include <cmath>
#include <set>
#include <vector>

namespace {

// Every manager alive, for the purge that creating a sound runs everywhere.
std::set<CSoundManager*>& liveManagers() {
  static std::set<CSoundManager*> managers;
  return managers;
}

}  // namespace

CSoundManager::CSoundObject::CSoundObject(CSoundManager* manager, std::shared_ptr<ISoundPlayer> soundPlayer)
    : owner(manager), player(std::move(soundPlayer)) {}

// Without this a running tween would call a setter holding a dangling object pointer.
CSoundManager::CSoundObject::~CSoundObject() {
  for (const auto& [key, id] : fadeTweens)
    if (owner->tweens) owner->tweens->stop(id);
}

void CSoundManager::CSoundObject::applyVolume() {
  if (owner->muted) return;
  float v = static_cast<float>(owner->masterVolume);
  // Gains apply in key order: master 1000, fade 500 and script gain 800 give 1000, then 500, then
  // 400, so setVolume(400).
  for (const auto& [key, gain] : gains) v = static_cast<float>(gain) * v / 1000.0f;
  player->setVolume(static_cast<int>(std::floor(v + 0.5f)));
}

void CSoundManager::CSoundObject::setGain(int key, int value) {
  gains[key] = value;
  applyVolume();
}

void CSoundManager::CSoundObject::stopTween(int key) {
  auto found = fadeTweens.find(key);
  if (found == fadeTweens.end()) return;
  const int32_t id = found->second;
  fadeTweens.erase(found);
  if (owner->tweens) owner->tweens->stop(id);
}

CSoundManager::CSoundManager(std::shared_ptr<ISoundPlayerFactory> factory, std::shared_ptr<CSoundLoaders> loaders,
                             std::shared_ptr<ISoundTweens> tweenRegistry)
    : playerFactory(std::move(factory)), soundLoaders(std::move(loaders)), tweens(std::move(tweenRegistry)) {
  sounds.reserve(11);
  liveManagers().insert(this);
}

CSoundManager::~CSoundManager() {
  liveManagers().erase(this);
  // Cleared in the body while the tweens member still exists, so each object's destructor can
  // still stop its tweens.
  sounds.clear();
}

CSoundManager::CSoundObject* CSoundManager::find(int32_t id) {
  auto found = sounds.find(id);
  return found == sounds.end() ? nullptr : found->second.get();
}

void CSoundManager::purge() {
  for (auto it = sounds.begin(); it != sounds.end();) {
    // A stopped player, whether it ran out or a fade-out stopped it, is removed only here.
    if (it->second->player->getState() == 0) {
      it = sounds.erase(it);
    } else {
      ++it;
    }
  }
}

int32_t CSoundManager::create(const char* name, bool whole) {
  // A copy: a purge may destroy a sound whose tween ends another manager.
  const std::vector<CSoundManager*> managers(liveManagers().begin(), liveManagers().end());
  // A manager destroyed by an earlier purge in this loop has already left the live set and is
  // skipped.
  for (CSoundManager* manager : managers)
    if (liveManagers().count(manager)) manager->purge();
  if (!soundLoaders || !playerFactory) return 0;
  std::shared_ptr<ISound> sound;
  if (soundLoaders->load(sound, name)) return 0;
  std::shared_ptr<ISoundPlayer> player = playerFactory->create();
  if (!player || player->open(sound, whole)) return 0;
  const int32_t id = nextId++;
  sounds.emplace(id, std::make_unique<CSoundObject>(this, std::move(player)));
  return id;
}

bool CSoundManager::play(int32_t id, int fadeIn, bool loop) {
  CSoundObject* object = find(id);
  if (!object) return true;
  // Replaces a fade-in or fade-out already running on this sound.
  object->stopTween(-1);
  if (fadeIn != 0 && tweens) {
    // The fade gain starts at 0, then the tween raises it to 1000 over fadeIn ms.
    object->setGain(-1, 0);
    object->fadeTweens[-1] =
        tweens->start([object](int value) { object->setGain(-1, value); }, 0, 1000, fadeIn, nullptr);
  } else {
    object->applyVolume();
  }
  return object->player->play(loop);
}

void CSoundManager::fadeOut(int32_t id, int time) {
  CSoundObject* object = find(id);
  if (!object) return;
  object->stopTween(-1);
  if (time == 0 || !tweens) {
    // With no fade the sound is removed outright, and its destructor stops its other tweens.
    sounds.erase(id);
    return;
  }
  auto gain = object->gains.find(-1);
  // Fades from the current fade gain, so a half-done fade-in at 600 fades out from 600 rather than
  // from full volume.
  const int from = gain == object->gains.end() ? 1000 : gain->second;
  // At the end the player is only stopped; the object stays listed until the next create purges
  // it.
  object->fadeTweens[-1] = tweens->start([object](int value) { object->setGain(-1, value); }, from, 0, time,
                                         [object] { object->player->stop(); });
}

void CSoundManager::setGain(int32_t id, int key, int gain, int time) {
  CSoundObject* object = find(id);
  if (!object) return;
  object->stopTween(key);
  if (time != 0 && tweens) {
    auto current = object->gains.find(key);
    // A key never set fades from 1000.
    const int from = current == object->gains.end() ? 1000 : current->second;
    object->fadeTweens[key] =
        tweens->start([object, key](int value) { object->setGain(key, value); }, from, gain, time, nullptr);
  } else {
    object->setGain(key, gain);
  }
}

void CSoundManager::setPan(int32_t id, int pan, int time) {
  CSoundObject* object = find(id);
  if (!object) return;
  // Key -2 in fadeTweens holds the pan tween; it does not touch the gains.
  object->stopTween(-2);
  if (time == 0 || !tweens) {
    object->player->setPan(pan);
    return;
  }
  // The tween starts from the pan the player reports now.
  object->fadeTweens[-2] = tweens->start([object](int value) { object->player->setPan(value); },
                                         object->player->getPan(), pan, time, nullptr);
}

int CSoundManager::getPlayState(int32_t id) {
  CSoundObject* object = find(id);
  return object ? object->player->getState() : 0;
}

int CSoundManager::getStartTime(int32_t id) {
  CSoundObject* object = find(id);
  return object ? object->player->getStartTime() : 0;
}

int CSoundManager::getGainByKey(int32_t id, int key) {
  CSoundObject* object = find(id);
  if (!object) return -1;
  auto gain = object->gains.find(key);
  return gain == object->gains.end() ? 1000 : gain->second;
}

int CSoundManager::getPan(int32_t id) {
  CSoundObject* object = find(id);
  return object ? object->player->getPan() : 0;
}

void CSoundManager::setMasterVolume(int volume) {
  masterVolume = volume;
  // While muted only the value is stored; unmuting applies it.
  if (muted) return;
  for (auto& [id, object] : sounds) object->applyVolume();
}

void CSoundManager::setMuted(bool on) {
  if (on) {
    muted = true;
    // Gains stay as they are; while muted, applyVolume does nothing, so gain changes are recorded
    // but not heard until unmute.
    for (auto& [id, object] : sounds) object->player->setVolume(0);
    return;
  }
  muted = false;
  for (auto& [id, object] : sounds) object->applyVolume();
}

void CSoundManager::setOnFinish(int32_t id, std::function<void()> onFinish) {
  if (CSoundObject* object = find(id)) object->player->setOnFinish(std::move(onFinish));
}

void CSoundManager::clearOnFinish(int32_t id) {
  if (CSoundObject* object = find(id)) object->player->clearOnFinish();
}

void CSoundManager::updateAll() {
  // An end handler may create or remove sounds: update a snapshot.
  std::vector<std::shared_ptr<ISoundPlayer>> players;
  players.reserve(sounds.size());
  // The shared pointers keep each player alive even if its object is erased during another
  // player's update.
  for (auto& [id, object] : sounds) players.push_back(object->player);
  for (const auto& player : players) player->update();
}
