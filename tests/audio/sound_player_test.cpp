/*
 * Runs CSoundPlayer against a real CAudioMixer, pulling output the way the audio thread would and
 * calling update between blocks the way the frame step would. CNumberedSound gives each frame a
 * known value, so the left channel of the mix shows exactly which frames played, in what order,
 * and where silence took over. The tests cover the millibel tables and the gains they produce,
 * streaming and whole-buffer playback with and without loops, decoding ahead of the play position,
 * late refills, and failures.
 */
#include "audio/sound_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_sound.h"

namespace {

struct Pulled {
  std::vector<int16_t> left, right;
  // The player's state after each block.
  std::vector<int> states;
};

// One pull mixes 1024 stereo frames, about 23 ms at 44100 Hz, so the frame counts the tests ask
// for round up to whole blocks.
constexpr int kBlock = 1024;

// Pulls the mixer block by block as the audio thread would, with one player
// update between blocks as the frame step would.
Pulled pullBlocks(CAudioMixer& mixer, ISoundPlayer& player, int frames) {
  Pulled p;
  std::vector<int16_t> block(kBlock * 2);
  for (int done = 0; done < frames; done += kBlock) {
    player.update();
    mixer.mix(block.data(), kBlock);
    for (int i = 0; i < kBlock; ++i) {
      p.left.push_back(block[2 * i]);
      p.right.push_back(block[2 * i + 1]);
    }
    // The state is sampled after the mix, so states[b] describes the moment (b + 1) × 1024 frames
    // in.
    p.states.push_back(player.getState());
  }
  return p;
}

TEST(SoundPlayerTest, VolumeAndPanLevelsFollowTheTable) {
  // volumeToMillibels is 2000 × log10(v / 1000), clamped to [-10000, 0]: 500 gives -602 and 1
  // gives -6000, any value above 1000 gives 0, and any value at or below 0 gives -10000.
  const std::pair<int, int32_t> volumes[] = {{1000, 0},    {2000, 0},      {500, -602}, {100, -2000},
                                             {1, -6000},   {0, -10000},    {-5, -10000}};
  for (auto [value, level] : volumes) EXPECT_EQ(level, CSoundPlayer::volumeToMillibels(value)) << value;
  // panToMillibels is -2000 × log10(1 - |p| / 1000) carrying the pan's sign and capped at ±10000:
  // 500 gives 602, 999 gives 6000, and 1000 or more hits the cap.
  const std::pair<int, int32_t> pans[] = {{0, 0},         {500, 602},        {-500, -602},     {999, 6000},
                                          {-999, -6000},  {1000, 10000},     {-1000, -10000},  {5000, 10000}};
  for (auto [value, level] : pans) EXPECT_EQ(level, CSoundPlayer::panToMillibels(value)) << value;
}

TEST(SoundPlayerTest, SineAtVolumeAndPanHasTheTablesGains) {
  const double amplitude = 16000;
  std::vector<int16_t> sine;
  for (int i = 0; i < 441; ++i) sine.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / 441))));
  struct Case {
    int pan;
    double left, right;  // gains in mB
  } cases[] = {{0, -602, -602}, {500, -1204, -602}, {-500, -602, -1204}, {1000, -100000, -602}, {-1000, -602, -100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pan);
    auto mixer = std::make_shared<CAudioMixer>();
    CSoundPlayer player(mixer);
    ASSERT_FALSE(player.open(std::make_shared<CNumberedSound>(sine), true));
    player.setVolume(500);
    player.setPan(c.pan);
    ASSERT_FALSE(player.play(true));
    // A request for 4410 frames rounds up to 5 blocks, which covers about ten periods of the
    // 441-frame sine, so the peak is always reached.
    const Pulled p = pullBlocks(*mixer, player, 4410);
    auto peak = [](const std::vector<int16_t>& v) {
      int m = 0;
      for (int16_t s : v) m = std::max(m, std::abs(static_cast<int>(s)));
      return m;
    };
    // The expected peak is amplitude × 10^(mB / 2000), so -602 gives about 8000 and -1204 about
    // 4000.
    auto expected = [&](double mB) { return mB < -10000 ? 0.0 : std::round(amplitude * std::pow(10.0, mB / 2000)); };
    EXPECT_NEAR(expected(c.left), peak(p.left), 1);
    EXPECT_NEAR(expected(c.right), peak(p.right), 1);
  }
}

