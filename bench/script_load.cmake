orvenda_add_bench(script_load SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_load_bench.cpp LIBS orvenda_interpreter)
