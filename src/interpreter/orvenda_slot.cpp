// The engine's part of a save slot: its fields around the remembered tags,
// the staging of a slot being read, and the rebuild of the game from it.
//
// A slot is shared between players and fetched from servers, so loading one
// never reaches outside the game: script and file names that leave the game
// folder refuse the whole slot; a replay may only hold the tags the records
// remember, a handler only those and the game's own moves and macros, and
// every Lua name a slot brings may only call a function the game defined.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "interpreter/orvenda.h"
#include "interpreter/orvenda_key_config.h"
#include "foundation/dynamic_variables.h"
#include "foundation/int32.h"
#include "graphics/picture_budget.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "lua/lua.h"
#include "platform/native_path.h"
#include "platform/native_process.h"

namespace {

using CCaret = COrvenda::CCaret;
using TweenLists = std::map<std::string, std::vector<CTextLayer::CTweenInfo>>;

// The event slots in their order, and the Lua handlers in theirs.
constexpr std::array<int, COrvenda::EVENT_SLOT_COUNT> kEventFields = {40, 41, 42, 43, 44, 45,
                                                                      46, 47, 48, 49, 77, 33};
constexpr std::array<int, COrvenda::LUA_HANDLER_COUNT> kLuaFields = {34, 38, 50, 69, 70, 80};
// In, out, show and hide; a load ends each page with its show or hide.
constexpr std::array<int, 4> kTextTweenFields = {13, 14, 59, 60};
constexpr size_t kShowTextTweens = 2;
constexpr size_t kHideTextTweens = 3;

using CTagRow = COrvenda::CTagRow;

// Whether the tag (its row; null for a name the engine lacks) is one the
// save records remember: the text of a page, its fonts and line breaking;
// the tags that create, change, move and bind events to layers; the music
// and the looping sounds. A replay holding any other tag was made by hand.
bool isRemembered(const CTagRow* row) { return row && row->has(CTagRow::kRemembered); }

// What an event handler or a queued tag brought by a slot may run: the
// remembered tags, those whose row allows it, and the game's macros (every
// name the engine lacks).
bool runsFromSlotHandlers(const CTagRow* row) {
  return !row || isRemembered(row) || row->has(CTagRow::kRunFromSlotHandlers);
}

// Tags whose "file" and "label" name a place in the game's scripts: those
// whose row says so, and any tag with a "label" or a "handler". Event
// handlers are the "seton" tags; a slot's handler of that kind that the
// engine lacks is held to its place as well.
bool namesScriptPlace(const CTagRow* row, const CScriptBlock& tag) {
  if (tag.attributes.contains("label") || tag.attributes.contains("handler")) return true;
  return row ? row->has(CTagRow::kNamesScriptPlace) : tag.name.rfind("seton", 0) == 0;
}

// A value read from the variables when the tag runs: a slot brings those
// too, so a name that comes from one cannot be checked here.
bool readsVariable(const std::string& value) { return !value.empty() && value[0] == '$'; }

// Calls `visit` with each file name the tag carries besides the script
// places above (the attributes its row and the row of the tag its "handler"
// runs name: pictures, masks and rule pictures, music, sounds and voices,
// films and font faces, since a face may be a font file of the game), until
// a call returns true; the value visited then, or null.
template <class Visit>
const std::string* findFileName(const COrvenda& engine, const CScriptBlock& tag, Visit&& visit) {
  for (const std::string* name : {&tag.name, &tag.attributes.get("handler")}) {
    const CTagRow* row = engine.findTagRow(*name);
    if (!row) continue;
    for (const char* key : row->files) {
      auto value = tag.attributes.find(key);
      if (value != tag.attributes.end() && visit(value->second)) return &value->second;
    }
  }
  return nullptr;
}

void addFontFiles(const CFontProperty& font, std::vector<std::string>& names) {
  names.push_back(font.get().face);
  names.push_back(font.get().rubyface);
}

bool isAbsoluteName(const std::string& name) {
  return !name.empty() && (name[0] == '\\' || name[0] == '/' || (name.size() >= 2 && name[1] == ':'));
}

bool climbsWithDotDot(const std::string& name) {
  for (const std::string& part : splitEngineName(name, getFileNameCharsetKind())) {
    if (part == "..") return true;
  }
  return false;
}

// A script or file name from a slot leaves the game when it climbs with
// ".." or is an absolute name outside the game folder (the engine's own
// scripts and pictures may be named by their full path). A name that stays
// is found as the game finds its files: beside the game, then in its packs.
bool nameLeavesGame(const std::string& name) {
  if (climbsWithDotDot(name)) return true;
  if (!isAbsoluteName(name)) return false;
  std::string folder;
  if (CDynamicVariables::getInstance()->fetchString("GameDataPath", folder) || folder.empty()) return true;
  const std::string base = canonicalNativePath(resolveNativePath(folder));
  const std::string native = resolveNativePath(name);
  return base.empty() || native.compare(0, base.size() + 1, base + "/") != 0;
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

// One field of a slot, coded by its type: bools as bytes, 32-bit integers
// as ints, then strings, objects and containers.
template <class T>
void writeField(CSerializer& writer, const T& value, int tag) {
  if constexpr (std::is_same_v<T, bool>)
    writer.writeByte(value, tag);
  else if constexpr (std::is_integral_v<T>)
    writer.writeInt(value, tag);
  else if constexpr (std::is_same_v<T, std::string>)
    writer.writeString(value, tag);
  else if constexpr (std::is_base_of_v<ISerializable, T>)
    writer.writeObject(value, tag);
  else
    writer.writeContainer(value, tag);
}
// A field the slot lacks or holds damaged leaves `out` empty. An object
// starts from `preset`, so that the fields a slot's object lacks keep what
// boot gives them.
template <class T>
void stageField(CSerializer& reader, std::optional<T>& out, int tag, const T& preset = T{}) {
  T value = preset;
  bool failed;
  if constexpr (std::is_same_v<T, bool>)
    failed = reader.readByte(value, tag);
  else if constexpr (std::is_integral_v<T>)
    failed = reader.readInt(value, tag);
  else if constexpr (std::is_same_v<T, std::string>)
    failed = reader.readString(value, tag);
  else if constexpr (std::is_base_of_v<ISerializable, T>)
    failed = reader.readObject(value, tag);
  else
    failed = reader.readContainer(value, tag);
  if (!failed) out = std::move(value);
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

}  // namespace

// Every field of a slot that the engine keeps, as read; a field the slot
// lacks stays empty and its member keeps what boot gave it.
class COrvenda::CSlotStaging final : public ISlotStaging {
 public:
  explicit CSlotStaging(COrvenda& engine) : engine(engine) {}

  // Every field the engine keeps ahead of the records, in slot order, as
  // the engine's member, its staged value and its tag: writing, staging and
  // committing all walk this one list.
  template <class Visit>
  void forEachLeading(Visit&& visit) {
    CSlotStaging& staged = *this;
    visit(engine.autoModeAllowed, staged.autoModeAllowed, 1);
    visit(engine.autoMode, staged.autoMode, 72);
    visit(engine.autoModeIcons, staged.autoModeIcons, 19);
    visit(engine.skipAllowed, staged.skipAllowed, 2);
    visit(engine.commandSkip, staged.commandSkip, 73);
    visit(engine.controlSkip, staged.controlSkip, 74);
    visit(engine.macroFiles, staged.macroFiles, 36);
    visit(engine.alreadyReadTracking, staged.alreadyReadTracking, 71);
    visit(engine.caret, staged.caret, 3);
    visit(engine.callStack, staged.callStack, 4);
    visit(engine.rclickEnabled, staged.rclickEnabled, 6);
    visit(engine.rclickFile, staged.rclickFile, 51);
    visit(engine.inRclick, staged.inRclick, 7);
    visit(engine.rclickDepth, staged.rclickDepth, 8);
    visit(engine.autosaveMode, staged.autosaveMode, 5);
    visit(engine.debugMode, staged.debugMode, 9);
    visit(engine.debugLevel, staged.debugLevel, 39);
    visit(engine.autoModeStopByClick, staged.autoModeStopByClick, 57);
    visit(engine.autoModeStopByStop, staged.autoModeStopByStop, 58);
    visit(engine.autoModeSyncSe, staged.autoModeSyncSe, 35);
    visit(engine.skipUnread, staged.skipUnread, 68);
    visit(engine.avoidFile, staged.avoidFile, 81);
    visit(engine.avoidWindowButton, staged.avoidWindowButton, 82);
    visit(engine.messageLayer, staged.messageLayer, 11);
    visit(engine.messageLayerStack, staged.messageLayerStack, 12);
    visit(engine.defaultFont, staged.defaultFont, 63);
    for (size_t i = 0; i < kTextTweenFields.size(); ++i)
      visit(engine.textTweenLists[i], staged.textTweenLists[i], kTextTweenFields[i]);
    visit(engine.hideEnabled, staged.hideEnabled, 15);
    visit(engine.hideLayers, staged.hideLayers, 16);
    visit(engine.backlogLayer, staged.backlogLayer, 62);
    visit(engine.backlogWrite, staged.backlogWrite, 52);
    visit(engine.backlogIncludeFont, staged.backlogIncludeFont, 61);
    visit(engine.backlogEnabled, staged.backlogEnabled, 17);
    visit(engine.backlogHiddenLayers, staged.backlogHiddenLayers, 37);
    visit(engine.backlogIcons, staged.backlogIcons, 20);
    visit(engine.glyphs, staged.glyphs, 18);
    visit(engine.mouseHideDelay, staged.mouseHideDelay, 79);
    visit(engine.pushHandlers, staged.pushHandlers, 56);
    visit(engine.repeatPushHandlers, staged.repeatPushHandlers, 78);
    for (size_t i = 0; i < kEventFields.size(); ++i)
      visit(engine.eventBlocks[i], staged.eventBlocks[i], kEventFields[i]);
    for (size_t i = 0; i < kLuaFields.size(); ++i)
      visit(engine.luaHandlers[i], staged.luaHandlers[i], kLuaFields[i]);
  }

  void readLeading(CSerializer& reader) override {
    // Boot puts the caret at the start of the boot script; a caret the slot
    // holds without a file or index keeps that part.
    const CCaret bootCaret(CDynamicVariables::getInstance()->getString("ini.Boot"), 0);
    forEachLeading([&reader, &bootCaret](auto&, auto& value, int tag) {
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<CCaret>>)
        stageField(reader, value, tag, bootCaret);
      else
        stageField(reader, value, tag);
    });
  }

  void readTrailing(CSerializer& reader) override {
    auto config = std::make_shared<COrvendaKeyConfig>();
    if (!reader.readObject(*config, 65)) keyConfig = std::move(config);
    // The whole record is later read into the game's store, so a field the
    // slot lacks must arrive as the store has it: the quote characters (the
    // apostrophe every script's string literals need) and the charset, which
    // boot leaves as they are.
    auto values = std::make_shared<COrvendaVariables>();
    values->setCharset(engine.variables->getCharset());
    for (char quote : engine.variables->getQuoteCharacters()) values->addQuoteCharacter(quote);
    if (!reader.readObject(*values, 30)) variables = std::move(values);
    stageField(reader, placedMessageLayers, 64);
    // Read apart from the engine; the backlog the game gets is made after
    // boot, so that its pages look like the rebuilt message layer.
    auto log = std::make_shared<CBackLog>(nullptr);
    if (!reader.readObject(*log, 31)) backLog = std::move(log);
  }

  bool hasPosition() const override { return caret.has_value(); }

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
  std::shared_ptr<COrvendaKeyConfig> keyConfig;
  std::shared_ptr<COrvendaVariables> variables;
  std::optional<std::vector<std::string>> placedMessageLayers;
  std::shared_ptr<CBackLog> backLog;

 private:
  COrvenda& engine;
};

void COrvenda::writeSlotLeading(CSerializer& writer) {
  // The backlog's page view comes back scrolled where it stands now.
  if (backLog && saveData) {
    for (auto& [name, tags] : saveData->layerTags) {
      for (CScriptBlock& tag : tags) {
        if (tag.name != "backloglayer") continue;
        // A view loaded but not yet laid out still holds where it was
        // scrolled: a save at once keeps that.
        const std::optional<int> pending = backLog->getPendingScroll();
        if (backLog->getDisplayedPageMin() >= 0)
          tag.attributes.set("scroll", std::to_string(backLog->getY()));
        else if (pending)
          tag.attributes.set("scroll", std::to_string(*pending));
        else
          tag.attributes.erase("scroll");
      }
    }
  }
  // Each frame remembers the block it returns to, so that a load can find
  // it again in a script edited since.
  for (CCaret& frame : callStack) {
    const ScriptBlocks* blocks = findScript(frame.file);
    if (blocks && frame.index >= 0 && static_cast<size_t>(frame.index) < blocks->size())
      blocks->copyTo(static_cast<size_t>(frame.index), frame.block);
    else
      frame.block = CScriptBlock();
  }
  CSlotStaging(*this).forEachLeading(
      [&writer](const auto& value, auto&, int tag) { writeField(writer, value, tag); });
}

void COrvenda::writeSlotTrailing(CSerializer& writer, bool withBacklog) {
  if (keyConfig)
    writer.writeObject(*keyConfig, 65);
  else
    writer.writeObject(COrvendaKeyConfig(), 65);
  writer.writeObject(*variables, 30);
  std::vector<std::string> placed;
  if (stage) {
    for (const auto& [name, record] : stage->getMessageLayers()) {
      if (record.inTree) placed.push_back(name);
    }
  }
  writer.writeContainer(placed, 64);
  // The untagged reader cannot tell whether it is there: it always is.
  if (withBacklog || writer.isUntagged()) {
    if (backLog)
      writer.writeObject(*backLog, 31);
    else
      writer.writeObject(CBackLog(nullptr), 31);
  }
}

bool nameLeavesFolder(const std::string& name) { return isAbsoluteName(name) || climbsWithDotDot(name); }

void COrvenda::rebuildAfterDebugSkip() {
  if (!saveData || !variables) return;
  CSerializer writer;
  writer.setUntagged(true);
  saveData->serializeGameState(writer, true);
  // No slot holds the "t." variables, but the skip is no load: what the
  // skipped script set in them stays.
  CSerializer temporaries;
  variables->serializeByPrefix(temporaries, "t.", 1);
  // The Lua handler names come back from the game's own state: those the
  // scripts set keep their reach.
  const auto handlers = luaHandlers;
  const auto handlersFromSlot = luaHandlerFromSlot;
  CSerializer reader;
  reader.setUntagged(true);
  reader.beginRead(writer.toMemory(), CSerializer::kModeCurrent);
  // The bytes were made a moment ago by the same build; a refusal leaves
  // the game as the skip left it.
  if (!saveData->applySlot(reader) && stage) stage->finishTransition();
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (luaHandlers[i] == handlers[i]) luaHandlerFromSlot[i] = handlersFromSlot[i];
  }
  temporaries.load(temporaries.toMemory());
  variables->deserializeStringMap(temporaries, 1);
}

