// The Lua 5.1 state embedded in the engine, and the engine object that Lua
// code receives as the first argument of every function the engine calls.
//
// Beware: inside src/lua a quoted include of "lua.h" finds this file, not
// Lua's own header. Engine code reaches Lua's API through "lauxlib.h" and
// "lualib.h", which pull Lua's "lua.h" in from their own folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "lua/lua_host.h"

class CScriptBlock;
struct lua_State;

// A Lua number as a 32-bit engine number: the nearest integer (ties to
// even), saturated at the int32 range, NaN as 0. Every number a script
// hands the engine goes through this; Lua's own lua_tointeger truncates
// and yields 64 bits.
int32_t numberToInt(double n);

class CLua {
 public:
  // The text a missing or non-callable function leaves in the error message.
  static const char* const kFunctionNotFound;
  // The text a name refused by callGameFunction leaves in the error message.
  static const char* const kFunctionRefused;

  // Opens the state with the standard libraries and registers the engine
  // class. The host (the interpreter) is not owned and may be null (an
  // engine object that reaches no engine).
  explicit CLua(ILuaHost* host);
  virtual ~CLua();
  CLua(const CLua&) = delete;
  CLua& operator=(const CLua&) = delete;

  // Runs a chunk. True on failure, with the text in the error message.
  [[nodiscard]] bool doString(const std::string& text);
  // Runs a chunk that stands in a file from `firstLine` on: Lua names it
  // "file:line" with the file's own line numbers, in its errors and in the
  // errors of the functions it defines that run later. True on failure.
  [[nodiscard]] bool doChunk(const std::string& text, const std::string& file, int32_t firstLine);
  // Calls the global function named by a dotted path (ui.menu.onOpen) as
  // f(engine) with no arguments, else f(engine, {key = value, ...}).
  // True on failure.
  [[nodiscard]] bool callFunction(const std::string& name, const std::map<std::string, std::string>& arguments);
  // callFunction for a name that comes from outside the game's program (a
  // save slot): it resolves only to a Lua function that the game defined,
  // reached from the globals through tables the game made, never to a C
  // function or into the standard libraries. True on failure.
  [[nodiscard]] bool callGameFunction(const std::string& name, const std::map<std::string, std::string>& arguments);
  // Whether callGameFunction would find a function under that name now.
  bool isGameFunction(const std::string& name);
  // callFunction with no arguments.
  [[nodiscard]] bool callHandler(const std::string& name);
  // Offers a block to the script's tag filter. `result` is the filter's
  // number (0 when no filter applies or the filter answers no number); the
  // caller swallows the tag when it is not 0. True on a Lua error.
  [[nodiscard]] bool callTagFilter(const CScriptBlock& block, int32_t& result);

  // Where the Lua code that called into the engine stands, when that code
  // is a chunk of a script file (doChunk): its file and line; else an empty
  // file. An engine method that hands the host something to keep notes its
  // caller (on the Lua thread it runs on) for the host to ask.
  void noteCaller(lua_State* L);
  void forgetCaller() { callerPlace_ = {}; }
  const std::pair<std::string, int32_t>& callerPlace() const { return callerPlace_; }

  const std::string& getErrorMessage() const { return errorMessage; }
  void setErrorMessage(const std::string& message) { errorMessage = message; }
  lua_State* getState() const { return state; }
  ILuaHost* getHost() const { return host; }

  // Replaces the tag filter with the value at the given stack index of the
  // state (nil removes it).
  void setTagFilter(int stackIndex);
  // Pushes the engine object of this bridge.
  void pushEngineObject();

  // The engine object at a stack index, or null when the value is none.
  static CLua* toEngineObject(lua_State* L, int index);
  // The text of a Lua error value: strings and numbers as they are, any
  // other value by its type name.
  static std::string errorText(lua_State* L, int index);
  // Makes a complaint of the bridge (a text of the program, UTF-8) the error
  // message, in the game's character code when a host is there: error
  // messages end up in log lines that are in that code.
  void setComplaint(const char* text);

 private:
  bool call(const std::string& name, const std::map<std::string, std::string>& arguments, bool confined);

  std::string errorMessage;
  lua_State* state = nullptr;
  std::pair<std::string, int32_t> callerPlace_;
  ILuaHost* host = nullptr;
  // The tag filter lives in the Lua registry (it is a Lua value); this is
  // the registry reference of the engine object handed to every call.
  int engineObject;
};
