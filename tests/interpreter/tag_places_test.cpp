// The places outside the code that name the tags of the table: the
// README's list of the tags a save slot replays, and the fuzz dictionary of
// the tag language. A tag added to the table, or made remembered, is
// named there too (the README's Layout says so; this checks it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "interpreter/orvenda.h"
#include "support/file_bytes.h"

namespace {

std::string sourceFile(const std::string& path) {
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  return source == nullptr ? std::string() : readFileBytes(std::string(source) + "/" + path);
}

// The README's list of the tags a slot replays is the rows a save record
// remembers, no more and no fewer.
TEST(TagPlacesTest, TheReadmeListsEveryTagASlotReplays) {
  const std::string readme = sourceFile("README.md");
  ASSERT_FALSE(readme.empty()) << "README.md";
  const size_t begin = readme.find("\n- Replayed tags:");
  ASSERT_NE(begin, std::string::npos) << "README.md: the list of replayed tags";
  const size_t end = readme.find("Any other tag", begin);
  ASSERT_NE(end, std::string::npos);
  const std::string list = readme.substr(begin, end - begin);
  std::set<std::string> listed;
  static const std::regex kTag(R"(`\[(/?[a-z@]+)\]`)");
  for (std::sregex_iterator it(list.begin(), list.end(), kTag), stop; it != stop; ++it) listed.insert((*it)[1]);
  std::set<std::string> remembered;
  for (const COrvenda::CTagRow& row : COrvenda::tagRows()) {
    if (row.has(COrvenda::CTagRow::kRemembered)) remembered.insert(row.name);
  }
  EXPECT_FALSE(remembered.empty());
  // One tag at a time, so that a long list names the one that is missing.
  for (const std::string& tag : remembered)
    EXPECT_EQ(listed.count(tag), 1u) << "[" << tag << "] is remembered but not in the README's list";
  for (const std::string& tag : listed)
    EXPECT_EQ(remembered.count(tag), 1u) << "[" << tag << "] is in the README's list but no row remembers it";
}

// Every tag the script reader can write begins an entry of the fuzz
// dictionary ("[name"; a closing tag is "[/" and its opener's entry), so
// that the fuzzer reaches each handler.
TEST(TagPlacesTest, TheFuzzDictionaryHoldsEveryTag) {
  const std::string dictionary = sourceFile("fuzz/dict/tag_language.dict");
  ASSERT_FALSE(dictionary.empty()) << "fuzz/dict/tag_language.dict";
  ASSERT_NE(dictionary.find("=\"[/\""), std::string::npos);
  size_t named = 0;
  for (const COrvenda::CTagRow& row : COrvenda::tagRows()) {
    std::string name = row.name;
    if (name.rfind('/', 0) == 0) name.erase(0, 1);
    // "@" is a mark of its own; the reader's internal jump has no spelling.
    if (name.empty() || name[0] < 'a' || name[0] > 'z') continue;
    ++named;
    EXPECT_NE(dictionary.find("=\"[" + name + "\"\n"), std::string::npos) << "[" << row.name << "]";
  }
  EXPECT_GT(named, 0u);
}

}  // namespace
