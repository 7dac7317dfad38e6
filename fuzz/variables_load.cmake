orvenda_add_fuzz(variables_load SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/variables_load_fuzz.cpp LIBS orvenda_interpreter)
