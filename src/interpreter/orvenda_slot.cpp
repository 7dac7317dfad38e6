// The engine's part of a save slot: the checks of a slot being read and
// the rebuild of the game from it. Its fields are the table of
// orvenda_slot_fields.cpp.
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
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_key_config.h"
#include "interpreter/orvenda_slot_sync.h"
#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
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
    for (const CTagRow::CAttribute& attribute : row->attributes) {
      if (!row->opensFromSlot(attribute)) continue;
      auto value = tag.attributes.find(attribute.name);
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

bool isDriveName(const std::string& name) { return name.size() >= 2 && name[1] == ':'; }

// Judged on the native name the file would be opened by, whose components
// are the ones the system sees.
bool climbsWithDotDot(const std::string& name) { return nativePathClimbs(toNativeName(name)); }

}  // namespace

// Judged on the native path the engine would open, never on the name's
// text: a game folder's own name may end in a byte that the game's code
// reads as a lead byte ("ブ" in UTF-8 ends in 0x96), which would swallow
// the "\" after it, and a "\" inside a name may be a trail byte ("ソ" is
// 83 5C). A drive names no folder here and is outside.
bool nameLeavesGame(const std::string& name) {
  if (isDriveName(name)) return true;
  std::string folder;
  if (CDynamicVariables::getInstance()->fetchString("GameDataPath", folder) || folder.empty()) return true;
  // As the running game names it: a folder of the system, whatever its
  // last byte.
  rememberNativeFolder(folder);
  const std::string native = resolveNativePath(isAbsoluteName(name) ? name : joinEngineName(folder, name));
  const std::string base = resolveNativePath(folder);
  // The game's own names may carry its folder as given or as the system
  // resolves its links.
  return !isNativePathInside(native, base) && !isNativePathInside(native, canonicalNativePath(base));
}

void COrvenda::writeSlot(CSerializer& writer, bool withBacklog) {
  CSlotStaging unused(*this);
  CSlotSync(CSlotSync::Pass::WRITE, *this, unused, &writer, withBacklog).syncFields();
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
    logAt("", LOG_SLOT_SCRIPT_OUTSIDE, name.c_str());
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
  for (const CSlotRecordKind& kind : slotRecordKinds()) {
    (void)kind.eachTag(records, [&](const std::string&, const CScriptBlock& tag) {
      addFileNames(tag, files);
      return false;
    });
    kind.eachFont(records, [&files](const CFontProperty& font) { addFontFiles(font, files); });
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
    logAt("", LOG_SLOT_FILE_OUTSIDE, name.c_str());
    return true;
  }
  return false;
}

