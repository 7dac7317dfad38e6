// The interpreter object: its tag table, construction and destruction, the
// log, tag dispatch with "$" values, macros and the Lua tag filter, and the
// loading of scenario files (text and compiled) with their Lua blocks.
#include "interpreter/orvenda.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiled_script_writer.h"
#include "foundation/dynamic_variables.h"
#include "foundation/log_texts.h"
#include "lauxlib.h"
#include "lua/lua.h"
#include "platform/charset_converter.h"
#include "lua_test_support.h"
#include "support/temp_dir.h"

namespace {


std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A block without a line (one the engine made) is placed by its file alone.
std::string unknownTagLine(const std::string& file, int line, const std::string& tag) {
  return file + (line > 0 ? "(" + std::to_string(line) + ")" : "") + ": [" + tag + "] 未知のタグ、または未定義のマクロです。 (Unknown tag or undefined macro: check its spelling, or write the macro as a label *name in macro.iet (or in a file added by [macroadd file=...]) followed by its lines and a [return].)";
}

class OrvendaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvenda = std::make_unique<COrvenda>();
    orvenda->showMessageBox = [this](const char*, const char*) { ++messageBoxes; };
    orvenda->showNotice = [this](const char*, const char*) { ++messageBoxes; };
    // Debug mode 2 collects the log in memory, where tests read it.
    orvenda->debugMode = 2;
    orvenda->debugLevel = 3;
    orvenda->charset = kCharsetUtf8;
  }
  void TearDown() override {
    orvenda.reset();
    CDynamicVariables::destroyInstance();
  }

  // Writes a script into the game folder and returns its engine name.
  std::string script(const std::string& name, const std::string& text) {
    dir.write(name, text);
    return dir / name;
  }
  std::vector<std::string> takeLog() {
    std::vector<std::string> lines = splitLines(orvenda->debugChannelText);
    orvenda->debugChannelText.clear();
    return lines;
  }
  void lua(const std::string& chunk) { runLua(*orvenda->lua, chunk); }
  std::string luaGlobal(const std::string& name) { return luaGlobalText(*orvenda->lua, name); }
  // Gives Lua a global function name(text) that answers a question about
  // the interpreter with the text "true" or "false".
  using Probe = bool (*)(COrvenda*, const std::string&);
  void addProbe(const char* name, Probe probe) {
    lua_State* L = orvenda->lua->getState();
    lua_pushlightuserdata(L, orvenda.get());
    lua_pushlightuserdata(L, reinterpret_cast<void*>(probe));
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
          auto* o = static_cast<COrvenda*>(lua_touserdata(S, lua_upvalueindex(1)));
          auto p = reinterpret_cast<Probe>(lua_touserdata(S, lua_upvalueindex(2)));
          lua_pushstring(S, p(o, lua_tostring(S, 1)) ? "true" : "false");
          return 1;
        },
        2);
    lua_setglobal(L, name);
  }
  void dispatch(const std::string& name, CAttributeMap attributes = {}, int32_t line = 1, bool replay = false) {
    CScriptBlock block(name, line);
    block.attributes = std::move(attributes);
    orvenda->dispatchTag(block, replay);
  }

  TempDir dir;
  std::unique_ptr<COrvenda> orvenda;
  int messageBoxes = 0;
};

// ---- Tag table ----

// A tag's attribute is found by its name in a table made from its row:
// every name of every row finds the row's attribute of that name (the last,
// as a walk of the row finds it), and names beside them (one byte more or
// less, another first byte) find nothing the row lacks. A row that is no
// row of the table (a copy) is walked and answers alike.
TEST(TagRowAttributes, EveryNameOfEveryRowIsFoundAndNoOther) {
  using CAttribute = COrvenda::CTagRow::CAttribute;
  const auto walk = [](const COrvenda::CTagRow& row, std::string_view name) {
    const CAttribute* found = nullptr;
    for (const CAttribute& attribute : row.attributes) {
      if (name == attribute.name) found = &attribute;
    }
    return found;
  };
  size_t names = 0;
  for (const COrvenda::CTagRow& row : COrvenda::tagRows()) {
    const COrvenda::CTagRow copy = row;
    bool any = false;
    for (const CAttribute& attribute : row.attributes) {
      const std::string name = attribute.name;
      any = any || name[0] == '*';
      ++names;
      for (const std::string& asked : {name, name + "x", "x" + name, name.substr(0, name.size() - 1),
                                       std::string(1, static_cast<char>(name[0] ^ 0x80)) + name.substr(1)}) {
        SCOPED_TRACE(testing::Message() << row.name << " " << testing::PrintToString(asked));
        EXPECT_EQ(COrvenda::findAttribute(row, asked), walk(row, asked));
        EXPECT_EQ(COrvenda::findAttribute(copy, asked), walk(row, asked));
      }
    }
    EXPECT_EQ(COrvenda::findAttribute(row, ""), nullptr) << row.name;
    EXPECT_EQ(COrvenda::takesAnyAttribute(row), any) << row.name;
    EXPECT_EQ(COrvenda::takesAnyAttribute(copy), any) << row.name;
  }
  EXPECT_GT(names, 100u);
}

