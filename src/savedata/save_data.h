// The save files and the tags remembered for them.
//
// Every file is a "BOW" file in the save folder (the setting "SaveDataPath"):
//   0  3  "BOW"
//   3  1  type: 'S' slot, 'G' "saveg.dat", 'X' "system.dat"
//   4  4  version, u32 little-endian; 1002 is written
//   8  4  length of the uncompressed payload, u32 (1002 and later only)
//   12 ..  the payload, one zlib stream at level 9
// Versions 1000 and 1001 carry the payload uncompressed from offset 8, 1000
// in the serializer's legacy layout. Every version from 1000 to 1099 reads.
//
// "saveg.dat" holds what all slots of one player share (field 1: the
// already-read block sets, field 2: the "g." variables); "system.dat" the
// "s." variables (field 1). Both are written whenever a save is forced or a
// "g." variable changed, and read once at the first boot.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/script_block.h"
#include "foundation/serializer.h"
#include "platform/native_file.h"
#include "savedata/save_host.h"
#include "text/font_property.h"
#include "text/text_layer.h"

// The tags remembered for rebuilding the screen after a load: per message
// layer the text of the current page and the settings in force when it
// began, per layer the tag that made it and those that changed it, and the
// looping music and sound effects. Maps are ordered by name: a load replays
// them in that order. Each is a field of a slot, written and read with the
// engine's fields (the table of src/interpreter/orvenda_slot_fields.cpp).
//
// A record is a line of ORVENDA_SAVE_RECORDS: its type and its name. The
// slot's field that saves it (orvenda_slot_fields.cpp) and the kind a load
// checks and replays it by (orvenda_slot_records.cpp) are rows under the
// same name, and a record without either, or with two, does not build.
#define ORVENDA_SAVE_RECORDS(RECORD)        \
  RECORD(TagsByOwner, textTagHistory)       \
  RECORD(FontStacksByOwner, pageFontStacks) \
  RECORD(TagByOwner, pageProhibit)          \
  RECORD(TagByOwner, prohibit)              \
  RECORD(TagByOwner, pageIndent)            \
  RECORD(TagByOwner, indent)                \
  RECORD(TagsByOwner, layerTags)            \
  RECORD(TagByOwner, loopingSounds)         \
  RECORD(bool, hasMusicTag)                 \
  RECORD(CScriptBlock, musicTag)

struct CSaveRecords {
  // Per owner (a message layer, a layer's path, a sound's id) its tags, its
  // one tag, or its stack of font states.
  using TagsByOwner = std::map<std::string, std::vector<CScriptBlock>>;
  using TagByOwner = std::map<std::string, CScriptBlock>;
  using FontStacksByOwner = std::map<std::string, std::deque<CFontProperty>>;

#define ORVENDA_DECLARE_SAVE_RECORD(type, name) type name{};
  ORVENDA_SAVE_RECORDS(ORVENDA_DECLARE_SAVE_RECORD)
#undef ORVENDA_DECLARE_SAVE_RECORD
};

// The records' names, in their order.
#define ORVENDA_SAVE_RECORD_NAME(type, name) std::string_view(#name),
inline constexpr std::string_view kSaveRecordNames[] = {ORVENDA_SAVE_RECORDS(ORVENDA_SAVE_RECORD_NAME)};
#undef ORVENDA_SAVE_RECORD_NAME

class CSaveData : public CSaveRecords {
 public:
  static constexpr uint32_t kFileVersion = 1002;
  static constexpr char kTypeSlot = 'S';
  static constexpr char kTypeGlobal = 'G';
  static constexpr char kTypeSystem = 'X';

  // Initial capacities of the writers' byte streams, one per kind of file.
  static constexpr int32_t kInitialSlotSizeHint = 20480;
  static constexpr int32_t kInitialGlobalSizeHint = 2048;
  static constexpr int32_t kInitialSystemSizeHint = 10240;

  static constexpr const char* kGlobalFileName = "saveg.dat";
  static constexpr const char* kSystemFileName = "system.dat";

  // Lets the serializer write and read text-tween steps (the per-layer and
  // backlog lists of [scetween]) wherever they stand in a container. Fields
  // in writing order: 5 param, 8 entire, 4 ease, 3 diff, 7 time, 6 delay,
  // 9 randomdelay, 2 yoyo, 1 out. A field the stream lacks keeps its value.
  class CTweenInfoSerializer : public ISerializerExtension {
   public:
    [[nodiscard]] bool write(CSerializer& serializer, const boost::any& value) override;
    [[nodiscard]] bool read(CSerializer& serializer, boost::any& value) override;
  };

  // `engine` is the interpreter that owns this object; it is not owned.
  // Registers the text-tween step serializer for the whole process.
  explicit CSaveData(ISaveHost* engine);
  virtual ~CSaveData();
  CSaveData(const CSaveData&) = delete;
  CSaveData& operator=(const CSaveData&) = delete;

  // Writes the slot `name` (when not empty), then "saveg.dat" and
  // "system.dat" when `force` is set or a "g." variable changed since they
  // were last written. When another writer changed one of those two files
  // since this engine last read or wrote it, what that writer changed is
  // kept, with this engine's own changes on top (the later one where both
  // changed a variable), and the game takes the merged values over.
  // `withBacklog` belongs to the slot. A file that cannot
  // be written is reported (standard error and the engine's log). While
  // another engine has the save folder (CSaveFolderGate) nothing is written
  // and the globals stay changed. True when a file that was to be written
  // was not.
  virtual bool save(const std::string& name, bool withBacklog, bool force);

