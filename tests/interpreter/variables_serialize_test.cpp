/*
 * Checks how COrvendaVariables is written to and read from a CSerializer stream by comparing the
 * output with byte images built by hand. The helpers le32, str and context assemble little-endian
 * payloads and the trailer the serializer appends after them. That trailer is a count of contexts,
 * each a start offset with its (tag, position) pairs, and finally the offset where the trailer
 * itself begins. saveInSlot and loadFromSlot place the variables as object field 1 between two int
 * fields, so a reader that consumes too much or too little shows up in the field read after them.
 * The tests cover the prefix map, the full slot form, absent fields, the scope nesting cap and a
 * damaged scope count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/serializer.h"
#include "interpreter/orvenda_variables.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v low byte first, so 0x01020304 becomes 04 03 02 01.
void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void str(Bytes& b, const std::string& s) {
  // A string is its byte length as le32 followed by its raw bytes with no terminator, so "g.a"
  // takes 7 bytes.
  le32(b, static_cast<uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
// One context of the trailer: start, then (tag, position) pairs.
void context(Bytes& b, uint32_t start, std::vector<std::pair<uint32_t, uint32_t>> tags) {
  le32(b, start);
  // The pair count comes before the pairs, and positions are absolute offsets into the whole
  // stream rather than offsets from start.
  le32(b, static_cast<uint32_t>(tags.size()));
  for (auto [tag, pos] : tags) {
    le32(b, tag);
    le32(b, pos);
  }
}

Bytes bytesOf(CSerializer& s) {
  // Takes the serializer's finished stream, trailer included, so it can be compared byte for byte
  // with a hand-built image.
  auto mem = s.toMemory();
  const uint8_t* p = static_cast<const uint8_t*>(mem->getData());
  return Bytes(p, p + mem->getSize());
}

std::shared_ptr<CMemory> memoryOf(const Bytes& b) {
  // The size is narrowed to int32_t for CMemory's constructor, which is ample for these small test
  // images.
  return std::make_shared<CMemory>(b.data(), static_cast<int32_t>(b.size()));
}

// A slot-like stream: an int, the variables as object 1, then an int that
// must still read back after them.
std::shared_ptr<CMemory> saveInSlot(const COrvendaVariables& vars) {
  CSerializer writer;
  writer.writeInt(1, 9);
  writer.writeObject(vars, 1);
  // The int written after the object lets loadFromSlot confirm that reading the object left the
  // rest of the stream usable.
  writer.writeInt(42, 2);
  return writer.toMemory();
}

void loadFromSlot(const std::shared_ptr<CMemory>& mem, COrvendaVariables& vars) {
  CSerializer reader;
  reader.load(mem);
  reader.readObject(vars, 1);
  int32_t after = 0;
  reader.readInt(after, 2);
  // Zero failures together with 42 read back shows that the object and the field after it were
  // both found through the trailer.
  EXPECT_EQ(reader.getReadFailures(), 0u);
  EXPECT_EQ(after, 42);
}

TEST(VariablesSerialize, PrefixMapIsWrittenInByteOrder) {
  COrvendaVariables vars;
  vars.setString("g.b", "2");
  vars.setInt("g.a", 1);
  vars.setString("g.B", "x");
  vars.setString("s.x", "s");
  vars.setString("y", "plain");
  CSerializer s;
  vars.serializeByPrefix(s, "g.", 2);

  Bytes want;
  // Entries come in byte order, so "g.B" precedes "g.a" because 'B' (0x42) sorts below 'a' (0x61).
  // "s.x" and "y" are left out by the prefix, and the int 1 is written as the text "1".
  le32(want, 3);
  str(want, "g.B");
  str(want, "x");
  str(want, "g.a");
  str(want, "1");
  str(want, "g.b");
  str(want, "2");
  // The payload is 40 bytes: 4 for the count plus three pairs of 12 bytes each (a 7-byte name and
  // a 5-byte value). The single root context records tag 2 at offset 0, and the final le32 points
  // back to byte 40.
  const uint32_t payload = static_cast<uint32_t>(want.size());
  le32(want, 1);
  context(want, 0, {{2, 0}});
  le32(want, payload);
  EXPECT_EQ(bytesOf(s), want);
}

TEST(VariablesSerialize, StringMapLoadSetsTextWithoutDirtyMarkOrRemoval) {
  COrvendaVariables source;
  source.setInt("g.n", 5);
  source.setString("g.t", "text");
  CSerializer writer;
  source.serializeByPrefix(writer, "g.", 2);
  auto mem = writer.toMemory();

  COrvendaVariables target;
  target.setInt("g.n", 9);
  target.setInt("g.keep", 1);
  target.setGlobalsDirty(false);
  CSerializer reader;
  reader.load(mem);
  // Reads tag 2 from the root context. The existing "g.n" is overwritten, "g.keep" survives
  // because loading only adds and replaces, and the dirty mark stays clear.
  target.deserializeStringMap(reader, 2);
  EXPECT_FALSE(target.isGlobalsDirty());
  EXPECT_TRUE(target.find("g.n")->isString());  // saved values come back as text
  EXPECT_EQ(target.getInt("g.n"), 5);
  EXPECT_EQ(target.getString("g.t"), "text");
  EXPECT_EQ(target.getInt("g.keep"), 1);
}

// The slot form, golden: an int field first (so the object does not start
// where the root starts), the variables, then an int after them.
TEST(VariablesSerialize, SlotFormGoldenBytes) {
  COrvendaVariables vars;
  vars.addQuoteCharacter('\'');
  vars.setString("y", "v");
  vars.setInt("g.a", 1);
  vars.setInt("s.b", 2);
  vars.setInt("t.c", 3);
  vars.pushLocalScope()->setInt("k", 1);
  CSerializer s;
  s.writeInt(7, 9);
  s.writeObject(vars, 1);

  Bytes want;
  le32(want, 7);            // 0
  le32(want, 1);            // 4: quote characters
  want.push_back('\'');
  // Only "y" is written; "g.a", "s.b" and "t.c" are left out of the slot form by their prefixes.
  le32(want, 1);            // 9: game variables
  str(want, "y");
  str(want, "v");
  le32(want, 1);            // 23: one local scope, nested at 27
  le32(want, 0);            // 27: its quote characters
  le32(want, 1);            // 31: its variables
  str(want, "k");
  str(want, "1");
  le32(want, 0);            // 45: its scopes
  le32(want, 3);            // 49: contexts
  // Contexts are listed as they close, innermost first: the nested scope at 27, then the variables
  // object at 4, then the root at 0. The root's tag 1 points at the object and tag 9 at the first
  // int, and within each context the tags appear in ascending order.
  context(want, 27, {{1, 27}, {2, 31}, {3, 45}});
  context(want, 4, {{1, 4}, {2, 9}, {3, 23}});
  context(want, 0, {{1, 4}, {9, 0}});
  // 49 is the payload length, which is also the offset where the trailer begins.
  le32(want, 49);
  EXPECT_EQ(bytesOf(s), want);
}

TEST(VariablesSerialize, SlotLoadRestoresScopesAndKeepsGlobals) {
  COrvendaVariables saved;
  saved.addQuoteCharacter('\'');
  saved.addQuoteCharacter('"');
  saved.setString("name", "value");
  saved.setInt("n", -3);
  saved.setInt("g.only.in.save", 1);
  saved.pushLocalScope()->setString("a", "first");
  COrvendaVariables* second = saved.pushLocalScope();
  second->setString("a", "second");
  second->setString("b", "x");
  auto mem = saveInSlot(saved);

  COrvendaVariables loaded;
  // The target starts with names the load must clear ("stale", "t.temp"), names it must keep
  // ("g.kept", "s.kept") and a scope that the saved ones must replace.
  loaded.setInt("stale", 1);
  loaded.setInt("t.temp", 1);
  loaded.setInt("g.kept", 7);
  loaded.setInt("s.kept", 8);
  loaded.pushLocalScope()->setInt("old", 1);
  loadFromSlot(mem, loaded);

  EXPECT_EQ(loaded.getQuoteCharacters(), (std::set<char>{'\'', '"'}));
  // Both quote characters come back, and evaluate shows that the restored set takes effect in
  // expressions.
  EXPECT_EQ(loaded.evaluate("\"q\"+'r'"), "qr");
  EXPECT_EQ(loaded.find("stale"), nullptr);
  EXPECT_EQ(loaded.find("t.temp"), nullptr);
  EXPECT_EQ(loaded.find("g.only.in.save"), nullptr);  // "g." lives in saveg.dat
  EXPECT_EQ(loaded.getInt("g.kept"), 7);
  EXPECT_EQ(loaded.getInt("s.kept"), 8);
  EXPECT_EQ(loaded.getInt("n"), -3);
  // The two saved scopes come back stacked as they were, with the later one innermost, and "old"
  // from the replaced scope is gone.
  ASSERT_EQ(loaded.getLocalScopeCount(), 2u);
  EXPECT_EQ(loaded.getString("a"), "second");
  EXPECT_EQ(loaded.getString("b"), "x");
  EXPECT_EQ(loaded.getString("old"), "");
  loaded.popLocalScope();
  EXPECT_EQ(loaded.getString("a"), "first");
  EXPECT_EQ(loaded.getString("b"), "");
}

TEST(VariablesSerialize, AbsentFieldsLeaveQuotesAndScopesAlone) {
  CSerializer writer;
  writer.writeInt(1, 9);
  auto mem = writer.toMemory();
  COrvendaVariables vars;
  vars.addQuoteCharacter('\'');
  CSerializer reader;
  reader.load(mem);
  // Only int field 9 exists, so quote characters (tag 1) and scopes (tag 3) are absent; the
  // existing quote set and its effect on evaluate must stay as they were.
  vars.deserialize(reader);
  EXPECT_EQ(vars.getQuoteCharacters(), (std::set<char>{'\''}));
  EXPECT_EQ(vars.evaluate("'a'"), "a");
}

TEST(VariablesSerialize, ScopesNestedBeyondTheCapAreLeftOut) {
  COrvendaVariables saved;
  COrvendaVariables* level = &saved;
  // Each level pushes a scope onto the previous level, building a chain 8 levels deeper than
  // kMaxScopeNesting; level i holds depth i + 1.
  for (int i = 0; i < COrvendaVariables::kMaxScopeNesting + 8; ++i) {
    level = level->pushLocalScope();
    level->setInt("depth", i + 1);
  }
  auto mem = saveInSlot(saved);

  COrvendaVariables loaded;
  loadFromSlot(mem, loaded);
  int depth = 0;
  // Walks the loaded chain from the top scope. Each level must carry its own depth in order, so
  // the levels that were dropped are the ones past the cap.
  for (COrvendaVariables* s = loaded.getLocalScope(); s; s = s->getLocalScope()) {
    ++depth;
    EXPECT_EQ(s->CVariables::getInt("depth"), depth);  // its own value, not its scope's
  }
  EXPECT_EQ(depth, COrvendaVariables::kMaxScopeNesting);
}

TEST(VariablesSerialize, DamagedScopeCountDoesNotAllocateBeyondTheData) {
  Bytes b;
  le32(b, 7);           // 0
  le32(b, 0);           // 4: no quote characters
  le32(b, 0);           // 8: no variables
  // The trailer begins right after this count, at 16, so no scope data exists. The read must fail
  // and leave no scopes, without sizing anything by this count.
  le32(b, 0xFFFFFFFF);  // 12: absurd scope count, no scope follows
  le32(b, 2);
  context(b, 4, {{1, 4}, {2, 8}, {3, 12}});
  context(b, 0, {{1, 4}, {9, 0}});
  le32(b, 16);
  COrvendaVariables vars;
  CSerializer reader;
  reader.load(memoryOf(b));
  reader.readObject(vars, 1);
  EXPECT_EQ(vars.getLocalScopeCount(), 0u);
  EXPECT_GT(reader.getReadFailures(), 0u);
}

}  // namespace