TEST(SoundPlayerTest, StreamPlayedOnceEndsAfterTheSecondRefillPastItsData) {
  auto mixer = std::make_shared<CAudioMixer>();
  CSoundPlayer player(mixer);
  // The data is 2.5 s of numbered frames; count wraps its offset every 30000 frames, so the values
  // stay inside int16_t.
  const int frames = 44100 * 5 / 2;
  const auto data = CNumberedSound::count(frames, 1);
  ASSERT_FALSE(player.open(std::make_shared<CNumberedSound>(data), false));
  int finished = 0;
  player.setOnFinish([&] { ++finished; });
  ASSERT_FALSE(player.play(false));
  EXPECT_EQ(1, player.getState());
  const Pulled p = pullBlocks(*mixer, player, 44100 * 4);
  // Every byte in order, then silence.
  for (int i = 0; i < frames; ++i) ASSERT_EQ(data[i], p.left[i]) << "frame " << i;
  for (size_t i = frames; i < p.left.size(); ++i) ASSERT_EQ(0, p.left[i]) << "frame " << i;
  // Playing until the cursor leaves the half after the one with the end:
  // about 3 s in, half a second after the data.
  for (size_t b = 0; b < p.states.size(); ++b) {
    // Blocks that end between 2.98 s and 3.05 s are not checked, because each block spans about 23
    // ms and the block in which the state drops may fall on either side of 3 s.
    const double seconds = (b + 1) * kBlock / 44100.0;
    if (seconds < 2.98) {
      ASSERT_EQ(1, p.states[b]) << seconds;
    } else if (seconds > 3.05) {
      ASSERT_EQ(0, p.states[b]) << seconds;
    }
  }
  EXPECT_EQ(1, finished);
  EXPECT_EQ(0, player.getStartTime());
}

TEST(SoundPlayerTest, LoopingStreamsRepeatTheirLoopPart) {
  struct Case {
    const char* what;
    std::vector<int16_t> intro, loop;
    bool whole;
  } cases[] = {
      {"short stream", CNumberedSound::count(13230, 1), {}, false},
      {"intro and loop, streaming", CNumberedSound::count(30000, 1), CNumberedSound::count(7000, 5000), false},
      {"short whole buffer", CNumberedSound::count(13230, 1), {}, true},
  };
  // Without a loop part the whole intro repeats, so introFrames is 0 and frame i expects intro[i %
  // size]. With a loop part, the 30000 intro frames play once and then the 7000 loop frames,
  // starting at value 5000, repeat. State 2 at the end means the sound is still looping.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto mixer = std::make_shared<CAudioMixer>();
    CSoundPlayer player(mixer);
    ASSERT_FALSE(player.open(std::make_shared<CNumberedSound>(c.intro, c.loop), c.whole));
    ASSERT_FALSE(player.play(true));
    const Pulled p = pullBlocks(*mixer, player, 44100 * 3);
    const std::vector<int16_t>& repeated = c.loop.empty() ? c.intro : c.loop;
    const size_t introFrames = c.loop.empty() ? 0 : c.intro.size();
    for (size_t i = 0; i < p.left.size(); ++i) {
      const int16_t want = i < introFrames ? c.intro[i] : repeated[(i - introFrames) % repeated.size()];
      ASSERT_EQ(want, p.left[i]) << "frame " << i;
    }
    EXPECT_EQ(2, p.states.back());
  }
}

