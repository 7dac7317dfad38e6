orvenda_add_fuzz(jpg_alpha SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jpg_alpha_fuzz.cpp LIBS orvenda_graphics)
