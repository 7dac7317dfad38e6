orvenda_add_bench(lua_persist SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lua_persist_bench.cpp LIBS orvenda_lua orvenda_foundation)
