orvenda_add_fuzz(backlog SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/backlog_fuzz.cpp LIBS orvenda_savedata orvenda_display)
