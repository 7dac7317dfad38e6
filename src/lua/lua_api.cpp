/*
 * The Lua-callable methods of the engine object, plus the helpers they share. Each method takes
 * its engine object from stack index 1 and checks its one argument at index 2. It converts that
 * argument with the helpers below and forwards the call to the ILuaHost that getHost returns,
 * pushing the host's answer back as Lua values. A bad argument sets a complaint through
 * setComplaint, and a missing host makes most methods return nothing. kMethods lists the methods,
 * ended by a null entry, and getLuaEngineMethods hands that array out.
 */
#include "lua/lua_api.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/pack_file.h"
#include "foundation/script_block.h"
#include "foundation/timer.h"
#include "lauxlib.h"
#include "lua/lua.h"

// Every method here is the body of a protected closure (CLua's guard): the
// engine object at index 1 is a bound one, and a Lua error raised inside
// becomes the error message instead of reaching the script.
namespace {

// Every method reaches its engine object through this helper, always at stack index 1, since
// scripts call engine:method(v).
CLua* bridgeOf(lua_State* L) { return CLua::toEngineObject(L, 1); }

// Sets the method's own complaint; the caller returns nil (or what the
// method answers for a bad argument).
void complain(CLua* lua, const char* text) { lua->setComplaint(text); }

// Takes the length from lua_tolstring, so embedded zero bytes survive; every caller has already
// checked that the slot holds a string.
std::string stringAt(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return std::string(text, length);
}

// A number argument: only a real number counts (the text "13" does not);
// nothing for any other value.
std::optional<int32_t> intArgument(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TNUMBER) return std::nullopt;
  return numberToInt(lua_tonumber(L, index));
}

// A field of the table argument (index 2) as a number or string; nothing
// when absent or of another type.
std::optional<int32_t> intField(lua_State* L, const char* name) {
  // Pushes the field, converts it and pops it again, leaving the stack as it was. intField accepts
  // only numbers and stringField only strings, and index 2 must be a table, which every caller
  // checks first.
  lua_getfield(L, 2, name);
  const std::optional<int32_t> value = intArgument(L, -1);
  lua_pop(L, 1);
  return value;
}
std::optional<std::string> stringField(lua_State* L, const char* name) {
  lua_getfield(L, 2, name);
  std::optional<std::string> value;
  if (lua_type(L, -1) == LUA_TSTRING) value = stringAt(L, -1);
  lua_pop(L, 1);
  return value;
}

// Leaves a new table {x=..., y=...} on top of the stack, where the caller stores or returns it.
void pushPoint(lua_State* L, int32_t x, int32_t y) {
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, y);
  lua_setfield(L, -2, "y");
}

// A tag description: a string (the tag's name) or a table whose entry 1
// is the name, string keys with string values the attributes, and string
// keys with number values attributes written as the number made single
// precision and rounded down. Nothing for any other value.
std::optional<CScriptBlock> makeBlock(lua_State* L, int index) {
  // Line -1 marks a tag that comes from Lua. A table without a string at entry 1 keeps the empty
  // name.
  CScriptBlock block(std::string(), -1);
  if (lua_type(L, index) == LUA_TSTRING) {
    block.name = stringAt(L, index);
    return block;
  }
  if (lua_type(L, index) != LUA_TTABLE) return std::nullopt;
  // A raw read, so a metatable on the argument cannot run code here.
  lua_rawgeti(L, index, 1);
  if (lua_type(L, -1) == LUA_TSTRING) block.name = stringAt(L, -1);
  lua_pop(L, 1);
  // The traversal of lua_next leaves the key at -2 and the value at -1. The index must be absolute
  // (2), because each push shifts relative indices.
  lua_pushnil(L);
  while (lua_next(L, index)) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      if (lua_type(L, -1) == LUA_TSTRING) {
        block.attributes.set(stringAt(L, -2), stringAt(L, -1));
      } else if (lua_type(L, -1) == LUA_TNUMBER) {
        // Example: 2.7 gives "2", -0.5 gives "-1", 3e9 clamps to "2147483647" and NaN gives "0".
        // Passing through float loses precision: 16777217 becomes "16777216".
        float f = static_cast<float>(lua_tonumber(L, -1));
        int64_t whole = 0;
        if (!std::isnan(f)) {
          double floored = std::floor(static_cast<double>(f));
          whole = floored >= 2147483647.0 ? INT32_MAX : floored <= -2147483648.0 ? INT32_MIN
                                                                                  : static_cast<int64_t>(floored);
        }
        block.attributes.set(stringAt(L, -2), std::to_string(whole));
      }
    }
    // Pops only the value; the key stays on the stack for the next lua_next call.
    lua_pop(L, 1);
  }
  return block;
}

