// Loading a crafted slot of a few kilobytes: N picture layers that all name
// one large file of the game folder (117 MB, as a film or a pack would be)
// that no picture loader can read, each with a 1 x 1 colour to fall back
// to. A slot is data from anyone, so its load must stay cheap however its
// names are chosen: the wall time of the [load] and the bytes the process
// read for it (/proc/self/io) are reported, for 10 and for 500 layers,
// with the ratio to the floor timed in the same rounds: the same slot whose
// layers name a file the game does not have (what the layers themselves
// cost to load).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "interpreter/orvenda.h"
#include "paired.h"

namespace {

constexpr int64_t kLargeFileBytes = int64_t{117} << 20;

// Bytes this process has read so far (from disk or the page cache).
int64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

struct Game {
  explicit Game(int layers)
      : folder(std::filesystem::temp_directory_path() / ("orvenda-bench-slot-load-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder);
    // Bytes no loader knows, as a film or an archive holds them.
    {
      std::ofstream large(folder / "film.mpg", std::ios::binary);
      std::vector<char> block(1 << 20);
      std::mt19937 random(7);
      for (char& c : block) c = static_cast<char>(random());
      block[0] = 0;  // no signature of any kind
      for (int64_t written = 0; written < kLargeFileBytes; written += static_cast<int64_t>(block.size()))
        large.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("GameDataPath", folder.string());
    settings->setString("SaveDataPath", folder.string());
    settings->setString("ini.Charset", "utf-8");
    // The program works from the game folder, where the slot's names lead.
    previous = std::filesystem::current_path();
    setCurrentDirectory(folder.string());
    std::ofstream(folder / "main.iet") << "[stop]\n";
    settings->setString("ini.Boot", (folder / "main.iet").string());
    orvenda = std::make_unique<COrvenda>();
    if (orvenda->start()) std::abort();
    orvenda->update(16);
    saveSlot(layers, "film.mpg", "crafted.dat");
    saveSlot(layers, "absent.png", "floor.dat");
    slotBytes = static_cast<int64_t>(std::filesystem::file_size(folder / "crafted.dat"));
  }
  // The crafted records, each layer naming `file`: what a slot edited by
  // hand holds.
  void saveSlot(int layers, const std::string& file, const std::string& slot) {
    orvenda->saveData->layerTags.clear();
    for (int i = 0; i < layers; ++i) {
      CScriptBlock lyc("lyc", 1);
      const std::string id = "l" + std::to_string(i);
      lyc.attributes = {{"id", id}, {"file", file}, {"width", "1"}, {"height", "1"}, {"color", "000000"}};
      orvenda->saveData->layerTags[id] = {lyc};
    }
    CScriptBlock save("save", 1);
    save.attributes.set("file", slot);
    orvenda->dispatchTag(save, false);
  }
  // Wall nanoseconds of a [load] of the slot.
  double load(const std::string& slot) {
    CScriptBlock tag("load", 1);
    tag.attributes.set("file", slot);
    const auto start = std::chrono::steady_clock::now();
    orvenda->dispatchTag(tag, false);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  ~Game() {
    orvenda.reset();
    setCurrentDirectory(previous.string());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    CDynamicVariables::destroyInstance();
  }
  std::filesystem::path folder;
  std::filesystem::path previous;
  std::unique_ptr<COrvenda> orvenda;
  int64_t slotBytes = 0;
};

void BM_LoadCraftedSlot(benchmark::State& state) {
  Game game(static_cast<int>(state.range(0)));
  paired::Result result;
  int64_t read = 0;
  bool craftedFirst = true;
  for (auto _ : state) {
    for (const bool crafted : {craftedFirst, !craftedFirst}) {
      if (!crafted) {
        result.floorNs.push_back(game.load("floor.dat"));
        continue;
      }
      const int64_t before = bytesRead();
      result.caseNs.push_back(game.load("crafted.dat"));
      read = bytesRead() - before;
    }
    craftedFirst = !craftedFirst;
    state.SetIterationTime(result.caseNs.back() / 1e9);
  }
  paired::report(state, {result}, std::vector<std::string>{"no_file"});
  state.counters["slot_bytes"] = static_cast<double>(game.slotBytes);
  state.counters["ms_load"] = result.caseMin() / 1e6;
  state.counters["mb_read"] = static_cast<double>(read) / (1 << 20);
}

BENCHMARK(BM_LoadCraftedSlot)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
