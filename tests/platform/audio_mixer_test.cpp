#include "platform/audio_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

CAudioFormat format(uint32_t rate, uint16_t bits, uint16_t channels) {
  CAudioFormat f;
  f.sampleRate = rate;
  f.bitsPerSample = bits;
  f.channels = channels;
  return f;
}

std::vector<int16_t> pull(CAudioMixer& mixer, int frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  mixer.mix(out.data(), frames);
  return out;
}

TEST(AudioMixerTest, EverySampleFormatReachesTheSameLevel) {
  // Half of full scale in each format, mono and stereo.
  struct Case {
    uint16_t bits;
    std::vector<unsigned char> frame;
  } cases[] = {
      {8, {0xC0}},
      {16, {0x00, 0x40}},
      {24, {0x00, 0x00, 0x40}},
      {32, {0x00, 0x00, 0x00, 0x40}},
  };
  for (const Case& c : cases) {
    for (uint16_t channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.bits << " bits, " << channels << " channels");
      CAudioMixer mixer;
      auto buffer = mixer.createBuffer(format(44100, c.bits, channels), 4 * c.frame.size() * channels);
      ASSERT_TRUE(buffer);
      std::vector<unsigned char> bytes;
      for (int i = 0; i < 4 * channels; ++i) bytes.insert(bytes.end(), c.frame.begin(), c.frame.end());
      ASSERT_FALSE(buffer->write(0, bytes.data(), static_cast<uint32_t>(bytes.size())));
      buffer->play(false);
      const auto out = pull(mixer, 6);
      EXPECT_EQ((std::vector<int16_t>{16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 0, 0, 0, 0}), out);
    }
  }
}

TEST(AudioMixerTest, OneShotEndsAtItsLastFrame) {
  CAudioMixer mixer;
  auto buffer = mixer.createBuffer(format(44100, 16, 2), 100 * 4);
  std::vector<int16_t> ramp;
  for (int i = 0; i < 100; ++i) ramp.insert(ramp.end(), {static_cast<int16_t>(i + 1), static_cast<int16_t>(-i - 1)});
  EXPECT_FALSE(buffer->write(0, ramp.data(), 400));
  buffer->play(false);
  const auto first = pull(mixer, 60);
  EXPECT_TRUE(buffer->isPlaying());
  EXPECT_EQ(240u, buffer->getPosition());
  const auto second = pull(mixer, 60);
  EXPECT_FALSE(buffer->isPlaying());
  std::vector<int16_t> all(first);
  all.insert(all.end(), second.begin(), second.end());
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(i < 100 ? i + 1 : 0, all[2 * i]) << i;
    EXPECT_EQ(i < 100 ? -i - 1 : 0, all[2 * i + 1]) << i;
  }
}

TEST(AudioMixerTest, LoopingSineWrapsWithoutAStep) {
  // Whole periods, so that the loop is seamless; at 22050 Hz the voice is
  // interpolated, also across the wrap.
  for (uint32_t rate : {44100u, 22050u, 32000u}) {
    SCOPED_TRACE(rate);
    const int period = 50;
    const int frames = period * 3;
    const double amplitude = 20000;
    std::vector<int16_t> pcm;
    for (int i = 0; i < frames; ++i) pcm.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / period))));
    CAudioMixer mixer;
    auto buffer = mixer.createBuffer(format(rate, 16, 1), frames * 2);
    EXPECT_FALSE(buffer->write(0, pcm.data(), frames * 2));
    buffer->play(true);
    const auto out = pull(mixer, 44100 / 4);
    const double outputPeriod = period * 44100.0 / rate;
    const double slope = amplitude * 2 * M_PI / outputPeriod;
    double steepest = 0;
    for (size_t i = 2; i < out.size(); i += 2) steepest = std::max<double>(steepest, std::abs(out[i] - out[i - 2]));
    EXPECT_LE(steepest, slope + 2);
    EXPECT_GT(steepest, slope * 0.9);
    EXPECT_TRUE(buffer->isPlaying());
  }
}

TEST(AudioMixerTest, SumsSaturateAndSilenceIsExact) {
  CAudioMixer mixer;
  std::vector<std::shared_ptr<CAudioBuffer>> voices;
  const int16_t loud[2] = {30000, -30000};
  for (int i = 0; i < 3; ++i) {
    voices.push_back(mixer.createBuffer(format(44100, 16, 2), 4));
    EXPECT_FALSE(voices.back()->write(0, loud, 4));
    voices.back()->play(true);
  }
  EXPECT_EQ((std::vector<int16_t>{32767, -32768}), pull(mixer, 1));
  for (auto& voice : voices) voice->setVolume(CAudioMixer::kSilence);
  EXPECT_EQ((std::vector<int16_t>{0, 0, 0, 0}), pull(mixer, 2));
  // A pan all the way silences one side exactly.
  voices[0]->setVolume(0);
  voices[0]->setPan(10000);
  EXPECT_EQ((std::vector<int16_t>{0, -30000}), pull(mixer, 1));
  voices[0]->setPan(-10000);
  EXPECT_EQ((std::vector<int16_t>{30000, 0}), pull(mixer, 1));
}

TEST(AudioMixerTest, RefusesWhatItCannotPlay) {
  CAudioMixer mixer;
  EXPECT_FALSE(mixer.createBuffer(format(44100, 12, 2), 100));
  EXPECT_FALSE(mixer.createBuffer(format(44100, 16, 3), 100));
  EXPECT_FALSE(mixer.createBuffer(format(0, 16, 2), 100));
  EXPECT_FALSE(mixer.createBuffer(format(44100, 16, 2), 3));
  auto buffer = mixer.createBuffer(format(44100, 16, 2), 100);
  ASSERT_TRUE(buffer);
  const char bytes[8] = {};
  EXPECT_TRUE(buffer->write(96, bytes, 8));
  EXPECT_TRUE(buffer->write(0xFFFFFFF0u, bytes, 0x20));
  EXPECT_FALSE(buffer->write(92, bytes, 8));
  // A buffer that goes away leaves the mix.
  buffer->play(true);
  buffer.reset();
  EXPECT_EQ((std::vector<int16_t>{0, 0}), pull(mixer, 1));
}

}  // namespace
