// The resident form of a loaded file gives back exactly the blocks it was
// given, whether their bytes were ranges of the kept text, copies, or the
// engine's own words, and keeps doing so while it grows.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/block_store.h"

namespace {

using Attribute = CBlockStore::Attribute;

std::vector<CScriptBlock> allBlocks(const CBlockStore& store) {
  std::vector<CScriptBlock> out;
  for (const CScriptBlock& block : store) out.push_back(block);
  return out;
}

TEST(BlockStoreTest, BlocksComeBackAsTheyWereGivenFromTextCopiesAndEngineWords) {
  CBlockStore store;
  std::string text = "[jump file=\"a.iet\" label=x]hello";
  const std::string_view kept = store.addSource(std::move(text));
  ASSERT_EQ(kept, "[jump file=\"a.iet\" label=x]hello");
  const std::string inserted = "zz";  // not part of the kept text: copied
  const Attribute jump[] = {{kept.substr(6, 4), kept.substr(12, 5)}, {kept.substr(19, 5), inserted}};
  store.append(kept.substr(1, 4), 3, jump, 2);
  const Attribute data{kDataAttribute, kept.substr(27)};
  store.append(kPrintBlockName, 4, &data, 1);
  store.append(kGotoBlockName, 0, nullptr, 0);
  store.endSource();

  const std::vector<CScriptBlock> expected = {
      CScriptBlock("jump", 3), CScriptBlock("print", "data", "hello", 4), CScriptBlock("\vgoto", 0)};
  std::vector<CScriptBlock> want = expected;
  want[0].attributes.set("file", "a.iet");
  want[0].attributes.set("label", "zz");
  const std::vector<CScriptBlock> got = allBlocks(store);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].toString("f", ""), want[i].toString("f", ""));
    EXPECT_TRUE(store.equals(i, want[i])) << i;
  }
  EXPECT_EQ(store.name(1), "print");
  EXPECT_EQ(store.line(1), 4);
  bool found = false;
  EXPECT_EQ(store.value(0, "label", &found), "zz");
  EXPECT_TRUE(found);
  EXPECT_EQ(store.value(0, "lab", &found), "");
  EXPECT_FALSE(found);
  EXPECT_THROW(store.at(3), std::out_of_range);

  // Equality is that of the blocks: line, name and every value.
  CScriptBlock moved = want[0];
  moved.line = 4;
  EXPECT_FALSE(store.equals(0, moved));
  CScriptBlock changed = want[0];
  changed.attributes.set("label", "zZ");
  EXPECT_FALSE(store.equals(0, changed));
  CScriptBlock extra = want[0];
  extra.attributes.set("time", "1");
  EXPECT_FALSE(store.equals(0, extra));
}

TEST(BlockStoreTest, SettingAValueReplacesOrInsertsInNameOrderWithoutDisturbingOtherBlocks) {
  CBlockStore store;
  CScriptBlock first("if", "exp", "f.a", 1);
  CScriptBlock second("lua", 2);
  second.attributes.set("a", "1");
  second.attributes.set("script", "x = 1");
  CScriptBlock empty("\vgoto", 0);
  store.append(first);
  store.append(empty);
  store.append(second);

  // A new name on a block that is not the last one, one that sorts first.
  store.set(0, kIndexAttribute, "7");
  first.attributes.set(std::string(kIndexAttribute), "7");
  // A replaced value, then a value handed back from the store itself.
  store.set(2, kScriptAttribute, "");
  second.attributes.set("script", "");
  store.set(2, "b", store.value(2, "a"));
  second.attributes.set("b", "1");
  store.set(0, kIndexAttribute, "12");
  first.attributes.set(std::string(kIndexAttribute), "12");
  // The first name of a block that had none, between two others.
  store.set(1, kIndexAttribute, "3");
  empty.attributes.set(std::string(kIndexAttribute), "3");

  EXPECT_EQ(allBlocks(store), (std::vector<CScriptBlock>{first, empty, second}));
  CScriptBlock reused("something long enough to live on the heap", 99);
  reused.attributes.set("x", "y");
  reused.attributes.set("z", "w");
  reused.attributes.set("zz", "ww");
  store.copyTo(0, reused);
  EXPECT_EQ(reused, first);
}

