// Compiled scenario files: blocks and labels exactly as stored, and files
// that lie about their counts and lengths end quickly without reading past
// their data.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "compiled_script_writer.h"
#include "interpreter/compiled_script.h"

namespace {

// One read of a compiled file: complete is set only when appendCompiledScript reports no failure
// (it returns nonzero on failure), and blocks and labels hold whatever was read before any
// failure.
struct Read {
  bool complete;
  std::vector<CScriptBlock> blocks;
  CLabelMap labels;
};

// Starts from empty blocks and labels, so each result shows only the entries of these bytes.
Read readAll(const std::string& bytes) {
  Read r;
  r.complete = !appendCompiledScript(bytes.data(), bytes.size(), r.blocks, r.labels);
  return r;
}

// Joins the attributes in the container's own iteration order; the expectations below depend on
// that order, e.g. "b=2;x=first;" although x was written first.
std::string attributesOf(const CScriptBlock& b) {
  std::string out;
  for (const auto& [k, v] : b.attributes) out += k + "=" + v + ";";
  return out;
}

TEST(CompiledScript, GoldenBytesGiveBlocksAndLabels) {
  // Two entries: label "start", then [wait time=10] on line 3.
  const std::string golden(
      "OSB\x07\x00"
      "\x02\x00\x00\x00"
      "\x01\x00\x00\x00" "\x05\x00\x00\x00" "start\x00"
      "\x00\x00\x00\x00" "\x04\x00\x00\x00" "wait\x00" "\x03\x00\x00\x00" "\x01\x00\x00\x00"
      "\x04\x00\x00\x00" "time\x00" "\x02\x00\x00\x00" "10\x00",
      5 + 4 + 14 + 13 + 8 + 9 + 7);
  // The size is given because the bytes hold zeros: 60 = 5 header + 4 count + 14 for the label
  // entry + 13 + 8 + 9 + 7 for the tag, its line and count, and its one attribute.
  ASSERT_TRUE(isCompiledScript(golden.data(), golden.size()));
  // Count -1 keeps the writer's real count of 2, and version byte 7 matches the golden header.
  EXPECT_EQ(golden, CompiledScriptWriter().label("start").tag("wait", 3, {{"time", "10"}}).bytes(-1, 7));
  Read r = readAll(golden);
  EXPECT_TRUE(r.complete);
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].name, "wait");
  EXPECT_EQ(r.blocks[0].line, 3);
  EXPECT_EQ(attributesOf(r.blocks[0]), "time=10;");
  // The label comes before the first block, so it names block index 0.
  EXPECT_EQ(r.labels, (CLabelMap{{"start", 0}}));
}

TEST(CompiledScript, RecognisesOnlyTheMagicWithAZeroAtOffsetFour) {
  struct Case {
    std::string bytes;
    bool compiled;
  } cases[] = {
      {std::string("OSB\x01\x00", 5), true},
      {std::string("OSB\x01\x01", 5), false},
      {"OSB\x01", false},
      {std::string("osb\x01\x00", 5), false},
      {"", false},
  };
  // Only "OSB", any version byte and a zero at offset four mark a compiled file; four bytes or
  // lowercase letters do not.
  for (const auto& c : cases) EXPECT_EQ(isCompiledScript(c.bytes.data(), c.bytes.size()), c.compiled) << c.bytes;
}

TEST(CompiledScript, DuplicateAttributesKeepTheFirstValueAndOtherKindsAreSkipped) {
  Read r = readAll(CompiledScriptWriter()
                       .tag("a", 1, {{"x", "first"}, {"x", "second"}, {"b", "2"}})
                       .entry(2, "ignored")
                       .entry(77, "also ignored")
                       .tag("c", 2, {})
                       .label("end")
                       .bytes());
  // Entries of kind 2 and 77 are skipped without making the read incomplete.
  EXPECT_TRUE(r.complete);
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(attributesOf(r.blocks[0]), "b=2;x=first;");
  EXPECT_EQ(r.blocks[1].name, "c");
  // A label at the end names one past the last block.
  EXPECT_EQ(r.labels.at("end"), 2);
}

TEST(CompiledScript, TextEndsAtTheFirstZeroByteOfAString) {
  std::string entries;
  CompiledScriptWriter::u32(entries, 0);
  CompiledScriptWriter::u32(entries, 5);
  entries += std::string("ab\0cd\0", 6);
  CompiledScriptWriter::u32(entries, 9);
  CompiledScriptWriter::u32(entries, 0);
  // raw adds no entry to the writer's count, so the count of 1 is stated here; the stored length 5
  // covers "ab\0cd", but the name stops at "ab".
  Read r = readAll(CompiledScriptWriter().raw(entries).bytes(1));
  EXPECT_TRUE(r.complete);
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].name, "ab");
  EXPECT_EQ(r.blocks[0].line, 9);
}

TEST(CompiledScript, NonPositiveCountsMeanNoEntries) {
  // Written as 32 bits, 0x80000000 and 0xFFFFFFFF are negative counts, read as no entries.
  for (int64_t count : {int64_t{0}, int64_t{0x80000000}, int64_t{0xFFFFFFFF}}) {
    Read r = readAll(CompiledScriptWriter().tag("a", 1, {}).bytes(count));
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.blocks.empty()) << count;
  }
  // An attribute count of 0xFFFFFFFF means none, so "b" is read as the next entry.
  Read r = readAll(CompiledScriptWriter().tagWithCount("a", 1, 0xFFFFFFFF, {}).tag("b", 2, {}).bytes());
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_TRUE(r.blocks[0].attributes.empty());
}

TEST(CompiledScript, CutFilesAndLyingCountsEndFastKeepingWholeEntries) {
  const std::string good = CompiledScriptWriter().label("l").tag("a", 1, {{"k", "v"}}).tag("b", 2, {}).bytes();
  // Every cut of a good file: no read past the end, never more blocks than
  // were whole, and the cut is reported.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::string part = good.substr(0, cut);
    Read r = readAll(part);
    EXPECT_FALSE(r.complete) << cut;
    EXPECT_LE(r.blocks.size(), 2u);
    // Any block that is kept was read whole, so its name is not empty.
    for (const auto& b : r.blocks) EXPECT_FALSE(b.name.empty()) << cut;
  }

  std::string hugeLength;
  CompiledScriptWriter::u32(hugeLength, 0);
  CompiledScriptWriter::u32(hugeLength, 0xFFFFFFFF);  // L + 1 wraps in 32 bits
  hugeLength += "x";
  struct Case {
    const char* label;
    std::string bytes;
    size_t blocks;
  } cases[] = {
      {"entry count 0x7FFFFFFF", CompiledScriptWriter().tag("a", 1, {}).bytes(0x7FFFFFFF), 1},
      {"attribute count 0x7FFFFFFF", CompiledScriptWriter().tagWithCount("a", 1, 0x7FFFFFFF, {{"k", "v"}}).bytes(), 0},
      {"name length near 4 GiB", CompiledScriptWriter().raw(hugeLength).bytes(1), 0},
      {"length one past the data", CompiledScriptWriter().raw(std::string("\0\0\0\0\x02\0\0\0ab", 10)).bytes(1), 0},
  };
  for (const auto& c : cases) {
    // The 200 ms bound catches a read that loops or reserves space by a stated count instead of
    // stopping at the end of the data.
    auto begin = std::chrono::steady_clock::now();
    Read r = readAll(c.bytes);
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(r.complete) << c.label;
    EXPECT_EQ(r.blocks.size(), c.blocks) << c.label;
    EXPECT_LT(took, std::chrono::milliseconds(200)) << c.label;
  }
}

}  // namespace
