# The floor that scripts/bench-program times beside a whole-program scene
# with moving sprites (not a Google Benchmark: it walks the scene's paths).
add_executable(bench_program_floor ${CMAKE_CURRENT_SOURCE_DIR}/program_floor.cpp)
target_link_libraries(bench_program_floor PRIVATE orvenda_options orvenda_graphics)
