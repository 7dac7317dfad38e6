#include "lua/lua.h"

#include <cmath>
#include <cstring>

#include "foundation/script_block.h"
#include "lauxlib.h"
#include "lua/lua_api.h"
#include "lualib.h"

const char* const CLua::kFunctionNotFound = "指定されたfunctionが見つかりません";

namespace {

// Registry key of the metatable shared by every engine object.
const char kEngineMetatable[] = "CLua";
// The tag filter lives in the registry under this address: pushing a light
// userdata allocates nothing, so the key can be pushed outside a protected
// call.
const char kTagFilterKey = 0;

// The engine object is a userdata holding one pointer; a pointer of null
// is an object made from Lua that reaches no engine.
struct EngineObject {
  CLua* lua;
};

// The text of an error value. Strings and numbers are their text; any other
// value (error({}), error(nil)) is named by its type, so that no caller ever
// receives a null string.
std::string errorText(lua_State* L, int index) {
  int type = lua_type(L, index);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    lua_pushvalue(L, index);  // lua_tolstring converts numbers in place
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text, length);
    lua_pop(L, 1);
    return result;
  }
  return luaL_typename(L, index);
}

// Rounds a Lua number to the nearest 32-bit integer the way the engine's
// Lua reads numbers, saturating instead of overflowing; NaN reads as 0.
int32_t numberToInt(lua_Number n) {
  if (std::isnan(n)) return 0;
  double r = std::nearbyint(n);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

int constructUnbound(lua_State* L) {
  auto* object = static_cast<EngineObject*>(lua_newuserdata(L, sizeof(EngineObject)));
  object->lua = nullptr;
  luaL_getmetatable(L, kEngineMetatable);
  lua_setmetatable(L, -2);
  return 1;
}

// Everything that can raise a Lua error runs inside lua_cpcall, so that an
// error (a failing __index, memory) turns into the error message instead of
// ending the process through the panic function.
struct CallRequest {
  CLua* lua;
  const std::string* name;
  const std::map<std::string, std::string>* arguments;
  const CScriptBlock* block;
  bool notFound = false;
  bool noFilter = false;
  int32_t result = 0;
};

// Pushes the value at a dotted path from the globals, or nothing (and
// returns false) when a part is nil or false or an intermediate value is
// not a table.
bool pushDottedPath(lua_State* L, const std::string& name) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      return false;
    }
    lua_pushlstring(L, part.data(), part.size());
    lua_gettable(L, -2);
    lua_remove(L, -2);
    if (!lua_toboolean(L, -1)) {
      lua_pop(L, 1);
      return false;
    }
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

void pushStringTable(lua_State* L, const std::map<std::string, std::string>& values) {
  lua_createtable(L, 0, static_cast<int>(values.size()));
  for (const auto& [key, value] : values) {
    lua_pushlstring(L, key.data(), key.size());
    lua_pushlstring(L, value.data(), value.size());
    lua_rawset(L, -3);
  }
}

int protectedCallFunction(lua_State* L) {
  auto* request = static_cast<CallRequest*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  if (!pushDottedPath(L, *request->name) || !lua_isfunction(L, -1)) {
    request->notFound = true;
    return 0;
  }
  request->lua->pushEngineObject();
  if (request->arguments->empty()) {
    lua_call(L, 1, 0);
  } else {
    pushStringTable(L, *request->arguments);
    lua_call(L, 2, 0);
  }
  return 0;
}

int protectedCallTagFilter(lua_State* L) {
  auto* request = static_cast<CallRequest*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  const CScriptBlock& block = *request->block;
  lua_pushlightuserdata(L, const_cast<char*>(&kTagFilterKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    request->noFilter = true;
    return 0;
  }
  lua_pushlstring(L, block.name.data(), block.name.size());
  lua_gettable(L, -2);
  if (!lua_isfunction(L, -1)) {
    request->noFilter = true;
    return 0;
  }
  request->lua->pushEngineObject();
  lua_createtable(L, 0, static_cast<int>(block.attributes.size()));
  for (const auto& [key, value] : block.attributes) {
    lua_pushlstring(L, key.data(), key.size());
    lua_pushlstring(L, value.data(), value.size());
    lua_rawset(L, -3);
  }
  lua_call(L, 2, 1);
  // A filter that answers anything but a number lets the tag run.
  request->result = lua_type(L, -1) == LUA_TNUMBER ? numberToInt(lua_tonumber(L, -1)) : 0;
  return 0;
}

}  // namespace