// ---- The methods, in the order the class registers them ----

int luaInclude(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (lua_type(L, 2) != LUA_TSTRING) {
    complain(lua, "includeの引数が不正です");
    return 0;
  }
  const std::string path = stringAt(L, 2);
  // Drops extra arguments so the loaded chunk lands just above the path and the stack layout is
  // known.
  lua_settop(L, 2);
  // A loose file relative to the game folder first; only when it cannot be
  // opened or read, the game's file layer. A file that loads but fails
  // (syntax, run time) is not run a second time.
  int status = luaL_loadfile(L, path.c_str());
  // LUA_ERRFILE means the file could not be opened or read. Its message is popped before falling
  // back to readGameFile, which answers true on failure.
  if (status == LUA_ERRFILE) {
    lua_pop(L, 1);
    std::string bytes;
    if (readGameFile(path, bytes)) {
      complain(lua, "includeで対象のファイルが見つかりません");
      return 0;
    }
    // The "@" prefix makes Lua treat the chunk name as a file name in error messages.
    status = luaL_loadbuffer(L, bytes.data(), bytes.size(), ("@" + path).c_str());
  }
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  // A load error and a run-time error both arrive here, with their message on top of the stack.
  if (status != 0) lua->setErrorMessage(CLua::errorText(L, -1));
  return 0;
}

int luaDebug(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (lua_type(L, 2) != LUA_TSTRING) {
    complain(lua, "debugの引数が不正です");
    return 0;
  }
  if (ILuaHost* host = lua->getHost()) host->writeLuaLog(0, "Lua: " + stringAt(L, 2));
  return 0;
}

int luaDebugSkip(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (!lua_istable(L, 2)) {
    complain(lua, "debugSkipの引数が不正です");
    return 0;
  }
  ILuaHost* host = lua->getHost();
  if (!host) return 0;
  // -1 stands for a field that is not there.
  const int32_t index = intField(L, "index").value_or(-1);
  const int32_t line = intField(L, "line").value_or(-1);
  const std::optional<std::string> label = stringField(L, "label");
  if (index != -1) {
    host->setDebugSkipTarget(index);
    return 0;
  }
  if (line != -1) {
    int32_t found = host->findBlockOfLine(line);
    if (found >= 0) {
      host->setDebugSkipTarget(found);
      return 0;
    }
  }
  if (label) {
    int32_t found = host->findBlockOfLabel(*label);
    if (found >= 0) {
      host->setDebugSkipTarget(found);
      return 0;
    }
  }
  complain(lua, "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください");
  return 0;
}

int luaNow(lua_State* L) {
  if (!bridgeOf(L)->getHost()) return 0;
  // Keeps the low 31 bits so the number stays non-negative; for example 0x80000005 becomes 5.
  lua_pushnumber(L, CTimer::getInstance()->getTime() & 0x7FFFFFFFu);
  return 1;
}

int luaRandom(lua_State* L) {
  ILuaHost* host = bridgeOf(L)->getHost();
  if (!host) return 0;
  lua_pushnumber(L, host->nextRandom());
  return 1;
}

