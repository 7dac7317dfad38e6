// What the save data needs of the engine that owns it. The interpreter keeps
// the game's variables, the already-read block sets and the Lua handlers;
// the save data reaches them only through this interface, so it never looks
// up at the interpreter's own headers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>

class CSerializer;

class ISaveHost {
 public:
  virtual ~ISaveHost() = default;

  // False while the engine has no variable store yet (nothing is saved or
  // loaded then).
  virtual bool hasSaveVariables() const = 0;
  // A "g." variable changed since the global files were last written.
  virtual bool isGlobalsDirty() const = 0;
  virtual void setGlobalsDirty(bool dirty) = 0;
  // Writes every variable whose name begins with `prefix` as one string map
  // under the field tag.
  virtual void serializeVariablesByPrefix(CSerializer& serializer, const std::string& prefix, int32_t field) = 0;
  // Sets each variable of the string map under the field tag; others stay.
  virtual void deserializeVariables(CSerializer& serializer, int32_t field) = 0;

  // File name to the indices of its blocks that the player has read.
  virtual std::map<std::string, std::unordered_set<int32_t>>& getReadBlocks() = 0;

  // The script's Lua onSave and onLoad handlers, with the file's name.
  virtual void onSaving(const std::string& file) = 0;
  virtual void onLoaded(const std::string& file) = 0;
  // A save file could not be written, or a damaged one was moved aside: the
  // engine logs the line, UTF-8 (the save data also writes it to standard
  // error).
  virtual void reportSaveProblem(const std::string& message) { (void)message; }
};
