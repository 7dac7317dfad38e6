#include "lua/lua_api.h"

#include <string>

#include "lauxlib.h"
#include "lua/lua.h"

namespace {

// The bridge behind the engine object of a method call; null for an object
// made from Lua, which reaches no engine.
CLua* bridgeOf(lua_State* L) { return CLua::toEngineObject(L, 1); }

std::string stringArgument(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return std::string(text, length);
}

int luaDebug(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (!lua) return 0;
  if (lua_type(L, 2) != LUA_TSTRING) {
    lua->setErrorMessage("debugの引数が不正です");
    return 0;
  }
  if (ILuaHost* host = lua->getHost()) host->writeLuaLog(0, "Lua: " + stringArgument(L, 2));
  return 0;
}

int luaSetTagFilter(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (!lua) return 0;
  lua_settop(L, 2);
  lua->setTagFilter(2);
  return 0;
}

int luaSetEventHandler(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (!lua) return 0;
  if (!lua_istable(L, 2)) {
    lua->setErrorMessage("setEventHandlerの引数が不正です");
    return 0;
  }
  ILuaHost* host = lua->getHost();
  if (!host) return 0;
  static const struct {
    const char* key;
    ILuaHost::LUA_HANDLER handler;
  } kKeys[] = {
      {"onEnterFrame", ILuaHost::LUA_ON_ENTER_FRAME},     {"onClickWait", ILuaHost::LUA_ON_CLICK_WAIT_IN},
      {"onClickWaitIn", ILuaHost::LUA_ON_CLICK_WAIT_IN},  {"onClickWaitOut", ILuaHost::LUA_ON_CLICK_WAIT_OUT},
      {"onSave", ILuaHost::LUA_ON_SAVE},                  {"onLoad", ILuaHost::LUA_ON_LOAD},
      {"onDebugSkipOut", ILuaHost::LUA_ON_DEBUG_SKIP_OUT},
  };
  lua_pushnil(L);
  while (lua_next(L, 2)) {
    // Only string keys with string values count; numbers are not converted.
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
      std::string key = stringArgument(L, -2);
      for (const auto& entry : kKeys) {
        if (key == entry.key) host->setLuaHandler(entry.handler, stringArgument(L, -1));
      }
    }
    lua_pop(L, 1);
  }
  return 0;
}

const luaL_Reg kMethods[] = {
    {"debug", luaDebug},
    {"setTagFilter", luaSetTagFilter},
    {"setEventHandler", luaSetEventHandler},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* getLuaEngineMethods() { return kMethods; }
