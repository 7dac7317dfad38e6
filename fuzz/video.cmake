orvenda_add_fuzz(video SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/video_fuzz.cpp LIBS orvenda_audio orvenda_display orvenda_test_support)
