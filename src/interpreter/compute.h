// A variable store that evaluates script expressions such as "$x+1".
//
// Operands are integer literals (decimal, "0x" hex), string literals between
// quote characters, variables (created as 0 when missing) and parenthesised
// parts; operators, tightest first: * / %, + -, < > <= >=, == !=, &&, ||.
// The result is text; any failure gives "" (callers cannot tell it from an
// empty result).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "interpreter/variables.h"

class CCompute : public CVariables {
 public:
  // Operator codes; they also tell the precedence level (see the .cpp).
  enum OPERATOR : int32_t {
    OP_MUL = 4,
    OP_DIV = 8,
    OP_MOD = 16,
    OP_ADD = 32,
    OP_SUB = 64,
    OP_LT = 512,
    OP_GT = 1024,
    OP_LE = 2048,
    OP_GE = 4096,
    OP_EQ = 8192,
    OP_NE = 16384,
    OP_AND = 262144,
    OP_OR = 524288,
  };

  // Nesting of parentheses (also inside names, as in x(i)) allowed before an
  // expression fails; text evaluated a second time can come from outside, so
  // recursion must stay bounded.
  static constexpr int kMaxDepth = 256;

  CCompute() = default;

  virtual std::string evaluate(const std::string& expression);
  // The same evaluation of the text up to its terminating zero, with the
  // result written over `out`. The expression may lie inside `out` (as the
  // rest of a "$" value does): it is read to the end before `out` changes.
  void evaluateInto(const char* expression, std::string& out);
  virtual void addQuoteCharacter(char c);
  virtual void setCharset(int charsetKind);

  int getCharset() const { return charset_; }
  const std::set<char>& getQuoteCharacters() const { return quoteCharacters_; }

  // The operator starting at `p` (two bytes are read only when the first is
  // not the terminating zero), or 0.
  static int32_t operatorCode(const char* p);
  // The variable as `find` sees it; when missing it is created as 0 through
  // setInt, so the store's own rules (dirty marks) apply.
  CVariant* findOrCreate(const std::string& name);

 protected:
  void setQuoteCharacters(const std::set<char>& quotes);

  std::set<char> quoteCharacters_;
  // Intermediate values of the expression being evaluated: the first
  // temporaryCount_ are in use, the rest are kept for the next evaluation.
  std::vector<std::unique_ptr<CVariant>> temporaries_;
  size_t temporaryCount_ = 0;
  int charset_ = 0;

 private:
  struct Token {
    int32_t op;     // 0 for an operand
    CVariant* value;  // operand; null when its sub-expression failed
  };

  CVariant* evaluateExpression(const char*& p, int depth);
  CVariant* reduce(std::vector<Token>& tokens);
  CVariant* apply(int32_t op, CVariant* left, CVariant* right);
  // A temporary whose value the caller sets next.
  CVariant* newTemporary();
  bool isQuote(unsigned char c) const { return isQuote_[c]; }

  // The length of the text (up to its first zero byte) when all of it is
  // one variable name, with nothing else an expression could hold; else 0.
  size_t plainNameLength(const char* p) const;
  // Adds the run of name bytes starting at p to the name; returns its end.
  const char* appendNameRun(const char* p, std::string& name) const;

  std::array<bool, 256> isQuote_{};
  // One token list per nesting depth, kept between evaluations; a deque, so
  // that adding a deeper level leaves the lists of the running ones in place.
  std::deque<std::vector<Token>> tokenLists_;
};
