#include "platform/audio_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/peak_resident.h"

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

TEST(AudioMixerTest, ABufferTakesMemoryOnlyAsItIsWrittenAndPlaysSilenceWhereNothingIs) {
  // Making a buffer costs the same whatever its length: a long voice's
  // pages are backed as it is decoded, not all at once.
  ASSERT_TRUE(resetPeakResident());
  const long before = peakResident();
  CAudioMixer mixer;
  const uint32_t bytes = 256u << 20;
  auto big = mixer.createBuffer(format(44100, 16, 2), bytes);
  ASSERT_TRUE(big);
  EXPECT_LT(peakResident() - before, 64 * 1024) << "kB for a buffer of " << (bytes >> 10) << " kB";
  big.reset();

  // What was never written plays as the format's silence, also across a
  // gap left by a write further on, and a looping buffer goes round.
  for (uint16_t bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const int bytesPerFrame = bits / 8;
    auto buffer = mixer.createBuffer(format(44100, bits, 1), 40 * bytesPerFrame);
    const std::vector<unsigned char> loud(10 * bytesPerFrame, 0x40);
    ASSERT_FALSE(buffer->write(0, loud.data(), 10 * bytesPerFrame));
    ASSERT_FALSE(buffer->write(20 * bytesPerFrame, loud.data(), 10 * bytesPerFrame));
    buffer->play(true);
    const auto out = pull(mixer, 80);
    const int16_t level = bits == 8 ? static_cast<int16_t>((0x40 - 128) * 256) : 0x4040;
    for (int i = 0; i < 80; ++i) {
      const int frame = i % 40;
      EXPECT_EQ(frame < 10 || (frame >= 20 && frame < 30) ? level : 0, out[2 * i]) << i;
    }
    EXPECT_EQ(80u, buffer->getFramesPlayed());
  }
}

TEST(AudioMixerTest, ABufferThatAwaitsWritesHoldsItsPlaceWhereTheyEndAndSkipsNothing) {
  for (uint32_t rate : {44100u, 22050u}) {
    SCOPED_TRACE(rate);
    CAudioMixer mixer;
    const int frames = 1000;
    auto buffer = mixer.createBuffer(format(rate, 16, 1), frames * 2);
    // Even numbers: a frame interpolated halfway between two (at 22050 Hz)
    // is odd.
    std::vector<int16_t> numbers(frames);
    for (int i = 0; i < frames; ++i) numbers[i] = static_cast<int16_t>(2 * (i + 1));
    ASSERT_FALSE(buffer->write(0, numbers.data(), 300 * 2));
    buffer->awaitWrites(true);
    buffer->play(false);
    // Output frames per buffer frame.
    const int stretch = static_cast<int>(44100 / rate);
    std::vector<int16_t> heard;
    auto listen = [&](int outputFrames) {
      const auto out = pull(mixer, outputFrames);
      for (int i = 0; i < outputFrames; ++i) heard.push_back(out[2 * i]);
    };
    // The first 300 frames, then it waits at frame 300, still playing.
    listen(300 * stretch + 50);
    EXPECT_TRUE(buffer->isPlaying());
    EXPECT_EQ(300u * 2, buffer->getPosition());
    EXPECT_EQ(300u, buffer->getFramesPlayed());
    ASSERT_FALSE(buffer->write(300 * 2, numbers.data() + 300, 400 * 2));
    listen(400 * stretch + 70);
    EXPECT_EQ(700u, buffer->getFramesPlayed());
    // The rest, and with nothing more to wait for it ends after its last
    // frame.
    ASSERT_FALSE(buffer->write(700 * 2, numbers.data() + 700, 300 * 2));
    buffer->awaitWrites(false);
    listen(300 * stretch + 40);
    EXPECT_FALSE(buffer->isPlaying());
    // Every written frame once, in order, with silence only where it waited.
    std::vector<int16_t> frameStarts;
    for (size_t i = 0; i < heard.size(); ++i) {
      if (heard[i] != 0 && heard[i] % 2 == 0 && (frameStarts.empty() || heard[i] != frameStarts.back()))
        frameStarts.push_back(heard[i]);
    }
    ASSERT_EQ(static_cast<size_t>(frames), frameStarts.size());
    for (int i = 0; i < frames; ++i) ASSERT_EQ(numbers[i], frameStarts[i]) << i;
    // Silence only in the two waits and after the end.
    int silent = 0;
    for (int16_t v : heard) silent += v == 0;
    EXPECT_EQ(50 + 70 + 40, silent);
  }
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
