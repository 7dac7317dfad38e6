// The [var] tag: plain assignment, the choice of system function, the
// variable functions, random numbers, strings and arrays, character codes,
// URL and base64 coding and HMAC, with the log lines of bad requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"
#include "interpreter/var_functions.h"

namespace {

// The extreme 32-bit bounds, used below to test how random maps its draw at the edges of the
// integer range.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// Each refusal below must log exactly one of these messages, compared as whole text after the
// "main.iet(line): " prefix that at() builds.
const char kSubstrNegative[] = "[var system=\"substr\"] positionパラメータまたはlengthパラメータに負の値が設定されています。 (position or length is negative.)";
const char kSubstrBeyond[] =
    "[var system=\"substr\"] positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。 (position and length reach past the end of source.)";
const char kConvertMissing[] =
    "[var system=\"convert_encoding\"] 変換元文字コード(from)または変換先文字コード(to)の指定がありません。 (from or to is missing.)";
const char kConvertFrom[] =
    "[var system=\"convert_encoding\"] 変換元文字コード(from)に未知の文字コードが指定されています。 (from names an unknown character code.)";
const char kConvertTo[] =
    "[var system=\"convert_encoding\"] 変換先文字コード(to)に未知の文字コードが指定されています。 (to names an unknown character code.)";
const char kHmacShortKey[] =
    "[var system=\"hmac_sha1_base64\"] 鍵(key)が20バイト未満のため、結果は空になります。 (The key is shorter than 20 bytes, so the result is empty.)";
const char kDeleteAll[] = "[var system=\"delete\"] nameの指定がないため、s.以外のすべての変数を削除します。 (Without a name every variable but the s. ones is deleted.)";

// Every test gets a fresh interpreter, and TearDown also destroys the CDynamicVariables instance,
// so no variables or log text carry from one test into the next.
class VarTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvenda = std::make_unique<COrvenda>();
    // Debug mode 2 collects the log in memory, where the tests read it.
    orvenda->debugMode = 2;
    // Level 3 lets delete's level-2 notice through; the delete test lowers the level to 1 to show
    // that the same notice is then dropped.
    orvenda->debugLevel = 3;
    // UTF-8 is the default character code; the explode test switches it per case to compare
    // splitting in the two codes.
    orvenda->charset = kCharsetUtf8;
    // The file name here is the one that at() puts at the start of every expected log line.
    orvenda->caret.file = "main.iet";
  }
  void TearDown() override {
    orvenda.reset();
    CDynamicVariables::destroyInstance();
  }

  // The line number given here appears in the prefix of any log line the tag writes, so a test can
  // tell which call wrote which line.
  void var(CAttributeMap attributes, int32_t line = 1) {
    CScriptBlock block("var", line);
    block.attributes = std::move(attributes);
    orvenda->handleVarTag(block, false);
  }
  // [var system=<system> name=<name>] with the other attributes given.
  void run(const char* system, CAttributeMap attributes, const char* name = "r", int32_t line = 1) {
    // system and name are set after the caller's attributes, so a case table only has to list the
    // other attributes.
    attributes.set("system", system);
    attributes.set("name", name);
    var(std::move(attributes), line);
  }
  // A request that must be refused: one log line, and "r" keeps its value.
  void expectRefused(const char* system, CAttributeMap attributes, int32_t line, const char* message) {
    // The marker value shows any write to "r", because a refused request must leave it exactly as
    // it was.
    vars().setString("r", "untouched");
    run(system, std::move(attributes), "r", line);
    EXPECT_EQ(text("r"), "untouched") << line;
    // The log must hold exactly one line, the message for this line, and nothing else.
    EXPECT_EQ(takeLog(), std::vector<std::string>{at(line, message)}) << line;
  }
  COrvendaVariables& vars() { return *orvenda->variables; }
  std::string text(const std::string& name) { return vars().getString(name); }
  int32_t number(const std::string& name) { return vars().getInt(name); }
  // A variable exists when find returns a non-null entry, whatever its value, the empty string
  // included.
  bool exists(const std::string& name) { return vars().find(name) != nullptr; }
  // The log lines written since the last call, each without its newline.
  std::vector<std::string> takeLog() {
    std::vector<std::string> lines;
    const std::string& all = orvenda->debugChannelText;
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find('\n', start);
      lines.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    orvenda->debugChannelText.clear();
    return lines;
  }
  // For example, at(4, m) gives "main.iet(4): " followed by m.
  static std::string at(int line, const char* message) {
    return "main.iet(" + std::to_string(line) + "): " + message;
  }

  std::unique_ptr<COrvenda> orvenda;
};

// ---- Forms of the tag ----

