// Opens arbitrary bytes as a sound file, reads it to the end, rewinds and
// reads again, then loads it whole, as a player would. One body for every
// sound source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "memory_file.h"

template <class Sound>
int fuzzSoundSource(const uint8_t* data, size_t size) {
  auto file = std::make_shared<CMemoryFile>(data, size, "fuzz");
  Sound sound;
  if (sound.open(file)) return 0;
  std::vector<unsigned char> buffer(4099);
  for (int pass = 0; pass < 2; ++pass) {
    // Bounded: a source must end, but never spend the fuzzer's time.
    for (int reads = 0; reads < 4096; ++reads)
      if (sound.read(buffer.data(), static_cast<int>(buffer.size())) < static_cast<int>(buffer.size())) break;
    (void)sound.rewind();  // refused or not, what follows must stay safe
  }
  (void)sound.loadIntoMemory();
  sound.read(buffer.data(), static_cast<int>(buffer.size()));
  return 0;
}