// Every row is found under its name, and the only names that share a
// handler are these groups: a row copied for a new tag that kept its
// model's handler is caught here, whatever the number of tags.
TEST_F(OrvendaTest, TagTableFindsEveryRowAndOnlyTheseNamesShareAHandler) {
  const auto& table = orvenda->tagTable;
  EXPECT_EQ(table.size(), COrvenda::tagRows().size());
  for (const COrvenda::CTagRow& row : COrvenda::tagRows()) EXPECT_EQ(orvenda->findTagRow(row.name), &row) << row.name;

  const std::vector<std::vector<std::string>> shared = {
      {"if", "elseif", "loop"}, {"linkreset", "linkenable"}, {"lydel", "animedel"}, {"splay", "sfadein"},
      {"sfadeout", "sstop"},    {"seplay", "sefadein"},      {"sefadeout", "sestop"}, {"httpget", "httppost"},
  };
  for (const auto& group : shared) {
    for (const auto& name : group) {
      ASSERT_TRUE(table.count(name)) << name;
      EXPECT_TRUE(table.at(name)->handler == table.at(group[0])->handler) << name;
    }
  }
  const char* events[] = {"click",         "rollover",     "rollout",        "dragin",         "drag",
                          "dragout",       "push",         "automodein",     "automodeout",    "commandskipin",
                          "commandskipout", "controlskipin", "controlskipout", "hidein",        "hideout",
                          "backlogin",     "backlogout",   "windowbutton",   "dirchg",         "soundfinish"};
  std::set<std::string> setons;
  std::set<std::string> delons;
  for (const char* e : events) {
    EXPECT_TRUE(table.at(std::string("seton") + e)->handler == &COrvenda::handleSetonTag) << e;
    EXPECT_TRUE(table.at(std::string("delon") + e)->handler == &COrvenda::handleDelonTag) << e;
    setons.insert(std::string("seton") + e);
    delons.insert(std::string("delon") + e);
  }
  std::vector<std::set<std::string>> groups = {setons, delons};
  for (const auto& group : shared) groups.emplace_back(group.begin(), group.end());
  std::vector<std::pair<COrvenda::TagHandler, std::set<std::string>>> byHandler;
  for (const auto& [name, row] : table) {
    const COrvenda::TagHandler handler = row->handler;
    auto found = std::find_if(byHandler.begin(), byHandler.end(),
                              [handler](const auto& entry) { return entry.first == handler; });
    if (found == byHandler.end()) found = byHandler.insert(byHandler.end(), {handler, {}});
    found->second.insert(name);
  }
  for (const auto& [handler, names] : byHandler) {
    if (names.size() < 2) continue;
    std::string listed;
    for (const std::string& name : names) listed += " " + name;
    EXPECT_NE(std::find(groups.begin(), groups.end(), names), groups.end()) << "share a handler:" << listed;
  }
  for (const char* name : {"\vgoto", "@", "/font", "/ruby", "/link", "/chgmsg", "/voice", "/tweenset"}) {
    EXPECT_TRUE(table.count(name)) << name;
  }
  EXPECT_TRUE(table.at("if")->handler != table.at("file")->handler);
  for (const char* missing : {"Jump", " jump", "JUMP", "goto", "endif"}) EXPECT_FALSE(table.count(missing)) << missing;
}

TEST_F(OrvendaTest, CaseMismatchGoesToTheMacroFilesAndSilentTagsLogNothing) {
  orvenda->caret.file = "main.iet";
  orvenda->debugLevel = 1;
  dispatch("Jump", {{"label", "x"}}, 4);
  // [trans] without a type is silent too.
  for (const char* silent : {"lua", "statusbar", "vibrate", "trophy", "trans"}) dispatch(silent, {}, 5);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{unknownTagLine("main.iet", 4, "Jump")}));
}

// ---- Construction and destruction ----

TEST_F(OrvendaTest, StartsWithTheDocumentedDefaults) {
  EXPECT_EQ(orvenda->getStatus(), COrvenda::RUN);
  EXPECT_EQ(orvenda->caret.file, "");
  EXPECT_TRUE(orvenda->skipAllowed);
  EXPECT_FALSE(orvenda->autoModeAllowed);
  EXPECT_EQ(orvenda->rclickFile, "rclick.iet");
  EXPECT_EQ(orvenda->backlogLayer, "backlog");
  EXPECT_TRUE(orvenda->backlogWrite);
  EXPECT_TRUE(orvenda->autoModeStopByClick);
  EXPECT_TRUE(orvenda->alreadyReadTracking);
  ASSERT_TRUE(orvenda->lua);
  // Single quotes delimit strings before any script ran.
  EXPECT_EQ(orvenda->variables->evaluate("'abc'"), "abc");
  int32_t r = orvenda->randomGenerator();
  EXPECT_GE(r, 0);
  EXPECT_LE(r, 65535);
}

struct Events {
  std::vector<std::string> order;
};

class RecordingChannel : public CProcessCommunication {
 public:
  // An opener of a channel nobody owns: it records instead of sending, and
  // how many script files the interpreter still holds at that moment.
  RecordingChannel(Events* events, const COrvenda* interpreter)
      : CProcessCommunication("OrvendaTestNobodyOwnsThis", 0), events_(events), interpreter_(interpreter) {}
  bool send(const void* bytes, size_t length) override {
    events_->order.push_back("files " + std::to_string(interpreter_->scripts.size()));
    events_->order.push_back("send " + std::string(static_cast<const char*>(bytes), length));
    return false;
  }

 private:
  Events* events_;
  const COrvenda* interpreter_;
};

TEST_F(OrvendaTest, DestructionDeletesBlocksThenSendsExitOnTheChannel) {
  Events events;
  orvenda->scripts["a.iet"].append(CScriptBlock("x", 1));
  orvenda->scripts["b.iet"].append(CScriptBlock("y", 1));
  orvenda->debugChannel = std::make_shared<RecordingChannel>(&events, orvenda.get());
  orvenda.reset();
  EXPECT_EQ(events.order, (std::vector<std::string>{"files 0", std::string("send EXIT\0", 10)}));

  // Without a channel nothing is sent (the blocks still go: the leak check
  // of the sanitizer build sees any that stay).
  auto other = std::make_unique<COrvenda>();
  other->scripts["a.iet"].append(CScriptBlock("z", 1));
  other.reset();
}

TEST_F(OrvendaTest, LuaClosesWhileTheVariablesStillExist) {
  // Members go in reverse declaration order: Lua's finalizers run while the
  // variables they may read are still there.
  static std::string seenAtClose;
  seenAtClose.clear();
  lua_State* L = orvenda->lua->getState();
  lua_newuserdata(L, 1);
  lua_newtable(L);
  lua_pushlightuserdata(L, orvenda.get());
  lua_pushcclosure(
      L,
      [](lua_State* S) -> int {
        auto* o = static_cast<COrvenda*>(lua_touserdata(S, lua_upvalueindex(1)));
        seenAtClose = o->variables ? o->variables->getString("x") : "gone";
        return 0;
      },
      1);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "keeper");
  orvenda->variables->setString("x", "alive");
  orvenda.reset();
  EXPECT_EQ(seenAtClose, "alive");
}

TEST_F(OrvendaTest, MouseMoveRecordsTheFrameTime) {
  orvenda->frameTime = 1234;
  orvenda->onMouseMove();
  EXPECT_EQ(orvenda->lastMouseMove, 1234);
}

TEST_F(OrvendaTest, StartLoadsTheBootScript) {
  std::string main = script("main.iet", "[foo]\n");
  CDynamicVariables::getInstance()->setString("ini.Boot", dir / "main");
  CDynamicVariables::getInstance()->setInt("ini.DebugMode", 2);
  CDynamicVariables::getInstance()->setInt("ini.DebugLevel", 1);
  CDynamicVariables::getInstance()->setString("ini.Charset", "UTF-8");
  EXPECT_FALSE(orvenda->start());
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(orvenda->caret.index, 0);
  EXPECT_EQ(orvenda->charset, kCharsetUtf8);
  EXPECT_EQ(orvenda->macroFiles, (std::vector<std::string>{"macro.iet"}));
  EXPECT_EQ(orvenda->debugLevel, 1);
  CDynamicVariables::getInstance()->setString("ini.Boot", dir / "missing.iet");
  EXPECT_TRUE(orvenda->start());
}

