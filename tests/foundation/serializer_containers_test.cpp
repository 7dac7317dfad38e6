/*
 * Tests how the serializer writes and reads standard containers: the exact element bytes of
 * untagged payloads, tagged writes of object elements, what a read does when a tag is absent or
 * present, duplicate keys, owned and shared pointer elements, legacy and current pack indexes, and
 * counts that claim more elements than the data holds. The two helpers let a case compare or feed
 * bare element bytes by removing or rebuilding the 16-byte untagged trailer around them. A read's
 * boolean result is true when the tag is absent and false when it is found, as the absent-tag test
 * shows.
 */
#include <gtest/gtest.h>

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/serializer.h"
#include "foundation/serializer_test_tree.h"

using namespace serializer_test;

namespace {

// Writes one container untagged under tag 0 and returns only its element bytes, so each case can
// be matched against a hand-built payload.
template <class C>
std::vector<uint8_t> payloadOf(const C& container) {
  CSerializer writer;
  writer.setUntagged(true);
  writer.writeContainer(container, 0);
  auto bytes = bytesOf(writer.toMemory());
  bytes.resize(bytes.size() - 16);  // drop the untagged trailer
  return bytes;
}

// Wraps a bare payload in a trailer of four little-endian words, the last being the payload's
// size, and reads tag 0 into initial; initial starts as the caller's value, so a test can see
// whether the read replaced it.
template <class C>
C readUntagged(const std::vector<uint8_t>& payload, C initial = C()) {
  CSerializer reader;
  reader.setUntagged(true);
  reader.load(memoryOf(concat({payload, le({1, 0, 0, static_cast<uint32_t>(payload.size())})})));
  reader.readContainer(initial, 0);
  return initial;
}

// A font-property stand-in: one int field (tag 1).
using Font = IntRecord;

TEST(SerializerContainerTest, ElementLayouts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> actual;
    std::vector<uint8_t> expected;
  };
  // Each payload is a 4-byte count followed by elements in the container's own order: strings as a
  // length and their bytes ("B" is 0x42, so it sorts before "a"), chars as single bytes, ints as 4
  // bytes (-1 is 0xFFFFFFFF and comes first in the map), and an untagged Font as its one int, so
  // {{}, {Font(6)}} gives 2, 0, 1, 6.
  const Case cases[] = {
      {"empty", payloadOf(std::vector<std::string>{}), le({0})},
      {"ordered map in byte order", payloadOf(std::map<std::string, std::string>{{"a", "x"}, {"B", "y"}}),
       concat({le({2, 1}), text("B"), le({1}), text("y"), le({1}), text("a"), le({1}), text("x")})},
      {"byte set", payloadOf(std::set<char>{'"', '\''}), {2, 0, 0, 0, '"', '\''}},
      {"int to int set", payloadOf(std::map<int32_t, std::set<int32_t>>{{0, {32, 13}}, {-1, {}}}),
       le({2, 0xFFFFFFFF, 0, 0, 2, 13, 32})},
      {"string deque", payloadOf(std::deque<std::string>{"m", ""}), concat({le({2, 1}), text("m"), le({0})})},
      {"string to int pair", payloadOf(std::map<std::string, std::pair<int32_t, int32_t>>{{"f", {16, 4}}}),
       concat({le({1, 1}), text("f"), le({16, 4})})},
      {"string to int set", payloadOf(std::map<std::string, std::unordered_set<int32_t>>{{"s", {3}}}),
       concat({le({1, 1}), text("s"), le({1, 3})})},
      {"deque of font deques", payloadOf(std::deque<std::deque<Font>>{{}, {Font(6)}}), le({2, 0, 1, 6})},
      {"list of ints", payloadOf(std::list<int32_t>{4, -4}), le({2, 4, 0xFFFFFFFC})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual) << c.name;
}

// The same font payload as in the layout test is followed here by the tagged form's extra words;
// the expected bytes hold that the one Font element adds its own context beside the root's, and
// the read returns false because tag 2 is present.
TEST(SerializerContainerTest, TaggedObjectElementsEachAddAContext) {
  CSerializer writer;
  writer.writeInt(0, 1);
  std::deque<std::deque<Font>> fonts{{}, {Font(6)}};
  writer.writeContainer(fonts, 2);
  const auto expected = concat({le({0}), le({2, 0, 1, 6}), le({2}), le({16, 1, 1, 16}),
                                le({0, 2, 1, 0, 2, 4}), le({20})});
  EXPECT_EQ(expected, bytesOf(writer.toMemory()));

  CSerializer reader;
  reader.load(memoryOf(expected));
  std::deque<std::deque<Font>> copy;
  EXPECT_FALSE(reader.readContainer(copy, 2));
  EXPECT_EQ(fonts, copy);
}

// An absent tag leaves the target untouched and returns true; a present but empty container clears
// the target and returns false.
TEST(SerializerContainerTest, AbsentTagKeepsThePresentEmptyClears) {
  CSerializer writer;
  writer.writeContainer(std::vector<std::string>{}, 1);
  CSerializer reader;
  reader.load(writer.toMemory());
  std::vector<std::string> kept{"old"};
  std::vector<std::string> cleared{"old"};
  EXPECT_TRUE(reader.readContainer(kept, 2));
  EXPECT_FALSE(reader.readContainer(cleared, 1));
  EXPECT_EQ(std::vector<std::string>{"old"}, kept);
  EXPECT_TRUE(cleared.empty());
}

// The count says 3 but "k" appears twice; both the ordered and hashed maps keep "k" = "1" from the
// first pair, giving two entries.
TEST(SerializerContainerTest, DuplicateKeysKeepTheFirstRead) {
  const auto payload = concat({le({3, 1}), text("k"), le({1}), text("1"), le({1}), text("k"), le({1}), text("2"),
                               le({1}), text("j"), le({0})});
  auto ordered = readUntagged<std::map<std::string, std::string>>(payload);
  auto hashed = readUntagged<std::unordered_map<std::string, std::string>>(payload);
  const std::map<std::string, std::string> expected{{"k", "1"}, {"j", ""}};
  EXPECT_EQ(expected, ordered);
  EXPECT_EQ((std::unordered_map<std::string, std::string>(expected.begin(), expected.end())), hashed);
}

// Hash containers are compared as wholes, so their iteration order when written does not matter;
// the stale entry in the target is gone after the read.
TEST(SerializerContainerTest, HashContainersRoundTrip) {
  std::unordered_map<std::string, std::string> variables;
  for (int i = 0; i < 50; ++i) variables["g.v" + std::to_string(i)] = std::to_string(i * i);
  std::unordered_set<int32_t> read{1, 5, 9, 1000};
  CSerializer writer;
  writer.writeContainer(variables, 1);
  writer.writeContainer(read, 2);
  CSerializer reader;
  reader.load(writer.toMemory());
  std::unordered_map<std::string, std::string> variablesCopy{{"stale", "x"}};
  std::unordered_set<int32_t> readCopy;
  reader.readContainer(variablesCopy, 1);
  reader.readContainer(readCopy, 2);
  EXPECT_EQ(variables, variablesCopy);
  EXPECT_EQ(read, readCopy);
}

// Reading tag 3, which is absent, keeps the target's single record of 99; reading tag 2 replaces
// it with three records, and the null slot comes back as a record holding -1.
TEST(SerializerContainerTest, OwnedElementsAreFreedOnlyWhenTheTagIsPresent) {
  std::deque<std::unique_ptr<IntRecord>> scopes;
  scopes.push_back(std::make_unique<IntRecord>(1));
  scopes.push_back(nullptr);  // written as a default record
  scopes.push_back(std::make_unique<IntRecord>(3));
  CSerializer writer;
  writer.writeInt(0, 1);
  writer.writeContainer(scopes, 2);
  CSerializer reader;
  reader.load(writer.toMemory());

  std::deque<std::unique_ptr<IntRecord>> target;
  target.push_back(std::make_unique<IntRecord>(99));
  EXPECT_TRUE(reader.readContainer(target, 3));
  ASSERT_EQ(1u, target.size());
  EXPECT_EQ(99, target[0]->value);
  EXPECT_FALSE(reader.readContainer(target, 2));
  ASSERT_EQ(3u, target.size());
  EXPECT_EQ(1, target[0]->value);
  EXPECT_EQ(-1, target[1]->value);
  EXPECT_EQ(3, target[2]->value);
}

// The factory runs once per element read, and each record it builds then takes its value from the
// stream, so shared[1] holds 2 and not -5.
TEST(SerializerContainerTest, ElementFactoryBuildsEachDefaultElement) {
  std::vector<IntRecord> records{IntRecord(1), IntRecord(2)};
  CSerializer writer;
  writer.writeInt(0, 1);
  writer.writeContainer(records, 2);
  CSerializer reader;
  reader.load(writer.toMemory());
  std::vector<std::shared_ptr<IntRecord>> shared;
  int made = 0;
  reader.readContainer(shared, 2, [&] {
    ++made;
    return std::make_shared<IntRecord>(-5);
  });
  EXPECT_EQ(2, made);
  ASSERT_EQ(2u, shared.size());
  EXPECT_EQ(2, shared[1]->value);
}

// ---------------------------------------------------------------------------
// Pack indexes: one map under tag 0 of the root.

// Directory entry of a pack: path, offset, size, all under tag 0.
struct FileInfo : ISerializable {
  std::string archivePath;
  int32_t offset = 0;
  int32_t size = 0;
  FileInfo() = default;
  FileInfo(std::string p, int32_t o, int32_t s) : archivePath(std::move(p)), offset(o), size(s) {}
  // All three fields share tag 0 and are read in the order they are written; the legacy entry
  // bytes (empty path, then 16, then 4) show that order is what separates them.
  void serialize(CSerializer& s) const override {
    s.writeString(archivePath, 0);
    s.writeInt(offset, 0);
    s.writeInt(size, 0);
  }
  void deserialize(CSerializer& s) override {
    s.readString(archivePath, 0);
    s.readInt(offset, 0);
    s.readInt(size, 0);
  }
  bool operator==(const FileInfo& o) const {
    return archivePath == o.archivePath && offset == o.offset && size == o.size;
  }
};

// Legacy mode is entered through beginRead rather than load; each pair value is two bare ints, and
// a well-formed index reads with no failures counted.
TEST(SerializerPackIndexTest, LegacyNameToOffsetAndSize) {
  // Empty root table, then the map: two entries of (offset, size), no contexts.
  const auto bytes = concat({le({0}), le({2, 5}), text("a.iet"), le({100, 20, 8}), text("bg\\x.png"),
                             le({120, 3000})});
  CSerializer reader;
  reader.beginRead(memoryOf(bytes), CSerializer::kModeLegacy);
  std::unordered_map<std::string, std::pair<int32_t, int32_t>> index;
  EXPECT_FALSE(reader.readContainer(index, 0));
  const std::unordered_map<std::string, std::pair<int32_t, int32_t>> expected{{"a.iet", {100, 20}},
                                                                               {"bg\\x.png", {120, 3000}}};
  EXPECT_EQ(expected, index);
  EXPECT_EQ(0u, reader.getReadFailures());
}

// Ending exactly at the end of the data shows that each nested entry, including its empty table,
// is consumed in full.
TEST(SerializerPackIndexTest, LegacyNameToFileInfo) {
  // Each entry is a nested value: E, an empty table, then path, offset, size.
  const auto entry = concat({le({0}), le({16, 4})});
  const auto bytes = concat({le({0}), le({1, 1}), text("a"), le({16, 0}), entry});
  CSerializer reader;
  reader.beginRead(memoryOf(bytes), CSerializer::kModeLegacy);
  std::unordered_map<std::string, FileInfo> index;
  reader.readContainer(index, 0);
  ASSERT_EQ(1u, index.size());
  EXPECT_EQ((FileInfo("", 16, 4)), index["a"]);
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), reader.getStream().getPosition());
}

