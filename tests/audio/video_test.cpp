#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/video.h"
#include "display/layer.h"
#include "foundation/dynamic_variables.h"
#include "foundation/timer.h"
#include "graphics/renderers/software_renderer.h"
#include "graphics/stage.h"
#include "platform/audio_mixer.h"
#include "platform/ffmpeg_library.h"
#include "support/clip_writer.h"
#include "support/pack_fixture.h"
#include "support/peak_resident.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kStartTime = 10000;

// x,y wxh, for comparisons that name what differs.
std::string describe(const CRect& r) {
  return std::to_string(r.getX()) + "," + std::to_string(r.getY()) + " " + std::to_string(r.getWidth()) + "x" +
         std::to_string(r.getHeight());
}

// A windowless software renderer of the given back-buffer size.
std::shared_ptr<CSoftwareRenderer> makeRenderer(int width, int height) {
  installLayers();
  auto renderer = std::make_shared<CSoftwareRenderer>();
  EXPECT_FALSE(renderer->CSurface::create(width, height, ISurface::PIXEL_BITS_24, 0));
  renderer->CSurface::clear();
  return renderer;
}

class VideoTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    now = kStartTime;
    CTimer::getInstance()->setClock([this] { return now; });
    renderer = makeRenderer(640, 480);
    mixer = std::make_shared<CAudioMixer>();
    video = std::make_shared<CVideo>(renderer, mixer, nullptr);
    video->setLog([this](int level, const std::string& file, const std::string& message) {
      lines.push_back({level, file.empty() ? message : file + ": " + message});
    });
  }
  void TearDown() override {
    video.reset();
    CTimer::destroyInstance();
    GameFolderTest::TearDown();
  }

  // Writes a clip into the game folder under name.
  void clip(const std::string& name, const ClipPlan& plan) { ASSERT_TRUE(writeClip(m_dir / name, plan)); }

  // Pulls frames of sound from the mixer, as the device would.
  std::vector<int16_t> pull(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    mixer->mix(out.data(), frames);
    return out;
  }

  int shownCode() {
    std::shared_ptr<ILayer> layer = video->getLayer();
    if (!layer || !layer->getSurface()) return -1;
    ISurface& surface = *layer->getSurface();
    return readBlockCode(surface, CRect(0, 0, surface.getWidth(), surface.getHeight(), true));
  }

  int levelOneLines() const {
    int count = 0;
    for (const auto& [level, line] : lines) count += level == 1 ? 1 : 0;
    return count;
  }

  // Plays on (pulling sound and moving the timer alike) until the film
  // ends; the steps it took, or -1 when it did not end within the limit.
  int playToEnd(int limit = 2000) {
    for (int step = 0; step < limit; ++step) {
      if (!video->isPlaying()) return step;
      pull(735);
      now += 16;
      video->update();
    }
    return video->isPlaying() ? -1 : limit;
  }

  uint32_t now = kStartTime;
  std::shared_ptr<CSoftwareRenderer> renderer;
  std::shared_ptr<CAudioMixer> mixer;
  std::shared_ptr<CVideo> video;
  std::vector<std::pair<int, std::string>> lines;
};

TEST(VideoLetterbox, PlacesTheFilmWithFloatAspects) {
  struct Case {
    int vw, vh, aw, ah;
    CRect expected;
  } cases[] = {
      // 16:9 into 4:3: bands above and below (359 rows in double).
      {1280, 720, 640, 480, CRect(0, 60, 640, 360, true)},
      // 4:3 into 16:9: bands left and right.
      {640, 480, 1280, 720, CRect(160, 0, 960, 720, true)},
      // 16:9 into 16:10: rows 60-1140 (1079 rows in double).
      {1920, 1080, 1920, 1200, CRect(0, 60, 1920, 1080, true)},
      // Equal aspects fill.
      {320, 240, 640, 480, CRect(0, 0, 640, 480, true)},
      {640, 360, 1280, 720, CRect(0, 0, 1280, 720, true)},
      // Nothing to place: the whole area.
      {0, 0, 640, 480, CRect(0, 0, 640, 480, true)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(c.expected), describe(CVideo::letterbox(c.vw, c.vh, c.aw, c.ah)))
        << c.vw << "x" << c.vh << " in " << c.aw << "x" << c.ah;
  }
}