// ---- Log ----

TEST_F(OrvendaTest, LogFiltersByModeAndLevelAndIndentsByCallDepth) {
  struct Case {
    int mode, level, messageLevel, depth;
    const char* expected;  // null: nothing written
  } cases[] = {
      {0, 3, 0, 0, nullptr},         {1, 1, 2, 0, nullptr},      {2, 1, 2, 0, nullptr},
      {2, 1, 1, 0, "msg 7\n"},       {2, 1, 0, 0, "msg 7\n"},    {2, 0, 0, 0, "msg 7\n"},
      {2, 3, 3, 2, "    msg 7\n"},   {2, 3, 1, 1, "  msg 7\n"},  {3, 3, 0, 0, nullptr},
      {-1, 3, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    orvenda->debugMode = c.mode;
    orvenda->debugLevel = c.level;
    orvenda->callStack.assign(c.depth, COrvenda::CCaret());
    orvenda->debugChannelText.clear();
    testing::internal::CaptureStdout();
    orvenda->logMessage(c.messageLevel, "msg %d", 7);
    std::string out = testing::internal::GetCapturedStdout();
    std::string collected = c.mode == 1 ? out : orvenda->debugChannelText;
    EXPECT_EQ(collected, c.expected ? c.expected : "") << c.mode << " " << c.level << " " << c.messageLevel;
    if (c.mode != 1) {
      EXPECT_EQ(out, "");
    }
  }
}

TEST_F(OrvendaTest, LogKeepsArgumentsVerbatimAndShortensAValueTooLongForTheBuffer) {
  orvenda->logMessage(1, "%s(%d): %s", "50%s%n%%.iet", 3, "x");
  EXPECT_EQ(orvenda->debugChannelText, "50%s%n%%.iet(3): x\n");
  orvenda->debugChannelText.clear();
  // A value that fits is kept whole; one that does not, as much of its
  // start as the buffer holds beside what was left out and its last bytes.
  orvenda->logMessage(1, "%s", std::string(10000, 'a').c_str());
  EXPECT_EQ(orvenda->debugChannelText, std::string(10000, 'a') + "\n");
  orvenda->debugChannelText.clear();
  orvenda->logMessage(1, "%s", std::string(20000, 'a').c_str());
  EXPECT_EQ(orvenda->debugChannelText,
            std::string(10179, 'a') + "...(9789 bytes left out)..." + std::string(32, 'a') + "\n");
  // Two long values lose alike, as far as the line needs.
  orvenda->debugChannelText.clear();
  orvenda->logMessage(1, "<%s|%s|%d>", std::string(20000, 'b').c_str(), std::string(6000, 'c').c_str(), 5);
  const std::string line = orvenda->debugChannelText;
  EXPECT_LT(line.size() - 1, COrvenda::kLogBufferSize);
  EXPECT_GT(line.size() - 1, COrvenda::kLogBufferSize - 16);
  EXPECT_EQ("|5>\n", line.substr(line.size() - 4));
  EXPECT_EQ(0u, line.rfind("<" + std::string(4900, 'b'), 0));
  EXPECT_NE(std::string::npos, line.find("|" + std::string(4900, 'c')));
  // Three messages of a frame wait together for the debugger.
  orvenda->debugChannelText.clear();
  for (int i = 0; i < 3; ++i) orvenda->logMessage(1, "line %d", i);
  EXPECT_EQ(orvenda->debugChannelText, "line 0\nline 1\nline 2\n");
}

// A mistake in a loop says the same line again and again: the log writes
// it three times in a row, then counts it, and the count comes before the
// next different line, at the line's indentation, or at the log's end.
TEST_F(OrvendaTest, ALineRepeatedInARowIsWrittenThreeTimesThenCounted) {
  const std::string missing = "main.iet(4): [lyc file=\"a.png\"] gone";
  const std::string other = "main.iet(5): [lyc file=\"b.png\"] gone";
  auto repeated = [](size_t more) {
    return "上の行はさらに " + std::to_string(more) + " 回繰り返されました。 (The line above was repeated " +
           std::to_string(more) + " more times.)\n";
  };
  struct Case {
    size_t times;
    size_t depth;
    std::string expected;
  } cases[] = {
      {1, 0, missing + "\n" + other + "\n"},
      {3, 0, missing + "\n" + missing + "\n" + missing + "\n" + other + "\n"},
      {4, 0, missing + "\n" + missing + "\n" + missing + "\n" + repeated(1) + other + "\n"},
      {10000, 0, missing + "\n" + missing + "\n" + missing + "\n" + repeated(9997) + other + "\n"},
      {5, 2, "    " + missing + "\n    " + missing + "\n    " + missing + "\n    " + repeated(2) + other + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times);
    orvenda->debugChannelText.clear();
    orvenda->callStack.assign(c.depth, COrvenda::CCaret());
    for (size_t i = 0; i < c.times; ++i) orvenda->logMessage(1, "%s", missing.c_str());
    orvenda->callStack.clear();
    orvenda->logMessage(1, "%s", other.c_str());
    EXPECT_EQ(orvenda->debugChannelText, c.expected);
  }
  // The same text at another place is another line; a count still open
  // when the log ends is written then.
  orvenda->debugChannelText.clear();
  for (int i = 0; i < 5; ++i) orvenda->logMessage(1, "%s", missing.c_str());
  for (int i = 0; i < 2; ++i) orvenda->logMessage(1, "%s", other.c_str());
  for (int i = 0; i < 6; ++i) orvenda->logMessage(1, "%s", missing.c_str());
  orvenda->debugMode = 1;
  testing::internal::CaptureStdout();
  orvenda.reset();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), repeated(3));
}

