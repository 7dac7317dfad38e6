// The engine object's methods driven from Lua on a running game: what each
// returns, what it changes, and the text a bad argument leaves.
#include <SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/pack_file.h"
#include "interpreter/orvenda_input.h"
#include "lua/lua.h"
#include "lua_test_support.h"
#include "shell/orvenda_touch.h"
#include "support/pack_writer.h"
#include "support/scenario_harness.h"

namespace {

// Defines two Lua helpers for every test. `show` sorts keys by their text so the result does not
// depend on `pairs` order. `count` uses `select('#')`, which counts trailing nils, so a method
// that returns nil is told apart from one that returns nothing.
const char kShow[] = R"(
  -- A value as text, tables with their keys sorted.
  function show(v)
    if type(v) ~= 'table' then return tostring(v) end
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
    return '{' .. table.concat(parts, ',') .. '}'
  end
  function count(...) return select('#', ...) end
)";

// Boots `main.iet` and runs one frame, so each test starts with the caret waiting at the first
// `[wait]`. The tests then drive the engine object through the borrowed `lua` state.
class LuaApiTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    ScenarioHarness::SetUp();
    rootPackPath() = game / "root.pfs";
    // `packed.bin` is built with an explicit length of 3 so the embedded NUL survives. A C-string
    // constructor would stop after 'p'. The file test expects bytes "3:0:255".
    game.write("root.pfs", pack_writer::buildPack({{"packed.lua", "fromPack = (fromPack or 0) + 1"},
                                                   {"packed.bin", std::string("p\0\xff", 3)}}));
    // The `*second` label sits between the first and second waits, and the skip test resolves it.
    // `other.iet` is written but not loaded, and the status test relies on `findScript(other)`
    // being null at first.
    main = script("main.iet", "[wait time=1]\n*second\n[wait time=2]\n[wait time=3]\n[stop]\n");
    other = script("other.iet", "[wait time=4]\n[stop]\n");
    ASSERT_FALSE(boot(main));
    // After this frame `status()` is WAIT, which the tests compare against.
    frame();  // the first [wait]
    // A borrowed pointer, owned by `orvenda->lua`, so it is valid only while `orvenda` lives.
    lua = orvenda->lua.get();
    runLua(*lua, kShow);
  }

  // Runs `body` as a function of the engine object `e`; returns the global
  // `out` as text.
  std::string call(const std::string& body) {
    // Each call clears `out` and redefines the global `case`. A body that never sets `out`
    // therefore reads as nil, not as the previous result.
    runLua(*lua, "out = nil\nfunction case(e)\n" + body + "\nend");
    // `callHandler` returns true on failure. Method errors tested here only set the error message,
    // so this expectation still holds for them.
    EXPECT_FALSE(lua->callHandler("case")) << body << ": " << lua->getErrorMessage();
    return luaGlobalText(*lua, "out");
  }
  // The error message a call leaves (cleared before).
  std::string errorOf(const std::string& body) {
    // Clears the message first, so text left by an earlier call is not taken for this one's.
    lua->setErrorMessage("");
    call(body);
    return lua->getErrorMessage();
  }
  // The index of the first block of the main script with a source line.
  int32_t blockOfLine(int32_t line) {
    // Returns the first block whose source line matches, or -1 when none does. It assumes `main`
    // is loaded, which boot ensures.
    const COrvenda::ScriptBlocks* blocks = orvenda->findScript(main);
    for (size_t i = 0; i < blocks->size(); ++i) {
      if ((*blocks)[i].line == line) return static_cast<int32_t>(i);
    }
    return -1;
  }

  std::string main;
  std::string other;
  CLua* lua = nullptr;
};