TEST_F(VideoTest, PicturesFollowTheSoundClockAndTheFilmEnds) {
  ClipPlan plan;
  plan.frames = 20;
  clip("a.avi", plan);
  ASSERT_EQ(CVideo::OPENED, video->open("a.avi", 1000));
  EXPECT_TRUE(video->isPlaying());
  // 16:9 in 640x480.
  EXPECT_EQ("0,60 640x360", describe(video->getPlacement()));
  video->update();
  EXPECT_EQ(0, shownCode());
  // Half a step first, so that no check falls on a picture's boundary; the
  // timer stands still: only the sound moves the film.
  uint64_t pulled = 1102;
  pull(1102);
  for (int step = 0; step < 38; ++step) {
    pull(2205);
    pulled += 2205;
    video->update();
    const int expected = static_cast<int>(pulled * plan.fps / 44100);
    ASSERT_EQ(expected, shownCode()) << "after " << pulled << " frames of sound";
  }
  const int steps = playToEnd();
  EXPECT_GE(steps, 0);
  EXPECT_FALSE(video->isPlaying());
  EXPECT_EQ(nullptr, video->getLayer());
  EXPECT_EQ(0, levelOneLines());
}

TEST_F(VideoTest, ASilentFilmRunsOnTheTimerFromItsFirstUpdate) {
  ClipPlan plan;
  plan.sound = false;
  plan.frames = 12;
  clip("silent.avi", plan);
  ASSERT_EQ(CVideo::OPENED, video->open("silent.avi", 1000));
  now += 5000;  // time before the first update does not count
  video->update();
  EXPECT_EQ(0, shownCode());
  for (uint32_t elapsed = 50; elapsed < 1200; elapsed += 100) {
    now = kStartTime + 5000 + elapsed;
    video->update();
    ASSERT_EQ(static_cast<int>(elapsed / 100), shownCode()) << elapsed << " ms";
  }
  now += 200;
  video->update();
  EXPECT_FALSE(video->isPlaying());
}

TEST_F(VideoTest, PulledSoundIsTheSineAtTheVolumeGain) {
  ClipPlan plan;
  plan.frames = 20;
  clip("tone.avi", plan);
  ASSERT_EQ(CVideo::OPENED, video->open("tone.avi", 500));
  video->update();
  const std::vector<int16_t> sound = pull(8820);
  // 500 is -602 hundredths of a decibel.
  const double gain = std::pow(10.0, -602 / 2000.0);
  double worst = 0.0;
  for (int i = 0; i < 8820; ++i) {
    const double expected = std::lrint(plan.amplitude * std::sin(2.0 * M_PI * plan.toneHz * i / 44100.0) * 32767.0) * gain;
    worst = std::max({worst, std::fabs(sound[2 * i] - expected), std::fabs(sound[2 * i + 1] - expected)});
  }
  EXPECT_LT(worst, 2.0);
}

TEST_F(VideoTest, SoundLongerThanThePictureEndsTheFilmWhenPlayedOut) {
  ClipPlan plan;
  plan.frames = 5;
  plan.soundSeconds = 1.5;
  clip("long.avi", plan);
  ASSERT_EQ(CVideo::OPENED, video->open("long.avi", 1000));
  video->update();
  uint64_t pulled = 0;
  while (video->isPlaying() && pulled < 44100 * 3) {
    pull(441);
    pulled += 441;
    video->update();
  }
  EXPECT_FALSE(video->isPlaying());
  // Played out: at least its 1.5 s, and not much more.
  EXPECT_GE(pulled, 66150u);
  EXPECT_LT(pulled, 66150u + 4410u);
}

