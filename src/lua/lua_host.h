// What the Lua bridge needs of the engine behind it. The interpreter
// implements this; the bridge never looks up at the interpreter's headers.
// The engine API that scripts call grows here, one operation per need.
#pragma once

#include <cstdint>
#include <string>

class ILuaHost {
 public:
  // The script's event handlers that setEventHandler names, in slot order.
  enum LUA_HANDLER : int {
    LUA_ON_ENTER_FRAME = 0,
    LUA_ON_CLICK_WAIT_IN,
    LUA_ON_CLICK_WAIT_OUT,
    LUA_ON_SAVE,
    LUA_ON_LOAD,
    LUA_ON_DEBUG_SKIP_OUT,
    LUA_HANDLER_COUNT
  };

  virtual ~ILuaHost() = default;

  // One line of the engine's log at the given level (the text is complete).
  virtual void writeLuaLog(int32_t level, const std::string& text) = 0;
  // Names the global Lua function that handles one event; "" switches it off.
  virtual void setLuaHandler(LUA_HANDLER which, const std::string& functionName) = 0;
};
