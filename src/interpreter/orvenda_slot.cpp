// The engine's part of a save slot: its fields around the remembered tags,
// the staging of a slot being read, and the rebuild of the game from it.
//
// A slot is shared between players and fetched from servers, so loading one
// never reaches outside the game: script names that leave the game folder
// refuse the whole slot, and tags that reach native code, programs, the
// network, the debugger or files are dropped wherever a slot brings tags in.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include "interpreter/orvenda.h"
#include "interpreter/orvenda_key_config.h"
#include "foundation/dynamic_variables.h"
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

// Tags that reach native code, programs, the network, the debugger or any
// file, or run a tag named by text: never run from what a slot brings in.
const std::set<std::string>& deniedFromSlots() {
  static const std::set<std::string> names = {"callnative", "openbrowser", "debug", "httpget",
                                              "httppost",   "unison",      "file",  "tag"};
  return names;
}

// Not remembered by any record, so a replay holding one was made by hand;
// a slot replaying its own [load] would load itself again and again.
const std::set<std::string>& deniedInReplays() {
  static const std::set<std::string> names = {"save", "load", "reset", "savess", "lysave", "debugreload"};
  return names;
}

// A script name from a slot leaves the game when it climbs with ".." or is
// an absolute name outside the game folder (the engine's own scripts may
// be named by their full path).
bool scriptLeavesGame(const std::string& name) {
  for (const std::string& part : splitEngineName(name, getFileNameCharsetKind())) {
    if (part == "..") return true;
  }
  if (!nameLeavesFolder(name)) return false;
  std::string folder;
  if (CDynamicVariables::getInstance()->fetchString("GameDataPath", folder) || folder.empty()) return true;
  const std::string base = canonicalNativePath(resolveNativePath(folder));
  const std::string native = resolveNativePath(name);
  return base.empty() || native.compare(0, base.size() + 1, base + "/") != 0;
}

bool isPlainStatus(int32_t status) { return status >= COrvenda::RUN && status <= COrvenda::WAIT; }

template <class T>
void stageByte(CSerializer& reader, std::optional<T>& out, int tag) {
  T value{};
  if (!reader.readByte(value, tag)) out = value;
}
template <class T>
void stageInt(CSerializer& reader, std::optional<T>& out, int tag) {
  T value{};
  if (!reader.readInt(value, tag)) out = value;
}
void stageString(CSerializer& reader, std::optional<std::string>& out, int tag) {
  std::string value;
  if (!reader.readString(value, tag)) out = std::move(value);
}
template <class C>
void stageContainer(CSerializer& reader, std::optional<C>& out, int tag) {
  C value;
  if (!reader.readContainer(value, tag)) out = std::move(value);
}
template <class O>
void stageObject(CSerializer& reader, std::optional<O>& out, int tag) {
  O value;
  if (!reader.readObject(value, tag)) out = std::move(value);
}
template <class T>
void commit(std::optional<T>& staged, T& member) {
  if (staged) member = std::move(*staged);
}

}  // namespace

