orvenda_add_fuzz(debug_routes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/debug_routes_fuzz.cpp LIBS orvenda_net)