TEST_F(LuaApiTest, BadArgumentsSetTheMethodsTextAndAnswerNilOrAnEmptyTable) {
  struct Case {
    const char* call;
    const char* error;
    const char* result;
  } cases[] = {
      {"e:include(5)", "includeの引数が不正です", "0"},
      {"e:debug({})", "debugの引数が不正です", "0"},
      {"e:debugSkip(5)", "debugSkipの引数が不正です", "0"},
      {"e:file(5)", "fileの引数が不正です", "0"},
      {"e:tag(5)", "tagの引数が不正です", "0"},
      {"e:enqueueTag(true)", "tagの引数が不正です", "0"},
      {"e:var({})", "varの引数が不正です", "1 nil"},
      {"e:setScriptStatus('1')", "setScriptStatusの引数が不正です", "0"},
      {"e:setScriptStack(5)", "setScriptStackの引数が不正です", "0"},
      {"e:getScriptBlock(5)", "getScriptBlockの引数が不正です", "1 {}"},
      {"e:setEventHandler(5)", "setEventHandlerの引数が不正です", "0"},
      {"e:isPush('13')", "isPushの引数が不正です", "1 nil"},
      {"e:isDown(nil)", "isDownの引数が不正です", "1 nil"},
      {"e:isDownEdge({})", "isDownEdgeの引数が不正です", "1 nil"},
      {"e:isUpEdge(true)", "isUpEdgeの引数が不正です", "1 nil"},
      {"e:isDecide()", "isDecideの引数が不正です", "1 nil"},
      {"e:overrideKey(5)", "overrideKeyの引数が不正です", "0"},
      {"e:overrideKey{key = 300, status = 2}", "emulateKeyEventの引数が不正です", "0"},
      {"e:overrideKey{key = -2, status = 2}", "emulateKeyEventの引数が不正です", "0"},
      // Well-formed arguments that name nothing.
      {"e:getScriptBlock{file = main, index = -1}",
       "getScriptBlockの引数が不正です。指定されたブロックは見つかりません", "1 {}"},
      {"e:getScriptBlock{file = 'nowhere.iet'}", "getScriptBlockの引数が不正です。指定されたブロックは見つかりません",
       "1 {}"},
      {"e:file('missing.bin')", "指定されたファイルが見つかりません", "1 nil"},
      {"e:include('missing.lua')", "includeで対象のファイルが見つかりません", "0"},
      {"e:debugSkip{label = 'nowhere'}",
       "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください", "0"},
      {"e:debugSkip{index = -1, line = 999}",
       "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください", "0"},
      {"e:setScriptStack{file = 'missing.iet', index = 1}", "setScriptStackの引数が不正です", "0"},
      // An argument whose reading raises: the error becomes the message,
      // the method returns nothing and the script goes on.
      {"e:debugSkip(setmetatable({}, {__index = function() error('boom', 0) end}))", "boom", "0"},
  };
  // Exposes the script's name to Lua as the global `main`, so cases can write `file = main`.
  runLua(*lua, "main = '" + main + "'");
  for (const auto& c : cases) {
    // A result of nil counts as one value: select('#') tells it apart.
    std::string body = std::string("out = (function(...) local n = count(...) return n == 0 and '0' or n .. ' ' .. show((...)) end)(") +
           c.call + ")";
    // The wrapper writes "0" for no results, otherwise the count and the first value. For example,
    // `e:var({})` returns one nil, which gives "1 nil".
    EXPECT_EQ(errorOf(body), c.error) << c.call;
    EXPECT_EQ(luaGlobalText(*lua, "out"), c.result) << c.call;
  }
  // Nothing above moved the script.
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(orvenda->runToIndex, 0);
}

