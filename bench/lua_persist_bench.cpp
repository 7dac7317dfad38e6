// pluto.persist then pluto.unpersist of a script's table of 100,000 entries
// ("k1".."k100000", values alternating numbers and 16-byte strings, every
// hundredth one the same sub-table), next to the same data as a
// std::map<std::string, std::string> written and read back by the
// serializer, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "foundation/serializer.h"
#include "lauxlib.h"
#include "lua/persistence.h"
#include "lualib.h"

namespace {

constexpr int kEntries = 100000;

const char kMakeTable[] = R"(
  local shared = {name = 'shared', 1, 2, 3}
  local t = {}
  for i = 1, 100000 do
    local v
    if i % 100 == 0 then v = shared
    elseif i % 2 == 0 then v = i * 1.5
    else v = string.format('value-%010d', i) end
    t['k' .. i] = v
  end
  data = t
  function roundTrip()
    local s = pluto.persist({}, data)
    local u = pluto.unpersist({}, s)
    return #s
  end
)";

std::map<std::string, std::string> makeMap() {
  std::map<std::string, std::string> map;
  char text[32];
  for (int i = 1; i <= kEntries; ++i) {
    if (i % 100 == 0) {
      map["k" + std::to_string(i)] = "shared";
    } else if (i % 2 == 0) {
      std::snprintf(text, sizeof text, "%.14g", i * 1.5);
      map["k" + std::to_string(i)] = text;
    } else {
      std::snprintf(text, sizeof text, "value-%010d", i);
      map["k" + std::to_string(i)] = text;
    }
  }
  return map;
}

// Processor seconds of this process: the machine may be shared, and both
// sides are measured the same way.
double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds for one write and read-back of the map through the serializer:
// the best of several rounds, as for the Lua side, so that a busy machine
// disturbs both alike.
double serializerSeconds(const std::map<std::string, std::string>& map) {
  double best = 1e9;
  for (int i = 0; i < 7; ++i) {
    const double start = cpuSeconds();
    CSerializer writer;
    writer.writeContainer(map, 1);
    std::shared_ptr<CMemory> memory = writer.toMemory();
    CSerializer reader;
    reader.beginRead(memory, CSerializer::kModeCurrent);
    std::map<std::string, std::string> back;
    reader.readContainer(back, 1);
    if (back.size() != map.size()) std::abort();
    best = std::min(best, cpuSeconds() - start);
  }
  return best;
}

void BM_LuaPersistRoundTrip(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, openPersistence);
  lua_call(L, 0, 0);
  if (luaL_dostring(L, kMakeTable) != 0) std::abort();
  const double reference = serializerSeconds(makeMap());

  double best = 1e9;
  for (auto _ : state) {
    const double start = cpuSeconds();
    lua_getglobal(L, "roundTrip");
    if (lua_pcall(L, 0, 1, 0) != 0) std::abort();
    best = std::min(best, cpuSeconds() - start);
    state.counters["stream_bytes"] = lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  const double each = best;
  state.counters["ms_pluto"] = each * 1e3;
  state.counters["ms_serializer"] = reference * 1e3;
  state.counters["vs_serializer"] = each / reference;  // target: at most 3
  lua_close(L);
}

BENCHMARK(BM_LuaPersistRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