int luaFile(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (lua_type(L, 2) != LUA_TSTRING) {
    complain(lua, "fileの引数が不正です");
    return 0;
  }
  if (!lua->getHost()) return 0;
  std::string bytes;
  // Unlike include, a missing file still yields a result here: nil, after the complaint.
  if (readGameFile(stringAt(L, 2), bytes)) {
    complain(lua, "指定されたファイルが見つかりません");
    lua_pushnil(L);
    return 1;
  }
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

int luaTag(lua_State* L) {
  CLua* lua = bridgeOf(L);
  const std::optional<CScriptBlock> block = makeBlock(L, 2);
  if (!block) {
    complain(lua, "tagの引数が不正です");
    return 0;
  }
  if (ILuaHost* host = lua->getHost()) host->dispatchLuaTag(*block);
  return 0;
}

int luaEnqueueTag(lua_State* L) {
  CLua* lua = bridgeOf(L);
  const std::optional<CScriptBlock> block = makeBlock(L, 2);
  if (!block) {
    complain(lua, "tagの引数が不正です");
    return 0;
  }
  if (ILuaHost* host = lua->getHost()) host->enqueueLuaTag(*block);
  return 0;
}

int luaVar(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (lua_type(L, 2) != LUA_TSTRING) {
    complain(lua, "varの引数が不正です");
    lua_pushnil(L);
    return 1;
  }
  ILuaHost* host = lua->getHost();
  if (!host) return 0;
  const std::string expression = stringAt(L, 2);
  // A name written with "$" is told where the Lua code stands.
  const bool noted = expression.find('$') != std::string::npos;
  if (noted) lua->noteCaller(L);
  std::string value = host->evaluateExpression(expression);
  if (noted) lua->forgetCaller();
  lua_pushlstring(L, value.data(), value.size());
  return 1;
}

int luaSetTagFilter(lua_State* L) {
  CLua* lua = bridgeOf(L);
  // Setting the top to 2 makes index 2 exist (nil when no argument was given) before the engine
  // object reads it.
  lua_settop(L, 2);
  lua->setTagFilter(2);
  return 0;
}

int luaGetScriptStatus(lua_State* L) {
  ILuaHost* host = bridgeOf(L)->getHost();
  if (!host) return 0;
  lua_pushnumber(L, host->getScriptStatus());
  return 1;
}

int luaSetScriptStatus(lua_State* L) {
  CLua* lua = bridgeOf(L);
  // A numeric string such as "13" is rejected here.
  const std::optional<int32_t> status = intArgument(L, 2);
  if (!status) {
    complain(lua, "setScriptStatusの引数が不正です");
    return 0;
  }
  if (ILuaHost* host = lua->getHost()) host->setScriptStatus(*status);
  return 0;
}

int luaGetScriptStack(lua_State* L) {
  ILuaHost* host = bridgeOf(L)->getHost();
  if (!host) return 0;
  auto frames = host->getScriptStack();
  // Frames are stored under keys 0 to n-1, oldest first. Key 0 goes to the hash part, hence one
  // hash slot. Example: two frames give t[0] as the caller and t[1] as the current position.
  lua_createtable(L, static_cast<int>(frames.size()), 1);
  int key = 0;
  for (const auto& [file, index] : frames) {
    lua_createtable(L, 0, 2);
    lua_pushlstring(L, file.data(), file.size());
    lua_setfield(L, -2, "file");
    lua_pushnumber(L, index);
    lua_setfield(L, -2, "index");
    lua_rawseti(L, -2, key++);
  }
  return 1;
}

int luaSetScriptStack(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (!lua_istable(L, 2)) {
    complain(lua, "setScriptStackの引数が不正です");
    return 0;
  }
  ILuaHost* host = lua->getHost();
  if (!host) return 0;
  std::optional<std::string> file = stringField(L, "file");
  std::optional<int32_t> index = intField(L, "index");
  // A null pointer leaves that part unchanged, so {index=5} moves within the current file. A true
  // answer means failure, and nothing changed.
  if (host->setScriptPosition(file ? &*file : nullptr, index ? &*index : nullptr)) {
    complain(lua, "setScriptStackの引数が不正です");
  }
  return 0;
}

int luaGetScriptBlock(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (!lua_istable(L, 2)) {
    complain(lua, "getScriptBlockの引数が不正です");
    lua_newtable(L);
    return 1;
  }
  ILuaHost* host = lua->getHost();
  if (!host) return 0;
  // An absent field counts as "" and 0.
  const std::string file = stringField(L, "file").value_or(std::string());
  const int32_t index = intField(L, "index").value_or(0);
  const std::optional<CScriptBlock> block = host->findScriptBlock(file, index);
  if (!block) {
    complain(lua, "getScriptBlockの引数が不正です。指定されたブロックは見つかりません");
    lua_newtable(L);
    return 1;
  }
  // The result has the shape {command=name, line=n, parameter={attribute=value, ...}}.
  lua_createtable(L, 0, 3);
  lua_pushlstring(L, block->name.data(), block->name.size());
  lua_setfield(L, -2, "command");
  lua_pushnumber(L, block->line);
  lua_setfield(L, -2, "line");
  lua_createtable(L, 0, static_cast<int>(block->attributes.size()));
  for (const auto& [key, value] : block->attributes) {
    lua_pushlstring(L, key.data(), key.size());
    lua_pushlstring(L, value.data(), value.size());
    // A raw set, with key and value just pushed at -2 and -1 and the parameter table at -3.
    lua_rawset(L, -3);
  }
  lua_setfield(L, -2, "parameter");
  return 1;
}

int luaSetEventHandler(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (!lua_istable(L, 2)) {
    complain(lua, "setEventHandlerの引数が不正です");
    return 0;
  }
  ILuaHost* host = lua->getHost();
  if (!host) return 0;
  // "onClickWait" and "onClickWaitIn" name the same slot. When both are given, the one lua_next
  // visits later wins, and that order is unspecified.
  static const struct {
    const char* key;
    ILuaHost::LUA_HANDLER handler;
  } kKeys[] = {
      {"onEnterFrame", ILuaHost::LUA_ON_ENTER_FRAME},     {"onClickWait", ILuaHost::LUA_ON_CLICK_WAIT_IN},
      {"onClickWaitIn", ILuaHost::LUA_ON_CLICK_WAIT_IN},  {"onClickWaitOut", ILuaHost::LUA_ON_CLICK_WAIT_OUT},
      {"onSave", ILuaHost::LUA_ON_SAVE},                  {"onLoad", ILuaHost::LUA_ON_LOAD},
      {"onDebugSkipOut", ILuaHost::LUA_ON_DEBUG_SKIP_OUT},
  };
  // The host keeps where the handlers were set, to tell their failures there.
  lua->noteCaller(L);
  lua_pushnil(L);
  while (lua_next(L, 2)) {
    // Only string keys with string values count; numbers are not converted.
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
      std::string key = stringAt(L, -2);
      for (const auto& entry : kKeys) {
        // There is no break: every entry is compared, which is harmless because the names differ.
        if (key == entry.key) host->setLuaHandler(entry.handler, stringAt(L, -1));
      }
    }
    lua_pop(L, 1);
  }
  lua->forgetCaller();
  return 0;
}

