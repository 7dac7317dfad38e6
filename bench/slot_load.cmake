orvenda_add_bench(slot_load SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/slot_load_bench.cpp LIBS orvenda_interpreter)
