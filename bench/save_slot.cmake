orvenda_add_bench(save_slot SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/save_slot_bench.cpp LIBS orvenda_interpreter)
