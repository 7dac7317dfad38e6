orvenda_add_bench(global_files SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/global_files_bench.cpp LIBS orvenda_interpreter)
