# Lua 5.1 built from the sources that scripts/setup unpacks into .deps/lua5.1.
# It is compiled as C++ so that a Lua error unwinds C++ destructors, and it is
# a static library so that engine code can reach its internal headers.
set(ORVENDA_LUA_DIR ${PROJECT_SOURCE_DIR}/.deps/lua5.1 CACHE PATH "Unpacked Lua 5.1 sources")
if(NOT EXISTS ${ORVENDA_LUA_DIR}/src/lua.h)
  message(FATAL_ERROR "Lua 5.1 sources not found in ${ORVENDA_LUA_DIR}: run scripts/setup first")
endif()
set(lua_core lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes
  lparser lstate lstring ltable ltm lundump lvm lzio
  lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit)
set(lua_sources)
foreach(f ${lua_core})
  list(APPEND lua_sources ${ORVENDA_LUA_DIR}/src/${f}.c)
endforeach()
set_source_files_properties(${lua_sources} PROPERTIES LANGUAGE CXX)
add_library(lua51 STATIC ${lua_sources})
target_include_directories(lua51 SYSTEM PUBLIC ${ORVENDA_LUA_DIR}/src)
target_compile_definitions(lua51 PUBLIC LUA_USE_POSIX)
target_compile_options(lua51 PRIVATE -w -xc++)
# Lua turns numbers into ints by a plain cast wherever it looks a number up
# as a table key or array index (lua_number2int), relying on what the x86
# conversion gives for NaN and numbers beyond int. clang's sanitizer reports
# every such look-up, which any script can make (t[0/0], t[1e200]); the
# engine's own code stays checked.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(lua51 PRIVATE -fno-sanitize=float-cast-overflow)
endif()
set_target_properties(lua51 PROPERTIES LINKER_LANGUAGE CXX)
target_link_libraries(lua51 PUBLIC m)
