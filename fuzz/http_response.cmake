orvenda_add_fuzz(http_response SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_response_fuzz.cpp LIBS orvenda_net)
