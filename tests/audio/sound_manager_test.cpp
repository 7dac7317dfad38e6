/*
 * Drives two CSoundManager instances that share one recording player factory, one set of loaders
 * and one stepped tween clock, so each test can read back the volume, pan, state and stop count
 * that a manager pushed into its players. Tweens move only when a test calls advance, which makes
 * every fade exact to the millisecond. A stopped sound stays listed until either manager creates a
 * sound, and that create drops stopped sounds from both managers.
 */
#include "audio/sound_manager.h"

#include <gtest/gtest.h>

#include "support/recording_players.h"
#include "support/pack_fixture.h"
#include "support/sound_writer.h"

namespace {

class SoundManagerTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    write("a.wav", sound_writer::wave(sound_writer::WaveFormat(), sound_writer::pcm16(sound_writer::ramp(100, 2, 0))));
    loaders = makeSoundLoaders(std::make_shared<COrvendaPackFileFactory>());
    bgm = std::make_unique<CSoundManager>(factory, loaders, tweens);
    se = std::make_unique<CSoundManager>(factory, loaders, tweens);
  }
  // Both managers are destroyed before the base teardown, and destroying a manager is what takes
  // its tweens off the shared clock.
  void TearDown() override {
    bgm.reset();
    se.reset();
    GameFolderTest::TearDown();
  }

  std::shared_ptr<CRecordingPlayerFactory> factory = std::make_shared<CRecordingPlayerFactory>();
  std::shared_ptr<CSteppedTweens> tweens = std::make_shared<CSteppedTweens>();
  std::shared_ptr<CSoundLoaders> loaders;
  std::unique_ptr<CSoundManager> bgm, se;
};

TEST_F(SoundManagerTest, CreatesSoundsUnderFreshIds) {
  EXPECT_EQ(1, bgm->create("a", false));
  EXPECT_FALSE(factory->last()->whole);
  EXPECT_EQ(2, bgm->create("a.wav", true));
  EXPECT_TRUE(factory->last()->whole);
  // A failed create returns 0, whether the name is missing or the player's open fails, and uses up
  // no id, so the next success still gets 3.
  EXPECT_EQ(0, bgm->create("missing", false));
  factory->failNextOpen = true;
  EXPECT_EQ(0, bgm->create("a", false));
  EXPECT_EQ(3, bgm->create("a", false));
  EXPECT_EQ(1, se->create("a", false));
  // Queries of ids that are not listed.
  EXPECT_EQ(0, bgm->getPlayState(99));
  EXPECT_EQ(-1, bgm->getGain(99));
  EXPECT_EQ(0, bgm->getPan(99));
  EXPECT_EQ(0, bgm->getStartTime(99));
  EXPECT_TRUE(bgm->play(99, 0, true));
}

TEST_F(SoundManagerTest, VolumeIsTheMasterScaledByEveryGain) {
  // The purge at each create removes stopped sounds: keep them playing.
  const int32_t id = bgm->create("a", false);
  auto player = factory->last();
  ASSERT_FALSE(bgm->play(id, 0, true));
  EXPECT_EQ(1000, player->volume);
  // Each expected volume is the master times every gain, each scaled by 1/1000 and the result
  // rounded: step 4 is 800 × 0.5 × 0.5 × 0.333 = 66.6, so 67. Mute forces 0 while the gains change
  // underneath, and unmuting gives 1000 × 0.5 × 0.5 × 1 = 250.
  struct Step {
    std::function<void()> act;
    int volume;
  } steps[] = {
      {[&] { bgm->setGain(id, -1, 500, 0); }, 500},
      {[&] { bgm->setGain(id, 500); }, 250},
      {[&] { bgm->setMasterVolume(800); }, 200},
      {[&] { bgm->setGain(id, 1, 333, 0); }, 67},
      {[&] { bgm->setMuted(true); }, 0},
      {[&] { bgm->setMasterVolume(1000); }, 0},
      {[&] { bgm->setGain(id, 1, 1000, 0); }, 0},
      {[&] { bgm->setMuted(false); }, 250},
      {[&] { bgm->setGain(id, 0); }, 0},
  };
  int n = 0;
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(step.volume, player->volume) << "step " << n++;
  }
  // The two-argument setGain and getGain share one gain, kept apart from keys -1 and 1; a key
  // never set reads as 1000.
  EXPECT_EQ(0, bgm->getGain(id));
  EXPECT_EQ(500, bgm->getGainByKey(id, -1));
  EXPECT_EQ(1000, bgm->getGainByKey(id, 7));
}

