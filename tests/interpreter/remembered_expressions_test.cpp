// A store evaluates a text it has seen before from what its first reading
// found. Every test here runs the same steps on two stores, one remembering
// and one reading every text anew, and requires the same results, the same
// variables and the same dirty mark after every single evaluation.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/serializer.h"
#include "interpreter/compute.h"
#include "interpreter/orvenda_variables.h"

namespace {

std::map<std::string, std::string> contents(CVariables& vars) {
  std::map<std::string, std::string> all;
  vars.copyAllTo(all);
  return all;
}

class RememberedExpressionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reading.setRememberingExpressions(false);
    both([](COrvendaVariables& v) { v.addQuoteCharacter('\''); });
  }

  void both(const std::function<void(COrvendaVariables&)>& step) {
    step(remembering);
    step(reading);
  }

  // Evaluates on both stores and compares everything a script could see.
  void check(const std::string& expression, const std::string& when) {
    const std::string fast = remembering.evaluate(expression);
    const std::string slow = reading.evaluate(expression);
    EXPECT_EQ(fast, slow) << '"' << expression << "\" " << when;
    EXPECT_EQ(contents(remembering), contents(reading)) << '"' << expression << "\" " << when;
    EXPECT_EQ(remembering.isGlobalsDirty(), reading.isGlobalsDirty()) << '"' << expression << "\" " << when;
    COrvendaVariables* fastScope = remembering.getLocalScope();
    COrvendaVariables* slowScope = reading.getLocalScope();
    ASSERT_EQ(fastScope == nullptr, slowScope == nullptr);
    if (fastScope) {
      EXPECT_EQ(contents(*fastScope), contents(*slowScope)) << '"' << expression << "\" " << when;
    }
  }

  COrvendaVariables remembering;
  COrvendaVariables reading;
};

// Texts of every kind: lone names, flat expressions that are remembered,
// texts with parentheses and texts whose reading fails, which are read anew.
const std::vector<std::string> kExpressions = {
    "a", "n", "g.new", "s", "n+1", "n+10", "1+n", "n*n", "a+n", "n-n-n", "n==4", "a==a", "s+'!'", "s+n", "'x'+s",
    "-n", "0-n", "-5", "n*-3", "1--n", "n+-2", "+5", "n 1", "n n", "'a' n", "n'q'", "1/n", "n%z", "z", "1/z",
    "n)+1", "'open", "", "  ", "n+", "*n", "x(n)", "x(i)+1", "(n+1)*2", "(n", "g.count+1", "t.a+g.b+c",
    "'it\\'s'+a", "0x10+n", "2147483648+n", "n<5&&a", "n>=4||z", "a=1", "!b", "1+=2", "s==a", "'05'==n",
};

TEST_F(RememberedExpressionsTest, EvaluatesAsAFreshReadingWhileVariablesChange) {
  both([](COrvendaVariables& v) {
    v.setString("a", "text");
    v.setInt("n", 4);
    v.setString("s", "5");
    v.setInt("i", 2);
    v.setString("x2", "two");
    v.setString("x4", "four");
  });
  const std::vector<std::pair<std::string, std::function<void(COrvendaVariables&)>>> rounds = {
      {"first reading", [](COrvendaVariables&) {}},
      {"nothing changed", [](COrvendaVariables&) {}},
      {"values changed in place",
       [](COrvendaVariables& v) {
         v.setInt("n", -7);
         v.setInt("a", 3);
         v.setString("s", "0x1F");
         v.setInt("z", 2);
         v.setInt("i", 4);
       }},
      {"globals no longer dirty", [](COrvendaVariables& v) { v.setGlobalsDirty(false); }},
      {"everything erased",
       [](COrvendaVariables& v) {
         v.erase("");
         v.setGlobalsDirty(false);
         v.setInt("n", 9);
       }},
      {"game variables cleared", [](COrvendaVariables& v) { v.clearGameVariables(); }},
      {"a local scope shadows",
       [](COrvendaVariables& v) {
         COrvendaVariables* scope = v.pushLocalScope();
         scope->setString("n", "local");
         scope->setInt("a", 11);
       }},
      {"the scope gains a name", [](COrvendaVariables& v) { v.getLocalScope()->setInt("s", 12); }},
      {"a copy of the scope", [](COrvendaVariables& v) { v.pushLocalScopeCopy()->setInt("z", 0); }},
      {"the scope loses a name", [](COrvendaVariables& v) { v.getLocalScope()->erase("n"); }},
      {"one scope popped", [](COrvendaVariables& v) { v.popLocalScope(); }},
      {"all scopes popped",
       [](COrvendaVariables& v) {
         v.popLocalScope();
         v.popLocalScope();
       }},
      {"one name erased", [](COrvendaVariables& v) { v.erase("n"); }},
      {"read as UTF-8", [](COrvendaVariables& v) { v.setCharset(2); }},
  };
  for (const auto& [when, change] : rounds) {
    both(change);
    for (const std::string& expression : kExpressions) check(expression, when);
  }
}

