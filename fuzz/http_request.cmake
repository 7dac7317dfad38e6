orvenda_add_fuzz(http_request SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_request_fuzz.cpp LIBS orvenda_net)
