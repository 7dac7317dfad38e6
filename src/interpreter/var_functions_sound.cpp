// [var system=get_sound_info]: play state, gain and pan of the music and of
// the sound-effect channels.
#include "interpreter/var_functions.h"

namespace {

// A null manager stores defaults (0 playing, gain -1, pan 0), so all three fields are always
// written.
void storeSound(CVarFunctions::CCall& call, const std::string& base, CSoundManager* manager, int32_t id) {
  call.variables.setInt(base + ".playing", manager ? manager->getPlayState(id) : 0);
  call.variables.setInt(base + ".gain", manager ? manager->getGain(id) : -1);
  call.variables.setInt(base + ".pan", manager ? manager->getPan(id) : 0);
}

}  // namespace

void CVarFunctions::getSoundInfo(CCall& call) {
  COrvenda& o = call.orvenda;
  if (call.has("id")) {
    auto channel = o.seChannels.find(call.value("id"));
    // An unknown channel writes only .playing as 0; .gain or .pan from an earlier call stay as
    // they were.
    if (channel == o.seChannels.end()) {
      call.variables.setInt(call.name + ".playing", 0);
      return;
    }
    storeSound(call, call.name, o.se.get(), channel->second);
    return;
  }
  // Without id the music's fields sit directly under name, then each effect channel as name.0,
  // name.1 and so on, in the order seChannels is walked.
  storeSound(call, call.name, o.bgm.get(), o.currentBgm);
  call.variables.setInt(call.name + ".size", static_cast<int32_t>(o.seChannels.size()));
  int32_t k = 0;
  for (const auto& [name, id] : o.seChannels) {
    const std::string base = call.name + "." + std::to_string(k++);
    call.variables.setString(base + ".id", name);
    storeSound(call, base, o.se.get(), id);
  }
}
