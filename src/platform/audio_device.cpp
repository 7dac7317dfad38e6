#include "platform/audio_device.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Said on standard error once per process, however often a device starts.
std::atomic<bool> silenceTold{false};


void SDLCALL pullMixer(void* userdata, Uint8* stream, int bytes) {
  static_cast<CAudioMixer*>(userdata)->mix(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

}  // namespace

CSoundMachine CSoundMachine::current() {
  CSoundMachine machine;
  machine.environment = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  machine.exists = [](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
  };
  if (DIR* folder = opendir("/dev/snd")) {
    while (const dirent* entry = readdir(folder)) machine.soundDeviceFiles.emplace_back(entry->d_name);
    closedir(folder);
  }
  return machine;
}

std::vector<std::string> findSoundDrivers(const CSoundMachine& machine) {
  const auto set = [&](const char* name) { return !machine.environment(name).empty(); };
  const auto existsUnder = [&](const char* variable, const char* file) {
    const std::string folder = machine.environment(variable);
    return !folder.empty() && machine.exists(folder + "/" + file);
  };
  std::vector<std::string> drivers;
  // A sound server listens on a socket in the user's runtime folder, or in
  // the machine's for one that serves everybody.
  if (set("PULSE_SERVER") || existsUnder("XDG_RUNTIME_DIR", "pulse/native") ||
      existsUnder("PULSE_RUNTIME_PATH", "native") || machine.exists("/run/pulse/native")) {
    drivers.emplace_back("pulseaudio");
  }
  // ALSA plays on a card's playback device (pcmC0D0p), or wherever a
  // configuration of the user's or the machine's sends its default.
  bool playbackDevice = false;
  for (const std::string& name : machine.soundDeviceFiles) {
    playbackDevice |= name.size() > 4 && name.compare(0, 4, "pcmC") == 0 && name.back() == 'p';
  }
  if (playbackDevice || set("ALSA_CONFIG_PATH") || existsUnder("HOME", ".asoundrc") ||
      machine.exists("/etc/asound.conf")) {
    drivers.emplace_back("alsa");
  }
  if (set("AUDIODEVICE") || machine.exists("/tmp/sndio")) drivers.emplace_back("sndio");
  if (set("PIPEWIRE_REMOTE") || existsUnder("XDG_RUNTIME_DIR", "pipewire-0")) drivers.emplace_back("pipewire");
  if (machine.exists("/dev/dsp")) drivers.emplace_back("dsp");
  return drivers;
}

CAudioDevice::~CAudioDevice() { close(); }

void CAudioDevice::tell(const std::string& line) {
  if (log) log(line);
  if (!silenceTold.exchange(true)) {
    std::fprintf(stderr, "orvenda: %s\n", line.c_str());
    std::fflush(stderr);
  }
}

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
  std::string reason;
  const char* asked = SDL_GetHint(SDL_HINT_AUDIODRIVER);
  if (asked != nullptr && *asked != '\0') {
    if (!openDevice()) return false;
    reason = SDL_GetError();
  } else {
    // One driver at a time, as SDL would go through a list of them, but on
    // to the next when one starts and then cannot open a device.
    for (const std::string& driver : findSoundDrivers(CSoundMachine::current())) {
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
      const bool openFailed = openDevice();
      if (openFailed) reason += (reason.empty() ? "" : "; ") + driver + ": " + SDL_GetError();
      SDL_ResetHint(SDL_HINT_AUDIODRIVER);
      if (!openFailed) return false;
      if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      subsystemStarted = false;
    }
    if (reason.empty()) reason = "no sound server or sound card was found";
  }
  if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystemStarted = false;
  tell("The sound device could not be opened (" + reason + "); sounds play silently.");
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