TEST_F(OrvendaTest, ConsoleLinesAreUtf8WhateverTheGameCharset) {
  orvenda->debugMode = 1;
  orvenda->charset = kCharsetShiftJis;
  // "\x83\x65\x83\x58\x83\x67" is the Shift_JIS form of the file name テスト.
  testing::internal::CaptureStdout();
  orvenda->logMessage(1, "%s(%d): [%s] 未知のタグ、または未定義のマクロです。 (Unknown tag or undefined macro: check its spelling, or define the macro with [macro] before it runs.)", "\x83\x65\x83\x58\x83\x67.iet", 2, "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "テスト.iet(2): [x] 未知のタグ、または未定義のマクロです。 (Unknown tag or undefined macro: check its spelling, or define the macro with [macro] before it runs.)\n");
  // The debugger receives the game's own bytes.
  orvenda->debugMode = 2;
  orvenda->logMessage(1, "[%s] 未知", "\x83\x65");
  EXPECT_EQ(orvenda->debugChannelText, "[\x83\x65] \x96\xa2\x92\x6d\n");
}

TEST_F(OrvendaTest, ScriptAndFilmMessagesReadRightInEveryGameCharset) {
  // A script with faults for the parser and the preprocessor: an else
  // without if, an unknown directive with a Japanese name (予 is 97 5C in
  // Shift_JIS: its trail byte is a backslash), an if never closed and a
  // quote never closed. Then a film cut short. The golden bytes below are
  // the texts in each code, written out by hand, not by the engine.
  const std::vector<std::string> utf8Lines = {
      "(1): else に対応する if が見つかりません。",
      "(2): 未知のプリプロセッサ &予定 が見つかりました。無視されます。",
      "(4): 引用符 \" が閉じられていません。タグは無視されます。",
      "(3): if に対応する /if が見つかりません。",
  };
  // The English beside each, in ASCII and so the same in every code.
  const std::vector<std::string> english = {
      " (This [else] has no [if] before it.)",
      " (Unknown directive: it is ignored; the directives are &linetag, &scpsupport and &autoinsert.)",
      " (A quote \" is never closed, so the tag is dropped.)",
      " (This [if] is never closed: add its [/if]; the file ends here when it is false.)",
  };
  const std::string filmUtf8 = "動画.avi: 動画を最後まで再生できませんでした (Invalid data found)。";
  struct Case {
    const char* name;
    int kind;
    std::string directive;           // [&予定 a=1]
    std::vector<std::string> lines;  // the messages after "file"
    std::string filmName;            // 動画.avi
    std::string film;                // the film's line
  };
  const Case cases[] = {
      {"Shift_JIS", kCharsetShiftJis, "[&\x97\\\x92\xE8 a=1]",
       {"(1): else \x82\xC9\x91\xCE\x89\x9E\x82\xB7\x82\xE9 if \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
        "\x82\xF1\x81\x42",
        "(2): \x96\xA2\x92m\x82\xCC\x83v\x83\x8A\x83v\x83\x8D\x83Z\x83\x62\x83T &\x97\\\x92\xE8 \x82\xAA\x8C\xA9\x82\xC2"
        "\x82\xA9\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42\x96\xB3\x8E\x8B\x82\xB3\x82\xEA\x82\xDC\x82\xB7\x81\x42",
        "(4): \x88\xF8\x97p\x95\x84 \" \x82\xAA\x95\xC2\x82\xB6\x82\xE7\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1"
        "\x81\x42\x83^\x83O\x82\xCD\x96\xB3\x8E\x8B\x82\xB3\x82\xEA\x82\xDC\x82\xB7\x81\x42",
        "(3): if \x82\xC9\x91\xCE\x89\x9E\x82\xB7\x82\xE9 /if \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
        "\x82\xF1\x81\x42"},
       "\x93\xAE\x89\xE6.avi",
       "\x93\xAE\x89\xE6.avi: \x93\xAE\x89\xE6\x82\xF0\x8D\xC5\x8C\xE3\x82\xDC\x82\xC5\x8D\xC4\x90\xB6\x82\xC5\x82\xAB"
       "\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD (Invalid data found)\x81\x42"},
      {"EUC-JP", kCharsetEucJp, "[&\xCD\xBD\xC4\xEA a=1]",
       {"(1): else \xA4\xCB\xC2\xD0\xB1\xFE\xA4\xB9\xA4\xEB if \xA4\xAC\xB8\xAB\xA4\xC4\xA4\xAB\xA4\xEA\xA4\xDE\xA4\xBB"
        "\xA4\xF3\xA1\xA3",
        "(2): \xCC\xA4\xC3\xCE\xA4\xCE\xA5\xD7\xA5\xEA\xA5\xD7\xA5\xED\xA5\xBB\xA5\xC3\xA5\xB5 &\xCD\xBD\xC4\xEA \xA4\xAC"
        "\xB8\xAB\xA4\xC4\xA4\xAB\xA4\xEA\xA4\xDE\xA4\xB7\xA4\xBF\xA1\xA3\xCC\xB5\xBB\xEB\xA4\xB5\xA4\xEC\xA4\xDE\xA4\xB9"
        "\xA1\xA3",
        "(4): \xB0\xFA\xCD\xD1\xC9\xE4 \" \xA4\xAC\xCA\xC4\xA4\xB8\xA4\xE9\xA4\xEC\xA4\xC6\xA4\xA4\xA4\xDE\xA4\xBB\xA4\xF3"
        "\xA1\xA3\xA5\xBF\xA5\xB0\xA4\xCF\xCC\xB5\xBB\xEB\xA4\xB5\xA4\xEC\xA4\xDE\xA4\xB9\xA1\xA3",
        "(3): if \xA4\xCB\xC2\xD0\xB1\xFE\xA4\xB9\xA4\xEB /if \xA4\xAC\xB8\xAB\xA4\xC4\xA4\xAB\xA4\xEA\xA4\xDE\xA4\xBB"
        "\xA4\xF3\xA1\xA3"},
       "\xC6\xB0\xB2\xE8.avi",
       "\xC6\xB0\xB2\xE8.avi: \xC6\xB0\xB2\xE8\xA4\xF2\xBA\xC7\xB8\xE5\xA4\xDE\xA4\xC7\xBA\xC6\xC0\xB8\xA4\xC7\xA4\xAD"
       "\xA4\xDE\xA4\xBB\xA4\xF3\xA4\xC7\xA4\xB7\xA4\xBF (Invalid data found)\xA1\xA3"},
      {"UTF-8", kCharsetUtf8, "[&予定 a=1]", utf8Lines, "動画.avi", filmUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvenda->charset = c.kind;
    for (int mode : {1, 2}) {
      SCOPED_TRACE(mode);
      // A file of its own each time: a loaded file is not loaded again.
      const std::string file = script(std::string("odd-") + c.name + std::to_string(mode) + ".iet",
                                      "[else]\n" + c.directive + "\n[if]\n[x a=\"");
      orvenda->debugMode = mode;
      orvenda->debugChannelText.clear();
      testing::internal::CaptureStdout();
      std::string name = file;
      ASSERT_FALSE(orvenda->loadScript(name));
      orvenda->logFilmLine(1, c.filmName, "動画を最後まで再生できませんでした (Invalid data found)。");
      const std::string console = testing::internal::GetCapturedStdout();
      // The terminal reads UTF-8 whatever the game's code; the debugger
      // receives the game's own bytes.
      std::string expected;
      for (size_t i = 0; i < utf8Lines.size(); ++i)
        expected += file + (mode == 1 ? utf8Lines[i] : c.lines[i]) + english[i] + "\n";
      expected += (mode == 1 ? filmUtf8 : c.film) + "\n";
      EXPECT_EQ(mode == 1 ? console : orvenda->debugChannelText, expected);
    }
  }
}

TEST_F(OrvendaTest, DebuggerTextWithoutADebuggerKeepsTheNewestWholeLines) {
  const std::string line(999, 'x');  // 1000 bytes with the line feed
  for (int i = 0; i < 1200; ++i) orvenda->logMessage(1, "%04d%s", i, line.c_str() + 4);
  const std::string& text = orvenda->debugChannelText;
  EXPECT_LE(text.size(), COrvenda::kDebugChannelTextLimit);
  EXPECT_GT(text.size(), COrvenda::kDebugChannelTextLimit - 1000);
  EXPECT_EQ(text.size() % 1000, 0u);
  EXPECT_EQ(text.substr(text.size() - 1000, 4), "1199");
}

// ---- Dispatch ----

TEST_F(OrvendaTest, DollarValuesAreEvaluatedOncePerDollar) {
  std::string macro = script("macro.iet", "*probe\n[return]\n");
  orvenda->macroFiles = {macro};
  orvenda->variables->setString("x", "y");
  orvenda->variables->setString("y", "z");
  orvenda->variables->setInt("n", 4);
  orvenda->caret.file = "main.iet";
  dispatch("probe", {{"a", "$$x"}, {"b", "$x"}, {"c", "$n+1"}, {"d", "$"}, {"e", "plain$"}, {"\vindex", "$n"}}, 9);
  COrvendaVariables* scope = orvenda->variables->getLocalScope();
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->getString("a"), "z");
  EXPECT_EQ(scope->getString("b"), "y");
  EXPECT_EQ(scope->getString("c"), "5");
  EXPECT_EQ(scope->getString("d"), "");
  EXPECT_EQ(scope->getString("e"), "plain$");
  EXPECT_EQ(scope->getString("\vindex"), "4");
  EXPECT_EQ(takeLog(), (std::vector<std::string>{
                           "main.iet(9): probe a=\"$$x\"(z) b=\"$x\"(y) c=\"$n+1\"(5) d=\"$\"() e=\"plain$\"",
                       }));
}

// The same tag dispatched again evaluates its values afresh: changed values,
// a variable erased since (created anew, with its dirty mark), a local scope
// that now shadows a name.
TEST_F(OrvendaTest, DollarValuesFollowTheVariablesFromOneDispatchToTheNext) {
  orvenda->macroFiles = {script("macro.iet", "*probe\n[return]\n")};
  COrvendaVariables& vars = *orvenda->variables;
  vars.setInt("x", 5);
  vars.setString("ref", "y+1");
  vars.setInt("y", 1);
  vars.setGlobalsDirty(false);
  const CAttributeMap attributes{{"a", "$x+10"}, {"b", "$x"}, {"c", "$$ref"}, {"d", "$g.seen+1"}};
  auto run = [&] {
    dispatch("probe", attributes, 3);
    COrvendaVariables* scope = vars.getLocalScope();
    std::vector<std::string> values;
    for (const char* name : {"a", "b", "c", "d"}) values.push_back(scope ? scope->getString(name) : "no macro");
    vars.popLocalScope();
    return values;
  };
  EXPECT_EQ(run(), (std::vector<std::string>{"15", "5", "2", "1"}));
  EXPECT_TRUE(vars.isGlobalsDirty());
  vars.setGlobalsDirty(false);
  EXPECT_EQ(run(), (std::vector<std::string>{"15", "5", "2", "1"}));
  EXPECT_FALSE(vars.isGlobalsDirty());

  vars.setInt("x", 7);
  vars.setString("ref", "y*10");
  vars.setInt("y", 3);
  EXPECT_EQ(run(), (std::vector<std::string>{"17", "7", "30", "1"}));

  vars.erase("");
  vars.setString("x", "ab");
  EXPECT_EQ(run(), (std::vector<std::string>{"ab10", "ab", "0", "1"}));
  EXPECT_TRUE(vars.isGlobalsDirty());
  EXPECT_EQ(vars.getString("ref"), "0");

  vars.pushLocalScope()->setInt("x", 100);
  EXPECT_EQ(run(), (std::vector<std::string>{"110", "100", "0", "1"}));
  vars.popLocalScope();
  EXPECT_EQ(run(), (std::vector<std::string>{"ab10", "ab", "0", "1"}));
}

TEST_F(OrvendaTest, TraceFormsAndWhatIsNotTraced) {
  orvenda->caret.file = "main.iet";
  dispatch("lua", {{"script", ""}}, 0);
  dispatch("lua", {{"x", "1"}}, -1);
  dispatch("lua", {{"x", "1"}}, 3, true);
  dispatch("\vgoto", {{"\vindex", "3"}}, 3);
  EXPECT_EQ(orvenda->caret.index, 3);  // it ran, untraced
  dispatch("", {{"x", "1"}}, 3);
  orvenda->variables->setString("sys", "hmac_sha1_base64");
  dispatch("var", {{"system", "hmac_sha1_base64"}, {"key", "secret"}, {"data", "d"}, {"name", "r"}}, 7);
  dispatch("var", {{"system", "$sys"}, {"key", "$sys"}}, 8);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{
                           "lua script=\"\"",
                           "lua x=\"1\"",
                           // The replayed one is not traced; no record
                           // remembers [lua], so a replay refuses it.
                           "[lua] セーブデータからは実行できないタグのため無視しました。 (A save slot may not run this tag, so it was ignored.)",
                           "main.iet(7): var data=\"d\" key=\"***\" name=\"r\" system=\"hmac_sha1_base64\"",
                           "main.iet(8): var key=\"***\" system=\"$sys\"(hmac_sha1_base64)",
                           "main.iet(8): [var system=\"hmac_sha1_base64\"] 鍵(key)が20バイト未満のため、結果は空になります。 (The key is shorter than 20 bytes, so the result is empty.)",
                       }));
}

