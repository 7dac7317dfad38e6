// How a slot's fields are written and read: every field is one row of the
// table in orvenda_slot_fields.cpp (its number, its name and one function),
// and that one function both writes the field and reads it back.
//
// A slot goes through the table three times, each time with a CSlotSync of
// another pass:
//   write   each field's value goes into the stream under its number;
//   stage   what the slot holds is read into the staging object, and the
//           running game is not touched, so that a damaged slot (or one the
//           load's checks refuse) leaves the game as it was;
//   commit  once the whole slot read cleanly and passed the checks, and
//           boot has reset the game, the staged values are given to it.
// A field the slot lacks stays unstaged and keeps what boot gave it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/serializer.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_key_config.h"
#include "savedata/save_data.h"

class CSlotSync;

// One row of the slot's field table.
struct CSlotField {
  int32_t number;
  const char* name;
  void (*sync)(CSlotSync& sync);
};

// The fields in writing order (the untagged form is read in this order).
std::span<const CSlotField> slotFields();

// What a slot replays: one row per kind of record the save data keeps (the
// table of orvenda_slot_records.cpp), read by every step of a load that
// looks at records. The files a record's tag opens are its tag row's
// `files` (pictures among them where the row is kSizedPictures); a font
// state opens its faces.
struct CSlotRecordKind {
  // Called with each tag and what it belongs to (a message layer, a
  // layer's path, a sound's id; "" for the one tune); true stops the walk.
  using TagVisit = std::function<bool(const std::string& owner, const CScriptBlock& tag)>;
  using FontVisit = std::function<void(const CFontProperty& font)>;

  const char* name;
  // Every tag the kind holds, in replay order; true when a visit stopped.
  bool (*eachTag)(const CSaveRecords& records, const TagVisit& visit);
  // Every font state the kind holds.
  void (*eachFont)(const CSaveRecords& records, const FontVisit& visit);
  // Rebuilds the game's part of it from the records the game now holds;
  // null for records that wait for the next page.
  void (*replay)(COrvenda& engine);
};

// The kinds in the order a load replays them.
std::span<const CSlotRecordKind> slotRecordKinds();

// Every field of a slot that the engine keeps, as read. The load's checks
// read the staged values before anything changes, by these names.
class COrvenda::CSlotStaging final : public ISlotStaging {
 public:
  using TweenLists = std::map<std::string, std::vector<CTextLayer::CTweenInfo>>;

  explicit CSlotStaging(COrvenda& engine) : engine(engine) {}

  // Walks the table in the staging pass.
  void read(CSerializer& reader) override;
  bool hasPosition() const override { return caret.has_value(); }
  CSaveRecords& stagedRecords() override { return records; }

  // The staged value of a field that no check reads by name, kept under
  // the field's number: a new field needs no member here.
  template <class T>
  std::optional<T>& stashed(int32_t field) {
    std::unique_ptr<CStashed>& held = stash[field];
    auto* value = dynamic_cast<CStashedValue<T>*>(held.get());
    if (!value) {
      auto made = std::make_unique<CStashedValue<T>>();
      value = made.get();
      held = std::move(made);
    }
    return value->value;
  }

  std::optional<bool> autoModeAllowed, autoMode;
  std::optional<std::map<std::string, CIconInfo>> autoModeIcons;
  std::optional<bool> skipAllowed, commandSkip, controlSkip;
  std::optional<std::vector<std::string>> macroFiles;
  std::optional<bool> alreadyReadTracking;
  std::optional<CCaret> caret;
  std::optional<std::deque<CCaret>> callStack;
  std::optional<bool> rclickEnabled;
  std::optional<std::string> rclickFile;
  std::optional<bool> inRclick;
  std::optional<int32_t> rclickDepth, autosaveMode, debugMode, debugLevel;
  std::optional<bool> autoModeStopByClick, autoModeStopByStop;
  std::optional<std::vector<std::string>> autoModeSyncSe;
  std::optional<bool> skipUnread;
  std::optional<std::string> avoidFile;
  std::optional<int32_t> avoidWindowButton;
  std::optional<std::string> messageLayer;
  std::optional<std::deque<std::string>> messageLayerStack;
  std::optional<CFontProperty> defaultFont;
  std::array<std::optional<TweenLists>, 4> textTweenLists;
  std::optional<bool> hideEnabled;
  std::optional<std::set<std::string>> hideLayers;
  std::optional<std::string> backlogLayer;
  std::optional<bool> backlogWrite, backlogIncludeFont, backlogEnabled;
  std::optional<std::set<std::string>> backlogHiddenLayers;
  std::optional<std::map<std::string, CIconInfo>> backlogIcons;
  std::optional<std::map<std::string, CGlyphInfo>> glyphs;
  std::optional<int32_t> mouseHideDelay;
  std::optional<std::map<int32_t, CScriptBlock>> pushHandlers, repeatPushHandlers;
  std::array<std::optional<CScriptBlock>, EVENT_SLOT_COUNT> eventBlocks;
  std::array<std::optional<std::string>, LUA_HANDLER_COUNT> luaHandlers;
  // Read whole, as the records are handed to the rebuild.
  CSaveRecords records;
  std::shared_ptr<COrvendaKeyConfig> keyConfig;
  std::shared_ptr<COrvendaVariables> variables;
  std::optional<std::vector<std::string>> placedMessageLayers;
  std::shared_ptr<CBackLog> backLog;

