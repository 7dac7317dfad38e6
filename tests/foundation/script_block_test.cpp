#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/script_block.h"
#include "foundation/serializer_test_tree.h"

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

// A look-up steps by the names' first bytes and compares the rest only on a
// tie: names that share a first byte or a whole prefix, bytes above 0x7F
// (which must sort after every ASCII byte) and the empty name are found,
// and names between, before and after them are not, as in an ordered map.
TEST(AttributeMap, LooksUpEveryNameAsAnOrderedMapDoes) {
  const std::vector<std::string> names = {"",     "a",    "ab",   "abc",      "abd",
                                          "b",    "B",    "\x7F", "\xE3\x81", "\xE3\x81\x82",
                                          "\xFF", "left", "top",  "alpha",    "id"};
  const std::vector<std::string> absent = {
      "aa",           "abb",          "abcd",     "ac",  "c",     "A", "\x80", "\xE3",
      "\xE3\x81\x81", "\xE3\x81\x83", "\xFF\xFF", "lef", "lefts", "z", " "};
  const auto same = [](const CAttributeMap& map, const std::map<std::string, std::string>& reference) {
    return std::equal(
        map.begin(), map.end(), reference.begin(), reference.end(),
        [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
  };
  std::map<std::string, std::string> reference;
  CAttributeMap map;
  // In an order that is not the names' own, so that inserts land between.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[(i * 7) % names.size()];
    reference[name] = "v" + std::to_string(i);
    map.set(name, "v" + std::to_string(i));
  }
  ASSERT_EQ(map.size(), reference.size());
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    ASSERT_TRUE(map.contains(name));
    EXPECT_EQ(map.find(name)->first, name);
    EXPECT_EQ(map.get(name), reference.at(name));
    EXPECT_EQ(map[name], reference.at(name));
  }
  for (const std::string& name : absent) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(map.contains(name));
    EXPECT_EQ(map.get(name), "");
    EXPECT_FALSE(map.erase(name));
  }
  // Inserting and erasing the absent names keeps the order of an ordered map.
  for (const std::string& name : absent) {
    EXPECT_TRUE(map.emplace(name, "n").second);
    reference.emplace(name, "n");
  }
  EXPECT_TRUE(same(map, reference));
  for (const std::string& name : names) EXPECT_TRUE(map.erase(name));
  for (const std::string& name : names) reference.erase(name);
  EXPECT_TRUE(same(map, reference));
}

// The map keeps one pair inside itself and more on the heap: every edit,
// copy and move across that boundary (0, 1, 2 and many pairs) must behave as
// an ordered map would, leave the source of a copy untouched and a moved-from
// map empty and usable. Long values live on the heap, so a lost or doubly
// freed string shows under the sanitizers.
TEST(AttributeMap, EditsCopiesAndMovesAcrossTheInlinePairMatchAnOrderedMap) {
  using Reference = std::map<std::string, std::string>;
  auto same = [](const CAttributeMap& map, const Reference& reference) {
    return map.size() == reference.size() &&
           std::equal(map.begin(), map.end(), reference.begin(), [](const auto& a, const auto& b) {
             return a.first == b.first && a.second == b.second;
           });
  };
  const std::vector<std::string> keys = {"a", "b", "c", "d", "e", "\vindex", "0", "1"};
  uint32_t seed = 37;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  CAttributeMap maps[3];
  Reference references[3];
  for (int step = 0; step < 4000; ++step) {
    const uint32_t i = next(3);
    const uint32_t j = next(3);
    CAttributeMap& map = maps[i];
    Reference& reference = references[i];
    const std::string& key = keys[next(static_cast<uint32_t>(keys.size()))];
    const std::string value = std::to_string(step) + (next(2) ? std::string(40, 'v') : std::string());
    switch (next(9)) {
      case 0: map.set(key, value); reference[key] = value; break;
      case 1: {
        const bool added = map.emplace(key, value).second;
        EXPECT_EQ(added, reference.emplace(key, value).second);
        break;
      }
      case 2: map[key] += value; reference[key] += value; break;
      case 3: EXPECT_EQ(map.erase(key), reference.erase(key) == 1); break;
      case 4: maps[j] = map; references[j] = reference; break;
      case 5: {
        maps[j] = std::move(map);
        references[j] = reference;
        if (i != j) {
          EXPECT_TRUE(map.empty());
          reference.clear();
        }
        break;
      }
      case 6: {
        CAttributeMap moved(std::move(map));
        EXPECT_TRUE(map.empty());
        map = moved;
        EXPECT_TRUE(same(moved, reference));
        break;
      }
      case 7: {
        const CAttributeMap copy(map);
        map.set(key, "changed");
        EXPECT_TRUE(same(copy, reference));
        reference[key] = "changed";
        break;
      }
      default:
        if (next(4) == 0) {
          map.clear();
          reference.clear();
        } else {
          map.reserve(next(6));
        }
        break;
    }
    ASSERT_TRUE(same(map, reference)) << "step " << step;
    ASSERT_TRUE(same(maps[j], references[j])) << "step " << step;
    EXPECT_EQ(map.get(key), reference.count(key) ? reference[key] : "");
  }
}

TEST(ScriptBlock, LogForm) {
  CScriptBlock jump("jump", 12);
  jump.attributes.set("label", "*a");
  jump.attributes.set("file", "b\"c.iet");
  EXPECT_EQ(jump.toString("main.iet", "not found"), "main.iet(12): [jump file=\"b\"c.iet\" label=\"*a\"] not found");
  EXPECT_EQ(CScriptBlock("s").toString("f", ""), "f(0): [s] ");
}