TEST(SoundPlayerTest, EmptyLoopPartLeavesSilenceNotOldAudio) {
  auto mixer = std::make_shared<CAudioMixer>();
  CSoundPlayer player(mixer);
  auto sound = std::make_shared<CNumberedSound>(CNumberedSound::count(60000, 1));
  // With hasLoop set and no loop frames, the source returns a short read at the end of its intro
  // and then nothing, so everything after frame 60000 must be zeros and not buffer contents played
  // again.
  sound->hasLoop = true;
  ASSERT_FALSE(player.open(sound, false));
  ASSERT_FALSE(player.play(true));
  const Pulled p = pullBlocks(*mixer, player, 44100 * 4);
  for (size_t i = 60000; i < p.left.size(); ++i) ASSERT_EQ(0, p.left[i]) << "frame " << i;
  EXPECT_EQ(2, player.getState());
}

TEST(SoundPlayerTest, WholeBufferPlayedOnceStopsAndRunsItsHandler) {
  auto mixer = std::make_shared<CAudioMixer>();
  CSoundPlayer player(mixer);
  auto data = CNumberedSound::count(3000, 7);
  ASSERT_FALSE(player.open(std::make_shared<CNumberedSound>(data), true));
  int finished = 0;
  player.setOnFinish([&] { ++finished; });
  ASSERT_FALSE(player.play(false));
  EXPECT_NE(0, player.getStartTime());
  // Already playing: nothing changes.
  EXPECT_FALSE(player.play(true));
  EXPECT_EQ(1, player.getState());
  // Five blocks, 5120 frames, are enough for the 3000-frame buffer to finish, stop and call its
  // handler once.
  Pulled p = pullBlocks(*mixer, player, 5 * kBlock);
  EXPECT_EQ(std::vector<int16_t>(data.begin(), data.end()), std::vector<int16_t>(p.left.begin(), p.left.begin() + 3000));
  EXPECT_EQ(0, player.getState());
  EXPECT_EQ(1, finished);
  // Play after the end starts from the beginning again.
  player.stop();
  ASSERT_FALSE(player.play(false));
  p = pullBlocks(*mixer, player, kBlock);
  EXPECT_EQ(7, p.left[0]);
}

TEST(SoundPlayerTest, LongWholeBufferIsDecodedAheadOfThePlayPosition) {
  auto mixer = std::make_shared<CAudioMixer>();
  CSoundPlayer player(mixer);
  const auto data = CNumberedSound::count(44100 * 3 + 500, 3);
  auto sound = std::make_shared<CNumberedSound>(data);
  ASSERT_FALSE(player.open(sound, true));
  int finished = 0;
  player.setOnFinish([&] { ++finished; });
  ASSERT_FALSE(player.play(false));
  // Only the first second is decoded at play.
  EXPECT_EQ(1, sound->reads);
  // The rest of the data is read during the updates in pullBlocks, and the output still matches
  // every frame before it turns silent.
  const Pulled p = pullBlocks(*mixer, player, 44100 * 4);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], p.left[i]) << "frame " << i;
  for (size_t i = data.size(); i < p.left.size(); ++i) ASSERT_EQ(0, p.left[i]) << "frame " << i;
  EXPECT_EQ(1, finished);
  // Played again, it starts over from its first frame.
  ASSERT_FALSE(player.play(false));
  EXPECT_EQ(3, pullBlocks(*mixer, player, kBlock).left[0]);
}