// `CLua(1)` builds an engine object inside Lua, bound to no engine. Each of the 25 methods is
// called twice, once with a bad argument and once with a table. Every call must return nothing,
// write no message, queue no tag and keep the status at WAIT.
TEST_F(LuaApiTest, AnObjectMadeFromLuaReachesNoEngine) {
  runLua(*lua, R"(
    names = {'include', 'debug', 'debugSkip', 'now', 'random', 'file', 'tag', 'enqueueTag', 'var',
             'setTagFilter', 'getScriptStatus', 'setScriptStatus', 'getScriptStack', 'setScriptStack',
             'getScriptBlock', 'setEventHandler', 'isPush', 'isDown', 'isDownEdge', 'isUpEdge', 'isDecide',
             'getMousePoint', 'getTouchCount', 'getTouchPoint', 'overrideKey'})");
  // A non-empty sentinel, so that any write by the methods, even an empty one, would show.
  lua->setErrorMessage("unchanged");
  EXPECT_EQ(call(R"(
    local o = CLua(1)
    local results = {}
    for _, name in ipairs(names) do
      results[#results + 1] = count(o[name](o, 5)) + count(o[name](o, {'stop'}))
    end
    out = #names .. ':' .. table.concat(results))"),
            "25:0000000000000000000000000");
  EXPECT_EQ(lua->getErrorMessage(), "unchanged");
  EXPECT_TRUE(orvenda->caret.injected.empty());
  EXPECT_EQ(status(), COrvenda::WAIT);
}

TEST_F(LuaApiTest, TagDescriptionsBecomeBlocksOfLineMinusOne) {
  // Numbers are floored: 1.9 becomes 1 and -0.5 becomes -1. 16777217 comes back as 16777216.
  // ±1e300 clamp to the int32 bounds and NaN becomes 0. Non-string keys, booleans and tables are
  // dropped. A table without a name at index 1 gives an empty name.
  call(R"(
    e:enqueueTag{'wait', time = 1.9}
    e:enqueueTag{time = 3}
    e:enqueueTag('stop')
    e:enqueueTag{'x', a = 2.9, b = -0.5, c = 16777217, d = 1e300, f = -1e300, g = 0/0, h = 'text',
                 [5] = 'ignored', [true] = 1, i = true, j = {}}
  )");
  const auto& queued = orvenda->caret.injected;
  ASSERT_EQ(queued.size(), 4u);
  EXPECT_EQ(queued[0].name, "wait");
  EXPECT_EQ(queued[0].attributes, (CAttributeMap{{"time", "1"}}));
  EXPECT_EQ(queued[1].name, "");
  EXPECT_EQ(queued[1].attributes, (CAttributeMap{{"time", "3"}}));
  EXPECT_EQ(queued[2].name, "stop");
  EXPECT_TRUE(queued[2].attributes.empty());
  EXPECT_EQ(queued[3].attributes, (CAttributeMap{{"a", "2"},
                                                 {"b", "-1"},
                                                 {"c", "16777216"},
                                                 {"d", "2147483647"},
                                                 {"f", "-2147483648"},
                                                 {"g", "0"},
                                                 {"h", "text"}}));
  // Line -1 marks every block that came from Lua rather than from a script file.
  for (const CScriptBlock& block : queued) EXPECT_EQ(block.line, -1);

  // A tag from Lua runs at once, past the tag filter.
  runLua(*lua, "function install(e) e:setTagFilter({wait = function() filtered = true return 1 end}) end");
  ASSERT_FALSE(lua->callHandler("install"));
  takeLog();
  call("e:tag{'wait', time = 50.5}");
  EXPECT_EQ(luaGlobalText(*lua, "filtered"), "(nil)");
  // 50.5 is floored to 50 and added to the current clock.
  EXPECT_EQ(orvenda->caret.waitUntil, static_cast<int32_t>(now) + 50);
  EXPECT_EQ(takeTrace(), (std::vector<std::string>{"wait time=\"50\""}));
}

TEST_F(LuaApiTest, ClockRandomFilesAndExpressions) {
  // Only the low 31 bits are returned: 0x80000010 gives 16, and 0xFFFFFFFF gives 2147483647.
  now = 0x80000010u;
  EXPECT_EQ(call("out = e:now()"), "16");
  now = 0xFFFFFFFFu;
  EXPECT_EQ(call("out = e:now()"), "2147483647");
  // 200 draws, each an integer within 0 to 65535.
  EXPECT_EQ(call(R"(
    local ok = true
    for i = 1, 200 do
      local r = e:random()
      ok = ok and r >= 0 and r <= 65535 and r == math.floor(r)
    end
    out = tostring(ok))"),
            "true");
  // A loose file named by full path. Byte 3 is 0x80, which checks that bytes above 0x7F come back
  // unchanged.
  game.write("loose.bin", std::string("l\0\x80", 3));
  EXPECT_EQ(call("local s = e:file('" + game / "loose.bin" + "') out = #s .. ':' .. s:byte(3)"), "3:128");
  // A bare name is found in the root pack set up in `SetUp`.
  EXPECT_EQ(call("local s = e:file('packed.bin') out = #s .. ':' .. s:byte(2) .. ':' .. s:byte(3)"), "3:0:255");
  orvenda->variables->setInt("x", 4);
  // The argument is evaluated as an expression: with x = 4, `x * 10 + 2` gives 42.
  EXPECT_EQ(call("out = e:var('x * 10 + 2')"), "42");
  EXPECT_EQ(call("out = '[' .. e:var('') .. ']'"), "[]");
}

TEST_F(LuaApiTest, StatusAndScriptPosition) {
  EXPECT_EQ(call("out = e:getScriptStatus()"), std::to_string(COrvenda::WAIT));
  // Any number, without the status machine's side effects.
  call("e:setScriptStatus(12.5)");
  // 12.5 is truncated to 12. `previousStatus` staying WAIT shows that the status was written
  // directly, without going through the status machine.
  EXPECT_EQ(orvenda->caret.status, 12);
  EXPECT_EQ(orvenda->caret.previousStatus, COrvenda::WAIT);
  // Out-of-range numbers clamp, so 1e10 gives INT32_MAX.
  call("e:setScriptStatus(1e10)");
  EXPECT_EQ(orvenda->caret.status, INT32_MAX);
  orvenda->caret.status = COrvenda::WAIT;

  const int32_t index = orvenda->caret.index;
  // Key 0 is the bottom of the stack; the current caret comes last.
  EXPECT_EQ(call("out = show(e:getScriptStack())"), "{0={file=" + main + ",index=" + std::to_string(index) + "}}");
  orvenda->callStack.push_back(COrvenda::CCaret("caller.iet", 7));
  EXPECT_EQ(call("out = show(e:getScriptStack())"),
            "{0={file=caller.iet,index=7},1={file=" + main + ",index=" + std::to_string(index) + "}}");
  orvenda->callStack.clear();

  // A file that is not loaded yet is loaded first.
  ASSERT_EQ(orvenda->findScript(other), nullptr);
  lua->setErrorMessage("");
  // The file is loaded on demand and the caret moves to block 1.
  call("e:setScriptStack{file = '" + other + "', index = 1}");
  EXPECT_EQ(lua->getErrorMessage(), "");
  EXPECT_NE(orvenda->findScript(other), nullptr);
  EXPECT_EQ(orvenda->caret.file, other);
  EXPECT_EQ(orvenda->caret.index, 1);
  // A non-string file is ignored, so only the index changes.
  call("e:setScriptStack{index = 0, file = 5}");
  EXPECT_EQ(orvenda->caret.file, other);
  EXPECT_EQ(orvenda->caret.index, 0);
  // The moved caret runs the other file.
  orvenda->caret.status = COrvenda::RUN;
  takeLog();
  frame();
  EXPECT_EQ(takeTrace(), (std::vector<std::string>{"(1): wait time=\"4\""}));

  EXPECT_EQ(call("out = show(e:getScriptBlock{file = '" + main + "', index = 0})"),
            "{command=wait,line=1,parameter={time=1}}");
}

TEST_F(LuaApiTest, DebugSkipTakesAnIndexThenALineThenALabel) {
  // The block index the `*second` label points to.
  const int32_t second = orvenda->labels[main].at("second");
  const int32_t line4 = blockOfLine(4);
  ASSERT_GT(line4, 0);
  struct Case {
    const char* argument;
    int32_t target;
  } cases[] = {
      {"{index = 3, line = 4, label = 'second'}", 3},
      {"{index = 2.5}", 2},
      {"{index = -1, line = 4}", line4},
      {"{line = 4, label = 'second'}", line4},
      {"{line = 999, label = 'second'}", second},
      {"{label = 'second'}", second},
      {"{index = '3', label = 'second'}", second},
      // Index 0 is no skip: every position is past block 0.
      {"{index = 0}", 0},
  };
  for (const auto& c : cases) {
    // -7 is a sentinel, so each case's write, including a target of 0, is visible.
    orvenda->runToIndex = -7;
    lua->setErrorMessage("");
    call(std::string("e:debugSkip") + c.argument);
    EXPECT_EQ(orvenda->runToIndex, c.target) << c.argument;
    EXPECT_EQ(lua->getErrorMessage(), "") << c.argument;
  }
}

TEST_F(LuaApiTest, KeysRoundToTheNearestAndOverridesLastUntilThePoll) {
  // Keys 12 and 14 forced pushed, 13 not: the argument's rounding decides.
  call("e:overrideKey{key = 12, status = 2} e:overrideKey{key = 14.4, status = 2}");
  EXPECT_EQ(call(R"(out = table.concat({tostring(e:isPush(12.5)), tostring(e:isPush(13.5)), tostring(e:isPush(13)),
                                         tostring(e:isPush(12.6)), tostring(e:isPush(11.5)), tostring(e:isDown(12))}, ','))"),
            "true,true,false,false,true,false");
  // Every code, joystick included, until the next poll.
  call("e:overrideKey{status = 2 + 8}");
  EXPECT_EQ(call(R"(
    local all = true
    for code = 0, 319 do all = all and e:isPush(code) and e:isDownEdge(code) and not e:isDown(code) end
    out = tostring(all) .. ',' .. tostring(e:isPush(320)))"),
            "true,false");
  // Status -1 clears key 65 only. Key 66 keeps the override from the previous call until the next
  // poll.
  call("e:overrideKey{key = 65, status = -1}");
  EXPECT_EQ(call("out = tostring(e:isPush(65)) .. tostring(e:isPush(66))"), "falsetrue");
  // The poll in this frame drops every remaining override.
  frame();
  EXPECT_EQ(call("out = tostring(e:isPush(66))"), "false");

  // The real keyboard and mouse.
  press(SDL_SCANCODE_A);
  devices->cursorX = 30;
  devices->cursorY = 40;
  frame();
  EXPECT_EQ(call("out = tostring(e:isDown(65)) .. tostring(e:isDownEdge(65)) .. tostring(e:isUpEdge(65))"),
            "truetruefalse");
  EXPECT_EQ(call("out = show(e:getMousePoint())"), "{x=30,y=40}");
  release(SDL_SCANCODE_A);
  frame();
  EXPECT_EQ(call("out = tostring(e:isDown(65)) .. tostring(e:isUpEdge(65))"), "falsetrue");
}