std::unique_ptr<ISlotStaging> COrvenda::stageSlot() {
  if (!variables) return nullptr;
  return std::make_unique<CSlotStaging>(*this);
}

bool COrvenda::refusesSlotNames(const CSlotStaging& staged, const CSaveRecords& records) {
  std::vector<std::string> names;
  if (staged.caret) names.push_back(staged.caret->file);
  if (staged.callStack) {
    for (const CCaret& frame : *staged.callStack) names.push_back(frame.file);
  }
  if (staged.macroFiles) names.insert(names.end(), staged.macroFiles->begin(), staged.macroFiles->end());
  if (staged.rclickFile) names.push_back(*staged.rclickFile);
  auto handlerFile = [&](const CScriptBlock& tag) {
    auto file = tag.attributes.find("file");
    if (file != tag.attributes.end()) names.push_back(file->second);
  };
  for (const auto& event : staged.eventBlocks) {
    if (event) handlerFile(*event);
  }
  for (const auto* handlers : {&staged.pushHandlers, &staged.repeatPushHandlers}) {
    if (!*handlers) continue;
    for (const auto& [code, tag] : **handlers) handlerFile(tag);
  }
  for (const std::string& name : names) {
    if (!nameLeavesGame(name)) continue;
    logMessage(1, "セーブデータのスクリプト名 %s はゲームのフォルダーの外を指しているため、ロードしません。", name.c_str());
    return true;
  }

  // Every other file the slot would have the engine open: those of the
  // replayed tags, of the tags it queues or binds to events and keys, of the
  // fonts it sets, of the backlog's pages (their voices play again) and the
  // picture of avoid mode. A name read from a variable is checked when its
  // tag runs.
  auto addFileNames = [this](const CScriptBlock& tag, std::vector<std::string>& names) {
    (void)findFileName(*this, tag, [&names](const std::string& value) {
      names.push_back(value);
      return false;
    });
  };
  std::vector<std::string> files;
  for (const auto* tagLists : {&records.layerTags, &records.textTagHistory}) {
    for (const auto& [name, tags] : *tagLists) {
      for (const CScriptBlock& tag : tags) addFileNames(tag, files);
    }
  }
  for (const auto& [id, tag] : records.loopingSounds) addFileNames(tag, files);
  addFileNames(records.musicTag, files);
  for (const auto& [name, stack] : records.pageFontStacks) {
    for (const CFontProperty& font : stack) addFontFiles(font, files);
  }
  if (staged.caret) {
    for (const CScriptBlock& tag : staged.caret->injected) addFileNames(tag, files);
  }
  if (staged.callStack) {
    for (const CCaret& frame : *staged.callStack) {
      for (const CScriptBlock& tag : frame.injected) addFileNames(tag, files);
    }
  }
  for (const auto& event : staged.eventBlocks) {
    if (event) addFileNames(*event, files);
  }
  for (const auto* handlers : {&staged.pushHandlers, &staged.repeatPushHandlers}) {
    if (!*handlers) continue;
    for (const auto& [code, tag] : **handlers) addFileNames(tag, files);
  }
  if (staged.defaultFont) addFontFiles(*staged.defaultFont, files);
  if (staged.avoidFile) files.push_back(*staged.avoidFile);
  if (staged.backLog) {
    for (const CBackLog::Entry& entry : staged.backLog->getEntries()) {
      for (const CScriptBlock& tag : entry) addFileNames(tag, files);
    }
    for (const CBackLog::FontContext& fonts : staged.backLog->getEntryFonts()) {
      for (const CFontProperty& font : fonts) addFontFiles(font, files);
    }
  }
  for (const std::string& name : files) {
    if (!nameLeavesGame(name)) continue;
    logMessage(1, "セーブデータのファイル名 %s はゲームのフォルダーの外を指しているため、ロードしません。", name.c_str());
    return true;
  }
  return false;
}

