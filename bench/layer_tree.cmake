orvenda_add_bench(layer_tree SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/layer_tree_bench.cpp LIBS orvenda_display orvenda_graphics)
