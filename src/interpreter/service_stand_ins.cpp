#include "interpreter/service_stand_ins.h"

#include <map>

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