TEST(SerializerPackIndexTest, CurrentNameToFileInfoRoundTrips) {
  std::unordered_map<std::string, FileInfo> index{{"system.ini", {"x.pfs", 11, 22}}, {"s\\b.iet", {"", 33, 44}}};
  CSerializer writer;
  writer.writeContainer(index, 0);
  CSerializer reader;
  reader.load(writer.toMemory());
  std::unordered_map<std::string, FileInfo> copy;
  EXPECT_FALSE(reader.readContainer(copy, 0));
  EXPECT_EQ(index, copy);
}

// ---------------------------------------------------------------------------
// Damaged counts

TEST(SerializerContainerTest, CountsBeyondTheDataGiveOnlyCompleteElements) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    size_t expected;
  };
  // A count larger than the data yields only the elements that are complete: 0xFFFFFFFF with two
  // strings gives 2, a second string claiming 9 bytes with only 2 present gives 1, and a cut count
  // gives 0. The initial "old" is dropped in every case.
  const Case cases[] = {
      {"huge count, two strings", concat({le({0xFFFFFFFF, 1}), text("a"), le({1}), text("b")}), 2},
      {"second string cut", concat({le({5, 1}), text("a"), le({9}), text("bc")}), 1},
      {"count cut", {1, 0}, 0},
  };
  for (const auto& c : cases) {
    auto strings = readUntagged<std::vector<std::string>>(c.payload, {"old"});
    EXPECT_EQ(c.expected, strings.size()) << c.name;
  }
  // A pair whose value is missing is not inserted.
  auto map = readUntagged<std::map<std::string, std::string>>(concat({le({2, 1}), text("k"), le({1}), text("v"),
                                                                      le({1}), text("w")}));
  // The second pair has a key "w" but no value after it, so only "k" is inserted.
  EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}}), map);
  // Objects: elements beyond the last context are not appended.
  CSerializer writer;
  writer.writeInt(0, 1);
  writer.writeContainer(std::vector<IntRecord>{IntRecord(1), IntRecord(2)}, 2);
  auto bytes = bytesOf(writer.toMemory());
  // The first tag's int takes bytes 0 to 3, so bytes 4 and 5 are the low half of the container
  // count; the count of 2 becomes 65535, yet only the two records that have contexts are appended.
  bytes[4] = 0xFF;  // the count
  bytes[5] = 0xFF;
  CSerializer reader;
  reader.load(memoryOf(bytes));
  std::vector<IntRecord> records;
  EXPECT_TRUE(reader.readContainer(records, 2));
  EXPECT_EQ((std::vector<IntRecord>{IntRecord(1), IntRecord(2)}), records);
}

}  // namespace
