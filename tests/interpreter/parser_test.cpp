// The tokenizer alone: which hooks it calls, with what, on which line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/parser.h"
#include "parser_test_support.h"

namespace {

// The scenario language's configuration, every hook logged as one line.
class HookRecorder : public CScriptParser {
 public:
  // Registers the scenario language's syntax: '@' as a marker, '*' as a line-command prefix, '['
  // ']' as tag brackets, and both "//" and ";" as line comments. The table shows the two comment
  // forms differ after a command name: "name //c" yields one empty item and "name;c" yields none.
  HookRecorder() {
    addMarker('@');
    addLineCommandPrefix('*');
    addBracket('[', ']');
    addLineComment("//");
    addLineComment(";");
    addBlockComment("/*", "*/");
  }
  // Filled by the hooks in the order the parser calls them, and read by runHooks once parse
  // returns.
  std::vector<std::string> events;

 protected:
  // line_ is read at the moment the hook fires, not where the construct began. So "*start\n1" logs
  // "L2 command * start []", because the newline ending the label is consumed before the hook
  // runs.
  void log(const std::string& what) { events.push_back("L" + std::to_string(line_) + " " + what); }
  void onMarker(char marker) override { log("marker " + std::string(1, marker)); }
  // A zero prefix is logged as "-": "name a, b" becomes "command - name [<a>< b>]", while "*start"
  // becomes "command * start []". Items keep their leading spaces.
  void onLineCommand(char prefix, std::string& name, std::vector<std::string>& items) override {
    std::string list;
    for (const auto& item : items) list += "<" + visible(item) + ">";
    log(std::string("command ") + (prefix ? std::string(1, prefix) : std::string("-")) + " " + visible(name) + " [" +
        list + "]");
  }
  // Both bracket characters are logged back to back, so every tag in the table shows "[]" before
  // its name.
  void onTag(char opening, char closing, std::string& name, CAttributeMap& attributes) override {
    log(std::string("tag ") + opening + closing + " " + visible(name) + " " + dumpAttributes(attributes));
  }
  void onLineHead() override { log("linehead"); }
  void onText(std::string& text) override { log("text <" + visible(text) + ">"); }
  void onLineEnd(std::string_view last) override { log("lineend <" + visible(last) + ">"); }
  void onBlankLine() override { log("blank"); }
  // Takes the line from the argument rather than line_, so the report names the line the parser
  // passes in. For example, "[t a=\"x\n" reports L1.
  void onUnterminated(UNTERMINATED what, int32_t line) override {
    // Indexed by the enum's integer value, so this array's order must match the order of
    // UNTERMINATED's enumerators.
    const char* names[] = {"quote", "comment", "tag"};
    events.push_back("L" + std::to_string(line) + " unterminated " + names[static_cast<int>(what)]);
  }
};

// One golden row: a script, the charset to decode it with, and the exact ordered events it must
// produce.
struct HookCase {
  // Streamed with a failing expectation, so the broken row can be found.
  const char* label;
  std::string script;
  int charset;
  // The complete sequence. An empty vector asserts that no hook fires at all.
  std::vector<std::string> events;
};

// Builds a fresh parser for each run, so neither events nor line numbering carry over between
// cases. setText must come before parse.
std::vector<std::string> runHooks(const std::string& script, int charset) {
  HookRecorder parser;
  parser.setText(script, charset);
  parser.parse();
  return parser.events;
}

// Short names so that each table row fits on one line.
const int SJ = kCharsetShiftJis;
const int U8 = kCharsetUtf8;

TEST(ScriptParserHooks, GoldenTable) {
  // Each case pins down what is reported, in which order, and on which line. For example, "1[t]\n"
  // gives text then the tag with no lineend, because text stops at a tag.
  const std::vector<HookCase> cases = {
      {"unquoted value runs over =", "[t a= b=1]", SJ, {"L1 tag [] t {a=b=1}"}},
      {"= and [ belong to a name", "[t=x[y a]", SJ, {"L1 tag [] t=x[y {0=a}"}},
      {"positional, pair, positional", "[t a b=1 c]", SJ, {"L1 tag [] t {0=a 1=c b=1}"}},
      {"spaces around =", "[t a =  1 b]", SJ, {"L1 tag [] t {0=b a=1}"}},
      {"repeated key keeps the last", "[t a=1 a=2]", SJ, {"L1 tag [] t {a=2}"}},
      {"quoted value keeps newlines and counts them",
       "[t a=\"x\ny\" b]\nz",
       SJ,
       {"L2 tag [] t {0=b a=x\\ny}", "L3 command - z []"}},
      {"escaped quote inside quotes", "[t a=\"x\\\"y\"]", SJ, {"L1 tag [] t {a=x\"y}"}},
      {"// in an unquoted value starts a comment",
       "[t a=http://x/y]\nb=2]",
       SJ,
       {"L2 tag [] t {a=http: b=2}"}},
      {"quoted URL stays whole", "[t a=\"http://x/y\"]", SJ, {"L1 tag [] t {a=http://x/y}"}},
      {"tag spanning lines, empty name", "[\na=1]", SJ, {"L2 tag []  {a=1}"}},
      {"empty brackets give nothing", "[][  ]", SJ, {}},
      {"tab ends a name", "[t\ta=1]", SJ, {"L1 tag [] t {a=1}"}},
      {"escaped ] in a value", "[t a=x\\]y]", SJ, {"L1 tag [] t {a=x]y}"}},
      {"@ outside tags is a marker",
       "\\x@y\n",
       SJ,
       {"L1 linehead", "L1 text <x>", "L1 marker @", "L1 text <y>", "L1 lineend <y>"}},
      {"leading space makes text", " word\n", SJ, {"L1 linehead", "L1 text < word>", "L1 lineend <d>"}},
      {"leading tab does not", "\tword\n", SJ, {"L2 command - word []"}},
      {"line of spaces is text", "   \n", SJ, {"L1 linehead", "L1 text <   >", "L1 lineend < >"}},
      {"line of a tab is blank", "\t\n", SJ, {"L1 blank"}},
      {"blank lines", "\n\n1\n", SJ, {"L1 blank", "L2 blank", "L3 linehead", "L3 text <1>", "L3 lineend <1>"}},
      {"semicolon comment in text", "1;c\n", SJ, {"L1 linehead", "L1 text <1>", "L1 lineend <1>"}},
      {"escaped semicolon stays", "1\\;c\n", SJ, {"L1 linehead", "L1 text <1;c>", "L1 lineend <c>"}},
      {"block comment cut out of text",
       "1/* x\ny */2\n",
       SJ,
       {"L1 linehead", "L2 text <12>", "L2 lineend <2>"}},
      {"escape joins lines", "1\\\n2\n", SJ, {"L1 linehead", "L2 text <1\\n2>", "L2 lineend <2>"}},
      {"text ends at a tag, no line end", "1[t]\n", SJ, {"L1 linehead", "L1 text <1>", "L1 tag [] t {}"}},
      {"label", "*start\n1", SJ, {"L2 command * start []", "L2 linehead", "L2 text <1>"}},
      {"label at the very end", "*start", SJ, {"L1 command * start []"}},
      {"line command with items",
       "name a, b,c\\,d\nx",
       SJ,
       {"L2 command - name [<a>< b><c,d>]", "L2 command - x []"}},
      {"escaped newline inside an item", "name a\\\nb\n", SJ, {"L3 command - name [<a\\nb>]"}},
      {"escaped newline in a tag value", "[t a=x\\\ny]", SJ, {"L2 tag [] t {a=x\\ny}"}},
      {"name then spaces gives one empty item", "name  \n", SJ, {"L2 command - name [<>]"}},
      {"name then a comment gives one empty item", "name //c\n", SJ, {"L2 command - name [<>]"}},
      {"name then a semicolon comment gives none", "name;c\n", SJ, {"L2 command - name []"}},
      {"& begins a line command", "&linetag\n", SJ, {"L2 command - &linetag []"}},
      {"CRLF",
       "[t a=1]\r\nab c\r\n\r\nx\r\n 1\r\n",
       SJ,
       {"L1 tag [] t {a=1}", "L2 command - ab [<c>]", "L3 blank", "L5 command - x []", "L5 linehead", "L5 text < 1>",
        "L5 lineend <1>"}},
      {"file ending in a comment gives an empty text",
       "1\n;c",
       SJ,
       {"L1 linehead", "L1 text <1>", "L1 lineend <1>", "L2 text <>"}},
      {"file ending in a tab gives a line head and an empty text",
       "1\n\t",
       SJ,
       {"L1 linehead", "L1 text <1>", "L1 lineend <1>", "L2 linehead", "L2 text <>"}},
      {"unterminated tag", "1\n[t a=1", SJ, {"L1 linehead", "L1 text <1>", "L1 lineend <1>", "L2 unterminated tag"}},
      {"unterminated quote", "[t a=\"x\n", SJ, {"L1 unterminated quote"}},
      {"unterminated block comment", "1\n/* x\n", SJ,
       {"L1 linehead", "L1 text <1>", "L1 lineend <1>", "L2 unterminated comment", "L3 linehead", "L3 text <>"}},
      {"a byte-order mark is left out of the text it begins, and a letter behind it is text",
       "\xEF\xBB\xBF" "abc\n",
       U8,
       {"L1 linehead", "L1 text <abc>", "L1 lineend <c>"}},
      {"a label behind a byte-order mark is a label",
       "\xEF\xBB\xBF" "*abc\n",
       U8,
       {"L2 command * abc []"}},
      // Shift_JIS: trail bytes 0x5C, 0x5B, 0x40, 0x2A are never syntax.
      {"sjis trail bytes in text",
       "\x83\x5C\x81\x5B\x81\x40\n",
       SJ,
       {"L1 linehead", "L1 text <\\x83\\x5C\\x81[\\x81@>", "L1 lineend <\\x81@>"}},
      {"sjis trail bytes in name and values",
       "[\x83\x5C\x81\x5B a=\x83\x5C b=\"\x81\x40\x83\x5C\"]",
       SJ,
       {"L1 tag [] \\x83\\x5C\\x81[ {a=\\x83\\x5C b=\\x81@\\x83\\x5C}"}},
      {"sjis trail byte hides a comment closer",
       "/*\x83*/1*/2\n",
       SJ,
       {"L1 text <2>", "L1 lineend <2>"}},
      {"sjis trail bytes in comments",
       "1/*\x83\x5C*/2;\x83\x5C\n//\x81\x40\n3\n",
       SJ,
       {"L1 linehead", "L1 text <12>", "L1 lineend <2>", "L3 linehead", "L3 text <3>", "L3 lineend <3>"}},
      {"same bytes in UTF-8: 0x83 stands alone",
       "/*\x83*/1*/2\n",
       U8,
       {"L1 text <1*/2>", "L1 lineend <2>"}},
      {"utf-8 text with markers around",
       "\xE3\x81\x82@\xE3\x81\x84[t a=\xE3\x81\x86]\n",
       U8,
       {"L1 linehead", "L1 text <\\xE3\\x81\\x82>", "L1 marker @", "L1 text <\\xE3\\x81\\x84>",
        "L1 tag [] t {a=\\xE3\\x81\\x86}"}},
      {"lead byte as the last byte", "1\x83", SJ, {"L1 linehead", "L1 text <1\\x83>"}},
      {"utf-8 lead byte cut short at the end", "1\xE3\x81", U8, {"L1 linehead", "L1 text <1\\xE3\\x81>"}},
      {"escape as the last byte", "1\\", SJ, {"L1 linehead", "L1 text <1>"}},
      {"escape alone", "\\", SJ, {"L1 linehead", "L1 text <>"}},
      {"lead byte as the last byte of a tag", "[t\x83", SJ, {"L1 unterminated tag"}},
      {"escape as the last byte of a tag", "[t a=\\", SJ, {"L1 unterminated tag"}},
  };
  // EXPECT_EQ lets the loop continue past a failing row, so one run reports every mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(runHooks(c.script, c.charset), c.events) << c.label;
  }
}

