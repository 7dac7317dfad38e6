/*
 * Checks the shell's command-line handling by its results: parseCommandLine turns one text into a
 * map of switches and numbered positionals, joinCommandLine turns an argv back into such a text,
 * and splitProgramOptions takes the engine's own options out before the game sees the rest. Each
 * test runs a table of rows, and each row is parsed into a fresh map unless the test checks
 * merging. The argv tests join and then parse, so anything joinCommandLine writes must come back
 * through parseCommandLine as the original words.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row: the text, and the map parseCommandLine must produce, keyed by switch name without its
// leading '-' or '/' or by positional index "0", "1" and so on.
struct ParseCase {
  const char* text;
  CommandLineArguments expected;
};

}  // namespace

TEST(CommandLine, ParsesSwitchesPositionalsAndQuotes) {
  // A switch takes the following non-switch word as its value ("-x one two" gives x=one, then two
  // as "0"). A closing quote ends a word ("\"ab\"cd" gives two positionals). An unclosed quote
  // runs to the end. Only one dash is stripped ("--frames" gives "-frames"). A repeated switch
  // keeps its last value. Tab does not separate words. Blank text gives one empty positional,
  // while "" gives none.
  const std::vector<ParseCase> cases = {
      {"", {}},
      {"-s", {{"s", ""}}},
      {"/s", {{"s", ""}}},
      {"/p 1234", {{"p", "1234"}}},
      {"-p   1234", {{"p", "1234"}}},
      {"-a -b", {{"a", ""}, {"b", ""}}},
      {"/a   /b", {{"a", ""}, {"b", ""}}},
      {"one two", {{"0", "one"}, {"1", "two"}}},
      {"-x one two", {{"x", "one"}, {"0", "two"}}},
      {"\"a b\" 'c d'", {{"0", "a b"}, {"1", "c d"}}},
      {"-t \"a  b\"", {{"t", "a  b"}}},
      {"\"never closed", {{"0", "never closed"}}},
      {"'rest of it \"x\"", {{"0", "rest of it \"x\""}}},
      {"\"ab\"cd", {{"0", "ab"}, {"1", "cd"}}},
      {"-w=10", {{"w=10", ""}}},
      {"   ", {{"0", ""}}},
      {"one   ", {{"0", "one"}}},
      {"  one", {{"0", "one"}}},
      {"-s   ", {{"s", ""}}},
      {"-k a -k b", {{"k", "b"}}},
      {"a\tb c", {{"0", "a\tb"}, {"1", "c"}}},
      {"it's", {{"0", "it's"}}},
      {"-S", {{"S", ""}}},
      {"-fsr", {{"fsr", ""}}},
      {"--frames 5", {{"-frames", "5"}}},
  };
  for (const auto& c : cases) {
    CommandLineArguments parsed;
    parseCommandLine(c.text, parsed);
    // The text is printed so a failing row can be found.
    EXPECT_EQ(c.expected, parsed) << "text: [" << c.text << "]";
  }
}

TEST(CommandLine, EmbeddedNulEndsTheText) {
  CommandLineArguments parsed;
  // The length 3 keeps the NUL inside the string, so parsing must stop there and drop "b".
  parseCommandLine(std::string("a\0b", 3), parsed);
  EXPECT_EQ((CommandLineArguments{{"0", "a"}}), parsed);
}

TEST(CommandLine, ParsingAddsToTheMapItIsGiven) {
  // Existing keys stay and equal keys are overwritten, so "0" changes from old to new and "keep"
  // survives.
  CommandLineArguments parsed{{"0", "old"}, {"keep", "1"}};
  parseCommandLine("new", parsed);
  EXPECT_EQ((CommandLineArguments{{"0", "new"}, {"keep", "1"}}), parsed);
}

TEST(CommandLine, ArgvAdapterQuotesEverythingButSwitches) {
  struct Case {
    std::vector<const char*> argv;
    std::string joined;
    CommandLineArguments expected;
  };
  // argv[0] is dropped. Words starting with '-' pass bare, and every other word is quoted, in
  // single quotes if it holds a double quote. So "/home/u/game" is not read as a switch, and an
  // empty argument still gives a positional.
  const std::vector<Case> cases = {
      {{"orvenda"}, "", {}},
      {{"orvenda", "/home/u/game"}, "\"/home/u/game\"", {{"0", "/home/u/game"}}},
      {{"orvenda", "/home/u/my game", "-fsr"},
       "\"/home/u/my game\" -fsr",
       {{"0", "/home/u/my game"}, {"fsr", ""}}},
      {{"orvenda", "-p", "42"}, "-p \"42\"", {{"p", "42"}}},
      {{"orvenda", "game", "-s"}, "\"game\" -s", {{"0", "game"}, {"s", ""}}},
      {{"orvenda", "", "b"}, "\"\" \"b\"", {{"0", ""}, {"1", "b"}}},
      {{"orvenda", "say \"hi\""}, "'say \"hi\"'", {{"0", "say \"hi\""}}},
      {{"orvenda", "/g", "-frames", "10"}, "\"/g\" -frames \"10\"", {{"0", "/g"}, {"frames", "10"}}},
  };
  for (const auto& c : cases) {
    const std::string joined = joinCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(c.joined, joined);
    CommandLineArguments parsed;
    parseCommandLine(joined, parsed);
    EXPECT_EQ(c.expected, parsed) << joined;
  }
}

TEST(CommandLine, EngineOptionsAreTakenOutBeforeTheGameSeesTheRest) {
  struct Case {
    std::vector<const char*> argv;
    bool help;
    bool version;
    std::string unknown;
    std::vector<std::string> gameArguments;
  };
  // --help and --version set flags wherever they stand before "--". Any other double-dash word is
  // removed and the first one is reported ("--frames", not "--x"). "--help=all" is unknown rather
  // than help, and single-dash words go to the game.
  const std::vector<Case> cases = {
      {{"orvenda"}, false, false, "", {}},
      {{"orvenda", "--help"}, true, false, "", {}},
      {{"orvenda", "--version", "game"}, false, true, "", {"game"}},
      {{"orvenda", "game", "-s", "--help"}, true, false, "", {"game", "-s"}},
      {{"orvenda", "--frames", "--x", "game"}, false, false, "--frames", {"game"}},
      {{"orvenda", "--help=all"}, false, false, "--help=all", {}},
      {{"orvenda", "-help", "-", "-p", "12"}, false, false, "", {"-help", "-", "-p", "12"}},
      // After "--" nothing is the engine's: the game gets "--help" as its
      // own switch "-help".
      {{"orvenda", "game", "--", "--help", "--"}, false, false, "", {"game", "--help", "--"}},
  };
  for (const auto& c : cases) {
    const CProgramOptions options = splitProgramOptions(static_cast<int>(c.argv.size()), c.argv.data());
    // Labels failures with argv[1], or "(none)" for the single-entry argv.
    const std::string row = c.argv.size() > 1 ? c.argv[1] : "(none)";
    EXPECT_EQ(c.help, options.help) << row;
    EXPECT_EQ(c.version, options.version) << row;
    EXPECT_EQ(c.unknown, options.unknownOption) << row;
    EXPECT_EQ(c.gameArguments, options.gameArguments) << row;
  }
  CommandLineArguments parsed;
  // A game argument "--help" is joined bare and the parse strips one dash, so the game sees switch
  // "-help".
  parseCommandLine(joinCommandLine(std::vector<std::string>{"my game", "--help"}), parsed);
  EXPECT_EQ((CommandLineArguments{{"0", "my game"}, {"-help", ""}}), parsed);
}
