// Writes the demo game's sounds: a tune as an intro ("_a") and a loop
// ("_b"), a second tune, a click and a voice-like phrase. Everything is
// synthesised here, so the demo ships no recorded audio.
//
// Usage: generate_sounds OUTPUT_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/sound_writer.h"

namespace {

constexpr int kRate = 44100;

double noteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// A soft plucked note: a few harmonics under a fast attack and a decay.
void addNote(std::vector<double>& left, std::vector<double>& right, double start, double length, double hz,
             double level, double pan) {
  const int first = static_cast<int>(start * kRate);
  const int count = static_cast<int>(length * kRate);
  for (int i = 0; i < count && first + i < static_cast<int>(left.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double envelope = std::min(1.0, t * 200) * std::exp(-3.0 * t / length);
    const double v = level * envelope *
                     (std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t) + 0.1 * std::sin(6 * M_PI * hz * t));
    left[first + i] += v * (1 - pan);
    right[first + i] += v * (1 + pan);
  }
}

std::vector<int16_t> interleave(const std::vector<double>& left, const std::vector<double>& right) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < left.size(); ++i) {
    out.push_back(static_cast<int16_t>(std::lround(std::clamp(left[i], -1.0, 1.0) * 32000)));
    out.push_back(static_cast<int16_t>(std::lround(std::clamp(right[i], -1.0, 1.0) * 32000)));
  }
  return out;
}

// Bars of a melody over a bass line; `notes` are semitones from A4 per
// beat (-99 rests).
std::vector<int16_t> tune(const std::vector<int>& melody, const std::vector<int>& bass, double beat, double level) {
  const size_t frames = static_cast<size_t>(melody.size() * beat * kRate);
  std::vector<double> left(frames), right(frames);
  for (size_t i = 0; i < melody.size(); ++i) {
    if (melody[i] != -99) addNote(left, right, i * beat, beat * 0.95, noteHz(melody[i]), level, 0.3);
    const int b = bass[i % bass.size()];
    if (b != -99) addNote(left, right, i * beat, beat * 0.95, noteHz(b), level * 0.8, -0.3);
  }
  return interleave(left, right);
}

// A phrase with a voice's shape: a buzzing source at a speaking pitch that
// glides, through two resonances that move from vowel to vowel.
std::vector<int16_t> voicePhrase() {
  const int rate = 22050;
  const double length = 1.6;
  const int frames = static_cast<int>(length * rate);
  struct Vowel {
    double f1, f2;
  } vowels[] = {{800, 1200}, {300, 2300}, {500, 900}, {700, 1700}, {350, 600}};
  std::vector<double> wave(frames);
  double phase = 0;
  double y1[2] = {}, y2[2] = {};
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double syllable = t / length * 5;
    const int which = std::min(4, static_cast<int>(syllable));
    const double inside = syllable - which;
    const double pitch = 180 + 40 * std::sin(t * 3) - 30 * t;
    phase += pitch / rate;
    const double source = (phase - std::floor(phase)) * 2 - 1;
    double v = 0;
    const double formants[2] = {vowels[which].f1, vowels[which].f2};
    for (int k = 0; k < 2; ++k) {
      // Two-pole resonator at the formant.
      const double r = 0.97, w = 2 * M_PI * formants[k] / rate;
      const double y = source * (1 - r) + 2 * r * std::cos(w) * y1[k] - r * r * y2[k];
      y2[k] = y1[k];
      y1[k] = y;
      v += y;
    }
    const double envelope = std::sin(M_PI * std::min(1.0, inside * 1.2)) * (t < length - 0.05 ? 1 : 0);
    wave[i] = v * envelope;
  }
  // Spoken lines sit above the music, but well below full scale.
  double peak = 1e-9;
  for (double v : wave) peak = std::max(peak, std::abs(v));
  std::vector<int16_t> out(frames);
  for (int i = 0; i < frames; ++i) out[i] = static_cast<int16_t>(std::lround(wave[i] / peak * 14000));
  return out;
}

std::vector<int16_t> click() {
  std::vector<int16_t> out;
  for (int i = 0; i < kRate / 40; ++i) {
    const double t = static_cast<double>(i) / kRate;
    out.push_back(static_cast<int16_t>(std::lround(20000 * std::exp(-t * 300) * std::sin(2 * M_PI * 2000 * t))));
  }
  return out;
}

bool put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  using sound_writer::vorbis;
  // C major: the intro climbs, the loop turns over four bars and comes back
  // to where it began, so its wrap is smooth.
  const std::vector<int> introMelody = {3, 7, 10, 15, 14, 10, 7, -99};
  const std::vector<int> loopMelody = {15, 14, 12, 10, 12, 10, 7, 5, 3, 5, 7, 10, 8, 7, 5, -99};
  const std::vector<int> bass = {-21, -21, -16, -16, -14, -14, -16, -16};
  const std::vector<int> secondMelody = {0, 3, 7, 3, 5, 8, 12, 8, 7, 3, 0, -2, 0, -99, -99, -99};
  const std::vector<int> secondBass = {-24, -24, -19, -19, -17, -17, -19, -19};
  bool ok = put(folder + "/tune_a.ogg", vorbis(tune(introMelody, bass, 0.25, 0.25), 2, kRate)) &&
            put(folder + "/tune_b.ogg", vorbis(tune(loopMelody, bass, 0.25, 0.25), 2, kRate)) &&
            put(folder + "/tune2.ogg", vorbis(tune(secondMelody, secondBass, 0.3, 0.25), 2, kRate)) &&
            put(folder + "/voice.ogg", vorbis(voicePhrase(), 1, 22050)) &&
            put(folder + "/click.wav", sound_writer::wave({1, 1, kRate, 16}, sound_writer::pcm16(click())));
  if (!ok) std::fprintf(stderr, "generate_sounds: cannot write to %s\n", folder.c_str());
  return ok ? 0 : 1;
}