TEST(SoundPlayerTest, AVoiceDecodedLateWaitsForItAndTheRefillIsCountedLate) {
  auto mixer = std::make_shared<CAudioMixer>();
  CSoundPlayer player(mixer);
  const auto data = CNumberedSound::count(44100 * 3, 3);
  ASSERT_FALSE(player.open(std::make_shared<CNumberedSound>(data), true));
  ASSERT_FALSE(player.play(false));
  // lateRefills is a static count shared by all players, so the test compares it with a snapshot
  // rather than with a fixed value.
  const uint64_t late = CSoundPlayer::lateRefills();
  // No update for a second and a half: the first second plays, then the
  // voice waits in silence where its decoded bytes end.
  std::vector<int16_t> stalled(2 * 66150);
  mixer->mix(stalled.data(), 66150);
  for (int i = 0; i < 44100; ++i) ASSERT_EQ(data[i], stalled[2 * i]) << "frame " << i;
  for (int i = 44100; i < 66150; ++i) ASSERT_EQ(0, stalled[2 * i]) << "frame " << i;
  // Then it goes on from the frame it stopped at: nothing skipped.
  const Pulled p = pullBlocks(*mixer, player, 44100 * 2 + kBlock);
  // p.left[0] is frame 44100: playback picks up where the decoded bytes ended instead of jumping
  // ahead by the half second of silence.
  for (int i = 44100; i < 44100 * 3; ++i) ASSERT_EQ(data[i], p.left[i - 44100]) << "frame " << i;
  EXPECT_EQ(late + 1, CSoundPlayer::lateRefills());
  EXPECT_EQ(0, player.getState());
}

TEST(SoundPlayerTest, AStreamRefillThatComesAfterTheMixerReachedItsHalfIsCountedLate) {
  auto mixer = std::make_shared<CAudioMixer>();
  CSoundPlayer player(mixer);
  // The last argument gives the halves of 4410 frames named below, which is 100 ms at 44100 Hz, so
  // one lap of the ring is 8820 frames.
  ASSERT_FALSE(player.open(std::make_shared<CNumberedSound>(CNumberedSound::count(44100 * 10, 1)), false, 100));
  ASSERT_FALSE(player.play(true));
  const uint64_t late = CSoundPlayer::lateRefills();
  // Updated every block, the halves of 4410 frames are refilled in time.
  (void)pullBlocks(*mixer, player, 44100);
  EXPECT_EQ(late, CSoundPlayer::lateRefills());
  // The frame step misses more than a lap of the ring: the mixer plays
  // into a half before its refill.
  std::vector<int16_t> skipped(2 * 10000);
  // 10000 frames without an update is more than one 8820-frame lap, so the update that follows
  // counts the refill as late, exactly once.
  mixer->mix(skipped.data(), 10000);
  player.update();
  EXPECT_EQ(late + 1, CSoundPlayer::lateRefills());
}

TEST(SoundPlayerTest, FailuresLeaveThePlayerEmpty) {
  auto mixer = std::make_shared<CAudioMixer>();
  CSoundPlayer player(mixer);
  // Nothing to play at all.
  EXPECT_TRUE(player.open(std::make_shared<CNumberedSound>(std::vector<int16_t>{}), true));
  ASSERT_FALSE(player.open(std::make_shared<CNumberedSound>(std::vector<int16_t>{}), false));
  EXPECT_TRUE(player.play(false));
  EXPECT_EQ(0, player.getState());
  EXPECT_TRUE(player.play(false));
  // No output at all.
  CSoundPlayer orphan(nullptr);
  EXPECT_TRUE(orphan.open(std::make_shared<CNumberedSound>(CNumberedSound::count(10, 1)), true));
  // Settings outlive the buffer.
  player.setVolume(300);
  player.setPan(-200);
  player.close();
  EXPECT_EQ(300, player.getVolume());
  EXPECT_EQ(-200, player.getPan());
}

TEST(SoundPlayerTest, SilenceIsEndlessZeros) {
  CSoundPlayer::CSilence silence;
  // Each round overwrites the 0xAB fill with zeros and returns the full count; getSize reports
  // 176400 bytes, which is 44100 × 4.
  EXPECT_TRUE(silence.open(nullptr));
  for (int round = 0; round < 3; ++round) {
    std::vector<unsigned char> buffer(1000, 0xAB);
    EXPECT_EQ(1000, silence.read(buffer.data(), 1000));
    EXPECT_EQ(std::vector<unsigned char>(1000, 0), buffer);
  }
  EXPECT_EQ(176400, silence.getSize());
}

}  // namespace
