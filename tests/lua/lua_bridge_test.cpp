// The Lua bridge: chunks, calls by dotted name, the tag filter and the error
// message, with every kind of error value Lua code can raise.
#include "lua/lua.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/script_block.h"
#include "interpreter/orvenda.h"
#include "lauxlib.h"

namespace {

class LuaBridgeTest : public ::testing::Test {
 protected:
  // Reads a global through lua_tostring, so numbers come back as their text and any value that is
  // neither string nor number reads as "(nil)". It pops what it pushed, which the later lua_gettop
  // checks for an empty stack rely on.
  std::string global(const std::string& name) {
    lua_State* L = lua.getState();
    lua_getglobal(L, name.c_str());
    const char* text = lua_tostring(L, -1);
    std::string out = text ? text : "(nil)";
    lua_pop(L, 1);
    return out;
  }
  // doString returns false on success, so this asserts the chunk ran and shows the bridge's
  // message when it did not.
  void run(const std::string& chunk) { ASSERT_FALSE(lua.doString(chunk)) << lua.getErrorMessage(); }

  // Built with a null engine; gtest makes a new fixture for each test, so no state carries between
  // tests.
  CLua lua{nullptr};
};

TEST_F(LuaBridgeTest, OpensTheStandardLibrariesAndTheEngineClass) {
  run("r = table.concat({string.upper('a'), tostring(math.floor(2.5)), type(io.write), type(os.time),"
      " type(debug.traceback), type(package.loaded), type(CLua)}, ',')");
  // math.floor(2.5) prints as "2" because Lua 5.1 writes integral numbers without a fraction.
  EXPECT_EQ(global("r"), "A,2,function,function,function,table,table");
  // The class makes objects that reach no engine; their methods do nothing.
  run("local o = CLua(1) o:setTagFilter({}) o:debug('x') r = type(o)");
  EXPECT_EQ(global("r"), "userdata");
}

TEST_F(LuaBridgeTest, ChunkErrorsOfEveryKindBecomeTheErrorMessage) {
  struct Case {
    const char* chunk;
    const char* message;
  } cases[] = {
      {"x = ", "[string \"x = \"]:1: unexpected symbol near '<eof>'"},
      {"error('plain', 0)", "plain"},
      {"error(42)", "[string \"error(42)\"]:1: 42"},
      {"error(4.5, 0)", "4.5"},
      {"error({})", "table"},
      {"error(nil)", "nil"},
      {"error(true)", "boolean"},
      {"error(setmetatable({}, {__tostring = function() error('again') end}))", "table"},
      {"error(function() end)", "function"},
  };
  // Each chunk must fail. Numbers are reported as their text and every other value by its type
  // name, so a __tostring that raises again still gives "table".
  for (const auto& c : cases) {
    EXPECT_TRUE(lua.doString(c.chunk)) << c.chunk;
    EXPECT_EQ(lua.getErrorMessage(), c.message) << c.chunk;
    // The stack is left as it was found.
    EXPECT_EQ(lua_gettop(lua.getState()), 0) << c.chunk;
  }
  // A later success does not clear the message, so the last failure's text, "function", is still
  // there.
  EXPECT_FALSE(lua.doString("x = 1"));
  // The message stays until the next failure.
  EXPECT_EQ(lua.getErrorMessage(), "function");
}

TEST_F(LuaBridgeTest, CallsFunctionsByDottedNameWithTheEngineObjectFirst) {
  run(R"(
    function top(engine, args) got = type(engine) .. (args and (',' .. args.a .. args.b) or ',none') end
    ui = { menu = { open = function(engine, args) got = 'menu ' .. args.x end, notfn = 5 }, num = 3 }
    bad = setmetatable({}, {__index = function() error('index failed') end})
    fails = function() error({}) end)");
  EXPECT_FALSE(lua.callFunction("top", {}));
  EXPECT_EQ(global("got"), "userdata,none");
  // With no pairs the function gets no args table, as the ",none" result shows; given pairs, it
  // gets them as string fields.
  EXPECT_FALSE(lua.callFunction("top", {{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(global("got"), "userdata,12");
  EXPECT_FALSE(lua.callFunction("ui.menu.open", {{"x", "y"}}));
  EXPECT_EQ(global("got"), "menu y");

  // Each name misses at some step: an unknown global, a non-table partway along the path, a leaf
  // that is not a function, an empty name or an empty segment. The message is cleared first so a
  // stale value cannot pass the check.
  for (const char* missing : {"nothing", "a.b", "ui.num.x", "ui.menu.notfn", "ui.menu", "", "ui..open", "ui.menu."}) {
    lua.setErrorMessage("");
    EXPECT_TRUE(lua.callFunction(missing, {})) << missing;
    EXPECT_EQ(lua.getErrorMessage(), CLua::kFunctionNotFound) << missing;
  }
  // An error raised by an __index lookup along the path is reported with its own text, not as not
  // found.
  EXPECT_TRUE(lua.callFunction("bad.x", {}));
  EXPECT_NE(lua.getErrorMessage().find("index failed"), std::string::npos);
  EXPECT_TRUE(lua.callHandler("fails"));
  EXPECT_EQ(lua.getErrorMessage(), "table");
  EXPECT_EQ(lua_gettop(lua.getState()), 0);
}

TEST_F(LuaBridgeTest, TagFilterAnswersWithANumberOrNothing) {
  run(R"(
    function install(engine, args)
      engine:setTagFilter({
        one = function(e, a) got = a.k return 1 end,
        zero = function() return 0 end,
        half = function() return 0.4 end,
        big = function() return 1e300 end,
        nan = function() return 0/0 end,
        text = function() return "1" end,
        none = function() end,
        fails = function() error({}) end,
        notfn = 3,
      })
    end
    function clear(engine) engine:setTagFilter(nil) end)");
  // The block is the tag "one" with attribute k=v; the "one" filter copies a.k into got, which is
  // checked after the loop.
  CScriptBlock block("one", "k", "v");
  // Starting from -5 proves that every call writes result, including the 0 it gives when no filter
  // is installed.
  int32_t result = -5;
  // No filter installed yet.
  EXPECT_FALSE(lua.callTagFilter(block, result));
  EXPECT_EQ(result, 0);
  ASSERT_FALSE(lua.callFunction("install", {}));

  struct Case {
    const char* tag;
    bool error;
    int32_t result;
  } cases[] = {
      {"one", false, 1},  {"zero", false, 0}, {"half", false, 0},  {"big", false, INT32_MAX}, {"nan", false, 0},
      {"text", false, 0}, {"none", false, 0}, {"fails", true, 0},  {"notfn", false, 0},       {"missing", false, 0},
  };
  // Non-integral numbers truncate (0.4 gives 0), 1e300 clamps to INT32_MAX, and NaN, a string, no
  // return, a non-function entry or an absent tag all give 0. Only the raising filter reports an
  // error.
  for (const auto& c : cases) {
    block.name = c.tag;
    result = -5;
    EXPECT_EQ(lua.callTagFilter(block, result), c.error) << c.tag;
    EXPECT_EQ(result, c.result) << c.tag;
  }
  EXPECT_EQ(lua.getErrorMessage(), "table");
  block.name = "one";
  EXPECT_FALSE(lua.callTagFilter(block, result));
  EXPECT_EQ(global("got"), "v");
  ASSERT_FALSE(lua.callFunction("clear", {}));
  // Once the filter is set to nil, calls behave as they did before any install.
  EXPECT_FALSE(lua.callTagFilter(block, result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lua_gettop(lua.getState()), 0);
}

TEST(LuaEngineMethods, DebugWritesLevelZeroAndBadArgumentsOnlySetTheMessage) {
  COrvenda orvenda;
  // debugMode 2 with debugLevel 0 lets engine:debug write to debugChannelText, prefixed "Lua: "
  // and ended with a newline. The "%s" is passed through unformatted.
  orvenda.debugMode = 2;
  orvenda.debugLevel = 0;
  CLua& lua = *orvenda.lua;
  ASSERT_FALSE(lua.doString(R"(
    function say(engine) engine:debug('hello %s') end
    function wrong(engine) engine:debug({}) engine:setEventHandler(5) end
    function handlers(engine) engine:setEventHandler({onEnterFrame = 'f', onClickWaitOut = 'g',
      onDebugSkipOut = 'h', unknown = 'x', onLoad = 'l'}) end)"));
  EXPECT_FALSE(lua.callHandler("say"));
  EXPECT_EQ(orvenda.debugChannelText, "Lua: hello %s\n");
  EXPECT_FALSE(lua.callHandler("wrong"));
  EXPECT_EQ(lua.getErrorMessage(), "setEventHandlerの引数が不正です");
  EXPECT_FALSE(lua.callHandler("handlers"));
  // Known names fill fixed slots: f in slot 0, g in 2, l in 4 and h in 5. The unknown key is
  // ignored, and slots 1 and 3 stay empty.
  EXPECT_EQ(orvenda.luaHandlers, (std::array<std::string, 6>{"f", "", "g", "", "l", "h"}));
}

}  // namespace
