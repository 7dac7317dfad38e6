orvenda_add_fuzz(text_helpers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/text_helpers_fuzz.cpp LIBS orvenda_foundation)