TEST(BlockStoreTest, ALaterTextIsCopiedAndCopiesOfTheStoreStandAlone) {
  CBlockStore store;
  const std::string firstText = "alpha";
  store.addSource(std::string_view(firstText));
  const std::string_view kept = store.addSource(std::string_view(firstText));
  store.endSource();
  std::string secondText = "beta gamma";
  const std::string_view second = store.addSource(std::string_view(secondText));
  // The later text is read where the caller holds it, and stored by copy.
  EXPECT_EQ(second.data(), secondText.data());
  const Attribute attribute{second.substr(0, 4), second.substr(5)};
  store.append(second.substr(5), 8, &attribute, 1);
  store.endSource();
  secondText.assign(secondText.size(), '#');
  (void)kept;

  CBlockStore copy = store;
  store.clear();
  EXPECT_TRUE(store.empty());
  CScriptBlock want("gamma", "beta", "gamma", 8);
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy.block(0), want);
}

}  // namespace

namespace {

// A store the size of a large file: its lists live on their own mappings
// (tens of megabytes), and every block and attribute still comes back.
TEST(BlockStoreTest, AStoreOfAMillionBlocksGivesEveryOneBack) {
  CBlockStore store;
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "[tag a=" + std::to_string(i) + "]";
  const std::string_view kept = store.addSource(std::move(text));
  constexpr size_t kBlocks = 1000000;
  store.reserveMore(kBlocks, 2 * kBlocks);
  const std::string name = "n";
  for (size_t i = 0; i < kBlocks; ++i) {
    const std::string value = std::to_string(i);  // not in the text: copied
    const Attribute pair[] = {{kept.substr(5, 1), kept.substr(7, 1)}, {name, value}};
    store.append(kept.substr(1, 3), static_cast<int32_t>(i), pair, 2);
  }
  store.endSource();
  ASSERT_EQ(store.size(), kBlocks);
  for (size_t i = 0; i < kBlocks; i += 997) {
    ASSERT_EQ(store.name(i), "tag");
    ASSERT_EQ(store.line(i), static_cast<int32_t>(i));
    ASSERT_EQ(store.value(i, "a"), "0");
    ASSERT_EQ(store.value(i, "n"), std::to_string(i));
  }
  const CBlockStore copy = store;
  EXPECT_EQ(copy.value(kBlocks - 1, "n"), std::to_string(kBlocks - 1));
}

// Room estimated from a text's size and given back unused after loading:
// the blocks stay as they were, and the store still takes more of them and
// new values afterwards.
TEST(BlockStoreTest, RoomGivenBackAfterLoadingLeavesTheBlocksAndStillGrows) {
  CBlockStore store;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "[tag a=" + std::to_string(i) + "]";
  const std::string_view kept = store.addSource(std::move(text));
  store.reserveEstimate(200000, 400000, 1 << 20);
  const auto fill = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const std::string value = "v" + std::to_string(i);
      const Attribute pair[] = {{kept.substr(5, 1), kept.substr(7, 1)}, {"n", value}};
      store.append(kept.substr(1, 3), static_cast<int32_t>(i), pair, 2);
    }
  };
  fill(0, 5000);
  store.endSource();
  store.releaseUnused();
  fill(5000, 300000);
  store.set(3, "b", "after");
  ASSERT_EQ(store.size(), 300000u);
  for (size_t i = 0; i < store.size(); i += 331) {
    ASSERT_EQ(store.name(i), "tag");
    ASSERT_EQ(store.line(i), static_cast<int32_t>(i));
    ASSERT_EQ(store.value(i, "a"), "0");
    ASSERT_EQ(store.value(i, "n"), "v" + std::to_string(i));
  }
  EXPECT_EQ(store.value(3, "b"), "after");
  EXPECT_EQ(store.value(4, "n"), "v4");
}

}  // namespace
