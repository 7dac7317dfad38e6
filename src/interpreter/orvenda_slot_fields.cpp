// The fields of a save slot, in the order they are written: each field's
// number, its name and the one function that writes it, stages it and
// commits it (see orvenda_slot_sync.h for the passes). The order of the
// rows is the order of the bytes: a row never moves.
//
// To add a field: give it kNextFreeField and raise that by one, add its row
// at the end of the table (rows commit in table order, so a field whose
// commit reads another field's value comes after it), and write its
// function beside the field's own code, declared above the table.
// `sync.sync(value)` is all a plain value needs: what the slot holds for it
// waits under the field's number until the commit. A field whose value a
// check of the load must see before anything changes (a script name, a tag
// that will run) gets a member in CSlotStaging instead, read by its check
// in orvenda_slot.cpp. A record of the save data (CSaveRecords) is saved by
// the field of its own name, RECORD_FIELD(number, record), and a record
// without one does not build. The slot test names every field in its order
// (EveryFieldIsWrittenUnderItsNumberInItsPlace): a new one is a line there.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "graphics/stage.h"
#include "interpreter/orvenda_slot_sync.h"

namespace {

using Staging = COrvenda::CSlotStaging;
using CCaret = COrvenda::CCaret;

// A member of the engine, staged into the staging's member of that name.
template <auto Live, auto Staged>
void engineField(CSlotSync& sync) {
  sync.sync(sync.engine().*Live, sync.staged().*Staged);
}

// One element of an array the engine keeps.
template <auto Live, auto Staged, size_t I>
void engineElement(CSlotSync& sync) {
  sync.sync((sync.engine().*Live)[I], (sync.staged().*Staged)[I]);
}

// The event handler tags, by the engine's event slot.
template <size_t I>
constexpr void (*eventField)(CSlotSync&) = engineElement<&COrvenda::eventBlocks, &Staging::eventBlocks, I>;

// The text tweens of the message layers: in, out, show and hide.
template <size_t I>
constexpr void (*textTweenField)(CSlotSync&) =
    engineElement<&COrvenda::textTweenLists, &Staging::textTweenLists, I>;

// A Lua handler name from a slot may only name a Lua function the game
// defined: it is marked as the slot's until the game's scripts set it again.
template <COrvenda::LUA_HANDLER Which>
void luaHandlerField(CSlotSync& sync) {
  COrvenda& engine = sync.engine();
  if (sync.sync(engine.luaHandlers[Which], sync.staged().luaHandlers[Which]))
    engine.luaHandlerFromSlot[Which] = !engine.luaHandlers[Which].empty();
}

// A record of the save data, read into the staging's copy of the records;
// the rebuild takes them whole.
template <auto Record>
void recordField(CSlotSync& sync) {
  if (sync.writing())
    sync.write(static_cast<const CSaveRecords&>(*sync.engine().saveData).*Record);
  else if (sync.staging())
    (void)sync.read(sync.staged().records.*Record);  // damage is counted by the reader
}

// Reads what `from` holds into `into` as a load would, so that `into`
// keeps whatever its own reader keeps.
void readInto(const ISerializable& from, ISerializable& into) {
  CSerializer copy;
  copy.setUntagged(true);
  from.serialize(copy);
  CSerializer reader;
  reader.setUntagged(true);
  reader.beginRead(copy.toMemory(), CSerializer::kModeCurrent);
  into.deserialize(reader);
}

// The statuses of a screen, a dialog or a request that a loaded game does
// not have (hidden windows, backlog, film, HTTP, dialog), and the load and
// the exit themselves. The others come back as saved: the plain ones, and
// those only the game's Lua writes, in which the game parks itself. A
// number that is no status at all came from a damaged or crafted slot,
// not from the game: it comes back running too.
bool isEngineOwnedStatus(int32_t status) {
  return (status >= COrvenda::HIDE && status <= COrvenda::DIALOG) || status == COrvenda::LOADING ||
         status == COrvenda::EXIT || status < COrvenda::RUN || status > COrvenda::EXIT;
}

// The block a place stands on, or an empty one when it stands past its
// file's end; and when that block is a branch's closing jump, the tag in
// front of it, by which the place is known again.
void rememberBlock(const COrvenda& engine, CCaret& place) {
  const COrvenda::ScriptBlocks* blocks = engine.findScript(place.file);
  place.tagBeforeJump.reset();
  if (blocks && place.index >= 0 && static_cast<size_t>(place.index) < blocks->size()) {
    const size_t index = static_cast<size_t>(place.index);
    blocks->copyTo(index, place.block);
    if (index > 0 && place.block.name == COrvenda::kJumpName) blocks->copyTo(index - 1, place.tagBeforeJump.emplace());
  } else {
    place.block = CScriptBlock();
  }
}

void syncCaret(CSlotSync& sync) {
  COrvenda& engine = sync.engine();
  // Boot puts the caret at the start of the boot script; a caret the slot
  // holds without a file or index keeps that part.
  CCaret preset;
  if (sync.staging()) preset = CCaret(CDynamicVariables::getInstance()->getString("ini.Boot"), 0);
  // The position remembers the block it stands on, as each frame does, so
  // that a load can find it again in a script edited since.
  if (sync.writing()) {
    rememberBlock(engine, engine.caret);
    engine.caret.blockRecorded = true;
  }
  if (!sync.sync(engine.caret, sync.staged().caret, preset)) return;
  // A loaded game has none of the screens, dialogs or requests of the
  // engine's own statuses: it comes back running instead.
  if (isEngineOwnedStatus(engine.caret.status)) engine.caret.status = COrvenda::RUN;
  if (isEngineOwnedStatus(engine.caret.previousStatus)) engine.caret.previousStatus = COrvenda::RUN;
}

void syncCallStack(CSlotSync& sync) {
  COrvenda& engine = sync.engine();
  // Each frame remembers the block it returns to, so that a load can find
  // it again in a script edited since.
  if (sync.writing()) {
    for (CCaret& frame : engine.callStack) rememberBlock(engine, frame);
  }
  sync.sync(engine.callStack, sync.staged().callStack);
}

void syncLayerTags(CSlotSync& sync) {
  COrvenda& engine = sync.engine();
  // The backlog's page view comes back scrolled where it stands now.
  if (sync.writing() && engine.backLog) {
    const CBackLog& backLog = *engine.backLog;
    for (auto& [name, tags] : engine.saveData->layerTags) {
      for (CScriptBlock& tag : tags) {
        if (tag.name != "backloglayer") continue;
        // A view loaded but not yet laid out still holds where it was
        // scrolled: a save at once keeps that.
        const std::optional<int> pending = backLog.getPendingScroll();
        if (backLog.getDisplayedPageMin() >= 0)
          tag.attributes.set("scroll", std::to_string(backLog.getY()));
        else if (pending)
          tag.attributes.set("scroll", std::to_string(*pending));
        else
          tag.attributes.erase("scroll");
      }
    }
  }
  recordField<&CSaveRecords::layerTags>(sync);
}

// Written only while a tune is remembered, so an untagged reader reads it
// only after a true flag; tagged, a stream that has it is read either way
// and the flag decides whether it plays.
void syncMusicTag(CSlotSync& sync) {
  if (sync.writing()) {
    const CSaveRecords& live = *sync.engine().saveData;
    if (live.hasMusicTag) sync.write(live.musicTag);
  } else if (sync.staging()) {
    CSaveRecords& staged = sync.staged().records;
    if (staged.hasMusicTag || !sync.stream().isUntagged()) (void)sync.read(staged.musicTag);
  }
}

// A new object after a load: a slot without one gets the default keys.
void syncKeyConfig(CSlotSync& sync) {
  COrvenda& engine = sync.engine();
  std::shared_ptr<COrvenda::COrvendaKeyConfig>& staged = sync.staged().keyConfig;
  if (sync.writing()) {
    if (engine.keyConfig)
      sync.write(*engine.keyConfig);
    else
      sync.write(COrvenda::COrvendaKeyConfig());
  } else if (sync.staging()) {
    auto config = std::make_shared<COrvenda::COrvendaKeyConfig>();
    if (!sync.read(*config)) staged = std::move(config);
  } else {
    engine.keyConfig = staged ? staged : std::make_shared<COrvenda::COrvendaKeyConfig>();
  }
}

// The variables keep their object (the "g." and "s." values stay) with the
// slot's read in.
void syncVariables(CSlotSync& sync) {
  COrvenda& engine = sync.engine();
  std::shared_ptr<COrvendaVariables>& staged = sync.staged().variables;
  if (sync.writing()) {
    sync.write(*engine.variables);
  } else if (sync.staging()) {
    // The whole record is later read into the game's store, so a field the
    // slot lacks must arrive as the store has it: the quote characters (the
    // apostrophe every script's string literals need) and the charset, which
    // boot leaves as they are.
    auto values = std::make_shared<COrvendaVariables>();
    values->setCharset(engine.variables->getCharset());
    for (char quote : engine.variables->getQuoteCharacters()) values->addQuoteCharacter(quote);
    if (!sync.read(*values)) staged = std::move(values);
  } else if (staged) {
    readInto(*staged, *engine.variables);
  }
}

// The message layers placed in the layer tree; the rebuild places them
// again.
void syncPlacedMessageLayers(CSlotSync& sync) {
  COrvenda& engine = sync.engine();
  if (sync.writing()) {
    std::vector<std::string> placed;
    if (engine.stage) {
      for (const auto& [name, record] : engine.stage->getMessageLayers()) {
        if (record.inTree) placed.push_back(name);
      }
    }
    sync.write(placed);
  } else if (sync.staging()) {
    sync.stage(sync.staged().placedMessageLayers);
  }
}

void syncBackLog(CSlotSync& sync) {
  COrvenda& engine = sync.engine();
  std::shared_ptr<CBackLog>& staged = sync.staged().backLog;
  if (sync.writing()) {
    // Only when the save asks for it; the untagged reader cannot tell
    // whether it is there: it always is.
    if (!sync.withBacklog() && !sync.stream().isUntagged()) return;
    if (engine.backLog)
      sync.write(*engine.backLog);
    else
      sync.write(CBackLog(nullptr));
  } else if (sync.staging()) {
    // Read apart from the engine; the backlog the game gets is made after
    // boot, so that its pages look like the rebuilt message layer.
    auto log = std::make_shared<CBackLog>(nullptr);
    if (!sync.read(*log)) staged = std::move(log);
  } else {
    // A slot without a backlog leaves an empty one.
    engine.backLog = std::make_shared<CBackLog>(&engine);
    if (staged) readInto(*staged, *engine.backLog);
  }
}

}  // namespace

