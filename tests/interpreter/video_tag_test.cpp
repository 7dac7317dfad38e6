/*
 * Drives the [video] tag through a scenario harness on a stage without a window. Each test boots a
 * fresh script that runs the tag and then sets f.after, so wentOn shows whether the script got
 * past it. VideoTagTest plays full-screen films through one CVideo that the stage's makeVideo
 * hands out and whose log feeds the interpreter's film log. VideoLayerTest plays motion-JPEG
 * animations in named layers, checks the tag remembered for the layer in saveData, and shows that
 * such animations advance only when drawn. Both check that a missing or unplayable file costs one
 * log line and lets the script go on.
 */
#include <SDL.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <random>

#include "audio/video.h"
#include "display/layer.h"
#include "graphics/image_fixtures.h"
#include "interpreter/orvenda.h"
#include "platform/audio_mixer.h"
#include "support/clip_writer.h"
#include "support/file_bytes.h"
#include "support/scenario_harness.h"

namespace {

// [video] over a real player on a stage without a window; films are silent
// so that the harness's clock alone moves them.
class VideoTagTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    ScenarioHarness::SetUp();
    CDynamicVariables::getInstance()->setInt("ini.Width", 640);
    CDynamicVariables::getInstance()->setInt("ini.Height", 480);
    installLayers();
    // The player gets its own mixer and the windowless renderer, and is kept here so tests can
    // inspect it directly.
    video = std::make_shared<CVideo>(renderer(), std::make_shared<CAudioMixer>(), nullptr);
    video->setLog([this](int level, const std::string& file, const std::string& message) {
      orvenda->logFilmLine(level, file, message);
    });
    CStage::CParts parts;
    parts.makeVideo = [this] { return video; };
    // The stage's video part is this same player, so the tag and the tests act on one object.
    orvenda->stage = std::make_shared<CStage>(renderer(), nullptr, std::move(parts), nullptr);
    ClipPlan plan;
    plan.sound = false;
    plan.frames = 5;  // half a second
    // This five-frame silent clip is the film that every start line refers to as A.
    ASSERT_TRUE(writeClip(game / "a.avi", plan));
  }
  void TearDown() override {
    video.reset();
    ScenarioHarness::TearDown();
  }
  std::shared_ptr<IGraphicsRenderer> renderer() {
    // The windowless renderer is made once and shared by the video and the stage.
    if (!windowless) windowless = CStage::makeWindowlessRenderer();
    return windowless;
  }
  // Boots a script that runs the line, then marks that it went on.
  void start(std::string line) {
    // "A" stands for the clip's full name.
    for (size_t at; (at = line.find("file=A")) != std::string::npos;) line.replace(at + 5, 1, game / "a.avi");
    // Each start has a file of its own: loaded files stay loaded across boots.
    ASSERT_FALSE(boot(script("s" + std::to_string(starts++) + ".iet", line + "\n[var name=f.after data=1]\n[stop]\n")));
    // One frame runs the booted script, so the tag has started before the test checks anything.
    frame();
  }
  // Only the line after the tag sets f.after, so 1 means the script went past it.
  bool wentOn() { return orvenda->variables->getInt("f.after") == 1; }
  // The lines of the log that contain text.
  int linesWith(const std::string& text) {
    int count = 0;
    for (const std::string& line : takeLog()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  std::shared_ptr<IGraphicsRenderer> windowless;
  std::shared_ptr<CVideo> video;
  int starts = 0;
};

TEST_F(VideoTagTest, TheScriptWaitsUntilTheFilmEnds) {
  start("[video file=A]");
  EXPECT_EQ(COrvenda::VIDEO, status());
  EXPECT_TRUE(video->isPlaying());
  // A tag without skip plays with skip mode 1.
  EXPECT_EQ(1, orvenda->videoSkipMode);
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(COrvenda::VIDEO, status());
  EXPECT_FALSE(wentOn());
  // Once the film runs out, the status leaves VIDEO, and the next frame runs the rest of the
  // script up to [stop].
  for (int i = 0; i < 30 && status() == COrvenda::VIDEO; ++i) frame();
  EXPECT_FALSE(video->isPlaying());
  frame();
  EXPECT_EQ(COrvenda::STOP, status());
  EXPECT_TRUE(wentOn());
  // s.clickskip stays 0 because nothing skipped the film.
  EXPECT_EQ(0, orvenda->variables->getInt("s.clickskip"));
}

TEST_F(VideoTagTest, SkipModesDecideWhatInputEndsTheFilm) {
  struct Case {
    const char* tag;
    const char* input;
    bool skipped;
  } cases[] = {
      {"[video file=A]", "click", true},
      {"[video file=A skip=1]", "click", true},
      {"[video file=A skip=1]", "skipping", true},
      {"[video file=A skip=1]", "right", false},
      {"[video file=A skip=0]", "click", false},
      {"[video file=A skip=0]", "right", false},
      {"[video file=A skip=0]", "skipping", false},
      {"[video file=A skip=2]", "click", false},
      {"[video file=A skip=2]", "right", true},
  };
  // Modes 1 and the default end on a click or on command skip, 0 ends on nothing, and 2 ends only
  // on the right button. A skip sets s.clickskip to 1, so each case resets it and commandSkip
  // first.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.input);
    orvenda->variables->setInt("s.clickskip", 0);
    orvenda->commandSkip = false;
    start(c.tag);
    ASSERT_EQ(COrvenda::VIDEO, status());
    if (std::string(c.input) == "click") {
      click();
    } else if (std::string(c.input) == "right") {
      // The right button is held for one frame and then released.
      pressButtons(SDL_BUTTON_RMASK);
      frame();
      releaseButtons(SDL_BUTTON_RMASK);
    } else {
      orvenda->commandSkip = true;
      frame();
    }
    EXPECT_EQ(c.skipped, !video->isPlaying());
    EXPECT_EQ(c.skipped ? 1 : 0, orvenda->variables->getInt("s.clickskip"));
    orvenda->commandSkip = false;
    // The script goes on in the next frame.
    frame();
    EXPECT_EQ(c.skipped ? COrvenda::STOP : COrvenda::VIDEO, status());
    orvenda->commandSkip = false;
    // Stopping a film that was not skipped keeps it from running into the next case.
    video->stop();
  }
}

