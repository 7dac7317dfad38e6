// pluto.persist / pluto.unpersist driven from Lua: exact bytes, round trips
// of shared and cyclic data, the __persist hook, permanents, the refused
// kinds, and a reader that fails cleanly on any damaged stream.
#include "lua/persistence.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lstate.h"
#include "lualib.h"

namespace {

// Builds streams byte by byte, independently of the writer.
class Stream {
 public:
  Stream& i(int32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * k)));
    return *this;
  }
  Stream& d(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>(u >> (8 * k)));
    return *this;
  }
  Stream& s(const std::string& text) {
    bytes += text;
    return *this;
  }
  // Common shapes: a new value's header, a reference, nil.
  Stream& fresh(int32_t ref, int32_t type) { return i(1).i(ref).i(type); }
  Stream& ref(int32_t ref) { return i(0).i(ref); }
  Stream& nil() { return i(0).i(0); }
  std::string bytes;
};

class PersistenceTest : public ::testing::Test {
 protected:
  PersistenceTest() {
    luaL_openlibs(L);
    lua_pushcfunction(L, openPersistence);
    lua_call(L, 0, 0);
  }
  ~PersistenceTest() override { lua_close(L); }

  void run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str())) {
      ADD_FAILURE() << chunk << "\n" << lua_tostring(L, -1);
      lua_pop(L, 1);
    }
    ASSERT_EQ(lua_gettop(L), 0);
  }
  std::string global(const char* name) {
    lua_getglobal(L, name);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string out = text ? std::string(text, length) : "(nil)";
    lua_pop(L, 1);
    return out;
  }
  void setGlobal(const char* name, const std::string& bytes) {
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, name);
  }
  // The error text of unpersist({}, bytes), or "ok".
  std::string readError(const std::string& bytes) {
    setGlobal("data", bytes);
    run("local ok, e = pcall(pluto.unpersist, {}, data) r = ok and 'ok' or e");
    return global("r");
  }

  lua_State* L = luaL_newstate();
};

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST_F(PersistenceTest, WritesTheExactStream) {
  struct Case {
    const char* permanents;
    const char* value;
    Stream expected;
  } cases[] = {
      {"{}", "{true}",
       Stream().fresh(1, 5).i(0).nil().fresh(2, 3).d(1.0).fresh(3, 1).i(1).nil()},
      {"{}", "nil", Stream().nil()},
      {"{}", "false", Stream().fresh(1, 1).i(0)},
      {"{}", "-2.5", Stream().fresh(1, 3).d(-2.5)},
      {"{}", "'a\\0b'", Stream().fresh(1, 4).i(3).s(std::string("a\0b", 3))},
      // Equal strings and numbers are written once, then referenced.
      {"{}", "{'s', 's', 1}",
       Stream().fresh(1, 5).i(0).nil().fresh(2, 3).d(1).fresh(3, 4).i(1).s("s").fresh(4, 3).d(2).ref(3)
           .fresh(5, 3).d(3).ref(2).nil()},
      // A table that holds itself: one body, then a reference.
      {"{}", "(function() local t = {} t.x = t return t end)()",
       Stream().fresh(1, 5).i(0).nil().fresh(2, 4).i(1).s("x").ref(1).nil()},
      // Named objects by their name.
      {"{[print] = 'print'}", "print", Stream().fresh(1, 101).fresh(2, 4).i(5).s("print")},
      {"{[print] = 7}", "{print, print}",
       Stream().fresh(1, 5).i(0).nil().fresh(2, 3).d(1).fresh(3, 101).fresh(4, 3).d(7).fresh(5, 3).d(2).ref(3).nil()},
      // A metatable is written before the pairs.
      {"{}", "setmetatable({}, {__persist = true})",
       Stream().fresh(1, 5).i(0).fresh(2, 5).i(0).nil().fresh(3, 4).i(9).s("__persist").fresh(4, 1).i(1).nil().nil()},
      // A rebuilt table: special 1 and the named rebuilding function.
      {"{[print] = 'p'}", "setmetatable({1}, {__persist = function() return print end})",
       Stream().fresh(1, 5).i(1).fresh(2, 101).fresh(3, 4).i(1).s("p")},
  };
  for (auto& c : cases) {
    run(std::string("out = pluto.persist(") + c.permanents + ", " + c.value + ")");
    EXPECT_EQ(hex(global("out")), hex(c.expected.bytes)) << c.value;
    // And the reader takes back what needs no names.
    if (std::string(c.permanents) == "{}") {
      EXPECT_EQ(readError(c.expected.bytes), "ok") << c.value;
    }
  }
}

