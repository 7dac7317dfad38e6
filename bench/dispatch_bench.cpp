// Tag dispatch, the per-tag cost of every frame step that runs script: a
// tag without "$" values, one with three of them (also with the store made
// to read every expression anew, as it did before it remembered them), and
// one offered to a Lua tag filter, each next to the floor measured in the
// same run (copying the block and finding its handler, which any dispatcher
// has to do).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "cpu_clock.h"
#include "interpreter/orvenda.h"
#include "lua/lua.h"

namespace {

CScriptBlock makeBlock(bool dollars) {
  CScriptBlock block("lua", 12);
  block.attributes.set("id", dollars ? "$layer" : "bg");
  block.attributes.set("param", "left");
  block.attributes.set("from", dollars ? "$x+10" : "0");
  block.attributes.set("time", dollars ? "$wait" : "500");
  return block;
}

// Seconds per floor step: copy the block, find the handler.
double floorSeconds(COrvenda& orvenda, const CScriptBlock& block) {
  const int rounds = 200000;
  auto start = ThreadCpuClock::now();
  for (int i = 0; i < rounds; ++i) {
    CScriptBlock copy(block);
    benchmark::DoNotOptimize(orvenda.tagTable.find(copy.name));
  }
  return std::chrono::duration<double>(ThreadCpuClock::now() - start).count() / rounds;
}

void dispatchBench(benchmark::State& state, bool dollars, bool filter, bool remember = true) {
  COrvenda orvenda;
  orvenda.variables->setRememberingExpressions(remember);
  orvenda.variables->setString("layer", "bg");
  orvenda.variables->setInt("x", 5);
  orvenda.variables->setInt("wait", 500);
  if (filter) {
    if (orvenda.lua->doString("function install(e) e:setTagFilter({other = function() return 1 end}) end") ||
        orvenda.lua->callHandler("install")) {
      state.SkipWithError("the tag filter could not be installed");
      return;
    }
  }
  const CScriptBlock block = makeBlock(dollars);
  const double floor = floorSeconds(orvenda, block);
  auto start = ThreadCpuClock::now();
  for (auto _ : state) orvenda.dispatchTag(block, false);
  const double each =
      std::chrono::duration<double>(ThreadCpuClock::now() - start).count() / double(state.iterations());
  state.counters["ns_per_tag"] = each * 1e9;
  state.counters["vs_floor"] = each / floor;  // how many floor steps one dispatch costs
}

void BM_DispatchPlain(benchmark::State& state) { dispatchBench(state, false, false); }
void BM_DispatchDollars(benchmark::State& state) { dispatchBench(state, true, false); }
void BM_DispatchWithLuaFilter(benchmark::State& state) { dispatchBench(state, false, true); }
void BM_DispatchDollarsReadEveryTime(benchmark::State& state) { dispatchBench(state, true, false, false); }

BENCHMARK(BM_DispatchPlain);
BENCHMARK(BM_DispatchDollars);
BENCHMARK(BM_DispatchWithLuaFilter);
BENCHMARK(BM_DispatchDollarsReadEveryTime);

}  // namespace
