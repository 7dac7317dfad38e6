#include "platform/audio_device.h"

#include <SDL.h>

namespace {

void SDLCALL pullMixer(void* userdata, Uint8* stream, int bytes) {
  static_cast<CAudioMixer*>(userdata)->mix(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

}  // namespace

CAudioDevice::~CAudioDevice() { close(); }

bool CAudioDevice::openDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return true;
  subsystemStarted = true;
  SDL_AudioSpec want{};
  want.freq = kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &pullMixer;
  want.userdata = static_cast<CAudioMixer*>(this);
  SDL_AudioSpec have{};
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return true;
  SDL_PauseAudioDevice(device, 0);
  return false;
}

bool CAudioDevice::start() {
  if (device != 0) return false;
  if (failed) return true;
  if (!openDevice()) return false;
  const std::string reason = SDL_GetError();
  if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystemStarted = false;
  if (log) log("The sound device could not be opened (" + reason + "); sounds play silently.");
  // The hint outranks SDL_AUDIODRIVER only for this start.
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  const bool fallbackFailed = openDevice();
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  if (fallbackFailed) {
    if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemStarted = false;
    failed = true;
    return true;
  }
  return false;
}

void CAudioDevice::close() {
  if (device != 0) SDL_CloseAudioDevice(device);
  device = 0;
  if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystemStarted = false;
  failed = false;
}

std::string CAudioDevice::driverName() const {
  const char* name = device != 0 ? SDL_GetCurrentAudioDriver() : nullptr;
  return name ? name : "";
}

const std::shared_ptr<CAudioDevice>& CAudioDevice::instance() {
  static const std::shared_ptr<CAudioDevice> device = std::make_shared<CAudioDevice>();
  return device;
}