// Every field of a slot that the engine keeps, as read; a field the slot
// lacks stays empty and its member keeps what boot gave it.
class COrvenda::CSlotStaging final : public ISlotStaging {
 public:
  void readLeading(CSerializer& reader) override {
    stageByte(reader, autoModeAllowed, 1);
    stageByte(reader, autoMode, 72);
    stageContainer(reader, autoModeIcons, 19);
    stageByte(reader, skipAllowed, 2);
    stageByte(reader, commandSkip, 73);
    stageByte(reader, controlSkip, 74);
    stageContainer(reader, macroFiles, 36);
    stageByte(reader, alreadyReadTracking, 71);
    stageObject(reader, caret, 3);
    stageContainer(reader, callStack, 4);
    stageByte(reader, rclickEnabled, 6);
    stageString(reader, rclickFile, 51);
    stageByte(reader, inRclick, 7);
    stageInt(reader, rclickDepth, 8);
    stageInt(reader, autosaveMode, 5);
    stageInt(reader, debugMode, 9);
    stageInt(reader, debugLevel, 39);
    stageByte(reader, autoModeStopByClick, 57);
    stageByte(reader, autoModeStopByStop, 58);
    stageContainer(reader, autoModeSyncSe, 35);
    stageByte(reader, skipUnread, 68);
    stageString(reader, avoidFile, 81);
    stageInt(reader, avoidWindowButton, 82);
    stageString(reader, messageLayer, 11);
    stageContainer(reader, messageLayerStack, 12);
    stageObject(reader, defaultFont, 63);
    for (size_t i = 0; i < kTextTweenFields.size(); ++i) stageContainer(reader, textTweenLists[i], kTextTweenFields[i]);
    stageByte(reader, hideEnabled, 15);
    stageContainer(reader, hideLayers, 16);
    stageString(reader, backlogLayer, 62);
    stageByte(reader, backlogWrite, 52);
    stageByte(reader, backlogIncludeFont, 61);
    stageByte(reader, backlogEnabled, 17);
    stageContainer(reader, backlogHiddenLayers, 37);
    stageContainer(reader, backlogIcons, 20);
    stageContainer(reader, glyphs, 18);
    stageInt(reader, mouseHideDelay, 79);
    stageContainer(reader, pushHandlers, 56);
    stageContainer(reader, repeatPushHandlers, 78);
    for (size_t i = 0; i < kEventFields.size(); ++i) stageObject(reader, eventBlocks[i], kEventFields[i]);
    for (size_t i = 0; i < kLuaFields.size(); ++i) stageString(reader, luaHandlers[i], kLuaFields[i]);
  }

