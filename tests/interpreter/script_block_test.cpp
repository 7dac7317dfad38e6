/*
 * Checks a script block (tag name, attributes, source line) and its attribute map. Constructors
 * leave the line at 0 unless given, and clear() gives a block equal to a default one. Equality
 * takes the name, the line and every attribute value byte for byte, whatever the order the keys
 * were set in. The map iterates and compares as a std::map of byte strings would, and a block
 * prints either as a log line or as a comma-joined form whose escaping follows the charset.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "interpreter/script_block.h"

namespace {

TEST(ScriptBlock, ConstructorsAndClear) {
  CScriptBlock none;
  EXPECT_EQ(none.name, "");
  EXPECT_TRUE(none.attributes.empty());
  EXPECT_EQ(none.line, 0);
  CScriptBlock named("jump");
  EXPECT_EQ(named.line, 0);
  CScriptBlock withLine("jump", 7);
  EXPECT_EQ(withLine.line, 7);
  CScriptBlock pair("print", "data", "text");
  EXPECT_EQ(pair.attributes.get("data"), "text");
  EXPECT_EQ(pair.line, 0);
  CScriptBlock full("print", "data", "text", 3);
  EXPECT_EQ(full.line, 3);
  full.clear();
  EXPECT_TRUE(full.equals(CScriptBlock()));
}

TEST(ScriptBlock, EqualityTakesLineNameAndBytesOfEveryValue) {
  CScriptBlock a("t", 5);
  a.attributes.set("x", "1");
  a.attributes.set("y", "Ab");
  // The keys are set in the opposite order to `a`, so equality cannot hang on insertion order.
  CScriptBlock b("t", 5);
  b.attributes.set("y", "Ab");
  b.attributes.set("x", "1");
  EXPECT_TRUE(a.equals(b));
  EXPECT_TRUE(a == b);

  CScriptBlock moved = b;
  moved.line = 6;
  EXPECT_FALSE(a.equals(moved));
  CScriptBlock caseDiffers = b;
  caseDiffers.attributes.set("y", "ab");
  EXPECT_FALSE(a.equals(caseDiffers));
  CScriptBlock extra = b;
  // An extra key with an empty value still makes the blocks unequal both ways: a missing key and
  // an empty value are not the same.
  extra.attributes.set("z", "");
  EXPECT_FALSE(a.equals(extra));
  EXPECT_FALSE(extra.equals(a));
  CScriptBlock renamed = b;
  renamed.name = "u";
  EXPECT_FALSE(a.equals(renamed));
}

TEST(AttributeMap, BehavesLikeAnOrderedMapOfByteStrings) {
  const std::map<std::string, std::string> reference = {
      {"b", "2"}, {"a", "1"}, {"\v", "x"}, {"\xE3\x81\x82", "u"}, {"0", "p"}, {"B", "3"}};
  CAttributeMap map;
  // Setting every key twice checks that set() overwrites, so the size stays six.
  for (const auto& [k, v] : reference) map.set(k, "old");
  for (const auto& [k, v] : reference) map.set(k, v);
  ASSERT_EQ(map.size(), reference.size());
  auto it = reference.begin();
  for (const auto& [k, v] : map) {
    EXPECT_EQ(k, it->first);
    EXPECT_EQ(v, it->second);
    ++it;
  }
  EXPECT_EQ(map.get("missing"), "");
  EXPECT_FALSE(map.contains("missing"));
  // operator[] makes a missing key with an empty value, so += leaves exactly "n".
  map["new"] += "n";
  EXPECT_EQ(map.get("new"), "n");
  EXPECT_TRUE(map.erase("new"));
  EXPECT_FALSE(map.erase("new"));
  CAttributeMap other{{"B", "3"}, {"0", "p"}};
  EXPECT_NE(map, other);
  // Ordering of whole maps is that of the ordered map too ("\v" < "0").
  const std::map<std::string, std::string> otherReference = {{"B", "3"}, {"0", "p"}};
  EXPECT_EQ(other < map, otherReference < reference);
  EXPECT_EQ(map < other, reference < otherReference);
}

TEST(ScriptBlock, LogForm) {
  CScriptBlock jump("jump", 12);
  jump.attributes.set("label", "*a");
  jump.attributes.set("file", "b\"c.iet");
  // Keys come out sorted (file before label), and a quote inside a value is written as it is.
  EXPECT_EQ(jump.toString("main.iet", "not found"), "main.iet(12): [jump file=\"b\"c.iet\" label=\"*a\"] not found");
  // Even with no attributes and an empty message, a space follows the bracket.
  EXPECT_EQ(CScriptBlock("s").toString("f", ""), "f(0): [s] ");
}

TEST(ScriptBlock, CommaFormEscapesCommasAndBackslashesAtCharacterBoundaries) {
  EXPECT_EQ(CScriptBlock("bare").toCommaString(), "bare");
  CScriptBlock t("t");
  t.attributes.set("a", "x,y,z");
  t.attributes.set("b\\c", "1,2");
  t.attributes.set("k,", "\\");
  // Name, keys and values are joined by commas; commas and backslashes in keys and values alike
  // are escaped with a backslash, so "x,y,z" becomes x\,y\,z and "b\c" becomes b\\c.
  EXPECT_EQ(t.toCommaString(), "t,a,x\\,y\\,z,b\\\\c,1\\,2,k\\,,\\\\");
  // Shift_JIS: 0x83 0x5C is one character whose trail byte is never doubled.
  CScriptBlock sjis("print", "data", "\x83\x5C,\\");
  EXPECT_EQ(sjis.toCommaString(kCharsetShiftJis), "print,data,\x83\x5C\\,\\\\");
  // The same bytes in UTF-8 are two single bytes: the 0x5C is escaped.
  EXPECT_EQ(sjis.toCommaString(kCharsetUtf8), "print,data,\x83\\\\\\,\\\\");
  // Internal keys are written as they are.
  CScriptBlock internal("if", "\vindex", "3");
  EXPECT_EQ(internal.toCommaString(), "if,\vindex,3");
}

}  // namespace
