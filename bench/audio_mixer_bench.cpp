// The mixer over one second of output: 32 looping voices of 44.1 kHz 16-bit
// stereo at assorted volumes and pans, pulled in the device's blocks of 1024
// frames. Each case reports milliseconds per second of output and its ratio
// to a reference measured in the same run: a plain loop that sums the same
// 32 streams into int32 and saturates. Also resampled 22050 Hz voices, and
// the start of a 20-second Ogg voice decoded whole at play against one
// 60 Hz frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "cpu_clock.h"
#include "audio/sound_loaders.h"
#include "audio/sound_player.h"
#include "audio/vorbis.h"
#include "foundation/file.h"
#include "platform/audio_mixer.h"
#include "support/sound_writer.h"

namespace {

constexpr int kVoices = 32;
constexpr int kBlock = 1024;
constexpr int kSecond = 44100;

// One second of noise per voice, different for each.
const std::vector<std::vector<int16_t>>& streams() {
  static const auto made = [] {
    std::vector<std::vector<int16_t>> out(kVoices);
    std::mt19937 random(11);
    for (auto& s : out) {
      s.resize(kSecond * 2);
      for (auto& v : s) v = static_cast<int16_t>(static_cast<int>(random() % 40000) - 20000);
    }
    return out;
  }();
  return made;
}

struct Voices {
  CAudioMixer mixer;
  std::vector<std::shared_ptr<CAudioBuffer>> buffers;
  explicit Voices(uint32_t rate) {
    CAudioFormat format;
    format.sampleRate = rate;
    format.bitsPerSample = 16;
    format.channels = 2;
    for (int i = 0; i < kVoices; ++i) {
      const auto& s = streams()[i];
      // Lengths that differ, so that wraps fall in different blocks.
      const uint32_t bytes = static_cast<uint32_t>(s.size() * 2 - i * 4 * 97);
      auto buffer = mixer.createBuffer(format, bytes);
      (void)buffer->write(0, s.data(), bytes);
      buffer->setVolume(-(i * 131) % 3000);
      buffer->setPan((i % 5 - 2) * 700);
      buffer->play(true);
      buffers.push_back(buffer);
    }
  }
};

std::vector<int16_t>& output() {
  static std::vector<int16_t> out(kBlock * 2);
  return out;
}

void mixSecond(CAudioMixer& mixer) {
  for (int done = 0; done < kSecond; done += kBlock) mixer.mix(output().data(), kBlock);
  benchmark::DoNotOptimize(output().data());
}

// The reference: the same streams summed as they are, into int32, then
// saturated.
void referenceSecond() {
  static std::vector<int32_t> sum(kBlock * 2);
  static std::vector<size_t> positions(kVoices, 0);
  for (int done = 0; done < kSecond; done += kBlock) {
    std::fill(sum.begin(), sum.end(), 0);
    for (int v = 0; v < kVoices; ++v) {
      const auto& s = streams()[v];
      size_t& at = positions[v];
      for (int i = 0; i < kBlock * 2; ++i) {
        sum[i] += s[at];
        if (++at == s.size()) at = 0;
      }
    }
    for (int i = 0; i < kBlock * 2; ++i) output()[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
  }
  benchmark::DoNotOptimize(output().data());
}

double referenceMs() {
  static const double measured = meanMs(referenceSecond, 30);
  return measured;
}

template <class Work>
void measure(benchmark::State& state, Work work) {
  const double reference = referenceMs();
  const double start = threadMs();
  for (auto _ : state) work();
  const double ms = (threadMs() - start) / static_cast<double>(state.iterations());
  state.counters["ms_per_s"] = ms;
  state.counters["x_int32_sum"] = ms / reference;
  state.counters["core_share_pct"] = ms / 10.0;
}

void BM_PlainInt32Sum(benchmark::State& state) { measure(state, referenceSecond); }
BENCHMARK(BM_PlainInt32Sum)->Unit(benchmark::kMillisecond);

void BM_Mix32Voices44100(benchmark::State& state) {
  Voices voices(44100);
  measure(state, [&] { mixSecond(voices.mixer); });
}
BENCHMARK(BM_Mix32Voices44100)->Unit(benchmark::kMillisecond);

void BM_Mix32Voices22050(benchmark::State& state) {
  Voices voices(22050);
  measure(state, [&] { mixSecond(voices.mixer); });
}
BENCHMARK(BM_Mix32Voices22050)->Unit(benchmark::kMillisecond);

// [seplay] of a 20-second voice: opened and filled whole at play.
const std::string& voiceFile() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("orvenda-bench-voice-" + std::to_string(getpid()) + ".ogg")).string();
    std::vector<int16_t> samples;
    std::mt19937 random(3);
    for (int i = 0; i < 22050 * 20; ++i)
      samples.push_back(static_cast<int16_t>(8000 * std::sin(i * 0.05) + static_cast<int>(random() % 2000) - 1000));
    std::ofstream(p, std::ios::binary) << sound_writer::vorbis(samples, 1, 22050);
    return p;
  }();
  return path;
}

void BM_SeplayVorbisVoice20s(benchmark::State& state) {
  auto mixer = std::make_shared<CAudioMixer>();
  const std::string& path = voiceFile();
  double total = 0;
  for (auto _ : state) {
    const double start = threadMs();
    auto file = std::make_shared<CFile>();
    auto sound = std::make_shared<CVorbis>();
    CSoundPlayer player(mixer);
    if (file->open(path) || sound->open(file) || player.open(sound, true) || player.play(false)) {
      state.SkipWithError("the voice did not play");
      break;
    }
    total += threadMs() - start;
  }
  const double ms = total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["ms_at_play"] = ms;
  state.counters["x_frame_16_7ms"] = ms / (1000.0 / 60);
  std::filesystem::remove(path);
}
BENCHMARK(BM_SeplayVorbisVoice20s)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
