/*
 * Checks the tagged serializer from both sides: the exact bytes the writer emits, reads of
 * hand-built current, untagged and legacy streams, round trips of the sample tree, damaged input,
 * and type extensions. A current stream holds the payload of values, then a count of contexts,
 * each context given as a start offset, a pair count and tag/offset pairs, and then a final word
 * holding the payload length, which is where that list begins. A reader finds an object's fields
 * through the context whose start matches the object's position, and in these tests tag 0 reads
 * the next value in sequence. Read calls return false when the field was read and true when it is
 * absent, and an absent field leaves its target untouched. The extension registry is static, so
 * the extension fixture empties it after each test.
 */
#include "foundation/serializer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/serializer_test_tree.h"

using namespace serializer_test;

namespace {

// The root of the worked example: int 7 (tag 1), "ab" (tag 2), an object
// holding int 5 under its tag 1 (tag 3).
struct ExampleRoot : ISerializable {
  // The -1 and "preset" starting values let the damage test see that no field was taken from a
  // stream whose trailer is bad.
  int32_t number = -1;
  std::string word = "preset";
  IntRecord inner;
  void serialize(CSerializer& s) const override {
    s.writeInt(number, 1);
    s.writeString(word, 2);
    s.writeObject(inner, 3);
  }
  // It reads by tag, so it works whatever order the root context lists its pairs in.
  void deserialize(CSerializer& s) override {
    s.readInt(number, 1);
    s.readString(word, 2);
    s.readObject(inner, 3);
  }
};

// It writes the same three fields as ExampleRoot::serialize, so both format tests compare against
// one stream.
std::vector<uint8_t> writeExample() {
  CSerializer writer;
  writer.writeInt(7, 1);
  writer.writeString("ab", 2);
  writer.writeObject(IntRecord(5), 3);
  return bytesOf(writer.toMemory());
}

// Payload offsets are 7 at 0, the length 2 at 4, "ab" at 8 and 9, and the nested 5 at 10: 14 bytes
// in all, which is the 0x0E trailer.
const std::vector<uint8_t> kExamplePayload = concat({le({7, 2}), text("ab"), le({5})});

TEST(SerializerFormatTest, WorkedExampleIsSeventyBytes) {
  // 14 payload bytes, a count of 2 contexts (4 bytes), the object's context starting at 10 with
  // tag 1 at 10 (16), the root's context starting at 0 with tags 1, 2 and 3 at 0, 4 and 10 (32),
  // and the trailer (4): 14 + 4 + 16 + 32 + 4 = 70. The nested context is listed before the
  // root's.
  const auto expected = concat({kExamplePayload, le({2}),
                                le({0x0A, 1, 1, 0x0A}),                  // the object's context
                                le({0, 3, 1, 0, 2, 4, 3, 0x0A}),        // the root context
                                le({0x0E})});
  ASSERT_EQ(70u, expected.size());
  EXPECT_EQ(expected, writeExample());
}

TEST(SerializerFormatTest, WorkedExampleReadsBackWhateverThePairOrder) {
  // These are the same bytes, except that the root's pairs are listed as tag 3, then 1, then 2.
  const auto shuffled = concat({kExamplePayload, le({2}), le({0x0A, 1, 1, 0x0A}),
                                le({0, 3, 3, 0x0A, 1, 0, 2, 4}), le({0x0E})});
  for (const auto& bytes : {writeExample(), shuffled}) {
    CSerializer reader;
    reader.load(memoryOf(bytes));
    ExampleRoot root;
    root.deserialize(reader);
    EXPECT_EQ(7, root.number);
    EXPECT_EQ("ab", root.word);
    EXPECT_EQ(5, root.inner.value);
    EXPECT_EQ(0u, reader.getReadFailures());
  }
}

TEST(SerializerFormatTest, EmptyRootIsSixteenBytes) {
  CSerializer writer;
  const auto bytes = bytesOf(writer.toMemory());
  // An empty writer still emits a list of one context: count 1, root start 0, zero pairs, and a
  // trailer of 0 because the payload is empty.
  EXPECT_EQ(le({1, 0, 0, 0}), bytes);
  // A second toMemory does not append a second context list.
  EXPECT_EQ(bytes, bytesOf(writer.toMemory()));
}

TEST(SerializerFormatTest, LegacyWorkedExampleReads) {
  // The root table is count 2, tag 1 at 20 and tag 2 at 24. At 24 the length word 16 comes before
  // the nested body at 28. That body's table puts tag 1 at 12, counted from the body, so 28 + 12 =
  // 40 holds the 5. The body ends at 28 + 16 = 44.
  const auto bytes = concat({le({2, 1, 0x14, 2, 0x18}), le({7}), le({0x10, 1, 1, 0x0C}), le({5})});
  ASSERT_EQ(44u, bytes.size());
  CSerializer reader;
  // Legacy streams are opened with beginRead and kModeLegacy; the other tests open current and
  // untagged streams with load.
  reader.beginRead(memoryOf(bytes), CSerializer::kModeLegacy);
  int32_t number = -1;
  IntRecord inner;
  EXPECT_FALSE(reader.readInt(number, 1));
  EXPECT_FALSE(reader.readObject(inner, 2));
  EXPECT_EQ(7, number);
  EXPECT_EQ(5, inner.value);
  // Reading continues after the nested value.
  EXPECT_EQ(44, reader.getStream().getPosition());
  EXPECT_EQ(0u, reader.getReadFailures());
}

TEST(SerializerFormatTest, ValueEncodings) {
  enum class Colour : uint8_t { Red = 3 };
  enum Status { Wait = 4 };
  CSerializer writer;
  writer.setUntagged(true);
  // Untagged streams carry no pairs, so tag 0 is used throughout. Bools, chars and enums with a
  // byte base each take one byte.
  writer.writeByte(true, 0);
  writer.writeByte(static_cast<char>(-1), 0);
  writer.writeByte(Colour::Red, 0);
  writer.writeInt(-2, 0);
  // The unsigned 0x80000000 is written as the same four bytes it has as a signed int.
  writer.writeInt(0x80000000u, 0);
  writer.writeInt(Wait, 0);
  writer.writeFloat(1.5f, 0);
  writer.writeString(std::string("a\0b", 3), 0);
  writer.writeObject(IntRecord(9), 0);
  // Three single bytes, then five words (-2, 0x80000000, the enum's 4, the IEEE bits of 1.5f, the
  // string length 3), the three string bytes including the zero, and the nested int 9: 3 + 20 + 3
  // + 4 = 30, which the trailer repeats.
  const auto payload = concat({{1, 0xFF, 3}, le({0xFFFFFFFE, 0x80000000, 4, 0x3FC00000, 3}), {'a', 0, 'b'},
                               le({9})});
  // Untagged: values back to back, then a list holding only an empty root.
  EXPECT_EQ(concat({payload, le({1, 0, 0, static_cast<uint32_t>(payload.size())})}), bytesOf(writer.toMemory()));

  CSerializer reader;
  // The reader must be untagged as well, since these bytes carry no pairs to find fields by.
  reader.setUntagged(true);
  reader.load(writer.toMemory());
  bool b = false;
  char c = 0;
  Colour colour{};
  int32_t i = 0;
  uint32_t u = 0;
  Status status{};
  float f = 0;
  std::string s;
  IntRecord record;
  reader.readByte(b, 0);
  reader.readByte(c, 0);
  reader.readByte(colour, 0);
  reader.readInt(i, 0);
  reader.readInt(u, 0);
  reader.readInt(status, 0);
  reader.readFloat(f, 0);
  reader.readString(s, 0);
  reader.readObject(record, 0);
  EXPECT_TRUE(b);
  EXPECT_EQ(-1, c);
  EXPECT_EQ(Colour::Red, colour);
  EXPECT_EQ(-2, i);
  EXPECT_EQ(0x80000000u, u);
  EXPECT_EQ(Wait, status);
  EXPECT_EQ(1.5f, f);
  EXPECT_EQ(std::string("a\0b", 3), s);
  EXPECT_EQ(9, record.value);
  EXPECT_EQ(0u, reader.getReadFailures());
}

TEST(SerializerFormatTest, AnyNonZeroByteReadsAsTrue) {
  CSerializer reader;
  reader.setUntagged(true);
  // The bytes 0 and 2, then a list holding only an empty root, and a trailer of 2.
  reader.load(memoryOf(concat({{0, 2}, le({1, 0, 0, 2})})));
  bool first = true;
  bool second = false;
  reader.readByte(first, 0);
  reader.readByte(second, 0);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
}

TEST(SerializerTagTest, ReaderFindsFieldsByTag) {
  CSerializer writer;
  writer.writeInt(11, 5);
  writer.writeInt(1, 7);
  writer.writeInt(2, 7);  // written twice: the later one counts
  CSerializer reader;
  reader.load(writer.toMemory());
  int32_t value = -1;
  // Tag 6 was never written, so the call returns true and value keeps -1.
  EXPECT_TRUE(reader.readInt(value, 6));
  EXPECT_EQ(-1, value);
  EXPECT_FALSE(reader.readInt(value, 7));
  EXPECT_EQ(2, value);
  EXPECT_FALSE(reader.readInt(value, 5));
  EXPECT_EQ(11, value);
  // Absent nested objects and extension values stay untouched too.
  IntRecord record(33);
  EXPECT_TRUE(reader.readObject(record, 9));
  EXPECT_EQ(33, record.value);
}

TEST(SerializerTagTest, TableListingATagTwiceKeepsTheFirst) {
  // Root table lists tag 1 at 0 and again at 4.
  const auto bytes = concat({le({10, 20}), le({1, 0, 2, 1, 0, 1, 4}), le({8})});
  CSerializer reader;
  reader.load(memoryOf(bytes));
  int32_t value = 0;
  // Reading 10 shows that the first pair wins here. In the writer, a later write of a tag replaces
  // the earlier one (previous test).
  reader.readInt(value, 1);
  EXPECT_EQ(10, value);
}

TEST(SerializerTagTest, ContextsWithOneStartKeepTheFirstListed) {
  // Payload: int 1 (root tag 1), then an object at 4 holding int 2 under tag 1.
  // Two contexts start at 4: the first listed says tag 1 is at 4, the second
  // would point it at 0.
  const auto bytes = concat({le({1, 2}), le({3}), le({4, 1, 1, 4}), le({4, 1, 1, 0}), le({0, 2, 1, 0, 2, 4}),
                             le({8})});
  CSerializer reader;
  reader.load(memoryOf(bytes));
  IntRecord record;
  // The object at 4 gets the first context that starts at 4, so tag 1 reads 2, not the root's 1 at
  // 0.
  EXPECT_FALSE(reader.readObject(record, 2));
  EXPECT_EQ(2, record.value);
}

TEST(SerializerTagTest, NestedValueMayNotOpenItsParent) {
  // Its context would start where the root's does, and a reader could not
  // tell the two apart; debug builds stop the writer.
  CSerializer writer;
  EXPECT_DEBUG_DEATH(writer.writeObject(IntRecord(1), 1), "parent");
}

TEST(SerializerTagTest, NestedObjectsReadBackInWritingOrder) {
  CSerializer writer;
  // This leading int keeps the first object from starting at 0, where the root context starts.
  writer.writeInt(0, 1);
  writer.writeObject(IntRecord(1), 2);
  writer.writeObject(IntRecord(2), 3);
  writer.writeObject(IntRecord(3), 4);
  CSerializer reader;
  reader.load(writer.toMemory());
  IntRecord a, b, c;
  reader.readObject(a, 2);
  reader.readObject(b, 3);
  reader.readObject(c, 4);
  EXPECT_EQ(1, a.value);
  EXPECT_EQ(2, b.value);
  EXPECT_EQ(3, c.value);
}

// A record that only reads its first field back although it wrote two.
struct PartialReader : ISerializable {
  int32_t first = 0;
  void serialize(CSerializer& s) const override {
    s.writeInt(1, 1);
    s.writeInt(2, 2);
  }
  // Tag 0 reads in sequence, so this takes the first int and leaves the second unread.
  void deserialize(CSerializer& s) override { s.readInt(first, 0); }
};

TEST(SerializerTagTest, LegacyCloseContinuesAfterTheNestedValueCurrentStaysPut) {
  // Legacy: root table empty; nested value of length 16 with an empty table,
  // then two ints; then the root's int 9 read in sequence.
  const auto legacy = concat({le({0}), le({16, 0}), le({1, 2}), le({0, 0}), le({9})});
  CSerializer reader;
  reader.beginRead(memoryOf(legacy), CSerializer::kModeLegacy);
  PartialReader partial;
  reader.readObject(partial, 0);
  EXPECT_EQ(1, partial.first);
  // A legacy close jumps to the end of the nested value, even though the second int was never
  // read: 4 for the root table, 4 for the length word and 16 for the body give 24.
  EXPECT_EQ(4 + 4 + 16, reader.getStream().getPosition());

  CSerializer writer;
  writer.writeInt(0, 1);
  writer.writeObject(PartialReader(), 2);
  CSerializer current;
  current.load(writer.toMemory());
  current.readObject(partial, 2);
  // A current reader stays where the nested read stopped. The object starts at 4, after the tag-1
  // int, and reading one int leaves the position at 8.
  EXPECT_EQ(8, current.getStream().getPosition());
}

TEST(SerializerTagTest, ResetTurnsAReaderIntoAWriterAgain) {
  CSerializer s(64);
  s.setUntagged(true);
  TreeNode tree = makeSampleTree();
  tree.serialize(s);
  auto memory = s.toMemory();
  s.reset();
  // reset keeps the untagged setting, so the same object can load what it has just written.
  EXPECT_TRUE(s.isUntagged());
  s.load(memory);
  TreeNode copy;
  copy.deserialize(s);
  tree.note.clear();  // only in tagged streams
  EXPECT_EQ(tree, copy);
  s.reset();
  // After reset, a former reader writes again from empty and gives the 16-byte empty-root stream.
  EXPECT_EQ(le({1, 0, 0, 0}), bytesOf(s.toMemory()));
}

TEST(SerializerRoundTripTest, NestedTreeTaggedAndUntagged) {
  for (bool untagged : {false, true}) {
    SCOPED_TRACE(untagged ? "untagged" : "tagged");
    const auto read = readSample(memoryOf(writeSampleStream(untagged)),
                                 untagged ? ReadForm::Untagged : ReadForm::Current);
    TreeNode expected = makeSampleTree();
    // note is written only in tagged streams, so the untagged round trip compares without it.
    if (untagged) expected.note.clear();
    EXPECT_EQ(42, read.first);
    EXPECT_EQ(expected, read.tree);
    EXPECT_EQ("end", read.last);
    EXPECT_EQ(0u, read.failures);
  }
}

TEST(SerializerRoundTripTest, OlderStreamLeavesNewFieldsAtTheirDefaults) {
  // A writer that knew only fields 1 and 2 of the tree.
  CSerializer writer;
  // writeTag(2, true) opens a nested context for tag 2 by hand, and closeContext ends it. The int
  // at tag 1 keeps that context from starting at 0.
  writer.writeInt(0, 1);
  writer.writeTag(2, true);
  writer.writeInt(77, 1);
  writer.writeString("old", 2);
  writer.closeContext();
  CSerializer reader;
  reader.load(writer.toMemory());
  TreeNode node;
  node.labels = {"kept"};
  // Tags 3 and up are absent from the nested context, so labels keeps its preset value.
  reader.readObject(node, 2);
  EXPECT_EQ(77, node.id);
  EXPECT_EQ("old", node.name);
  EXPECT_EQ(std::vector<std::string>{"kept"}, node.labels);
}

// ---------------------------------------------------------------------------
// Damaged streams

TEST(SerializerDamageTest, StringWithALengthBeyondTheDataIsEmpty) {
  CSerializer reader;
  reader.setUntagged(true);
  // An untagged length of 0xFFFFFFF0 is followed by only 3 bytes, then an empty root and a trailer
  // of 7, the payload length.
  reader.load(memoryOf(concat({le({0xFFFFFFF0}), text("abc"), le({1, 0, 0, 7})})));
  std::string s = "preset";
  // The call reports failure by returning true, and the string is cleared rather than left at its
  // preset value.
  EXPECT_TRUE(reader.readString(s, 0));
  EXPECT_EQ("", s);
  // A length that cannot be read at all also gives the empty string.
  CSerializer tiny;
  tiny.setUntagged(true);
  // Two bytes cannot hold a length word or a trailer.
  tiny.load(memoryOf({1, 2}));
  s = "preset";
  tiny.readString(s, 0);
  EXPECT_EQ("", s);
}

TEST(SerializerDamageTest, TrailerOutsideTheDataMeansNoFields) {
  auto bytes = writeExample();
  // The example stream is 70 bytes, and its trailer sits at 66. 0xFFFFFFFF and 0x80000000 lie far
  // outside it, while 67 and 66 point the list start into the trailer word itself.
  for (uint32_t bad : {0xFFFFFFFFu, 67u, 66u, 0x80000000u}) {
    std::vector<uint8_t> damaged(bytes);
    const auto trailer = le({bad});
    std::copy(trailer.begin(), trailer.end(), damaged.end() - 4);
    CSerializer reader;
    reader.load(memoryOf(damaged));
    ExampleRoot root;
    root.deserialize(reader);
    EXPECT_EQ(-1, root.number);
    EXPECT_EQ("preset", root.word);
    EXPECT_EQ(-1, root.inner.value);
    // Still readable in sequence.
    int32_t first = 0;
    // Tag 0 still reads the first payload int in sequence and returns false.
    EXPECT_FALSE(reader.readInt(first, 0));
  }
}

TEST(SerializerDamageTest, NestedReadWithoutAContextIsAbsentAndRootStays) {
  // The root says tag 3 is an object, but no context is left for it.
  const auto bytes = concat({le({5}), le({1, 0, 1, 3, 0}), le({4})});
  CSerializer reader;
  reader.load(memoryOf(bytes));
  IntRecord record(8);
  EXPECT_TRUE(reader.readObject(record, 3));
  EXPECT_EQ(8, record.value);
  reader.closeReadContext();  // never leaves the root
  reader.closeReadContext();
  int32_t value = 0;
  // The root stays current, so tag 3 reads the int 5.
  EXPECT_FALSE(reader.readInt(value, 3));
  EXPECT_EQ(5, value);
}

TEST(SerializerDamageTest, LegacyLengthsAndPositionsStayInsideTheData) {
  // Nested value claiming 0x7FFFFFF0 bytes and a field at a huge offset.
  const auto bytes = concat({le({1, 1, 12}), le({0x7FFFFFF0, 1, 1, 0x7FFFFFF0})});
  CSerializer reader;
  reader.beginRead(memoryOf(bytes), CSerializer::kModeLegacy);
  IntRecord record(3);
  // The tag is found, so the call returns false. Yet the record keeps 3, and the position is
  // clamped to the end, 28.
  EXPECT_FALSE(reader.readObject(record, 1));
  EXPECT_EQ(3, record.value);
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), reader.getStream().getPosition());
}