TEST_F(SoundManagerTest, FadeOutDuringFadeInStartsWhereTheFadeInGot) {
  const int32_t id = bgm->create("a", false);
  auto player = factory->last();
  ASSERT_FALSE(bgm->play(id, 1000, true));
  EXPECT_EQ(0, player->volume);
  tweens->advance(400);
  EXPECT_EQ(400, player->volume);
  // The fade-out replaces the fade-in's tween and starts from the 400 already reached, so halfway
  // through its 1000 ms it gives 200 while the player still reports state 2.
  bgm->fadeOut(id, 1000);
  EXPECT_EQ(1u, tweens->tweens.size());
  tweens->advance(500);
  EXPECT_EQ(200, player->volume);
  EXPECT_EQ(2, player->state);
  tweens->advance(500);
  EXPECT_EQ(0, player->volume);
  EXPECT_EQ(0, player->state);
  EXPECT_EQ(1, player->stops);
  // Still listed, stopped, until the next creation anywhere.
  EXPECT_EQ(0, bgm->getGainByKey(id, -1));
  se->create("a", true);
  EXPECT_EQ(-1, bgm->getGain(id));
}

TEST_F(SoundManagerTest, RestartedFadeOutStopsThePlayerOnce) {
  const int32_t id = se->create("a", false);
  auto player = factory->last();
  EXPECT_FALSE(se->play(id, 0, false));
  se->fadeOut(id, 1000);
  tweens->advance(300);
  EXPECT_EQ(700, player->volume);
  // Restarting from 700 drops the first fade without a stop: 900 ms into the new 1000 ms fade
  // leaves 700 × 0.1 = 70.
  se->fadeOut(id, 1000);
  tweens->advance(900);
  EXPECT_EQ(0, player->stops);
  EXPECT_EQ(70, player->volume);
  tweens->advance(100);
  EXPECT_EQ(1, player->stops);
  EXPECT_TRUE(tweens->tweens.empty());
}

TEST_F(SoundManagerTest, FadeOutOfZeroRemovesAtOnceAndStopsItsTweens) {
  const int32_t id = se->create("a", false);
  auto player = factory->last();
  EXPECT_FALSE(se->play(id, 2000, true));
  se->setGain(id, 1, 200, 3000);
  se->setPan(id, -400, 1000);
  EXPECT_EQ(3u, tweens->tweens.size());
  tweens->advance(500);
  EXPECT_EQ(-200, player->pan);
  EXPECT_EQ(-200, se->getPan(id));
  // A zero-length fade-out stops the sound at once, cancels all three tweens and unlists it.
  se->fadeOut(id, 0);
  EXPECT_TRUE(tweens->tweens.empty());
  EXPECT_EQ(0, se->getPlayState(id));
  EXPECT_EQ(-1, se->getGain(id));
  // The manager let go of the player: only the test and the factory hold it.
  EXPECT_EQ(2, player.use_count());
}

TEST_F(SoundManagerTest, EndedSoundsArePurgedFromEveryManager) {
  const int32_t music = bgm->create("a", false);
  auto musicPlayer = factory->last();
  EXPECT_FALSE(bgm->play(music, 0, false));
  const int32_t effect = se->create("a", true);
  auto effectPlayer = factory->last();
  int finished = 0;
  se->setOnFinish(effect, [&] { ++finished; });
  EXPECT_FALSE(se->play(effect, 0, false));
  effectPlayer->end();
  EXPECT_EQ(1, finished);
  bgm->updateAll();
  EXPECT_EQ(1, musicPlayer->updates);
  EXPECT_EQ(1000, se->getGain(effect));
  // Creating in bgm purges the ended effect from se, while the music that is still playing keeps
  // its entry.
  bgm->create("a", false);
  EXPECT_EQ(-1, se->getGain(effect));
  EXPECT_EQ(1000, bgm->getGain(music));
}

TEST_F(SoundManagerTest, DestroyedManagerStopsItsFades) {
  const int32_t id = bgm->create("a", false);
  EXPECT_FALSE(bgm->play(id, 1000, true));
  bgm->setGain(id, 0, 10, 500);
  EXPECT_EQ(2u, tweens->tweens.size());
  // Both the fade-in and the gain tween leave the shared clock, so later advances cannot reach the
  // freed manager.
  bgm.reset();
  EXPECT_TRUE(tweens->tweens.empty());
  // Creating in the other manager after that touches nothing that is gone.
  EXPECT_NE(0, se->create("a", false));
}

}  // namespace