 private:
  struct CStashed {
    virtual ~CStashed() = default;
  };
  template <class T>
  struct CStashedValue final : CStashed {
    std::optional<T> value;
  };

  COrvenda& engine;
  std::map<int32_t, std::unique_ptr<CStashed>> stash;
};

// One pass over a slot's fields; see the top of this file.
class CSlotSync {
 public:
  enum class Pass { WRITE, STAGE, COMMIT };

  // `stream` is the writer or the reader (none for a commit); `withBacklog`
  // is the save's.
  CSlotSync(Pass pass, COrvenda& engine, COrvenda::CSlotStaging& staging, CSerializer* stream,
            bool withBacklog = false)
      : pass_(pass), engine_(engine), staging_(staging), stream_(stream), withBacklog_(withBacklog) {}

  // Runs each row's function in table order.
  void syncFields(std::span<const CSlotField> fields = slotFields());

  bool writing() const { return pass_ == Pass::WRITE; }
  bool staging() const { return pass_ == Pass::STAGE; }
  COrvenda& engine() { return engine_; }
  COrvenda::CSlotStaging& staged() { return staging_; }
  // The writer or reader of this pass.
  CSerializer& stream() { return *stream_; }
  // The save asked for the backlog.
  bool withBacklog() const { return withBacklog_; }

  // A value the engine keeps: written from `live`; staged into `staged`
  // (a field the slot lacks or holds damaged leaves it empty; an object
  // is read over `preset`, so that what the slot's object lacks keeps
  // the preset's); committed into `live`. True when the commit gave
  // `live` a staged value.
  template <class T>
  bool sync(T& live, std::optional<T>& staged, const T& preset = T{}) {
    if (writing()) {
      write(live);
    } else if (staging()) {
      stage(staged, preset);
    } else if (staged) {
      live = std::move(*staged);
      return true;
    }
    return false;
  }
  // The same with the staged value kept under the field's number.
  template <class T>
  bool sync(T& live) {
    if (writing()) {
      write(live);
      return false;
    }
    return sync(live, staging_.stashed<T>(field_));
  }

  // The field's value under its number, coded by its type: bools as
  // bytes, 32-bit integers as ints, then strings, objects and containers.
  template <class T>
  void write(const T& value) {
    CSerializer& writer = *stream_;
    if constexpr (std::is_same_v<T, bool>)
      writer.writeByte(value, field_);
    else if constexpr (std::is_integral_v<T>)
      writer.writeInt(value, field_);
    else if constexpr (std::is_same_v<T, std::string>)
      writer.writeString(value, field_);
    else if constexpr (std::is_base_of_v<ISerializable, T>)
      writer.writeObject(value, field_);
    else
      writer.writeContainer(value, field_);
  }

  // Reads the field into `value`. True when the slot lacks it or holds it
  // damaged (the reader counts the damage).
  template <class T>
  bool read(T& value) {
    CSerializer& reader = *stream_;
    if constexpr (std::is_same_v<T, bool>)
      return reader.readByte(value, field_);
    else if constexpr (std::is_integral_v<T>)
      return reader.readInt(value, field_);
    else if constexpr (std::is_same_v<T, std::string>)
      return reader.readString(value, field_);
    else if constexpr (std::is_base_of_v<ISerializable, T>)
      return reader.readObject(value, field_);
    else
      return reader.readContainer(value, field_);
  }

  // Reads the field over `preset` into `staged`, which stays empty when
  // the read fails.
  template <class T>
  void stage(std::optional<T>& staged, const T& preset = T{}) {
    T value = preset;
    if (!read(value)) staged = std::move(value);
  }

 private:
  Pass pass_;
  COrvenda& engine_;
  COrvenda::CSlotStaging& staging_;
  CSerializer* stream_;
  bool withBacklog_;
  int32_t field_ = 0;
};