TEST_F(VideoTest, AFilmInsideThePackPlaysTheSame) {
  ClipPlan plan;
  plan.frames = 10;
  const std::string made = m_dir / "made.avi";
  ASSERT_TRUE(writeClip(made, plan));
  writePack("root.pfs", {{"movie\\op.avi", readFileBytes(made)}});
  ASSERT_EQ(CVideo::OPENED, video->open("movie\\op.avi", 1000));
  video->update();
  EXPECT_EQ(0, shownCode());
  pull(22050 + 1102);
  video->update();
  EXPECT_EQ(5, shownCode());
  EXPECT_GE(playToEnd(), 0);
}

TEST_F(VideoTest, TheSampleAspectRatioWidensThePicture) {
  ClipPlan plan;
  plan.width = 120;
  plan.height = 90;
  plan.sampleAspect = AVRational{4, 3};
  plan.sound = false;
  clip("wide.avi", plan);
  ASSERT_EQ(CVideo::OPENED, video->open("wide.avi", 1000));
  EXPECT_EQ("0,60 640x360", describe(video->getPlacement()));
}

TEST_F(VideoTest, TheStageDrawsTheLetterboxedFilmAlone) {
  CDynamicVariables::getInstance()->setInt("ini.Width", 640);
  CDynamicVariables::getInstance()->setInt("ini.Height", 480);
  ClipPlan plan;
  plan.frames = 10;
  plan.sound = false;
  clip("stage.avi", plan);
  CStage::CParts parts;
  auto stageVideo = std::make_shared<CVideo>(renderer, mixer, nullptr);
  parts.makeVideo = [stageVideo] { return stageVideo; };
  CStage stage(renderer, nullptr, std::move(parts), nullptr);
  ASSERT_EQ(CVideo::OPENED, stageVideo->open("stage.avi", 1000));
  // The film's clock starts at its first update.
  now += 350;
  stage.update();
  now += 320;
  stage.update();
  stage.draw();
  // Picture 3 in rows 60-419, black above and below.
  EXPECT_EQ(3, readBlockCode(*renderer, CRect(0, 60, 640, 360, true)));
  for (int y : {0, 59, 420, 479}) {
    const uint8_t* row = renderer->getLine(y);
    for (int x : {0, 100, 639}) EXPECT_EQ(0, row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]) << x << "," << y;
  }
  for (int y : {61, 240, 418}) EXPECT_GT(renderer->getLine(y)[100 * 4], 128) << y;  // bit 0 set: white
}

