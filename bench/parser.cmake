orvenda_add_bench(parser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parser_bench.cpp LIBS orvenda_interpreter)