// The attribute map is built once per tag from the names in any order: the
// result is the map of setting them one by one (the last of equal names).
TEST(ScriptParserHooks, AttributesInAnyOrderGiveTheMapOfSettingThemInTurn) {
  // "[t x 0=y]" gives {0=y} because the positional x takes key 0 and the later 0=y replaces it.
  // "[t 0=y x]" gives {0=x} because the positional x then overwrites the explicit 0.
  const std::vector<HookCase> cases = {
      {"reverse order", "[t e=5 d=4 c=3 b=2 a=1]", SJ, {"L1 tag [] t {a=1 b=2 c=3 d=4 e=5}"}},
      {"equal names apart", "[t b=1 a=x c=3 a=y b=2 a=z]", SJ, {"L1 tag [] t {a=z b=2 c=3}"}},
      {"a position named again", "[t x 0=y]", SJ, {"L1 tag [] t {0=y}"}},
      {"a name taken again by a position", "[t 0=y x]", SJ, {"L1 tag [] t {0=x}"}},
      {"names that prefix each other", "[t ab=1 a=2 abc=3 a=4]", SJ, {"L1 tag [] t {a=4 ab=1 abc=3}"}},
  };
  // The same comparison as the golden table, with the label identifying the failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(runHooks(c.script, c.charset), c.events) << c.label;
  }
}

// Anything after a zero byte must be ignored, so the tag placed behind it must never be reported.
TEST(ScriptParserHooks, TextEndsAtTheFirstZeroByte) {
  // Starts with the two characters "1\n" given by explicit length.
  std::string script("1\n", 2);
  // Appending a char keeps the zero inside the string. A literal containing "\0" would stop at the
  // zero when converted to std::string.
  script += '\0';
  script += "[t]";
  // Only the first line's events appear. The "[t]" after the zero yields no tag event and no later
  // line.
  EXPECT_EQ(runHooks(script, SJ), (std::vector<std::string>{"L1 linehead", "L1 text <1>", "L1 lineend <1>"}));
}

}  // namespace
