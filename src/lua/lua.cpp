#include "lua/lua.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "foundation/save_folder_gate.h"
#include "foundation/script_block.h"
#include "lauxlib.h"
#include "lua/lua_api.h"
#include "lua/persistence.h"
#include "platform/charset_converter.h"
#include "lualib.h"

const char* const CLua::kFunctionNotFound = "指定されたfunctionが見つかりません (No Lua function of this name is defined.)";
const char* const CLua::kFunctionRefused = "ゲームのLuaで定義された関数ではないため呼び出しません (This is no function the game's Lua defined, so it is not called.)";

std::string CLua::errorText(lua_State* L, int index) {
  int type = lua_type(L, index);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    lua_pushvalue(L, index);  // lua_tolstring converts numbers in place
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text, length);
    lua_pop(L, 1);
    return result;
  }
  // Any other value (error({}), error(nil)) is named by its type, so that
  // no caller ever receives a null string.
  return luaL_typename(L, index);
}

int32_t numberToInt(double n) {
  if (std::isnan(n)) return 0;
  double r = std::nearbyint(n);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

void CLua::setComplaint(const char* text) {
  errorMessage = host ? CCharsetConverter::fromUtf8(text, host->getCharsetKind()) : text;
}

namespace {

// Registry key of the metatable shared by every engine object.
const char kEngineMetatable[] = "CLua";
// The tag filter lives in the registry under this address: pushing a light
// userdata allocates nothing, so the key can be pushed outside a protected
// call.
const char kTagFilterKey = 0;
// The tables the state held before any game code ran (the globals, the
// standard libraries, the engine class, "pluto"), as keys of one registry
// table: a name from outside the game's program never resolves through them.
const char kLibraryTablesKey = 0;

// The engine object is a userdata holding one pointer; a pointer of null
// is an object made from Lua that reaches no engine.
struct EngineObject {
  CLua* lua;
};

// A method of the engine class runs protected: an error inside (a failing
// __index of an argument table, memory) becomes the error message and the
// method returns nothing, so that no method ever raises into the script.
// The method's body is the closure's upvalue. An object made from Lua
// (CLua(x)) reaches no engine, and its methods return nothing at all.
int guardedMethod(lua_State* L) {
  CLua* lua = CLua::toEngineObject(L, 1);
  if (!lua) return 0;
  int count = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  if (lua_pcall(L, count, LUA_MULTRET, 0) != 0) {
    lua->setErrorMessage(CLua::errorText(L, -1));
    lua_settop(L, 0);
    return 0;
  }
  return lua_gettop(L);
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
  bool confined = false;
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

// Adds the table at the top of the stack, and every table reachable from it
// through its fields and metatables, to the set at `set` (an absolute
// index). Leaves the stack as it was.
void collectLibraryTables(lua_State* L, int set) {
  if (!lua_istable(L, -1)) return;
  lua_pushvalue(L, -1);
  lua_rawget(L, set);
  const bool seen = lua_toboolean(L, -1);
  lua_pop(L, 1);
  if (seen) return;
  lua_pushvalue(L, -1);
  lua_pushboolean(L, 1);
  lua_rawset(L, set);
  if (lua_getmetatable(L, -1)) {
    collectLibraryTables(L, set);
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    collectLibraryTables(L, set);
    lua_pop(L, 1);
  }
}

// Pushes the function a name from outside the game's program may call, or
// nothing (false): every part is a plain field (no metamethod runs), every
// table on the way was made by the game, and the end is a Lua function.
bool pushGameFunction(lua_State* L, const std::string& name) {
  if (name.empty()) return false;
  lua_pushlightuserdata(L, const_cast<char*>(&kLibraryTablesKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  const int libraries = lua_gettop(L);
  if (!lua_istable(L, libraries)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  bool found = false;
  while (true) {
    const size_t dot = name.find('.', start);
    const std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty()) break;
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (dot == std::string::npos) {
      found = lua_isfunction(L, -1) && !lua_iscfunction(L, -1);
      break;
    }
    if (!lua_istable(L, -1)) break;
    lua_pushvalue(L, -1);
    lua_rawget(L, libraries);
    const bool library = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (library) break;
    start = dot + 1;
  }
  lua_remove(L, libraries);
  if (!found) lua_pop(L, 1);
  return found;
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
  const bool found = request->confined ? pushGameFunction(L, *request->name)
                                       : pushDottedPath(L, *request->name) && lua_isfunction(L, -1);
  if (!found) {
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

int protectedFindGameFunction(lua_State* L) {
  auto* request = static_cast<CallRequest*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  request->notFound = !pushGameFunction(L, *request->name);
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

// The library functions through which a game's Lua changes files.
enum FileChange : int { kOpen, kOutput, kRemove, kRename };

// True when the call would change a file of the save folder while another
// engine of the game has the folder.
// Lua's library opens its files itself, past the engine's file layer, so it
// asks the gate here. What the game's Lua writes is the game's own doing,
// no save the player asked for: it is kept out without a word to them.
bool keptOutOfSaveFolder(lua_State* L, int change) {
  if (change == kOpen) {
    const char* mode = luaL_optstring(L, 2, "r");
    if (std::strpbrk(mode, "wa+") == nullptr) return false;
  }
  const int names = change == kRename ? 2 : 1;
  for (int i = 1; i <= names; ++i) {
    if (lua_type(L, i) != LUA_TSTRING) continue;
    if (!CSaveFolderGate::get().admitsChangeTo(lua_tostring(L, i))) return true;
  }
  return false;
}

// io.open, io.output, os.remove and os.rename as the game's Lua sees them:
// the library's own (upvalue 1), except that a file of the save folder is
// left alone while another engine has the folder, with the library's own
// kind of failure.
int guardedFileChange(lua_State* L) {
  const int change = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  if (keptOutOfSaveFolder(L, change)) {
    static const char kBusy[] = "the save folder is in use by another copy of the game";
    if (change == kOutput) return luaL_error(L, "%s: %s", lua_tostring(L, 1), kBusy);
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", lua_tostring(L, 1), kBusy);
    lua_pushinteger(L, EBUSY);
    return 3;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void guardFileChanges(lua_State* L) {
  struct Entry {
    const char* library;
    const char* name;
    FileChange change;
  };
  static const Entry entries[] = {
      {LUA_IOLIBNAME, "open", kOpen},
      {LUA_IOLIBNAME, "output", kOutput},
      {LUA_OSLIBNAME, "remove", kRemove},
      {LUA_OSLIBNAME, "rename", kRename},
  };
  for (const Entry& entry : entries) {
    lua_getglobal(L, entry.library);
    lua_getfield(L, -1, entry.name);
    lua_pushinteger(L, entry.change);
    lua_pushcclosure(L, guardedFileChange, 2);
    lua_setfield(L, -2, entry.name);
    lua_pop(L, 1);
  }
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
  guardFileChanges(state);

  // The class "CLua": a method table, callable to make an unbound object.
  luaL_newmetatable(state, kEngineMetatable);
  lua_newtable(state);
  for (const luaL_Reg* method = getLuaEngineMethods(); method->name; ++method) {
    lua_pushcfunction(state, method->func);
    lua_pushcclosure(state, guardedMethod, 1);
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

  // "pluto", after the engine class.
  lua_pushcfunction(state, openPersistence);
  lua_call(state, 0, 0);

  auto* object = static_cast<EngineObject*>(lua_newuserdata(state, sizeof(EngineObject)));
  object->lua = this;
  luaL_getmetatable(state, kEngineMetatable);
  lua_setmetatable(state, -2);
  engineObject = luaL_ref(state, LUA_REGISTRYINDEX);

  // Everything the state holds now came with it, not from the game.
  lua_pushlightuserdata(state, const_cast<char*>(&kLibraryTablesKey));
  lua_newtable(state);
  const int set = lua_gettop(state);
  lua_pushvalue(state, LUA_GLOBALSINDEX);
  collectLibraryTables(state, set);
  lua_pop(state, 1);
  lua_pushvalue(state, LUA_REGISTRYINDEX);
  collectLibraryTables(state, set);
  lua_pop(state, 1);
  lua_rawset(state, LUA_REGISTRYINDEX);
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
  if (status != 0) errorMessage = CLua::errorText(state, -1);
  lua_settop(state, top);
  return status != 0;
}

bool CLua::doChunk(const std::string& text, const std::string& file, int32_t firstLine) {
  if (!state) return true;
  int top = lua_gettop(state);
  // Lua counts lines from its chunk's start: as many line feeds before it
  // as lines stand above it make its numbers the file's. The text ends at
  // its first zero byte, as doString() takes it.
  std::string source(firstLine > 1 ? static_cast<size_t>(firstLine - 1) : 0, '\n');
  source.append(text.c_str());
  const std::string name = "@" + file;
  int status = luaL_loadbuffer(state, source.data(), source.size(), name.c_str());
  if (status == 0) status = lua_pcall(state, 0, 0, 0);
  if (status != 0) errorMessage = CLua::errorText(state, -1);
  lua_settop(state, top);
  return status != 0;
}

void CLua::noteCaller(lua_State* L) {
  callerPlace_ = {};
  if (L == nullptr) return;
  // Level 0 is the engine's method itself; the first Lua function above it
  // (past the C functions that bind the method) is the code calling it.
  lua_Debug record;
  for (int level = 1; level <= 8 && lua_getstack(L, level, &record) != 0; ++level) {
    if (lua_getinfo(L, "Sl", &record) == 0 || record.what == nullptr || std::strcmp(record.what, "C") == 0) continue;
    if (record.source != nullptr && record.source[0] == '@' && record.currentline >= 1)
      callerPlace_ = {std::string(record.source + 1), record.currentline};
    return;
  }
}

bool CLua::callFunction(const std::string& name, const std::map<std::string, std::string>& arguments) {
  return call(name, arguments, false);
}

bool CLua::callGameFunction(const std::string& name, const std::map<std::string, std::string>& arguments) {
  return call(name, arguments, true);
}

bool CLua::isGameFunction(const std::string& name) {
  if (!state) return false;
  const int top = lua_gettop(state);
  CallRequest request{this, &name, nullptr, nullptr};
  // Raw reads only, so no Lua code runs; the protected call catches a
  // failing allocation.
  const int status = lua_cpcall(state, protectedFindGameFunction, &request);
  lua_settop(state, top);
  return status == 0 && !request.notFound;
}

bool CLua::call(const std::string& name, const std::map<std::string, std::string>& arguments, bool confined) {
  if (!state) return true;
  int top = lua_gettop(state);
  CallRequest request{this, &name, &arguments, nullptr};
  request.confined = confined;
  int status = lua_cpcall(state, protectedCallFunction, &request);
  if (status != 0) errorMessage = CLua::errorText(state, -1);
  lua_settop(state, top);
  if (status != 0) return true;
  if (request.notFound) {
    setComplaint(confined ? kFunctionRefused : kFunctionNotFound);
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
  if (status != 0) errorMessage = CLua::errorText(state, -1);
  lua_settop(state, top);
  if (status != 0) return true;
  result = request.result;
  return false;
}
