// The sound managers' fades on the engine's tween registry. This is the one
// place where sound meets the registry: a change of the registry's API is a
// change here only.
#pragma once

#include "audio/sound_manager.h"

class CRegistrySoundTweens : public ISoundTweens {
 public:
  int32_t start(std::function<void(int)> setter, int from, int to, int time, std::function<void()> onFinish) override;
  void stop(int32_t id) override;
};
