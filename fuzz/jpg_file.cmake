orvenda_add_fuzz(jpg_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jpg_file_fuzz.cpp LIBS orvenda_graphics orvenda_test_support)
