#include "interpreter/compute.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "interpreter/orvenda_variables.h"

namespace {

class ComputeTest : public ::testing::Test {
 protected:
  void SetUp() override { vars.addQuoteCharacter('\''); }
  CCompute vars;
};

TEST_F(ComputeTest, ExpressionTable) {
  vars.setInt("i", 2);
  vars.setString("x2", "hit");
  vars.setString("big", "0xFFFFFFFF");
  vars.setInt("m", INT_MIN);
  const struct {
    std::string expression;
    std::string result;
  } cases[] = {
      {"1+2*3", "7"},
      {"(1+2)*3", "9"},
      {"-7/2", "-3"},
      {"7%-3", "1"},
      {"-7%3", "-1"},
      {"0x10+1", "17"},
      {"0XfF", "255"},
      {"'abc'+1", "abc1"},
      {"'5'+'3'", "8"},
      {"'05'==5", "0"},
      {"'05'+0==5", "1"},
      {"1/0", ""},
      {"1%0", ""},
      {"2 3", ""},
      {"-x", ""},
      {"0-x", "0"},
      {"1)+2", "1"},
      {"(1+2", "3"},
      {"'abc'&&1", "0"},
      {"2147483648", "2147483647"},
      {"-2147483648", "-2147483647"},
      {"0xFFFFFFFF", "2147483647"},
      {"big*1", "-1"},
      {"65536*65536", "0"},
      {"2147483647+1", "-2147483648"},
      {"0-2147483647-2", "2147483647"},
      {"m/-1", "-2147483648"},
      {"m%-1", "0"},
      {"(0-2147483647-1)/-1", "-2147483648"},
      {"2*-3", "-6"},
      {"1--1", "2"},
      {"1 + - 2", "-1"},
      {"--1", ""},
      {"+5", "5"},
      {"*5", ""},
      {"1+", ""},
      {"1+*2", ""},
      {"", ""},
      {"()", ""},
      {"   ", ""},
      {"x(i)", "hit"},
      {"x( i )", "hit"},
      {"'it\\'s'", "it's"},
      {"'a\\\\b'", "a\\b"},
      {"'\x95\\'", "\x95\\"},  // Shift_JIS character whose trail byte is a backslash
      {"'\x95\\'+'a'", "\x95\\a"},
      {"'abc", ""},
      {"1 'a'", ""},
      {"'a' 'b'", ""},
      {"'a'=='a'", "1"},
      {"'a'!='b'", "1"},
      {"'1'==1", "1"},
      {"1<2", "1"},
      {"2<=2", "1"},
      {"3>=4", "0"},
      {"3>2>0", "1"},
      {"0||0", "0"},
      {"0||3", "1"},
      {"1||0&&0", "1"},
      {"1+2==3&&4>3", "1"},
      {"10 % 3", "1"},
      {"1-2-3", "-4"},
      {"\t1\r\n+\n2", "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(vars.evaluate(c.expression), c.result) << '"' << c.expression << '"';
}

TEST_F(ComputeTest, NamesAreCreatedAsZeroAndMayHoldComparisonBytes) {
  EXPECT_EQ(vars.evaluate("undefined"), "0");
  ASSERT_NE(vars.find("undefined"), nullptr);
  EXPECT_EQ(vars.getString("undefined"), "0");
  // "=" and "!" alone are no operators, so this is one name.
  EXPECT_EQ(vars.evaluate("a=1"), "0");
  EXPECT_NE(vars.find("a=1"), nullptr);
  EXPECT_EQ(vars.find("a"), nullptr);
  EXPECT_EQ(vars.evaluate("!b"), "0");
  EXPECT_NE(vars.find("!b"), nullptr);
  // A plus directly followed by "=" starts a name too.
  EXPECT_EQ(vars.evaluate("1+=2"), "");
  // Variables created before a failure stay.
  EXPECT_EQ(vars.evaluate("early 1"), "");
  EXPECT_NE(vars.find("early"), nullptr);
}

// A lone name is read without tokenizing; it must give what the same name
// gives inside an expression, and whatever ends a name must send the text
// to the full reading.
TEST_F(ComputeTest, LoneNamesReadAsInsideExpressions) {
  vars.setString("a&b", "amp");
  vars.setInt("n", 4);
  const struct {
    std::string expression;
    std::string result;
  } cases[] = {
      {"a&b", "amp"},
      {"(a&b)", "amp"},
      {"a&b+''", "amp"},
      {"n", "4"},
      {"n ", "4"},
      {" n", "4"},
      {"n)", "4"},
      {std::string("n\0zz", 4), "4"},
      {"n-1", "3"},
      {"x(n)", "0"},
      {"n'", ""},
      {"4n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vars.evaluate(c.expression), c.result) << '"' << c.expression << '"';
  EXPECT_NE(vars.find("x4"), nullptr);
  EXPECT_EQ(vars.find(std::string("n\0zz", 4)), nullptr);
}

// Intermediate values are kept between evaluations: one evaluation's texts
// must never show through in the next.
TEST_F(ComputeTest, IntermediateValuesStartFreshEachTime) {
  EXPECT_EQ(vars.evaluate("'ab'+1"), "ab1");
  EXPECT_EQ(vars.evaluate("2+3"), "5");
  EXPECT_EQ(vars.evaluate("'x'=='x'"), "1");
  EXPECT_EQ(vars.evaluate("0+0"), "0");
  std::string many;
  for (int i = 0; i < 200; ++i) many += "'s'+";
  EXPECT_EQ(vars.evaluate(many + "1"), std::string(200, 's') + "1");
  EXPECT_EQ(vars.evaluate("1*2"), "2");
}

TEST_F(ComputeTest, QuoteInsideANameFails) {
  EXPECT_EQ(vars.evaluate("ab'c'"), "");
  CCompute noQuotes;
  EXPECT_EQ(noQuotes.evaluate("'abc'"), "0");  // without quote characters it is a name
}

TEST_F(ComputeTest, OperatorCodes) {
  const struct {
    const char* text;
    int32_t code;
  } cases[] = {
      {"*", 4},    {"/", 8},      {"%", 16},     {"+", 32},       {"-", 64},  {"<", 512},  {">", 1024},
      {"<=", 2048}, {">=", 4096}, {"==", 8192}, {"!=", 16384},   {"&&", 262144}, {"||", 524288},
      {"=", 0},    {"&", 0},      {"|", 0},      {"!", 0},        {"+=", 0},  {"-|", 0},   {"*&", 0},
      {"", 0},     {"a", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CCompute::operatorCode(c.text), c.code) << c.text;
}

TEST_F(ComputeTest, NestingIsBoundedWithoutCrashing) {
  const int deepest = CCompute::kMaxDepth - 1;  // parentheses inside the outermost level
  EXPECT_EQ(vars.evaluate(std::string(deepest, '(') + "7" + std::string(deepest, ')')), "7");
  EXPECT_EQ(vars.evaluate(std::string(deepest + 1, '(') + "7"), "");
  EXPECT_EQ(vars.evaluate(std::string(100000, '(')), "");
  EXPECT_EQ(vars.evaluate("x" + std::string(100000, '(')), "");
}

TEST_F(ComputeTest, LongFlatExpressionsStayFast) {
  std::string sum = "0";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  EXPECT_EQ(vars.evaluate(sum), "100000");
}

TEST_F(ComputeTest, Utf8CharsetChangesHowLiteralsStepOverBytes) {
  vars.setCharset(2);
  // 0x95 is a lone continuation byte in UTF-8, so the backslash escapes the
  // closing quote and the literal never ends.
  EXPECT_EQ(vars.evaluate("'\x95\\'"), "");
  EXPECT_EQ(vars.evaluate("'\xE3\x81\x82'+1"), "\xE3\x81\x82" "1");
}

TEST(ComputeOnOrvendaVariables, ReadsLocalScopeAndMarksNewGlobals) {
  COrvendaVariables vars;
  vars.addQuoteCharacter('\'');
  vars.setInt("a", 1);
  vars.pushLocalScope()->setInt("a", 40);
  EXPECT_EQ(vars.evaluate("a+2"), "42");
  EXPECT_FALSE(vars.isGlobalsDirty());
  EXPECT_EQ(vars.evaluate("g.fresh"), "0");
  EXPECT_TRUE(vars.isGlobalsDirty());
  // Names missing everywhere are created in the own store, not in the scope.
  EXPECT_EQ(vars.getLocalScope()->find("g.fresh"), nullptr);
  vars.popLocalScope();
  EXPECT_EQ(vars.evaluate("a+2"), "3");
}

}  // namespace
