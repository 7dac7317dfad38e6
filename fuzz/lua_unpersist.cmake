orvenda_add_fuzz(lua_unpersist SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lua_unpersist_fuzz.cpp LIBS orvenda_lua)
