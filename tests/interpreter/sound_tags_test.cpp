#include <gtest/gtest.h>

#include <cmath>

#include "audio/sound_player.h"
#include "interpreter/orvenda.h"
#include "recording_services.h"
#include "support/scenario_harness.h"
#include "support/sound_writer.h"

namespace {

CScriptBlock tag(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> attributes,
                 int32_t line) {
  CScriptBlock b(name, line);
  for (const auto& [key, value] : attributes) b.attributes.set(key, value);
  return b;
}

// The sound tags over real sound managers whose players only record.
class SoundTagsTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    ScenarioHarness::SetUp();
    installRecordingSounds(*orvenda, sounds);
  }
  // Boots a script of its own (loaded files stay loaded across boots) that
  // runs these lines and stops.
  void run(const std::string& lines) {
    ASSERT_FALSE(boot(script("s" + std::to_string(scripts++) + ".iet", lines + "\n[stop]\n")));
    frame();
    ASSERT_EQ(COrvenda::STOP, status());
  }
  std::shared_ptr<CRecordingPlayer> player() { return sounds.factory->last(); }
  int32_t channel(const std::string& name) {
    auto found = orvenda->seChannels.find(name);
    return found == orvenda->seChannels.end() ? 0 : found->second;
  }

  RecordingSounds sounds;
};

TEST_F(SoundTagsTest, MusicTagsPlayAndRecordWhatALoadRestarts) {
  run("[splay file=a gain=500 pan=-200]");
  CSaveData& save = *orvenda->saveData;
  const int32_t first = orvenda->currentBgm;
  ASSERT_NE(0, first);
  EXPECT_EQ(2, orvenda->bgm->getPlayState(first));
  EXPECT_EQ(500, player()->volume);
  EXPECT_EQ(-200, player()->pan);
  EXPECT_FALSE(player()->whole);
  EXPECT_TRUE(save.hasMusicTag);
  EXPECT_EQ(tag("splay", {{"file", "a"}, {"gain", "500"}, {"pan", "-200"}}, 1), save.musicTag);

  more("[sfade gain=300]\n[span pan=100]");
  EXPECT_EQ(300, orvenda->bgm->getGain(first));
  EXPECT_EQ(100, orvenda->bgm->getPan(first));
  EXPECT_EQ("300", save.musicTag.attributes.get("gain"));
  EXPECT_EQ("100", save.musicTag.attributes.get("pan"));

  // Played once: nothing to restore, but the gain still moves.
  more("[splay file=b loop=0]\n[sfade gain=500 time=1000]");
  EXPECT_EQ(0, orvenda->bgm->getPlayState(first));
  EXPECT_EQ(1, orvenda->bgm->getPlayState(orvenda->currentBgm));
  EXPECT_FALSE(save.hasMusicTag);
  sounds.tweens->advance(1000);
  EXPECT_EQ(500, orvenda->bgm->getGain(orvenda->currentBgm));

  // [sfadein] fades in only with a time; [sstop] without one stops at once.
  more("[sfadein file=c time=400]");
  EXPECT_TRUE(save.hasMusicTag);
  EXPECT_EQ(0, player()->volume);
  sounds.tweens->advance(200);
  EXPECT_EQ(500, player()->volume);
  const int32_t faded = orvenda->currentBgm;
  more("[sstop]");
  EXPECT_FALSE(save.hasMusicTag);
  EXPECT_EQ(0, orvenda->bgm->getPlayState(faded));
  EXPECT_EQ(faded, orvenda->currentBgm);
}