bool COrvenda::refusesSlotPictures(const CSaveRecords& records) {
  // Sized from the tags before anything is made: the game is left as it
  // was when a slot would not fit. A layer is judged by what its replay
  // will make, as the running game made it. A picture found under its name
  // counts at the size its header declares, each name once (pictures are
  // shared by name), whichever layers, masks or animation frames name it;
  // only the header is read. A [lyc] whose picture is found uses it, and
  // its colour and size are then an unused fallback; otherwise the plain
  // colour counts at its size. All of it is held to the picture budget as
  // a whole, since the load gives back everything the running game holds
  // before it makes them. A name or size read from a variable when the tag
  // runs cannot be sized here, and the game's own records never hold one
  // (they keep the values the tag ran with).
  std::shared_ptr<CSurfaceManager> cache = stage ? stage->getSurfaceManager() : nullptr;
  std::map<std::string, bool> found;
  int64_t bytes = 0;
  // Whether the name finds a picture; its bytes count the first time.
  auto picture = [&](const std::string& name) {
    if (!cache || name.empty() || readsVariable(name)) return false;
    auto known = found.find(name);
    if (known != found.end()) return known->second;
    const std::optional<int64_t> size = cache->pictureBytes(name);
    if (size) bytes += *size;
    found[name] = size.has_value();
    return size.has_value();
  };
  auto overBudget = [&] {
    if (CPictureBudget::couldHold(bytes)) return false;
    logMessage(1, "セーブデータのレイヤーは画像に使えるメモリー (%lld MB) を超えるため、ロードしません。",
               static_cast<long long>(CPictureBudget::limit() >> 20));
    return true;
  };
  for (const auto& [path, tags] : records.layerTags) {
    for (const CScriptBlock& tag : tags) {
      const CAttributeMap& a = tag.attributes;
      if (tag.name == "anime") {
        (void)picture(a.get("file"));
        (void)picture(a.get("mask"));
      } else if (tag.name == "lyprop") {
        (void)picture(a.get("intermediate_render_mask"));
      }
      if (tag.name != "lyc") {
        if (overBudget()) return true;
        continue;
      }
      (void)picture(a.get("mask"));
      if (picture(a.get("file")) || !a.contains("width") || !a.contains("height") || !a.contains("color")) {
        if (overBudget()) return true;
        continue;
      }
      const std::string& width = a.get("width");
      const std::string& height = a.get("height");
      if (readsVariable(width) || readsVariable(height) || atoi32(width) > CSurface::kMaxSide ||
          atoi32(height) > CSurface::kMaxSide) {
        logMessage(1, "セーブデータのレイヤー %s (%s x %s) は大きすぎるため、ロードしません。", path.c_str(),
                   width.c_str(), height.c_str());
        return true;
      }
      // A size the tag refuses makes nothing; a colour's rows take four
      // bytes a pixel, as the running game's did.
      if (atoi32(width) > 0 && atoi32(height) > 0) bytes += int64_t{atoi32(width)} * atoi32(height) * 4;
      if (overBudget()) return true;
    }
  }
  return false;
}

