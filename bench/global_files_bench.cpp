// Twenty writes of the global files of a game with 30,000 "g." variables
// (one of them changed before each), against the writer of the build
// before the files were kept in step with a second copy of the game: every
// "g." variable copied into a sorted map, then the same files written. Both
// sides start from the same store, each in a child process of this run;
// the figures are the processor time of the twenty writes and the peak
// memory they add.
// Target: at most 1.15 for both ratios.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "foundation/dynamic_variables.h"
#include "foundation/serializer.h"
#include "interpreter/orvenda.h"
#include "support/peak_resident.h"

namespace {

constexpr int kVariables = 30000;
constexpr int kWrites = 20;

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string nameOf(int i) { return "g.v" + std::to_string(i); }

struct Game {
  Game() : folder(std::filesystem::temp_directory_path() / ("orvenda-bench-globals-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder);
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("GameDataPath", folder.string());
    settings->setString("SaveDataPath", folder.string());
    orvenda = std::make_unique<COrvenda>();
    for (int i = 0; i < kVariables; ++i) orvenda->variables->setInt(nameOf(i), i * 7);
    orvenda->readBlocks["main.iet"] = {1, 2, 3};
    if (orvenda->saveData->save("", false, true)) std::abort();
  }
  ~Game() {
    orvenda.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    CDynamicVariables::destroyInstance();
  }
  std::filesystem::path folder;
  std::unique_ptr<COrvenda> orvenda;
};

// The earlier writer: the read marks, then a sorted copy of every variable
// of the prefix, into each file (under names of their own, so that the
// engine's files stay as the engine last wrote them).
void writeTheEarlierWay(COrvenda& o) {
  CSaveData& data = *o.saveData;
  CSerializer global(data.globalSizeHint);
  std::map<std::string, std::set<int32_t>> marks;
  for (const auto& [file, blocks] : o.readBlocks) marks[file].insert(blocks.begin(), blocks.end());
  global.writeContainer(marks, 1);
  std::map<std::string, std::string> texts;
  for (int i = 0; i < kVariables; ++i) texts.emplace(nameOf(i), o.variables->getString(nameOf(i)));
  texts.emplace("g.round", o.variables->getString("g.round"));
  global.writeContainer(texts, 2);
  (void)data.writeFile("saveg-earlier.dat", global, CSaveData::kTypeGlobal, data.globalSizeHint);
  CSerializer system(data.systemSizeHint);
  system.writeContainer(std::map<std::string, std::string>(), 1);
  (void)data.writeFile("system-earlier.dat", system, CSaveData::kTypeSystem, data.systemSizeHint);
  o.variables->setGlobalsDirty(false);
}

// Processor seconds and peak memory added (kB) by twenty writes.
template <class Write>
std::pair<double, long> twentyWrites(COrvenda& o, Write&& write) {
  (void)resetPeakResident();
  const long before = peakResident();
  const double start = cpuSeconds();
  for (int k = 0; k < kWrites; ++k) {
    o.variables->setInt("g.round", k + 1);
    write();
  }
  return {cpuSeconds() - start, peakResident() - before};
}

// One side in a child process of its own, so that neither inherits the
// heap the other grew: its processor seconds and the peak memory added.
template <class Write>
std::pair<double, long> inChild(COrvenda& o, Write&& write) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    const std::pair<double, long> result = twentyWrites(o, write);
    (void)!::write(fds[1], &result, sizeof result);
    _exit(0);
  }
  std::pair<double, long> result{0, 0};
  (void)!::read(fds[0], &result, sizeof result);
  close(fds[0]);
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  return result;
}

void BM_GlobalFileWrites(benchmark::State& state) {
  Game game;
  COrvenda& o = *game.orvenda;
  double best = 1e9, reference = 1e9;
  long peak = 0, referencePeak = 0;
  for (auto _ : state) {
    const auto [seconds, added] = inChild(o, [&] { (void)o.saveData->save("", false, true); });
    const auto [referenceSeconds, referenceAdded] = inChild(o, [&] { writeTheEarlierWay(o); });
    best = std::min(best, seconds);
    reference = std::min(reference, referenceSeconds);
    peak = std::max(peak, added);
    referencePeak = std::max(referencePeak, referenceAdded);
  }
  state.counters["ms_writes"] = best * 1e3;
  state.counters["ms_earlier_writes"] = reference * 1e3;
  state.counters["x_cpu"] = best / reference;  // target: at most 1.15
  state.counters["kb_peak_added"] = static_cast<double>(peak);
  state.counters["kb_earlier_peak_added"] = static_cast<double>(referencePeak);
  if (referencePeak > 0) state.counters["x_peak"] = static_cast<double>(peak) / referencePeak;  // at most 1.15
}

// One round: a second would find the files written by the first round's
// child, which the parent never saw, and read them back as another copy's.
BENCHMARK(BM_GlobalFileWrites)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
