// The mixer played through one SDL audio device: 44100 Hz, signed 16-bit
// native-endian stereo, blocks of 1024 frames. SDL's audio thread pulls the
// mixer from a callback, so voices play on while the frame step stalls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_mixer.h"

// What a machine offers for sound: its environment ("" for a variable that
// is not set), whether a path exists, and the names in /dev/snd.
struct CSoundMachine {
  std::function<std::string(const char* name)> environment;
  std::function<bool(const std::string& path)> exists;
  std::vector<std::string> soundDeviceFiles;
  static CSoundMachine current();
};

// SDL's sound drivers that have a server or a device to talk to on the
// machine, in the order SDL tries them; empty when none has. A driver tried
// without one is not harmless: ALSA's library prints a screenful of errors
// on standard error, PulseAudio's client leaves a folder in /tmp.
std::vector<std::string> findSoundDrivers(const CSoundMachine& machine);

class CAudioDevice : public CAudioMixer {
 public:
  CAudioDevice() = default;
  // Closes the device and lets go of SDL's audio subsystem.
  ~CAudioDevice() override;

  // Opens the device the first time. Unless SDL_AUDIODRIVER names drivers,
  // only those that findSoundDrivers finds something for are tried. When
  // none is found or none can open a device, one line says so (the log,
  // and standard error once a process) and audio starts on SDL's "dummy"
  // driver: nothing is heard, but sounds keep their timing. A driver that
  // does not start and open its device within about a second (a sound
  // server that never answers, a device that blocks on open) is passed
  // over the same way; since it still holds SDL's audio, sounds then keep
  // their timing on a clock of the engine's own. True on failure (even the
  // dummy driver failed).
  [[nodiscard]] bool start() override;
  void close();
  bool isOpen() const { return device != 0 || clockRunning; }
  // Name of the SDL driver in use; "" before start, and while sounds keep
  // their timing without SDL.
  std::string driverName() const;

  // Where the fallback line goes (the engine's log at level 1).
  void setLog(std::function<void(const std::string&)> log) { this->log = std::move(log); }

  // The process's device, opened by the first player that opens and closed
  // at exit.
  static const std::shared_ptr<CAudioDevice>& instance();

 private:
  enum class Opening { OPENED, FAILED, NO_ANSWER };
  // Starts SDL's audio with the driver the hint names and opens the device,
  // waiting at most about a second for both.
  Opening openDevice();
  void startSilentClock();
  void tell(const std::string& line);

  uint32_t device = 0;
  // Why the last opening failed (SDL keeps its error per thread, and the
  // opening runs on a thread of its own).
  std::string openError;
  std::thread silentClock;
  std::atomic<bool> clockRunning{false};
  bool subsystemStarted = false;
  bool failed = false;
  std::function<void(const std::string&)> log;
};