const std::string* COrvenda::slotTagReach(const CScriptBlock& tag, bool replayed, bool queued) {
  const CTagRow* row = findTagRow(tag.name);
  if (replayed && !isRemembered(row)) return &tag.name;
  if (queued && !runsFromSlotHandlers(row)) return &tag.name;
  const CAttributeMap& a = tag.attributes;
  auto handler = a.find("handler");
  const CTagRow* handlerRow = handler != a.end() ? findTagRow(handler->second) : nullptr;
  if (handler != a.end() && (readsVariable(handler->second) || !runsFromSlotHandlers(handlerRow)))
    return &handler->second;
  if (queued || namesScriptPlace(row, tag)) {
    for (const char* key : {"file", "label"}) {
      auto value = a.find(key);
      if (value != a.end() && (readsVariable(value->second) || (*key == 'f' && nameLeavesGame(value->second))))
        return &value->second;
    }
  }
  // The files it opens stay inside the game. A replayed tag is judged with
  // the values it runs with (those read from the variables included); a
  // queued tag or a handler runs later, and a name it would read from a
  // variable then cannot be judged now.
  if (const std::string* file = findFileName(*this, tag, [replayed](const std::string& value) {
        return (!replayed && readsVariable(value)) || nameLeavesGame(value);
      }))
    return file;
  const bool callsLua =
      (row && row->has(CTagRow::kCallsLua)) || (handlerRow && handlerRow->has(CTagRow::kCallsLua));
  if (callsLua) {
    const std::string& function = a.get("function");
    if (readsVariable(function) || !lua || !lua->isGameFunction(function)) return &function;
  }
  return nullptr;
}

