// A variable store that evaluates script expressions such as "$x+1".
//
// Operands are integer literals (decimal, "0x" hex), string literals between
// quote characters, variables (created as 0 when missing) and parenthesised
// parts; operators, tightest first: * / %, + -, < > <= >=, == !=, &&, ||.
// The result is text; any failure gives "" (only evaluateInto() tells it
// from an empty result).
//
// The same few expressions are evaluated again and again (every "$" value
// of a tag each time the tag runs), so a store keeps what the reading of a
// short expression without parentheses found: its operators, its literals
// and its names, each name with the variant it meant. Evaluating such a
// text again skips the reading; every name is still looked up (or created)
// in the same order unless no variable was added or removed anywhere since,
// and values are always read afresh. Expressions with parentheses, or whose
// reading fails, are read anew every time.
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

  // Expressions at most this long are remembered, in this many places.
  static constexpr size_t kMaxRememberedLength = 128;
  static constexpr size_t kRememberedExpressions = 256;

  CCompute() = default;

  virtual std::string evaluate(const std::string& expression);
  // The same evaluation of the text up to its terminating zero, with the
  // result written over `out`. The expression may lie inside `out` (as the
  // rest of a "$" value does): it is read to the end before `out` changes.
  // True on failure: the text is no expression that can be evaluated (a
  // syntax error, a division by 0), and `out` is then empty.
  [[nodiscard]] bool evaluateInto(const char* expression, std::string& out);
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

  // On by default. Off, every evaluation reads its text; tests compare the
  // two ways. Either way what is remembered is dropped.
  void setRememberingExpressions(bool on);

 protected:
  void setQuoteCharacters(const std::set<char>& quotes);

 private:
  // Quote characters and charset decide how a text is read: changing them
  // drops what was remembered, so they are set only through the setters.
  std::set<char> quoteCharacters_;
  // Intermediate values of the expression being evaluated: the first
  // temporaryCount_ are in use, the rest are kept for the next evaluation.
  std::vector<std::unique_ptr<CVariant>> temporaries_;
  size_t temporaryCount_ = 0;
  int charset_ = 0;

  struct Token {
    int32_t op;     // 0 for an operand
    CVariant* value;  // operand; null when its sub-expression failed
  };

  // What the outermost level of one reading produced, kept to evaluate the
  // same text again without reading it.
  struct RememberedName {
    std::string name;
    CVariant* variant = nullptr;  // what findOrCreate gave for the name
    uint64_t generation = 0;      // while layoutGeneration() had this value
  };
  struct RememberedStep {
    int32_t op;      // 0 for an operand
    bool isName;     // operand: a name, else a literal
    uint32_t index;  // operand: into names or literals
  };
  struct RememberedExpression {
    std::string text;
    uint32_t hash = 0;
    bool used = false;
    // False while being read, and for texts that are read every time.
    bool replayable = false;
    // Still recording: no parenthesis met yet.
    bool recording = false;
    std::vector<RememberedStep> steps;
    std::vector<RememberedName> names;
    std::vector<CVariant> literals;
  };
  // Copies and moves of a store start with nothing remembered: remembered
  // variants belong to the store they were found in.
  struct RememberedExpressions {
    std::vector<RememberedExpression> slots;  // empty until first used
    bool enabled = true;
    RememberedExpressions() = default;
    RememberedExpressions(const RememberedExpressions& other) : enabled(other.enabled) {}
    RememberedExpressions& operator=(const RememberedExpressions& other) {
      slots.clear();
      enabled = other.enabled;
      return *this;
    }
  };

  // `record` (outermost level only) receives the tokens as they are made.
  CVariant* evaluateExpression(const char*& p, int depth, RememberedExpression* record = nullptr);
  // The variant of a remembered expression, evaluated without reading it.
  CVariant* replay(RememberedExpression& remembered);
  CVariant* resolve(RememberedName& remembered);
  // The evaluation of the text at p, from what was remembered when it can.
  CVariant* evaluateRemembering(const char* expression);
  // The full evaluation of the text at p, recorded into `record` when given.
  CVariant* read(const char* p, RememberedExpression* record);
  void forgetExpressions() { remembered_.slots.clear(); }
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
  RememberedExpressions remembered_;
};