TEST_F(VideoTagTest, TheWindowButtonStopsTheFilm) {
  start("[video file=A skip=0]\n*closing");
  ASSERT_EQ(COrvenda::VIDEO, status());
  // The event jumps to the label closing in s0.iet, this test's only script, where the start line
  // placed it.
  CScriptBlock event("setonwindowbutton");
  event.attributes.set("file", game / "s0.iet");
  event.attributes.set("label", "closing");
  orvenda->eventBlocks[COrvenda::EVENT_WINDOW_BUTTON] = event;
  // Even with skip=0, the window button must be handled, stop the film and take the interpreter
  // out of VIDEO.
  EXPECT_TRUE(orvenda->onWindowButton(0));
  EXPECT_FALSE(video->isPlaying());
  EXPECT_NE(COrvenda::VIDEO, status());
}

TEST_F(VideoTagTest, FilmsThatCannotPlayCostOneLineAndTheScriptGoesOn) {
  ClipPlan plan;
  plan.sound = false;
  plan.frames = 20;
  ASSERT_TRUE(writeClip(game / "whole.avi", plan));
  const std::string whole = readFileBytes(game / "whole.avi");
  // cut.avi keeps the first 60% of a 20-frame clip, so it is damaged but still holds playable
  // pictures.
  game.write("cut.avi", whole.substr(0, whole.size() * 6 / 10));
  std::mt19937 random(3);
  std::string noise(8000, '\0');
  // Seeding with 3 gives the same noise on every run.
  for (char& c : noise) c = static_cast<char>(random());
  game.write("noise.mpg", noise);
  // Both lists are valid playlists that refer to whole.avi, and each must still be reported as a
  // kind the engine cannot play.
  game.write("list.ffconcat", "ffconcat version 1.0\nfile 'whole.avi'\n");
  game.write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nwhole.avi\n#EXT-X-ENDLIST\n");
  struct Case {
    const char* file;
    const char* message;  // empty: the film plays what it holds
  } cases[] = {
      {"missing.avi", "指定されたファイルは見つかりません。 (The file is not there: check its name and folder.)"},
      {"noise.mpg", "指定されたファイルは非対応形式です。 (The file is of a kind the engine cannot play.)"},
      {"list.ffconcat", "指定されたファイルは非対応形式です。 (The file is of a kind the engine cannot play.)"},
      {"list.m3u8", "指定されたファイルは非対応形式です。 (The file is of a kind the engine cannot play.)"},
      {"cut.avi", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    orvenda->variables->setInt("f.after", 0);
    takeLog();
    start("[video file=" + game / c.file + " skip=0]");
    // A case with a message must log it exactly once, on a line that names script line (1) and the
    // tag with its quoted full path.
    if (*c.message != '\0') {
      EXPECT_FALSE(video->isPlaying());
      const std::vector<std::string> log = takeLog();
      int matching = 0;
      for (const std::string& line : log)
        if (line.find(c.message) != std::string::npos) {
          ++matching;
          EXPECT_NE(std::string::npos, line.find("(1): [video file=\"" + game / c.file + "\"]")) << line;
        }
      EXPECT_EQ(1, matching);
    }
    // Every case, cut.avi included, must finish within 200 frames; one more frame lets the script
    // reach [stop].
    for (int i = 0; i < 200 && status() == COrvenda::VIDEO; ++i) frame();
    frame();
    EXPECT_EQ(COrvenda::STOP, status());
    EXPECT_TRUE(wentOn());
  }
}

// The peak resident memory of this process so far, in megabytes.
long peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes. Being a peak, it
  // never falls.
  return usage.ru_maxrss / 1024;
}

