#include "interpreter/sound_tweens.h"

#include "interpreter/service_stand_ins.h"

namespace {

// A linear fade that moves itself with the frame clock, from the first
// frame after it was registered.
class CSoundFade : public TTween<int32_t> {
 public:
  using TTween<int32_t>::TTween;
  bool update(int32_t now) override {
    if (!started) {
      started = true;
      startTime = now;
    }
    const uint32_t elapsed = static_cast<uint32_t>(now - startTime);
    if (duration <= 0 || elapsed >= static_cast<uint32_t>(duration)) return true;
    setter(from + static_cast<int32_t>(static_cast<int64_t>(to - from) * elapsed / duration));
    return false;
  }

 private:
  bool started = false;
  int32_t startTime = 0;
};

}  // namespace

int32_t CRegistrySoundTweens::start(std::function<void(int)> setter, int from, int to, int time,
                                    std::function<void()> onFinish) {
  auto tween = std::make_unique<CSoundFade>(
      [setter = std::move(setter)](int32_t value) { setter(static_cast<int>(value)); }, from, to, time, 0);
  if (onFinish) tween->setOnFinish(std::move(onFinish));
  return registerTween(std::move(tween));
}

void CRegistrySoundTweens::stop(int32_t id) { stopTween(id); }
