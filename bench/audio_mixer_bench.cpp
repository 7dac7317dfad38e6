// The mixer over one second of output: 32 looping voices of 44.1 kHz 16-bit
// stereo at assorted volumes and pans, pulled in the device's blocks of 1024
// frames. Each case reports milliseconds per second of output and its ratio
// to a reference measured in the same run: a plain loop that sums the same
// 32 streams into int32 and saturates. Also resampled 22050 Hz voices, and
// the start of a 20-second Ogg voice against one 60 Hz frame, with the
// frame step's time in the updates while it plays, without and with the
// feeder's thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "paired.h"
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

// Sample count of voice i as the engine's buffer holds it (the lengths
// differ so that wraps fall in different blocks).
size_t lengthOf(int i) { return streams()[i].size() - static_cast<size_t>(i) * 2 * 97; }
int32_t volumeOf(int i) { return -(i * 131) % 3000; }
int32_t panOf(int i) { return (i % 5 - 2) * 700; }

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
      const uint32_t bytes = static_cast<uint32_t>(lengthOf(i) * 2);
      auto buffer = mixer.createBuffer(format, bytes);
      (void)buffer->write(0, s.data(), bytes);
      buffer->setVolume(volumeOf(i));
      buffer->setPan(panOf(i));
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

// span frames of one voice scaled by its two gains into the float sum: no
// wrap inside, no branch, every pointer unaliased, so the loop vectorises.
void addScaled(float* __restrict sum, const int16_t* __restrict in, int frames, float left, float right) {
  for (int i = 0; i < frames; ++i) {
    sum[2 * i] += static_cast<float>(in[2 * i]) * left;
    sum[2 * i + 1] += static_cast<float>(in[2 * i + 1]) * right;
  }
}

// The floor: the same 32 streams with the same volumes and pans (gains
// worked out once, as the engine does when they are set), each added
// scaled into a float sum in spans split at the stream's end, then rounded
// and saturated to 16 bits. The same work as the mixer's, in the plainest
// form that still runs at vector speed.
void floorSecond() {
  static std::vector<float> sum(kBlock * 2);
  static std::vector<size_t> positions(kVoices, 0);  // in samples
  static const auto gains = [] {
    std::vector<std::pair<float, float>> g;
    for (int i = 0; i < kVoices; ++i) {
      const float gain = CAudioMixer::gainOf(volumeOf(i));
      const int32_t pan = panOf(i);
      g.emplace_back(gain * (pan > 0 ? CAudioMixer::gainOf(-pan) : 1.0f),
                     gain * (pan < 0 ? CAudioMixer::gainOf(pan) : 1.0f));
    }
    return g;
  }();
  int16_t* out = output().data();
  for (int done = 0; done < kSecond; done += kBlock) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (int v = 0; v < kVoices; ++v) {
      const int16_t* data = streams()[v].data();
      const size_t length = lengthOf(v);
      size_t& at = positions[v];
      int frame = 0;
      while (frame < kBlock) {
        const int span = static_cast<int>(std::min<size_t>(kBlock - frame, (length - at) / 2));
        addScaled(sum.data() + 2 * frame, data + at, span, gains[v].first, gains[v].second);
        frame += span;
        at += static_cast<size_t>(span) * 2;
        if (at == length) at = 0;
      }
    }
    const float* in = sum.data();
    for (int i = 0; i < kBlock * 2; ++i) out[i] = static_cast<int16_t>(std::lrint(std::clamp(in[i], -32768.0f, 32767.0f)));
  }
  benchmark::DoNotOptimize(output().data());
}

void BM_FloorVolumePan(benchmark::State& state) { paired::run(state, floorSecond, "floor", floorSecond); }
BENCHMARK(BM_FloorVolumePan)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Mix32Voices44100(benchmark::State& state) {
  Voices voices(44100);
  paired::run(state, [&] { mixSecond(voices.mixer); }, "floor", floorSecond);
}
BENCHMARK(BM_Mix32Voices44100)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Mix32Voices22050(benchmark::State& state) {
  Voices voices(22050);
  paired::run(state, [&] { mixSecond(voices.mixer); }, "floor", floorSecond);
}
BENCHMARK(BM_Mix32Voices22050)->Unit(benchmark::kMillisecond)->UseManualTime();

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

// The frame step's own processor time for a 20-second voice: at play, and
// in the updates of the frames that follow while the voice plays (one per
// 1/60 s of output pulled from the mixer). Without a feeder the updates
// decode the rest a second at a time; with one, its thread does.
void seplayVorbisVoice20s(benchmark::State& state, bool withFeeder) {
  auto mixer = std::make_shared<CAudioMixer>();
  const std::string& path = voiceFile();
  double atPlay = 0, inUpdates = 0, slowestUpdate = 0;
  std::vector<int16_t> block(2 * 735);
  for (auto _ : state) {
    auto feeder = withFeeder ? std::make_shared<CSoundFeeder>() : nullptr;
    const double start = threadMs();
    auto file = std::make_shared<CFile>();
    auto sound = std::make_shared<CVorbis>();
    CSoundPlayer player(mixer, feeder);
    if (file->open(path) || sound->open(file) || player.open(sound, true) || player.play(false)) {
      state.SkipWithError("the voice did not play");
      break;
    }
    atPlay += threadMs() - start;
    for (int frame = 0; frame < 60 * 20 && player.getState() != 0; ++frame) {
      mixer->mix(block.data(), 735);
      if (feeder) feeder->sync();
      const double before = threadMs();
      player.update();
      const double took = threadMs() - before;
      inUpdates += took;
      slowestUpdate = std::max(slowestUpdate, took);
    }
  }
  const double runs = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["ms_at_play"] = atPlay / runs;
  state.counters["x_frame_16_7ms"] = atPlay / runs / (1000.0 / 60);
  state.counters["ms_in_later_updates"] = inUpdates / runs;
  state.counters["ms_slowest_update"] = slowestUpdate;
}

void BM_SeplayVorbisVoice20s(benchmark::State& state) { seplayVorbisVoice20s(state, false); }
BENCHMARK(BM_SeplayVorbisVoice20s)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SeplayVorbisVoice20sWithFeeder(benchmark::State& state) {
  seplayVorbisVoice20s(state, true);
  std::filesystem::remove(voiceFile());
}
BENCHMARK(BM_SeplayVorbisVoice20sWithFeeder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
