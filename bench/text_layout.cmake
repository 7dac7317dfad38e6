orvenda_add_bench(text_layout SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/text_layout_bench.cpp LIBS orvenda_text)