bool COrvenda::refusesSlotTag(const CScriptBlock& tag, bool replayed) {
  const std::string* denied = slotTagReach(tag, replayed, !replayed);
  if (!denied) return false;
  logMessage(1, "[%s] セーブデータからは実行できないタグのため無視しました。", denied->c_str());
  return true;
}

bool COrvenda::refusesSlotHandler(const CScriptBlock& tag) {
  const std::string* denied = slotTagReach(tag, false, false);
  if (!denied) return false;
  logMessage(1, "[%s] セーブデータからは実行できないタグのため無視しました。", denied->c_str());
  return true;
}

void COrvenda::dropDeniedSlotTags() {
  auto dropFromQueue = [this](std::deque<CScriptBlock>& queue) {
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [this](const CScriptBlock& tag) { return refusesSlotTag(tag, false); }),
                queue.end());
  };
  dropFromQueue(caret.injected);
  for (CCaret& frame : callStack) dropFromQueue(frame.injected);
  // A handler runs the tag its "handler" names, at the place its "file"
  // and "label" name; one that reaches out of the game is lost.
  for (CScriptBlock& event : eventBlocks) {
    if (!event.name.empty() && refusesSlotHandler(event)) event = CScriptBlock();
  }
  for (auto* handlers : {&pushHandlers, &repeatPushHandlers}) {
    for (auto it = handlers->begin(); it != handlers->end();) {
      if (refusesSlotHandler(it->second))
        it = handlers->erase(it);
      else
        ++it;
    }
  }
}