// ---- Macros ----

TEST_F(OrvendaTest, UnknownTagsCallMacrosWithTheirAttributesAsLocals) {
  std::string extra = script("extra.iet", "[a]\n*foo\n[b]\n[c]\n");
  std::string main = script("main.iet", "[x]\n[y]\n");
  ASSERT_FALSE(orvenda->jump(main, ""));
  orvenda->caret.index = 1;
  orvenda->macroFiles = {dir / "nothing.iet", extra};
  dispatch("foo", {{"a", "1"}, {"0", "pos"}}, 1);
  EXPECT_EQ(orvenda->caret.file, extra);
  EXPECT_EQ(orvenda->caret.index, 1);
  ASSERT_EQ(orvenda->callStack.size(), 1u);
  EXPECT_EQ(orvenda->callStack.back().file, main);
  EXPECT_EQ(orvenda->callStack.back().index, 1);
  EXPECT_EQ(orvenda->variables->getString("a"), "1");
  EXPECT_EQ(orvenda->variables->getString("0"), "pos");
  EXPECT_FALSE(orvenda->popCallStack());
  EXPECT_EQ(orvenda->variables->getString("a"), "");
  EXPECT_EQ(orvenda->caret.file, main);

  takeLog();
  dispatch("bar", {{"a", "1"}}, 2);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{main + "(2): bar a=\"1\"", unknownTagLine(main, 2, "bar")}));
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(orvenda->caret.index, 1);
  EXPECT_TRUE(orvenda->callStack.empty());
  EXPECT_EQ(orvenda->variables->getLocalScopeCount(), 0u);
  // Lookups of missing files leave no empty entries behind.
  EXPECT_EQ(orvenda->scripts.size(), 2u);
}

