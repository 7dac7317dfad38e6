#include "interpreter/service_stand_ins.h"

#include <map>
#include <vector>

namespace {

struct TweenRegistry {
  std::map<int32_t, std::unique_ptr<ITween>> tweens;
  int32_t nextId = 1;
};

TweenRegistry& registry() {
  static TweenRegistry instance;
  return instance;
}

}  // namespace

int32_t registerTween(std::unique_ptr<ITween> tween) {
  TweenRegistry& r = registry();
  const int32_t id = r.nextId++;
  r.tweens[id] = std::move(tween);
  return id;
}

ITween* findTween(int32_t id) {
  auto found = registry().tweens.find(id);
  return found == registry().tweens.end() ? nullptr : found->second.get();
}

void deleteAllTweens() {
  registry().tweens.clear();
  registry().nextId = 1;
}

void updateTweens(int32_t now) {
  // A snapshot: a setter may register or stop tweens.
  std::vector<int32_t> ids;
  for (const auto& entry : registry().tweens) ids.push_back(entry.first);
  for (int32_t id : ids) {
    ITween* tween = findTween(id);
    if (tween && tween->update(now)) finishTween(id);
  }
}

void finishTween(int32_t id) {
  auto found = registry().tweens.find(id);
  if (found == registry().tweens.end()) return;
  // The registry lets go first: the end value may start something that
  // registers tweens of its own.
  std::unique_ptr<ITween> tween = std::move(found->second);
  registry().tweens.erase(found);
  tween->finish();
}

void stopTween(int32_t id) { registry().tweens.erase(id); }
