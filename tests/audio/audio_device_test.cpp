/*
 * Checks the audio device from four sides. The disk driver must record a one-shot sound at the
 * player's gain. An unknown driver must fall back to the dummy driver with one log line and real
 * timing. findSoundDrivers must pick drivers only from a server, a configuration or a playback
 * device on a described machine. On a machine without sound, starting must log one line, keep
 * library messages off standard error and leave no files in the home, runtime or temporary
 * folders.
 */
#include "platform/audio_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "audio/sound_player.h"
#include "fake_sound.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Plays a sound once through the device and waits, polling as the frame
// step does, until the player reports its end.
bool playToTheEnd(const std::shared_ptr<CAudioDevice>& device, std::shared_ptr<ISound> sound, int volume) {
  CSoundPlayer player(device);
  // open and play report failure with a true result, and either makes the helper answer false.
  if (player.open(std::move(sound), true)) return false;
  player.setVolume(volume);
  bool finished = false;
  // The callback is set before play, so an end noticed on the first update still counts.
  player.setOnFinish([&] { finished = true; });
  if (player.play(false)) return false;
  // A ten-second limit turns a sound that never ends into a failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    player.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return finished;
}

std::vector<int16_t> deviceSine(int frames, double amplitude) {
  std::vector<int16_t> out;
  // One period every 100 frames; 8820 frames are 88.2 periods, all peaks near the amplitude.
  for (int i = 0; i < frames; ++i) out.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / 100))));
  return out;
}

TEST(AudioDeviceTest, DiskDriverRecordsAOneShotAtItsGain) {
  TempDir dir;
  const std::string recording = dir / "out.raw";
  // SDL reads these variables at start; the disk driver writes the raw mixed output to the named
  // file.
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", recording);
  auto device = std::make_shared<CAudioDevice>();
  ASSERT_FALSE(device->start());
  EXPECT_EQ("disk", device->driverName());
  // Volume 500 is expected to play at -602 mB, as the check below works out.
  ASSERT_TRUE(playToTheEnd(device, std::make_shared<CNumberedSound>(deviceSine(8820, 20000)), 500));
  device->close();
  const std::string bytes = readFileBytes(recording);
  // At least 8820 frames of two channels of two-byte samples.
  ASSERT_GE(bytes.size(), 8820u * 4);
  // The raw bytes are taken as native 16-bit samples; an odd trailing byte is dropped.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  int peak = 0, nonzero = 0;
  for (int16_t s : samples) {
    peak = std::max(peak, std::abs(static_cast<int>(s)));
    nonzero += s != 0;
  }
  // -602 mB: half the amplitude, on both channels, for the sound's length.
  EXPECT_NEAR(20000 * std::pow(10.0, -602 / 2000.0), peak, 1);
  // 8820 frames on two channels give 17640 nonzero samples, within 5% (882); the peak before is
  // 20000 × 10^(-0.301) ≈ 10006.
  EXPECT_NEAR(8820 * 2, nonzero, 8820 * 2 / 20);
}

TEST(AudioDeviceTest, UnknownDriverFallsBackToSilentTiming) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  auto device = std::make_shared<CAudioDevice>();
  std::vector<std::string> lines;
  device->setLog([&](const std::string& line) { lines.push_back(line); });
  // start answers false on success even though the driver asked for does not exist.
  ASSERT_FALSE(device->start());
  EXPECT_EQ("dummy", device->driverName());
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("no-such-driver")) << lines[0];
  // Starting again opens nothing new and logs nothing.
  EXPECT_FALSE(device->start());
  EXPECT_EQ(1u, lines.size());
  const auto begin = std::chrono::steady_clock::now();
  // At 5 ms polls the sound must still run its course, not end at once because nothing plays it.
  EXPECT_TRUE(playToTheEnd(device, std::make_shared<CNumberedSound>(deviceSine(4410, 1000)), 1000));
  // The sound still takes its time.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(80));
}

// A machine made of the environment, paths and /dev/snd names a case gives.
CSoundMachine machineWith(std::map<std::string, std::string> environment, std::set<std::string> paths,
                          std::vector<std::string> soundDeviceFiles = {}) {
  CSoundMachine machine;
  // The map is captured by value so the machine outlives the arguments; an unset name reads as an
  // empty string.
  machine.environment = [environment](const char* name) {
    const auto found = environment.find(name);
    return found != environment.end() ? found->second : std::string();
  };
  machine.exists = [paths](const std::string& path) { return paths.count(path) != 0; };
  machine.soundDeviceFiles = std::move(soundDeviceFiles);
  return machine;
}

