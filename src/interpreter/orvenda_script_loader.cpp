// Scenario files are loaded once, on first use, and kept: their blocks in
// `scripts`, their labels in `labels`, both under the name the file was
// found by.
#include <new>
#include <stdexcept>

#include "interpreter/orvenda.h"
#include "interpreter/script_prefetch.h"
#include "lua/lua.h"
#include "platform/message_box.h"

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
    logMessage(1, "%s: 読み込み中のスクリプトを再び読み込もうとしました。", name.c_str());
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
      if (readScript(name, found, data)) return true;
      parsed = CPendingParse(std::move(found), std::move(data), charset).run();
    }
  } catch (const std::bad_alloc&) {
    logMessage(1, "%s: メモリが足りないため、スクリプトを読み込めません。", name.c_str());
    return true;
  } catch (const std::length_error&) {
    logMessage(1, "%s: スクリプトが大きすぎるため、読み込めません。", name.c_str());
    return true;
  }
  name = std::move(parsed->name);
  if (parsed->compiledTruncated) logMessage(1, "%s: コンパイル済みスクリプトが途中で切れています。", name.c_str());
  ScriptBlocks& blocks = parsed->blocks;
  const CParserMessages& messages = parsed->messages;

  // Lua blocks run once, in file order, before any tag of the file can run.
  loadingScripts.insert(name);
  for (const size_t i : parsed->luaBlocks) {
    if (lua->doString(std::string(blocks.value(i, kScriptAttribute)))) {
      logMessage(1, "%s(%d): [Lua] %s", name.c_str(), blocks.line(i), lua->getErrorMessage().c_str());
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
    logMessage(1,
               "%s(%d): このスクリプトは UTF-8 で書かれていますが、system.ini に CHARSET=utf-8 がないため "
               "Shift_JIS として読まれます。UTF-8 のままなら [WINDOWS] に CHARSET=utf-8 を書いてください。 (This "
               "script is UTF-8, but without CHARSET=utf-8 in system.ini it is read as Shift_JIS: add "
               "CHARSET=utf-8 to its [WINDOWS] section.)",
               name.c_str(), static_cast<int>(parsed->utf8TextLine));
  }

  // The messages' own texts are the program's, a name inside one is the
  // script's: only the former are converted to the game's code.
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::string_view scriptName = messages.name(i);
    logMessage(1, "%s(%d): %s%.*s%s", name.c_str(), static_cast<int>(messages.line(i)), CEngineText(messages.text(i)),
               static_cast<int>(scriptName.size()), scriptName.data(), CEngineText(messages.tail(i)));
  }
  return false;
}

void COrvenda::handleDebugreloadTag(const CScriptBlock&, bool) { reloadScripts(); }

void COrvenda::showSystemMessageBox(const char* title, const char* text) {
  ::showMessageBox(MessageBoxKind::Information, title, text);
}
