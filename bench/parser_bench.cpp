// Scenario loading throughput (tokenizing and building the blocks, labels
// and jumps) on generated scripts of 1, 10 and 100 MB, in Shift_JIS and in
// UTF-8. The floor, timed beside the parse round by round: a plain byte
// scan of the same buffer (count the newlines), which any one-pass reader
// has to pay. The target is at least 200 MB/s at every size (parse_MBps,
// from the median round), with the memory the parse adds keeping the whole
// under three times the text (kept_x_text).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "interpreter/parser.h"
#include "paired.h"
#include "scenario_text.h"

namespace {

const std::string& scenario(int charset, size_t bytes) {
  static std::map<std::pair<int, size_t>, std::string> made;
  auto& text = made[{charset, bytes}];
  if (text.empty()) text = scenario_text::make(charset, bytes);
  return text;
}

// The floor: touch every byte once.
size_t byteScan(const std::string& text) {
  size_t lines = 0;
  for (unsigned char c : text) lines += (c == '\n');
  return lines;
}

// Resident bytes of this process.
double residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The largest script to make, in MB (all by default): the smoke run under
// ctest stops at 1.
long maxMegabytes() {
  const char* env = std::getenv("ORVENDA_PARSER_BENCH_MAX_MB");
  return env ? std::strtol(env, nullptr, 10) : 1000;
}

void parseBench(benchmark::State& state, int charset) {
  if (state.range(0) > maxMegabytes()) {
    state.SkipWithError("larger than ORVENDA_PARSER_BENCH_MAX_MB");
    return;
  }
  const std::string& text = scenario(charset, static_cast<size_t>(state.range(0)) * 1000 * 1000);
  size_t blocks = 0;
  double added = 0;
  std::vector<paired::Result> results(1);
  bool scanFirst = true;
  for (auto _ : state) {
    // The text is handed to the parser the way loadScript hands over the
    // buffer it read: copying the test text for that is not parsing, and
    // is left out of the clock.
    CFileBytes copy(text.begin(), text.end());
    double scan = 0;
    const auto timeScan = [&] {
      const double start = threadNs();
      benchmark::DoNotOptimize(byteScan(text));
      scan = threadNs() - start;
    };
    if (scanFirst) timeScan();
    const double before = residentBytes();
    const double start = threadNs();
    double parse = 0;
    {
      COrvendaParser parser;
      parser.takeText(std::move(copy), charset);
      parser.parse();
      blocks = parser.getBlockStore().size();
      benchmark::DoNotOptimize(blocks);
      parse = threadNs() - start;
      // The most any round added: a later round may reuse pages freed by
      // an earlier one.
      added = std::max(added, residentBytes() - before);
    }
    if (!scanFirst) timeScan();
    scanFirst = !scanFirst;
    results[0].caseNs.push_back(parse);
    results[0].floorNs.push_back(scan);
    state.SetIterationTime(parse / 1e9);
  }
  paired::report(state, results, std::vector<std::string>{"scan"});
  const double mb = double(text.size()) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["MB"] = mb;
  state.counters["blocks"] = double(blocks);
  state.counters["parse_MBps"] = mb / (results[0].caseMedian() / 1e9);
  state.counters["parse_MBps_best"] = mb / (results[0].caseMin() / 1e9);
  state.counters["scan_MBps"] = mb / (results[0].floorMedian() / 1e9);
  // The text the parser keeps plus everything else it touched.
  state.counters["kept_x_text"] = (double(text.size()) + added) / double(text.size());
}

void BM_ParseShiftJis(benchmark::State& state) { parseBench(state, kCharsetShiftJis); }
void BM_ParseUtf8(benchmark::State& state) { parseBench(state, kCharsetUtf8); }

BENCHMARK(BM_ParseShiftJis)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ParseUtf8)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
