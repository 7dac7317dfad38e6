#include "platform/ffmpeg_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/media_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// Each test starts and ends with the real libraries (and nothing opened).
class FfmpegLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { setFfmpegLibraryNames({}); }
  void TearDown() override {
    setFfmpegLibraryNames({});
    takeFfmpegLoadFailure();
  }
};

// A source of bytes that are no film at all.
CMediaSource bytesSource(const std::string& bytes) {
  auto position = std::make_shared<size_t>(0);
  CMediaSource source;
  source.read = [bytes, position](uint8_t* buffer, int size) {
    const size_t n = std::min(bytes.size() - *position, static_cast<size_t>(size));
    std::copy_n(bytes.data() + *position, n, buffer);
    *position += n;
    return static_cast<int>(n);
  };
  source.seek = [bytes, position](int64_t offset, int origin) -> int64_t {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(*position) : static_cast<int64_t>(bytes.size());
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(bytes.size())) return -1;
    *position = static_cast<size_t>(target);
    return target;
  };
  source.size = [bytes] { return static_cast<int64_t>(bytes.size()); };
  return source;
}

// A WAV file of `samples` 16-bit mono samples at 8000 Hz, a ramp.
std::string rampWav(uint32_t samples) {
  std::string bytes;
  const auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  bytes += "RIFF";
  put(36 + samples * 2, 4);
  bytes += "WAVEfmt ";
  put(16, 4);
  put(1, 2);          // PCM
  put(1, 2);          // mono
  put(8000, 4);       // samples a second
  put(8000 * 2, 4);   // bytes a second
  put(2, 2);          // bytes a sample
  put(16, 2);         // bits
  bytes += "data";
  put(samples * 2, 4);
  for (uint32_t i = 0; i < samples; ++i) put((i * 64) & 0xffff, 2);
  return bytes;
}

// Decodes the whole of an opened film; the sound frames it gave.
size_t decodeAll(CMediaDecoder& decoder) {
  size_t frames = 0;
  std::vector<int16_t> sound(4096 * 2);
  for (int steps = 0; steps < 10000; ++steps) {
    const CMediaDecoder::STEP step = decoder.step();
    frames += decoder.readAudio(sound.data(), 4096);
    if (step == CMediaDecoder::STEP::END || step == CMediaDecoder::STEP::FAILED) break;
  }
  while (decoder.getQueuedAudio() > 0) frames += decoder.readAudio(sound.data(), 4096);
  return frames;
}

TEST_F(FfmpegLibraryTest, UnloadedOnlyWhenNoDecoderIsAliveAndLoadedAgainForTheNext) {
  const std::string wav = rampWav(8000);
  size_t firstFrames = 0;
  {
    CMediaDecoder first;
    ASSERT_FALSE(first.open(bytesSource(wav)));
    EXPECT_TRUE(isFfmpegLoaded());
    { CMediaDecoder other; }
    // The first is still alive: FFmpeg stays, and the film decodes on.
    EXPECT_FALSE(CMediaDecoder::unloadLibraryIfUnused());
    EXPECT_TRUE(isFfmpegLoaded());
    firstFrames = decodeAll(first);
    // One second at 8000 Hz, resampled to the output rate.
    EXPECT_NEAR(static_cast<double>(CMediaDecoder::kOutputRate), static_cast<double>(firstFrames), 64.0);
  }
  EXPECT_TRUE(CMediaDecoder::unloadLibraryIfUnused());
  EXPECT_FALSE(isFfmpegLoaded());
  // Unloading twice is harmless.
  EXPECT_TRUE(CMediaDecoder::unloadLibraryIfUnused());

  // The next decoder loads it again and plays the same.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      CMediaDecoder again;
      ASSERT_FALSE(again.open(bytesSource(wav)));
      EXPECT_TRUE(isFfmpegLoaded());
      EXPECT_EQ(firstFrames, decodeAll(again));
    }
    EXPECT_TRUE(CMediaDecoder::unloadLibraryIfUnused());
    EXPECT_FALSE(isFfmpegLoaded());
  }
  // FFmpeg's messages still reach the engine's log after a reload: a WAV
  // file of no sample rate is refused with a line of its own.
  std::string noRate = wav;
  noRate[24] = noRate[25] = 0;
  CMediaDecoder::takeLogLines();
  {
    CMediaDecoder refused;
    EXPECT_TRUE(refused.open(bytesSource(noRate)));
  }
  const std::vector<std::string> lines = CMediaDecoder::takeLogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Invalid sample rate") != std::string::npos; }))
      << lines.size() << " lines";
  EXPECT_TRUE(CMediaDecoder::unloadLibraryIfUnused());
  EXPECT_EQ("", takeFfmpegLoadFailure());
}

