// pluto.persist then pluto.unpersist of a script's table of 100,000 entries
// ("k1".."k100000", values alternating numbers and 16-byte strings, every
// hundredth one the same sub-table), timed round by round beside two
// floors on this thread's CPU clock:
//   flat_lua    the same Lua values written to and built again from a flat
//               byte form (tag, length, bytes; a table met again is written
//               as its number) by the Lua C API alone: what any stream of
//               Lua values pays to Lua itself, so the ratio shows our
//               format's cost.
//   serializer  the same data as plain pairs (a std::map<std::string,
//               std::string>) written and read back by the engine's
//               serializer.
// The targets: x_flat_lua_median and x_serializer_median of 3 or less.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "foundation/serializer.h"
#include "lauxlib.h"
#include "lua/persistence.h"
#include "lualib.h"
#include "paired.h"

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

void serializerRoundTrip(const std::map<std::string, std::string>& map) {
  CSerializer writer;
  writer.writeContainer(map, 1);
  std::shared_ptr<CMemory> memory = writer.toMemory();
  CSerializer reader;
  reader.beginRead(memory, CSerializer::kModeCurrent);
  std::map<std::string, std::string> back;
  reader.readContainer(back, 1);
  if (back.size() != map.size()) std::abort();
}

// ------------------------------------------------- the flat Lua floor

// Writes the value on top of the stack; `seen` (a stack index) maps tables
// already written to their numbers.
void flatWrite(lua_State* L, std::string& out, int seen) {
  switch (lua_type(L, -1)) {
    case LUA_TNUMBER: {
      const double v = lua_tonumber(L, -1);
      out += 'n';
      out.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case LUA_TSTRING: {
      size_t length = 0;
      const char* s = lua_tolstring(L, -1, &length);
      const auto n = static_cast<uint32_t>(length);
      out += 's';
      out.append(reinterpret_cast<const char*>(&n), sizeof n);
      out.append(s, length);
      break;
    }
    case LUA_TTABLE: {
      lua_pushvalue(L, -1);
      lua_rawget(L, seen);
      if (lua_isnumber(L, -1)) {
        const auto id = static_cast<uint32_t>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        out += 'r';
        out.append(reinterpret_cast<const char*>(&id), sizeof id);
        break;
      }
      lua_pop(L, 1);
      const auto id = static_cast<uint32_t>(lua_objlen(L, seen) + 1);
      lua_pushvalue(L, -1);
      lua_pushinteger(L, id);
      lua_rawset(L, seen);
      lua_pushvalue(L, -1);
      lua_rawseti(L, seen, static_cast<int>(id));  // keeps lua_objlen counting
      out += 't';
      const int table = lua_gettop(L);
      lua_pushnil(L);
      while (lua_next(L, table)) {
        lua_pushvalue(L, -2);
        flatWrite(L, out, seen);
        lua_pop(L, 1);
        flatWrite(L, out, seen);
        lua_pop(L, 1);
      }
      out += 'e';
      break;
    }
    default:
      out += '0';
  }
}

// Pushes the value at `at`; `tables` (a stack index) holds the tables built
// so far by number.
void flatRead(lua_State* L, const char*& at, int tables) {
  const char tag = *at++;
  switch (tag) {
    case 'n': {
      double v;
      std::memcpy(&v, at, sizeof v);
      at += sizeof v;
      lua_pushnumber(L, v);
      break;
    }
    case 's': {
      uint32_t n;
      std::memcpy(&n, at, sizeof n);
      at += sizeof n;
      lua_pushlstring(L, at, n);
      at += n;
      break;
    }
    case 'r': {
      uint32_t id;
      std::memcpy(&id, at, sizeof id);
      at += sizeof id;
      lua_rawgeti(L, tables, static_cast<int>(id));
      break;
    }
    case 't': {
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_rawseti(L, tables, static_cast<int>(lua_objlen(L, tables) + 1));
      while (*at != 'e') {
        flatRead(L, at, tables);
        flatRead(L, at, tables);
        lua_rawset(L, -3);
      }
      ++at;
      break;
    }
    default:
      lua_pushnil(L);
  }
}

void flatRoundTrip(lua_State* L) {
  static std::string bytes;
  bytes.clear();
  const int top = lua_gettop(L);
  lua_newtable(L);
  const int seen = lua_gettop(L);
  lua_getglobal(L, "data");
  flatWrite(L, bytes, seen);
  lua_settop(L, top);
  lua_newtable(L);
  const char* at = bytes.data();
  flatRead(L, at, lua_gettop(L));
  lua_settop(L, top);
}

void BM_LuaPersistRoundTrip(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, openPersistence);
  lua_call(L, 0, 0);
  if (luaL_dostring(L, kMakeTable)) std::abort();
  const std::map<std::string, std::string> map = makeMap();
  double streamBytes = 0;
  paired::run(
      state,
      [&] {
        lua_getglobal(L, "roundTrip");
        if (lua_pcall(L, 0, 1, 0) != 0) std::abort();
        streamBytes = lua_tonumber(L, -1);
        lua_pop(L, 1);
      },
      {{"flat_lua", [L] { flatRoundTrip(L); }}, {"serializer", [&map] { serializerRoundTrip(map); }}});
  state.counters["stream_bytes"] = streamBytes;
  lua_close(L);
}

// Figures want several rounds: run with --benchmark_min_time=3.
BENCHMARK(BM_LuaPersistRoundTrip)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
