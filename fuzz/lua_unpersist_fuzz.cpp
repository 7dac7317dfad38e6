// Reads arbitrary bytes as a pluto stream, with a permanents table that
// names a C function and a rebuilding function, then writes back whatever
// was read. A failing read must be an ordinary Lua error; the state must
// stay usable and its garbage collectable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lauxlib.h"
#include "lua/persistence.h"
#include "lualib.h"

namespace {

const char kSetUp[] = R"(
  local names = {print = print, rebuild = function() return {rebuilt = true} end, [1] = string}
  local perms = {}
  for k, v in pairs(names) do perms[v] = k end
  function check(data)
    local ok, value = pcall(pluto.unpersist, names, data)
    if ok then
      -- What was read can be written again (unless it holds a name the
      -- writer does not know, or a rebuilt table's hook is gone).
      pcall(pluto.persist, perms, value)
    elseif type(value) ~= 'string' then
      error('unpersist raised a non-string error')
    end
  end
)";

lua_State* state() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    lua_pushcfunction(s, openPersistence);
    lua_call(s, 0, 0);
    if (luaL_dostring(s, kSetUp)) std::abort();
    return s;
  }();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = state();
  lua_getglobal(L, "check");
  // No bytes may come as a null pointer, which Lua's copy does not take.
  lua_pushlstring(L, size ? reinterpret_cast<const char*>(data) : "", size);
  if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
  if (lua_gettop(L) != 0) std::abort();
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
