find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
orvenda_add_bench(audio_mixer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audio_mixer_bench.cpp LIBS orvenda_audio PkgConfig::BENCH_VORBISENC)