TEST_F(OrvendaTest, MacroaddAndMacrodelKeepOneEntryPerName) {
  orvenda->macroFiles = {"macro.iet"};
  dispatch("macroadd", {{"file", "extra.iet"}});
  dispatch("macroadd", {{"file", "extra.iet"}});
  dispatch("macrodel", {{"file", "other.iet"}});
  EXPECT_EQ(orvenda->macroFiles, (std::vector<std::string>{"macro.iet", "extra.iet"}));
  dispatch("macrodel", {{"file", "macro.iet"}});
  EXPECT_EQ(orvenda->macroFiles, (std::vector<std::string>{"extra.iet"}));

  // An empty macro-file name stands for the current file.
  std::string main = script("main.iet", "[x]\n*local\n[y]\n");
  ASSERT_FALSE(orvenda->jump(main, ""));
  dispatch("macroadd");
  EXPECT_EQ(orvenda->macroFiles, (std::vector<std::string>{"extra.iet", ""}));
  dispatch("local");
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(orvenda->caret.index, 1);
  EXPECT_EQ(orvenda->callStack.size(), 1u);
}

// ---- Lua tag filter ----

TEST_F(OrvendaTest, TagFilterSwallowsHandledTagsAndNeverSeesEngineOrReplayedOnes) {
  orvenda->caret.file = "main.iet";
  lua(R"(
    function setup(engine)
      engine:setTagFilter({
        eat = function(e, a) seen = a.x return 1 end,
        pass = function(e, a) seen = a.x return 0 end,
        text = function(e, a) seen = a.x return "1" end,
        fail = function(e, a) error("bad filter") end,
        tbl = function(e, a) error({}) end,
      })
    end)");
  ASSERT_FALSE(orvenda->lua->callHandler("setup"));
  orvenda->debugLevel = 1;
  struct Case {
    const char* tag;
    int32_t line;
    bool replay;
    const char* seen;
    std::vector<std::string> log;
  } cases[] = {
      {"eat", 3, false, "v", {}},
      {"pass", 3, false, "v", {unknownTagLine("main.iet", 3, "pass")}},
      {"text", 3, false, "v", {unknownTagLine("main.iet", 3, "text")}},
      {"eat", -1, false, "(nil)", {unknownTagLine("main.iet", -1, "eat")}},
      // A replayed name that is no tag comes from no record: refused.
      {"eat", 3, true, "(nil)", {"[eat] セーブデータからは実行できないタグのため無視しました。 (A save slot may not run this tag, so it was ignored.)"}},
      {"other", 0, false, "(nil)", {unknownTagLine("main.iet", 0, "other")}},
      {"fail", 4, false, "(nil)",
       {"[Lua] TagFilter fail: [string \"...\"]:7: bad filter", unknownTagLine("main.iet", 4, "fail")}},
      {"tbl", 5, false, "(nil)", {"[Lua] TagFilter tbl: table", unknownTagLine("main.iet", 5, "tbl")}},
  };
  for (const auto& c : cases) {
    lua("seen = nil");
    dispatch(c.tag, {{"x", "v"}}, c.line, c.replay);
    EXPECT_EQ(luaGlobal("seen"), c.seen) << c.tag << " " << c.line;
    EXPECT_EQ(takeLog(), c.log) << c.tag << " " << c.line;
  }
}

TEST_F(OrvendaTest, TagFilterThatReloadsTheScriptsLeavesTheGoneBlocksAlone) {
  // The filter runs while a block of a loaded file is dispatched; the
  // reload deletes that file's blocks, which nothing may touch afterwards
  // (the sanitizer build sees a write into them).
  lua(R"(
    function setup(engine)
      engine:setTagFilter({ var = function(e, a) e:tag({"debugreload"}) return 0 end })
    end)");
  ASSERT_FALSE(orvenda->lua->callHandler("setup"));
  CScriptBlock var("var", 1);
  var.attributes = {{"name", "t.ran"}, {"data", "1"}};
  COrvenda::ScriptBlocks& blocks = orvenda->scripts["a.iet"];
  blocks.append(var);
  orvenda->dispatchFileBlock(blocks, 0);
  EXPECT_FALSE(orvenda->scripts.contains("a.iet"));
  EXPECT_EQ(orvenda->variables->getString("t.ran"), "1");
  EXPECT_EQ(messageBoxes, 1);
  (void)takeLog();
}

