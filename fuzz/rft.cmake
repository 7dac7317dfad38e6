orvenda_add_fuzz(rft SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rft_fuzz.cpp LIBS orvenda_text)
