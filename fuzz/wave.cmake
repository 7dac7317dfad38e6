orvenda_add_fuzz(wave SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wave_fuzz.cpp LIBS orvenda_audio)