  // Reads the save file `name` into the engine; with `saveGlobalsFirst` the
  // global files are written first. Calls the Lua onLoad handler after a
  // successful read. True on failure (the file is missing or not a save
  // file), with nothing changed.
  [[nodiscard]] bool load(const std::string& name, bool saveGlobalsFirst);

  // load for the global files at the first boot. A file that is there but
  // cannot be read is renamed "<name>.damaged-<date>" (and reported) before
  // anything can overwrite it; the game then starts with fresh values.
  void loadAtStart(const std::string& name);

  // Compresses the finished writer into the file `name` of the save folder
  // (sub-folders are made as needed) with the given type byte, then doubles
  // `hint` while it is smaller than the payload. The bytes go to a ".partial"
  // file beside it, pushed to the disk and renamed over the old one. When
  // the file cannot be written an existing file keeps its contents and the
  // failure is reported with the system's reason. Nothing is written while
  // another engine has the save folder. True when the file was not written.
  bool writeFile(const std::string& name, CSerializer& serializer, char type, int32_t& hint);

  // The reading half of `load`: attaches the payload of the file `name` to
  // the fresh `reader` and gives its type byte. True on failure (missing
  // file, not a save file, unknown version, damaged compressed payload).
  [[nodiscard]] bool readFile(const std::string& name, CSerializer& reader, char& type) const;

  // The path of a save file as the file layer takes it: the save folder
  // joined with `name`, or `name` alone when no save folder is set.
  static std::string pathOf(const std::string& name);

  // Forgets every remembered tag (interpreter boot and reset).
  void clearRecords();

  // The slot payload: the engine's settings and positions, the records and
  // the variables; the backlog when `withBacklog` (always in the untagged
  // form, whose reader cannot tell). Call-stack frames get a copy of the
  // block they stand on, so that a load can find it again in an edited
  // script.
  void serializeGameState(CSerializer& writer, bool withBacklog);
  // Reads a slot payload (tagged or untagged) into staging values first;
  // only when all of it read cleanly and the engine accepts its names is
  // the game reset and rebuilt from it. True on failure, with the running
  // game untouched.
  [[nodiscard]] bool applySlot(CSerializer& reader);

  // ---- Remembered layer tags (layerTags, under the tag's "id" text) ----
  // Merges the tag's attributes into the first remembered tag of the same
  // name whose `keys` attributes all exist in both with equal values (no
  // keys: the first of that name); later values win, the entry keeps its
  // name and line. Without a match the tag is appended when `append` is
  // set. A tag without "id" is not remembered.
  void recordLayerTagByKeys(const CScriptBlock& tag, const std::set<std::string>& keys, bool append);
  void recordLayerTag(const CScriptBlock& tag, bool append) { recordLayerTagByKeys(tag, {}, append); }
  // Erases the first remembered tag of `layer` named `tagName` that carries
  // every attribute of `keys` with the value given there (no keys: the first
  // of that name); with `all`, every such tag.
  void removeLayerTagsByKeys(const std::string& layer, const std::string& tagName,
                             const std::map<std::string, std::string>& keys, bool all);
  void removeLayerTags(const std::string& layer, const std::string& tagName, bool all) {
    removeLayerTagsByKeys(layer, tagName, {}, all);
  }

  ISaveHost* engine;
  // Only in memory: a game whose saves keep their size does not regrow the
  // writer's stream on every save.
  int32_t slotSizeHint = kInitialSlotSizeHint;
  int32_t globalSizeHint = kInitialGlobalSizeHint;
  int32_t systemSizeHint = kInitialSystemSizeHint;

 private:
  using VariableTexts = std::map<std::string, std::string>;
  using ReadMarks = std::map<std::string, std::set<int32_t>>;

  // "saveg.dat" and "system.dat"; true when either was not written.
  bool saveGlobals();
  // One of them, named `name`, of `type`, its variables those of `prefix`
  // under `field`; `seen` is the stamp of the file as this engine last read
  // or wrote it (none: there was no file). True when not written.
  bool writeGlobalFile(const char* name, char type, const char* prefix, int32_t field,
                       std::optional<NativeFileStamp>& seen, int32_t& hint);
  // True when the file of that stamp is the global file `fileName` itself.
  bool isGlobalFile(const char* fileName, const NativeFileStamp& read) const;
  // A 'G' or an 'X' file read in; `itself` is the stamp of the file when it
  // was "saveg.dat" or "system.dat" itself, null for a copy under another
  // name, whose values and read marks are the player's own changes.
  void applyGlobals(CSerializer& reader, const NativeFileStamp* itself);
  void applySystem(CSerializer& reader, const NativeFileStamp* itself);
  // Sets the variables of the file's `field` (all of them, as a load always
  // has); those of `prefix` are in step with their file when `inStep`.
  void adoptLoadedVariables(CSerializer& reader, int32_t field, const std::string& prefix, bool inStep);
  // The global file `name` as it is on the disk now: its variables of
  // `prefix` under `field` and, when asked, the read marks (field 1). False
  // when it cannot be read (absent, damaged, of another type).
  bool readGlobalFile(const char* name, char type, const std::string& prefix, int32_t field, VariableTexts& texts,
                      ReadMarks* marks) const;

  std::optional<NativeFileStamp> globalFileSeen_;
  std::optional<NativeFileStamp> systemFileSeen_;
  // A load of a kept copy of "saveg.dat" replaced the read marks since the
  // file was last written: the marks the file holds are not added back.
  bool readMarksReplaced_ = false;
};