// A record of the save data saved as it stands, under its own name.
#define RECORD_FIELD(number, record) \
  { number, #record, recordField<&CSaveRecords::record> }

// The table. The untagged form (the end of a debug skip) has no numbers:
// it is read in this order.
constexpr CSlotField kFields[] = {
    {1, "autoModeAllowed", engineField<&COrvenda::autoModeAllowed, &Staging::autoModeAllowed>},
    {72, "autoMode", engineField<&COrvenda::autoMode, &Staging::autoMode>},
    {19, "autoModeIcons", engineField<&COrvenda::autoModeIcons, &Staging::autoModeIcons>},
    {2, "skipAllowed", engineField<&COrvenda::skipAllowed, &Staging::skipAllowed>},
    {73, "commandSkip", engineField<&COrvenda::commandSkip, &Staging::commandSkip>},
    {74, "controlSkip", engineField<&COrvenda::controlSkip, &Staging::controlSkip>},
    {36, "macroFiles", engineField<&COrvenda::macroFiles, &Staging::macroFiles>},
    {71, "alreadyReadTracking", engineField<&COrvenda::alreadyReadTracking, &Staging::alreadyReadTracking>},
    {3, "caret", syncCaret},
    {4, "callStack", syncCallStack},
    {6, "rclickEnabled", engineField<&COrvenda::rclickEnabled, &Staging::rclickEnabled>},
    {51, "rclickFile", engineField<&COrvenda::rclickFile, &Staging::rclickFile>},
    {7, "inRclick", engineField<&COrvenda::inRclick, &Staging::inRclick>},
    {8, "rclickDepth", engineField<&COrvenda::rclickDepth, &Staging::rclickDepth>},
    {5, "autosaveMode", engineField<&COrvenda::autosaveMode, &Staging::autosaveMode>},
    {9, "debugMode", engineField<&COrvenda::debugMode, &Staging::debugMode>},
    {39, "debugLevel", engineField<&COrvenda::debugLevel, &Staging::debugLevel>},
    {57, "autoModeStopByClick", engineField<&COrvenda::autoModeStopByClick, &Staging::autoModeStopByClick>},
    {58, "autoModeStopByStop", engineField<&COrvenda::autoModeStopByStop, &Staging::autoModeStopByStop>},
    {35, "autoModeSyncSe", engineField<&COrvenda::autoModeSyncSe, &Staging::autoModeSyncSe>},
    {68, "skipUnread", engineField<&COrvenda::skipUnread, &Staging::skipUnread>},
    {81, "avoidFile", engineField<&COrvenda::avoidFile, &Staging::avoidFile>},
    {82, "avoidWindowButton", engineField<&COrvenda::avoidWindowButton, &Staging::avoidWindowButton>},
    {11, "messageLayer", engineField<&COrvenda::messageLayer, &Staging::messageLayer>},
    {12, "messageLayerStack", engineField<&COrvenda::messageLayerStack, &Staging::messageLayerStack>},
    {63, "defaultFont", engineField<&COrvenda::defaultFont, &Staging::defaultFont>},
    {13, "textTweensIn", textTweenField<0>},
    {14, "textTweensOut", textTweenField<1>},
    {59, "textTweensShow", textTweenField<2>},
    {60, "textTweensHide", textTweenField<3>},
    {15, "hideEnabled", engineField<&COrvenda::hideEnabled, &Staging::hideEnabled>},
    {16, "hideLayers", engineField<&COrvenda::hideLayers, &Staging::hideLayers>},
    {62, "backlogLayer", engineField<&COrvenda::backlogLayer, &Staging::backlogLayer>},
    {52, "backlogWrite", engineField<&COrvenda::backlogWrite, &Staging::backlogWrite>},
    {61, "backlogIncludeFont", engineField<&COrvenda::backlogIncludeFont, &Staging::backlogIncludeFont>},
    {17, "backlogEnabled", engineField<&COrvenda::backlogEnabled, &Staging::backlogEnabled>},
    {37, "backlogHiddenLayers", engineField<&COrvenda::backlogHiddenLayers, &Staging::backlogHiddenLayers>},
    {20, "backlogIcons", engineField<&COrvenda::backlogIcons, &Staging::backlogIcons>},
    {18, "glyphs", engineField<&COrvenda::glyphs, &Staging::glyphs>},
    {79, "mouseHideDelay", engineField<&COrvenda::mouseHideDelay, &Staging::mouseHideDelay>},
    {56, "pushHandlers", engineField<&COrvenda::pushHandlers, &Staging::pushHandlers>},
    {78, "repeatPushHandlers", engineField<&COrvenda::repeatPushHandlers, &Staging::repeatPushHandlers>},
    {40, "eventAutomodeIn", eventField<COrvenda::EVENT_AUTOMODE_IN>},
    {41, "eventAutomodeOut", eventField<COrvenda::EVENT_AUTOMODE_OUT>},
    {42, "eventCommandSkipIn", eventField<COrvenda::EVENT_COMMANDSKIP_IN>},
    {43, "eventCommandSkipOut", eventField<COrvenda::EVENT_COMMANDSKIP_OUT>},
    {44, "eventControlSkipIn", eventField<COrvenda::EVENT_CONTROLSKIP_IN>},
    {45, "eventControlSkipOut", eventField<COrvenda::EVENT_CONTROLSKIP_OUT>},
    {46, "eventHideIn", eventField<COrvenda::EVENT_HIDE_IN>},
    {47, "eventHideOut", eventField<COrvenda::EVENT_HIDE_OUT>},
    {48, "eventBacklogIn", eventField<COrvenda::EVENT_BACKLOG_IN>},
    {49, "eventBacklogOut", eventField<COrvenda::EVENT_BACKLOG_OUT>},
    {77, "eventWindowButton", eventField<COrvenda::EVENT_WINDOW_BUTTON>},
    {33, "eventDirchg", eventField<COrvenda::EVENT_DIRCHG>},
    {34, "luaOnEnterFrame", luaHandlerField<COrvenda::LUA_ON_ENTER_FRAME>},
    {38, "luaOnClickWaitIn", luaHandlerField<COrvenda::LUA_ON_CLICK_WAIT_IN>},
    {50, "luaOnClickWaitOut", luaHandlerField<COrvenda::LUA_ON_CLICK_WAIT_OUT>},
    {69, "luaOnSave", luaHandlerField<COrvenda::LUA_ON_SAVE>},
    {70, "luaOnLoad", luaHandlerField<COrvenda::LUA_ON_LOAD>},
    {80, "luaOnDebugSkipOut", luaHandlerField<COrvenda::LUA_ON_DEBUG_SKIP_OUT>},
    RECORD_FIELD(24, textTagHistory),
    RECORD_FIELD(25, pageFontStacks),
    RECORD_FIELD(66, pageProhibit),
    RECORD_FIELD(67, prohibit),
    RECORD_FIELD(75, pageIndent),
    RECORD_FIELD(76, indent),
    {26, "layerTags", syncLayerTags},
    RECORD_FIELD(53, loopingSounds),
    RECORD_FIELD(28, hasMusicTag),
    {29, "musicTag", syncMusicTag},
    {65, "keyConfig", syncKeyConfig},
    {30, "variables", syncVariables},
    {64, "placedMessageLayers", syncPlacedMessageLayers},
    {31, "backLog", syncBackLog},
};

#undef RECORD_FIELD

namespace {

// Numbers from here up are free: the next field takes this one.
constexpr int32_t kNextFreeField = 83;
// Numbers below it that no field uses: gaps in the numbering of the
// format's own fields. Slots from another writer of the format may hold
// something there, with a meaning we do not know, so no field of ours
// takes one. (0 is the serializer's "no tag".)
constexpr int32_t kReservedFields[] = {10, 21, 22, 23, 27, 32, 54, 55};

constexpr int usesOf(int32_t number) {
  int uses = 0;
  for (const CSlotField& field : kFields) uses += field.number == number;
  return uses;
}

constexpr bool isReserved(int32_t number) {
  for (int32_t reserved : kReservedFields) {
    if (reserved == number) return true;
  }
  return false;
}

constexpr bool numbersAreDistinctAndFree() {
  for (const CSlotField& field : kFields) {
    if (field.number <= 0 || field.number >= kNextFreeField || usesOf(field.number) != 1 ||
        isReserved(field.number))
      return false;
  }
  return true;
}

// Below kNextFreeField every number is a field's or reserved.
constexpr bool numbersBelowTheFreeOnesAreAccountedFor() {
  for (int32_t number = 1; number < kNextFreeField; ++number) {
    if ((usesOf(number) == 1) == isReserved(number)) return false;
  }
  return true;
}

constexpr size_t fieldsNamed(std::string_view name) {
  size_t fields = 0;
  for (const CSlotField& field : kFields) fields += name == field.name;
  return fields;
}

constexpr bool namesAreDistinct() {
  for (const CSlotField& field : kFields) {
    if (fieldsNamed(field.name) != 1) return false;
  }
  return true;
}

// Every record of the save data is saved by the field of its name, and a
// load finds it there for the kind of the same name (orvenda_slot_records.cpp).
constexpr bool everyRecordHasItsField() {
  for (std::string_view record : kSaveRecordNames) {
    if (fieldsNamed(record) != 1) return false;
  }
  return true;
}

static_assert(namesAreDistinct(), "two slot fields have one name");
static_assert(everyRecordHasItsField(), "a record of CSaveRecords has no field of its name in kFields");
static_assert(numbersAreDistinctAndFree(),
              "a slot field number is used twice, reserved, not above 0, or not below kNextFreeField");
static_assert(numbersBelowTheFreeOnesAreAccountedFor(),
              "a number below kNextFreeField is neither a field's nor reserved");

}  // namespace

std::span<const CSlotField> slotFields() { return kFields; }

void CSlotSync::syncFields(std::span<const CSlotField> fields) {
  for (const CSlotField& field : fields) {
    field_ = field.number;
    field.sync(*this);
  }
}

void COrvenda::CSlotStaging::read(CSerializer& reader) {
  CSlotSync(CSlotSync::Pass::STAGE, engine, *this, &reader).syncFields();
}