// isPush, isDown, isDownEdge, isUpEdge and isDecide all call this. A non-number code gives a
// complaint and nil, and no host gives nothing. The code's range is not checked here.
int keyQuery(lua_State* L, ILuaHost::KEY_QUERY query, const char* complaint) {
  CLua* lua = bridgeOf(L);
  const std::optional<int32_t> code = intArgument(L, 2);
  if (!code) {
    complain(lua, complaint);
    lua_pushnil(L);
    return 1;
  }
  ILuaHost* host = lua->getHost();
  if (!host) return 0;
  lua_pushboolean(L, host->queryKey(query, *code));
  return 1;
}
int luaIsPush(lua_State* L) { return keyQuery(L, ILuaHost::KEY_PUSH, "isPushの引数が不正です"); }
int luaIsDown(lua_State* L) { return keyQuery(L, ILuaHost::KEY_DOWN, "isDownの引数が不正です"); }
int luaIsDownEdge(lua_State* L) { return keyQuery(L, ILuaHost::KEY_DOWN_EDGE, "isDownEdgeの引数が不正です"); }
int luaIsUpEdge(lua_State* L) { return keyQuery(L, ILuaHost::KEY_UP_EDGE, "isUpEdgeの引数が不正です"); }
int luaIsDecide(lua_State* L) { return keyQuery(L, ILuaHost::KEY_DECIDE, "isDecideの引数が不正です"); }