TEST_F(SoundTagsTest, CrossFadeKeepsTheOutgoingMusicUntilTheNextOne) {
  run("[splay file=a]\n[sxfade file=b time=2000]");
  const int32_t a = orvenda->fadingBgm, b = orvenda->currentBgm;
  ASSERT_NE(0, a);
  ASSERT_NE(0, b);
  sounds.tweens->advance(1000);
  EXPECT_EQ(500, orvenda->bgm->getGainByKey(a, -1));
  EXPECT_EQ(500, orvenda->bgm->getGainByKey(b, -1));
  more("[sxfade file=c time=2000]");
  EXPECT_EQ(-1, orvenda->bgm->getGain(a));
  EXPECT_EQ(b, orvenda->fadingBgm);
  sounds.tweens->advance(1000);
  EXPECT_EQ(250, orvenda->bgm->getGainByKey(b, -1));
  // A file that is missing: the old music still fades, nothing new plays.
  takeLog();
  more("[sxfade file=missing time=1000]");
  EXPECT_EQ(0, orvenda->currentBgm);
  EXPECT_EQ(2, orvenda->bgm->getPlayState(orvenda->fadingBgm));
  const auto log = takeLog();
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& l) {
                           return l.find("(1): [sxfade file=\"missing\"] 指定されたファイルは見つからないか、非対応形式です。 (The file is not there, or is of a kind the engine cannot read: check its name and folder.)") !=
                                  std::string::npos;
                         }),
            log.end());
}

TEST_F(SoundTagsTest, MissingMusicLeavesSilenceAndRecordsNothing) {
  run("[splay file=a]");
  const int32_t a = orvenda->currentBgm;
  more("[splay file=missing loop=0]");
  EXPECT_EQ(0, orvenda->currentBgm);
  EXPECT_EQ(0, orvenda->bgm->getPlayState(a));
  EXPECT_TRUE(orvenda->saveData->hasMusicTag);
  EXPECT_EQ("a", orvenda->saveData->musicTag.attributes.get("file"));
}

TEST_F(SoundTagsTest, EffectChannelsRecordTheirLoopingSounds) {
  auto& looping = orvenda->saveData->loopingSounds;
  run("[seplay file=x id=amb loop=1 gain=800]");
  const int32_t amb = channel("amb");
  EXPECT_EQ(2, orvenda->se->getPlayState(amb));
  EXPECT_FALSE(player()->whole);
  EXPECT_EQ(tag("seplay", {{"file", "x"}, {"id", "amb"}, {"loop", "1"}, {"gain", "800"}}, 1), looping["amb"]);

  // Played once on the same channel: cuts the loop, restores nothing.
  more("[seplay file=y id=amb]");
  EXPECT_EQ(0, orvenda->se->getPlayState(amb));
  EXPECT_TRUE(player()->whole);
  EXPECT_EQ(CScriptBlock(), looping["amb"]);
  more("[sefade id=amb gain=300]\n[sepan id=amb pan=-50]");
  EXPECT_EQ(300, orvenda->se->getGain(channel("amb")));
  EXPECT_EQ(-50, player()->pan);
  EXPECT_EQ(tag("", {{"gain", "300"}, {"pan", "-50"}}, 0), looping["amb"]);
  more("[sefadeout id=amb time=500]");
  EXPECT_EQ(0u, looping.count("amb"));
  EXPECT_NE(0, channel("amb"));
  // Tags on a channel that does not exist do nothing at all.
  more("[sefade id=none gain=5]\n[sepan id=none pan=5]\n[sefadeout id=none]");
  EXPECT_EQ(0u, looping.count("none"));

  // Without "id" both use the channel "", so the second cuts the first; the
  // record carries the inserted empty id.
  more("[seplay file=x loop=1]");
  const int32_t first = channel("");
  more("[seplay file=x loop=1]");
  EXPECT_EQ(0, orvenda->se->getPlayState(first));
  EXPECT_EQ(2, orvenda->se->getPlayState(channel("")));
  EXPECT_EQ(tag("seplay", {{"file", "x"}, {"loop", "1"}, {"id", ""}}, 1), looping[""]);
}