// Each evaluation of the same text runs its side effects again: a name that
// was erased is created anew, and a new "g." name marks the globals again.
TEST_F(RememberedExpressionsTest, ErasedNamesAreCreatedAgainWithTheirDirtyMark) {
  for (const char* expression : {"g.made", "g.made+1", "1+g.made*g.other"}) {
    for (int round = 0; round < 3; ++round) {
      both([](COrvendaVariables& v) {
        v.erase("");
        v.setGlobalsDirty(false);
      });
      check(expression, "after erasing");
      EXPECT_TRUE(remembering.isGlobalsDirty()) << expression;
      EXPECT_NE(remembering.find("g.made"), nullptr) << expression;
      check(expression, "again");
    }
  }
}

// Texts that share a place in the store of remembered texts must not be
// taken for one another, and a text pushed out is read again.
TEST_F(RememberedExpressionsTest, ManyTextsCompeteForThePlaces) {
  both([](COrvendaVariables& v) { v.setInt("k", 3); });
  std::vector<std::string> texts;
  for (int i = 0; i < 3 * static_cast<int>(CCompute::kRememberedExpressions); ++i) {
    texts.push_back("v" + std::to_string(i) + "+k");
    texts.push_back(std::to_string(i) + "*k");
  }
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) check(text, "round " + std::to_string(round));
    both([&](COrvendaVariables& v) { v.setInt("k", round + 10); });
  }
}

TEST_F(RememberedExpressionsTest, TextsLongerThanTheLimitAreStillEvaluated) {
  std::string text = "n";
  while (text.size() <= CCompute::kMaxRememberedLength) text += "+n";
  both([](COrvendaVariables& v) { v.setInt("n", 2); });
  check(text, "first");
  both([](COrvendaVariables& v) { v.setInt("n", 3); });
  check(text, "second");
  EXPECT_EQ(remembering.evaluate(text), std::to_string(3 * (text.size() / 2 + 1)));
}

// How a text reads depends on the quote characters and the charset; a
// change of either makes the store read its texts again.
TEST(RememberedExpressions, QuoteCharactersAndCharsetChangeTheReading) {
  CCompute vars;
  EXPECT_EQ(vars.evaluate("'abc'"), "0");  // without quote characters a name
  EXPECT_EQ(vars.evaluate("'abc'"), "0");
  vars.addQuoteCharacter('\'');
  EXPECT_EQ(vars.evaluate("'abc'"), "abc");
  EXPECT_EQ(vars.evaluate("'\x95\\'+1"), "\x95\\" "1");  // a Shift_JIS character
  vars.setCharset(2);
  EXPECT_EQ(vars.evaluate("'\x95\\'+1"), "");  // a lone byte escaping the quote
  vars.setCharset(0);
  EXPECT_EQ(vars.evaluate("'\x95\\'+1"), "\x95\\" "1");
}

// A store moved into another must not lead the target to the variants it
// held before.
TEST(RememberedExpressions, AStoreMovedInReadsItsNewVariables) {
  CCompute source;
  source.setInt("v", 1);
  EXPECT_EQ(source.evaluate("v+0"), "1");
  CCompute target;
  target.setInt("v", 7);
  EXPECT_EQ(target.evaluate("v"), "7");
  EXPECT_EQ(target.evaluate("v+0"), "7");
  target = std::move(source);
  EXPECT_EQ(target.evaluate("v"), "1");
  EXPECT_EQ(target.evaluate("v+0"), "1");
  CCompute built(std::move(target));
  built.setInt("v", 5);
  EXPECT_EQ(built.evaluate("v"), "5");
  EXPECT_EQ(built.evaluate("v+0"), "5");
}

// A store loaded from save data gets new local scopes and variables.
TEST(RememberedExpressions, LoadingASavedStoreIsSeen) {
  COrvendaVariables saved;
  saved.addQuoteCharacter('\'');
  saved.setInt("n", 1);
  saved.pushLocalScope()->setInt("n", 2);
  CSerializer writer;
  writer.writeInt(1, 9);
  writer.writeObject(saved, 1);
  const auto memory = writer.toMemory();

  COrvendaVariables vars;
  vars.addQuoteCharacter('\'');
  vars.setInt("n", 5);
  vars.pushLocalScope()->setInt("n", 6);
  EXPECT_EQ(vars.evaluate("n+0"), "6");
  EXPECT_EQ(vars.evaluate("n"), "6");
  CSerializer reader;
  reader.load(memory);
  reader.readObject(vars, 1);
  ASSERT_EQ(reader.getReadFailures(), 0u);
  EXPECT_EQ(vars.evaluate("n+0"), "2");
  EXPECT_EQ(vars.evaluate("n"), "2");
  EXPECT_EQ(vars.getLocalScopeCount(), 1u);
  EXPECT_EQ(vars.getString("n"), "2");
  vars.popLocalScope();
  EXPECT_EQ(vars.getString("n"), "1");
  EXPECT_EQ(vars.evaluate("n+0"), "1");
  EXPECT_EQ(vars.evaluate("n"), "1");
}

}  // namespace
