// Every executed tag passes here: "$" values become expression results, the
// tag is traced, offered to the script's Lua tag filter, and run by its
// handler or, when the language lacks it, as a macro.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/log_texts.h"
#include "foundation/pack_file.h"
#include "foundation/text_helpers.h"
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

using CAttribute = COrvenda::CTagRow::CAttribute;
using VALUE = COrvenda::CTagRow::VALUE;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isInteger(std::string_view value) {
  size_t at = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
  if (at == value.size()) return false;
  for (; at < value.size(); ++at) {
    if (!isDigit(value[at])) return false;
  }
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool saysOff(std::string_view value) {
  return equalsIgnoringCase(value, "false") || equalsIgnoringCase(value, "off") || equalsIgnoringCase(value, "no");
}

// The words an attribute takes, one by one.
std::vector<std::string_view> wordsOf(std::string_view words) {
  std::vector<std::string_view> each;
  for (size_t start = 0; start <= words.size();) {
    size_t end = words.find('|', start);
    if (end == std::string_view::npos) end = words.size();
    each.push_back(words.substr(start, end - start));
    start = end + 1;
  }
  return each;
}

// How many edits a misspelt name may be from the name it was meant to be.
size_t misspellingLimit(std::string_view name) { return name.size() < 4 ? 2 : 3; }

// Whether `value`, read as a number, was meant as an expression: it names a
// variable ("f.x", "$") or works something out ("(", an operator after its
// first character).
bool looksLikeExpression(std::string_view value) {
  bool letter = false;
  bool dot = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '$' || c == '(') return true;
    if (i > 0 && std::strchr("+-*/%", c) != nullptr && c != '\0') return true;
    letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    dot = dot || c == '.';
  }
  return letter && dot;
}

// The expression as it would be worked out: one "$" before it, none inside.
std::string asExpression(std::string_view value) {
  std::string written = "$";
  for (const char c : value) {
    if (c != '$') written += c;
  }
  return written;
}

