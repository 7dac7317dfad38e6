orvenda_add_fuzz(text_layout SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/text_layout_fuzz.cpp LIBS orvenda_text)
