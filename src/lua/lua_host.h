// What the Lua bridge needs of the engine behind it. The interpreter
// implements this; the bridge never looks up at the interpreter's headers.
// The engine API that scripts call grows here, one operation per need.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CScriptBlock;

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

  // The charset kind of the game's texts (0 Shift_JIS, 1 EUC-JP, 2 UTF-8):
  // the bridge's own complaints are written in it, as log lines carry them.
  virtual int32_t getCharsetKind() = 0;

  // Tags from Lua (line -1): run one now, or queue it on the current
  // caret before the next block of the file.
  virtual void dispatchLuaTag(const CScriptBlock& block) = 0;
  virtual void enqueueLuaTag(const CScriptBlock& block) = 0;
  // A scenario expression's value as text ("" when it cannot be evaluated).
  virtual std::string evaluateExpression(const std::string& expression) = 0;
  // The next number 0 to 65535 of the engine's random-number generator.
  virtual int32_t nextRandom() = 0;

  // The interpreter's status, read and set without side effects.
  virtual int32_t getScriptStatus() = 0;
  virtual void setScriptStatus(int32_t status) = 0;
  // The call stack from the oldest frame, then the current position: file
  // and block index of each.
  virtual std::vector<std::pair<std::string, int32_t>> getScriptStack() = 0;
  // Moves the current caret to another file and/or block index (null:
  // unchanged). A file not loaded yet is loaded first. True on failure
  // (the file cannot be loaded), with nothing changed.
  [[nodiscard]] virtual bool setScriptPosition(const std::string* file, const int32_t* index) = 0;
  // A block of a loaded file; null when the file is not loaded or the
  // index is outside it.
  virtual std::optional<CScriptBlock> findScriptBlock(const std::string& file, int32_t index) = 0;
  // Debug skipping in the current file: the index of the first block with
  // the source line, or of the label; -1 when there is none.
  virtual int32_t findBlockOfLine(int32_t line) = 0;
  virtual int32_t findBlockOfLabel(const std::string& label) = 0;
  // Runs the script to a block index of the current file (0: no skip).
  virtual void setDebugSkipTarget(int32_t index) = 0;

  // Input of this frame. Codes are the engine's key codes 0 to 319.
  enum KEY_QUERY : int { KEY_PUSH, KEY_DOWN, KEY_DOWN_EDGE, KEY_UP_EDGE, KEY_DECIDE };
  virtual bool queryKey(KEY_QUERY query, int32_t code) = 0;
  // Pattern -1 lifts a key's override, any other value forces the key's
  // answers until the next poll; code -1 means every code.
  virtual void overrideKey(int32_t code, int32_t pattern) = 0;
  virtual void getMousePoint(int32_t& x, int32_t& y) = 0;
  // The fingers down, by touch id, in window pixels, with the mapping of
  // window pixels to game pixels: game = (window - offset) x scale.
  // The fingers on the screen by id, in game pixels.
  struct TouchPoints {
    std::map<int32_t, std::pair<int32_t, int32_t>> points;
  };
  virtual TouchPoints getTouchPoints() = 0;
};
