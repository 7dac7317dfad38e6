// Sound goes on while the frame step stalls: the feeder's thread keeps the
// buffers filled, so every sample is heard once, in order and on time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "audio/sound_feeder.h"
#include "audio/sound_player.h"
#include "platform/audio_device.h"
#include "support/peak_resident.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sound_stall {
namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 1024;

// Stereo 16-bit at the output rate whose frame n carries the number n + 1
// (left the low 15 bits, right the rest), so that a recording tells which
// frame of which part played where; silence reads as 0. The loop part's
// numbers start after the intro's.
class CCountingSound : public ISound {
 public:
  CCountingSound(int introFrames, int loopFrames) : introFrames(introFrames), loopFrames(loopFrames) {}

  static int numberAt(const int16_t* frame) {
    return frame[0] == 0 && frame[1] == 0 ? 0 : (frame[1] << 15 | frame[0]);
  }

  bool open(std::shared_ptr<CFile>) override { return false; }
  bool loadIntoMemory() override { return false; }
  int read(void* buffer, int bytes) override {
    auto* out = static_cast<int16_t*>(buffer);
    int frames = bytes / 4, done = 0;
    while (done < frames) {
      const int end = inLoop ? loopFrames : introFrames;
      const int n = std::min(frames - done, end - position);
      for (int i = 0; i < n; ++i) {
        const int number = (inLoop ? introFrames : 0) + position + i + 1;
        out[2 * (done + i)] = static_cast<int16_t>(number & 0x7FFF);
        out[2 * (done + i) + 1] = static_cast<int16_t>(number >> 15);
      }
      position += n;
      done += n;
      if (done == frames || inLoop || loopFrames == 0) break;
      inLoop = true;
      position = 0;
    }
    return done * 4;
  }
  bool rewind() override {
    position = 0;
    return false;
  }
  int getSampleRate() override { return kRate; }
  uint16_t getBitsPerSample() override { return 16; }
  uint16_t getChannels() override { return 2; }
  int getSize() override { return introFrames * 4; }
  int getLoopSize() override { return loopFrames * 4; }

 private:
  const int introFrames, loopFrames;
  int position = 0;
  bool inLoop = false;
};

// Counts its reads by the thread that made them: the one that made it (the
// frame step's, in these tests) and any other.
class CThreadCountingSound : public CCountingSound {
 public:
  using CCountingSound::CCountingSound;
  int read(void* buffer, int bytes) override {
    ++(std::this_thread::get_id() == maker ? readsByMaker : readsByOthers);
    return CCountingSound::read(buffer, bytes);
  }
  const std::thread::id maker = std::this_thread::get_id();
  std::atomic<int> readsByMaker{0}, readsByOthers{0};
};

// Its second read and every later one wait until release() (or 10 s).
class CBlockingSound : public CCountingSound {
 public:
  using CCountingSound::CCountingSound;
  int read(void* buffer, int bytes) override {
    if (++reads > 1) {
      std::unique_lock<std::mutex> lock(mutex);
      blocked = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    }
    return CCountingSound::read(buffer, bytes);
  }
  bool waitUntilBlocked() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return blocked; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }

 private:
  std::atomic<int> reads{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool blocked = false, released = false;
};

// The number output frame i must carry: the intro once, then the loop part
// over and over; 0 (silence) after a sound played once.
int expectedNumber(long i, int introFrames, int loopFrames, bool loop) {
  if (i < introFrames) return static_cast<int>(i) + 1;
  if (!loop) return 0;
  return introFrames + static_cast<int>((i - introFrames) % loopFrames) + 1;
}

// Frame of the first difference from the expected numbers, or -1.
long firstWrongFrame(const std::vector<int16_t>& recording, int introFrames, int loopFrames, bool loop) {
  for (size_t i = 0; i < recording.size() / 2; ++i)
    if (CCountingSound::numberAt(&recording[2 * i]) != expectedNumber(static_cast<long>(i), introFrames, loopFrames, loop))
      return static_cast<long>(i);
  return -1;
}

