orvenda_add_fuzz(psd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/psd_fuzz.cpp LIBS orvenda_graphics orvenda_test_support)
