// Loading a crafted slot of a few kilobytes: N picture layers that all name
// one large file of the game folder (117 MB, as a film or a pack would be)
// that no picture loader can read, each with a 1 x 1 colour to fall back
// to. A slot is data from anyone, so its load must stay cheap however its
// names are chosen: the wall time of the [load] and the bytes the process
// read for it (/proc/self/io) are reported, for 10 and for 500 layers.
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
    // The crafted records: what a slot edited by hand holds.
    for (int i = 0; i < layers; ++i) {
      CScriptBlock lyc("lyc", 1);
      const std::string id = "l" + std::to_string(i);
      lyc.attributes = {{"id", id}, {"file", "film.mpg"}, {"width", "1"}, {"height", "1"}, {"color", "000000"}};
      orvenda->saveData->layerTags[id] = {lyc};
    }
    CScriptBlock save("save", 1);
    save.attributes.set("file", "crafted.dat");
    orvenda->dispatchTag(save, false);
    slotBytes = static_cast<int64_t>(std::filesystem::file_size(folder / "crafted.dat"));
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
  CScriptBlock load("load", 1);
  load.attributes.set("file", "crafted.dat");
  double best = 1e9;
  int64_t read = 0;
  for (auto _ : state) {
    const int64_t before = bytesRead();
    const auto start = std::chrono::steady_clock::now();
    game.orvenda->dispatchTag(load, false);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    read = bytesRead() - before;
  }
  state.counters["slot_bytes"] = static_cast<double>(game.slotBytes);
  state.counters["ms_load"] = best * 1e3;
  state.counters["mb_read"] = static_cast<double>(read) / (1 << 20);
}

BENCHMARK(BM_LoadCraftedSlot)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
