#include "interpreter/sound_tweens.h"

#include "display/tween.h"
#include "display/tween_registry.h"

// A fade is a linear integer tween on the process-wide registry: it starts at
// the first pump after it was registered, so the managers see every frame's
// value through the setter and the on-finish call once at the end.
int32_t CRegistrySoundTweens::start(std::function<void(int)> setter, int from, int to, int time,
                                    std::function<void()> onFinish) {
  auto tween = std::make_unique<TTween<int>>(std::move(setter), from, to, time, 0);
  if (onFinish) tween->setOnFinish(std::move(onFinish));
  return registerTween(std::move(tween));
}

void CRegistrySoundTweens::stop(int32_t id) { stopTween(id); }
