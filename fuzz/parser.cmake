orvenda_add_fuzz(parser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parser_fuzz.cpp LIBS orvenda_interpreter)