TEST_F(VideoTest, FilmsThatCannotPlayNeverCountAsPlaying) {
  ClipPlan plan;
  plan.frames = 4;
  clip("other.avi", plan);
  std::mt19937 random(7);
  std::string noise(20000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  write("noise.avi", noise);
  write("list.ffconcat", "ffconcat version 1.0\nfile 'other.avi'\n");
  write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nother.avi\n#EXT-X-ENDLIST\n");
  write("empty.avi", "");
  struct Case {
    const char* name;
    int result;
  } cases[] = {
      {"missing.avi", CVideo::NOT_FOUND},
      {"noise.avi", CVideo::NOT_SUPPORTED},
      {"empty.avi", CVideo::NOT_SUPPORTED},
      // Files that name other files are never followed.
      {"list.ffconcat", CVideo::NOT_SUPPORTED},
      {"list.m3u8", CVideo::NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, video->open(c.name, 1000)) << c.name;
    EXPECT_FALSE(video->isPlaying()) << c.name;
    EXPECT_EQ(nullptr, video->getLayer()) << c.name;
  }
  // A failed open stops the film before it.
  ASSERT_EQ(CVideo::OPENED, video->open("other.avi", 1000));
  EXPECT_EQ(CVideo::NOT_FOUND, video->open("missing.avi", 1000));
  EXPECT_FALSE(video->isPlaying());
}

TEST_F(VideoTest, WithoutFfmpegAFilmCannotPlayAndTheReasonIsLoggedOnce) {
  ClipPlan plan;
  plan.frames = 4;
  clip("a.avi", plan);
  // A machine without libavcodec: its name points nowhere.
  std::vector<std::string> names = getFfmpegLibraryNames();
  const auto codec = std::find_if(names.begin(), names.end(),
                                  [](const std::string& name) { return name.rfind("libavcodec.so.", 0) == 0; });
  ASSERT_NE(names.end(), codec);
  *codec = "libavcodec-not-installed.so.0";
  setFfmpegLibraryNames(names);
  struct Restore {
    ~Restore() { setFfmpegLibraryNames({}); }
  } restore;
  lines.clear();
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(CVideo::NOT_SUPPORTED, video->open("a.avi", 1000)) << attempt;
    EXPECT_FALSE(video->isPlaying()) << attempt;
    EXPECT_EQ(nullptr, video->getLayer()) << attempt;
  }
  int told = 0;
  for (const auto& [level, line] : lines) {
    if (line.find("libavcodec-not-installed.so.0") == std::string::npos) continue;
    ++told;
    EXPECT_EQ(1, level) << line;
  }
  EXPECT_EQ(1, told);
  EXPECT_EQ(1, levelOneLines());
  // With the library back the same film plays.
  setFfmpegLibraryNames({});
  ASSERT_EQ(CVideo::OPENED, video->open("a.avi", 1000));
  EXPECT_GE(playToEnd(), 0);
}

TEST_F(VideoTest, ACutFilmPlaysWhatItHoldsThenEnds) {
  ClipPlan plan;
  plan.frames = 30;
  const std::string made = m_dir / "whole.avi";
  ASSERT_TRUE(writeClip(made, plan));
  const std::string whole = readFileBytes(made);
  write("cut.avi", whole.substr(0, whole.size() * 6 / 10));
  ASSERT_EQ(CVideo::OPENED, video->open("cut.avi", 1000));
  video->update();
  int highest = shownCode();
  for (int step = 0; step < 400 && video->isPlaying(); ++step) {
    pull(735);
    video->update();
    if (video->isPlaying()) highest = std::max(highest, shownCode());
  }
  EXPECT_FALSE(video->isPlaying());
  // Most of the pictures it holds were shown.
  EXPECT_GE(highest, 12);
  EXPECT_LE(levelOneLines(), 1);
}

TEST_F(VideoTest, DamagedBytesMidFilmNeverHangIt) {
  ClipPlan plan;
  plan.frames = 30;
  const std::string made = m_dir / "whole.avi";
  ASSERT_TRUE(writeClip(made, plan));
  std::string bytes = readFileBytes(made);
  std::mt19937 random(11);
  for (size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i) bytes[i] = static_cast<char>(random());
  write("damaged.avi", bytes);
  ASSERT_EQ(CVideo::OPENED, video->open("damaged.avi", 1000));
  EXPECT_GE(playToEnd(), 0);
  EXPECT_LE(levelOneLines(), 1);
}

TEST_F(VideoTest, PicturesAboveThePixelLimitAreRefused) {
  ClipPlan plan;
  plan.frames = 4;
  clip("a.avi", plan);
  struct Case {
    int64_t limit;
    int result;
  } cases[] = {
      {plan.width * plan.height, CVideo::OPENED},
      {plan.width * plan.height - 1, CVideo::NOT_SUPPORTED},
      {0, CVideo::OPENED},  // no limit of its own: the decoder's
  };
  for (const Case& c : cases) {
    video->setMaxPicturePixels(c.limit);
    EXPECT_EQ(c.result, video->open("a.avi", 1000)) << c.limit;
    if (c.result != CVideo::OPENED) continue;
    video->update();
    EXPECT_EQ(0, shownCode()) << c.limit;
  }
}

