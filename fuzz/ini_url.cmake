orvenda_add_fuzz(ini_url SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_url_fuzz.cpp LIBS orvenda_foundation)
