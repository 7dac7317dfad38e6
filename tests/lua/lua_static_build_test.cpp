// The engine links Lua 5.1 statically, compiled as C++, and reaches its
// internal structures (value persistence walks function prototypes).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lauxlib.h"
#include "lobject.h"
#include "lstate.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Owns a fresh state with the standard libraries and closes it at scope end, so each test starts
// clean.
struct LuaState {
  lua_State* L = luaL_newstate();
  LuaState() { luaL_openlibs(L); }
  ~LuaState() { lua_close(L); }
};

TEST(LuaStaticBuild, RunsALineOfLua) {
  LuaState s;
  ASSERT_EQ(0, luaL_dostring(s.L, "x = string.format('%d-%s', 6 * 7, _VERSION)"));
  lua_getglobal(s.L, "x");
  EXPECT_STREQ("42-Lua 5.1", lua_tostring(s.L, -1));
}

TEST(LuaStaticBuild, ReachesInternalPrototypeOfAFunction) {
  LuaState s;
  ASSERT_EQ(0, luaL_loadstring(s.L, "local a, b = 1, 2 return a + b"));
  ASSERT_TRUE(lua_isfunction(s.L, -1));
  // The chunk pushed by luaL_loadstring sits in the last used stack slot, top - 1.
  const TValue* v = s.L->top - 1;
  ASSERT_TRUE(ttisfunction(v));
  const Closure* cl = clvalue(v);
  ASSERT_FALSE(cl->c.isC);
  const Proto* p = cl->l.p;
  EXPECT_GE(p->sizecode, 3);
  EXPECT_GE(p->maxstacksize, 2);
  EXPECT_GT(sizeof(Proto), sizeof(void*) * 4);
}

struct Guard {
  int* counter;
  ~Guard() { ++*counter; }
};

// The counter comes from upvalue 1, the light userdata the test pushes. luaL_error does not
// return, so the Guard is destroyed only if the error unwinds as a C++ exception; with longjmp its
// destructor would be skipped and the count would stay 0.
int raiseFromCpp(lua_State* L) {
  int* counter = static_cast<int*>(lua_touserdata(L, lua_upvalueindex(1)));
  Guard g{counter};
  return luaL_error(L, "boom");
}

TEST(LuaStaticBuild, ErrorsUnwindCppDestructors) {
  LuaState s;
  int destroyed = 0;
  lua_pushlightuserdata(s.L, &destroyed);
  lua_pushcclosure(s.L, raiseFromCpp, 1);
  lua_setglobal(s.L, "f");
  EXPECT_NE(0, luaL_dostring(s.L, "f()"));
  EXPECT_EQ(1, destroyed);
  EXPECT_NE(std::string(lua_tostring(s.L, -1)).find("boom"), std::string::npos);
}

}  // namespace
