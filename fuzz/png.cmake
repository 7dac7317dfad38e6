orvenda_add_fuzz(png SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/png_fuzz.cpp LIBS orvenda_graphics)