TEST(SerializerDamageTest, UnknownModeReadsNothing) {
  CSerializer reader;
  // Mode 7 is neither kModeCurrent nor kModeLegacy. Both the tagged read and the read in sequence
  // report absence.
  reader.beginRead(memoryOf(writeExample()), 7);
  int32_t value = -1;
  EXPECT_TRUE(reader.readInt(value, 1));
  EXPECT_TRUE(reader.readInt(value, 0));
  EXPECT_EQ(-1, value);
}

TEST(SerializerDamageTest, SelfNestingBeyondTheDepthLimitStops) {
  // Untagged: each level is a count of 1 child followed by the child.
  struct Chain : ISerializable {
    std::vector<Chain> next;
    void serialize(CSerializer& s) const override { s.writeContainer(next, 1); }
    void deserialize(CSerializer& s) override { s.readContainer(next, 1); }
  };
  // Each word is a container count of 1. A reader without a depth limit would nest one Chain per
  // word, 100000 deep.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 100000; ++i) {
    auto one = le({1});
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  CSerializer reader;
  reader.setUntagged(true);
  reader.load(memoryOf(bytes));
  Chain chain;
  reader.readObject(chain, 0);
  EXPECT_GT(reader.getReadFailures(), 0u);
}

TEST(SerializerDamageTest, TablesPointingAtTheSameBytesCannotMultiplyTheWork) {
  // 2000 objects whose tables all point their list (tag 1) at one list of
  // 1000 ints: read naively that is two million ints from a 36 KB stream.
  struct IntList : ISerializable {
    std::vector<int32_t> values;
    void serialize(CSerializer& s) const override { s.writeContainer(values, 1); }
    void deserialize(CSerializer& s) override { s.readContainer(values, 1); }
  };
  const uint32_t objects = 2000;
  // The word at 0 counts 2000 objects, the word at 4 counts 1000 ints, and 4000 zero bytes follow
  // for those ints: a payload of 4008 bytes.
  std::vector<uint8_t> bytes = le({objects, 1000});
  bytes.resize(8 + 4000, 0);
  const auto payloadLength = static_cast<uint32_t>(bytes.size());
  const auto count = le({objects + 1});
  bytes.insert(bytes.end(), count.begin(), count.end());
  for (uint32_t i = 0; i < objects; ++i) {
    // The objects' contexts start at 4, 5, 6 and so on. Each one puts tag 1 at 4, the count word
    // of the single shared list.
    const auto context = le({4 + i, 1, 1, 4});
    bytes.insert(bytes.end(), context.begin(), context.end());
  }
  // Then come the root context (start 0, no pairs) and the trailer 4008. That makes 4008 + 4 +
  // 2000 * 16 + 8 + 4 = 36024 bytes.
  const auto tail = concat({le({0, 0}), le({payloadLength})});
  bytes.insert(bytes.end(), tail.begin(), tail.end());

  CSerializer reader;
  reader.load(memoryOf(bytes));
  std::vector<IntList> lists;
  reader.readContainer(lists, 0);
  size_t total = 0;
  for (const auto& list : lists) total += list.values.size();
  // More than one list's worth of ints is read, yet the total stays inside the budget, which is
  // linear in the stream size. The cut-off counts as a read failure.
  EXPECT_GT(total, 1000u);
  EXPECT_LE(total * 4, CSerializer::kReadBudgetFactor * bytes.size() + CSerializer::kReadBudgetBase);
  EXPECT_GT(reader.getReadFailures(), 0u);
}

