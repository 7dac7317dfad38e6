orvenda_add_bench(dispatch SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dispatch_bench.cpp LIBS orvenda_interpreter)