TEST_F(SoundTagsTest, SkippableEffectWhileSkippingOnlyCutsItsChannel) {
  run("[seplay file=x id=amb loop=1]");
  const int32_t amb = channel("amb");
  const size_t players = sounds.factory->players.size();
  orvenda->skipAllowed = true;
  orvenda->commandSkip = true;
  ASSERT_TRUE(orvenda->isSkipping());
  orvenda->handleSeplayTag(tag("seplay", {{"file", "y"}, {"id", "amb"}, {"skippable", "1"}}, 2), false);
  EXPECT_EQ(0, orvenda->se->getPlayState(amb));
  EXPECT_EQ(players, sounds.factory->players.size());
  EXPECT_EQ("x", orvenda->saveData->loopingSounds["amb"].attributes.get("file"));
  // "skippable=0" plays even while skipping.
  orvenda->handleSeplayTag(tag("seplay", {{"file", "y"}, {"id", "amb"}, {"skippable", "0"}}, 3), false);
  EXPECT_EQ(players + 1, sounds.factory->players.size());
}

TEST_F(SoundTagsTest, ReplayAndDebugSkipEachLeaveOneHalfOut) {
  run("");
  CSaveData& save = *orvenda->saveData;
  // Replaying plays but records nothing.
  orvenda->handleSplayTag(tag("splay", {{"file", "a"}}, 3), true);
  orvenda->handleSeplayTag(tag("seplay", {{"file", "x"}, {"id", "e"}, {"loop", "1"}}, 4), true);
  EXPECT_EQ(2u, sounds.factory->players.size());
  EXPECT_FALSE(save.hasMusicTag);
  EXPECT_TRUE(save.loopingSounds.empty());
  // A voice replayed from save data plays nothing at all.
  orvenda->handleVoiceTag(tag("voice", {{"file", "v"}}, 5), true);
  EXPECT_EQ(2u, sounds.factory->players.size());
  EXPECT_TRUE(save.textTagHistory.empty());
  // A debug skip records but plays nothing.
  orvenda->runToIndex = 40;
  orvenda->handleSplayTag(tag("splay", {{"file", "b"}}, 6), false);
  orvenda->handleSeplayTag(tag("seplay", {{"file", "x"}, {"id", "f"}, {"loop", "1"}}, 7), false);
  EXPECT_EQ(2u, sounds.factory->players.size());
  EXPECT_EQ("b", save.musicTag.attributes.get("file"));
  EXPECT_EQ("x", save.loopingSounds["f"].attributes.get("file"));
}

TEST_F(SoundTagsTest, VoiceTagsJoinTheMessageLayersHistory) {
  run("[voice file=v]\n[/voice]");
  EXPECT_EQ(1, orvenda->se->getPlayState(channel("")));
  const auto& history = orvenda->saveData->textTagHistory[orvenda->messageLayer];
  ASSERT_EQ(2u, history.size());
  EXPECT_EQ(tag("voice", {{"file", "v"}, {"id", ""}}, 1), history[0]);
  EXPECT_EQ("/voice", history[1].name);
}

TEST_F(SoundTagsTest, VolumeVariablesReachTheManagersNextFrame) {
  run("[seplay file=x id=amb loop=1]\n[seplay file=y id=once]\n[var name=s.segain.once data=250]");
  const int32_t amb = channel("amb");
  EXPECT_EQ(1000, orvenda->se->getGainByKey(amb, 1));
  orvenda->variables->setInt("s.segain.amb", 500);
  orvenda->variables->setInt("s.bgmvol", 300);
  orvenda->variables->setInt("s.sevol", 800);
  frame();
  EXPECT_EQ(500, orvenda->se->getGainByKey(amb, 1));
  EXPECT_EQ(300, orvenda->bgm->getMasterVolume());
  EXPECT_EQ(400, sounds.factory->players[0]->volume);
  EXPECT_EQ(250, orvenda->se->getGainByKey(channel("once"), 1));
  // A channel whose sound has ended goes in the next frame.
  sounds.factory->last()->end();
  frame();
  EXPECT_EQ(0u, orvenda->seChannels.count("once"));
  EXPECT_EQ(1u, orvenda->seChannels.count("amb"));
  // A variable set before the play applies at once.
  more("[var name=s.segain.new data=100]\n[seplay file=x id=new]");
  EXPECT_EQ(80, player()->volume);
}