size_t countForks(const std::vector<struct Fork>& forks);

struct Fork : ISerializable {
  std::vector<Fork> next;
  void serialize(CSerializer& s) const override { s.writeContainer(next, 1); }
  void deserialize(CSerializer& s) override { s.readContainer(next, 1); }
};

// Counts every Fork in the forest, children included, by recursing into each node's next.
size_t countForks(const std::vector<Fork>& forks) {
  size_t n = forks.size();
  for (const auto& f : forks) n += countForks(f.next);
  return n;
}

TEST(SerializerDamageTest, LegacyValuesPointingBackAtThemselvesStop) {
  // A list of two values at 12; each value's table points its own list back
  // at 12 and its length back at itself: two children per node, forever. The
  // read ends, and a value damaged deep inside is not kept.
  const auto bytes = concat({le({1, 1, 12}), le({2}), le({0xFFFFFFFC, 1, 1, 0xFFFFFFF8})});
  CSerializer reader;
  reader.beginRead(memoryOf(bytes), CSerializer::kModeLegacy);
  std::vector<Fork> forks;
  reader.readContainer(forks, 1);
  // Each Fork built costs kNestedReadCost against the budget, so the tree that is built must stay
  // under it.
  EXPECT_LT(countForks(forks) * CSerializer::kNestedReadCost,
            CSerializer::kReadBudgetFactor * bytes.size() + CSerializer::kReadBudgetBase);
  EXPECT_GT(reader.getReadFailures(), 0u);
}

