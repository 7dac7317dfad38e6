// What the save data needs of the engine that owns it. The interpreter keeps
// the game's variables, the already-read block sets and the Lua handlers;
// the save data reaches them only through this interface, so it never looks
// up at the interpreter's own headers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

class CSerializer;
struct CSaveRecords;

// A slot as read from the payload, held apart from the running game until
// the whole payload has been read.
class ISlotStaging {
 public:
  virtual ~ISlotStaging() = default;
  // Reads every field of the slot.
  virtual void read(CSerializer& reader) = 0;
  // The records as read, for the rebuild.
  virtual CSaveRecords& stagedRecords() = 0;
  // The slot held the script position. Without it there is no game to go
  // back to: a stream whose tag tables were lost reads as all fields absent.
  virtual bool hasPosition() const = 0;
};

class ISaveHost {
 public:
  virtual ~ISaveHost() = default;

  // False while the engine has no variable store yet (nothing is saved or
  // loaded then).
  virtual bool hasSaveVariables() const = 0;
  // A "g." variable changed since the global files were last written.
  virtual bool isGlobalsDirty() const = 0;
  virtual void setGlobalsDirty(bool dirty) = 0;
  // Writes every variable whose name begins with `prefix` as a map of name
  // to text under `field`, names in byte order.
  virtual void writeVariables(CSerializer& writer, const std::string& prefix, int32_t field) = 0;
  // The variables of a global file read in, the file of `prefix` itself
  // when `inStep`, otherwise a copy under another name whose values count
  // as the player's own changes (the store's takeFileTexts).
  virtual void takeFileVariables(const std::string& prefix, const std::map<std::string, std::string>& values,
                                 bool inStep) = 0;
  // The file of `prefix` as another writer left it at `writtenAt` (the
  // file clock's nanoseconds): the store's mergeFileTexts.
  virtual void mergeFileVariables(const std::string& prefix, const std::map<std::string, std::string>& onDisk,
                                  int64_t writtenAt) = 0;
  // The variables of `prefix` were just written to their file.
  virtual void fileVariablesWritten(const std::string& prefix) = 0;

  // File name to the indices of its blocks that the player has read.
  virtual std::map<std::string, std::unordered_set<int32_t>>& getReadBlocks() = 0;

  // The script's Lua onSave and onLoad handlers, with the file's name.
  virtual void onSaving(const std::string& file) = 0;
  virtual void onLoaded(const std::string& file) = 0;
  // Writes every field of a slot, the records included; the backlog when
  // `withBacklog` (always in the untagged form, whose reader cannot tell).
  virtual void writeSlot(CSerializer& writer, bool withBacklog) = 0;
  // Empty staging values for one slot read.
  virtual std::unique_ptr<ISlotStaging> stageSlot() = 0;
  // Resets the game and rebuilds it from the staged values and records.
  // True when refused (a name in the slot points outside the game), and
  // then nothing changed.
  [[nodiscard]] virtual bool restoreSlot(ISlotStaging& staged, CSaveRecords&& records) = 0;

  // A save file could not be written, or a damaged one was moved aside: a
  // line of the table of messages, UTF-8. The engine tells it as a mistake
  // (standard error and its log); a host that does not writes it to
  // standard error.
  virtual void reportSaveProblem(const std::string& message);
};