TEST_F(VideoTagTest, AFilmDeclaringHugeChunksFailsWithoutTakingTheMemory) {
  // 127 bytes of AVI whose INFO list declares 2.6 GB and holds a tag
  // declaring 707 MB; FFmpeg allocates (and zero-fills) a tag's declared
  // size before reading it.
  const uint8_t bytes[] = {
      0x52, 0x49, 0x46, 0x46, 0xf8, 0x5b, 0x00, 0x00, 0x41, 0x56, 0x49, 0x20, 0x4c, 0x5f, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4c, 0x49,
      0x53, 0x54, 0x1a, 0x00, 0x00, 0x9c, 0x49, 0x4e, 0x46, 0x4f, 0x49, 0x53, 0x46, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x2a, 0x2a, 0x2a, 0x2a, 0x2a, 0x2a, 0x2a, 0x2a, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x30, 0x77, 0x62, 0x10, 0x00, 0x00, 0x00, 0xf4, 0x30, 0x00, 0x00, 0xae, 0x03, 0x00, 0x00,
  };
  const std::string film(reinterpret_cast<const char*>(bytes), sizeof bytes);
  game.write("declared.avi", film);
  orvenda->variables->setInt("f.after", 0);
  takeLog();
  const long before = peakMegabytes();
  start("[video file=" + game / "declared.avi" + " skip=0]");
  EXPECT_FALSE(video->isPlaying());
  EXPECT_EQ(1, linesWith("指定されたファイルは非対応形式です。 (The file is of a kind the engine cannot play.)"));
  // The process-wide peak may rise by less than 64 MB across the attempt.
  EXPECT_LT(peakMegabytes() - before, 64);
  for (int i = 0; i < 200 && status() == COrvenda::VIDEO; ++i) frame();
  frame();
  EXPECT_EQ(COrvenda::STOP, status());
  EXPECT_TRUE(wentOn());
}

}  // namespace

namespace {

// [video id=...]: motion-JPEG animations in layers of the interpreter's own
// tree on a stage without a window.
class VideoLayerTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    // Here the screen size is set before the harness starts, whereas VideoTagTest sets it after.
    CDynamicVariables::getInstance()->setInt("ini.Width", 640);
    CDynamicVariables::getInstance()->setInt("ini.Height", 480);
    ScenarioHarness::SetUp();
    // Five 24x16 pictures at 10 a second, picture k a flat grey of 40 k + 20.
    std::vector<fixtures::MjoFrame> frames;
    for (int k = 0; k < 5; ++k) {
      // The grey levels run 20, 60, 100, 140 and 180, so each picture differs from the others.
      const uint8_t level = static_cast<uint8_t>(40 * k + 20);
      frames.push_back({fixtures::flatJpeg(24, 16, {level, level, level}), {}});
    }
    const fixtures::Bytes mjo = fixtures::writeMjo(10, false, frames);
    game.write("op.mjo", std::string(mjo.begin(), mjo.end()));
  }
  void start(const std::string& lines) {
    ASSERT_FALSE(boot(script("s" + std::to_string(starts++) + ".iet", lines + "\n[var name=f.after data=1]\n[stop]\n")));
    frame();
  }
  // One frame, drawn: shown animations advance as they are drawn.
  void drawnFrame() {
    frame(33);
    // Drawing is what advances a shown animation, so each step both runs a frame and draws.
    orvenda->draw();
  }
  bool wentOn() { return orvenda->variables->getInt("f.after") == 1; }
  std::shared_ptr<COrvendaLayer> layer(const std::string& id) {
    // The id is looked up from the stage root, giving null when there is no root or no such layer.
    std::shared_ptr<COrvendaLayer> root = orvenda->stageRoot();
    return root ? root->findLayer(id) : nullptr;
  }
  int logged(const std::string& text) {
    int count = 0;
    for (const std::string& line : takeLog()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }
  int starts = 0;
};

