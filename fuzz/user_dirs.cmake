orvenda_add_fuzz(user_dirs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/user_dirs_fuzz.cpp LIBS orvenda_platform)
