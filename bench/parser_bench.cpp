// Scenario loading throughput (tokenizing and building the blocks, labels
// and jumps) on a generated script of several MB, in Shift_JIS and in UTF-8,
// next to a plain byte scan of the same buffer (the floor any one-pass reader
// has to pay) measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "cpu_clock.h"
#include "interpreter/parser.h"
#include "scenario_text.h"

namespace {

constexpr size_t kScenarioBytes = 4 << 20;

const std::string& scenario(int charset) {
  static const std::string sjis = scenario_text::make(kCharsetShiftJis, kScenarioBytes);
  static const std::string utf8 = scenario_text::make(kCharsetUtf8, kScenarioBytes);
  return charset == kCharsetUtf8 ? utf8 : sjis;
}

// The reference: touch every byte once (count the newlines).
size_t byteScan(const std::string& text) {
  size_t lines = 0;
  for (unsigned char c : text) lines += (c == '\n');
  return lines;
}

double secondsPerScan(const std::string& text) {
  const int rounds = 20;
  auto start = ThreadCpuClock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(byteScan(text));
  return std::chrono::duration<double>(ThreadCpuClock::now() - start).count() / rounds;
}

void parseBench(benchmark::State& state, int charset) {
  const std::string& text = scenario(charset);
  const double scan = secondsPerScan(text);
  size_t blocks = 0;
  // The text is handed to the parser the way loadScript hands over the
  // buffer it read: copying the test text for that is not parsing, and is
  // left out of the clock.
  ThreadCpuClock::duration spent{};
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    auto start = ThreadCpuClock::now();
    {
      COrvendaParser parser;
      parser.takeText(std::move(copy), charset);
      parser.parse();
      blocks = parser.getBlockStore().size();
      benchmark::DoNotOptimize(blocks);
    }
    spent += ThreadCpuClock::now() - start;
  }
  const double parse = std::chrono::duration<double>(spent).count() / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["MB"] = double(text.size()) / 1e6;
  state.counters["blocks"] = double(blocks);
  state.counters["parse_MBps"] = double(text.size()) / 1e6 / parse;
  state.counters["scan_MBps"] = double(text.size()) / 1e6 / scan;
  state.counters["parse_vs_scan"] = parse / scan;  // how many byte scans one parse costs
}

void BM_ParseShiftJis(benchmark::State& state) { parseBench(state, kCharsetShiftJis); }
void BM_ParseUtf8(benchmark::State& state) { parseBench(state, kCharsetUtf8); }

void scanBench(benchmark::State& state, int charset) {
  const std::string& text = scenario(charset);
  for (auto _ : state) benchmark::DoNotOptimize(byteScan(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ByteScanShiftJis(benchmark::State& state) { scanBench(state, kCharsetShiftJis); }
void BM_ByteScanUtf8(benchmark::State& state) { scanBench(state, kCharsetUtf8); }

BENCHMARK(BM_ByteScanShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteScanUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUtf8)->Unit(benchmark::kMillisecond);

}  // namespace