void COrvenda::repairCallStack() {
  for (CCaret& frame : callStack) {
    if (frame.block.line <= 0) continue;
    const ScriptBlocks* blocks = findScript(frame.file);
    const size_t count = blocks ? blocks->size() : 0;
    if (frame.index < 0 || static_cast<size_t>(frame.index) >= count) {
      logMessage(1, "ロードデータの自己修復に失敗しました file:%s index:%d", frame.file.c_str(), frame.index);
      continue;
    }
    if (blocks->equals(static_cast<size_t>(frame.index), frame.block)) continue;
    bool repaired = false;
    for (size_t i = 0; i < count; ++i) {
      if (!blocks->equals(i, frame.block)) continue;
      logMessage(1, "ロードデータを自己修復しました file:%s index:%d->%zu", frame.file.c_str(), frame.index, i);
      frame.index = static_cast<int32_t>(i);
      repaired = true;
      break;
    }
    if (!repaired)
      logMessage(1, "ロードデータの自己修復に失敗しました file:%s index:%d", frame.file.c_str(), frame.index);
  }
}

void COrvenda::commitSlot(CSlotStaging& staged) {
  staged.forEachLeading([](auto& member, auto& value, int) {
    if (value) member = std::move(*value);
  });
  // A loaded game has none of the screens, dialogs or requests of the
  // engine's own statuses: it comes back running instead.
  if (isEngineOwnedStatus(caret.status)) caret.status = RUN;
  if (isEngineOwnedStatus(caret.previousStatus)) caret.previousStatus = RUN;
  // The key configuration and the backlog are new objects; the variables
  // keep their object (the "g." and "s." values stay) with the slot's read
  // in.
  // Handler names from a slot may only name the game's own Lua functions.
  for (size_t i = 0; i < staged.luaHandlers.size(); ++i) {
    if (staged.luaHandlers[i]) luaHandlerFromSlot[i] = !luaHandlers[i].empty();
  }
  keyConfig = staged.keyConfig ? staged.keyConfig : std::make_shared<COrvendaKeyConfig>();
  if (staged.variables) readInto(*staged.variables, *variables);
  // A slot without a backlog leaves an empty one.
  backLog = std::make_shared<CBackLog>(this);
  if (staged.backLog) readInto(*staged.backLog, *backLog);
}

