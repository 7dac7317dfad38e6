// Scenario files are loaded once, on first use, and kept: their blocks in
// `scripts`, their labels in `labels`, both under the name the file was
// found by.
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "interpreter/script_prefetch.h"
#include "lua/lua.h"
#include "platform/message_box.h"

namespace {

// Where a Lua error of a script's chunk stands, and what it says there.
struct CLuaErrorPlace {
  int32_t line;
  std::string_view text;
};

// "main.iet:6: unexpected symbol": the line Lua names and the text after
// it. Lua shortens a long chunk name to "..." and its tail (a game's
// folders, a long file name), so the name it gives is either. An error
// that names no line of the file (a runtime error raised elsewhere) stands
// at `blockLine`, whole.
CLuaErrorPlace placeOfLuaError(std::string_view error, const std::string& name, int32_t blockLine) {
  CLuaErrorPlace place{blockLine, error};
  size_t named = 0;
  if (error.size() > name.size() && error.compare(0, name.size(), name) == 0) {
    named = name.size();
  } else if (error.compare(0, 3, "...") == 0) {
    const size_t colon = error.find(':', 3);
    const std::string_view tail = colon == std::string_view::npos ? std::string_view() : error.substr(3, colon - 3);
    if (!tail.empty() && tail.size() <= name.size() && std::string_view(name).substr(name.size() - tail.size()) == tail)
      named = colon;
  }
  if (named > 0 && named < error.size() && error[named] == ':') {
    size_t digits = named + 1;
    int32_t told = 0;
    while (digits < error.size() && error[digits] >= '0' && error[digits] <= '9' && told < 100000000)
      told = told * 10 + (error[digits++] - '0');
    if (digits > named + 1 && digits + 1 < error.size() && error[digits] == ':' && error[digits + 1] == ' ') {
      place.line = told;
      place.text.remove_prefix(digits + 2);
    }
  }
  return place;
}

}  // namespace

void COrvenda::useBootPrefetch(std::unique_ptr<CScriptPrefetch> prefetch) { bootPrefetch = std::move(prefetch); }

bool COrvenda::loadScript(std::string& name) {
  if (scripts.count(name)) return false;
  const std::string withExtension = name + ".iet";
  if (scripts.count(withExtension)) {
    name = withExtension;
    return false;
  }
  // A Lua block that loads its own file again (directly or through a jump)
  // would otherwise load it again and again until the stack runs out.
  if (loadingScripts.count(name) || loadingScripts.count(withExtension)) {
    logAt(filePlace(name), LOG_SCRIPT_RELOADED);
    return true;
  }

  // The boot script may have been parsed while the engine started; the
  // first load takes it or lets it go.
  std::optional<CParsedScript> parsed;
  // A script larger than the memory the process may have fails its load
  // with a line (the boot's failure then shows the start-up report) instead
  // of ending the program; what was read of it is given back on the way out.
  try {
    if (std::unique_ptr<CScriptPrefetch> prefetched = std::move(bootPrefetch)) parsed = prefetched->take(name, charset);
    if (!parsed) {
      std::string found;
      CFileBytes data;
      // A macro file the game lacks is asked for by every unknown tag.
      if (missingScripts.contains(name)) return true;
      if (readScript(name, found, data)) {
        missingScripts.insert(name);
        return true;
      }
      parsed = CPendingParse(std::move(found), std::move(data), charset).run();
    }
  } catch (const std::bad_alloc&) {
    logAt(filePlace(name), LOG_SCRIPT_NO_MEMORY);
    return true;
  } catch (const std::length_error&) {
    logAt(filePlace(name), LOG_SCRIPT_TOO_LARGE);
    return true;
  }
  name = std::move(parsed->name);
  if (parsed->compiledTruncated) logAt(filePlace(name), LOG_SCRIPT_TRUNCATED);
  ScriptBlocks& blocks = parsed->blocks;
  const CParserMessages& messages = parsed->messages;

  // Lua blocks run once, in file order, before any tag of the file can run.
  loadingScripts.insert(name);
  for (size_t n = 0; n < parsed->luaBlocks.size(); ++n) {
    const size_t i = parsed->luaBlocks[n];
    const std::string source(blocks.value(i, kScriptAttribute));
    // A text script's chunk is named by its file and counts the file's
    // lines; a compiled script keeps no line where its chunk began.
    const bool failed = n < parsed->luaFirstLines.size()
                            ? lua->doChunk(source, name, parsed->luaFirstLines[n])
                            : lua->doString(source);
    if (failed) {
      const CLuaErrorPlace place = placeOfLuaError(lua->getErrorMessage(), name, blocks.line(i));
      logAt(filePlace(name, place.line), LOG_LUA_ERROR, std::string(place.text).c_str());
    }
    blocks.set(i, kScriptAttribute, std::string_view());
  }
  loadingScripts.erase(name);

  scripts[name] = std::move(blocks);
  labels[name] = std::move(parsed->labels);

  // A UTF-8 script in a game read as Shift_JIS shows garbled text, and a
  // character's last byte may swallow the "]" of the tag after it; the one
  // setting that mends it is named once.
  if (parsed->utf8TextLine > 0 && !missingUtf8CharsetSaid) {
    missingUtf8CharsetSaid = true;
    logAt(filePlace(name, static_cast<int32_t>(parsed->utf8TextLine)), LOG_UTF8_WITHOUT_CHARSET);
  }
  // The opposite: a UTF-8 game with a script saved in Shift_JIS.
  if (parsed->nonUtf8TextLine > 0 && !shiftJisInUtf8Said) {
    shiftJisInUtf8Said = true;
    logAt(filePlace(name, static_cast<int32_t>(parsed->nonUtf8TextLine)), LOG_SHIFT_JIS_IN_UTF8);
  }
  // An empty file (a script saved empty, or one whose text went into
  // another file) ends the game at once, which looks like a crash.
  if (scripts[name].size() == 0 && labels[name].size() == 0) logAt(filePlace(name, 1), LOG_SCRIPT_EMPTY);

  // The messages' own texts are the program's, a name inside one is the
  // script's: only the former are converted to the game's code.
  for (size_t i = 0; i < messages.size(); ++i) {
    logAt(filePlace(name, static_cast<int32_t>(messages.line(i))), LOG_SCRIPT_READER_MESSAGE,
          CEngineText(std::string(messages.text(i))), std::string(messages.name(i)).c_str(),
          CEngineText(std::string(messages.tail(i))));
  }
  return false;
}

void COrvenda::handleDebugreloadTag(const CScriptBlock&, bool) { reloadScripts(); }

void COrvenda::showSystemMessageBox(const char* title, const char* text) {
  ::showMessageBox(MessageBoxKind::Information, title, text);
}
