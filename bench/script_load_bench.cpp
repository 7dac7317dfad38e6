// What a game pays when it first reaches a scenario file or starts up:
//  - loadScript of a 1 MB scenario held in the root pack, with its parts
//    (read from the pack, tokenize, build the blocks, store them) measured
//    on their own in the same run;
//  - the boot: mounting a version-6 pack of 20,000 entries (100 MB of data)
//    and reading "system.ini" and the boot script from it, with the mount's
//    share, next to reading the same index bytes with stdio;
//  - 1,000 opens by name in a mounted pack, next to 1,000 stdio opens of the
//    pack file itself (the floor of handing out any entry).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cpu_clock.h"
#include "foundation/pack_file.h"
#include "interpreter/orvenda.h"
#include "interpreter/parser.h"
#include "platform/native_path.h"
#include "scenario_text.h"
#include "support/pack_writer.h"
#include "support/temp_dir.h"

namespace {

using Clock = ThreadCpuClock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

constexpr int kBootEntries = 20000;
constexpr size_t kEntryBytes = 5000;  // 20,000 of them: 100 MB
constexpr size_t kScriptBytes = 1 << 20;

std::string entryName(int i) {
  static const char* const kFolders[] = {"bg", "fg", "se", "bgm", "voice", "image\\ui", "scenario", "movie"};
  char name[64];
  std::snprintf(name, sizeof name, "%s\\item%05d.dat", kFolders[i % 8], i);
  return name;
}

// The game folder, made once per process: a version-6 root pack written
// piece by piece (the data is never held whole in memory), entered as the
// working folder the way the program runs a game.
struct GameFolder {
  TempDir dir;
  std::string scriptName = "scenario\\big.iet";
  int64_t indexOffset = 0;
  size_t indexSize = 0;
  bool ok = false;

  // The index as the serializer writes it, from names and sizes alone.
  static std::string buildIndex(const std::vector<pack_writer::Entry>& entries, const std::vector<size_t>& sizes,
                                const std::vector<uint32_t>& offsets) {
    std::vector<std::pair<std::string, CPackFile::CFileInfo>> table;
    for (size_t i = 0; i < entries.size(); ++i) {
      table.emplace_back(entries[i].name, CPackFile::CFileInfo("root.pfs", offsets[i], static_cast<int64_t>(sizes[i])));
    }
    CSerializer serializer;
    serializer.writeContainer(table, 0);
    std::shared_ptr<CMemory> memory = serializer.toMemory();
    return memory ? std::string(reinterpret_cast<const char*>(memory->getData()), static_cast<size_t>(memory->getSize()))
                  : std::string();
  }