TEST_F(VideoTest, APictureGrowingPastTheLimitMidFilmIsNeverAllocated) {
  // 13 kB of MPEG-4 in AVI that announce 64 x 36 and, in a later packet,
  // 8060 x 8157: the decoder took some 300 MB for it before the film
  // could drop the picture.
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  ASSERT_NE(nullptr, source);
  const std::string film = readFileBytes(std::string(source) + "/fuzz/corpus/video/picture_grows_to_8060x8157.avi");
  ASSERT_GT(film.size(), 10000u);
  write("grows.avi", film);
  video->setMaxPicturePixels(1024 * 1024);
  video->setDecoderThreads(1);
  ASSERT_EQ(CVideo::OPENED, video->open("grows.avi", 1000));
  if (!resetPeakResident()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  const long before = peakResident();
  EXPECT_GE(playToEnd(), 0);
  EXPECT_LT(peakResident() - before, 64 * 1024) << "kB";
}

TEST_F(VideoTest, AHeaderDeclaringHugeTagsCostsNoMoreThanItsFile) {
  // 127 bytes of AVI whose INFO list declares a tag of 0x10FFFFF0 bytes,
  // just below the largest picture: the container reader allocated and
  // cleared that much (315 MB in all) before it found the bytes missing.
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  ASSERT_NE(nullptr, source);
  const std::string film = readFileBytes(std::string(source) + "/fuzz/corpus/video/info_tag_declares_272mb.avi");
  ASSERT_EQ(127u, film.size());
  write("info.avi", film);
  // What loading FFmpeg maps is not the film's.
  ASSERT_TRUE(isFfmpegAvailable());
  if (!resetPeakResident()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  const long before = peakResident();
  if (video->open("info.avi", 1000) == CVideo::OPENED) playToEnd();
  EXPECT_LT(peakResident() - before, 80 * 1024) << "kB";
  // The cap is the picture's again for the next film.
  ClipPlan plan;
  plan.frames = 4;
  clip("a.avi", plan);
  ASSERT_EQ(CVideo::OPENED, video->open("a.avi", 1000));
  video->update();
  EXPECT_EQ(0, shownCode());
}

TEST_F(VideoTest, WebmWithVorbisPlaysWhenItsEncodersExist) {
  if (!canWriteWebm()) GTEST_SKIP() << "no VP8 or Vorbis encoder";
  ClipPlan plan;
  plan.container = ClipPlan::WEBM;
  plan.frames = 10;
  clip("a.webm", plan);
  ASSERT_EQ(CVideo::OPENED, video->open("a.webm", 1000));
  video->update();
  EXPECT_EQ(0, shownCode());
  pull(22050 + 1102);
  video->update();
  EXPECT_EQ(5, shownCode());
  // The sound is there and near the sine's level.
  const std::vector<int16_t> sound = pull(4410);
  double sum = 0.0;
  for (int16_t s : sound) sum += static_cast<double>(s) * s;
  const double rms = std::sqrt(sum / static_cast<double>(sound.size()));
  EXPECT_NEAR(plan.amplitude * 32767.0 / std::sqrt(2.0), rms, 1500.0);
  EXPECT_GE(playToEnd(), 0);
}

TEST_F(VideoTest, StopReleasesEverythingAtOnce) {
  ClipPlan plan;
  clip("a.avi", plan);
  ASSERT_EQ(CVideo::OPENED, video->open("a.avi", 1000));
  video->update();
  std::weak_ptr<ILayer> layer = video->getLayer();
  ASSERT_FALSE(layer.expired());
  video->stop();
  EXPECT_FALSE(video->isPlaying());
  EXPECT_TRUE(layer.expired());
  // Nothing sounds any more.
  const std::vector<int16_t> sound = pull(4410);
  for (int16_t s : sound) ASSERT_EQ(0, s);
}

}  // namespace