// An encoder of the same stream written apart from the writer, through the
// public Lua API (lua_next order, raw lookups by value), for data without
// names or hooks: large tables must come out byte for byte as it writes
// them, whatever the writer does to be fast.
class PlainEncoder {
 public:
  explicit PlainEncoder(lua_State* state) : L(state) {}
  // Encodes the value on top of the stack (left there).
  std::string encode() {
    lua_newtable(L);  // value -> number
    seen = lua_gettop(L);
    lua_pushvalue(L, -2);
    write();
    lua_pop(L, 1);
    return out.bytes;
  }

 private:
  // Writes the value on top and pops it.
  void write() {
    const int type = lua_type(L, -1);
    if (type == LUA_TNIL) {
      out.nil();
      lua_pop(L, 1);
      return;
    }
    const bool nan = type == LUA_TNUMBER && lua_tonumber(L, -1) != lua_tonumber(L, -1);
    if (!nan) {
      lua_pushvalue(L, -1);
      lua_rawget(L, seen);
      if (!lua_isnil(L, -1)) {
        out.ref(static_cast<int32_t>(lua_tointeger(L, -1)));
        lua_pop(L, 2);
        return;
      }
      lua_pop(L, 1);
      lua_pushvalue(L, -1);
      lua_pushinteger(L, count + 1);
      lua_rawset(L, seen);
    }
    ++count;
    out.fresh(count, type);
    switch (type) {
      case LUA_TBOOLEAN:
        out.i(lua_toboolean(L, -1));
        break;
      case LUA_TNUMBER:
        out.d(lua_tonumber(L, -1));
        break;
      case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        out.i(static_cast<int32_t>(length)).s(std::string(text, length));
        break;
      }
      case LUA_TTABLE: {
        out.i(0);
        if (!lua_getmetatable(L, -1)) lua_pushnil(L);
        write();
        const int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table)) {
          lua_pushvalue(L, -2);
          write();
          write();
        }
        out.nil();
        break;
      }
      default:
        ADD_FAILURE() << "type " << type;
    }
    lua_pop(L, 1);
  }

  lua_State* L;
  int seen = 0;
  int32_t count = 0;
  Stream out;
};

TEST_F(PersistenceTest, LargeTablesComeOutAsTheirPairsInNextOrder) {
  run(R"(
    local shared = {name = 'shared', 1, 2, 3}
    cases = {}
    -- Array part, hash part, holes, every key type, numbers and strings met
    -- again, 0 and -0 as one value, NaN values, a shared metatable.
    local mixed, mt = {}, {kind = 'mt'}
    for i = 1, 3000 do
      local v
      if i % 100 == 0 then v = shared
      elseif i % 7 == 0 then v = setmetatable({i}, mt)
      elseif i % 5 == 0 then v = (i % 2 == 0)
      elseif i % 3 == 0 then v = i * 1.5
      elseif i % 11 == 0 then v = 0/0
      else v = string.format('value-%d', i % 500) end
      mixed['k' .. i] = v
      if i % 3 ~= 0 then mixed[i] = v end
      if i % 13 == 0 then mixed[i + 0.5] = 'half' end
    end
    mixed[true], mixed[false], mixed[0], mixed[-1] = 'yes', 'no', -0, 1e300
    mixed.self, mixed.neg, mixed.zero = mixed, -tonumber('0'), 0
    mixed[mixed] = shared
    cases[1] = mixed
    -- A table whose entries were deleted and re-added: dead keys in the
    -- hash part are skipped.
    local churn = {}
    for i = 1, 2000 do churn['c' .. i] = i end
    for i = 1, 2000, 2 do churn['c' .. i] = nil end
    for i = 1, 500 do churn['n' .. i] = {i} end
    cases[2] = churn
    -- Nested deeply and widely, the same sub-tables in many places.
    local nest = {}
    for i = 1, 50 do nest[i] = {shared, {shared, {i, 'deep' .. i}}, [shared] = i} end
    cases[3] = nest
    cases[4] = {}
    for i = 1, 20000 do cases[4][i] = i % 17 end)");
  for (int c = 1; c <= 4; ++c) {
    lua_getglobal(L, "cases");
    lua_rawgeti(L, -1, c);
    const std::string expected = PlainEncoder(L).encode();
    lua_setglobal(L, "value");
    lua_pop(L, 1);
    run("out = pluto.persist({}, value) back = pluto.persist({}, pluto.unpersist({}, out))");
    const std::string out = global("out");
    ASSERT_EQ(out.size(), expected.size()) << "case " << c;
    EXPECT_TRUE(out == expected) << "case " << c << " differs from byte "
                                 << (std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin());
    // What is read back is the same data: written again it takes as many
    // bytes.
    EXPECT_EQ(global("back").size(), out.size()) << "case " << c;
  }
}

