#include "interpreter/compute.h"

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

}  // namespace

void CCompute::addQuoteCharacter(char c) {
  quoteCharacters_.insert(c);
  isQuote_[static_cast<unsigned char>(c)] = true;
}

void CCompute::setQuoteCharacters(const std::set<char>& quotes) {
  quoteCharacters_.clear();
  isQuote_.fill(false);
  for (char c : quotes) addQuoteCharacter(c);
}

void CCompute::setCharset(int charsetKind) { charset_ = charsetKind; }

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

CVariant* CCompute::newTemporary() {
  temporaries_.push_back(std::make_unique<CVariant>());
  return temporaries_.back().get();
}

std::string CCompute::evaluate(const std::string& expression) {
  const size_t mark = temporaries_.size();
  const char* p = expression.c_str();
  CVariant* result = evaluateExpression(p, 1);
  std::string text = result ? result->getString() : std::string();
  temporaries_.resize(mark);
  return text;
}

// Scans one level (the whole text, or the inside of one pair of
// parentheses) into tokens and reduces them. Leaves `p` behind what it read;
// returns null when the level fails.
CVariant* CCompute::evaluateExpression(const char*& p, int depth) {
  if (depth > kMaxDepth) return nullptr;
  std::vector<Token> tokens;
  const int charsetKind = charset_ == kCharsetUtf8 ? kCharsetUtf8 : kCharsetShiftJis;
  auto endsWithOperand = [&] { return !tokens.empty() && tokens.back().op == 0; };

  std::string name;
  bool inName = false;
  auto finishName = [&]() -> bool {
    inName = false;
    if (endsWithOperand()) return false;
    tokens.push_back({0, findOrCreate(name)});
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
        name += static_cast<char>(c);
        ++p;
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
        }
      }
      // Only the literal's own digits: a hex literal must not pick up a
      // second "0x" prefix from what follows it.
      uint32_t value = static_cast<uint32_t>(strtol32(std::string(start, p).c_str(), nullptr, base));
      CVariant* literal = newTemporary();
      literal->setInt(wrap(negate ? 0u - value : value));
      tokens.push_back({0, literal});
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
      }
    } else if (int32_t op = operatorCode(p)) {
      tokens.push_back({op, nullptr});
      p += operatorLength(op);
    } else if (c == '(') {
      if (endsWithOperand()) return nullptr;
      ++p;
      tokens.push_back({0, evaluateExpression(p, depth + 1)});
    } else if (c == ')') {
      ++p;
      break;
    } else {
      inName = true;
      name += static_cast<char>(c);
      ++p;
    }
  }
  return reduce(tokens);
}

// Six left-to-right passes, one per precedence level. Each pass copies the
// list once, so long expressions stay linear.
CVariant* CCompute::reduce(std::vector<Token>& tokens) {
  if (tokens.empty()) return nullptr;
  for (const Token& t : tokens)
    if (t.op == 0 && t.value == nullptr) return nullptr;
  std::vector<Token> next;
  for (int32_t level : kLevels) {
    next.clear();
    for (size_t i = 0; i < tokens.size(); ++i) {
      const Token& t = tokens[i];
      if ((t.op & level) == 0) {
        next.push_back(t);
        continue;
      }
      if (next.empty() || next.back().op != 0 || i + 1 >= tokens.size() || tokens[i + 1].op != 0) return nullptr;
      CVariant* result = apply(t.op, next.back().value, tokens[i + 1].value);
      if (!result) return nullptr;
      next.back().value = result;
      ++i;
    }
    tokens.swap(next);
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
