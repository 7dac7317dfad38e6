orvenda_add_fuzz(save_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/save_file_fuzz.cpp LIBS orvenda_savedata orvenda_interpreter)
