#include "platform/audio_device.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/program_line.h"

namespace {

// Said on standard error once per process, however often a device starts.
std::atomic<bool> silenceTold{false};

// How long a driver may take to start and open its device. A sound server
// that takes the connection and never answers holds SDL for 30 seconds,
// a device that blocks on open until a signal: either would hold the first
// frame. A second is far more than a working one needs.
constexpr std::chrono::milliseconds kAnswerWait{1000};

// Set while an opening that was given up is still inside SDL's audio: SDL
// keeps one audio driver for the process, and that thread is in it, so no
// other start may touch SDL's audio until it comes back.
std::atomic<bool> sdlAudioBusy{false};

// One driver's start and device, opened on a thread of its own so that the
// engine can stop waiting for it.
struct COpening {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool givenUp = false;
  bool subsystemStarted = false;
  uint32_t device = 0;
  std::string error;
};

// What the opening's thread takes with it.
struct COpeningRun {
  std::shared_ptr<COpening> opening;
  SDL_AudioSpec want;
};

// The opening's thread: an SDL thread, which gives back SDL's own memory
// for it (its error text) when it ends.
int SDLCALL runOpening(void* data) {
  const std::unique_ptr<COpeningRun> run(static_cast<COpeningRun*>(data));
  COpening& opening = *run->opening;
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  uint32_t opened = 0;
  if (started) {
    SDL_AudioSpec have{};
    opened = SDL_OpenAudioDevice(nullptr, 0, &run->want, &have, 0);
  }
  // SDL keeps its error per thread.
  const std::string error = opened == 0 ? SDL_GetError() : "";
  std::lock_guard<std::mutex> lock(opening.mutex);
  if (opening.givenUp) {
    // Nobody waits for this device any more: what it got goes back.
    if (opened != 0) SDL_CloseAudioDevice(opened);
    if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudioBusy = false;
    return 0;
  }
  opening.done = true;
  opening.subsystemStarted = started;
  opening.device = opened;
  opening.error = error;
  opening.answered.notify_all();
  return 0;
}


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
    writeProgramLine(line);
  }
}

CAudioDevice::Opening CAudioDevice::openDevice() {
  if (sdlAudioBusy) return Opening::NO_ANSWER;
  SDL_AudioSpec want{};
  want.freq = kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &pullMixer;
  // SDL opens the device paused, and only a device taken below is unpaused:
  // one given up never calls into this mixer.
  want.userdata = static_cast<CAudioMixer*>(this);
  auto opening = std::make_shared<COpening>();
  auto run = std::make_unique<COpeningRun>(COpeningRun{opening, want});
  if (SDL_Thread* thread = SDL_CreateThread(&runOpening, "orvenda-sound-open", run.get())) {
    run.release();
    SDL_DetachThread(thread);
  } else {
    // No thread to spare: the opening runs here, unbounded, as SDL's own.
    runOpening(run.release());
  }
  std::unique_lock<std::mutex> lock(opening->mutex);
  if (!opening->answered.wait_for(lock, kAnswerWait, [&opening] { return opening->done; })) {
    opening->givenUp = true;
    sdlAudioBusy = true;
    return Opening::NO_ANSWER;
  }
  subsystemStarted = opening->subsystemStarted;
  device = opening->device;
  if (device == 0) {
    openError = opening->error;
    return Opening::FAILED;
  }
  SDL_PauseAudioDevice(device, 0);
  return Opening::OPENED;
}

void CAudioDevice::startSilentClock() {
  clockRunning = true;
  silentClock = std::thread([this] {
    // As SDL's dummy driver does: the mixer is pulled block by block at the
    // output's pace, so that sounds still end when they would be heard to.
    constexpr int kBlock = 1024;
    const auto period = std::chrono::microseconds(1000000LL * kBlock / kOutputRate);
    std::vector<int16_t> block(kBlock * 2);
    auto next = std::chrono::steady_clock::now();
    while (clockRunning) {
      next += period;
      std::this_thread::sleep_until(next);
      mix(block.data(), kBlock);
      // After a stall (a suspended machine) the clock goes on from now
      // instead of rushing through the blocks it missed.
      const auto now = std::chrono::steady_clock::now();
      if (now - next > period * 8) next = now;
    }
  });
}

bool CAudioDevice::start() {
  if (device != 0 || clockRunning) return false;
  if (failed) return true;
  std::string reason;
  bool answered = true;
  const auto noAnswer = [](const std::string& driver) {
    return driver + ": no answer within a second, so it is passed over";
  };
  const char* asked = SDL_GetHint(SDL_HINT_AUDIODRIVER);
  if (sdlAudioBusy) {
    answered = false;
    reason = "an earlier sound driver has still not answered";
  } else if (asked != nullptr && *asked != '\0') {
    const std::string driver = asked;
    const Opening opened = openDevice();
    if (opened == Opening::OPENED) return false;
    answered = opened != Opening::NO_ANSWER;
    reason = answered ? openError : noAnswer(driver);
  } else {
    // One driver at a time, as SDL would go through a list of them, but on
    // to the next when one starts and then cannot open a device.
    for (const std::string& driver : findSoundDrivers(CSoundMachine::current())) {
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
      const Opening opened = openDevice();
      SDL_ResetHint(SDL_HINT_AUDIODRIVER);
      if (opened == Opening::OPENED) return false;
      answered = opened != Opening::NO_ANSWER;
      reason += (reason.empty() ? "" : "; ") + (answered ? driver + ": " + openError : noAnswer(driver));
      if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      subsystemStarted = false;
      // The driver that did not answer still holds SDL's audio: no other
      // may start beside it.
      if (!answered) break;
    }
    if (reason.empty()) reason = "no sound server or sound card was found";
  }
  if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  subsystemStarted = false;
  tell("The sound device could not be opened (" + reason + "); sounds play silently.");
  if (!answered) {
    // SDL's dummy driver is out of reach too: sounds keep their timing on a
    // clock of the engine's own.
    startSilentClock();
    return false;
  }
  // The hint outranks SDL_AUDIODRIVER only for this start.
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  const Opening fallback = openDevice();
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  if (fallback == Opening::NO_ANSWER) {
    startSilentClock();
    return false;
  }
  if (fallback != Opening::OPENED) {
    if (subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemStarted = false;
    failed = true;
    return true;
  }
  return false;
}

void CAudioDevice::close() {
  if (clockRunning) {
    clockRunning = false;
    silentClock.join();
  }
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