  GameFolder() {
    std::vector<pack_writer::Entry> entries;
    entries.push_back({"system.ini", "[ini]\r\nBoot=main.iet\r\nCharset=0\r\nTitle=bench\r\n"});
    entries.push_back({"main.iet", scenario_text::make(kCharsetShiftJis, 16 << 10)});
    entries.push_back({scriptName, scenario_text::make(kCharsetShiftJis, kScriptBytes)});
    const std::string filler(kEntryBytes, 'x');
    for (int i = 0; i < kBootEntries; ++i) entries.push_back({entryName(i), std::string()});
    std::vector<size_t> sizes;
    for (size_t i = 0; i < entries.size(); ++i) sizes.push_back(i < 3 ? entries[i].data.size() : kEntryBytes);

    // The index size does not depend on the offset values: size it first.
    std::vector<uint32_t> offsets(entries.size(), 0);
    std::string index = buildIndex(entries, sizes, offsets);
    size_t at = 3 + 4 + index.size();
    for (size_t i = 0; i < entries.size(); ++i) {
      offsets[i] = static_cast<uint32_t>(at);
      at += sizes[i];
    }
    index = buildIndex(entries, sizes, offsets);
    indexOffset = 7;
    indexSize = index.size();

    FILE* f = std::fopen((dir / "root.pfs").c_str(), "wb");
    if (!f) return;
    std::string head = "pf6";
    pack_writer::putU32(head, static_cast<uint32_t>(index.size()));
    bool written = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                   std::fwrite(index.data(), 1, index.size(), f) == index.size();
    for (size_t i = 0; i < entries.size() && written; ++i) {
      const std::string& data = i < 3 ? entries[i].data : filler;
      written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    }
    ok = std::fclose(f) == 0 && written && ::chdir(dir.path().c_str()) == 0;
  }
};

GameFolder& gameFolder() {
  static GameFolder folder;
  return folder;
}

bool readNamed(const std::string& name, CFileBytes& out) {
  COrvendaPackFile file;
  return !file.open(name) && !readRemaining(file, out);
}

// A fresh start: nothing mounted, nothing cached about the folder.
void forgetPacks() {
  resetPackTables();
  clearNativePathCache();
}

// The tokenizer alone, set up for the scenario language: what the text
// costs before any block is built.
class TokenizerOnly : public CScriptParser {
 public:
  TokenizerOnly() {
    addMarker('@');
    addLineCommandPrefix('*');
    addBracket('[', ']');
    addLineComment("//");
    addLineComment(";");
    addBlockComment("/*", "*/");
  }

 protected:
  // What was read is only looked at, as views of the text.
  void onTagParsed(char, char, std::string_view, const TagAttribute*, size_t) override {}
  void onTextParsed(std::string_view) override {}
};

void BM_LoadScriptFromPack(benchmark::State& state) {
  GameFolder& folder = gameFolder();
  if (!folder.ok) return state.SkipWithError("the game folder could not be written");
  forgetPacks();
  COrvenda orvenda;
  CFileBytes data;
  if (!readNamed(folder.scriptName, data)) return state.SkipWithError("the scenario does not open");

  // The parts, each the median of its own rounds.
  std::vector<double> reads, tokenizes, parses, stores;
  for (int round = 0; round < 7; ++round) {
    CFileBytes bytes;
    auto start = Clock::now();
    benchmark::DoNotOptimize(readNamed(folder.scriptName, bytes));
    reads.push_back(secondsSince(start));
    start = Clock::now();
    {
      TokenizerOnly tokenizer;
      tokenizer.setText(std::string_view(bytes.data(), bytes.size()), orvenda.charset);
      tokenizer.parse();
    }
    tokenizes.push_back(secondsSince(start));
    // The blocks leave the parser the way loadScript takes them, and are
    // freed outside the clock (loadScript keeps them).
    COrvenda::ScriptBlocks blocks;
    COrvenda::LabelMap labels;
    CFileBytes handedOver = bytes;  // loadScript hands its buffer over
    start = Clock::now();
    {
      COrvendaParser parser;
      parser.takeText(std::move(handedOver), orvenda.charset);
      parser.parse();
      blocks = std::move(parser.getBlockStore());
      labels = std::move(parser.getLabels());
    }
    parses.push_back(secondsSince(start));
    // Stored as loadScript does after the file's Lua blocks ran (none here):
    // the blocks and labels moved under the file's name.
    std::map<std::string, COrvenda::ScriptBlocks> scripts;
    std::map<std::string, COrvenda::LabelMap> fileLabels;
    start = Clock::now();
    for (size_t i = 0; i < blocks.size(); ++i) benchmark::DoNotOptimize(blocks.name(i) == "lua");
    scripts[folder.scriptName] = std::move(blocks);
    fileLabels[folder.scriptName] = std::move(labels);
    stores.push_back(secondsSince(start));
  }

  std::vector<double> totals;
  size_t blocks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    orvenda.scripts.clear();
    orvenda.labels.clear();
    state.ResumeTiming();
    std::string name = folder.scriptName;
    auto start = Clock::now();
    if (orvenda.loadScript(name)) return state.SkipWithError("loadScript failed");
    totals.push_back(secondsSince(start));
    blocks = orvenda.scripts[name].size();
  }
  const double total = median(totals), read = median(reads), tokenize = median(tokenizes), parse = median(parses),
               store = median(stores);
  state.counters["MB"] = double(data.size()) / 1e6;
  state.counters["blocks"] = double(blocks);
  state.counters["total_ms"] = total * 1e3;
  state.counters["read_ms"] = read * 1e3;
  state.counters["parse_ms"] = tokenize * 1e3;
  state.counters["preprocess_ms"] = std::max(0.0, parse - tokenize) * 1e3;
  state.counters["store_ms"] = store * 1e3;
  state.counters["vs_read"] = total / read;  // how many plain reads of the file one load costs
  state.counters["vs_5ms"] = total / 5e-3;
}

