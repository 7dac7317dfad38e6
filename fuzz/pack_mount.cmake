orvenda_add_fuzz(pack_mount SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pack_mount_fuzz.cpp LIBS orvenda_foundation)