TEST_F(LuaApiTest, TouchPointsInGameCoordinates) {
  // With no touches the count is 0 and the table is empty.
  EXPECT_EQ(call("out = e:getTouchCount() .. show(e:getTouchPoint())"), "0{}");
  // The scale and offset set here convert the raw touch points in the expectation below.
  orvenda->input->setScale(2.0f);
  orvenda->input->setOffset(10.5f, 0.0f);
  orvenda->touch->onTouchDown(3, CPoint(20, 7), static_cast<int>(now));
  orvenda->touch->onTouchDown(9, CPoint(10, 0), static_cast<int>(now));
  // x: (20 - 10.5) * 2 + 0.5 = 19.5 -> 19; (10 - 10.5) * 2 + 0.5 = -0.5 -> -1.
  EXPECT_EQ(call("out = e:getTouchCount() .. show(e:getTouchPoint())"), "2{3={x=19,y=14},9={x=-1,y=0}}");
}

TEST_F(LuaApiTest, IncludeRunsALooseThenAPackedFileOnceEach) {
  game.write("loose.lua", "fromLoose = (fromLoose or 0) + 1");
  game.write("half.lua", "engine:enqueueTag('wait')\nerror('half way', 0)\nafter = true");
  game.write("syntax.lua", "x = = 1");
  // Stores the engine object as the global `engine`, which `half.lua` calls.
  runLua(*lua, "function keep(e) engine = e end");
  ASSERT_FALSE(lua->callHandler("keep"));

  // The same method reads a loose file by its full path and a packed file by its bare name. Each
  // chunk ran exactly once.
  EXPECT_EQ(errorOf("e:include('" + game / "loose.lua" + "')"), "");
  EXPECT_EQ(errorOf("e:include('packed.lua')"), "");
  EXPECT_EQ(luaGlobalText(*lua, "fromLoose"), "1");
  EXPECT_EQ(luaGlobalText(*lua, "fromPack"), "1");

  // A file that fails half-way ran once: its tag is queued once.
  EXPECT_EQ(errorOf("e:include('" + game / "half.lua" + "')"), "half way");
  EXPECT_EQ(orvenda->caret.injected.size(), 1u);
  EXPECT_EQ(luaGlobalText(*lua, "after"), "(nil)");
  // A syntax error reports the file and line as "syntax.lua:1:". The chunk never runs, so `x`
  // stays nil.
  EXPECT_NE(errorOf("e:include('" + game / "syntax.lua" + "')").find("syntax.lua:1:"), std::string::npos);
  EXPECT_EQ(luaGlobalText(*lua, "x"), "(nil)");
}

}  // namespace
