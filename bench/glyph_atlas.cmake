orvenda_add_bench(glyph_atlas SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/glyph_atlas_bench.cpp LIBS orvenda_text orvenda_font_direct)