TEST_F(OrvendaTest, FailingLuaHandlerIsLoggedOnceAndSwitchedOff) {
  lua(R"(
    calls = 0
    function setup(engine) engine:setEventHandler({onClickWait = "ui.wait", onSave = 5, onLoad = "ok"}) end
    ui = { wait = function(e) calls = calls + 1 error("no") end }
    function ok(e, args) loaded = args.file end)");
  ASSERT_FALSE(orvenda->lua->callHandler("setup"));
  EXPECT_EQ(orvenda->luaHandlers[COrvenda::LUA_ON_CLICK_WAIT_IN], "ui.wait");
  EXPECT_EQ(orvenda->luaHandlers[COrvenda::LUA_ON_SAVE], "");
  orvenda->debugLevel = 1;
  EXPECT_TRUE(orvenda->callLuaHandler(COrvenda::LUA_ON_CLICK_WAIT_IN, {}));
  EXPECT_FALSE(orvenda->callLuaHandler(COrvenda::LUA_ON_CLICK_WAIT_IN, {}));
  EXPECT_EQ(luaGlobal("calls"), "1");
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"[Lua] onClickWaitIn ui.wait: [string \"...\"]:4: no"}));
  EXPECT_FALSE(orvenda->callLuaHandler(COrvenda::LUA_ON_LOAD, {{"file", "s.dat"}}));
  EXPECT_EQ(luaGlobal("loaded"), "s.dat");
}

// ---- Script loading ----

TEST_F(OrvendaTest, LoadingFindsTheNameOrTheNameWithIet) {
  std::string main = script("main.iet", "[a]\n*l\n[b]\n");
  std::string name = dir / "main";
  EXPECT_FALSE(orvenda->loadScript(name));
  EXPECT_EQ(name, main);
  ASSERT_NE(orvenda->findScript(main), nullptr);
  EXPECT_EQ(orvenda->findScript(main)->size(), 2u);
  EXPECT_EQ(orvenda->labels.at(main).at("l"), 1);
  // A second request answers from memory, also without the extension.
  std::filesystem::remove(main);
  name = dir / "main";
  EXPECT_FALSE(orvenda->loadScript(name));
  EXPECT_EQ(name, main);
  name = dir / "gone";
  EXPECT_TRUE(orvenda->loadScript(name));
  EXPECT_EQ(name, dir / "gone");
  EXPECT_EQ(orvenda->scripts.size(), 1u);
  EXPECT_EQ(orvenda->findScript(dir / "gone"), nullptr);
  EXPECT_EQ(orvenda->scripts.size(), 1u);
}

TEST_F(OrvendaTest, ParserMessagesAreLoggedAndTheBlocksKept) {
  std::string bad = script("bad.iet", "1\n[lua]\nx = 1\n");
  orvenda->debugLevel = 1;
  std::string name = bad;
  EXPECT_FALSE(orvenda->loadScript(name));
  EXPECT_EQ(orvenda->findScript(bad)->size(), 2u);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{
                           bad + "(2): lua に対応する [/lua] が見つかりません。この Lua は実行しません。 (This [lua] is never closed, so none of it runs: add its [/lua].)",
                       }));
  // The tail is valid Lua, and still nothing of it ran.
  EXPECT_NE(luaGlobal("x"), "1");
}

TEST_F(OrvendaTest, LuaBlocksRunInFileOrderBeforeTheFileIsStored) {
  addProbe("isStored", [](COrvenda* o, const std::string& name) { return o->findScript(name) != nullptr; });
  std::string file = dir / "order.iet";
  script("order.iet",
         "[lua]\norder = (order or '') .. 'a'\nstoredDuringLoad = isStored('" + file +
             "')\n[/lua]\n[foo]\n[lua]\norder = order .. 'b'\n[/lua]\n[lua]\nerror('oops')\n[/lua]\n");
  orvenda->debugLevel = 1;
  std::string name = file;
  EXPECT_FALSE(orvenda->loadScript(name));
  EXPECT_EQ(luaGlobal("order"), "ab");
  EXPECT_EQ(luaGlobal("storedDuringLoad"), "false");
  const auto& blocks = *orvenda->findScript(file);
  ASSERT_EQ(blocks.size(), 4u);
  for (const auto& b : blocks) {
    if (b.name == "lua") {
      EXPECT_EQ(b.attributes.get("script"), "");
    }
  }
  EXPECT_EQ(takeLog(), (std::vector<std::string>{file + "(10): [Lua] oops"}));
  // Loaded files run nothing again.
  EXPECT_FALSE(orvenda->loadScript(name));
  EXPECT_EQ(luaGlobal("order"), "ab");
}

TEST_F(OrvendaTest, ALuaErrorInAFileOfALongNameIsToldAtTheFilesLine) {
  // Lua shortens chunk names past 60 bytes to "..." and their tail; the
  // line it names is still the file's.
  const std::string longName = std::string(90, 'n') + ".iet";
  const std::string file = dir / longName;
  script(longName, "[foo]\n[lua]\nx = 1\nerror('oops')\n[/lua]\n");
  orvenda->debugLevel = 1;
  std::string name = file;
  EXPECT_FALSE(orvenda->loadScript(name));
  EXPECT_EQ(takeLog(), (std::vector<std::string>{file + "(4): [Lua] oops"}));
}

TEST_F(OrvendaTest, ALuaBlockLoadingItsOwnFileFailsInsteadOfRecursing) {
  addProbe("load", [](COrvenda* o, const std::string& name) {
    std::string key = name;
    return o->loadScript(key);
  });
  std::string self = dir / "self.iet";
  std::string other = script("other.iet", "[x]\n");
  script("self.iet", "[lua]\nruns = (runs or 0) + 1\nfailedSelf = load('" + (dir / "self") + "')\nfailedOther = load('" +
                         other + "')\n[/lua]\n");
  orvenda->debugLevel = 1;
  std::string name = self;
  EXPECT_FALSE(orvenda->loadScript(name));
  EXPECT_EQ(luaGlobal("runs"), "1");
  EXPECT_EQ(luaGlobal("failedSelf"), "true");
  EXPECT_EQ(luaGlobal("failedOther"), "false");
  EXPECT_NE(orvenda->findScript(other), nullptr);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{(dir / "self") + ": 読み込み中のスクリプトを再び読み込もうとしました。 (A Lua block loads its own file again while it is being loaded.)"}));
}

