// The label map: names to block indices, with the later of two equal names
// winning, exact byte matching, growth to many labels, and iteration.
#include "foundation/label_map.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

// Names are matched on their exact bytes. Case, a trailing blank, the empty name, an embedded NUL
// (hence the length-3 constructor), a 300-byte name and a double-byte name are each a distinct
// key.
TEST(LabelMapTest, FindsEachNameByItsExactBytes) {
  CLabelMap labels;
  const std::string zero("a\0b", 3);
  const std::string longName(300, 'x');
  struct Case {
    std::string name;
    int block;
  } cases[] = {{"start", 0}, {"Start", 1}, {"start ", 2}, {"", 3}, {zero, 4}, {longName, 5}, {"\x82\xa0", 6}};
  for (const Case& c : cases) labels.insert_or_assign(c.name, c.block);
  // Seven inserts must give seven entries, so no two of these names collided.
  ASSERT_EQ(labels.size(), std::size(cases));
  for (const Case& c : cases) {
    auto found = labels.find(c.name);
    ASSERT_NE(found, labels.end()) << c.name;
    EXPECT_EQ(found->first, c.name);
    EXPECT_EQ(found->second, c.block) << c.name;
    EXPECT_EQ(labels.at(c.name), c.block);
    EXPECT_EQ(labels.count(c.name), 1u);
  }
  // Prefixes and extensions of stored names are not found; at() throws std::out_of_range, as
  // std::map does.
  for (const char* missing : {"sta", "startx", "a", "x"}) {
    EXPECT_EQ(labels.find(missing), labels.end()) << missing;
    EXPECT_EQ(labels.count(missing), 0u);
    EXPECT_THROW(labels.at(missing), std::out_of_range);
  }
  // A default-constructed map answers lookups without any insert beforehand.
  EXPECT_THROW(CLabelMap().at("any"), std::out_of_range);
  EXPECT_EQ(CLabelMap().find("any"), CLabelMap().end());
}

// insert_or_assign and operator[] both overwrite in place. Equality compares the whole contents,
// so an extra, missing or differing entry makes maps unequal.
TEST(LabelMapTest, ALaterEqualNameReplacesTheIndex) {
  CLabelMap labels;
  labels.insert_or_assign("a", 1);
  labels.insert_or_assign("b", 2);
  labels.insert_or_assign("a", 7);
  labels["c"];  // added as 0
  labels["b"] = 9;
  EXPECT_EQ(labels, (CLabelMap{{"a", 7}, {"b", 9}, {"c", 0}}));
  EXPECT_FALSE(labels == (CLabelMap{{"a", 7}, {"b", 9}}));
  EXPECT_FALSE(labels == (CLabelMap{{"a", 7}, {"b", 9}, {"d", 0}}));
  EXPECT_FALSE(labels == (CLabelMap{{"a", 7}, {"b", 9}, {"c", 1}}));
}

// 200000 inserts over 150000 distinct names, so 50000 names are assigned twice. For example,
// "scene0" ends at block 150000, matching the last assignment in expected.
TEST(LabelMapTest, GrowsToManyLabelsAndVisitsEachOnce) {
  CLabelMap labels;
  std::map<std::string, int> expected;
  for (int i = 0; i < 200000; ++i) {
    const std::string name = "scene" + std::to_string(i % 150000);
    labels.insert_or_assign(name, i);
    expected[name] = i;
  }
  ASSERT_EQ(labels.size(), expected.size());
  std::map<std::string, int> seen;
  // emplace returns false on a repeat, so any entry visited twice fails here.
  for (const auto& [name, block] : labels) EXPECT_TRUE(seen.emplace(std::string(name), block).second) << name;
  EXPECT_EQ(seen, expected);

  // A copy is equal and independent; clearing empties.
  CLabelMap copy = labels;
  EXPECT_EQ(copy, labels);
  // Changing the copy must not touch the original's value for the same name.
  copy["scene1"] = -1;
  EXPECT_EQ(labels.at("scene1"), expected["scene1"]);
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.find("scene1"), copy.end());
  copy["again"] = 1;
  EXPECT_EQ(copy.at("again"), 1);
}

// Labels are added past a reserved estimate after releaseUnused, and every 97th name is then
// checked, including one reassigned after the growth.
TEST(LabelMapTest, RoomEstimatedAndGivenBackStillTakesMoreLabels) {
  CLabelMap labels;
  labels.reserveEstimate(50000, 600000);
  for (int i = 0; i < 1000; ++i) labels.insert_or_assign("scene" + std::to_string(i), i);
  labels.releaseUnused();
  // Past the estimate, so that the index is rebuilt from the slots.
  for (int i = 1000; i < 120000; ++i) labels.insert_or_assign("scene" + std::to_string(i), i);
  labels.insert_or_assign("scene7", -7);
  ASSERT_EQ(labels.size(), 120000u);
  // Checks every 97th name; scene7 was reassigned to -7 after the growth, so it must hold -7, not
  // 7.
  for (int i = 0; i < 120000; i += 97) ASSERT_EQ(labels.at("scene" + std::to_string(i)), i == 7 ? -7 : i) << i;
  EXPECT_EQ(labels.at("scene7"), -7);
  EXPECT_EQ(labels.find("scene120000"), labels.end());
}

TEST(LabelMapTest, ANameTakenFromTheMapItselfCanBeAdded) {
  // A part of a stored name is a view into the map's own buffer, which
  // moves as it grows.
  CLabelMap labels;
  labels.insert_or_assign("prefix-and-more", 1);
  for (int i = 0; i < 1000; ++i) {
    const std::string_view stored = labels.begin()->first;
    // The argument is a view into the map's own storage while the insert may grow that storage, so
    // the name must still arrive intact as "prefix".
    labels.insert_or_assign(stored.substr(0, 6), 2);
    labels.insert_or_assign("filler" + std::to_string(i), i);
  }
  EXPECT_EQ(labels.at("prefix"), 2);
  EXPECT_EQ(labels.at("prefix-and-more"), 1);
  // 1000 fillers plus "prefix-and-more" and "prefix"; the repeated inserts of "prefix" add
  // nothing.
  EXPECT_EQ(labels.size(), 1002u);
}

}  // namespace
