// The seeds of the backlog fuzz target are backlogs this engine writes. With
// ORVENDA_WRITE_FUZZ_SEEDS=1 the test writes them into fuzz/corpus/backlog;
// otherwise it checks that the committed seeds are still what the writer
// makes. Each seed is one layout byte (0 current) and the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "savedata/backlog.h"
#include "support/file_bytes.h"

namespace {

// Same as the fixtures' tag, but the block is built with 3 as its second constructor argument;
// attributes are set in the listed order.
CScriptBlock seedTag(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> attributes = {}) {
  CScriptBlock b(name, 3);
  for (const auto& [k, v] : attributes) b.attributes.set(k, v);
  return b;
}

// Puts the layout byte 0 before the writer's stream: out is one byte longer and zero-filled, and
// the copy starts at index 1, so a 10-byte stream gives 11 bytes with out[0] == 0.
std::vector<uint8_t> seedOf(CSerializer& writer) {
  std::shared_ptr<CMemory> memory = writer.toMemory();
  std::vector<uint8_t> out(static_cast<size_t>(memory->getSize()) + 1, 0);
  std::copy(memory->getData(), memory->getData() + memory->getSize(), out.begin() + 1);
  return out;
}

std::map<std::string, std::vector<uint8_t>> backlogSeeds() {
  std::map<std::string, std::vector<uint8_t>> seeds;
  // One font shared by every page, with face, size and top set so the font contexts carry more
  // than default fields.
  CFontProperty font;
  font.get().face = "box";
  font.get().size = 12;
  font.get().top = 50;
  {
    CBackLog log(nullptr);
    log.addPage(nullptr, {font}, {seedTag("print", {{"data", "plain page"}})}, true, "first");
    // Second page: an excluded font tag, more font closes than opens, rt and a ruby passage, over
    // a two-font stack.
    log.addPage(nullptr, {font, font},
                {seedTag("font", {{"size", "20"}, {"exclude_backlog", "1"}}), seedTag("print", {{"data", "big"}}), seedTag("/font"),
                 seedTag("/font"), seedTag("rt"), seedTag("ruby", {{"text", "rb"}}), seedTag("print", {{"data", "base"}}),
                 seedTag("/ruby")},
                true, "");
    // Third page with font tags left out, around a voice passage.
    log.addPage(nullptr, {font},
                {seedTag("print", {{"data", "said "}}), seedTag("voice", {{"file", "v"}, {"color", "0xFFFF00"}}),
                 seedTag("print", {{"data", "hello"}}), seedTag("/voice")},
                false, "");
    CSerializer writer;
    log.serialize(writer);
    seeds["three_pages"] = seedOf(writer);
  }
  {
    // Lists written by hand instead of through addPage: 105 pages and fonts but 104 entries after
    // the pop_back, so lengths disagree and exceed the 101 pages addPage keeps.
    std::deque<CBackLog::CPage> pages;
    std::deque<CBackLog::FontContext> fonts;
    std::deque<CBackLog::Entry> entries;
    for (int i = 0; i < 105; ++i) {
      // Heights cycle from 10 to 49 as i % 40 steps.
      pages.emplace_back(CBackLog::CPage::Box{0, 0, 150, static_cast<float>(10 + i % 40)}, "");
      fonts.push_back({font});
      entries.push_back({seedTag("print", {{"data", "line " + std::to_string(i)}})});
    }
    entries.pop_back();
    CSerializer writer;
    writer.writeContainer(pages, 7);
    writer.writeContainer(fonts, 1);
    writer.writeContainer(entries, 2);
    seeds["uneven_many_pages"] = seedOf(writer);
  }
  // A literal byte sequence kept as it stands; its first byte is 1, not the current layout's 0.
  seeds["legacy_short"] = {1, 2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  return seeds;
}

}  // namespace

TEST(BackLogFuzzSeeds, SeedsComeFromTheWriter) {
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  // The seed folder is located under ORVENDA_SOURCE_DIR; the test fails without it.
  ASSERT_NE(source, nullptr);
  const std::filesystem::path folder = std::filesystem::path(source) / "fuzz" / "corpus" / "backlog";
  // Only whether the variable is set counts: any value, even 0, switches to writing.
  const bool write = std::getenv("ORVENDA_WRITE_FUZZ_SEEDS") != nullptr;
  for (const auto& [name, data] : backlogSeeds()) {
    const auto path = folder / name;
    if (write) {
      std::filesystem::create_directories(folder);
      // Writing mode overwrites each seed file and compares nothing.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      continue;
    }
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path << " is missing: run with ORVENDA_WRITE_FUZZ_SEEDS=1";
    // Byte-for-byte comparison: any change in the writer's output for these inputs fails here
    // until the seeds are written again.
    const std::string bytes = readFileBytes(path);
    const std::vector<uint8_t> stored(bytes.begin(), bytes.end());
    EXPECT_EQ(stored, data) << path;
  }
}
