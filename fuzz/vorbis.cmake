orvenda_add_fuzz(vorbis SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vorbis_fuzz.cpp LIBS orvenda_audio)
