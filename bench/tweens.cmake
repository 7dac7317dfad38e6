orvenda_add_bench(tweens SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tweens_bench.cpp LIBS orvenda_display)
