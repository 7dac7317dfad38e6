// Scenario parsing throughput on a generated script of several MB, in
// Shift_JIS and in UTF-8, next to a plain byte scan of the same buffer (the
// floor any one-pass reader has to pay) measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "interpreter/parser.h"

namespace {

// Japanese text in both charsets: "あいうえお、ソース表示。" (the Shift_JIS
// form holds trail bytes 0x5C and 0x40 on purpose).
const char* const kSjisLine = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x81\x41\x83\x5C\x81\x5B\x83\x58\x95\x5C\x8E\xA6\x81\x42";
const char* const kUtf8Line =
    "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x80\x81\xE3\x82\xBD\xE3\x83\xBC\xE3\x82\xB9"
    "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x80\x82";

std::string makeScenario(const char* japanese, size_t targetBytes) {
  std::string s;
  s.reserve(targetBytes + 512);
  int n = 0;
  while (s.size() < targetBytes) {
    const std::string i = std::to_string(n++);
    s += "*label" + i + "\n";
    s += "; scene " + i + "\r\n";
    s += "[lytween id=bg param=left from=0 to=100 time=500 ease=\"quad out\"]\r\n";
    s += "[if exp=\"f.flag" + i + " == 1\"]\r\n";
    s += japanese;
    s += japanese;
    s += "[r]\r\n";
    s += japanese;
    s += "@\r\n";
    s += "[else]\r\n";
    s += "  ";
    s += japanese;
    s += "\\[escaped]\r\n";
    s += "[/if]\r\n";
    s += "/* block\r\n comment */\r\n";
    s += "[playse file=\"se\\\\click.ogg\" buf=1]\r\n";
    s += "Text that begins with a letter is a line tag\r\n";
    s += "\r\n";
  }
  return s;
}

constexpr size_t kScenarioBytes = 4 << 20;

const std::string& scenario(int charset) {
  static const std::string sjis = makeScenario(kSjisLine, kScenarioBytes);
  static const std::string utf8 = makeScenario(kUtf8Line, kScenarioBytes);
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
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(byteScan(text));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void parseBench(benchmark::State& state, int charset) {
  const std::string& text = scenario(charset);
  const double scan = secondsPerScan(text);
  size_t blocks = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    COrvendaParser parser;
    parser.setText(text, charset);
    parser.parse();
    blocks = parser.getBlocks().size();
    benchmark::DoNotOptimize(blocks);
  }
  const double parse =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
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
