orvenda_add_bench(layer_edit SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/layer_edit_bench.cpp LIBS orvenda_display orvenda_graphics)