TEST_F(PersistenceTest, RoundTripsKeepSharingCyclesMetatablesAndNaN) {
  run(R"(
    local shared = {n = 1}
    local mt = {__index = {zz = 'zz!'}}
    local t = {shared, shared, {shared}, name = 'x', [2.5] = true, [false] = 'f', deep = {{{'d'}}},
               withmt = setmetatable({}, mt), alsomt = setmetatable({}, mt), nan = 0/0, nans = {0/0, 0/0},
               bytes = 'a\0\255b', huge = math.huge, neg = -tonumber('0')}
    t.self = t
    local s = pluto.persist({}, t)
    local u = pluto.unpersist({}, s)
    local checks = {
      u.self == u, u[1] == u[2], u[3][1] == u[1], u[1].n == 1, u.name == 'x', u[2.5] == true,
      u[false] == 'f', u.deep[1][1][1] == 'd', getmetatable(u.withmt) == getmetatable(u.alsomt),
      u.withmt.zz == 'zz!', u.nan ~= u.nan, u.nans[1] ~= u.nans[1], u.nans[2] ~= u.nans[2],
      u.bytes == 'a\0\255b', u.huge == math.huge, 1 / u.neg == -math.huge, u ~= t,
    }
    r = ''
    for i, ok in ipairs(checks) do r = r .. (ok and '.' or tostring(i)) end
    -- Writing the copy again gives the same number of bytes.
    same = #pluto.persist({}, u) == #s and 'same' or 'differs')");
  EXPECT_EQ(global("r"), ".................");
  EXPECT_EQ(global("same"), "same");
}

// Numbers, booleans and strings met again are written as references; each
// must read back as the value itself, in keys and values alike, whatever
// else was read in between.
TEST_F(PersistenceTest, ValuesMetAgainReadBackAsThemselves) {
  run(R"(
    local t = {}
    for i = 1, 300 do
      t[i] = (i % 3 == 0) and 2.5 or ((i % 3 == 1) and 'word' or (i % 2 == 0))
    end
    t[2.5] = 2.5
    t[true] = false
    t.word = 'word'
    t.nested = {2.5, true, false, 'word', {2.5}}
    local u = pluto.unpersist({}, pluto.persist({}, t))
    local bad = 0
    for i = 1, 300 do if u[i] ~= t[i] then bad = bad + 1 end end
    r = table.concat({bad, tostring(u[2.5]), tostring(u[true]), u.word, tostring(u.nested[1]),
                      tostring(u.nested[2]), tostring(u.nested[3]), u.nested[4], tostring(u.nested[5][1])}, ',')
    -- A second, smaller stream read after the large one starts afresh.
    local v = pluto.unpersist({}, pluto.persist({}, {7, 7, 'x', 'x'}))
    small = table.concat({v[1], v[2], v[3], v[4]}, ','))");
  EXPECT_EQ(global("r"), "0,2.5,false,word,2.5,true,false,word,2.5");
  EXPECT_EQ(global("small"), "7,7,x,x");
}

// A __persist function may name objects in the permanents table while the
// stream is written, even when the table started out empty: values met
// after it go by their new names.
TEST_F(PersistenceTest, NamesAddedByAHookWhileWritingAreUsed) {
  run(R"(
    local perms = {}
    local function rebuild() return {} end
    local hooked = setmetatable({}, {__persist = function()
      perms[rebuild] = 'rebuild'
      perms[print] = 'print'
      return rebuild
    end})
    local s = pluto.persist(perms, {hooked, print})
    local u = pluto.unpersist({rebuild = rebuild, print = print}, s)
    r = tostring(u[2] == print))");
  EXPECT_EQ(global("r"), "true");
}

// Lua code that runs while a stream is written or read (a permanents
// metamethod, a __persist hook, a rebuilding function) may drop what was
// already met and run the collector; a value made after that must never be
// taken for one whose memory it reuses, and the collector runs as before
// once the call is over.
TEST_F(PersistenceTest, CodeRunWhileWritingOrReadingCannotAliasFreedValues) {
  run(R"(
    -- Names made afresh by an __index function, each dropped before the
    -- next is made.
    local serial = 0
    local perms = setmetatable({}, {__index = function(_, k)
      if type(k) == 'table' and k.named then
        collectgarbage() collectgarbage()
        serial = serial + 1
        return 'name' .. serial
      end
    end})
    local list = {}
    for i = 1, 40 do list[i] = {named = true} end
    local names = setmetatable({}, {__index = function(_, k) return k end})
    local u = pluto.unpersist(names, pluto.persist(perms, list))
    local distinct = {}
    for i = 1, 40 do distinct[u[i]] = true end
    local count = 0
    for _ in pairs(distinct) do count = count + 1 end
    named = tostring(count) .. ',' .. tostring(u[40])

    -- A hook that drops a table already written from the root, collects,
    -- and fills a table written later with new tables of the same size.
    function rebuild() return 'rebuilt' end
    local root = {{'first'}}
    local holder = {}
    root[2] = setmetatable({}, {__persist = function()
      root[1] = nil
      collectgarbage() collectgarbage()
      for i = 1, 200 do holder[i] = {'new'} end
      return rebuild
    end})
    root[3] = holder
    local v = pluto.unpersist({rebuild = rebuild}, pluto.persist({[rebuild] = 'rebuild'}, root))
    local aliased = 0
    for i = 1, 200 do
      if v[3][i] == v[1] or v[3][i][1] ~= 'new' then aliased = aliased + 1 end
    end
    hooked = table.concat({v[1][1], v[2], #v[3], aliased}, ',')

    -- A rebuilding function that collects while the rest is still read.
    local big = {}
    for i = 1, 300 do big[i] = {'item' .. i} end
    local function collecting() collectgarbage() collectgarbage() return {} end
    local w = pluto.unpersist({c = collecting},
        pluto.persist({[collecting] = 'c'}, {big, setmetatable({}, {__persist = function() return collecting end}), big}))
    local bad = 0
    for i = 1, 300 do if w[1][i][1] ~= 'item' .. i then bad = bad + 1 end end
    read = tostring(bad) .. ',' .. tostring(w[1] == w[3]))");
  EXPECT_EQ(global("named"), "40,name40");
  EXPECT_EQ(global("hooked"), "first,rebuilt,200,0");
  EXPECT_EQ(global("read"), "0,true");

  // The collector: running before a read runs after it, whether the read
  // succeeded or failed; stopped by the script, it stays stopped.
  run(R"(
    local s = pluto.persist({}, {1, 2, 'x'})
    local function grows()
      local before = collectgarbage('count')
      for i = 1, 20000 do local t = {i} end
      return collectgarbage('count') - before
    end
    collectgarbage('restart')
    pluto.unpersist({}, s)
    pcall(pluto.unpersist, {}, s:sub(1, 20))
    running = grows() < 400 and 'collects' or 'grows'
    collectgarbage('stop')
    pluto.unpersist({}, s)
    pcall(pluto.unpersist, {}, s:sub(1, 20))
    stopped = grows() > 400 and 'grows' or 'collects'
    collectgarbage('restart'))");
  EXPECT_EQ(global("running"), "collects");
  EXPECT_EQ(global("stopped"), "grows");
}

TEST_F(PersistenceTest, PersistHooksAndPermanentsWorkBothWays) {
  run(R"(
    function rebuild() return {rebuilt = true} end
    local perms = {[rebuild] = 'rebuild', [print] = 'print', [string] = 'string'}
    local names = {rebuild = rebuild, print = print, string = string}
    local hooked = setmetatable({old = 1}, {__persist = function(t) return rebuild end})
    local literal = setmetatable({v = 2}, {__persist = true})
    local s = pluto.persist(perms, {hooked, hooked, literal, print, string})
    local u = pluto.unpersist(names, s)
    r = table.concat({tostring(u[1].rebuilt), tostring(u[1].old), tostring(u[1] == u[2]),
                      tostring(u[3].v), tostring(getmetatable(u[3]).__persist),
                      tostring(u[4] == print), tostring(u[5] == string)}, ',')
    -- Names the reader does not know read as nil; a permanents table with
    -- an __index metamethod is consulted through it in both directions.
    local v = pluto.unpersist({}, pluto.persist(perms, {print}))
    missing = tostring(v[1])
    local viaIndex = setmetatable({}, {__index = function(_, k) return k == print and 'P' or nil end})
    local w = pluto.unpersist(setmetatable({}, {__index = function(_, k) return k == 'P' and print end}),
                              pluto.persist(viaIndex, print))
    index = tostring(w == print))");
  EXPECT_EQ(global("r"), "true,nil,true,2,true,true,true");
  EXPECT_EQ(global("missing"), "nil");
  EXPECT_EQ(global("index"), "true");
}

TEST_F(PersistenceTest, RefusesWhatItCannotCarryWithItsMessage) {
  run(R"(
    function err(...) local ok, e = pcall(pluto.persist, ...) return ok and 'ok' or e end
    local p = newproxy(true)
    local forbidden = newproxy(true) getmetatable(forbidden).__persist = false
    local co = coroutine.create(function() end)
    r = {
      err({}, print),
      err({}, function() end),
      err({}, {print}),
      err({}, co),
      err({}, io.stdout),
      err({}, p),
      err({}, forbidden),
      err({}, setmetatable({}, {__persist = false})),
      err({}, setmetatable({}, {__persist = 5})),
      err({}, setmetatable({}, {__persist = function() return 1 end})),
      err({}, setmetatable({}, {__persist = function() return function() end end})),
      err({}, setmetatable({}, {__persist = function() error('hook failed', 0) end})),
      select(2, coroutine.resume(coroutine.create(function()
        return err({}, coroutine.running()) end))),
      err(5, {}),
      err({[print] = 'ok'}, {print, function() end}),
    }
    -- The named function is fine, the Lua function is not.
  )");
  const char* expected[] = {
      "Attempt to persist a C function",
      "Attempt to persist a Lua function",
      "Attempt to persist a C function",
      "Attempt to persist a thread",
      "Type not literally persistable by default",
      "Type not literally persistable by default",
      "Metatable forbade persistence",
      "Metatable forbade persistence",
      "__persist not nil, boolean, or function",
      "__persist function did not return a function",
      "Attempt to persist a Lua function",
      "hook failed",
      "Can't persist currently running thread",
      "bad argument #1 to '?' (table expected, got number)",
      "Attempt to persist a Lua function",
  };
  for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
    lua_getglobal(L, "r");
    lua_rawgeti(L, -1, i + 1);
    const char* text = lua_tostring(L, -1);
    EXPECT_EQ(std::string(text ? text : "(nil)"), expected[i]) << "case " << i + 1;
    lua_pop(L, 2);
  }
}

TEST_F(PersistenceTest, ReaderRefusesCodeKindsAndMalformedStreams) {
  struct Case {
    Stream stream;
    const char* error;
  } cases[] = {
      {Stream().fresh(1, 2).i(0), "unpersist: type 2 not accepted at byte 8"},
      {Stream().fresh(1, 6).i(0), "unpersist: type 6 not accepted at byte 8"},
      {Stream().fresh(1, 7).i(0), "unpersist: type 7 not accepted at byte 8"},
      {Stream().fresh(1, 8).i(0), "unpersist: type 8 not accepted at byte 8"},
      {Stream().fresh(1, 9).i(0), "unpersist: type 9 not accepted at byte 8"},
      {Stream().fresh(1, 10).i(0), "unpersist: type 10 not accepted at byte 8"},
      {Stream().fresh(1, 5).i(0).nil().fresh(2, 0), "unpersist: type 0 not accepted at byte 32"},
      {Stream().fresh(1, 5).i(0).nil().fresh(2, 3).d(1).fresh(3, 6), "unpersist: type 6 not accepted at byte 52"},
      {Stream(), "unpersist: data ends early at byte 0"},
      {Stream().i(1).i(1), "unpersist: data ends early at byte 8"},
      {Stream().fresh(1, 4).i(100).s("short"), "unpersist: data ends early at byte 21"},
      {Stream().fresh(1, 4).i(-1), "unpersist: bad string length -1 at byte 12"},
      {Stream().fresh(1, 1).i(2), "unpersist: bad boolean 2 at byte 12"},
      {Stream().i(2).i(1), "unpersist: bad value marker 2 at byte 0"},
      {Stream().ref(1), "unpersist: reference 1 names no value read at byte 0"},
      {Stream().ref(-3), "unpersist: reference -3 names no value read at byte 0"},
      {Stream().fresh(2, 1).i(0), "unpersist: new value numbered 2, not 1 at byte 0"},
      {Stream().fresh(1, 5).i(0).nil().fresh(2, 3).d(1).fresh(1, 3).d(1).nil(),
       "unpersist: new value numbered 1, not 3 at byte 44"},
      {Stream().fresh(1, 5).i(2), "unpersist: bad table form 2 at byte 12"},
      {Stream().fresh(1, 5).i(0).nil().fresh(2, 3).d(std::numeric_limits<double>::quiet_NaN()).fresh(3, 1).i(1).nil(),
       "unpersist: bad table key (number) at byte 24"},
      {Stream().fresh(1, 1).i(1).nil(), "unpersist: 8 bytes left after the value at byte 16"},
      // The rebuilding function is called: a name that is not callable fails
      // as a call does.
      {Stream().fresh(1, 5).i(1).fresh(2, 3).d(5), "attempt to call a number value"},
  };
  for (auto& c : cases) EXPECT_EQ(readError(c.stream.bytes), c.error) << hex(c.stream.bytes);

  // Arguments: the data must be a string, the permanents a table.
  run(R"(
    local _, a = pcall(pluto.unpersist, {}, {})
    local _, b = pcall(pluto.unpersist, 5, 'x')
    r = a .. '|' .. b)");
  EXPECT_EQ(global("r"),
            "bad argument #2 to '?' (string expected, got table)|bad argument #1 to '?' (table expected, got number)");
}

TEST_F(PersistenceTest, ALinkedListOfHundredsOfNodesRoundTrips) {
  run(R"(
    local list
    for i = 1, 250 do list = {value = i, next = list} end
    local back = pluto.unpersist({}, pluto.persist({}, list))
    local n, sum = 0, 0
    while back do n, sum, back = n + 1, sum + back.value, back.next end
    r = n .. ',' .. sum)");
  EXPECT_EQ(global("r"), "250,31375");
}

// Runs the chunk on a thread whose stack holds a few hundred kilobytes:
// deep nesting must cost heap memory only.
int runOnASmallStack(lua_State* L, const std::string& chunk) {
  struct Job {
    lua_State* L;
    const char* chunk;
    int status = -1;
  } job{L, chunk.c_str()};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        j->status = luaL_dostring(j->L, j->chunk);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (made != 0) return -1;
  pthread_join(thread, nullptr);
  return job.status;
}

TEST_F(PersistenceTest, NestingReachesTheSameBoundBothWaysOnASmallStack) {
  // A hundred thousand levels: a list far longer than any game keeps.
  constexpr int kDeepest = 100000;
  const std::string depth = std::to_string(kDeepest);
  const int status = runOnASmallStack(L, "local depth = " + depth + R"(
    -- Tables nested as values, as keys and as metatables.
    local inner = {
      value = function(t) return t.x end,
      key = function(t) return (next(t)) end,
      metatable = function(t) return getmetatable(t) end,
    }
    local function nested(n, how)
      local t = {}
      for i = 2, n do
        if how == 'value' then t = {x = t} elseif how == 'key' then t = {[t] = true} else t = setmetatable({}, t) end
      end
      return t
    end
    local results = {}
    for _, how in ipairs({'value', 'key', 'metatable'}) do
      local s = pluto.persist({}, nested(depth, how))
      local back, levels = pluto.unpersist({}, s), 0
      while back do levels, back = levels + 1, inner[how](back) end
      results[#results + 1] = how .. ':' .. levels
      if how == 'value' then written = s end
    end
    local _, deeper = pcall(pluto.persist, {}, nested(depth + 1, 'value'))
    r = table.concat(results, '|') .. '|' .. deeper)");
  ASSERT_EQ(status, 0) << (status == LUA_ERRRUN || status == LUA_ERRMEM ? lua_tostring(L, -1) : "");
  const std::string deeper = "persist: nesting deeper than " + depth + " levels";
  EXPECT_EQ(global("r"), "value:" + depth + "|key:" + depth + "|metatable:" + depth + "|" + deeper);

  // The same chains made by hand: each table is the value of key "x" in
  // its parent; the first "x" is a string, the others refer to it.
  auto chain = [](int levels) {
    Stream s;
    int next = 1;
    for (int level = 1; level <= levels; ++level) {
      s.fresh(next++, 5).i(0).nil();
      if (level == levels) break;
      if (level == 1) {
        s.fresh(next++, 4).i(1).s("x");
      } else {
        s.ref(2);
      }
    }
    for (int level = 1; level <= levels; ++level) s.nil();
    return s.bytes;
  };
  // (read back above, on the small stack)
  EXPECT_TRUE(chain(kDeepest) == global("written")) << "the writer's bytes";
  // A damaged stream cannot go deeper: the type code of the table one
  // level too deep (the first level takes 41 bytes, every further one 32,
  // and the type follows the first two ints).
  EXPECT_EQ(readError(chain(kDeepest + 1)),
            "unpersist: nesting deeper than " + depth + " levels at byte " +
                std::to_string(41 + int64_t{kDeepest - 1} * 32 + 8));
}

TEST_F(PersistenceTest, CodeRunDeepDownKeepsTheValuesWaitingAboveIt) {
  // Each table's one value waits while its key, the next table down, is
  // written. At the bottom a hook empties every table on the way, collects
  // and fills memory with new tables; reading, the rebuilding function
  // collects again while every level above waits for its value.
  run(R"(
    local n = 3000
    function rebuild()
      collectgarbage() collectgarbage()
      local fill = {}
      for i = 1, 2 * n do fill[i] = {'new'} end
      return 'rebuilt'
    end
    local tables = {}
    local bottom = setmetatable({}, {__persist = function()
      for i = 1, n do tables[i][(next(tables[i]))] = nil end
      collectgarbage() collectgarbage()
      kept = {}
      for i = 1, 3 * n do kept[i] = {'new'} end
      return rebuild
    end})
    local key = bottom
    for i = n, 1, -1 do
      tables[i] = {[key] = {'v' .. i}}
      key = tables[i]
    end
    local t = pluto.unpersist({rebuild = rebuild}, pluto.persist({[rebuild] = 'rebuild'}, tables[1]))
    local bad = 0
    for i = 1, n do
      local k, v = next(t)
      if type(v) ~= 'table' or v[1] ~= 'v' .. i then bad = bad + 1 end
      t = k
    end
    r = bad .. ',' .. tostring(t))");
  EXPECT_EQ(global("r"), "0,rebuilt");
}

TEST_F(PersistenceTest, EveryPrefixAndEverySingleByteChangeFailsCleanly) {
  run(R"(
    function rebuild() return {} end
    local shared = {1, 2, 'three'}
    local t = {shared, shared, name = 'stream', flag = true, n = -1.25, nested = {{shared}},
               hooked = setmetatable({}, {__persist = function() return rebuild end}),
               mt = setmetatable({}, {__persist = true}), p = print}
    t.self = t
    perms = {[rebuild] = 'rebuild', [print] = 'print'}
    names = {rebuild = rebuild, print = print}
    stream = pluto.persist(perms, t)
    collectgarbage() collectgarbage()
    before = collectgarbage('count')
    local prefixFailures, changed, read, failed = 0, 0, 0, 0
    for n = 0, #stream - 1 do
      if not pcall(pluto.unpersist, names, stream:sub(1, n)) then prefixFailures = prefixFailures + 1 end
    end
    for i = 1, #stream do
      for _, b in ipairs({0, 1, 2, 5, 0x65, 0x7f, 0x80, 0xff}) do
        local c = stream:sub(1, i - 1) .. string.char(b) .. stream:sub(i + 1)
        if c ~= stream then
          changed = changed + 1
          if pcall(pluto.unpersist, names, c) then read = read + 1 else failed = failed + 1 end
        end
      end
    end
    r = table.concat({prefixFailures == #stream and 'prefixes' or tostring(prefixFailures),
                      tostring(read + failed == changed), tostring(failed > 0), tostring(read > 0)}, ',')
    collectgarbage() collectgarbage()
    after = collectgarbage('count'))");
  EXPECT_EQ(global("r"), "prefixes,true,true,true");
  // Everything a failed read built is garbage once it has failed.
  EXPECT_LT(std::stod(global("after")), std::stod(global("before")) + 4.0);
}

// Memory running out anywhere while writing a value whose hook runs Lua
// code (the values met so far are then anchored, with the collector held)
// fails that call only: the collector runs again afterwards.
TEST(PersistenceOutOfMemory, AFailedWriteNeverLeavesTheCollectorStopped) {
  struct Budget {
    size_t used = 0;
    size_t limit = SIZE_MAX;
  } budget;
  const lua_Alloc allocate = [](void* ud, void* p, size_t oldSize, size_t newSize) -> void* {
    auto* b = static_cast<Budget*>(ud);
    if (newSize == 0) {
      std::free(p);
      b->used -= oldSize;
      return nullptr;
    }
    if (newSize > oldSize && b->used + (newSize - oldSize) > b->limit) return nullptr;
    void* q = std::realloc(p, newSize);
    if (q != nullptr) b->used += newSize - oldSize;
    return q;
  };
  lua_State* L = lua_newstate(allocate, &budget);
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  lua_pushcfunction(L, openPersistence);
  lua_call(L, 0, 0);
  ASSERT_EQ(luaL_dostring(L, R"(
    local t = {}
    for i = 1, 2000 do t[i] = {tostring(i), i} end
    t.hooked = setmetatable({}, {__persist = function() return function() return {} end end})
    value = t)"), 0);
  int failures = 0;
  for (size_t room = 0; room < 400000; room += 2048) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_getglobal(L, "pluto");
    lua_getfield(L, -1, "persist");
    lua_newtable(L);
    lua_getglobal(L, "value");
    budget.limit = budget.used + room;
    const int status = lua_pcall(L, 2, 1, 0);
    budget.limit = SIZE_MAX;
    lua_settop(L, 0);
    if (status != 0) ++failures;
    ASSERT_NE(G(L)->GCthreshold, MAX_LUMEM) << "with " << room << " bytes to spare";
  }
  EXPECT_GT(failures, 0);
  lua_close(L);
}

}  // namespace
