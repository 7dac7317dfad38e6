orvenda_add_bench(transitions SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/transitions_bench.cpp LIBS orvenda_display orvenda_graphics)
