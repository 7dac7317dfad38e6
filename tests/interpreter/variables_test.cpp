#include "interpreter/variables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "interpreter/orvenda_variables.h"

namespace {

std::set<std::string> names(CVariables& vars) {
  std::map<std::string, std::string> all;
  vars.copyAllTo(all);
  std::set<std::string> out;
  for (const auto& kv : all) out.insert(kv.first);
  return out;
}

TEST(Variables, AbsentNamesReadAsZeroAndEmpty) {
  CVariables vars;
  EXPECT_EQ(vars.find("x"), nullptr);
  EXPECT_EQ(vars.getInt("x"), 0);
  EXPECT_EQ(vars.getString("x"), "");
  EXPECT_FALSE(vars.setInt("x", 3));
  EXPECT_FALSE(vars.setString("y", "0x10"));
  EXPECT_EQ(vars.getString("x"), "3");
  EXPECT_EQ(vars.getInt("y"), 16);
}

TEST(Variables, PointersStayValidWhileTheStoreGrows) {
  CVariables vars;
  vars.setInt("first", 1);
  CVariant* first = vars.find("first");
  for (int i = 0; i < 5000; ++i) vars.setInt("v" + std::to_string(i), i);
  EXPECT_EQ(first, vars.find("first"));
  EXPECT_EQ(first->getInt(), 1);
}

TEST(Variables, EraseRemovesANameOrItsGroup) {
  const struct {
    std::set<std::string> stored;
    std::string erased;
    std::set<std::string> left;
  } cases[] = {
      {{"x.1", "x.2", "xy", "y.x.1"}, "x", {"xy", "y.x.1"}},
      {{"x", "x.1", "x.2"}, "x", {"x.1", "x.2"}},
      {{"x.1.a", "x.2"}, "x", {}},
      {{"x.1.a", "x.1b"}, "x.1", {"x.1b"}},
      {{"a", "s.a", "g.a"}, "", {}},
      {{"a"}, "missing", {"a"}},
  };
  for (const auto& c : cases) {
    CVariables vars;
    for (const auto& n : c.stored) vars.setInt(n, 1);
    vars.erase(c.erased);
    EXPECT_EQ(names(vars), c.left) << "erase \"" << c.erased << '"';
  }
}

TEST(Variables, CopyAllToOverwritesAndKeepsOtherEntries) {
  CVariables vars;
  vars.setInt("a", 1);
  vars.setString("b", "text");
  std::map<std::string, std::string> out{{"a", "old"}, {"z", "kept"}};
  vars.copyAllTo(out);
  EXPECT_EQ(out, (std::map<std::string, std::string>{{"a", "1"}, {"b", "text"}, {"z", "kept"}}));
}

// Writes that repeat the held value change nothing, not even the form.
TEST(OrvendaVariables, UnchangedWritesAreIgnored) {
  const struct {
    const char* label;
    bool heldAsText;
    std::string held;
    bool writeText;
    std::string written;
    bool textAfter;
    std::string textValue;
  } cases[] = {
      {"text 5 onto int 5", false, "5", true, "5", false, "5"},
      {"int 5 onto text 5", true, "5", false, "5", true, "5"},
      {"int 5 onto text 0x5", true, "0x5", false, "5", true, "0x5"},
      {"int 5 onto text 05", true, "05", false, "5", true, "05"},
      {"int 5 onto text ' 5'", true, " 5", false, "5", false, "5"},
      {"text 05 onto int 5", false, "5", true, "05", true, "05"},
      {"int 6 onto int 5", false, "5", false, "6", false, "6"},
  };
  for (const auto& c : cases) {
    COrvendaVariables vars;
    if (c.heldAsText) {
      vars.setString("v", c.held);
    } else {
      vars.setInt("v", std::stoi(c.held));
    }
    if (c.writeText) {
      vars.setString("v", c.written);
    } else {
      vars.setInt("v", std::stoi(c.written));
    }
    EXPECT_EQ(vars.find("v")->isString(), c.textAfter) << c.label;
    EXPECT_EQ(vars.getString("v"), c.textValue) << c.label;
  }
}

TEST(OrvendaVariables, OnlyRealGlobalChangesMarkDirty) {
  const struct {
    const char* label;
    void (*act)(COrvendaVariables&);
    bool dirty;
  } cases[] = {
      {"new g. int", [](COrvendaVariables& v) { v.setInt("g.new", 0); }, true},
      {"same g. int", [](COrvendaVariables& v) { v.setInt("g.a", 1); }, false},
      {"same g. value as text", [](COrvendaVariables& v) { v.setString("g.a", "1"); }, false},
      {"changed g. text", [](COrvendaVariables& v) { v.setString("g.a", "x"); }, true},
      {"s. change", [](COrvendaVariables& v) { v.setInt("s.a", 9); }, false},
      {"plain change", [](COrvendaVariables& v) { v.setInt("a", 9); }, false},
      {"erase g. name", [](COrvendaVariables& v) { v.erase("g.a"); }, true},
      {"erase g group", [](COrvendaVariables& v) { v.erase("g"); }, true},
      {"erase all", [](COrvendaVariables& v) { v.erase(""); }, true},
      {"erase missing g.", [](COrvendaVariables& v) { v.erase("g.none"); }, false},
      {"erase plain", [](COrvendaVariables& v) { v.erase("a"); }, false},
      {"clear game variables", [](COrvendaVariables& v) { v.clearGameVariables(); }, false},
  };
  for (const auto& c : cases) {
    COrvendaVariables vars;
    vars.setInt("g.a", 1);
    vars.setInt("s.a", 1);
    vars.setInt("a", 1);
    vars.setGlobalsDirty(false);
    c.act(vars);
    EXPECT_EQ(vars.isGlobalsDirty(), c.dirty) << c.label;
  }
}

TEST(OrvendaVariables, EraseAllKeepsSystemAndClearKeepsGlobals) {
  COrvendaVariables vars;
  for (const char* n : {"a", "s.a", "g.a", "t.a", "sa", "s"}) vars.setInt(n, 1);
  COrvendaVariables copy;
  for (const char* n : {"a", "s.a", "g.a", "t.a", "sa", "s"}) copy.setInt(n, 1);
  vars.erase("");
  EXPECT_EQ(names(vars), (std::set<std::string>{"s.a"}));
  copy.clearGameVariables();
  EXPECT_EQ(names(copy), (std::set<std::string>{"s.a", "g.a"}));
}

TEST(OrvendaVariables, LocalScopesShadowReadsButNotWrites) {
  COrvendaVariables vars;
  vars.setCharset(2);
  EXPECT_EQ(vars.getLocalScope(), nullptr);
  vars.popLocalScope();  // nothing to pop is fine
  vars.setString("b", "global b");
  COrvendaVariables* outer = vars.pushLocalScope();
  outer->setString("b", "outer b");
  COrvendaVariables* inner = vars.pushLocalScope();
  EXPECT_EQ(inner->getCharset(), 2);
  EXPECT_TRUE(inner->getQuoteCharacters().empty());
  EXPECT_EQ(vars.getLocalScope(), inner);
  inner->setString("a", "local");
  vars.setString("a", "global");
  EXPECT_EQ(vars.getString("a"), "local");
  EXPECT_EQ(vars.find("a"), inner->find("a"));
  EXPECT_EQ(vars.getString("b"), "global b");  // outer scopes are not consulted
  inner->setInt("n", 7);
  EXPECT_EQ(vars.getInt("n"), 7);
  vars.popLocalScope();
  EXPECT_EQ(vars.getString("a"), "global");
  EXPECT_EQ(vars.getString("b"), "outer b");
  EXPECT_EQ(vars.getInt("n"), 0);
  vars.popLocalScope();
  EXPECT_EQ(vars.getString("b"), "global b");
  EXPECT_EQ(vars.getLocalScopeCount(), 0u);
}

}  // namespace