CLua::CLua(ILuaHost* host) : host(host), engineObject(LUA_NOREF) {
  state = luaL_newstate();
  if (!state) return;
  static const luaL_Reg libraries[] = {
      {"", luaopen_base},          {LUA_LOADLIBNAME, luaopen_package}, {LUA_TABLIBNAME, luaopen_table},
      {LUA_IOLIBNAME, luaopen_io}, {LUA_OSLIBNAME, luaopen_os},        {LUA_STRLIBNAME, luaopen_string},
      {LUA_MATHLIBNAME, luaopen_math}, {LUA_DBLIBNAME, luaopen_debug},
  };
  for (const luaL_Reg& library : libraries) {
    lua_pushcfunction(state, library.func);
    lua_pushstring(state, library.name);
    lua_call(state, 1, 0);
  }

  // The class "CLua": a method table, callable to make an unbound object.
  luaL_newmetatable(state, kEngineMetatable);
  lua_newtable(state);
  for (const luaL_Reg* method = getLuaEngineMethods(); method->name; ++method) {
    lua_pushcfunction(state, method->func);
    lua_setfield(state, -2, method->name);
  }
  lua_pushvalue(state, -1);
  lua_setfield(state, -3, "__index");
  lua_newtable(state);
  lua_pushcfunction(state, [](lua_State* L) -> int {
    lua_settop(L, 0);  // the class table and the ignored argument
    return constructUnbound(L);
  });
  lua_setfield(state, -2, "__call");
  lua_setmetatable(state, -2);
  lua_setglobal(state, kEngineMetatable);
  lua_pop(state, 1);

  auto* object = static_cast<EngineObject*>(lua_newuserdata(state, sizeof(EngineObject)));
  object->lua = this;
  luaL_getmetatable(state, kEngineMetatable);
  lua_setmetatable(state, -2);
  engineObject = luaL_ref(state, LUA_REGISTRYINDEX);
}

CLua::~CLua() {
  if (!state) return;
  lua_pushnil(state);
  setTagFilter(-1);
  lua_pop(state, 1);
  lua_close(state);
}

CLua* CLua::toEngineObject(lua_State* L, int index) {
  auto* object = static_cast<EngineObject*>(lua_touserdata(L, index));
  if (!object || !lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kEngineMetatable);
  bool ours = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return ours ? object->lua : nullptr;
}

void CLua::pushEngineObject() { lua_rawgeti(state, LUA_REGISTRYINDEX, engineObject); }

void CLua::setTagFilter(int stackIndex) {
  int absolute = stackIndex < 0 ? lua_gettop(state) + stackIndex + 1 : stackIndex;
  lua_pushlightuserdata(state, const_cast<char*>(&kTagFilterKey));
  lua_pushvalue(state, absolute);
  lua_rawset(state, LUA_REGISTRYINDEX);
}

bool CLua::doString(const std::string& text) {
  if (!state) return true;
  int top = lua_gettop(state);
  const char* source = text.c_str();
  int status = luaL_loadbuffer(state, source, std::strlen(source), source);
  if (status == 0) status = lua_pcall(state, 0, 0, 0);
  if (status != 0) errorMessage = errorText(state, -1);
  lua_settop(state, top);
  return status != 0;
}

bool CLua::callFunction(const std::string& name, const std::map<std::string, std::string>& arguments) {
  if (!state) return true;
  int top = lua_gettop(state);
  CallRequest request{this, &name, &arguments, nullptr};
  int status = lua_cpcall(state, protectedCallFunction, &request);
  if (status != 0) errorMessage = errorText(state, -1);
  lua_settop(state, top);
  if (status != 0) return true;
  if (request.notFound) {
    errorMessage = kFunctionNotFound;
    return true;
  }
  return false;
}

bool CLua::callHandler(const std::string& name) { return callFunction(name, {}); }

bool CLua::callTagFilter(const CScriptBlock& block, int32_t& result) {
  result = 0;
  if (!state) return false;
  int top = lua_gettop(state);
  // Most games install no filter: answer without entering a protected call
  // (a raw read under a light userdata key cannot raise an error).
  lua_pushlightuserdata(state, const_cast<char*>(&kTagFilterKey));
  lua_rawget(state, LUA_REGISTRYINDEX);
  bool installed = lua_istable(state, -1);
  lua_settop(state, top);
  if (!installed) return false;
  static const std::string unused;
  static const std::map<std::string, std::string> none;
  CallRequest request{this, &unused, &none, &block};
  int status = lua_cpcall(state, protectedCallTagFilter, &request);
  if (status != 0) errorMessage = errorText(state, -1);
  lua_settop(state, top);
  if (status != 0) return true;
  result = request.result;
  return false;
}