  void readTrailing(CSerializer& reader) override {
    auto config = std::make_shared<COrvendaKeyConfig>();
    if (!reader.readObject(*config, 65)) keyConfig = std::move(config);
    auto values = std::make_shared<COrvendaVariables>();
    if (!reader.readObject(*values, 30)) variables = std::move(values);
    stageContainer(reader, placedMessageLayers, 64);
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
};

void COrvenda::writeSlotLeading(CSerializer& writer) {
  // Each frame remembers the block it returns to, so that a load can find
  // it again in a script edited since.
  for (CCaret& frame : callStack) {
    const ScriptBlocks* blocks = findScript(frame.file);
    if (blocks && frame.index >= 0 && static_cast<size_t>(frame.index) < blocks->size())
      blocks->copyTo(static_cast<size_t>(frame.index), frame.block);
    else
      frame.block = CScriptBlock();
  }
  writer.writeByte(autoModeAllowed, 1);
  writer.writeByte(autoMode, 72);
  writer.writeContainer(autoModeIcons, 19);
  writer.writeByte(skipAllowed, 2);
  writer.writeByte(commandSkip, 73);
  writer.writeByte(controlSkip, 74);
  writer.writeContainer(macroFiles, 36);
  writer.writeByte(alreadyReadTracking, 71);
  writer.writeObject(caret, 3);
  writer.writeContainer(callStack, 4);
  writer.writeByte(rclickEnabled, 6);
  writer.writeString(rclickFile, 51);
  writer.writeByte(inRclick, 7);
  writer.writeInt(rclickDepth, 8);
  writer.writeInt(autosaveMode, 5);
  writer.writeInt(debugMode, 9);
  writer.writeInt(debugLevel, 39);
  writer.writeByte(autoModeStopByClick, 57);
  writer.writeByte(autoModeStopByStop, 58);
  writer.writeContainer(autoModeSyncSe, 35);
  writer.writeByte(skipUnread, 68);
  writer.writeString(avoidFile, 81);
  writer.writeInt(avoidWindowButton, 82);
  writer.writeString(messageLayer, 11);
  writer.writeContainer(messageLayerStack, 12);
  writer.writeObject(defaultFont, 63);
  for (size_t i = 0; i < kTextTweenFields.size(); ++i) writer.writeContainer(textTweenLists[i], kTextTweenFields[i]);
  writer.writeByte(hideEnabled, 15);
  writer.writeContainer(hideLayers, 16);
  writer.writeString(backlogLayer, 62);
  writer.writeByte(backlogWrite, 52);
  writer.writeByte(backlogIncludeFont, 61);
  writer.writeByte(backlogEnabled, 17);
  writer.writeContainer(backlogHiddenLayers, 37);
  writer.writeContainer(backlogIcons, 20);
  writer.writeContainer(glyphs, 18);
  writer.writeInt(mouseHideDelay, 79);
  writer.writeContainer(pushHandlers, 56);
  writer.writeContainer(repeatPushHandlers, 78);
  for (size_t i = 0; i < kEventFields.size(); ++i) writer.writeObject(eventBlocks[i], kEventFields[i]);
  for (size_t i = 0; i < kLuaFields.size(); ++i) writer.writeString(luaHandlers[i], kLuaFields[i]);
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

bool nameLeavesFolder(const std::string& name) {
  if (!name.empty() && (name[0] == '\\' || name[0] == '/' || (name.size() >= 2 && name[1] == ':'))) return true;
  for (const std::string& part : splitEngineName(name, getFileNameCharsetKind())) {
    if (part == "..") return true;
  }
  return false;
}

void COrvenda::rebuildAfterDebugSkip() {
  if (!saveData || !variables) return;
  CSerializer writer;
  writer.setUntagged(true);
  saveData->serializeGameState(writer, true);
  // No slot holds the "t." variables, but the skip is no load: what the
  // skipped script set in them stays.
  CSerializer temporaries;
  variables->serializeByPrefix(temporaries, "t.", 1);
  CSerializer reader;
  reader.setUntagged(true);
  reader.beginRead(writer.toMemory(), CSerializer::kModeCurrent);
  // The bytes were made a moment ago by the same build; a refusal leaves
  // the game as the skip left it.
  if (!saveData->applySlot(reader) && stage) stage->finishTransition();
  temporaries.load(temporaries.toMemory());
  variables->deserializeStringMap(temporaries, 1);
}

std::unique_ptr<ISlotStaging> COrvenda::stageSlot() {
  if (!variables) return nullptr;
  return std::make_unique<CSlotStaging>();
}

bool COrvenda::refusesSlotNames(const CSlotStaging& staged) {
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
    if (!scriptLeavesGame(name)) continue;
    logMessage(1, "セーブデータのスクリプト名 %s はゲームのフォルダーの外を指しているため、ロードしません。", name.c_str());
    return true;
  }
  return false;
}

bool COrvenda::refusesSlotTag(const CScriptBlock& tag, bool replayed) {
  const std::string* denied = nullptr;
  if (deniedFromSlots().count(tag.name) != 0 ||
      (replayed && (deniedInReplays().count(tag.name) != 0 || tagTable.count(tag.name) == 0))) {
    denied = &tag.name;
  } else if (refusesSlotHandler(tag)) {
    denied = &tag.attributes.get("handler");
  }
  if (!denied) return false;
  logMessage(1, "[%s] セーブデータからは実行できないタグのため無視しました。", denied->c_str());
  return true;
}

bool COrvenda::refusesSlotHandler(const CScriptBlock& tag) const {
  auto handler = tag.attributes.find("handler");
  return handler != tag.attributes.end() && deniedFromSlots().count(handler->second) != 0;
}

void COrvenda::dropDeniedSlotTags() {
  auto dropFromQueue = [this](std::deque<CScriptBlock>& queue) {
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [this](const CScriptBlock& tag) { return refusesSlotTag(tag, false); }),
                queue.end());
  };
  dropFromQueue(caret.injected);
  for (CCaret& frame : callStack) dropFromQueue(frame.injected);
  // A handler runs the tag its "handler" names; one bound straight to a
  // denied tag is lost.
  auto dropHandler = [this](const CScriptBlock& tag) {
    if (!refusesSlotHandler(tag)) return false;
    logMessage(1, "[%s] セーブデータからは実行できないタグのため無視しました。", tag.attributes.get("handler").c_str());
    return true;
  };
  for (CScriptBlock& event : eventBlocks) {
    if (dropHandler(event)) event = CScriptBlock();
  }
  for (auto* handlers : {&pushHandlers, &repeatPushHandlers}) {
    for (auto it = handlers->begin(); it != handlers->end();) {
      if (dropHandler(it->second))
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
  commit(staged.autoModeAllowed, autoModeAllowed);
  commit(staged.autoMode, autoMode);
  commit(staged.autoModeIcons, autoModeIcons);
  commit(staged.skipAllowed, skipAllowed);
  commit(staged.commandSkip, commandSkip);
  commit(staged.controlSkip, controlSkip);
  commit(staged.macroFiles, macroFiles);
  commit(staged.alreadyReadTracking, alreadyReadTracking);
  commit(staged.caret, caret);
  commit(staged.callStack, callStack);
  commit(staged.rclickEnabled, rclickEnabled);
  commit(staged.rclickFile, rclickFile);
  commit(staged.inRclick, inRclick);
  commit(staged.rclickDepth, rclickDepth);
  commit(staged.autosaveMode, autosaveMode);
  commit(staged.debugMode, debugMode);
  commit(staged.debugLevel, debugLevel);
  commit(staged.autoModeStopByClick, autoModeStopByClick);
  commit(staged.autoModeStopByStop, autoModeStopByStop);
  commit(staged.autoModeSyncSe, autoModeSyncSe);
  commit(staged.skipUnread, skipUnread);
  commit(staged.avoidFile, avoidFile);
  commit(staged.avoidWindowButton, avoidWindowButton);
  commit(staged.messageLayer, messageLayer);
  commit(staged.messageLayerStack, messageLayerStack);
  commit(staged.defaultFont, defaultFont);
  for (size_t i = 0; i < textTweenLists.size(); ++i) commit(staged.textTweenLists[i], textTweenLists[i]);
  commit(staged.hideEnabled, hideEnabled);
  commit(staged.hideLayers, hideLayers);
  commit(staged.backlogLayer, backlogLayer);
  commit(staged.backlogWrite, backlogWrite);
  commit(staged.backlogIncludeFont, backlogIncludeFont);
  commit(staged.backlogEnabled, backlogEnabled);
  commit(staged.backlogHiddenLayers, backlogHiddenLayers);
  commit(staged.backlogIcons, backlogIcons);
  commit(staged.glyphs, glyphs);
  commit(staged.mouseHideDelay, mouseHideDelay);
  commit(staged.pushHandlers, pushHandlers);
  commit(staged.repeatPushHandlers, repeatPushHandlers);
  for (size_t i = 0; i < eventBlocks.size(); ++i) commit(staged.eventBlocks[i], eventBlocks[i]);
  for (size_t i = 0; i < luaHandlers.size(); ++i) commit(staged.luaHandlers[i], luaHandlers[i]);
  // A loaded game comes back in a plain status: the waits, screens and
  // dialogs of other statuses belong to a game that is not running.
  if (!isPlainStatus(caret.status)) caret.status = RUN;
  if (!isPlainStatus(caret.previousStatus)) caret.previousStatus = RUN;
  // The key configuration and the backlog are new objects; the variables
  // keep their object (the "g." and "s." values stay) with the slot's read
  // in.
  keyConfig = staged.keyConfig ? staged.keyConfig : std::make_shared<COrvendaKeyConfig>();
  if (staged.variables) {
    CSerializer copy;
    copy.setUntagged(true);
    staged.variables->serialize(copy);
    CSerializer reader;
    reader.setUntagged(true);
    reader.beginRead(copy.toMemory(), CSerializer::kModeCurrent);
    variables->deserialize(reader);
  }
  // A slot without a backlog leaves an empty one.
  backLog = std::make_shared<CBackLog>(this);
  if (staged.backLog) {
    CSerializer copy;
    copy.setUntagged(true);
    staged.backLog->serialize(copy);
    CSerializer reader;
    reader.setUntagged(true);
    reader.beginRead(copy.toMemory(), CSerializer::kModeCurrent);
    backLog->deserialize(reader);
  }
}

void COrvenda::replaySlotTag(const CScriptBlock& tag) {
  if (tag.name.empty()) return;
  dispatchTag(tag, true);
}

bool COrvenda::restoreSlot(ISlotStaging& stagedBase, CSaveRecords&& records) {
  auto* staged = dynamic_cast<CSlotStaging*>(&stagedBase);
  if (!staged || refusesSlotNames(*staged)) return true;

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

  // 4. Layers: every creating tag first, so that no property, tween, event
  // or film tag meets a layer that is not there yet.
  replayingLayerTags = true;
  for (const bool creating : {true, false}) {
    for (const auto& [name, tags] : kept.layerTags) {
      for (const CScriptBlock& tag : tags) {
        if ((tag.name == "lyc" || tag.name == "anime") == creating) replaySlotTag(tag);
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
