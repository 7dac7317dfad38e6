orvenda_add_fuzz(font_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/font_file_fuzz.cpp LIBS orvenda_text)