TEST(SoundStallTest, SoundsPlayOnUnchangedWhileTheFrameStepStalls) {
  struct Case {
    const char* what;
    int introFrames, loopFrames;
    bool whole, loop;
    double stallFrom, stallSeconds, runSeconds;
  } cases[] = {
      {"4 s whole voice, 1.5 s stall just after it starts", 4 * kRate, 0, true, false, 0.05, 1.5, 6},
      {"4 s whole voice, 5 s stall just after it starts", 4 * kRate, 0, true, false, 0.05, 5, 7},
      {"looping stream with an intro, 1.5 s stall in the middle", kRate * 5 / 2, kRate * 17 / 10, false, true, 3.3,
       1.5, 7},
      {"looping stream with an intro, 5 s stall in the middle", kRate * 5 / 2, kRate * 17 / 10, false, true, 3.3, 5,
       11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto mixer = std::make_shared<CAudioMixer>();
    auto feeder = std::make_shared<CSoundFeeder>();
    CSoundPlayer player(mixer, feeder);
    ASSERT_FALSE(player.open(std::make_shared<CCountingSound>(c.introFrames, c.loopFrames), c.whole));
    int finished = 0;
    player.setOnFinish([&] { ++finished; });
    ASSERT_FALSE(player.play(c.loop));
    // The audio device pulls a block at a time and the feeder's thread takes
    // its turn after each; the frame step runs once per block except while
    // it stalls.
    const long runFrames = static_cast<long>(c.runSeconds * kRate);
    const long stallFrom = static_cast<long>(c.stallFrom * kRate);
    const long stallTo = stallFrom + static_cast<long>(c.stallSeconds * kRate);
    std::vector<int16_t> recording;
    std::vector<int16_t> block(2 * kBlock);
    for (long done = 0; done < runFrames; done += kBlock) {
      const bool stalled = done >= stallFrom && done < stallTo;
      if (!stalled) player.update();
      mixer->mix(block.data(), kBlock);
      recording.insert(recording.end(), block.begin(), block.end());
      feeder->sync();
    }
    // As long as the run: the mixer never waited for the frame step.
    EXPECT_GE(recording.size() / 2, static_cast<size_t>(runFrames));
    EXPECT_EQ(-1, firstWrongFrame(recording, c.introFrames, c.loopFrames, c.loop));
    if (c.loop) {
      EXPECT_EQ(2, player.getState());
      EXPECT_EQ(0, finished);
    } else {
      // The end handler ran once, from the frame step.
      EXPECT_EQ(1, finished);
      EXPECT_EQ(0, player.getState());
    }
  }
}

TEST(SoundStallTest, PlayDecodesOnlyTheFirstSecondOfAWholeVoiceAndTheFeederTheRest) {
  auto mixer = std::make_shared<CAudioMixer>();
  auto feeder = std::make_shared<CSoundFeeder>();
  CSoundPlayer player(mixer, feeder);
  auto sound = std::make_shared<CCountingSound>(10 * kRate, 0);
  ASSERT_FALSE(player.open(sound, true));
  ASSERT_FALSE(player.play(false));
  // Nothing pulled yet and no frame step: the feeder alone fills all ten
  // seconds ahead of the play position.
  feeder->sync();
  std::vector<int16_t> recording(2 * 10 * kRate);
  mixer->mix(recording.data(), 10 * kRate);
  EXPECT_EQ(-1, firstWrongFrame(recording, 10 * kRate, 0, false));
}

TEST(SoundStallTest, WithAFeederTheFrameStepDecodesNothingAndOnlyActsOnWhatTheFeederDid) {
  // A looping stream with an intro, a stream played once and a long voice
  // played once, each through its own mixer so that each recording can be
  // checked; halves of a quarter second, so that many fall due.
  struct Voice {
    const char* what;
    int introFrames, loopFrames;
    bool whole, loop;
  } voices[] = {
      {"looping stream with an intro", kRate * 5 / 4, kRate * 7 / 10, false, true},
      {"stream played once", kRate * 3 / 2, 0, false, false},
      {"whole voice played once", kRate * 3, 0, true, false},
  };
  auto feeder = std::make_shared<CSoundFeeder>();
  const uint64_t lateBefore = CSoundPlayer::lateRefills();
  std::vector<std::shared_ptr<CAudioMixer>> mixers;
  std::vector<std::shared_ptr<CThreadCountingSound>> sounds;
  std::vector<std::unique_ptr<CSoundPlayer>> players;
  std::vector<int> finished(std::size(voices), 0);
  for (size_t v = 0; v < std::size(voices); ++v) {
    mixers.push_back(std::make_shared<CAudioMixer>());
    sounds.push_back(std::make_shared<CThreadCountingSound>(voices[v].introFrames, voices[v].loopFrames));
    players.push_back(std::make_unique<CSoundPlayer>(mixers[v], feeder));
    ASSERT_FALSE(players[v]->open(sounds[v], voices[v].whole, 250));
    players[v]->setOnFinish([&finished, v] { ++finished[v]; });
    ASSERT_FALSE(players[v]->play(voices[v].loop));
    // Play itself decodes the start; from here on the feeder alone.
    sounds[v]->readsByMaker = 0;
  }
  // Each block: the device pulls, the frame step runs right after (first,
  // before the feeder has had its turn), then the feeder catches up.
  std::vector<std::vector<int16_t>> recordings(std::size(voices));
  std::vector<int16_t> block(2 * kBlock);
  for (long done = 0; done < 4 * kRate; done += kBlock) {
    for (size_t v = 0; v < std::size(voices); ++v) {
      mixers[v]->mix(block.data(), kBlock);
      recordings[v].insert(recordings[v].end(), block.begin(), block.end());
      players[v]->update();
    }
    feeder->sync();
  }
  for (size_t v = 0; v < std::size(voices); ++v) {
    SCOPED_TRACE(voices[v].what);
    EXPECT_EQ(0, sounds[v]->readsByMaker.load());
    EXPECT_GT(sounds[v]->readsByOthers.load(), 0);
    EXPECT_EQ(-1, firstWrongFrame(recordings[v], voices[v].introFrames, voices[v].loopFrames, voices[v].loop));
    // The ends were noticed by the feeds and acted on by the frame step.
    EXPECT_EQ(voices[v].loop ? 0 : 1, finished[v]);
  }
  EXPECT_EQ(lateBefore, CSoundPlayer::lateRefills());
}

TEST(SoundStallTest, RemovingAPlayerWaitsOnlyWhileThatPlayerIsBeingFed) {
  auto mixer = std::make_shared<CAudioMixer>();
  auto feeder = std::make_shared<CSoundFeeder>();
  // A long voice whose decoding ahead blocks on the feeder's thread.
  auto slow = std::make_shared<CBlockingSound>(3 * kRate, 0);
  auto busy = std::make_unique<CSoundPlayer>(mixer, feeder);
  ASSERT_FALSE(busy->open(slow, true));
  auto idle = std::make_unique<CSoundPlayer>(mixer, feeder);
  ASSERT_FALSE(idle->open(std::make_shared<CCountingSound>(kRate / 2, 0), true));
  ASSERT_FALSE(idle->play(false));
  ASSERT_FALSE(busy->play(false));
  ASSERT_TRUE(slow->waitUntilBlocked());
  // Another player goes at once...
  auto removeIdle = std::async(std::launch::async, [&] { idle.reset(); });
  EXPECT_EQ(std::future_status::ready, removeIdle.wait_for(std::chrono::seconds(3)));
  // ...while the one being fed waits for its feed to end.
  auto removeBusy = std::async(std::launch::async, [&] { busy.reset(); });
  EXPECT_EQ(std::future_status::timeout, removeBusy.wait_for(std::chrono::milliseconds(200)));
  slow->release();
  EXPECT_EQ(std::future_status::ready, removeBusy.wait_for(std::chrono::seconds(5)));
  removeIdle.wait();
  removeBusy.wait();
}

TEST(SoundStallTest, StartingALongVoiceTakesMemoryForItsFirstSecondOnly) {
  auto mixer = std::make_shared<CAudioMixer>();
  // Ten minutes of stereo: 106 MB once decoded whole. No feeder, so that
  // nothing decodes on while the memory is looked at.
  auto sound = std::make_shared<CCountingSound>(600 * kRate, 0);
  CSoundPlayer player(mixer);
  ASSERT_TRUE(resetPeakResident());
  const long before = peakResident();
  ASSERT_FALSE(player.open(sound, true));
  ASSERT_FALSE(player.play(false));
  // The first second (176 kB) and what opening costs whatever the length.
  EXPECT_LT(peakResident() - before, 16 * 1024) << "kB";
  std::vector<int16_t> heard(2 * kRate);
  mixer->mix(heard.data(), kRate);
  EXPECT_EQ(-1, firstWrongFrame(heard, 600 * kRate, 0, false));
}

TEST(SoundStallTest, PlayersComeAndGoWhileTheFeederRuns) {
  // Destroying, stopping and restarting players while the feeder's thread
  // feeds them: nothing is fed after it is gone (the sanitizer builds check
  // this).
  auto mixer = std::make_shared<CAudioMixer>();
  auto feeder = std::make_shared<CSoundFeeder>();
  std::vector<int16_t> block(2 * kBlock);
  for (int round = 0; round < 50; ++round) {
    auto stream = std::make_unique<CSoundPlayer>(mixer, feeder);
    auto voice = std::make_unique<CSoundPlayer>(mixer, feeder);
    ASSERT_FALSE(stream->open(std::make_shared<CCountingSound>(kRate / 3, kRate / 5), false, 10));
    ASSERT_FALSE(voice->open(std::make_shared<CCountingSound>(kRate * 3 / 2, 0), true));
    ASSERT_FALSE(stream->play(true));
    ASSERT_FALSE(voice->play(false));
    for (int i = 0; i < round % 5; ++i) {
      mixer->mix(block.data(), kBlock);
      stream->update();
    }
    if (round % 2) voice->stop();
    if (round % 3 == 0) {
      ASSERT_FALSE(voice->play(false));
    }
    voice.reset();
    stream->close();
  }
  feeder->sync();
}

TEST(SoundStallTest, DiskDriverRecordsAWholeVoiceWithoutAGapThroughAStall) {
  TempDir dir;
  const std::string recordingPath = dir / "out.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", recordingPath);
  auto device = std::make_shared<CAudioDevice>();
  ASSERT_FALSE(device->start());
  auto feeder = std::make_shared<CSoundFeeder>();
  const int voiceFrames = 2 * kRate;
  double runSeconds = 0;
  {
    CSoundPlayer player(device, feeder);
    ASSERT_FALSE(player.open(std::make_shared<CCountingSound>(voiceFrames, 0), true));
    bool finished = false;
    player.setOnFinish([&] { finished = true; });
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_FALSE(player.play(false));
    // The frame step stalls for 1.5 s right after the voice starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto deadline = begin + std::chrono::seconds(10);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      player.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(finished);
    runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  device->close();
  const std::string bytes = readFileBytes(recordingPath);
  std::vector<int16_t> recording(bytes.size() / 2);
  std::memcpy(recording.data(), bytes.data(), recording.size() * 2);
  // The device started before the voice: skip its lead-in of silence, then
  // every frame follows in order, without a gap, and silence after.
  size_t first = 0;
  while (first + 1 < recording.size() && CCountingSound::numberAt(&recording[first]) == 0) first += 2;
  const std::vector<int16_t> heard(recording.begin() + static_cast<long>(first), recording.end());
  ASSERT_GE(heard.size() / 2, static_cast<size_t>(voiceFrames));
  EXPECT_EQ(-1, firstWrongFrame(heard, voiceFrames, 0, false));
  // The device went on through the stall: it recorded about as long as the
  // run (its timing is only as exact as the disk driver's sleeps).
  EXPECT_GE(static_cast<double>(recording.size() / 2) / kRate, runSeconds * 0.7);
}

}  // namespace
}  // namespace sound_stall
