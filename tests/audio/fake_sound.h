// A sound source that numbers its samples, with an optional loop part, so
// tests can tell exactly which bytes a player put where.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/sound.h"

class CNumberedSound : public ISound {
 public:
  // Mono 16-bit: intro frame i is intro[i], loop frame i is loop[i].
  CNumberedSound(std::vector<int16_t> intro, std::vector<int16_t> loop = {}, int rate = 44100)
      : intro(std::move(intro)), loop(std::move(loop)), rate(rate) {
    hasLoop = !this->loop.empty();
  }

  static std::vector<int16_t> count(int frames, int first) {
    std::vector<int16_t> out(frames);
    for (int i = 0; i < frames; ++i) out[i] = static_cast<int16_t>(first + i % 30000);
    return out;
  }

  bool open(std::shared_ptr<CFile>) override { return false; }
  bool loadIntoMemory() override { return false; }
  int read(void* buffer, int bytes) override {
    int total = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (total < bytes) {
      const std::vector<int16_t>& part = inLoop ? loop : intro;
      const int left = static_cast<int>(part.size()) * 2 - position;
      const int n = std::min(left, bytes - total);
      if (n > 0) std::memcpy(out + total, reinterpret_cast<const unsigned char*>(part.data()) + position, n);
      position += n;
      total += n;
      if (total == bytes) break;
      if (inLoop || !hasLoop) break;
      inLoop = true;
      position = 0;
    }
    ++reads;
    return total;
  }
  bool rewind() override {
    position = 0;
    return false;
  }
  int getSampleRate() override { return rate; }
  uint16_t getBitsPerSample() override { return 16; }
  uint16_t getChannels() override { return 1; }
  int getSize() override { return static_cast<int>(intro.size()) * 2; }
  int getLoopSize() override { return static_cast<int>(loop.size()) * 2; }

  // Reading passes on into the loop part (even an empty one).
  bool hasLoop;
  int reads = 0;

 private:
  std::vector<int16_t> intro, loop;
  int rate;
  int position = 0;
  bool inLoop = false;
};