void COrvenda::replaySlotTag(const CScriptBlock& tag) {
  if (tag.name.empty()) return;
  dispatchTag(tag, true);
}

bool COrvenda::restoreSlot(ISlotStaging& stagedBase, CSaveRecords&& records) {
  auto* staged = dynamic_cast<CSlotStaging*>(&stagedBase);
  if (!staged || refusesSlotNames(*staged, records) || refusesSlotPictures(records)) return true;

  // 1. The game starts over from boot (which empties the records), then
  // takes the slot's values.
  (void)boot(true);
  commitSlot(*staged);
  static_cast<CSaveRecords&>(*saveData) = std::move(records);
  dropDeniedSlotTags();

  // 2. The scripts of every frame, then of the position, and the frames
  // found again in scripts edited since.
  for (const CCaret& frame : callStack) {
    std::string name = frame.file;
    (void)loadScript(name);
  }
  {
    std::string name = caret.file;
    (void)loadScript(name);
  }
  repairCallStack();

  // 3. From here the replayed tags cannot change the status. The status
  // the caret had before its saved one comes back too, so that the loaded
  // game saves the same bytes again.
  const STATUS previousStatus = caret.previousStatus;
  setStatus(LOADING);
  const CSaveRecords& kept = *saveData;
  if (stage && staged->placedMessageLayers) {
    for (const std::string& name : *staged->placedMessageLayers) stage->selectMessageLayer(name, 1);
  }
  fontStacks = kept.pageFontStacks;
  for (const auto& [name, stack] : fontStacks) {
    if (stack.empty() || !stage) continue;
    stage->selectMessageLayer(name, 0);
    if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer(name)) text->getProperty() = stack.back().get();
  }
  for (const auto* tags : {&kept.pageProhibit, &kept.pageIndent}) {
    for (const auto& [name, tag] : *tags) {
      if (stage) stage->selectMessageLayer(name, 0);
      replaySlotTag(tag);
    }
  }
  const std::string current = messageLayer;
  for (const auto& [name, tags] : kept.textTagHistory) {
    if (stage) stage->selectMessageLayer(name, 0);
    messageLayer = name;
    bool hidden = false;
    for (const CScriptBlock& tag : tags) {
      if (tag.name == "scein") {
        hidden = false;
      } else if (tag.name == "sceout") {
        hidden = true;
      } else {
        replaySlotTag(tag);
      }
    }
    std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer(name);
    if (!text) continue;
    // A lambda may not name a structured binding in every compiler we build with.
    const std::string& layerName = name;
    auto tweensOf = [&](size_t list) {
      auto found = textTweenLists[list].find(layerName);
      return found == textTweenLists[list].end() ? std::vector<CTextLayer::CTweenInfo>() : found->second;
    };
    if (hidden) {
      text->startTextTweens(tweensOf(kHideTextTweens), false);
      text->finishShowTweens();
    } else {
      text->startTextTweens(tweensOf(kShowTextTweens), false);
    }
  }
  if (stage) stage->selectMessageLayer(current, 0);
  messageLayer = current;
  variables->setString("s.current_message_layer", current);

  // 4. Layers: every creating tag first (the backlog's page view among
  // them), so that no property, tween, event or film tag meets a layer
  // that is not there yet.
  replayingLayerTags = true;
  for (const bool creating : {true, false}) {
    for (const auto& [name, tags] : kept.layerTags) {
      for (const CScriptBlock& tag : tags) {
        const CTagRow* row = findTagRow(tag.name);
        const bool makes = row && row->has(CTagRow::kMakesLayer);
        if (makes == creating) replaySlotTag(tag);
      }
    }
  }
  replayingLayerTags = false;

  // 5. The click-wait glyphs wait hidden until the next click wait.
  if (std::shared_ptr<COrvendaLayer> root = stageRoot()) {
    for (const auto& [name, glyph] : glyphs) {
      for (const std::string* layerName : {&glyph.layer, &glyph.rpLayer}) {
        if (layerName->empty()) continue;
        if (std::shared_ptr<COrvendaLayer> layer = root->findLayer(*layerName)) layer->setVisible(false);
      }
    }
  }

  // 6. Music and looping sounds, by id.
  if (kept.hasMusicTag) replaySlotTag(kept.musicTag);
  for (const auto& [id, tag] : kept.loopingSounds) replaySlotTag(tag);

  // 7. The saved status, with the modes that skip or run by themselves off.
  resume();
  caret.previousStatus = previousStatus;
  setAutoMode(false, false);
  setCommandSkip(false, false);
  setControlSkip(false, false);
  return false;
}