TEST_F(OrvendaTest, CompiledFilesLoadWithTheirLuaBlocks) {
  std::string file = script("c.iet", CompiledScriptWriter()
                                         .tag("lua", 1, {{"script", "compiled = 'yes'"}})
                                         .label("l")
                                         .tag("foo", 2, {{"a", "1"}})
                                         .bytes());
  std::string name = dir / "c";
  EXPECT_FALSE(orvenda->loadScript(name));
  EXPECT_EQ(luaGlobal("compiled"), "yes");
  ASSERT_EQ(orvenda->findScript(file)->size(), 2u);
  EXPECT_EQ(orvenda->findScript(file)->at(1).attributes.get("a"), "1");
  EXPECT_EQ(orvenda->labels.at(file).at("l"), 1);

  // A cut file keeps its whole entries and says so once.
  std::string bytes = CompiledScriptWriter().tag("a", 1, {}).tag("b", 2, {{"k", "v"}}).bytes();
  std::string cut = script("cut.iet", bytes.substr(0, bytes.size() - 3));
  orvenda->debugLevel = 1;
  name = cut;
  EXPECT_FALSE(orvenda->loadScript(name));
  EXPECT_EQ(orvenda->findScript(cut)->size(), 1u);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{cut + ": コンパイル済みスクリプトが途中で切れています。 (The compiled script is cut short.)"}));

  // The magic with anything but a zero at offset 4 is text.
  std::string text = script("t.iet", "OSB\x01xyz\n");
  name = text;
  EXPECT_FALSE(orvenda->loadScript(name));
  ASSERT_EQ(orvenda->findScript(text)->size(), 1u);
  EXPECT_FALSE(orvenda->findScript(text)->at(0).name.empty());
}

TEST_F(OrvendaTest, DebugreloadReloadsTheFilesOfThePositionOnce) {
  std::string a = script("a.iet", "[lua]\nloads = (loads or 0) + 1\n[/lua]\n[x]\n[y]\n");
  std::string b = script("b.iet", "[x]\n[y]\n");
  std::string c = script("c.iet", "[x]\n[y]\n[z]\n");
  std::string unrelated = script("u.iet", "[x]\n");
  for (std::string n : {a, b, c, unrelated}) ASSERT_FALSE(orvenda->loadScript(n));
  orvenda->callStack = {COrvenda::CCaret(a, 2), COrvenda::CCaret(b, 1)};
  orvenda->caret = COrvenda::CCaret(c, 2);
  script("b.iet", "[edited]\n[y]\n");
  dispatch("debugreload");
  EXPECT_EQ(messageBoxes, 1);
  EXPECT_EQ(luaGlobal("loads"), "2");
  std::set<std::string> loaded;
  for (const auto& [name, blocks] : orvenda->scripts) loaded.insert(name);
  EXPECT_EQ(loaded, (std::set<std::string>{a, b, c}));
  EXPECT_EQ(orvenda->findScript(b)->at(0).name, "edited");
  EXPECT_EQ(orvenda->caret.index, 2);
  EXPECT_EQ(orvenda->callStack[0].index, 2);
  EXPECT_EQ(orvenda->labels.count(unrelated), 1u);
}

TEST_F(OrvendaTest, JumpAndCallLeaveEverythingAsItWasOnFailure) {
  std::string main = script("main.iet", "[a]\n*l\n[b]\n");
  ASSERT_FALSE(orvenda->jump(main, "l"));
  EXPECT_EQ(orvenda->caret.index, 1);
  EXPECT_TRUE(orvenda->jump("", "missing"));
  EXPECT_TRUE(orvenda->call(dir / "none.iet", ""));
  EXPECT_TRUE(orvenda->callStack.empty());
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(orvenda->caret.index, 1);
  ASSERT_FALSE(orvenda->call("", ""));
  EXPECT_EQ(orvenda->caret.index, 0);
  EXPECT_EQ(orvenda->callStack.size(), 1u);
  EXPECT_FALSE(orvenda->popCallStack());
  EXPECT_TRUE(orvenda->popCallStack());
  EXPECT_EQ(orvenda->caret.index, 1);
}

}  // namespace

// A value of many kilobytes (a key, a file name, a text of the system) in a
// row of the log: the value is shortened in its middle, between characters
// of the game's code, and the words before and after it stay whole, in the
// log and on standard error alike.
TEST_F(OrvendaTest, ALineTooLongForTheLogIsShortenedInItsValuesNeverInItsWords) {
  std::vector<std::string> told;
  orvenda->mistakeSink = [&told](const std::string& line) { told.push_back(line); };
  struct Case {
    int charset;
    std::string character;  // the value is made of it
  };
  for (const Case& c : {Case{kCharsetUtf8, "k"}, Case{kCharsetUtf8, "\xE3\x81\x82"}, Case{kCharsetShiftJis, "\x82\xA0"},
                        Case{kCharsetEucJp, "\xA4\xA2"}}) {
    SCOPED_TRACE(c.charset);
    orvenda->charset = c.charset;
    std::string value;
    while (value.size() < 30000) value += c.character;
    const auto inGameCode = [&](const std::string& utf8) { return CCharsetConverter::fromUtf8(utf8, c.charset); };
    told.clear();
    orvenda->debugChannelText.clear();
    orvenda->logAt("system.ini(7): ", LOG_KEY_UNKNOWN, value.c_str());
    orvenda->logAt("", LOG_SLOT_REPAIRED, value.c_str(), 3, size_t{7});
    const std::vector<std::string> lines = takeLog();
    ASSERT_EQ(2u, lines.size());
    ASSERT_EQ(1u, told.size());
    const std::string unknown = inGameCode("は未知のキーです。読まれません。 (Unknown key: it is not read.)");
    EXPECT_EQ(unknown, lines[0].substr(lines[0].size() - std::min(lines[0].size(), unknown.size())));
    EXPECT_EQ(0u, lines[0].rfind("system.ini(7): " + c.character, 0));
    EXPECT_NE(std::string::npos, told[0].find("(Unknown key: it is not read.)\n"));
    EXPECT_EQ(0u, lines[1].rfind(inGameCode("ロードデータを自己修復しました file:") + c.character, 0));
    EXPECT_EQ(" index:3->7", lines[1].substr(lines[1].size() - std::min<size_t>(lines[1].size(), 11)));
    for (const std::string& line : lines) {
      EXPECT_LT(line.size(), COrvenda::kLogBufferSize);
      // Start and end are whole characters of the value.
      const size_t cut = line.find("...(");
      const size_t resumed = line.find(" bytes left out)...");
      ASSERT_NE(std::string::npos, cut);
      ASSERT_NE(std::string::npos, resumed);
      const size_t start = line.find(c.character);
      EXPECT_EQ(0u, (cut - start) % c.character.size());
      std::string head;
      while (head.size() < cut - start) head += c.character;
      EXPECT_EQ(head, line.substr(start, cut - start));
      const size_t tail = resumed + std::string(" bytes left out)...").size();
      EXPECT_EQ(0u, line.compare(tail, c.character.size(), c.character));
    }
  }
}
