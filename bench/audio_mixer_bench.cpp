// The mixer over one second of output: 32 looping voices of 44.1 kHz 16-bit
// stereo at assorted volumes and pans, pulled in the device's blocks of 1024
// frames. Each case reports milliseconds per second of output and its ratio
// to a reference measured in the same run: a plain loop that sums the same
// 32 streams into int32 and saturates. Also resampled 22050 Hz voices, and
// the start of a 20-second Ogg voice against one 60 Hz frame, with the
// frame step's time in the updates while it plays, without and with the
// feeder's thread (waited for before each update, and running freely beside
// frames paced as a game paces them, where it is counted who decoded), for a
// voice and for looping music; and the frame that starts a 20-second voice
// against the one that starts a voice of 1.5 seconds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "paired.h"
#include "audio/sound_loaders.h"
#include "audio/sound_player.h"
#include "audio/vorbis.h"
#include "foundation/file.h"
#include "platform/audio_mixer.h"
#include "platform/large_pages.h"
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

// Sound files written for the cases, removed as the program ends.
std::string temporaryFile(const std::string& name) {
  static struct Files {
    std::vector<std::string> paths;
    ~Files() {
      for (const std::string& p : paths) std::filesystem::remove(p);
    }
  } files;
  files.paths.push_back(
      (std::filesystem::temp_directory_path() / ("orvenda-bench-" + name + "-" + std::to_string(getpid()) + ".ogg"))
          .string());
  return files.paths.back();
}