TEST_F(VarTagTest, DataAssignsTextAndWinsOverSystem) {
  // With system="random" alone, "a" would hold a number; here it holds the text "1", so data
  // decides the value and system is ignored.
  var({{"name", "a"}, {"data", "1"}, {"system", "random"}});
  EXPECT_EQ(text("a"), "1");
  EXPECT_TRUE(vars().find("a")->isString());
  vars().setString("b", "old");
  // An empty data value still writes the variable, giving it empty text, and does not delete it.
  var({{"name", "b"}, {"data", ""}});
  EXPECT_TRUE(exists("b"));
  EXPECT_EQ(text("b"), "");
  // No name writes the variable with the empty name, no prefix added.
  var({{"data", "x"}});
  EXPECT_EQ(text(""), "x");
  // "$" values arrive evaluated; [var] itself never computes.
  var({{"name", "c"}, {"data", "1+2"}});
  EXPECT_EQ(text("c"), "1+2");
  // None of these assignments logs anything.
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(VarTagTest, UnknownOrMissingSystemDoesNothingAndLogsNothing) {
  // Function names match exactly and case-sensitively: a different case, a trailing space, an
  // empty name or an unknown name writes nothing at all.
  for (const char* system : {"Random", "RANDOM", "random ", "", "Date", "no_such_function"}) {
    var({{"name", "a"}, {"system", system}});
    EXPECT_FALSE(exists("a")) << system;
  }
  var({{"name", "a"}});
  EXPECT_FALSE(exists("a"));
  EXPECT_TRUE(takeLog().empty());
  // The lookup returns the function only for the exact name; a name that merely begins with
  // "random" gives null.
  EXPECT_EQ(CVarFunctions::find("random"), &CVarFunctions::random);
  EXPECT_EQ(CVarFunctions::find("randomx"), nullptr);
}

// ---- var_exist, array, delete ----

TEST_F(VarTagTest, VarExistLooksGloballyOrInTheInnermostScopeOnly) {
  // x is a global variable, so any lookup limited to local scopes misses it.
  vars().setInt("x", 5);
  struct Case {
    CAttributeMap extra;
    int32_t expected;
  };
  // Outside any macro call there is no local scope at all.
  const std::vector<Case> outside = {
      {{}, 1}, {{{"local", "0"}}, 1}, {{{"local", "1"}}, 0}, {{{"local", ""}}, 0}, {{{"local", "no"}}, 0},
  };
  // Outside a macro call, only a missing local or "0" searches the globals and finds x; "1", ""
  // and "no" all ask for a local scope, which does not exist here, so the result is 0.
  for (const Case& c : outside) {
    CAttributeMap attributes = c.extra;
    attributes.set("target", "x");
    run("var_exist", attributes);
    EXPECT_EQ(number("r"), c.expected);
  }
  // A target that exists nowhere gives 0, again with no log line.
  var({{"system", "var_exist"}, {"name", "r"}, {"target", "y"}});
  EXPECT_EQ(number("r"), 0);

  // Two nested local scopes: y lies in the outer one and z in the innermost one.
  COrvendaVariables* outer = vars().pushLocalScope();
  outer->setInt("y", 1);
  vars().pushLocalScope()->setInt("z", 1);
  var({{"system", "var_exist"}, {"name", "r1"}, {"target", "z"}, {"local", "1"}});
  var({{"system", "var_exist"}, {"name", "r2"}, {"target", "x"}, {"local", "1"}});
  var({{"system", "var_exist"}, {"name", "r3"}, {"target", "y"}, {"local", "1"}});
  var({{"system", "var_exist"}, {"name", "r4"}, {"target", "y"}});
  var({{"system", "var_exist"}, {"name", "r5"}, {"target", "z"}});
  EXPECT_EQ(number("r1"), 1);
  // With local="1", only the innermost scope is searched, so the global x is not found.
  EXPECT_EQ(number("r2"), 0);
  // Outer scopes are never consulted, neither with local nor without.
  EXPECT_EQ(number("r3"), 0);
  EXPECT_EQ(number("r4"), 0);
  // Without local, the innermost scope is still searched, so z is found there, while y in the
  // outer scope is not (r4).
  EXPECT_EQ(number("r5"), 1);
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(VarTagTest, ArrayResetsTheSizeAndDeleteRemovesTheWholeArray) {
  // explode creates a.size=3 and the elements a.0 to a.2.
  var({{"system", "explode"}, {"name", "a"}, {"source", "p,q,r"}});
  // "ab" starts with "a" but not with "a.", so deleting the array must leave it alone.
  vars().setString("ab", "not an element");
  // array writes a.size as the integer 0 but leaves the old elements in place.
  var({{"system", "array"}, {"name", "a"}});
  EXPECT_EQ(number("a.size"), 0);
  EXPECT_FALSE(vars().find("a.size")->isString());
  for (const char* element : {"a.0", "a.1", "a.2"}) EXPECT_TRUE(exists(element)) << element;

  // With no plain variable "a", delete removes a.size and every a.N element.
  var({{"system", "delete"}, {"name", "a"}});
  for (const char* element : {"a.size", "a.0", "a.1", "a.2"}) EXPECT_FALSE(exists(element)) << element;
  EXPECT_TRUE(exists("ab"));
  // An existing variable of exactly that name goes alone.
  vars().setString("b", "1");
  vars().setString("b.0", "2");
  var({{"system", "delete"}, {"name", "b"}});
  EXPECT_FALSE(exists("b"));
  EXPECT_TRUE(exists("b.0"));
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(VarTagTest, DeleteWithoutNameKeepsSystemVariablesAndSaysSo) {
  // Only names with the "s." prefix survive a delete without a name; both "g." and plain names go.
  vars().setString("s.keep", "1");
  vars().setString("g.flag", "1");
  vars().setString("plain", "1");
  var({{"system", "delete"}}, 4);
  EXPECT_TRUE(exists("s.keep"));
  EXPECT_FALSE(exists("g.flag"));
  EXPECT_FALSE(exists("plain"));
  // After the delete, the globals are marked as changed.
  EXPECT_TRUE(vars().isGlobalsDirty());
  EXPECT_EQ(takeLog(), std::vector<std::string>{at(4, kDeleteAll)});

  // The notice is at level 2: a game logging errors only stays quiet.
  orvenda->debugLevel = 1;
  vars().setString("plain", "1");
  // An empty name acts like no name at all and deletes everything but "s." variables.
  var({{"system", "delete"}, {"name", ""}}, 5);
  EXPECT_FALSE(exists("plain"));
  EXPECT_TRUE(takeLog().empty());
}

// ---- random ----

// The documented mapping, written with a signed 64-bit divisor cut to 32
// bits and C++'s truncating remainder.
int32_t referenceRandom(int32_t raw, int32_t lo, int32_t hi) {
  const int64_t wide = static_cast<int64_t>(hi) - lo + 1;
  // The 64-bit width keeps only its low 32 bits: 2^32, from the full range, becomes 0, and 2^31,
  // from 0..kMax32, becomes kMin32.
  const auto divisor = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
  // A divisor of 0 comes from hi = lo-1, as in 5..4, or from the whole 32-bit range; both give lo.
  if (divisor == 0) return lo;
  // raw is never negative here, so the remainder lies in 0..|divisor|-1, whatever the sign of the
  // divisor.
  const int32_t remainder = raw % divisor;
  // The addition is done in unsigned arithmetic, so kMax32 + 1 wraps to kMin32 rather than
  // overflowing a signed value.
  return static_cast<int32_t>(static_cast<uint32_t>(lo) + static_cast<uint32_t>(remainder));
}

TEST_F(VarTagTest, RandomDrawsOnceFromTheInterpretersGeneratorPerCall) {
  struct Bounds {
    const char* min;
    const char* max;
  };
  // The list covers missing bounds, equal bounds, reversed bounds, the full range and text that
  // atoi reads only in part: " 3" is read as 3 and "4abc" as 4.
  const std::vector<Bounds> bounds = {
      {nullptr, nullptr},
      {"1", "6"},
      {"5", "5"},
      {"10", "5"},
      {"5", "4"},
      {"-3", "3"},
      {"0", "2147483647"},
      {"-2147483648", "2147483647"},
      {"-2000000000", "2000000000"},
      {"2147483647", "-2147483648"},
      {"7", nullptr},
      {nullptr, "7"},
      {"0x10", "20"},
      {" 3", "4abc"},
  };
  // The interpreter's engine and the reference engine start from the same seed, so both produce
  // the same sequence of draws.
  orvenda->randomEngine.seed(20261214u);
  std::mt19937 reference(20261214u);
  std::uniform_int_distribution<int32_t> range(0, 65535);
  for (int round = 0; round < 400; ++round) {
    for (const Bounds& b : bounds) {
      CAttributeMap attributes{{"system", "random"}, {"name", "r"}};
      if (b.min) attributes.set("min", b.min);
      if (b.max) attributes.set("max", b.max);
      var(attributes);
      // Exactly one reference draw is taken for every call, degenerate ranges included, which
      // keeps the two sequences in step.
      const int32_t raw = range(reference);
      // When either bound is missing, the raw draw in 0..65535 is stored unmapped.
      const int32_t expected = b.min && b.max ? referenceRandom(raw, atoi(b.min), atoi(b.max)) : raw;
      ASSERT_EQ(number("r"), expected) << (b.min ? b.min : "-") << " " << (b.max ? b.max : "-");
    }
  }
  // Lua and any other user of the generator continue the same sequence.
  EXPECT_EQ(orvenda->randomGenerator(), range(reference));
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(VarTagTest, RandomRangesOverManySeededDraws) {
  struct Case {
    const char* min;
    const char* max;
    int64_t low;
    int64_t high;
    bool everyValue;  // small ranges must produce each value
  };
  // -2000000000..2000000000 has a width of 4000000001, which cut to 32 bits is -294967295; that
  // divisor is larger in magnitude than any draw, so the result is min plus the raw draw.
  const std::vector<Case> cases = {
      {"1", "6", 1, 6, true},
      {"5", "5", 5, 5, true},
      {"10", "5", 10, 13, true},  // max below min: the remainder by -4 is 0..3
      {"5", "4", 5, 5, true},     // a range of size zero gives min
      {"-3", "-1", -3, -1, true},
      {"-2147483648", "2147483647", kMin32, kMin32, true},  // the whole range divides by 2^32 = 0
      {"0", "2147483647", 0, 65535, false},
      {"-2000000000", "2000000000", -2000000000, -2000000000 + 65535, false},
      {"2147483640", "2147483647", 2147483640, 2147483647, true},
      {"0x10", "3", 0, 3, true},  // atoi reads no hexadecimal: "0x10" is 0
      {"", "", 0, 0, true},
  };
  // Each seed runs every case, so the bounds are checked on three different sequences.
  for (uint32_t seed : {1u, 99u, 123456789u}) {
    orvenda->randomEngine.seed(seed);
    for (const Case& c : cases) {
      std::set<int64_t> seen;
      // 2000 draws are enough to make ranges of at most eight values produce every value, which
      // the everyValue check counts.
      for (int i = 0; i < 2000; ++i) {
        var({{"system", "random"}, {"name", "r"}, {"min", c.min}, {"max", c.max}});
        const int64_t r = number("r");
        ASSERT_GE(r, c.low) << c.min << ".." << c.max;
        ASSERT_LE(r, c.high) << c.min << ".." << c.max;
        seen.insert(r);
      }
      if (c.everyValue) {
        EXPECT_EQ(seen.size(), static_cast<size_t>(c.high - c.low + 1)) << c.min << ".." << c.max;
      }
    }
  }
  // A wide range reaches across the first 65536 values, not just a few.
  std::set<int32_t> wide;
  // With neither bound, the raw draws are stored directly; 2000 of them over 65536 possible values
  // should hardly ever repeat.
  for (int i = 0; i < 2000; ++i) {
    var({{"system", "random"}, {"name", "r"}});
    wide.insert(number("r"));
  }
  EXPECT_GT(wide.size(), 1900u);
  EXPECT_GE(*wide.begin(), 0);
  EXPECT_LE(*wide.rbegin(), 65535);
}

TEST(VarRandomMapping, EdgesOfThe32BitRange) {
  // 65535 = 6*10922 + 3, so the result is 1 + 3 = 4.
  EXPECT_EQ(CVarFunctions::mapRandom(65535, 1, 6), 1 + 65535 % 6);
  EXPECT_EQ(CVarFunctions::mapRandom(3, 10, 5), 13);
  // 4 % -4 is 0, so this reversed range gives its min of 10, while a draw of 3 gave 13.
  EXPECT_EQ(CVarFunctions::mapRandom(4, 10, 5), 10);
  EXPECT_EQ(CVarFunctions::mapRandom(65535, 5, 4), 5);
  EXPECT_EQ(CVarFunctions::mapRandom(65535, kMin32, kMax32), kMin32);
  EXPECT_EQ(CVarFunctions::mapRandom(65535, 0, kMax32), 65535);
  // A width of 2^31 is cut to the divisor kMin32; 65535 % kMin32 is 65535, which is added to
  // kMin32.
  EXPECT_EQ(CVarFunctions::mapRandom(65535, kMin32, -1), kMin32 + 65535);
  // Wrapping past the top, as the 32-bit original did.
  EXPECT_EQ(CVarFunctions::mapRandom(1, kMax32, kMin32), kMin32);
  // A width of 1 always gives a remainder of 0, so the result is kMax32 itself.
  EXPECT_EQ(CVarFunctions::mapRandom(65535, kMax32, kMax32), kMax32);
}

// ---- length, find, substr ----

TEST_F(VarTagTest, LengthAndFindCountBytes) {
  struct Case {
    const char* system;
    CAttributeMap attributes;
    int32_t expected;
  };
  // Lengths and positions count bytes: each character in "あい" takes three bytes in UTF-8, so the
  // length is 6. find returns the offset of the first match, -1 when there is none, and 0 for an
  // empty search string.
  const std::vector<Case> cases = {
      {"length", {{"source", "\x82\xA0\x82\xA2"}}, 4},  // two Shift_JIS characters
      {"length", {{"source", "あい"}}, 6},
      {"length", {}, 0},
      {"find", {{"source", "abcabc"}, {"string", "c"}}, 2},
      {"find", {{"source", "abcabc"}, {"string", "x"}}, -1},
      {"find", {{"source", "abcabc"}, {"string", ""}}, 0},
      {"find", {{"source", ""}, {"string", ""}}, 0},
      {"find", {{"source", "ab"}, {"string", "abc"}}, -1},
      {"find", {{"string", "a"}}, -1},
      // A match may begin on a trail byte: the search knows no characters.
      {"find",
       {{"source",
         "\x95\x5C"
         "\\"},
        {"string", "\\"}},
       1},
  };
  for (const Case& c : cases) {
    run(c.system, c.attributes);
    EXPECT_EQ(number("r"), c.expected) << c.system << " " << c.attributes.get("source");
    // Both functions store an integer, not text.
    EXPECT_FALSE(vars().find("r")->isString());
  }
}

TEST_F(VarTagTest, SubstrCutsBytesAndLogsBadRanges) {
  struct Case {
    CAttributeMap attributes;
    const char* expected;  // null: a log line and "r" untouched
    const char* message;
  };
  // A missing position or length counts as 0. Position 6 with length 0 is still allowed, because
  // the sum may equal the source length but must not exceed it.
  const std::vector<Case> cases = {
      {{{"position", "2"}, {"length", "3"}}, "cde", nullptr},
      {{{"position", "4"}, {"length", "2"}}, "ef", nullptr},
      {{{"position", "0"}}, "", nullptr},
      {{{"position", "6"}, {"length", "0"}}, "", nullptr},
      {{{"length", "6"}}, "abcdef", nullptr},
      {{{"position", "0x2"}, {"length", "2"}}, "ab", nullptr},
      {{{"position", "4"}, {"length", "3"}}, nullptr, kSubstrBeyond},
      {{{"position", "7"}}, nullptr, kSubstrBeyond},
      {{{"position", "2147483647"}, {"length", "2147483647"}}, nullptr, kSubstrBeyond},
      {{{"position", "-1"}, {"length", "2"}}, nullptr, kSubstrNegative},
      {{{"position", "1"}, {"length", "-2"}}, nullptr, kSubstrNegative},
      {{{"position", "-99999999999"}}, nullptr, kSubstrNegative},
  };
  // Each case gets its own line number, so every log line can be matched to the case that wrote
  // it.
  int line = 0;
  for (const Case& c : cases) {
    ++line;
    CAttributeMap attributes = c.attributes;
    attributes.set("source", "abcdef");
    if (c.expected) {
      run("substr", attributes, "r", line);
      EXPECT_EQ(text("r"), c.expected) << line;
      EXPECT_TRUE(takeLog().empty()) << line;
    } else {
      // The sum 2147483647+2147483647 is refused as reaching past the end, not as negative, so the
      // check is not misled by 32-bit wrapping.
      expectRefused("substr", attributes, line, c.message);
    }
  }
  // A double-byte character may be cut in two.
  var({{"system", "substr"},
       {"name", "r"},
       {"source", "\x82\xA0\x82\xA2"},
       {"position", "1"},
       {"length", "2"}});
  // Starting at byte 1 takes the second byte of the first character and the first byte of the
  // second.
  EXPECT_EQ(text("r"), "\xA0\x82");
}

// ---- implode and explode ----

TEST_F(VarTagTest, ImplodeJoinsTheElementsTheSizeCounts) {
  // a.size is 3 while a.1 is missing, so the join must supply an empty element for it.
  vars().setInt("a.size", 3);
  vars().setString("a.0", "x");
  vars().setString("a.2", "z");
  // a.3 lies beyond the size and never appears in any result.
  vars().setString("a.3", "beyond the size");
  struct Case {
    CAttributeMap attributes;
    const char* expected;
  };
  // The default delimiter is ",". An unknown array or an empty source name gives empty text rather
  // than leaving "r" unset.
  const std::vector<Case> cases = {
      {{{"source", "a"}}, "x,,z"},  // a missing element is empty
      {{{"source", "a"}, {"delimiter", ""}}, "xz"},
      {{{"source", "a"}, {"delimiter", " - "}}, "x -  - z"},
      {{{"source", "none"}}, ""},
      {{{"source", ""}}, ""},
  };
  for (const Case& c : cases) {
    run("implode", c.attributes);
    EXPECT_EQ(text("r"), c.expected) << c.attributes.get("delimiter");
  }
  // A negative size joins nothing and gives empty text.
  vars().setInt("n.size", -5);
  var({{"system", "implode"}, {"name", "r"}, {"source", "n"}});
  EXPECT_EQ(text("r"), "");
  // Without a source nothing at all happens.
  var({{"system", "implode"}, {"name", "q"}});
  EXPECT_FALSE(exists("q"));
  // Elements of an inner local scope shadow the global ones.
  vars().pushLocalScope()->setString("a.0", "local");
  var({{"system", "implode"}, {"name", "r"}, {"source", "a"}});
  EXPECT_EQ(text("r"), "local,,z");
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(VarTagTest, ImplodeCapsAnAbsurdSizeAndSaysSo) {
  // A size stored as text is still read as a number.
  vars().setString("a.size", "2000000000");
  vars().setString("a.0", "x");
  // With an empty delimiter, the capped run of mostly missing elements joins to "x" alone.
  var({{"system", "implode"}, {"name", "r"}, {"source", "a"}, {"delimiter", ""}}, 9);
  EXPECT_EQ(text("r"), "x");
  vars().setString("a.1", "y");
  var({{"system", "implode"}, {"name", "r"}, {"source", "a"}}, 9);
  const std::string joined = text("r");
  // With the "," delimiter, kImplodeElementLimit elements need one comma fewer than that count,
  // and "x" and "y" add one byte each, so the result is the limit plus 1 bytes long.
  EXPECT_EQ(joined.size(), static_cast<size_t>(CVarFunctions::kImplodeElementLimit) + 1);
  EXPECT_EQ(joined.substr(0, 5), "x,y,,");
  // Each of the two capped calls writes its own notice.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{
                           at(9,
                              "[var system=\"implode\"] "
                              "配列aの要素数(2000000000)が多すぎるため、先頭の1000000個だけを連結します。 (The array has too many elements: only the first ones are joined.)"),
                           at(9,
                              "[var system=\"implode\"] "
                              "配列aの要素数(2000000000)が多すぎるため、先頭の1000000個だけを連結します。 (The array has too many elements: only the first ones are joined.)"),
                       }));
}

// Each case sets the game's character code before splitting, because trail bytes are treated
// differently in each code.
struct ExplodeCase {
  int charset;
  CAttributeMap attributes;
  std::vector<std::string> expected;
};

TEST_F(VarTagTest, ExplodeSplitsInTheGamesCharacterCode) {
  // The default escape is a backslash and is removed from the result; with escape="", "a\\,b"
  // splits at the comma and keeps the backslash.
  const std::vector<ExplodeCase> cases = {
      {kCharsetUtf8, {{"source", "a,b\\,c,d"}}, {"a", "b,c", "d"}},
      {kCharsetUtf8, {{"source", ""}}, {""}},
      {kCharsetUtf8, {{"source", ","}}, {"", ""}},
      {kCharsetUtf8, {{"source", "a::b:c"}, {"delimiter", "::"}}, {"a", "b:c"}},
      {kCharsetUtf8, {{"source", "a^,b,c"}, {"escape", "^"}}, {"a,b", "c"}},
      {kCharsetUtf8, {{"source", "a\\,b"}, {"escape", ""}}, {"a\\", "b"}},
      {kCharsetUtf8, {{"source", "a|b,c"}, {"delimiter", "|"}}, {"a", "b,c"}},
      // An empty delimiter never splits; escapes still apply.
      {kCharsetUtf8, {{"source", "a,b\\,c"}, {"delimiter", ""}}, {"a,b,c"}},
      {kCharsetShiftJis, {{"source", "a,b"}, {"delimiter", ""}}, {"a,b"}},
      // A UTF-8 game keeps its characters whole, whatever their bytes.
      {kCharsetUtf8, {{"source", "あ,い"}}, {"あ", "い"}},
      {kCharsetUtf8, {{"source", "表,ソ\\,x"}}, {"表", "ソ,x"}},
      // Shift_JIS: a trail byte equal to the delimiter or to the escape
      // character belongs to its character.
      {kCharsetShiftJis, {{"source", "\x83\x40@b"}, {"delimiter", "@"}}, {"\x83\x40", "b"}},
      {kCharsetShiftJis, {{"source", "\x95\x5C,\x83\x5C\\,x"}}, {"\x95\x5C", "\x83\x5C,x"}},
      {kCharsetShiftJis, {{"source", "\x82\xA0,\x82\xA2"}}, {"\x82\xA0", "\x82\xA2"}},
  };
  for (const ExplodeCase& c : cases) {
    orvenda->charset = c.charset;
    run("explode", c.attributes, "e");
    std::vector<std::string> got;
    // Only the elements that e.size counts are read, so stale elements from earlier cases are
    // ignored.
    for (int32_t i = 0; i < number("e.size"); ++i) got.push_back(text("e." + std::to_string(i)));
    EXPECT_EQ(got, c.expected) << c.attributes.get("source");
  }
}

TEST_F(VarTagTest, ExplodeKeepsStaleElementsAndNeedsASource) {
  // The second explode overwrites e.size and e.0 but leaves e.1 and e.2 from the first explode in
  // place.
  var({{"system", "explode"}, {"name", "e"}, {"source", "a,b,c"}});
  var({{"system", "explode"}, {"name", "e"}, {"source", "x"}});
  EXPECT_EQ(number("e.size"), 1);
  EXPECT_EQ(text("e.0"), "x");
  EXPECT_EQ(text("e.1"), "b");
  EXPECT_EQ(text("e.2"), "c");
  EXPECT_FALSE(vars().find("e.size")->isString());
  // Without a source, nothing is written, not even the size.
  var({{"system", "explode"}, {"name", "f"}});
  EXPECT_FALSE(exists("f.size"));
  // A round trip through implode.
  var({{"system", "implode"}, {"name", "r"}, {"source", "e"}});
  // implode joins only the one element that e.size counts, so the stale e.1 and e.2 are left out.
  EXPECT_EQ(text("r"), "x");
  EXPECT_TRUE(takeLog().empty());
}

// ---- Character codes ----

TEST_F(VarTagTest, ConvertEncodingCoversTheTwelvePairs) {
  // "aあ" in each code; JIS begins and ends in ASCII.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"sjis", "a\x82\xA0"},
      {"euc", "a\xA4\xA2"},
      {"jis", "a\x1B$B$\"\x1B(B"},
      {"utf8", "a\xE3\x81\x82"},
  };
  // Four codes give 4*3 = 12 ordered pairs; the pairs where a code would convert to itself are
  // skipped here, because they are refused.
  for (const auto& [from, source] : forms) {
    for (const auto& [to, expected] : forms) {
      if (from == to) continue;
      var({{"system", "convert_encoding"}, {"name", "r"}, {"from", from}, {"to", to}, {"source", source}});
      EXPECT_EQ(text("r"), expected) << from << " -> " << to;
    }
  }
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(VarTagTest, ConvertEncodingRefusesMissingUnknownAndSameCodes) {
  struct Case {
    CAttributeMap attributes;
    const char* message;
  };
  // The checks run in a fixed order: a missing from or to is reported first, even when from is
  // unknown. A value that is present but empty counts as unknown, not missing. Names match
  // case-sensitively, and a to equal to from is refused as an unknown to.
  const std::vector<Case> cases = {
      {{{"to", "utf8"}}, kConvertMissing},
      {{{"from", "sjis"}}, kConvertMissing},
      {{}, kConvertMissing},
      {{{"from", "nonsense"}}, kConvertMissing},
      {{{"from", "SJIS"}, {"to", "utf8"}}, kConvertFrom},
      {{{"from", ""}, {"to", "utf8"}}, kConvertFrom},
      {{{"from", "nonsense"}, {"to", "nonsense"}}, kConvertFrom},
      {{{"from", "sjis"}, {"to", "sjis"}}, kConvertTo},
      {{{"from", "utf8"}, {"to", "utf-8"}}, kConvertTo},
      {{{"from", "euc"}, {"to", ""}}, kConvertTo},
  };
  // Each refusal is logged at its own line number.
  int line = 0;
  for (const Case& c : cases) {
    ++line;
    CAttributeMap attributes = c.attributes;
    attributes.set("source", "abc");
    expectRefused("convert_encoding", attributes, line, c.message);
  }
}

TEST_F(VarTagTest, ToUtf8AndToSjis) {
  // The backslash and tilde bytes pass through unchanged in both directions.
  var({{"system", "to_utf8"}, {"name", "u"}, {"source", "a\x82\xA0\\~"}});
  EXPECT_EQ(text("u"), "a\xE3\x81\x82\\~");
  var({{"system", "to_sjis"}, {"name", "s"}, {"source", text("u")}});
  EXPECT_EQ(text("s"), "a\x82\xA0\\~");
  // Without a source, to_sjis still writes "e", as empty text.
  var({{"system", "to_sjis"}, {"name", "e"}});
  EXPECT_TRUE(exists("e"));
  EXPECT_EQ(text("e"), "");
}

TEST_F(VarTagTest, CharacterReferencesBecomeUtf8) {
  // The number after "&#" or "&#x" is read with strtoul, which skips leading spaces, and is
  // reduced to one 16-bit unit. A value of 0 and any surrogate are dropped, and one byte after the
  // digits is always consumed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A&#66;C&#x44;E", "ABCDE"},
      {"&#x3042;", "\xE3\x81\x82"},
      {"&#X3042;&#12354;", "\xE3\x81\x82\xE3\x81\x82"},
      {"A&#66xC", "ABC"},             // the byte after the digits always goes
      {"&#x1F600;", "\xEF\x98\x80"},  // reduced to one UTF-16 unit: U+F600
      {"A&#66", "AB"},                // a reference at the very end
      {"A&#", "A"},
      {"&#;", ""},  // no digits: code 0 is dropped
      {"&#;x", "x"},
      {"&#0;", ""},
      {"&#65536;", ""},   // 0x10000 is code 0 once reduced
      {"&#x0x41;", "A"},  // strtoul takes the extra "0x"
      {"&#xD800;", ""},   // a lone surrogate is dropped
      {"&#xDFFF;b", "b"},
      {"&#xFFFF;", "\xEF\xBF\xBF"},
      {"&# 65;", "A"},
      {"&#99999999999;", "\xEF\xBF\xBF"},  // overflow reads as 0xFFFFFFFF
      {"a&b&#", "a&b"},
      {"&&#65;;", "&A;"},
      {"\x82\xA0&#65;\xE3\x81\x82",
       "\x82\xA0"
       "A\xE3\x81\x82"},  // other bytes pass unconverted
      {"", ""},
  };
  for (const auto& [source, expected] : cases) {
    var({{"system", "character_reference_to_utf8"}, {"name", "r"}, {"source", source}});
    EXPECT_EQ(text("r"), expected) << source;
  }
}

// ---- URL, base64, HMAC ----

TEST_F(VarTagTest, UrlCoding) {
  // url_encode keeps letters, digits and "-._~" and writes every other byte as % followed by two
  // uppercase hex digits. url_decode turns "+" into a space and accepts lowercase hex; a "%" with
  // fewer than two characters after it stays as written.
  const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
      {"url_encode", "a b/~", "a%20b%2F~"},
      {"url_encode", "\x82\xA0-._", "%82%A0-._"},
      {"url_encode", "", ""},
      {"url_decode", "a+b%2f", "a b/"},
      {"url_decode", "%41%4G", std::string("A\x04")},
      {"url_decode", "100%", "100%"},
      {"url_decode", "x%4", "x%4"},
      {"url_decode", "%E3%81%82", "\xE3\x81\x82"},
      {"url_decode", "", ""},
  };
  for (const auto& [system, source, expected] : cases) {
    var({{"system", system}, {"name", "r"}, {"source", source}});
    EXPECT_EQ(text("r"), expected) << system << " " << source;
  }
}

