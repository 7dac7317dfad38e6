// Arbitrary bytes as a RIFF WAVE file.
#include "audio/wave.h"
#include "sound_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzSoundSource<CWave>(data, size); }
