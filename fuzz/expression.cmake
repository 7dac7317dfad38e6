orvenda_add_fuzz(expression SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/expression_fuzz.cpp LIBS orvenda_interpreter)
