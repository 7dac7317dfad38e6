// The mixer played through one SDL audio device: 44100 Hz, signed 16-bit
// native-endian stereo, blocks of 1024 frames. SDL's audio thread pulls the
// mixer from a callback, so voices play on while the frame step stalls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/audio_mixer.h"

class CAudioDevice : public CAudioMixer {
 public:
  CAudioDevice() = default;
  // Closes the device and lets go of SDL's audio subsystem.
  ~CAudioDevice() override;

  // Opens the device the first time. When SDL's driver cannot open one, the
  // log hears one line with SDL's reason and audio restarts on SDL's "dummy"
  // driver: nothing is heard, but sounds keep their timing. True on failure
  // (even the dummy driver failed).
  [[nodiscard]] bool start() override;
  void close();
  bool isOpen() const { return device != 0; }
  // Name of the SDL driver in use; "" before start.
  std::string driverName() const;

  // Where the fallback line goes (the engine's log at level 1).
  void setLog(std::function<void(const std::string&)> log) { this->log = std::move(log); }

  // The process's device, opened by the first player that opens and closed
  // at exit.
  static const std::shared_ptr<CAudioDevice>& instance();

 private:
  bool openDevice();

  uint32_t device = 0;
  bool subsystemStarted = false;
  bool failed = false;
  std::function<void(const std::string&)> log;
};
