orvenda_add_bench(frame_step SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frame_step_bench.cpp LIBS orvenda_interpreter)
