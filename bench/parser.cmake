orvenda_add_bench(parser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parser_bench.cpp LIBS orvenda_interpreter)
set_tests_properties(bench_parser_smoke PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;ORVENDA_PARSER_BENCH_MAX_MB=1")
