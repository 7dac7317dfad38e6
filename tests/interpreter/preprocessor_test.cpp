// What a scenario file turns into: blocks (index, name, attributes, line),
// labels and messages. Block indices and lines are stored in save data, so
// the tables state them exactly.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/parser.h"
#include "parser_test_support.h"

namespace {

struct Parsed {
  std::vector<std::string> blocks;
  std::map<std::string, int> labels;
  std::vector<std::string> messages;
};

Parsed parseScript(const std::string& script, int charset = kCharsetShiftJis) {
  COrvendaParser parser;
  parser.setText(script, charset);
  parser.parse();
  Parsed out;
  out.blocks = dumpBlocks(parser.getBlocks());
  for (const auto& [name, block] : parser.getLabels()) out.labels.emplace(name, block);
  out.messages = parser.getMessages();
  return out;
}

// Every test starts without "tag.ini" unless it installs one.
class PreprocessorTest : public ::testing::Test {
 protected:
  void SetUp() override { useTagIni(std::nullopt); }
  void TearDown() override { COrvendaParser::setFileOpener(nullptr); }
  static void useTagIni(std::optional<std::string> content) {
    COrvendaParser::setFileOpener([content](const std::string& name) -> std::optional<std::string> {
      if (name == "tag.ini") return content;
      return std::nullopt;
    });
  }
};

using Lines = std::vector<std::string>;

struct BlockCase {
  const char* label;
  std::string script;
  Lines blocks;
  Lines messages;
};

// The message says what to write instead of a line tag.
const std::string kLineTagWithoutSettings =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。"
    "英字で始まる行はラインタグです。文として表示するには、行頭に空白か \\ を置くか、[print data=\"...\"] "
    "と書いてください。 (A line that begins with an ASCII letter is a line tag, dropped here with the tags on "
    "it: to show it as text, begin it with a space or \\, or write [print data=\"...\"].)";
const std::string kLineTagNotDeclared =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、不足しているため、"
    "無視されます。 (This line tag is dropped: tag.ini has no section of its name, or too few attribute names for it.)";

void expectCases(const std::vector<BlockCase>& cases) {
  for (const auto& c : cases) {
    Parsed p = parseScript(c.script);
    EXPECT_EQ(p.blocks, c.blocks) << c.label;
    EXPECT_EQ(p.messages, c.messages) << c.label;
  }
}

TEST_F(PreprocessorTest, IfElseifElseBecomeJumpsByIndex) {
  expectCases({
      {"if/elseif/else chain",
       "[if exp=a]\n1\n[elseif exp=b]\n2\n[else]\n3\n[/if]\n4\n",
       {"0 if {\\vindex=3 exp=a} L1", "1 print {data=1} L2", "2 \\vgoto {\\vindex=7} L0",
        "3 elseif {\\vindex=6 exp=b} L3", "4 print {data=2} L4", "5 \\vgoto {\\vindex=7} L0", "6 print {data=3} L6",
        "7 print {data=4} L8"},
       {}},
      {"loop",
       "[loop exp=a]\n1\n[/loop]\n2\n",
       {"0 loop {\\vindex=3 exp=a} L1", "1 print {data=1} L2", "2 \\vgoto {\\vindex=0} L0", "3 print {data=2} L4"},
       {}},
      {"if without else jumps past the end",
       "[if exp=a]1[/if]2",
       {"0 if {\\vindex=2 exp=a} L1", "1 print {data=1} L1", "2 print {data=2} L1"},
       {}},
      {"nested if inside loop",
       "[loop][if]1[/if][/loop]",
       {"0 loop {\\vindex=4} L1", "1 if {\\vindex=3} L1", "2 print {data=1} L1", "3 \\vgoto {\\vindex=0} L0"},
       {}},
      {"stray closers and else after else",
       "[else]\n[elseif]\n[/if]\n[/loop]\n[if][else x=1][else][elseif][/if]",
       {"0 if {\\vindex=2} L5", "1 \\vgoto {\\vindex=2} L0"},
       {"(1): else に対応する if が見つかりません。 (This [else] has no [if] before it.)", "(2): elseif に対応する if が見つかりません。 (This [elseif] has no [if] before it.)",
        "(3): /if に対応する if が見つかりません。 (This [/if] has no [if] before it.)", "(4): /loop に対応する loop が見つかりません。 (This [/loop] has no [loop] before it.)",
        "(5): else の次に else がきています。 (This [else] comes after another [else] of the same [if].)", "(5): else の次に elseif がきています。 (This [elseif] comes after [else]: move it before the [else].)"}},
      {"a repeated message between others",
       "[else]\n[&nothing]\n[else]\n[/if]\n[else]\n[&other]",
       {},
       {"(1): else に対応する if が見つかりません。 (This [else] has no [if] before it.)", "(2): 未知のプリプロセッサ &nothing が見つかりました。無視されます。 (Unknown directive: it is ignored; the directives are &linetag, &scpsupport and &autoinsert.)",
        "(3): else に対応する if が見つかりません。 (This [else] has no [if] before it.)", "(4): /if に対応する if が見つかりません。 (This [/if] has no [if] before it.)",
        "(5): else に対応する if が見つかりません。 (This [else] has no [if] before it.)", "(6): 未知のプリプロセッサ &other が見つかりました。無視されます。 (Unknown directive: it is ignored; the directives are &linetag, &scpsupport and &autoinsert.)"}},
  });
}

TEST_F(PreprocessorTest, UnclosedBlocksJumpToTheEndWithAMessage) {
  expectCases({
      {"open if and loop",
       "[if exp=a]\n1\n[loop]\n2\n",
       {"0 if {\\vindex=4 exp=a} L1", "1 print {data=1} L2", "2 loop {\\vindex=4} L3", "3 print {data=2} L4"},
       {"(1): if に対応する /if が見つかりません。 (This [if] is never closed: add its [/if]; the file ends here when it is false.)", "(3): loop に対応する /loop が見つかりません。 (This [loop] is never closed: add its [/loop].)"}},
      {"open if after else: pending exits too",
       "[if]\n1\n[elseif]\n2\n[else]\n3\n",
       {"0 if {\\vindex=3} L1", "1 print {data=1} L2", "2 \\vgoto {\\vindex=7} L0", "3 elseif {\\vindex=6} L3",
        "4 print {data=2} L4", "5 \\vgoto {\\vindex=7} L0", "6 print {data=3} L6"},
       {"(1): if に対応する /if が見つかりません。 (This [if] is never closed: add its [/if]; the file ends here when it is false.)"}},
  });
}

TEST_F(PreprocessorTest, TextLinesMarkersAndLabels) {
  expectCases({
      {"leading spaces dropped, escaped space kept",
       "   \\ word\n  1\n   \n",
       {"0 print {data= word} L1", "1 print {data=1} L2"},
       {}},
      {"markers split text", "1@2\n@", {"0 print {data=1} L1", "1 @ {} L1", "2 print {data=2} L1", "3 @ {} L2"}, {}},
      {"empty print before a tag at the start of a line only if text", "[t]1\n", {"0 t {} L1", "1 print {data=1} L1"}, {}},
      {"empty name block", "[\na=1]", {"0  {a=1} L2"}, {}},
      {"file ending in a comment adds an empty print",
       "1\n;end",
       {"0 print {data=1} L1", "1 print {data=} L2"},
       {}},
      {"a byte-order mark keeps its empty block, and a label after it is found",
       "\xEF\xBB\xBF*start\n[t]",
       {"0 print {data=} L1", "1 t {} L2"},
       {}},
      {"one ASCII word is a tag without tag.ini", "word\n1", {"0 word {} L1", "1 print {data=1} L2"}, {}},
      {"a word with more text needs tag.ini", "word and more\n", {}, {"(1): " + kLineTagWithoutSettings}},
      {"space or escape makes such a line text",
       " word and more\n\\word\n",
       {"0 print {data=word and more} L1", "1 print {data=word} L2"},
       {}},
  });
  Parsed p = parseScript("*a\n1\n*b\n*a\n2");
  EXPECT_EQ(p.labels, (std::map<std::string, int>{{"a", 1}, {"b", 1}}));
}

// Slots, autosaves and read marks store block numbers, and a file saved
// with a byte-order mark has always had the mark's text run as its block 0:
// whatever follows the mark on line 1, the line makes as many blocks as
// that reading did. The mark itself is never shown, and a label or a line
// command on line 1 is still read as one.
TEST_F(PreprocessorTest, AByteOrderMarkKeepsTheBlockNumbersItAlwaysHad) {
  struct Case {
    const char* label;
    std::string afterMark;
    Lines blocks;
    std::map<std::string, int> labels;
  };
  const std::vector<Case> cases = {
      {"a comment", "// title\n[t]", {"0 print {data=} L1", "1 t {} L2"}, {}},
      {"a tag", "[t]\n", {"0 print {data=} L1", "1 t {} L1"}, {}},
      {"a click marker", "@", {"0 print {data=} L1", "1 @ {} L1"}, {}},
      {"a blank line", "\n1", {"0 print {data=} L1", "1 print {data=1} L2"}, {}},
      {"spaces only", "   \n1", {"0 print {data=} L1", "1 print {data=1} L2"}, {}},
      {"a tab before a tag", "\t[t]", {"0 print {data=} L1", "1 t {} L1"}, {}},
      {"a block comment over two lines", "/* a\nb */[t]", {"0 print {data=} L2", "1 t {} L2"}, {}},
      {"text", "Hello[@]", {"0 print {data=Hello} L1", "1 @ {} L1"}, {}},
      {"indented text", " ONE[@]", {"0 print {data=ONE} L1", "1 @ {} L1"}, {}},
      {"escaped text", "\\*x\n", {"0 print {data=*x} L1"}, {}},
      {"a label", "*s\n SUBA[@]", {"0 print {data=} L1", "1 print {data=SUBA} L2", "2 @ {} L2"}, {{"s", 1}}},
      {"a word, which is text behind the mark", "word\n1", {"0 print {data=word} L1", "1 print {data=1} L2"}, {}},
      {"nothing else: an empty script", "", {}, {}},
  };
  for (const Case& c : cases) {
    for (const int charset : {kCharsetUtf8, kCharsetShiftJis}) {
      const Parsed p = parseScript("\xEF\xBB\xBF" + c.afterMark, charset);
      EXPECT_EQ(p.blocks, c.blocks) << c.label << " (charset " << charset << ")";
      EXPECT_EQ(p.labels, c.labels) << c.label << " (charset " << charset << ")";
      EXPECT_TRUE(p.messages.empty()) << c.label;
    }
  }
}

TEST_F(PreprocessorTest, LuaSourceRunsToTheClosingTag) {
  expectCases({
      {"lua over several lines",
       "[lua script=x]\nfunction f()\n  return \"[t]\"\nend\n[/lua]1\n",
       {"0 lua {script=\\nfunction f()\\n  return \"[t]\"\\nend\\n} L5", "1 print {data=1} L5"},
       {}},
      {"missing [/lua]",
       "1\n[lua]\nx = 1\n",
       {"0 print {data=1} L1", "1 lua {script=} L4"},
       {"(2): lua に対応する [/lua] が見つかりません。この Lua は実行しません。 (This [lua] is never closed, so none of it runs: add its [/lua].)"}},
  });
}

TEST_F(PreprocessorTest, LineTagsFromTagIni) {
  useTagIni("[chara]\n0=name\n1=face\n[dup]\n0=a\n1=a\n");
  expectCases({
      {"items named by tag.ini", "chara Alice,smile\n", {"0 chara {face=smile name=Alice} L1"}, {}},
      {"later equal name overwrites", "dup x,y\n", {"0 dup {a=y} L1"}, {}},
      {"more items than keys", "chara a,b,c\n", {}, {"(1): " + kLineTagNotDeclared}},
      {"no section", "other x\n", {}, {"(1): " + kLineTagNotDeclared}},
      {"without items no lookup", "other\n", {"0 other {} L1"}, {}},
      {"last item at a CR keeps the line", "chara a,b\r\n1", {"0 chara {face=b name=a} L1", "1 print {data=1} L2"}, {}},
      {"line tags can be control flow", "if\n1\n[/if]\n", {"0 if {\\vindex=2} L1", "1 print {data=1} L2"}, {}},
  });
}

// A line command's block and messages carry the line the command stands on,
// whether the file ends its lines with LF or with CRLF. Each script is
// given with LF line ends and read again with CRLF.
TEST_F(PreprocessorTest, LineCommandsCarryTheirOwnLineWithLfAsWithCrlf) {
  useTagIni("[chara]\n0=name\n[&scpsupport]\n0=mode\n");
  const std::vector<BlockCase> cases = {
      {"a word alone", "[t]\nword\n[t]\n", {"0 t {} L1", "1 word {} L2", "2 t {} L3"}, {}},
      {"items", "1\nchara Alice\n2\n", {"0 print {data=1} L1", "1 chara {name=Alice} L2", "2 print {data=2} L3"}, {}},
      {"undeclared items", "\n\nother x,y\n", {}, {"(3): " + kLineTagNotDeclared}},
      {"a directive and its message", "&scpsupport other\n", {}, {"(1): &scpsupport modeパラメータが不正です。 (The mode of [&scpsupport] is missing or unknown.)"}},
      {"flow", "if\n1\nelse\n2\n[/if]\n",
       {"0 if {\\vindex=3} L1", "1 print {data=1} L2", "2 \\vgoto {\\vindex=4} L0", "3 print {data=2} L4"},
       {}},
      {"a stray else", "1\nelse\n", {"0 print {data=1} L1"}, {"(2): else に対応する if が見つかりません。 (This [else] has no [if] before it.)"}},
      {"the last line without a line end", "[t]\nchara Bob", {"0 t {} L1", "1 chara {name=Bob} L2"}, {}},
      {"lua keeps the line of its closing tag", "lua\nx = 1\n[/lua]\n[t]\n", {"0 lua {script=x = 1\\n} L3", "1 t {} L4"},
       {}},
  };
  for (const BlockCase& c : cases) {
    Parsed lf = parseScript(c.script);
    EXPECT_EQ(lf.blocks, c.blocks) << c.label;
    EXPECT_EQ(lf.messages, c.messages) << c.label;
    std::string crlf;
    for (char ch : c.script) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    Parsed withCr = parseScript(crlf);
    EXPECT_EQ(withCr.messages, c.messages) << c.label << " (CRLF)";
    // Lines agree; the Lua text keeps its carriage returns.
    ASSERT_EQ(withCr.blocks.size(), c.blocks.size()) << c.label << " (CRLF)";
    for (size_t i = 0; i < c.blocks.size(); ++i)
      EXPECT_EQ(withCr.blocks[i].substr(withCr.blocks[i].rfind(' ')), c.blocks[i].substr(c.blocks[i].rfind(' ')))
          << c.label << " (CRLF) block " << i;
  }
}

// A script read as Shift_JIS that is plainly UTF-8 names the line that shows
// it; a Shift_JIS script, an ASCII one or a UTF-8 game's never does.
TEST_F(PreprocessorTest, AUtf8ScriptReadAsShiftJisIsToldByItsBytes) {
  struct Case {
    const char* label;
    std::string script;
    int charset;
    int32_t line;
  };
  const std::vector<Case> cases = {
      // "こんにちは" in UTF-8, and the same text with the "]" that a
      // Shift_JIS reading would swallow.
      {"UTF-8 kana", "[t]\n\n\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF[@]\n", kCharsetShiftJis, 3},
      {"UTF-8 kanji on line 1", "\xE6\xBC\xA2\xE5\xAD\x97\n", kCharsetShiftJis, 1},
      {"a byte-order mark", "\xEF\xBB\xBF[t]\n", kCharsetShiftJis, 1},
      {"the same in a UTF-8 game", "\xE6\xBC\xA2\xE5\xAD\x97\n", kCharsetUtf8, 0},
      // "こんにちは。" in Shift_JIS.
      {"Shift_JIS kana", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x42[@]\n", kCharsetShiftJis, 0},
      {"ASCII", "[t]\nHello\n", kCharsetShiftJis, 0},
      // "café": two half-width katakana in Shift_JIS as well.
      {"two-byte UTF-8 that Shift_JIS reads too", "caf\xC3\xA9\n", kCharsetShiftJis, 0},
      // "Ā" (C4 80): 0x80 is no Shift_JIS.
      {"two-byte UTF-8 that Shift_JIS cannot read", "\n\xC4\x80\n", kCharsetShiftJis, 2},
      {"UTF-8 first, then a byte that is not", "\xE6\xBC\xA2\n\x82\xA0\n", kCharsetShiftJis, 0},
  };
  for (const Case& c : cases) {
    COrvendaParser parser;
    parser.setText(c.script, c.charset);
    parser.parse();
    EXPECT_EQ(parser.utf8TextLine(), c.line) << c.label;
  }
}

// The opposite mistake: a Shift_JIS script in a game read as UTF-8 names
// the line of its first byte that is no UTF-8, and the 0x5C that ends "ソ"
// or "表" there is that character's second byte, not an escape that would
// swallow the "[" of the click wait after it.
TEST_F(PreprocessorTest, AShiftJisScriptReadAsUtf8IsToldByItsLineAndItsTrailBackslashEscapesNothing) {
  struct Case {
    const char* label;
    std::string script;
    int32_t line;
    Lines blocks;
  };
  const std::vector<Case> cases = {
      // "ソ" is 83 5C in Shift_JIS.
      {"ソ before a click wait", "[t]\n\x83\x5C[@]\n", 2, {"0 t {} L1", "1 print {data=\\x83\\x5C} L2", "2 @ {} L2"}},
      // "表" is 95 5C, inside an attribute value.
      {"表 in a value", "[t a=\x95\x5C]\n[s]\n", 1, {"0 t {a=\\x95\\x5C} L1", "1 s {} L2"}},
      // "、" ends in 0x81 in UTF-8: the escape after it is one.
      {"UTF-8 before an escape", "\xE3\x80\x81\\[x]\n", 0, {"0 print {data=\\xE3\\x80\\x81[x]} L1"}},
      {"ASCII", "[t]\n abc\\[\n", 0, {"0 t {} L1", "1 print {data=abc[} L2"}},
  };
  for (const Case& c : cases) {
    COrvendaParser parser;
    parser.setText(c.script, kCharsetUtf8);
    parser.parse();
    EXPECT_EQ(parser.nonUtf8TextLine(), c.line) << c.label;
    EXPECT_EQ(dumpBlocks(parser.getBlocks()), c.blocks) << c.label;
    // In a Shift_JIS game the same bytes are no mistake.
    COrvendaParser shiftJis;
    shiftJis.setText(c.script, kCharsetShiftJis);
    shiftJis.parse();
    EXPECT_EQ(shiftJis.nonUtf8TextLine(), 0) << c.label;
  }
}

TEST_F(PreprocessorTest, TagIniIsReadInTheGameCharset) {
  // UTF-8 "名" is E5 90 8D; read as Shift_JIS, 0x8D would take the closing
  // "]" of the section header as its trail byte and the section would be lost.
  useTagIni("[\xE5\x90\x8D]\n0=who\n");
  Parsed p = parseScript("[&linetag allow=1 prefix=#]\n#\xE5\x90\x8D x\n", kCharsetUtf8);
  EXPECT_EQ(p.blocks, (Lines{"0 \\xE5\\x90\\x8D {who=x} L2"}));
  EXPECT_TRUE(p.messages.empty());
}

TEST_F(PreprocessorTest, TagIniIsCachedUntilCleared) {
  int opens = 0;
  COrvendaParser::setFileOpener([&opens](const std::string&) -> std::optional<std::string> {
    ++opens;
    return std::string("[t]\n0=a\n");
  });
  parseScript("t 1\n");
  parseScript("t 2\n");
  EXPECT_EQ(opens, 1);
  parseScript("t 3\n", kCharsetUtf8);
  EXPECT_EQ(opens, 2);
  COrvendaParser::clearTagSettingsCache();
  EXPECT_EQ(parseScript("t 4\n").blocks, (Lines{"0 t {a=4} L1"}));
  EXPECT_EQ(opens, 3);
}

TEST_F(PreprocessorTest, Directives) {
  useTagIni("[&linetag]\n0=allow\n");
  expectCases({
      {"linetag off makes words text",
       "[&linetag allow=0]\nword\n*l\n",
       {"0 print {data=word} L2"},
       {}},
      {"linetag as a line command with items", "&linetag 0\nword\n", {"0 print {data=word} L2"}, {}},
      {"linetag prefix",
       "[&linetag allow=1 prefix=#x]\n#t\nword\n",
       {"0 t {} L2", "1 print {data=word} L3"},
       {}},
      {"linetag allow back on", "[&linetag allow=0][&linetag allow=1]\nword\n", {"0 word {} L2"}, {}},
      {"scpsupport: two commands for one char, in order",
       "[&scpsupport mode=add char=. command=a][&scpsupport mode=addsp char=. command=@b]\n1.\n2\n3.[t]\n",
       {"0 print {data=1.} L2", "1 a {} L2", "2 @ {} L2", "3 print {data=2} L3", "4 print {data=3.} L4",
        "5 t {} L4"},
       {}},
      {"scpsupport: any char, then cleared",
       "[&scpsupport mode=add command=w]\n1\n[&scpsupport]\n2\n[&scpsupport mode=add command=w][&scpsupport "
       "mode=init]\n3\n",
       {"0 print {data=1} L2", "1 w {} L2", "2 print {data=2} L4", "3 print {data=3} L6"},
       {}},
      {"scpsupport: bad mode",
       "[&scpsupport char=x]\n[&scpsupport mode=other]",
       {},
       {"(1): &scpsupport modeパラメータが不正です。 (The mode of [&scpsupport] is missing or unknown.)", "(2): &scpsupport modeパラメータが不正です。 (The mode of [&scpsupport] is missing or unknown.)"}},
      {"scpsupport: missing command gives [] which is nothing",
       "[&scpsupport mode=add]\n1\n",
       {"0 print {data=1} L2"},
       {}},
      {"autoinsert blankline and lineend",
       "[&autoinsert target=blankline command=\"[b]\"][&autoinsert target=lineend command=\"[e]\"]\n1\n\n2[t]\n",
       {"0 print {data=1} L2", "1 e {} L2", "2 b {} L3", "3 print {data=2} L4", "4 t {} L4"},
       {}},
      {"autoinsert off again and unknown target",
       "[&autoinsert target=lineend command=\"[e]\"][&autoinsert target=lineend][&autoinsert target=x command=\"[y]\"]\n1\n",
       {"0 print {data=1} L2"},
       {}},
      {"unknown directive", "[&nothing a=1]", {}, {"(1): 未知のプリプロセッサ &nothing が見つかりました。無視されます。 (Unknown directive: it is ignored; the directives are &linetag, &scpsupport and &autoinsert.)"}},
  });
}

TEST_F(PreprocessorTest, LineHeadInsertionWithText) {
  // The inserted text has a text run of its own; the outer run must still
  // find its own start to drop its indentation correctly.
  expectCases({
      {"line head with text",
       "[&autoinsert target=linehead command=0]\n   \\ 1\n  2\n[t]3\n",
       {"0 print {data=0} L2", "1 print {data= 1} L2", "2 print {data=0} L3", "3 print {data=2} L3", "4 t {} L4",
        "5 print {data=3} L4"},
       {}},
      {"an insertion may change the insertions for later lines",
       "[&autoinsert target=linehead command=\"0[&autoinsert target=lineend command=\\\"[e]\\\"]\"]\n1\n2\n",
       {"0 print {data=0} L2", "1 print {data=1} L2", "2 e {} L2", "3 print {data=0} L3", "4 print {data=2} L3",
        "5 e {} L3"},
       {}},
      {"insertions never nest (the inserted line end inserts nothing)",
       "[&autoinsert target=lineend command=\"[e]\"][&autoinsert target=linehead command=\"0\n\"]\n1\n",
       {"0 print {data=0} L3", "1 print {data=1} L4", "2 e {} L4"},
       {}},
  });
}

TEST_F(PreprocessorTest, NewlineInAnInsertedTextMovesLaterLines) {
  expectCases({
      {"line drift after insertion",
       "[&autoinsert target=lineend command=\"[l]\n\"]\n1\n2\n",
       {"0 print {data=1} L3", "1 l {} L3", "2 print {data=2} L5", "3 l {} L5"},
       {}},
  });
}

TEST_F(PreprocessorTest, UnterminatedConstructsAreReported) {
  expectCases({
      {"quote", "1\n[t a=\"x\n", {"0 print {data=1} L1"}, {"(2): 引用符 \" が閉じられていません。タグは無視されます。 (A quote \" is never closed, so the tag is dropped.)"}},
      {"tag", "[t a=1\n", {}, {"(1): タグが閉じられていません。無視されます。 (A tag is never closed with \"]\", so it is dropped.)"}},
      {"comment", "1/* x\n", {"0 print {data=1} L2"}, {"(1): コメント /* が閉じられていません。 (A comment /* is never closed: the rest of the file is comment.)"}},
  });
}

// Tags read as the format has always read them, told where their author
// surely meant otherwise; a tag spread over lines, or words after a quoted
// value, are no mistake.
TEST_F(PreprocessorTest, TagsThatRunOnOrSplitAnUnquotedValueAreToldAndReadAsBefore) {
  const std::string runsOn =
      "(1): このタグは ] で閉じられていないため、次のタグまでがこのタグのパラメータになります。 (This tag is not "
      "closed with \"]\" on its line, so the tag after it is read as its attributes: add the \"]\".)";
  const std::string space =
      "引用符のない値は最初の空白で終わり、その後の語は別のパラメータになります。 (A value without quotes ends at its "
      "first space, and the words after it are read as other attributes: write a value with spaces in double "
      "quotes, as data=\"Hello world\".)";
  expectCases({
      {"a tag running into the next line's tag", "[lyc id=bg file=a.png\n[trans type=1 time=100]\n",
       {"0 lyc {0=[trans file=a.png id=bg time=100 type=1} L2"}, {runsOn}},
      {"an unquoted value with a space", "\n[print data=Hello world]\n", {"0 print {0=world data=Hello} L2"},
       {"(2): " + space}},
      {"a tag over two lines", "[lyc id=bg\n file=a.png]\n", {"0 lyc {file=a.png id=bg} L2"}, {}},
      {"a quoted value with a space", "[print data=\"Hello world\" x]\n", {"0 print {0=x data=Hello world} L1"}, {}},
  });
}

TEST_F(PreprocessorTest, ShiftJisAndUtf8TextStayWhole) {
  EXPECT_EQ(parseScript("\x83\x5C\x81\x5B\x81\x40[\x83\x5C a=\"\x83\x5C\"]\n").blocks,
            (Lines{"0 print {data=\\x83\\x5C\\x81[\\x81@} L1", "1 \\x83\\x5C {a=\\x83\\x5C} L1"}));
  EXPECT_EQ(parseScript("\xE3\x81\x82@\xE3\x81\x84\n", kCharsetUtf8).blocks,
            (Lines{"0 print {data=\\xE3\\x81\\x82} L1", "1 @ {} L1", "2 print {data=\\xE3\\x81\\x84} L1"}));
}

// Loading hands the file's buffer over instead of copying it; every block
// must read the same either way, also pieces joined around escapes and
// comments, inserted text and a second text given to the same parser.
TEST_F(PreprocessorTest, ATextHandedOverParsesLikeACopiedOne) {
  const std::string scripts[] = {
      "[&autoinsert target=lineend command=\"[r]\"]\n*a\n  a\\[b\tc // x\n[if exp=1]x[elseif exp=2]y[else]z[/if]\n",
      "[loop][t a=\"q\\\"q\" 1 b= c=d][/loop]@[lua x=1]y = \"[\"[/lua]\r\n\xE3\x81\x82\\ b\n",
      "[t\n a=1\n]\n\n/* c */text\x00[after zero]",
  };
  for (const std::string& script : scripts) {
    for (int charset : {kCharsetShiftJis, kCharsetUtf8}) {
      COrvendaParser copied;
      copied.setText(script, charset);
      copied.parse();
      copied.setText("[second text=1]two", charset);
      copied.parse();
      COrvendaParser handedOver;
      handedOver.takeText(CFileBytes(script.begin(), script.end()), charset);
      handedOver.parse();
      const std::string_view second = "[second text=1]two";
      handedOver.takeText(CFileBytes(second.begin(), second.end()), charset);
      handedOver.parse();
      EXPECT_EQ(dumpBlocks(handedOver.getBlocks()), dumpBlocks(copied.getBlocks())) << script;
      EXPECT_EQ(handedOver.getMessages(), copied.getMessages()) << script;
      EXPECT_EQ(copied.getBlocks().back().attributes.get("data"), "two") << script;
    }
  }
}

}  // namespace