// ---------------------------------------------------------------------------
// Extensions

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

struct PointExtension : ISerializerExtension {
  int writes = 0;
  // write and read return true to pass a value on to the next extension, and false once it is
  // handled. This one accepts only values held as a Point*, with x under tag 1 and y under tag 2.
  bool write(CSerializer& s, const boost::any& value) override {
    auto* const* point = boost::any_cast<Point*>(&value);
    if (!point) return true;
    ++writes;
    s.writeInt((*point)->x, 1);
    s.writeInt((*point)->y, 2);
    return false;
  }
  bool read(CSerializer& s, boost::any& value) override {
    auto* point = boost::any_cast<Point*>(&value);
    if (!point) return true;
    s.readInt((*point)->x, 1);
    s.readInt((*point)->y, 2);
    return false;
  }
};

// Declines every value, so values reach a later extension only if the registry moves past this
// one.
struct OtherExtension : ISerializerExtension {
  bool write(CSerializer&, const boost::any&) override { return true; }
  bool read(CSerializer&, boost::any&) override { return true; }
};

class SerializerExtensionTest : public ::testing::Test {
 protected:
  // The extension registry is static and outlives each test, so it is emptied after every test
  // here.
  void TearDown() override { CSerializer::clearSerializerExtensions(); }
};