// Whether `value` is one of `words`, which are separated by "|".
bool isOneOf(std::string_view value, std::string_view words) {
  for (size_t start = 0; start <= words.size();) {
    size_t end = words.find('|', start);
    if (end == std::string_view::npos) end = words.size();
    if (words.substr(start, end - start) == value) return true;
    start = end + 1;
  }
  return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The value without the blanks around it: the C functions that read a
// number or a colour skip those before it and stop at those after it.
std::string_view withoutBlanks(std::string_view value) {
  while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
  return value;
}

bool isHexColour(std::string_view value) {
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) value.remove_prefix(2);
  if (value.empty() || value.size() > 8) return false;
  for (const char c : value) {
    if (!isDigit(c) && !((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Whether the tag reads the value as its author plainly meant it. An empty
// value is the default on purpose and always is.
bool readsAsMeant(const CAttribute& attribute, std::string_view value) {
  if (value.empty()) return true;
  switch (attribute.value) {
    case VALUE::NUMBER:
    case VALUE::SIZE:
    case VALUE::TIME:
    case VALUE::SWITCH:
      return isInteger(withoutBlanks(value));
    case VALUE::CONDITION:
      value = withoutBlanks(value);
      return value.empty() || isInteger(value);
    case VALUE::FLAG:
      // Any text but "0" switches it on: 1, 2 and true alike. Only a word
      // that says off is read otherwise than meant.
      return !saysOff(value);
    case VALUE::PRESENCE:
      // Written at all, it acts: "0" says otherwise too.
      return value != "0" && !saysOff(value);
    case VALUE::WORDS:
      // A piece no word is adds nothing; an empty one is left on purpose.
      for (size_t start = 0; start <= value.size();) {
        size_t end = value.find(',', start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view piece = value.substr(start, end - start);
        if (!piece.empty() && attribute.words != nullptr && !isOneOf(piece, attribute.words)) return false;
        start = end + 1;
      }
      return true;
    case VALUE::ONE:
      return value == "0" || value == "1";
    case VALUE::WORD:
      return attribute.words == nullptr || isOneOf(value, attribute.words);
    case VALUE::COLOUR:
      return isHexColour(withoutBlanks(value));
    case VALUE::PLAIN_COLOUR:
      return isHexColour(value);
    case VALUE::TEXT:
    case VALUE::FILE:
    case VALUE::LAYER:
      return true;
  }
  return true;
}

// Whether some value of the attribute's kind reads otherwise than meant: a
// text, a file or a layer name reads as written whatever it holds, and a
// condition a "$" computed is its result.
bool judgesAnyValue(const CAttribute& attribute) {
  switch (attribute.value) {
    case VALUE::TEXT:
    case VALUE::FILE:
    case VALUE::LAYER:
    case VALUE::CONDITION:
      return false;
    case VALUE::WORD:
      return attribute.words != nullptr;
    default:
      return true;
  }
}

// The words an attribute takes, as a message shows them: "a, b, c".
std::string wordsShown(const char* words) {
  std::string shown;
  for (const char* c = words; c != nullptr && *c != '\0'; ++c) {
    if (*c == '|') {
      shown += ", ";
    } else {
      shown += *c;
    }
  }
  return shown;
}

// What an expression's text shows its author to have meant otherwise: a
// single "=" (which compares nothing), a "(" never closed (read as closed
// at the end), a word compared that names no variable (a text without its
// quotes, read as a new variable of 0), a name that begins with "$" inside
// the expression and was never set (the "$" marks only a value's start; "$"
// is a letter of names, so "$t.b" is a variable of its own, read as 0). The
// evaluator reads it as it always has; these only say so.
struct ExpressionHints {
  bool singleEquals = false;
  bool openParenthesis = false;
  std::string bareWord;
  std::string dollarName;
};

bool isOperatorByte(char c) { return std::strchr("+-*/%<>=!&|", c) != nullptr && c != '\0'; }

template <typename IsVariable, typename IsSet>
ExpressionHints hintsOf(std::string_view text, const IsVariable& isVariable, const IsSet& isSet) {
  ExpressionHints hints;
  // Words and operators in order, quoted texts and numbers as "" words.
  struct Piece {
    std::string text;
    bool word;
  };
  std::vector<Piece> pieces;
  int depth = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      pieces.push_back({"", false});
    } else if (c == '(') {
      ++depth;
      ++i;
    } else if (c == ')') {
      --depth;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (isOperatorByte(c)) {
      size_t end = i;
      while (end < text.size() && isOperatorByte(text[end])) ++end;
      const std::string_view op = text.substr(i, end - i);
      if (op == "=") hints.singleEquals = true;
      pieces.push_back({std::string(op), false});
      i = end;
    } else {
      size_t end = i;
      while (end < text.size() && !isOperatorByte(text[end]) && std::strchr(" \t\r\n()\"'", text[end]) == nullptr)
        ++end;
      const bool number = isDigit(c);
      pieces.push_back({number ? std::string() : std::string(text.substr(i, end - i)), !number});
      i = end;
    }
  }
  hints.openParenthesis = depth > 0;
  for (const Piece& piece : pieces) {
    if (!piece.word || piece.text.empty() || piece.text[0] != '$' || isSet(piece.text)) continue;
    // A name of dollars alone names nothing the author could mean.
    if (piece.text.find_first_not_of('$') == std::string::npos) continue;
    hints.dollarName = piece.text;
    break;
  }
  // A word beside a comparison, with no "." of a variable's prefix, that no
  // variable is named by.
  for (size_t k = 0; k < pieces.size() && hints.bareWord.empty(); ++k) {
    const std::string& op = pieces[k].text;
    if (pieces[k].word || !(op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=")) continue;
    for (const size_t side : {k - 1, k + 1}) {
      if (side >= pieces.size() || !pieces[side].word) continue;
      const std::string& word = pieces[side].text;
      if (word.find('.') == std::string::npos && !isVariable(word)) {
        hints.bareWord = word;
        break;
      }
    }
  }
  return hints;
}

// Each row's attributes by name, made once from the tag table: a tag runs
// millions of times in a loop, and a walk of its row for every attribute
// compared each name with every name the tag takes. A hand-made open table
// was timed against this map in the 2,000,000-tag loop of
// scripts/bench-script-work: about 0.45 ns a look-up, some 0.4 % of the
// loop, no gain worth a table of our own.
struct CRowAttributes {
  std::unordered_map<std::string_view, const CAttribute*> byName;
  // The row takes any name ("*").
  bool any = false;

  const CAttribute* find(std::string_view name) const {
    const auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
  }
};

const CRowAttributes* rowAttributesOf(const COrvenda::CTagRow& row) {
  static const struct Table {
    std::span<const COrvenda::CTagRow> rows = COrvenda::tagRows();
    std::vector<CRowAttributes> indexed;
    Table() {
      for (const COrvenda::CTagRow& each : rows) {
        CRowAttributes& one = indexed.emplace_back();
        for (const CAttribute& attribute : each.attributes) {
          if (attribute.name[0] == '*') one.any = true;
          // A name listed twice is the later one, as a walk found it.
          one.byName[attribute.name] = &attribute;
        }
      }
    }
  } table;
  const std::less<const COrvenda::CTagRow*> before;
  if (table.rows.empty() || before(&row, table.rows.data()) || !before(&row, table.rows.data() + table.rows.size()))
    return nullptr;
  return &table.indexed[static_cast<size_t>(&row - table.rows.data())];
}

}  // namespace

// A tag whose "]" is missing took the next tag or the next line's text as
// bare words: the script reader has told that at the tag's line, and its
// attributes are no more mistakes of their own.
bool COrvenda::ranOnPastItsLine(const CScriptBlock& block) {
  for (const auto& [name, value] : block.attributes) {
    if (!name.empty() && (name[0] == '[' || (isDigit(name[0]) && value.find('[') != std::string::npos))) return true;
  }
  return false;
}

const COrvenda::CTagRow::CAttribute* COrvenda::findAttribute(const CTagRow& row, std::string_view name) {
  if (const CRowAttributes* indexed = rowAttributesOf(row)) return indexed->find(name);
  // A row made outside the table (a test's own) is walked.
  const CAttribute* known = nullptr;
  for (const CAttribute& attribute : row.attributes) {
    if (name == attribute.name) known = &attribute;
  }
  return known;
}

bool COrvenda::takesAnyAttribute(const CTagRow& row) {
  if (const CRowAttributes* indexed = rowAttributesOf(row)) return indexed->any;
  return std::any_of(row.attributes.begin(), row.attributes.end(),
                     [](const CAttribute& attribute) { return attribute.name[0] == '*'; });
}

void COrvenda::checkAttributes(const CTagRow& row, const CScriptBlock& block, uint64_t substituted) {
  if (ranOnPastItsLine(block)) return;
  // Whether the tag takes any name is the row's, not each attribute's: a
  // "*" that names an attribute takes them only beside it.
  bool any = takesAnyAttribute(row);
  if (any) {
    const CAttribute* other = findAttribute(row, "*");
    any = other == nullptr || other->words == nullptr || block.attributes.contains(other->words);
  }
  size_t index = 0;
  for (const auto& [name, value] : block.attributes) {
    const uint64_t bit = index < 64 ? uint64_t{1} << index : uint64_t{1} << 63;
    ++index;
    if (isInternalName(name)) continue;
    const CAttribute* known = findAttribute(row, name);
    // A numbered name ("key0") is listed as its stem and "#".
    const size_t stem = name.find_last_not_of("0123456789") + 1;
    if (!known && stem > 0 && stem < name.size()) known = findAttribute(row, name.substr(0, stem) + '#');
    if (known && (readsAsMeant(*known, value) ||
                  (known->value == VALUE::CONDITION && (substituted & bit) != 0)))
      continue;
    // The end of a value in single quotes, cut at its space: the script
    // reader told the quotes at the tag's line.
    if (!known && isDigit(name[0]) && !value.empty() && value.back() == '\'') continue;
    // An unknown name is told once for each tag, wherever else it is written.
    if (!known && (any || !attributesTold.insert(block.name + '\0' + name).second)) continue;
    // Built only for a line that is written: nearly every tag run is right,
    // and this runs for each one a file dispatches.
    const std::string place = tagPlace(block, {CShownAttribute(name, value)});
    if (known) {
      const bool number = known->value == VALUE::NUMBER || known->value == VALUE::SIZE || known->value == VALUE::TIME;
      if (number && looksLikeExpression(value)) {
        const std::string expression = asExpression(value);
        logAt(place, LOG_VALUE_EXPRESSION_WITHOUT_DOLLAR, expression.c_str(), expression.c_str());
        continue;
      }
      switch (known->value) {
        case VALUE::SIZE: logAt(place, LOG_VALUE_NOT_SIZE); break;
        case VALUE::TIME: logAt(place, LOG_VALUE_NOT_TIME); break;
        case VALUE::COLOUR: logAt(place, LOG_VALUE_NOT_COLOUR); break;
        case VALUE::PLAIN_COLOUR: logAt(place, LOG_VALUE_NOT_PLAIN_COLOUR); break;
        case VALUE::CONDITION: tellConditionWithoutDollar(place, value); break;
        case VALUE::FLAG: logAt(place, LOG_VALUE_FLAG_OFF_WORD); break;
        case VALUE::SWITCH: logAt(place, LOG_VALUE_NOT_SWITCH); break;
        case VALUE::ONE: logAt(place, LOG_VALUE_NOT_ONE); break;
        case VALUE::WORD: {
          const std::vector<std::string_view> words = wordsOf(known->words);
          const auto same = [](std::string_view word) { return word; };
          // A word of a letter or two ("0|1|2") is no spelling to be near:
          // "3" is no misspelt "0", and the list itself says more.
          const std::string_view* nearest = nearestName(value, words, same, misspellingLimit(value));
          if (nearest != nullptr && nearest->size() >= 3) {
            const std::string shown(*nearest);
            logAt(place, LOG_VALUE_NOT_WORD_NEAR, shown.c_str(), shown.c_str());
          } else {
            const std::string shown = wordsShown(known->words);
            logAt(place, LOG_VALUE_NOT_WORD, shown.c_str(), shown.c_str());
          }
          break;
        }
        case VALUE::WORDS: {
          const std::string words = wordsShown(known->words);
          logAt(place, LOG_VALUE_NOT_WORDS, words.c_str(), words.c_str());
          break;
        }
        case VALUE::PRESENCE: logAt(place, LOG_VALUE_PRESENCE_OFF); break;
        default: logAt(place, LOG_VALUE_NOT_NUMBER); break;
      }
      continue;
    }
    // The names the tag reads, a numbered one with the number written.
    std::vector<std::string> names;
    for (const CAttribute& attribute : row.attributes) {
      std::string_view listed = attribute.name;
      if (listed.empty() || listed[0] == '*') continue;
      if (listed.back() != '#') {
        names.emplace_back(listed);
        continue;
      }
      listed.remove_suffix(1);
      names.push_back(std::string(listed) + (stem < name.size() ? name.substr(stem) : "0"));
    }
    const auto same = [](const std::string& each) -> std::string_view { return each; };
    if (const std::string* nearest = nearestName(name, names, same, misspellingLimit(name))) {
      logAt(place, LOG_ATTRIBUTE_UNKNOWN_NEAR, nearest->c_str(), nearest->c_str());
    } else {
      logAt(place, LOG_ATTRIBUTE_UNKNOWN);
    }
  }
}

void COrvenda::tellLuaDollarName(const std::string& expression) {
  const auto isVariable = [this](const std::string& word) {
    return variables->find(word) || namesVariableOfGame(word);
  };
  const std::string name = hintsOf(expression, isVariable, [this](const std::string& word) {
                             return isSetName(word);
                           }).dollarName;
  if (name.empty()) return;
  // Where the Lua code that asked stands (a chunk of a script file), else
  // the text alone; each name is told once at each place, however often an
  // onEnterFrame asks.
  std::string place;
  if (lua && !lua->callerPlace().first.empty()) place = filePlace(lua->callerPlace().first, lua->callerPlace().second);
  place += "e:var(\"" + expression + "\") ";
  if (!luaDollarNamesTold.insert(place + '\0' + name).second) return;
  tellDollarName(place, name);
}

bool COrvenda::isSetName(const std::string& word) {
  // Reading a name makes it a variable of 0: only another value, or a
  // script that sets it, says it was set.
  CVariant* variant = variables->find(word);
  return (variant && (variant->isString() || variant->getInt() != 0)) || namesVariableOfGame(word);
}

void COrvenda::tellConditionWithoutDollar(const std::string& place, std::string_view value) {
  value = withoutBlanks(value);
  // An operator, a parenthesis or a variable's name shows an expression
  // that lacks only its "$"; any other word is no number.
  bool expression = value.find_first_of("+-*/%<>=!&|().") != std::string_view::npos;
  if (!expression) {
    const std::string word(value);
    expression = variables->find(word) != nullptr || namesVariableOfGame(word);
  }
  if (expression) {
    logAt(place, LOG_CONDITION_WITHOUT_DOLLAR, std::string(value).c_str());
  } else {
    logAt(place, LOG_CONDITION_NOT_NUMBER);
  }
}

bool COrvenda::namesVariableOfGame(const std::string& word) {
  if (wordsOfGame.count(word) != 0) return true;
  auto looked = wordsNotInGame.find(word);
  if (looked != wordsNotInGame.end() && looked->second == scripts.size()) return false;
  // Only a word about to be told comes here: the loaded scripts are read
  // through, once for each word and each set of them.
  for (const auto& [file, blocks] : scripts) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      const std::string_view name = blocks.name(i);
      bool found = false;
      if (name == "var") {
        found = blocks.value(i, "name") == word;
      } else {
        // An attribute of a tag the language lacks: a macro's.
        (void)blocks.value(i, word, &found);
        found = found && findTagRow(std::string(name)) == nullptr;
      }
      if (!found) continue;
      wordsOfGame.insert(word);
      return true;
    }
  }
  wordsNotInGame[word] = scripts.size();
  return false;
}

namespace {

// Calls `visit` with each attribute of the block that a "$" gave (the bits of
// `substituted`, by the attributes' places; the last bit stands for every
// later place), its value and the row's attribute of that name (null when
// the row lacks it), until `visit` answers true.
template <typename Visit>
bool visitSubstituted(const COrvenda::CTagRow& row, const CScriptBlock& block, uint64_t substituted, Visit&& visit) {
  size_t index = 0;
  for (const auto& [name, value] : block.attributes) {
    const uint64_t bit = index < 64 ? uint64_t{1} << index : uint64_t{1} << 63;
    ++index;
    if ((substituted & bit) != 0 && visit(name, value, COrvenda::findAttribute(row, name))) return true;
  }
  return false;
}

}  // namespace

bool COrvenda::judgesValues(const CTagRow& row, const CScriptBlock& block, uint64_t substituted) {
  // A kind whose every value reads as written (a text) has nothing to judge.
  return visitSubstituted(row, block, substituted,
                          [](const std::string&, const std::string&, const CAttribute* known) {
                            return known != nullptr && judgesAnyValue(*known);
                          });
}

void COrvenda::checkSubstitutedValues(const CTagRow& row, const CScriptBlock& block, uint64_t substituted) {
  // A value a "$" gave is the store's, not the text's, and may change from
  // run to run: it is judged on every run, by the same rules as a written
  // one. The names were looked at on the first run.
  visitSubstituted(row, block, substituted,
                   [&](const std::string& name, const std::string& value, const CAttribute* known) {
                     if (known == nullptr || readsAsMeant(*known, value)) return false;
                     CScriptBlock told(block.name, block.line);
                     told.attributes.set(name, value);
                     checkAttributes(row, told);
                     return false;
                   });
}

uint64_t COrvenda::substituteDollarValues(CScriptBlock& block, bool replay, bool textCheckedBefore) {
  bool any = false;
  for (const auto& [name, value] : block.attributes) {
    if (value.empty() || value[0] != '$') continue;
    any = true;
    break;
  }
  if (!any) return 0;
  // Rewritten in place: the names stay, so the map keeps its shape, and the
  // block is the dispatch's own copy. The first evaluation reads the text
  // behind the dollars; each further one evaluates the text that the one
  // before gave.
  uint64_t substituted = 0;
  size_t at = 0;
  block.attributes.updateValues([&](const std::string& name, std::string& value) {
    const size_t index = at++;
    size_t dollars = 0;
    while (dollars < value.size() && value[dollars] == '$') ++dollars;
    if (dollars == 0) return;
    substituted |= index < 64 ? uint64_t{1} << index : uint64_t{1} << 63;
    // The text of a first "$" is the block's own, looked at on the block's
    // first run only; a further "$" evaluates what the one before gave,
    // which may differ on every run. A replayed tag was told when it first
    // ran.
    for (size_t i = 0; i < dollars; ++i)
      evaluateDollarValue(block, name, value, i == 0 ? dollars : 0, !replay && !(i == 0 && textCheckedBefore), replay);
  });
  return substituted;
}

void COrvenda::evaluateDollarValue(const CScriptBlock& block, const std::string& name, std::string& value,
                                   size_t skip, bool hinted, bool replay) {
  const char* expression = value.c_str() + skip;
  // What the author likely meant otherwise is looked at before the
  // evaluation, which makes every name it reads a variable. Every hint
  // needs a "=", a "(", a comparison or a "$" inside: an expression with
  // none of them (most "$" values) is not cut into pieces at all.
  const auto isVariable = [this](const std::string& word) {
    return variables->find(word) || namesVariableOfGame(word);
  };
  const auto isSet = [this](const std::string& word) { return isSetName(word); };
  ExpressionHints hints;
  if (hinted && std::strpbrk(expression, "=(<>$") != nullptr) hints = hintsOf(expression, isVariable, isSet);
  // The result is made beside the text it came from, so that an expression
  // that cannot be evaluated ("1 +", a division by 0) can be named in the
  // log: the tag still runs with the empty text, as it always has, but a
  // condition that is silently false is an hour lost. An empty text (a lone
  // "$", or a "$$" whose first value was empty) is no expression written
  // wrong, and gives the empty text as it always has.
  const bool failed = variables->evaluateInto(expression, expressionResult);
  if (!replay && (failed || hints.openParenthesis || !hints.bareWord.empty() || !hints.dollarName.empty()) &&
      expression[std::strspn(expression, " \t\r\n")] != '\0') {
    // A failure still says whether a single "=" was to blame, on any run:
    // what the store holds may make a text fail only later.
    if (failed && !hinted && std::strchr(expression, '=') != nullptr) hints = hintsOf(expression, isVariable, isSet);
    const std::string shown = skip > 0 ? value : "$" + value;
    const std::string place = tagPlace(block, {{name, shown}});
    if (failed && hints.singleEquals) {
      logAt(place, LOG_EXPRESSION_ASSIGNS);
    } else if (failed) {
      logAt(place, LOG_EXPRESSION_FAILED);
    } else if (!hints.dollarName.empty()) {
      tellDollarName(place, hints.dollarName);
    } else if (hints.openParenthesis) {
      logAt(place, LOG_EXPRESSION_PARENTHESIS_OPEN);
    } else if (!hints.bareWord.empty()) {
      logAt(place, LOG_EXPRESSION_BARE_WORD, hints.bareWord.c_str(), hints.bareWord.c_str(), hints.bareWord.c_str());
    }
  }
  value.swap(expressionResult);
}

void COrvenda::tellDollarName(const std::string& place, const std::string& dollarName) {
  const std::string meant = dollarName.substr(dollarName.find_first_not_of('$'));
  logAt(place, LOG_EXPRESSION_DOLLAR_NAME, dollarName.c_str(), dollarName.c_str(), meant.c_str());
}

void COrvenda::checkAuthoredTag(const CTagRow& row, const CScriptBlock& block, CFileBlockPlace fileBlock,
                                unsigned checkMark, uint64_t substituted) {
  const bool checkedBefore = checkMark != 0;
  if (!checkedBefore) {
    checkAttributes(row, block, substituted);
    // Whether a later run has values to judge: a "$" gives a value to an
    // attribute the tag does not take every value of.
    if (fileBlock.blocks != nullptr)
      fileBlock.blocks->setCheckMark(fileBlock.index, judgesValues(row, block, substituted) ? kCheckedButValues : kChecked);
  } else if (checkMark == kCheckedButValues) {
    checkSubstitutedValues(row, block, substituted);
  }
}

void COrvenda::dispatchTag(CScriptBlock block, bool replay, CFileBlockPlace fileBlock) {
  // Only what the author wrote in a file is checked, once: a tag that this
  // one runs (an event's handler tag, [tag]) carries what it was given, and
  // no place.
  const uint32_t scriptsDeletionsBefore = scriptsDeletions;
  const bool authored = fileBlock.blocks != nullptr;
  // A block of a loaded file reads the same on every run: what its text
  // shows was told on its first, and a loop does not look at it again.
  const unsigned checkMark = authored ? fileBlock.blocks->checkMark(fileBlock.index) : 0;
  const bool checkedBefore = checkMark != 0;
  if (block.name.empty()) return;

  const bool trace = debugMode != 0 && debugLevel >= 3 && !replay && !isInternalName(block.name);
  // The written values are kept for the trace until every value is known:
  // a substituted system name can turn a plain [var] into an HMAC call.
  CAttributeMap written;
  if (trace) written = block.attributes;
  // Which attributes a "$" gave their value, by their place in the block
  // (the 64th and later share the last bit).
  const uint64_t substituted = substituteDollarValues(block, replay, checkedBefore);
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

  // Lua that ran above may have reloaded the scripts: the block's store is
  // gone, and its new one is looked at afresh.
  if (scriptsDeletions != scriptsDeletionsBefore) fileBlock.blocks = nullptr;
  const bool marks = fileBlock.blocks != nullptr;

  auto row = tagTable.find(block.name);
  if (row == tagTable.end()) {
    if (marks && !checkedBefore) fileBlock.blocks->setCheckMark(fileBlock.index, kChecked);
    callMacro(block, replay);
    return;
  }
  if (authored && !replay && block.line >= 1 && !isInternalName(block.name)) {
    checkAuthoredTag(*row->second, block, fileBlock, checkMark, substituted);
  } else if (marks && !checkedBefore) {
    fileBlock.blocks->setCheckMark(fileBlock.index, kChecked);
  }
  (this->*(row->second->handler))(block, replay);
}

void COrvenda::dispatchFileBlock(const ScriptBlocks& blocks, size_t index) {
  dispatchTag(blocks.block(index), false, {&blocks, index});
}

bool COrvenda::knownUnknownTag(const std::string& name) {
  CUnknownTags& known = unknownTags;
  if (known.names.empty()) return false;
  bool same = known.macroFiles == macroFiles && known.scriptsLoaded == scripts.size() &&
              known.scriptsDeletions == scriptsDeletions;
  for (size_t i = 0; same && i < known.missingFiles.size(); ++i) same = missingScripts.contains(known.missingFiles[i]);
  if (!same) {
    known.names.clear();
    return false;
  }
  return known.names.count(name) != 0;
}

void COrvenda::callMacro(const CScriptBlock& block, bool replay) {
  (void)replay;
  if (!knownUnknownTag(block.name)) {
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
    // An empty name is the current file, which changes with the caret: a
    // list that holds one is searched every time.
    if (std::find(macroFiles.begin(), macroFiles.end(), std::string()) == macroFiles.end()) {
      if (unknownTags.names.empty()) {
        unknownTags.macroFiles = macroFiles;
        unknownTags.missingFiles.clear();
        for (const std::string& file : macroFiles) {
          if (findScript(file) == nullptr && findScript(file + ".iet") == nullptr) {
            unknownTags.missingFiles.push_back(file);
          }
        }
        unknownTags.scriptsLoaded = scripts.size();
        unknownTags.scriptsDeletions = scriptsDeletions;
      }
      CUnknownTags::CName& unknown = unknownTags.names[block.name];
      // Of the names that begin as it does, for a name of five letters or
      // more: a short macro's name is a letter or two from many a tag
      // ("bar" from "var", "fail" from "file"), and no misspelling.
      std::vector<std::string_view> tags;
      for (const CTagRow& row : tagRows()) {
        if (block.name.size() >= 5 && !isInternalName(row.name) && row.name[0] == block.name[0]) {
          tags.emplace_back(row.name);
        }
      }
      const auto same = [](std::string_view name) { return name; };
      if (const std::string_view* nearest = nearestName(block.name, tags, same, misspellingLimit(block.name))) {
        unknown.nearest = *nearest;
      }
    }
  }
  tellUnknownTag(block);
}

void COrvenda::tellUnknownTag(const CScriptBlock& block) {
  const std::string& file = block.sourceFile.empty() ? caret.file : block.sourceFile;
  auto remembered = unknownTags.names.find(block.name);
  if (remembered != unknownTags.names.end()) {
    // Told at this place before, with the log closed: it would say nothing.
    std::vector<std::pair<std::string, int32_t>>& toldAt = remembered->second.toldAt;
    const bool told = std::any_of(toldAt.begin(), toldAt.end(), [&](const std::pair<std::string, int32_t>& place) {
      return place.second == block.line && place.first == file;
    });
    if (told && !isLogged(1)) return;
    if (!told && toldAt.size() < 64) toldAt.emplace_back(file, block.line);
  }
  // A handler tag runs long after the tag that named it: it is told at that
  // tag's line.
  if (!block.sourceFile.empty()) {
    logAt(tagPlace(block), LOG_HANDLER_TAG_UNKNOWN);
  } else if (remembered != unknownTags.names.end() && !remembered->second.nearest.empty()) {
    const char* nearest = remembered->second.nearest.c_str();
    logAt(tagPlace(block), LOG_UNKNOWN_TAG_NEAR, nearest, nearest);
  } else {
    logAt(tagPlace(block), LOG_UNKNOWN_TAG);
  }
}

void COrvenda::handleMacroaddTag(const CScriptBlock& block, bool) {
  const std::string& file = block.attributes.get("file");
  if (std::find(macroFiles.begin(), macroFiles.end(), file) != macroFiles.end()) return;
  macroFiles.push_back(file);
  // A file the game lacks would be told only by each macro of it, as a tag
  // nobody knows. It is looked for as a call would, without loading it:
  // its Lua runs when its first macro is called, as ever.
  if (file.empty() || findScript(file) != nullptr || findScript(file + ".iet") != nullptr) return;
  COrvendaPackFile plain;
  COrvendaPackFile withExtension;
  if (plain.open(file) && withExtension.open(file + ".iet")) logAt(tagPlace(block, {"file"}), LOG_MACRO_FILE_NOT_FOUND);
}

void COrvenda::handleMacrodelTag(const CScriptBlock& block, bool) {
  auto found = std::find(macroFiles.begin(), macroFiles.end(), block.attributes.get("file"));
  if (found != macroFiles.end()) macroFiles.erase(found);
}
