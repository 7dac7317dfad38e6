orvenda_add_fuzz(mjo SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mjo_fuzz.cpp LIBS orvenda_graphics orvenda_test_support)