TEST_F(SoundTagsTest, SoundInfoListsMusicAndChannels) {
  run("[splay file=a gain=400 pan=-300]\n[seplay file=x id=v]\n[seplay file=x id=amb loop=1 gain=20]\n"
      "[var name=i system=get_sound_info]\n[var name=j system=get_sound_info id=amb]\n"
      "[var name=k.gain data=7]\n[var name=k system=get_sound_info id=none]");
  COrvendaVariables& v = *orvenda->variables;
  EXPECT_EQ(2, v.getInt("i.playing"));
  EXPECT_EQ(400, v.getInt("i.gain"));
  EXPECT_EQ(-300, v.getInt("i.pan"));
  EXPECT_EQ(2, v.getInt("i.size"));
  EXPECT_EQ("amb", v.getString("i.0.id"));
  EXPECT_EQ(2, v.getInt("i.0.playing"));
  EXPECT_EQ(20, v.getInt("i.0.gain"));
  EXPECT_EQ("v", v.getString("i.1.id"));
  EXPECT_EQ(1, v.getInt("i.1.playing"));
  EXPECT_EQ(2, v.getInt("j.playing"));
  EXPECT_EQ(20, v.getInt("j.gain"));
  EXPECT_EQ(0, v.getInt("k.playing"));
  EXPECT_EQ(7, v.getInt("k.gain"));
  EXPECT_EQ(nullptr, v.find("k.pan"));
}

// The engine's own registry moves fades with the frame clock.
class SoundRegistryTest : public ScenarioHarness {};

TEST_F(SoundRegistryTest, FadesMoveWithTheFrameClock) {
  RecordingSounds sounds;
  orvenda->soundPlayerFactory = sounds.factory;
  orvenda->soundLoaders = sounds.loaders;
  ASSERT_FALSE(boot(script("main.iet", "[splay file=a time=1000]\n[stop]\n")));
  frame();
  auto player = sounds.factory->last();
  ASSERT_TRUE(player);
  EXPECT_EQ(0, player->volume);
  for (int i = 0; i < 25; ++i) frame(20);
  EXPECT_NEAR(500, player->volume, 25);
  for (int i = 0; i < 26; ++i) frame(20);
  EXPECT_EQ(1000, player->volume);
  // A fade-out ends by stopping the player.
  orvenda->handleSfadeoutTag(tag("sfadeout", {{"time", "300"}}, 2), false);
  for (int i = 0; i < 17; ++i) frame(20);
  EXPECT_EQ(0, player->volume);
  EXPECT_EQ(0, player->state);
}

// Real players on a mixer without a device, pulled in step with the frames;
// fades move on a registry that the test advances with the clock.
class SoundMixTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    ScenarioHarness::SetUp();
    orvenda->soundPlayerFactory = std::make_shared<CSoundPlayerFactory>(mixer);
    orvenda->soundTweens = tweens;
    orvenda->replaceSoundManagers();
  }
  // A stereo tone of `seconds` with the sine on one side only.
  std::string tone(const std::string& name, double seconds, bool left, bool right) {
    std::vector<int16_t> pcm;
    const int frames = static_cast<int>(seconds * 44100);
    for (int i = 0; i < frames; ++i) {
      const auto v = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * M_PI * i / 100)));
      pcm.push_back(left ? v : 0);
      pcm.push_back(right ? v : 0);
    }
    game.write(name, sound_writer::wave(sound_writer::WaveFormat(), sound_writer::pcm16(pcm)));
    return game / name;
  }
  // One frame of `ms`; the fades move, then the output plays that long.
  // Returns the peaks of the left and right channels over the frame.
  std::pair<int, int> step(uint32_t ms = 16) {
    tweens->advance(static_cast<int>(ms));
    frame(ms);
    std::vector<int16_t> out(ms * 441 / 10 * 2);
    mixer->mix(out.data(), static_cast<int>(out.size() / 2));
    std::pair<int, int> peaks{0, 0};
    for (size_t i = 0; i < out.size(); i += 2) {
      peaks.first = std::max(peaks.first, std::abs(static_cast<int>(out[i])));
      peaks.second = std::max(peaks.second, std::abs(static_cast<int>(out[i + 1])));
    }
    return peaks;
  }
  // The peak of a full-scale tone at a volume of 0..1000.
  static double heard(double volume) {
    const int v = static_cast<int>(volume);
    return kAmplitude * std::pow(10.0, CSoundPlayer::volumeToMillibels(v) / 2000.0) * (v > 0);
  }

  static constexpr double kAmplitude = 16000;
  std::shared_ptr<CAudioMixer> mixer = std::make_shared<CAudioMixer>();
  std::shared_ptr<CSteppedTweens> tweens = std::make_shared<CSteppedTweens>();
};