TEST_F(VideoLayerTest, AnAnimationPlaysInALayerUnderTheIdAndAWaitEndsWithIt) {
  const std::string file = game / "op";
  // "op" is found as "op.mjo".
  start("[video id=movie file=" + file + "]\n[wait video=movie]");
  std::shared_ptr<COrvendaLayer> movie = layer("movie");
  ASSERT_NE(nullptr, movie);
  // Origin 12, 8 is half of the 24x16 picture, which puts the layer's origin at the picture's
  // centre.
  EXPECT_EQ(12, movie->getOriginX());
  EXPECT_EQ(8, movie->getOriginY());
  // The tag is remembered under the layer id, with its file attribute exactly as written, without
  // the extension.
  ASSERT_EQ(1u, orvenda->saveData->layerTags.count("movie"));
  ASSERT_EQ(1u, orvenda->saveData->layerTags["movie"].size());
  EXPECT_EQ("video", orvenda->saveData->layerTags["movie"][0].name);
  EXPECT_EQ(file, orvenda->saveData->layerTags["movie"][0].attributes.get("file"));
  // The animation is attached and playing, but the script waits because the stage has not been
  // shown yet.
  EXPECT_TRUE(movie->isAttachedPlaying());
  EXPECT_FALSE(wentOn());
  // Shown (as [flip] shows the prepared side), it plays; the wait ends with
  // its last picture and the script goes on.
  orvenda->stage->finishTransition();
  // The loop stops as soon as the script has gone on, which must happen once the last picture is
  // reached.
  for (int i = 0; i < 40 && !wentOn(); ++i) drawnFrame();
  EXPECT_FALSE(movie->isAttachedPlaying());
  EXPECT_TRUE(wentOn());
}

TEST_F(VideoLayerTest, TheAnimationReplacesWhatWasUnderTheIdWithEverythingBelowIt) {
  // A group "movie" holding "movie.child", each with a remembered tag.
  start("");
  // The child is made directly in the stage tree, and tags are remembered for both names.
  orvenda->stageRoot()->setLayer("movie.child", std::make_shared<COrvendaLayer>(orvenda->stage->getRenderer(),
                                                                               orvenda->stage->getSurfaceManager()));
  orvenda->saveData->layerTags["movie"] = {CScriptBlock("lyc")};
  orvenda->saveData->layerTags["movie.child"] = {CScriptBlock("lyc")};
  ASSERT_NE(nullptr, layer("movie.child"));
  start("[video id=movie file=" + game / "op.mjo" + " loop=1]");
  ASSERT_NE(nullptr, layer("movie"));
  // Replacing "movie" removes its child layer and the child's remembered tag. The movie's tag list
  // then holds only the new video tag, with its loop attribute.
  EXPECT_EQ(nullptr, layer("movie.child"));
  EXPECT_EQ(0u, orvenda->saveData->layerTags.count("movie.child"));
  ASSERT_EQ(1u, orvenda->saveData->layerTags["movie"].size());
  EXPECT_EQ("video", orvenda->saveData->layerTags["movie"][0].name);
  EXPECT_EQ("1", orvenda->saveData->layerTags["movie"][0].attributes.get("loop"));
}

TEST_F(VideoLayerTest, MissingAndForeignFilesCostOneLineAndMakeNoLayer) {
  // picture.mjo holds plain text, so "picture" finds a file of the right name whose content cannot
  // be played.
  game.write("picture.mjo", "not an animation at all");
  struct Case {
    std::string file;
    const char* message;
  } cases[] = {
      {game / "absent", "指定されたファイルは見つかりません。 (The file is not there: check its name and folder.)"},
      {game / "picture", "指定されたファイルは非対応形式です。 (The file is of a kind the engine cannot play.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    takeLog();
    orvenda->variables->setInt("f.after", 0);
    start("[video id=movie file=" + c.file + "]");
    // The log line shows the tag with its quoted file as given, followed by the message.
    EXPECT_EQ(1, logged("[video file=\"" + c.file + "\"] " + c.message));
    EXPECT_EQ(nullptr, layer("movie"));
    // No layer and no remembered tag are left behind, and the script still goes on.
    EXPECT_EQ(0u, orvenda->saveData->layerTags.count("movie"));
    EXPECT_TRUE(wentOn());
  }
}

}  // namespace