TEST_F(VarTagTest, Base64OfTheWholeSource) {
  // Standard vectors for each padding, and a zero byte that must not end
  // the text early.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foobar", "Zm9vYmFy"}, {std::string("a\0b", 3), "YQBi"},
  };
  // Each source is a std::string that carries its own length, so the three-byte case keeps its
  // zero byte.
  for (const auto& [source, expected] : cases) {
    var({{"system", "base64_encode"}, {"name", "r"}, {"source", source}});
    EXPECT_EQ(text("r"), expected) << source;
  }
}

TEST_F(VarTagTest, HmacSha1OfTheStandardVectors) {
  struct Case {
    std::string key;
    std::string message;
    const char* expected;
  };
  // The keys and messages are passed as std::string values, so bytes outside ASCII and keys longer
  // than a hash block reach the function whole.
  const std::vector<Case> cases = {
      {std::string(20, '\x0b'), "Hi There", "thcxhlUFcmTii8C2+zeMjvFGvgA="},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "El1zQrmsEc2Ro5r0iqF7T2PxddM="},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
       std::string(50, '\xcd'), "TJAH9AJiUMa8hBT5v1DIbC1yNdo="},
      {std::string(20, '\x0c'), "Test With Truncation", "TBoDQktV4H/n8nvh1Yu5MkqaWgQ="},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "qkrl4VJy0A6VcFY3zoo7Ve1AIRI="},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6OmdD0UjfXhta7qnllx4CLv/GpE="},
  };
  for (const Case& c : cases) {
    // The result is the 20-byte digest written in base64, 28 characters long.
    var({{"system", "hmac_sha1_base64"}, {"name", "r"}, {"key", c.key}, {"message", c.message}});
    EXPECT_EQ(text("r"), c.expected) << c.message;
  }
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(VarTagTest, HmacWithAShortKeyGivesEmptyTextAndALogLine) {
  // "r" already holds text, so the check below shows that a key that is too short overwrites it
  // with empty text instead of leaving it unchanged.
  vars().setString("r", "previous");
  var({{"system", "hmac_sha1_base64"},
       {"name", "r"},
       {"key", "Jefe"},
       {"message", "what do ya want for nothing?"}},
      3);
  EXPECT_TRUE(exists("r"));
  EXPECT_EQ(text("r"), "");
  // A key of 19 bytes is still too short, by one byte.
  var({{"system", "hmac_sha1_base64"}, {"name", "s"}, {"key", std::string(19, 'k')}}, 4);
  EXPECT_EQ(text("s"), "");
  // A missing key counts as too short and gives the same log line.
  var({{"system", "hmac_sha1_base64"}, {"name", "t"}, {"message", "m"}}, 5);
  EXPECT_EQ(takeLog(),
            (std::vector<std::string>{at(3, kHmacShortKey), at(4, kHmacShortKey), at(5, kHmacShortKey)}));
  // Twenty bytes are enough, also without a message.
  var({{"system", "hmac_sha1_base64"}, {"name", "u"}, {"key", std::string(20, 'k')}}, 6);
  // 20 bytes are six groups of three plus two bytes, so base64 gives 7*4 = 28 characters ending in
  // one "=".
  EXPECT_EQ(text("u").size(), 28u);
  EXPECT_EQ(text("u").back(), '=');
  EXPECT_TRUE(takeLog().empty());
}

}  // namespace