TEST(ScriptBlock, CommaFormEscapesCommasAndBackslashesAtCharacterBoundaries) {
  EXPECT_EQ(CScriptBlock("bare").toCommaString(), "bare");
  CScriptBlock t("t");
  t.attributes.set("a", "x,y,z");
  t.attributes.set("b\\c", "1,2");
  t.attributes.set("k,", "\\");
  EXPECT_EQ(t.toCommaString(), "t,a,x\\,y\\,z,b\\\\c,1\\,2,k\\,,\\\\");
  // Shift_JIS: 0x83 0x5C is one character whose trail byte is never doubled.
  CScriptBlock sjis("print", "data", "\x83\x5C,\\");
  EXPECT_EQ(sjis.toCommaString(kCharsetShiftJis), "print,data,\x83\x5C\\,\\\\");
  // The same bytes in UTF-8 are two single bytes: the 0x5C is escaped.
  EXPECT_EQ(sjis.toCommaString(kCharsetUtf8), "print,data,\x83\\\\\\,\\\\");
  // Split back at unescaped commas, as [tag] does, every piece returns.
  CScriptBlock tricky("n,a\\me");
  tricky.attributes.set("k,\\", "\x83\x5C,\\,");
  tricky.attributes.set("plain", "");
  std::vector<std::string> pieces;
  splitWithEscapes(tricky.toCommaString().c_str(), pieces, ",", "\\");
  EXPECT_EQ(pieces, (std::vector<std::string>{"n,a\\me", "k,\\", "\x83\x5C,\\,", "plain", ""}));
  // Internal keys are written as they are.
  CScriptBlock internal("if", "\vindex", "3");
  EXPECT_EQ(internal.toCommaString(), "if,\vindex,3");
}

}  // namespace

namespace {

using serializer_test::bytesOf;
using serializer_test::concat;
using serializer_test::le;
using serializer_test::memoryOf;
using serializer_test::text;

TEST(ScriptBlockSerialized, GoldenBytes) {
  CScriptBlock block("t", 12);
  block.attributes.set("b", "");
  block.attributes.set("a", "1");
  CSerializer writer;
  block.serialize(writer);
  const auto payload = concat({le({12}), le({1}), text("t"), le({2}), le({1}), text("a"), le({1}), text("1"), le({1}),
                               text("b"), le({0})});
  ASSERT_EQ(payload.size(), 32u);
  EXPECT_EQ(bytesOf(writer.toMemory()), concat({payload, le({1, 0, 3, 2, 0, 3, 4, 4, 9}), le({32})}));
}

TEST(ScriptBlockSerialized, RoundTripsTaggedAndUntagged) {
  CScriptBlock block("jump", 7);
  block.attributes.set("file", "\x83\x5C.iet");
  block.attributes.set("\vindex", "3");
  for (bool untagged : {false, true}) {
    CSerializer writer;
    writer.setUntagged(untagged);
    writer.writeInt(1, 1);  // a nested object never starts where its parent does
    writer.writeObject(block, 5);
    CSerializer reader;
    reader.setUntagged(untagged);
    reader.load(writer.toMemory());
    int32_t first = 0;
    reader.readInt(first, 1);
    CScriptBlock back("preset", 99);
    back.attributes.set("stale", "x");
    reader.readObject(back, 5);
    EXPECT_TRUE(back.equals(block)) << untagged << " " << back.toString("", "");
  }
}

// The old text form: the text stored as the name, legacy field 1 = 0.
struct OldTextBlock : ISerializable {
  int32_t kind;
  explicit OldTextBlock(int32_t kind) : kind(kind) {}
  void serialize(CSerializer& s) const override {
    s.writeInt(4, 2);
    s.writeString("\xE3\x81\x82\xE3\x81\x84", 3);
    s.writeContainer(std::map<std::string, std::string>{{"data", "old"}, {"x", "1"}}, 4);
    if (kind >= 0) s.writeInt(kind, 1);
  }
  void deserialize(CSerializer&) override {}
};

TEST(ScriptBlockSerialized, OldTextFormBecomesAPrintBlock) {
  for (int32_t kind : {0, 1, -1}) {
    CSerializer writer;
    OldTextBlock(kind).serialize(writer);
    CSerializer reader;
    reader.load(writer.toMemory());
    CScriptBlock block;
    block.deserialize(reader);
    EXPECT_EQ(block.line, 4);
    if (kind == 0) {
      EXPECT_EQ(block.name, "print");
      EXPECT_EQ(block.attributes, (CAttributeMap{{"data", "\xE3\x81\x82\xE3\x81\x84"}, {"x", "1"}}));
    } else {
      EXPECT_EQ(block.name, "\xE3\x81\x82\xE3\x81\x84") << kind;
      EXPECT_EQ(block.attributes.get("data"), "old") << kind;
    }
  }
}

TEST(ScriptBlockSerialized, AbsentFieldsKeepTheirValues) {
  CSerializer writer;
  writer.writeInt(3, 2);
  CSerializer reader;
  reader.load(writer.toMemory());
  CScriptBlock block("keep", "k", "v", 1);
  block.deserialize(reader);
  EXPECT_EQ(block.line, 3);
  EXPECT_EQ(block.name, "keep");
  EXPECT_EQ(block.attributes.get("k"), "v");
}

}  // namespace
