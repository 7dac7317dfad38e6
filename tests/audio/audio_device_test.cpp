#include "platform/audio_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/sound_player.h"
#include "fake_sound.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Plays a sound once through the device and waits, polling as the frame
// step does, until the player reports its end.
bool playToTheEnd(const std::shared_ptr<CAudioDevice>& device, std::shared_ptr<ISound> sound, int volume) {
  CSoundPlayer player(device);
  if (player.open(std::move(sound), true)) return false;
  player.setVolume(volume);
  bool finished = false;
  player.setOnFinish([&] { finished = true; });
  if (player.play(false)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    player.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return finished;
}

std::vector<int16_t> deviceSine(int frames, double amplitude) {
  std::vector<int16_t> out;
  for (int i = 0; i < frames; ++i) out.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / 100))));
  return out;
}

TEST(AudioDeviceTest, DiskDriverRecordsAOneShotAtItsGain) {
  TempDir dir;
  const std::string recording = dir / "out.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", recording);
  auto device = std::make_shared<CAudioDevice>();
  ASSERT_FALSE(device->start());
  EXPECT_EQ("disk", device->driverName());
  ASSERT_TRUE(playToTheEnd(device, std::make_shared<CNumberedSound>(deviceSine(8820, 20000)), 500));
  device->close();
  std::ifstream in(recording, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 8820u * 4);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  int peak = 0, nonzero = 0;
  for (int16_t s : samples) {
    peak = std::max(peak, std::abs(static_cast<int>(s)));
    nonzero += s != 0;
  }
  // -602 mB: half the amplitude, on both channels, for the sound's length.
  EXPECT_NEAR(20000 * std::pow(10.0, -602 / 2000.0), peak, 1);
  EXPECT_NEAR(8820 * 2, nonzero, 8820 * 2 / 20);
}

TEST(AudioDeviceTest, UnknownDriverFallsBackToSilentTiming) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  auto device = std::make_shared<CAudioDevice>();
  std::vector<std::string> lines;
  device->setLog([&](const std::string& line) { lines.push_back(line); });
  ASSERT_FALSE(device->start());
  EXPECT_EQ("dummy", device->driverName());
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("no-such-driver")) << lines[0];
  // Starting again opens nothing new and logs nothing.
  EXPECT_FALSE(device->start());
  EXPECT_EQ(1u, lines.size());
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(playToTheEnd(device, std::make_shared<CNumberedSound>(deviceSine(4410, 1000)), 1000));
  // The sound still takes its time.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(80));
}

}  // namespace
