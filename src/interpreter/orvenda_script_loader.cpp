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

// The whole file, or nothing when it cannot be opened.
bool readWholeFile(const std::string& name, std::string& out) {
  COrvendaPackFile file;
  if (file.open(name)) return false;
  return !readRemaining(file, out);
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

  std::string data;
  if (!readWholeFile(name, data)) {
    if (!readWholeFile(withExtension, data)) return true;
    name = withExtension;
  }

  std::vector<CScriptBlock> blocks;
  LabelMap fileLabels;
  std::vector<std::string> messages;
  if (isCompiledScript(data.data(), data.size())) {
    if (!readCompiledScript(data.data(), data.size(), blocks, fileLabels)) {
      logMessage(1, "%s: コンパイル済みスクリプトが途中で切れています。", name.c_str());
    }
  } else {
    COrvendaParser parser;
    parser.setText(data, charset);
    parser.parse();
    blocks = std::move(parser.getBlocks());
    fileLabels = std::move(parser.getLabels());
    messages = std::move(parser.getMessages());
  }
  data.clear();
  data.shrink_to_fit();

  // Lua blocks run once, in file order, before any tag of the file can run.
  loadingScripts.insert(name);
  for (CScriptBlock& block : blocks) {
    if (block.name != "lua") continue;
    if (lua->doString(block.attributes.get("script"))) {
      logMessage(1, "%s(%d): [Lua] %s", name.c_str(), block.line, lua->getErrorMessage().c_str());
    }
    block.attributes.set("script", std::string());
  }
  loadingScripts.erase(name);

  // The parser's vector is kept as it is; it was sized from the text, and
  // is trimmed only when that guess left much of it unused (moving every
  // block costs about as much as storing them did).
  if (blocks.capacity() - blocks.size() > blocks.size() / 4) blocks.shrink_to_fit();
  scripts[name] = std::move(blocks);
  labels[name] = std::move(fileLabels);

  for (const std::string& message : messages) logMessage(1, "%s%s", name.c_str(), message.c_str());
  return false;
}

void COrvenda::handleDebugreloadTag(const CScriptBlock&, bool) { reloadScripts(); }

void COrvenda::showSystemMessageBox(const char* title, const char* text) {
  ::showMessageBox(MessageBoxKind::Information, title, text);
}
