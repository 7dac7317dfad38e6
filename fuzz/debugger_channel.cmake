orvenda_add_fuzz(debugger_channel SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/debugger_channel_fuzz.cpp LIBS orvenda_net)
