#include "interpreter/compute.h"

#include <bit>
#include <charconv>
#include <climits>

#include "foundation/int32.h"
#include "foundation/text_helpers.h"

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int operatorLength(int32_t op) {
  switch (op) {
    case CCompute::OP_LE:
    case CCompute::OP_GE:
    case CCompute::OP_EQ:
    case CCompute::OP_NE:
    case CCompute::OP_AND:
    case CCompute::OP_OR:
      return 2;
    default:
      return 1;
  }
}

// Operator groups in reduction order, tightest first.
constexpr int32_t kLevels[] = {
    CCompute::OP_MUL | CCompute::OP_DIV | CCompute::OP_MOD,
    CCompute::OP_ADD | CCompute::OP_SUB,
    CCompute::OP_LT | CCompute::OP_GT | CCompute::OP_LE | CCompute::OP_GE,
    CCompute::OP_EQ | CCompute::OP_NE,
    CCompute::OP_AND,
    CCompute::OP_OR,
};

// Integer results wrap as two's complement; signed overflow must not happen
// in C++, so the arithmetic runs on unsigned values.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Bytes that begin some operator; operatorCode is asked only about these.
bool mayStartOperator(unsigned char c) {
  switch (c) {
    case '%': case '*': case '+': case '-': case '/': case '<': case '>':
    case '=': case '!': case '&': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

void CCompute::addQuoteCharacter(char c) {
  quoteCharacters_.insert(c);
  isQuote_[static_cast<unsigned char>(c)] = true;
  forgetExpressions();
}

void CCompute::setQuoteCharacters(const std::set<char>& quotes) {
  quoteCharacters_.clear();
  isQuote_.fill(false);
  forgetExpressions();
  for (char c : quotes) addQuoteCharacter(c);
}

void CCompute::setCharset(int charsetKind) {
  charset_ = charsetKind;
  forgetExpressions();
}

void CCompute::setRememberingExpressions(bool on) {
  remembered_.enabled = on;
  forgetExpressions();
}

int32_t CCompute::operatorCode(const char* p) {
  char first = p[0];
  if (first == '\0') return 0;
  switch (p[1]) {
    case '&':
      return first == '&' ? OP_AND : 0;
    case '=':
      switch (first) {
        case '!': return OP_NE;
        case '<': return OP_LE;
        case '=': return OP_EQ;
        case '>': return OP_GE;
        default: return 0;
      }
    case '|':
      return first == '|' ? OP_OR : 0;
    default:
      switch (first) {
        case '%': return OP_MOD;
        case '*': return OP_MUL;
        case '+': return OP_ADD;
        case '-': return OP_SUB;
        case '/': return OP_DIV;
        case '<': return OP_LT;
        case '>': return OP_GT;
        default: return 0;
      }
  }
}

CVariant* CCompute::findOrCreate(const std::string& name) {
  if (CVariant* v = find(name)) return v;
  setInt(name, 0);
  return find(name);
}

// Temporaries that evaluations may keep for reuse; more are freed.
constexpr size_t kKeptTemporaries = 64;

CVariant* CCompute::newTemporary() {
  if (temporaryCount_ < temporaries_.size()) return temporaries_[temporaryCount_++].get();
  temporaries_.push_back(std::make_unique<CVariant>());
  ++temporaryCount_;
  return temporaries_.back().get();
}

const char* CCompute::appendNameRun(const char* p, std::string& name) const {
  // The first byte is a name byte already; the run goes on while the bytes
  // would each be added to the name one by one.
  const char* q = p + 1;
  for (; *q != '\0'; ++q) {
    const auto c = static_cast<unsigned char>(*q);
    if (isSpace(c) || isQuote(c) || c == '(' || c == ')') break;
    if (mayStartOperator(c) && operatorCode(q) != 0) break;
  }
  name.append(p, q);
  return q;
}

size_t CCompute::plainNameLength(const char* p) const {
  // What the first character of a name may not be: the start of a number,
  // a blank, a quote, a parenthesis or an operator.
  const char* start = p;
  const auto first = static_cast<unsigned char>(*p);
  if (first == '\0' || isDigit(first)) return 0;
  for (; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (isSpace(c) || isQuote(c) || c == '(' || c == ')') return 0;
    if (mayStartOperator(c) && operatorCode(p) != 0) return 0;
  }
  return static_cast<size_t>(p - start);
}

std::string CCompute::evaluate(const std::string& expression) {
  std::string text;
  // A failure gives the empty text, which is all this form promises.
  (void)evaluateInto(expression.c_str(), text);
  return text;
}

namespace {

// The text of a value into `out`; an integer is written without going
// through the variant's cached text.
void writeText(CVariant& v, std::string& out) {
  if (v.isString()) {
    out = v.getString();
    return;
  }
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, v.getInt());
  out.assign(digits, written.ptr);
}

}  // namespace

namespace {

// The texts compared are a few bytes long: a loop beats a call.
bool sameBytes(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

bool CCompute::evaluateInto(const char* expression, std::string& out) {
  const size_t mark = temporaryCount_;
  CVariant* result = evaluateRemembering(expression);
  if (result) {
    writeText(*result, out);
  } else {
    out.clear();
  }
  temporaryCount_ = mark;
  if (mark == 0 && temporaries_.size() > kKeptTemporaries) temporaries_.resize(kKeptTemporaries);
  return result == nullptr;
}

CVariant* CCompute::evaluateRemembering(const char* expression) {
  if (!remembered_.enabled) return read(expression, nullptr);
  // The texts are short: a rotate and an exclusive or per byte, mixed by
  // one multiplication at the end. Too long a text is not remembered.
  uint64_t mix = 0;
  size_t length = 0;
  for (const char* q = expression; *q != '\0'; ++q) {
    if (++length > kMaxRememberedLength) return read(expression, nullptr);
    mix = std::rotl(mix, 5) ^ static_cast<unsigned char>(*q);
  }
  const uint64_t mixed = (mix ^ length) * 0x9E3779B97F4A7C15ull;
  const auto hash = static_cast<uint32_t>(mixed >> 32);
  if (remembered_.slots.empty()) remembered_.slots.resize(kRememberedExpressions);
  RememberedExpression& slot = remembered_.slots[hash % kRememberedExpressions];
  if (slot.used && slot.hash == hash && slot.text.size() == length && sameBytes(slot.text.data(), expression, length)) {
    return slot.replayable ? replay(slot) : read(expression, nullptr);
  }
  // Another text in the place is forgotten. The text is taken before the
  // reading starts: it may lie inside the caller's result.
  slot.text.assign(expression, length);
  slot.hash = hash;
  slot.used = true;
  return read(expression, &slot);
}

CVariant* CCompute::read(const char* p, RememberedExpression* record) {
  if (record) {
    record->replayable = false;
    record->recording = true;
    record->steps.clear();
    record->names.clear();
    record->literals.clear();
  }
  // A lone variable name, the commonest "$" value, is looked up without
  // tokenizing; the result is the same as the full evaluation's.
  if (const size_t length = plainNameLength(p)) {
    std::string name(p, length);
    CVariant* v = findOrCreate(name);
    if (record) {
      record->names.push_back({std::move(name), v, layoutGeneration()});
      record->steps.push_back({0, true, 0});
      record->replayable = true;
    }
    return v;
  }
  CVariant* result = evaluateExpression(p, 1, record);
  if (record && !record->replayable) {
    // Read anew every time: nothing of this reading is needed again.
    record->steps = {};
    record->names = {};
    record->literals = {};
  }
  return result;
}

CVariant* CCompute::resolve(RememberedName& remembered) {
  // The variant found before is still the one `find` gives while no
  // variable was added or removed anywhere since.
  if (remembered.variant && remembered.generation == layoutGeneration()) return remembered.variant;
  remembered.variant = findOrCreate(remembered.name);
  remembered.generation = layoutGeneration();
  return remembered.variant;
}

CVariant* CCompute::replay(RememberedExpression& remembered) {
  auto operand = [&](const RememberedStep& step) -> CVariant* {
    return step.isName ? resolve(remembered.names[step.index]) : &remembered.literals[step.index];
  };
  // What the reduction gives for a lone operand, and for two operands with
  // an operator between them (both looked up before either is tested).
  const std::vector<RememberedStep>& steps = remembered.steps;
  if (steps.size() == 1 && steps[0].op == 0) return operand(steps[0]);
  if (steps.size() == 3 && steps[0].op == 0 && steps[1].op != 0 && steps[2].op == 0) {
    CVariant* left = operand(steps[0]);
    CVariant* right = operand(steps[2]);
    return left && right ? apply(steps[1].op, left, right) : nullptr;
  }
  if (tokenLists_.empty()) tokenLists_.resize(1);
  std::vector<Token>& tokens = tokenLists_[0];
  tokens.clear();
  // Names are looked up (and created) in the order the reading met them.
  for (const RememberedStep& step : steps) {
    tokens.push_back({step.op, step.op == 0 ? operand(step) : nullptr});
  }
  return reduce(tokens);
}

// Scans one level (the whole text, or the inside of one pair of
// parentheses) into tokens and reduces them. Leaves `p` behind what it read;
// returns null when the level fails.
CVariant* CCompute::evaluateExpression(const char*& p, int depth, RememberedExpression* record) {
  if (depth > kMaxDepth) return nullptr;
  if (tokenLists_.size() < static_cast<size_t>(depth)) tokenLists_.resize(static_cast<size_t>(depth));
  // A level's list is used only while the level runs; deeper levels use
  // their own, so references stay valid while they grow.
  std::vector<Token>& tokens = tokenLists_[static_cast<size_t>(depth) - 1];
  tokens.clear();
  const int charsetKind = charset_ == kCharsetUtf8 ? kCharsetUtf8 : kCharsetShiftJis;
  auto endsWithOperand = [&] { return !tokens.empty() && tokens.back().op == 0; };

  std::string name;
  bool inName = false;
  // The recording mirrors the token list, step for token, until a
  // parenthesis makes the reading depend on values.
  auto stopRecording = [&] {
    if (record) record->recording = false;
  };
  auto recordOperator = [&](int32_t op) {
    if (record && record->recording) record->steps.push_back({op, false, 0});
  };
  auto recordLiteral = [&](const CVariant& literal) {
    if (!record || !record->recording) return;
    record->literals.push_back(literal);
    record->steps.push_back({0, false, static_cast<uint32_t>(record->literals.size() - 1)});
  };
  auto finishName = [&]() -> bool {
    inName = false;
    if (endsWithOperand()) return false;
    CVariant* variant = findOrCreate(name);
    tokens.push_back({0, variant});
    if (record && record->recording) {
      record->names.push_back({name, variant, layoutGeneration()});
      record->steps.push_back({0, true, static_cast<uint32_t>(record->names.size() - 1)});
    }
    name.clear();
    return true;
  };

  for (;;) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (inName) {
      if (c == '\0') {
        if (!finishName()) return nullptr;
        break;
      }
      if (isSpace(c)) {
        ++p;
        if (!finishName()) return nullptr;
      } else if (isQuote(c)) {
        return nullptr;
      } else if (c == '(') {
        // A computed part of the name: x(i) names x2 when i is 2.
        stopRecording();
        ++p;
        CVariant* part = evaluateExpression(p, depth + 1);
        if (!part) return nullptr;
        name += part->getString();
      } else if (c == ')') {
        ++p;
        if (!finishName()) return nullptr;
        break;
      } else if (operatorCode(p) != 0) {
        if (!finishName()) return nullptr;
      } else {
        p = appendNameRun(p, name);
      }
      continue;
    }

    if (c == '\0') break;
    if (isSpace(c)) {
      ++p;
    } else if (isDigit(c)) {
      const char* start = p;
      int base = 10;
      if (c == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
        start = p;
        while (isHexDigit(static_cast<unsigned char>(*p))) ++p;
      } else {
        while (isDigit(static_cast<unsigned char>(*p))) ++p;
      }
      bool negate = false;
      if (!tokens.empty()) {
        if (tokens.back().op == 0) return nullptr;
        // An operator at the start or after another operator is a sign.
        if (tokens.size() == 1 || tokens[tokens.size() - 2].op != 0) {
          if (tokens.back().op == OP_SUB) {
            negate = true;
          } else if (tokens.back().op != OP_ADD) {
            return nullptr;
          }
          tokens.pop_back();
          if (record && record->recording) record->steps.pop_back();
        }
      }
      // Only the literal's own digits: a hex literal must not pick up a
      // second "0x" prefix from what follows it. Read as strtol32 reads
      // them: a magnitude beyond the 32-bit signed range gives INT32_MAX.
      uint64_t magnitude = 0;
      for (const char* d = start; d < p && magnitude <= 0xFFFFFFFFull; ++d) {
        const auto digit = static_cast<unsigned char>(*d);
        const uint64_t v = isDigit(digit) ? digit - '0' : (digit | 0x20) - 'a' + 10;
        magnitude = magnitude * static_cast<uint64_t>(base) + v;
      }
      uint32_t value = magnitude > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<uint32_t>(magnitude);
      CVariant* literal = newTemporary();
      literal->setInt(wrap(negate ? 0u - value : value));
      tokens.push_back({0, literal});
      recordLiteral(*literal);
    } else if (isQuote(c)) {
      ++p;
      std::string text;
      bool closed = false;
      while (*p != '\0') {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (isQuote(b)) {
          ++p;
          closed = true;
          break;
        }
        if (b == '\\') {
          ++p;
          if (*p == '\0') break;
          text += *p++;
          continue;
        }
        int extra = 0;
        text += *p++;
        if (isLeadByte(b, &extra, charsetKind)) {
          for (; extra > 0 && *p != '\0'; --extra) text += *p++;
        }
      }
      if (closed) {
        if (endsWithOperand()) return nullptr;
        CVariant* literal = newTemporary();
        literal->setString(text);
        tokens.push_back({0, literal});
        recordLiteral(*literal);
      }
    } else if (int32_t op = operatorCode(p)) {
      tokens.push_back({op, nullptr});
      recordOperator(op);
      p += operatorLength(op);
    } else if (c == '(') {
      stopRecording();
      if (endsWithOperand()) return nullptr;
      ++p;
      tokens.push_back({0, evaluateExpression(p, depth + 1)});
    } else if (c == ')') {
      ++p;
      break;
    } else {
      inName = true;
      p = appendNameRun(p, name);
    }
  }
  // Read to its end without a failure: a flat text is evaluated from its
  // steps from now on.
  if (record && record->recording) record->replayable = true;
  return reduce(tokens);
}

// Six left-to-right passes, one per precedence level. Each pass rewrites
// the list in place (what it writes never passes what it reads), so long
// expressions stay linear.
CVariant* CCompute::reduce(std::vector<Token>& tokens) {
  if (tokens.empty()) return nullptr;
  for (const Token& t : tokens)
    if (t.op == 0 && t.value == nullptr) return nullptr;
  size_t count = tokens.size();
  int32_t present = 0;
  for (const Token& t : tokens) present |= t.op;
  for (int32_t level : kLevels) {
    // A level without operators would only copy the list onto itself.
    if ((present & level) == 0) continue;
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
      const Token t = tokens[i];
      if ((t.op & level) == 0) {
        tokens[out++] = t;
        continue;
      }
      if (out == 0 || tokens[out - 1].op != 0 || i + 1 >= count || tokens[i + 1].op != 0) return nullptr;
      CVariant* result = apply(t.op, tokens[out - 1].value, tokens[i + 1].value);
      if (!result) return nullptr;
      tokens[out - 1].value = result;
      ++i;
    }
    count = out;
  }
  return tokens.front().op == 0 ? tokens.front().value : nullptr;
}

CVariant* CCompute::apply(int32_t op, CVariant* left, CVariant* right) {
  if (op == OP_ADD && !(left->isNumber() && right->isNumber())) {
    CVariant* r = newTemporary();
    r->setString(left->getString() + right->getString());
    return r;
  }
  if (op == OP_EQ || op == OP_NE) {
    bool equal = (!left->isString() && !right->isString()) ? left->getInt() == right->getInt()
                                                           : left->getString() == right->getString();
    CVariant* r = newTemporary();
    r->setInt((op == OP_EQ) == equal ? 1 : 0);
    return r;
  }
  const int32_t a = left->getInt();
  const int32_t b = right->getInt();
  int32_t value = 0;
  switch (op) {
    case OP_MUL: value = wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); break;
    case OP_DIV:
      if (b == 0) return nullptr;
      // INT_MIN / -1 traps on x86; its wrapped result is INT_MIN.
      value = (b == -1) ? wrap(0u - static_cast<uint32_t>(a)) : a / b;
      break;
    case OP_MOD:
      if (b == 0) return nullptr;
      value = (b == -1) ? 0 : a % b;
      break;
    case OP_ADD: value = wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); break;
    case OP_SUB: value = wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); break;
    case OP_LT: value = a < b; break;
    case OP_GT: value = a > b; break;
    case OP_LE: value = a <= b; break;
    case OP_GE: value = a >= b; break;
    case OP_AND: value = (a != 0 && b != 0); break;
    case OP_OR: value = (a != 0 || b != 0); break;
    default: return nullptr;
  }
  CVariant* r = newTemporary();
  r->setInt(value);
  return r;
}
