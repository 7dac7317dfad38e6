// One slot save of a scene (two layers, one with a tween under way, music,
// a looping effect, a call stack of two, variables of every kind): the
// game-state writer plus the compressed file written into a temporary
// folder, against compress2 at level 9 of the same payload alone, measured
// in the same run. Mode 2 saves at every click wait, so this is paid often.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/serializer.h"
#include "foundation/timer.h"
#include "interpreter/orvenda.h"

namespace {

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Scene {
  Scene() : folder(std::filesystem::temp_directory_path() / ("orvenda-bench-save-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder);
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("GameDataPath", folder.string());
    settings->setString("SaveDataPath", folder.string());
    settings->setString("ini.Charset", "utf-8");
    write("sub.iet", "[call label=*inner]\n[stop]\n*inner\n[stop]\n");
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "[var name=v" + std::to_string(i) + " value=\"value number " + std::to_string(i) + "\"]\n";
    for (int i = 0; i < 50; ++i) lines += "[var name=g.flag" + std::to_string(i) + " value=1]\n";
    lines +=
        "[lyc id=one]\n[lyprop id=one left=10 top=5]\n[lyc id=two]\n"
        "[lytween id=two param=left from=0 to=40 time=100000]\n[keyconfig role=\"15\" keys=\"112\"]\n"
        "[splay file=tune]\n[sfade gain=500]\n[seplay file=rain id=weather loop=1]\n[call file=sub.iet]\n";
    write("main.iet", lines);
    settings->setString("ini.Boot", (folder / "main.iet").string());
    orvenda = std::make_unique<COrvenda>();
    if (orvenda->start()) std::abort();
    orvenda->update(16);
    orvenda->update(32);
  }
  ~Scene() {
    orvenda.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    CDynamicVariables::destroyInstance();
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
  }
  std::filesystem::path folder;
  std::unique_ptr<COrvenda> orvenda;
};

void BM_SaveSlot(benchmark::State& state) {
  Scene scene;
  CSaveData& data = *scene.orvenda->saveData;
  CSerializer probe;
  data.serializeGameState(probe, true);
  const std::shared_ptr<CMemory> payload = probe.toMemory();
  const uLong size = static_cast<uLong>(payload->size);
  std::vector<Bytef> out(compressBound(size));

  double reference = 1e9;
  for (int i = 0; i < 20; ++i) {
    const double start = cpuSeconds();
    uLongf length = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &length, payload->getData(), size, 9) != Z_OK) std::abort();
    reference = std::min(reference, cpuSeconds() - start);
  }
  double best = 1e9;
  for (auto _ : state) {
    const double start = cpuSeconds();
    CSerializer writer(data.slotSizeHint);
    data.serializeGameState(writer, true);
    data.writeFile("bench.dat", writer, CSaveData::kTypeSlot, data.slotSizeHint);
    best = std::min(best, cpuSeconds() - start);
  }
  state.counters["payload_bytes"] = static_cast<double>(size);
  state.counters["ms_save"] = best * 1e3;
  state.counters["ms_compress2"] = reference * 1e3;
  state.counters["vs_compress2"] = best / reference;  // target: at most 1.5
}

BENCHMARK(BM_SaveSlot)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