int luaGetMousePoint(lua_State* L) {
  ILuaHost* host = bridgeOf(L)->getHost();
  if (!host) return 0;
  int32_t x = 0;
  int32_t y = 0;
  host->getMousePoint(x, y);
  pushPoint(L, x, y);
  return 1;
}

int luaGetTouchCount(lua_State* L) {
  ILuaHost* host = bridgeOf(L)->getHost();
  if (!host) return 0;
  lua_pushnumber(L, static_cast<lua_Number>(host->getTouchPoints().points.size()));
  return 1;
}

int luaGetTouchPoint(lua_State* L) {
  ILuaHost* host = bridgeOf(L)->getHost();
  if (!host) return 0;
  ILuaHost::TouchPoints touches = host->getTouchPoints();
  // Keyed by touch id, which may be sparse, so the whole table is sized as hash part.
  lua_createtable(L, 0, static_cast<int>(touches.points.size()));
  for (const auto& [id, point] : touches.points) {
    pushPoint(L, point.first, point.second);
    // The id becomes the key as it stands, so t[id] is {x, y} in the host's game pixels.
    lua_rawseti(L, -2, id);
  }
  return 1;
}

int luaOverrideKey(lua_State* L) {
  CLua* lua = bridgeOf(L);
  if (!lua_istable(L, 2)) {
    complain(lua, "overrideKeyの引数が不正です");
    return 0;
  }
  // An absent field becomes -1. Key -1 means every code and status -1 lifts the override. Example:
  // {} lifts all overrides, and {key=300} is rejected by the check below.
  const int32_t key = intField(L, "key").value_or(-1);
  const int32_t status = intField(L, "status").value_or(-1);
  // One key of the keyboard and mouse, or every code (joystick included).
  if (key != -1 && (key < 0 || key > 255)) {
    complain(lua, "emulateKeyEventの引数が不正です");
    return 0;
  }
  if (ILuaHost* host = lua->getHost()) host->overrideKey(key, status);
  return 0;
}

// The null entry ends the list for whoever walks it, in the style of luaL_Reg arrays.
const luaL_Reg kMethods[] = {
    {"include", luaInclude},
    {"debug", luaDebug},
    {"debugSkip", luaDebugSkip},
    {"now", luaNow},
    {"random", luaRandom},
    {"file", luaFile},
    {"tag", luaTag},
    {"enqueueTag", luaEnqueueTag},
    {"var", luaVar},
    {"setTagFilter", luaSetTagFilter},
    {"getScriptStatus", luaGetScriptStatus},
    {"setScriptStatus", luaSetScriptStatus},
    {"getScriptStack", luaGetScriptStack},
    {"setScriptStack", luaSetScriptStack},
    {"getScriptBlock", luaGetScriptBlock},
    {"setEventHandler", luaSetEventHandler},
    {"isPush", luaIsPush},
    {"isDown", luaIsDown},
    {"isDownEdge", luaIsDownEdge},
    {"isUpEdge", luaIsUpEdge},
    {"isDecide", luaIsDecide},
    {"getMousePoint", luaGetMousePoint},
    {"getTouchCount", luaGetTouchCount},
    {"getTouchPoint", luaGetTouchPoint},
    {"overrideKey", luaOverrideKey},
    {nullptr, nullptr},
};

}  // namespace

// Returns the static array, which lives as long as the program.
const luaL_Reg* getLuaEngineMethods() { return kMethods; }