TEST(FindSoundDriversTest, TriesOnlyDriversWithAServerOrADevice) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::set<std::string> paths;
    std::vector<std::string> soundDeviceFiles;
    std::vector<std::string> drivers;
  };
  const std::map<std::string, std::string> user = {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/a"}};
  // A "p" suffix marks a playback device and "c" a capture one; the runtime-folder case shows
  // sockets do not count without XDG_RUNTIME_DIR.
  const std::vector<Case> cases = {
      {"a machine without sound (a server, a container)", user, {}, {"controlC0", "timer", "seq"}, {}},
      {"capture alone is no playback", user, {}, {"controlC0", "pcmC0D0c"}, {}},
      {"a card", user, {}, {"controlC0", "pcmC0D0c", "pcmC0D0p"}, {"alsa"}},
      {"a desktop's sound server, in SDL's order",
       user,
       {"/run/user/1000/pulse/native", "/run/user/1000/pipewire-0"},
       {"pcmC1D3p"},
       {"pulseaudio", "alsa", "pipewire"}},
      {"a server named by the environment",
       {{"PULSE_SERVER", "tcp:host"}, {"PIPEWIRE_REMOTE", "pipewire-1"}},
       {},
       {},
       {"pulseaudio", "pipewire"}},
      {"PulseAudio's own runtime folder", {{"PULSE_RUNTIME_PATH", "/tmp/p"}}, {"/tmp/p/native"}, {}, {"pulseaudio"}},
      {"the machine's PulseAudio", {}, {"/run/pulse/native"}, {}, {"pulseaudio"}},
      {"a socket of the runtime folder with no runtime folder set", {}, {"/pulse/native", "/pipewire-0"}, {}, {}},
      {"the user's ALSA configuration", user, {"/home/a/.asoundrc"}, {}, {"alsa"}},
      {"the machine's ALSA configuration", {}, {"/etc/asound.conf"}, {}, {"alsa"}},
      {"ALSA configured by the environment", {{"ALSA_CONFIG_PATH", "/x.conf"}}, {}, {}, {"alsa"}},
      {"sndio and OSS", {{"AUDIODEVICE", "snd/0"}}, {"/dev/dsp"}, {}, {"sndio", "dsp"}},
  };
  for (const Case& c : cases) {
    // Each failure is labelled with its case's description.
    EXPECT_EQ(c.drivers, findSoundDrivers(machineWith(c.environment, c.paths, c.soundDeviceFiles))) << c.what;
  }
}

// Standard error of this process, read back from a file while the object lives.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& file) : file(file) {
    // Flushing first keeps output buffered before the redirection out of the file.
    std::fflush(stderr);
    // The real standard error is kept so restore can put it back.
    saved = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
  }
  ~CapturedStderr() { restore(); }
  std::string text() {
    // Restoring first flushes and closes the redirection, so the file holds everything written.
    restore();
    return readFileBytes(file);
  }

 private:
  void restore() {
    // saved is -1 once restored, so the destructor after text() does nothing.
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    saved = -1;
  }
  std::string file;
  int saved = -1;
};

TEST(AudioDeviceTest, MachineWithoutSoundPlaysSilentlyWithoutLibraryNoise) {
  TempDir home, runtime, temporary, output;
  ScopedEnv driver("SDL_AUDIODRIVER", "");
  ScopedEnv homeVariable("HOME", home.path());
  ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path());
  ScopedEnv temporaryVariable("TMPDIR", temporary.path());
  // A server named by the environment would make the machine count as having sound.
  for (const char* name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PIPEWIRE_REMOTE", "ALSA_CONFIG_PATH", "AUDIODEVICE"}) {
    if (std::getenv(name) != nullptr) GTEST_SKIP() << name << " is set";
  }
  // The test only means something where no driver would be tried.
  if (!findSoundDrivers(CSoundMachine::current()).empty()) GTEST_SKIP() << "this machine has a sound device";
  auto device = std::make_shared<CAudioDevice>();
  std::vector<std::string> lines;
  device->setLog([&](const std::string& line) { lines.push_back(line); });
  // Capture starts after setLog and ends right after start, so only start's output is checked.
  CapturedStderr captured(output / "stderr");
  ASSERT_FALSE(device->start());
  const std::string errors = captured.text();
  EXPECT_EQ("dummy", device->driverName());
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("sounds play silently")) << lines[0];
  // The engine's line at most (once a process), never a library's.
  EXPECT_EQ(std::string::npos, errors.find("ALSA")) << errors;
  // Only the engine's own log line, with its prefix, may reach standard error.
  EXPECT_TRUE(errors.empty() || errors == "orvenda: " + lines[0] + "\n") << errors;
  device->close();
  // Folders set as HOME, XDG_RUNTIME_DIR and TMPDIR stay empty if nothing wrote files there.
  for (const TempDir* folder : {&home, &runtime, &temporary}) {
    EXPECT_TRUE(std::filesystem::is_empty(folder->path())) << folder->path() << " holds "
                                                           << std::filesystem::directory_iterator(folder->path())->path();
  }
}

}  // namespace
