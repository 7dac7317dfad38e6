// Lua access shared by the interpreter tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lua/lua.h"

// Runs a chunk in the interpreter's Lua state; a Lua error fails the test.
inline void runLua(CLua& lua, const std::string& chunk) {
  EXPECT_FALSE(lua.doString(chunk)) << lua.getErrorMessage();
}

// A global as Lua turns it into text; "(nil)" when it has none.
inline std::string luaGlobalText(CLua& lua, const std::string& name) {
  lua_State* L = lua.getState();
  lua_getglobal(L, name.c_str());
  const char* text = lua_tostring(L, -1);
  std::string out = text ? text : "(nil)";
  lua_pop(L, 1);
  return out;
}