bool COrvenda::refusesSlotPictures(const CSaveRecords& records) {
  // Sized from the tags of every kind of record before anything is made:
  // the game is left as it was when a slot would not fit. A layer is judged
  // by what its replay will make, as the running game made it. A picture
  // found under its name counts at the size its header declares, each name
  // once (pictures are shared by name), whichever layers, masks or
  // animation frames name it; only the header is read. A [lyc] whose
  // picture is found uses it, and its colour and size are then an unused
  // fallback; otherwise the plain colour counts at its size. All of it is
  // held to the picture budget as a whole, since the load gives back
  // everything the running game holds before it makes them. A name or size
  // read from a variable when the tag runs cannot be sized here, and the
  // game's own records never hold one (they keep the values the tag ran
  // with).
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
    logAt("", LOG_SLOT_OVER_BUDGET, static_cast<long long>(CPictureBudget::limit() >> 20));
    return true;
  };
  // True when the slot is refused at this tag.
  auto refuses = [&](const std::string& owner, const CScriptBlock& tag) {
    const CAttributeMap& a = tag.attributes;
    const CTagRow* row = findTagRow(tag.name);
    bool fileFound = false;
    if (row != nullptr && row->has(CTagRow::kSizedPictures)) {
      for (const CTagRow::CAttribute& attribute : row->attributes) {
        if (!row->opensFromSlot(attribute)) continue;
        const bool isPicture = picture(a.get(attribute.name));
        if (std::string_view(attribute.name) == "file") fileFound = isPicture;
      }
    }
    // Only a plain-colour layer makes a picture of its own.
    if (tag.name != "lyc" || fileFound || !a.contains("width") || !a.contains("height") || !a.contains("color"))
      return overBudget();
    const std::string& width = a.get("width");
    const std::string& height = a.get("height");
    if (readsVariable(width) || readsVariable(height) || atoi32(width) > CSurface::kMaxSide ||
        atoi32(height) > CSurface::kMaxSide) {
      logAt("", LOG_SLOT_LAYER_TOO_LARGE, owner.c_str(), width.c_str(), height.c_str());
      return true;
    }
    // A size the tag refuses makes nothing; a colour's rows take four
    // bytes a pixel, as the running game's did.
    if (atoi32(width) > 0 && atoi32(height) > 0) bytes += int64_t{atoi32(width)} * atoi32(height) * 4;
    return overBudget();
  };
  for (const CSlotRecordKind& kind : slotRecordKinds()) {
    if (kind.eachTag(records, refuses)) return true;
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

namespace {

// What is refused is the tag itself or one of its values; before a value
// the tag's name is told, so that the refusals of different tags are
// different lines.
std::string deniedPlace(const CScriptBlock& tag, const std::string& denied) {
  return denied == tag.name ? std::string() : "[" + tag.name + "] ";
}

}  // namespace

bool COrvenda::refusesSlotTag(const CScriptBlock& tag, bool replayed) {
  const std::string* denied = slotTagReach(tag, replayed, !replayed);
  if (!denied) return false;
  logAt(deniedPlace(tag, *denied), LOG_SLOT_TAG_DENIED, denied->c_str());
  return true;
}

bool COrvenda::refusesSlotHandler(const CScriptBlock& tag) {
  const std::string* denied = slotTagReach(tag, false, false);
  if (!denied) return false;
  logAt(deniedPlace(tag, *denied), LOG_SLOT_TAG_DENIED, denied->c_str());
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

bool COrvenda::repairPlace(CCaret& place) {
  const CScriptBlock& saved = place.block;
  if (saved.name == kJumpName) return repairJumpPlace(place);
  // A tag made in code, or none saved (a place past the end of its file,
  // or a slot of a build that kept no tag for the position).
  if (saved.line <= 0) return false;
  const ScriptBlocks* blocks = findScript(place.file);
  const size_t count = blocks ? blocks->size() : 0;
  if (place.index < 0 || static_cast<size_t>(place.index) >= count) {
    logAt("", LOG_SLOT_NOT_REPAIRED, place.file.c_str(), place.index);
    return false;
  }
  if (blocks->equals(static_cast<size_t>(place.index), saved)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!blocks->equals(i, saved)) continue;
    logAt("", LOG_SLOT_REPAIRED, place.file.c_str(), place.index, i);
    place.index = static_cast<int32_t>(i);
    return false;
  }
  logAt("", LOG_SLOT_NOT_REPAIRED, place.file.c_str(), place.index);
  return false;
}

bool COrvenda::repairJumpPlace(CCaret& place) {
  // A branch's closing jump has no line to be found by. The place is the
  // jump behind a tag (a [call], a macro, or the wait an event called
  // from) that leaps as far ahead as it did when the game was saved: an
  // edit above the [if] or inside the branch before the call moves both
  // ends alike. Resuming anywhere else would run a branch the saved game
  // had not taken (the next [elseif] or [else]).
  const CScriptBlock& saved = place.block;
  const ScriptBlocks* blocks = findScript(place.file);
  const size_t count = blocks ? blocks->size() : 0;
  const bool indexInFile = place.index >= 0 && static_cast<size_t>(place.index) < count;
  const int64_t reach = int64_t{atoi32(saved.attributes.get(std::string(kJumpTarget)))} - place.index;
  auto fits = [&](size_t i) {
    if (i == 0 || blocks->name(i) != kJumpName || blocks->line(i - 1) <= 0) return false;
    return int64_t{atoi32(std::string(blocks->value(i, kJumpTarget)))} - static_cast<int64_t>(i) == reach;
  };
  std::optional<size_t> found;
  if (indexInFile && blocks->equals(static_cast<size_t>(place.index), saved) &&
      fits(static_cast<size_t>(place.index))) {
    found = static_cast<size_t>(place.index);
  } else {
    for (size_t i = 0; i < count; ++i) {
      if (!fits(i)) continue;
      if (found) {
        // Two such places: which one the game stood at cannot be told.
        found.reset();
        break;
      }
      found = i;
    }
  }
  // Where no jump leaps as the saved one did (a later branch of the same
  // [if] grew or shrank since), the saved index still holding a jump right
  // behind the tag in front of it as saved (line, name and attributes)
  // keeps the place, however far that jump now leaps. It never overrules a
  // place found by the leap: an edit may have put an identical tag on the
  // saved line, in front of another [if]'s jump, and moved the saved one.
  if (!found && place.tagBeforeJump && place.tagBeforeJump->line > 0 && indexInFile && place.index > 0 &&
      blocks->name(static_cast<size_t>(place.index)) == kJumpName &&
      blocks->equals(static_cast<size_t>(place.index) - 1, *place.tagBeforeJump))
    return false;
  if (!found) {
    logAt("", LOG_SLOT_NOT_REPAIRED, place.file.c_str(), place.index);
    return true;
  }
  if (*found == static_cast<size_t>(place.index)) return false;
  logAt("", LOG_SLOT_REPAIRED, place.file.c_str(), place.index, *found);
  place.index = static_cast<int32_t>(*found);
  return false;
}

bool COrvenda::repairPlaces(std::deque<CCaret>& frames, CCaret& position) {
  for (CCaret& frame : frames) {
    if (repairPlace(frame)) return true;
  }
  return position.blockRecorded && repairPlace(position);
}

void COrvenda::commitSlot(CSlotStaging& staged) {
  CSlotSync(CSlotSync::Pass::COMMIT, *this, staged, nullptr).syncFields();
}

void COrvenda::replaySlotTag(const CScriptBlock& tag) {
  if (tag.name.empty()) return;
  dispatchTag(tag, true);
}

bool COrvenda::restoreSlot(ISlotStaging& stagedBase, CSaveRecords&& records) {
  auto* staged = dynamic_cast<CSlotStaging*>(&stagedBase);
  if (!staged || refusesSlotNames(*staged, records) || refusesSlotPictures(records)) return true;

  // 1. The scripts of every frame, then of the position, and the places
  // found again in scripts edited since; a place that cannot be told
  // refuses the slot while the running game is still untouched.
  std::deque<CCaret> noFrames;
  std::deque<CCaret>& frames = staged->callStack ? *staged->callStack : noFrames;
  for (const CCaret& frame : frames) {
    std::string name = frame.file;
    (void)loadScript(name);
  }
  {
    std::string name = staged->caret->file;
    (void)loadScript(name);
  }
  if (repairPlaces(frames, *staged->caret)) return true;

  // 2. The game starts over from boot (which empties the records), then
  // takes the slot's values.
  (void)boot(true);
  commitSlot(*staged);
  static_cast<CSaveRecords&>(*saveData) = std::move(records);
  dropDeniedSlotTags();

  // 3. From here the replayed tags cannot change the status. The status
  // the caret had before its saved one comes back too, so that the loaded
  // game saves the same bytes again.
  const STATUS previousStatus = caret.previousStatus;
  setStatus(LOADING);
  if (stage && staged->placedMessageLayers) {
    for (const std::string& name : *staged->placedMessageLayers) stage->selectMessageLayer(name, 1);
  }

  // 4. The records, kind by kind (fonts, line breaking and text of the
  // pages, layers, music, looping sounds).
  for (const CSlotRecordKind& kind : slotRecordKinds()) {
    if (kind.replay) kind.replay(*this);
  }

  // 5. The click-wait glyphs wait hidden until the next click wait.
  if (std::shared_ptr<COrvendaLayer> root = stageRoot()) {
    for (const auto& [name, glyph] : glyphs) {
      for (const std::string* layerName : {&glyph.layer, &glyph.rpLayer}) {
        if (layerName->empty()) continue;
        if (std::shared_ptr<COrvendaLayer> layer = root->findLayer(*layerName)) layer->setVisible(false);
      }
    }
  }

  // 6. The saved status, with the modes that skip or run by themselves off.
  resume();
  caret.previousStatus = previousStatus;
  setAutoMode(false, false);
  setCommandSkip(false, false);
  setControlSkip(false, false);
  return false;
}