TEST_F(FfmpegLibraryTest, OpensTheSonamesOfTheHeadersBuiltAgainst) {
  const std::vector<std::string> expected = {
      "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
      "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR),
      "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR),
      "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
      "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR),
  };
  EXPECT_EQ(expected, getFfmpegLibraryNames());
  ASSERT_TRUE(isFfmpegAvailable()) << takeFfmpegLoadFailure();
  EXPECT_EQ("", takeFfmpegLoadFailure());
  // The forwarders reach the real functions: the library answers with its
  // own version, and memory comes and goes.
  EXPECT_EQ(static_cast<unsigned>(LIBAVCODEC_VERSION_MAJOR), avcodec_version() >> 16);
  void* memory = av_malloc(64);
  ASSERT_NE(nullptr, memory);
  av_freep(&memory);
  EXPECT_EQ(nullptr, memory);
  EXPECT_STRNE("", avcodec_license());
}

TEST_F(FfmpegLibraryTest, AMissingLibraryIsToldOnceAndEveryCallFailsQuietly) {
  const std::vector<std::string> real = getFfmpegLibraryNames();
  ASSERT_EQ(5u, real.size());
  // Whichever of the five is missing, nothing of FFmpeg is used.
  for (size_t missing = 0; missing < real.size(); ++missing) {
    std::vector<std::string> names = real;
    names[missing] = "liborvenda-missing-" + std::to_string(missing) + ".so.0";
    setFfmpegLibraryNames(names);
    SCOPED_TRACE(names[missing]);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(isFfmpegAvailable());
    const std::string failure = takeFfmpegLoadFailure();
    EXPECT_NE(std::string::npos, failure.find(names[missing])) << failure;
    EXPECT_EQ(std::string::npos, failure.find('\n')) << failure;
    // Told once, however often FFmpeg is asked for again: to the game's log
    // and, whatever the game logs, on standard error.
    EXPECT_FALSE(isFfmpegAvailable());
    EXPECT_EQ("", takeFfmpegLoadFailure());
    EXPECT_EQ("orvenda: " + failure + "\n", ::testing::internal::GetCapturedStderr());

    // Each call answers as the function does when it fails.
    EXPECT_EQ(nullptr, av_malloc(64));
    EXPECT_EQ(nullptr, avformat_alloc_context());
    EXPECT_EQ(nullptr, av_frame_alloc());
    EXPECT_EQ(nullptr, sws_getCachedContext(nullptr, 2, 2, AV_PIX_FMT_YUV420P, 2, 2, AV_PIX_FMT_BGR0, 0, nullptr,
                                            nullptr, nullptr));
    EXPECT_EQ(AVERROR(ENOSYS), av_read_frame(nullptr, nullptr));
    EXPECT_EQ(AVERROR(ENOSYS), swr_init(nullptr));
    EXPECT_STREQ("", avcodec_license());
    EXPECT_EQ(0u, avcodec_version());
    const AVRational rate = av_guess_frame_rate(nullptr, nullptr, nullptr);
    EXPECT_EQ(0, rate.num);
    av_free(nullptr);
    AVFrame* frame = nullptr;
    av_frame_free(&frame);

    // A film then simply cannot be opened.
    CMediaDecoder decoder;
    EXPECT_TRUE(decoder.open(bytesSource(std::string(4096, 'x'))));
    EXPECT_FALSE(decoder.isOpen());
  }
  // The real names again: FFmpeg is back.
  setFfmpegLibraryNames({});
  EXPECT_TRUE(isFfmpegAvailable());
  void* memory = av_malloc(16);
  EXPECT_NE(nullptr, memory);
  av_free(memory);
}

}  // namespace
