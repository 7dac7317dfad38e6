orvenda_add_fuzz(line_edit SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/line_edit_fuzz.cpp LIBS orvenda_shell)
