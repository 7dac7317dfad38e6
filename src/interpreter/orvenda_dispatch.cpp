// Every executed tag passes here: "$" values become expression results, the
// tag is traced, offered to the script's Lua tag filter, and run by its
// handler or, when the language lacks it, as a macro.
#include <algorithm>
#include <cstring>

#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "lua/lua.h"

namespace {

bool isInternalName(const std::string& name) { return !name.empty() && name[0] == '\v'; }

// Secrets (the key of an HMAC, a password for the save-data server, the
// values of custom HTTP headers: tokens, credentials) must not reach a log
// that players can switch on; the tag's row names them. A secret that
// depends on another attribute is judged by its value as written and as
// evaluated: a substituted system name can turn a plain [var] into an HMAC
// call.
bool hidesAttribute(const COrvenda::CTagRow* row, const std::string& attribute, const CAttributeMap& written,
                    const CAttributeMap& evaluated) {
  if (!row) return false;
  for (const COrvenda::CTagRow::CSecret& secret : row->secrets) {
    if (secret.prefix ? attribute.rfind(secret.name, 0) != 0 : attribute != secret.name) continue;
    if (!secret.whenAttribute || written.get(secret.whenAttribute) == secret.whenValue ||
        evaluated.get(secret.whenAttribute) == secret.whenValue)
      return true;
  }
  return false;
}

// The attributes of a traced tag as its log line shows them: each as
// written, a "$" value followed by what it gave, a secret as "***". Only a
// log at its most detailed asks for it, so it stays out of every other
// tag's way.
[[gnu::cold]] std::string traceAttributes(const COrvenda::CTagRow* row, const CAttributeMap& written,
                                          const CAttributeMap& evaluated) {
  std::string text;
  for (const auto& [name, value] : written) {
    if (isInternalName(name)) continue;
    const bool secret = hidesAttribute(row, name, written, evaluated);
    text += ' ';
    text += name;
    text += "=\"";
    text += secret ? "***" : value;
    text += '"';
    if (!secret && !value.empty() && value[0] == '$') {
      text += '(';
      text += evaluated.get(name);
      text += ')';
    }
  }
  return text;
}

}  // namespace

void COrvenda::dispatchTag(CScriptBlock block, bool replay) {
  if (block.name.empty()) return;

  const bool trace = debugMode != 0 && debugLevel >= 3 && !replay && !isInternalName(block.name);
  // The written values are kept for the trace until every value is known:
  // a substituted system name can turn a plain [var] into an HMAC call.
  CAttributeMap written;
  if (trace) written = block.attributes;
  bool substitutedAny = false;
  for (const auto& [name, value] : block.attributes) {
    if (value.empty() || value[0] != '$') continue;
    substitutedAny = true;
    break;
  }
  if (substitutedAny) {
    // Rewritten in place: the names stay, so the map keeps its shape, and
    // the block is this call's own copy. The first evaluation reads the text
    // behind the dollars; each further one evaluates the text that the one
    // before gave. Each result is made beside the text it came from, so that
    // an expression that cannot be evaluated ("1 +", a division by 0) can be
    // named in the log: the tag still runs with the empty text, as it always
    // has, but a condition that is silently false is an hour lost.
    block.attributes.updateValues([this, &block, replay](const std::string& name, std::string& value) {
      size_t dollars = 0;
      while (dollars < value.size() && value[dollars] == '$') ++dollars;
      for (size_t i = 0; i < dollars; ++i) {
        const char* expression = value.c_str() + (i == 0 ? dollars : 0);
        // A replayed tag was named when it first ran; an empty text (a lone
        // "$", or a "$$" whose first value was empty) is no expression
        // written wrong, and gives the empty text as it always has.
        if (variables->evaluateInto(expression, expressionResult) && !replay &&
            expression[std::strspn(expression, " \t\r\n")] != '\0') {
          const std::string shown = i == 0 ? value : "$" + value;
          logAt(tagPlace(block, {{name, shown}}), LOG_EXPRESSION_FAILED);
        }
        value.swap(expressionResult);
      }
    });
  }
  if (trace) {
    const std::string traceText = traceAttributes(findTagRow(block.name), written, block.attributes);
    // A block the engine made has no place in a file.
    logAt(block.line >= 1 ? filePlace(caret.file, block.line) : std::string(), LOG_TAG_TRACE, block.name.c_str(),
          traceText.c_str());
  }

  if (!replay && block.line != -1) {
    int32_t filterResult = 0;
    if (lua->callTagFilter(block, filterResult)) {
      logAt("", LOG_LUA_HANDLER_FAILED, "TagFilter", block.name.c_str(), lua->getErrorMessage().c_str());
    } else if (filterResult != 0) {
      return;
    }
  }

  // What a slot replays may only rebuild the screen.
  if (replay && refusesSlotTag(block, true)) return;

  auto row = tagTable.find(block.name);
  if (row != tagTable.end()) {
    (this->*(row->second->handler))(block, replay);
  } else {
    callMacro(block, replay);
  }
}

void COrvenda::callMacro(const CScriptBlock& block, bool replay) {
  (void)replay;
  // A macro file's Lua blocks may change the list while it loads.
  const std::vector<std::string> files = macroFiles;
  for (const std::string& file : files) {
    if (call(file, block.name)) {
      if (callStack.size() >= kMaxCallDepth) return;  // already reported
      continue;
    }
    COrvendaVariables* scope = variables->getLocalScope();
    for (const auto& [name, value] : block.attributes) scope->setString(name, value);
    return;
  }
  logAt(tagPlace(block), LOG_UNKNOWN_TAG);
}

void COrvenda::handleMacroaddTag(const CScriptBlock& block, bool) {
  const std::string& file = block.attributes.get("file");
  if (std::find(macroFiles.begin(), macroFiles.end(), file) == macroFiles.end()) macroFiles.push_back(file);
}

void COrvenda::handleMacrodelTag(const CScriptBlock& block, bool) {
  auto found = std::find(macroFiles.begin(), macroFiles.end(), block.attributes.get("file"));
  if (found != macroFiles.end()) macroFiles.erase(found);
}
