// Arbitrary bytes as an Ogg Vorbis file.
#include "audio/vorbis.h"
#include "sound_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzSoundSource<CVorbis>(data, size); }