TEST_F(SoundMixTest, CrossFadedTunesFollowTheirRamps) {
  const std::string a = tone("a.wav", 5, true, false), b = tone("b.wav", 5, false, true);
  const std::string silent = tone("c.wav", 5, false, false);
  ASSERT_FALSE(boot(script("main.iet", "[splay file=" + a + "]\n[wait time=480]\n[sxfade file=" + b +
                                           " time=2000]\n[wait time=992]\n[sxfade file=" + silent +
                                           " time=2000]\n[stop]\n")));
  std::pair<int, int> peaks = step();
  for (int i = 0; i < 30; ++i) peaks = step();
  EXPECT_NEAR(kAmplitude, peaks.first, 2);
  EXPECT_EQ(0, peaks.second);
  // The cross-fade ran in the frame at 496 ms; every 250 ms the tunes are
  // where their ramps say.
  uint32_t since = 0;
  for (int mark = 1; mark <= 3; ++mark) {
    while (since < static_cast<uint32_t>(mark) * 256) {
      peaks = step();
      since += 16;
    }
    SCOPED_TRACE(since);
    const double t = since / 2000.0;
    EXPECT_NEAR(heard(1000 * (1 - t)), peaks.first, kAmplitude * 0.02 + 2);
    EXPECT_NEAR(heard(1000 * t), peaks.second, kAmplitude * 0.02 + 2);
  }
  // The second cross-fade removes a at once; b fades from where it got.
  while (status() != COrvenda::STOP) peaks = step();
  EXPECT_EQ(0, peaks.first);
  EXPECT_NEAR(heard(500), peaks.second, kAmplitude * 0.03 + 2);
  for (int i = 0; i < 32; ++i) peaks = step();
  EXPECT_NEAR(heard(500 * (1 - 512 / 2000.0)), peaks.second, kAmplitude * 0.03 + 2);
}

TEST_F(SoundMixTest, WaitForAVoiceEndsWithTheVoice) {
  const std::string voice = tone("v.wav", 0.5, true, true);
  ASSERT_FALSE(boot(script("main.iet", "[seplay id=v file=" + voice +
                                           "]\n[wait se=v]\n[var name=t.after data=1]\n[stop]\n")));
  uint32_t elapsed = 0;
  int lastHeard = 0;
  while (orvenda->variables->getInt("t.after") == 0 && elapsed < 2000) {
    const auto peaks = step();
    if (peaks.first > 0) lastHeard = static_cast<int>(elapsed);
    elapsed += 16;
  }
  EXPECT_GE(elapsed, 500u);
  EXPECT_LE(elapsed, 500u + 3 * 16);
  EXPECT_GE(lastHeard, 500 - 2 * 16);
  // The channel goes with its sound.
  EXPECT_EQ(0u, orvenda->seChannels.count("v"));
}

}  // namespace