// Seconds for reading the index bytes with stdio: the floor of any mount.
double indexReadSeconds(const GameFolder& folder) {
  std::vector<double> rounds;
  std::string bytes(folder.indexSize, '\0');
  for (int i = 0; i < 9; ++i) {
    auto start = Clock::now();
    if (FILE* f = std::fopen("root.pfs", "rb")) {
      if (std::fseek(f, static_cast<long>(folder.indexOffset), SEEK_SET) == 0) {
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
      }
      std::fclose(f);
    }
    rounds.push_back(secondsSince(start));
  }
  return median(rounds);
}

void BM_BootMountAndOpen(benchmark::State& state) {
  GameFolder& folder = gameFolder();
  if (!folder.ok) return state.SkipWithError("the game folder could not be written");
  const double indexRead = indexReadSeconds(folder);
  std::vector<double> mounts, boots;
  size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    forgetPacks();
    state.ResumeTiming();
    auto start = Clock::now();
    CPackFile::ArchivePtr archive = CPackFile().getArchive(rootPackPath());
    mounts.push_back(secondsSince(start));
    CFileBytes ini, boot;
    if (!archive || !readNamed("system.ini", ini) || !readNamed("main.iet", boot)) {
      return state.SkipWithError("the pack does not mount");
    }
    boots.push_back(secondsSince(start));
    entries = archive->entries.size();
  }
  const double boot = median(boots), mount = median(mounts);
  state.counters["entries"] = double(entries);
  state.counters["boot_ms"] = boot * 1e3;
  state.counters["mount_ms"] = mount * 1e3;
  state.counters["mount_share"] = mount / boot;
  state.counters["mount_vs_index_read"] = mount / indexRead;
  state.counters["vs_100ms"] = boot / 0.1;
}

void BM_OpenThousandByName(benchmark::State& state) {
  GameFolder& folder = gameFolder();
  if (!folder.ok) return state.SkipWithError("the game folder could not be written");
  forgetPacks();
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back(entryName((i * 7919) % kBootEntries));
  if (!CPackFile().getArchive(rootPackPath())) return state.SkipWithError("the pack does not mount");

  std::vector<double> floors;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    for (size_t i = 0; i < names.size(); ++i) {
      if (FILE* f = std::fopen("root.pfs", "rb")) {
        benchmark::DoNotOptimize(std::fseek(f, 7, SEEK_SET));
        std::fclose(f);
      }
    }
    floors.push_back(secondsSince(start));
  }
  std::vector<double> rounds;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const std::string& name : names) {
      COrvendaPackFile file;
      if (file.open(name)) return state.SkipWithError("an entry does not open");
    }
    rounds.push_back(secondsSince(start));
  }
  const double each = median(rounds), floor = median(floors);
  state.counters["us_per_open"] = each / double(names.size()) * 1e6;
  state.counters["vs_fopen"] = each / floor;  // how many plain opens of the pack file one open by name costs
}

BENCHMARK(BM_LoadScriptFromPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootMountAndOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenThousandByName)->Unit(benchmark::kMillisecond);

}  // namespace