// [seplay] of a 20-second voice: opened and filled whole at play.
const std::string& voiceFile() {
  static const std::string path = [] {
    const std::string p = temporaryFile("voice");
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

void BM_SeplayVorbisVoice20sWithFeeder(benchmark::State& state) { seplayVorbisVoice20s(state, true); }
BENCHMARK(BM_SeplayVorbisVoice20sWithFeeder)->Unit(benchmark::kMillisecond)->Iterations(3);

// A sound that passes every read on and counts who made it: the thread that
// made the sound (the frame step's) or any other.
class CCountedReads : public ISound {
 public:
  explicit CCountedReads(std::shared_ptr<ISound> sound) : sound(std::move(sound)) {}
  bool open(std::shared_ptr<CFile> file) override { return sound->open(std::move(file)); }
  bool loadIntoMemory() override { return sound->loadIntoMemory(); }
  int read(void* buffer, int count) override {
    ++(std::this_thread::get_id() == frameThread ? onFrameThread : elsewhere);
    return sound->read(buffer, count);
  }
  bool rewind() override { return sound->rewind(); }
  int getSampleRate() override { return sound->getSampleRate(); }
  uint16_t getBitsPerSample() override { return sound->getBitsPerSample(); }
  uint16_t getChannels() override { return sound->getChannels(); }
  int getSize() override { return sound->getSize(); }
  int getLoopSize() override { return sound->getLoopSize(); }

  const std::thread::id frameThread = std::this_thread::get_id();
  std::atomic<int> onFrameThread{0}, elsewhere{0};

 private:
  std::shared_ptr<ISound> sound;
};

// Looping music: 20 s of 44.1 kHz stereo, streamed in halves of a second.
const std::string& musicFile() {
  static const std::string path = [] {
    const std::string p = temporaryFile("music");
    std::vector<int16_t> samples;
    std::mt19937 random(5);
    for (int i = 0; i < 44100 * 20; ++i) {
      const int16_t left = static_cast<int16_t>(7000 * std::sin(i * 0.031) + static_cast<int>(random() % 2000) - 1000);
      samples.push_back(left);
      samples.push_back(static_cast<int16_t>(left / 2 + 3000 * std::sin(i * 0.007)));
    }
    std::ofstream(p, std::ios::binary) << sound_writer::vorbis(samples, 2, 44100);
    return p;
  }();
  return path;
}

// 20 s of sound played through, one frame step per 1/60 s of output, with
// the feeder's thread running beside it and never waited for, as in the
// game: the frames are paced at a millisecond each (the feeder looks every
// 20 ms, about a second of this time), so that the thread keeps pace with
// what the mixer pulls. Counts the decodes of the frame step's thread (the
// goal is none), those of the feeder, and the frame step's time in the
// updates.
void twentySecondsWithFreeFeeder(benchmark::State& state, const std::string& path, bool whole, bool loop) {
  auto mixer = std::make_shared<CAudioMixer>();
  double inUpdates = 0, slowestUpdate = 0;
  int onFrameThread = 0, elsewhere = 0;
  std::vector<int16_t> block(2 * 735);
  for (auto _ : state) {
    auto feeder = std::make_shared<CSoundFeeder>();
    auto file = std::make_shared<CFile>();
    auto vorbis = std::make_shared<CVorbis>();
    if (file->open(path) || vorbis->open(file)) {
      state.SkipWithError("the sound did not open");
      break;
    }
    auto sound = std::make_shared<CCountedReads>(vorbis);
    {
      CSoundPlayer player(mixer, feeder);
      if (player.open(sound, whole) || player.play(loop)) {
        state.SkipWithError("the sound did not play");
        break;
      }
      // What play decodes is the frame that starts it (measured below).
      sound->onFrameThread = 0;
      for (int frame = 0; frame < 60 * 20 && player.getState() != 0; ++frame) {
        mixer->mix(block.data(), 735);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double before = threadMs();
        player.update();
        const double took = threadMs() - before;
        inUpdates += took;
        slowestUpdate = std::max(slowestUpdate, took);
      }
    }
    onFrameThread += sound->onFrameThread;
    elsewhere += sound->elsewhere;
  }
  const double runs = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["ms_in_updates"] = inUpdates / runs;
  state.counters["ms_slowest_update"] = slowestUpdate;
  state.counters["decodes_frame_step"] = onFrameThread / runs;
  state.counters["decodes_feeder"] = elsewhere / runs;
}

void BM_Voice20sWithFreeFeeder(benchmark::State& state) { twentySecondsWithFreeFeeder(state, voiceFile(), true, false); }
BENCHMARK(BM_Voice20sWithFreeFeeder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Music20sWithFreeFeeder(benchmark::State& state) { twentySecondsWithFreeFeeder(state, musicFile(), false, true); }
BENCHMARK(BM_Music20sWithFreeFeeder)->Unit(benchmark::kMillisecond)->Iterations(3);

// A voice of 44.1 kHz stereo Ogg Vorbis of the given length.
std::string stereoVoiceFile(double seconds) {
  const std::string p = temporaryFile("stereo-voice-" + std::to_string(static_cast<int>(seconds * 10)));
  std::vector<int16_t> samples;
  std::mt19937 random(9);
  for (int i = 0; i < static_cast<int>(44100 * seconds); ++i) {
    const int16_t v = static_cast<int16_t>(6000 * std::sin(i * 0.04) + static_cast<int>(random() % 3000) - 1500);
    samples.push_back(v);
    samples.push_back(static_cast<int16_t>(-v));
  }
  std::ofstream(p, std::ios::binary) << sound_writer::vorbis(samples, 2, 44100);
  return p;
}

// Page faults of this thread so far: fresh memory touched, which costs far
// more under a hypervisor or on a loaded machine than here.
long threadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// The frame step's work in the frame that starts a voice ([seplay] on a
// channel that holds the last one, which goes first): the file opens, the
// player opens a whole buffer and starts it. The feeder's thread decodes
// the rest afterwards, as in the game, on its own processor time.
struct VoiceStarts {
  explicit VoiceStarts(std::string path) : path(std::move(path)) {}
  // The last voice goes and the feeder is done with it; with fresh set the
  // heap also gives its free memory back, so that the next start gets
  // memory never touched, as a start does after other work took the room.
  void prepare(bool fresh) {
    player.reset();
    feeder->sync();
    if (fresh) large_pages::returnFreeMemory();
  }
  double start() {
    const long faultsBefore = threadPageFaults();
    const double begin = threadNs();
    auto file = std::make_shared<CFile>();
    auto sound = std::make_shared<CVorbis>();
    player = std::make_unique<CSoundPlayer>(mixer, feeder);
    if (file->open(path) || sound->open(file) || player->open(sound, true) || player->play(false)) std::abort();
    const double took = threadNs() - begin;
    faults += threadPageFaults() - faultsBefore;
    ++starts;
    return took;
  }
  double faultsPerStart() const { return starts ? static_cast<double>(faults) / starts : 0.0; }
  long faults = 0;
  int starts = 0;
  std::string path;
  std::shared_ptr<CAudioMixer> mixer = std::make_shared<CAudioMixer>();
  std::shared_ptr<CSoundFeeder> feeder = std::make_shared<CSoundFeeder>();
  std::unique_ptr<CSoundPlayer> player;
};

// The 20-second voice's start against the 1.5-second one's, in turns.
void frameStartingAVoice(benchmark::State& state, bool fresh) {
  static const std::string longPath = stereoVoiceFile(20), shortPath = stereoVoiceFile(1.5);
  VoiceStarts longVoice(longPath), shortVoice(shortPath);
  paired::Result result;
  bool longFirst = true;
  for (auto _ : state) {
    for (VoiceStarts* voice : longFirst ? std::vector{&longVoice, &shortVoice} : std::vector{&shortVoice, &longVoice}) {
      voice->prepare(fresh);
      (voice == &longVoice ? result.caseNs : result.floorNs).push_back(voice->start());
    }
    longFirst = !longFirst;
    state.SetIterationTime(result.caseNs.back() / 1e9);
  }
  paired::report(state, {result}, std::vector<std::string>{"voice_1_5s"});
  state.counters["page_faults"] = longVoice.faultsPerStart();
  state.counters["voice_1_5s_page_faults"] = shortVoice.faultsPerStart();
}

void BM_FrameStartingAVoice20sAgainst1_5s(benchmark::State& state) { frameStartingAVoice(state, false); }
BENCHMARK(BM_FrameStartingAVoice20sAgainst1_5s)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

void BM_FrameStartingAVoice20sAgainst1_5sInFreshMemory(benchmark::State& state) { frameStartingAVoice(state, true); }
BENCHMARK(BM_FrameStartingAVoice20sAgainst1_5sInFreshMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);

}  // namespace