TEST_F(SerializerExtensionTest, ValuesGoThroughTheFirstAcceptingExtension) {
  // OtherExtension is registered first but declines, so the Point values pass on to
  // PointExtension.
  CSerializer::registerSerializerExtension(std::make_shared<OtherExtension>());
  auto extension = std::make_shared<PointExtension>();
  CSerializer::registerSerializerExtension(extension);
  CSerializer writer;
  writer.writeInt(0, 1);
  writer.writeAny(Point{3, 4}, 2);
  std::vector<Point> points{{1, 2}, {5, 6}};
  writer.writeContainer(points, 3);
  // One write comes from writeAny and one from each element of the two-point container: 3 in all.
  EXPECT_EQ(3, extension->writes);

  CSerializer reader;
  reader.load(writer.toMemory());
  Point p;
  std::vector<Point> list;
  reader.readAny(p, 2);
  reader.readContainer(list, 3);
  EXPECT_EQ((Point{3, 4}), p);
  EXPECT_EQ(points, list);
}

TEST_F(SerializerExtensionTest, RegisteringTheSameKindAgainReplacesIt) {
  auto first = std::make_shared<PointExtension>();
  auto second = std::make_shared<PointExtension>();
  CSerializer::registerSerializerExtension(first);
  CSerializer::registerSerializerExtension(std::make_shared<OtherExtension>());
  // The second PointExtension takes the first one's slot instead of being appended. Registering
  // the same pointer again changes nothing, so two entries remain.
  CSerializer::registerSerializerExtension(second);
  CSerializer::registerSerializerExtension(second);
  ASSERT_EQ(2u, CSerializer::getSerializerExtensions().size());
  EXPECT_EQ(second, CSerializer::getSerializerExtensions()[0]);
}

TEST_F(SerializerExtensionTest, UnknownValueWritesAnEmptyContextAndReadsAsNothing) {
  CSerializer writer;
  writer.writeInt(1, 1);
  writer.writeAny(Point{3, 4}, 2);
  writer.writeInt(2, 3);
  const auto bytes = bytesOf(writer.toMemory());
  // With no extension registered, tag 2 gets a context starting at 4 with no pairs and no payload
  // bytes, so tags 2 and 3 share offset 4. The payload is 8 bytes, there are two contexts, and the
  // trailer is 8.
  EXPECT_EQ(concat({le({1, 2}), le({2}), le({4, 0}), le({0, 3, 1, 0, 2, 4, 3, 4}), le({8})}), bytes);
  CSerializer reader;
  reader.load(memoryOf(bytes));
  Point p{9, 9};
  // The tag is present, so the call returns false, but no extension reads it and p keeps 9, 9.
  EXPECT_FALSE(reader.readAny(p, 2));
  EXPECT_EQ((Point{9, 9}), p);
  int32_t last = 0;
  reader.readInt(last, 3);
  EXPECT_EQ(2, last);
}

}  // namespace
