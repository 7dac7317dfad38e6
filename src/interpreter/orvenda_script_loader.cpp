// Scenario files are loaded once, on first use, and kept: their blocks in
// `scripts`, their labels in `labels`, both under the name the file was
// found by.
#include "foundation/pack_file.h"
#include "interpreter/compiled_script.h"
#include "interpreter/orvenda.h"
#include "interpreter/parser.h"
#include "lua/lua.h"
#include "platform/sdl_video.h"

namespace {

// The whole file, read once into the buffer the parser keeps. True on
// failure: it cannot be opened or read.
[[nodiscard]] bool readScriptFile(const std::string& name, CFileBytes& out) {
  COrvendaPackFile file;
  return file.open(name) || readRemaining(file, out);
}

}  // namespace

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

  CFileBytes data;
  if (readScriptFile(name, data)) {
    if (readScriptFile(withExtension, data)) return true;
    name = withExtension;
  }

  ScriptBlocks blocks;
  LabelMap fileLabels;
  CParserMessages messages;
  if (isCompiledScript(data.data(), data.size())) {
    std::vector<CScriptBlock> compiled;
    if (appendCompiledScript(data.data(), data.size(), compiled, fileLabels)) {
      logMessage(1, "%s: コンパイル済みスクリプトが途中で切れています。", name.c_str());
    }
    blocks.reserveMore(compiled.size(), compiled.size());
    for (const CScriptBlock& block : compiled) blocks.append(block);
  } else {
    COrvendaParser parser;
    parser.takeText(std::move(data), charset);
    parser.parse();
    blocks = std::move(parser.getBlockStore());
    fileLabels = std::move(parser.getLabels());
    messages = std::move(parser.messages());
  }
  data.clear();
  data.shrink_to_fit();

  // Lua blocks run once, in file order, before any tag of the file can run.
  loadingScripts.insert(name);
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks.name(i) != "lua") continue;
    if (lua->doString(std::string(blocks.value(i, kScriptAttribute)))) {
      logMessage(1, "%s(%d): [Lua] %s", name.c_str(), blocks.line(i), lua->getErrorMessage().c_str());
    }
    blocks.set(i, kScriptAttribute, std::string_view());
  }
  loadingScripts.erase(name);

  scripts[name] = std::move(blocks);
  labels[name] = std::move(fileLabels);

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
