// The program's command line: switches "/" or "-" followed by a name, each
// with an optional value, and positional arguments keyed "0", "1", ...
#pragma once

#include <map>
#include <string>
#include <vector>

using CommandLineArguments = std::map<std::string, std::string>;

// Parses one command-line text (without the program name) into the map.
// Only the space separates; a value may be quoted with a double or a single
// quote; there is no escape character. Never fails.
void parseCommandLine(const std::string& text, CommandLineArguments& arguments);

// Linux hands the program an argument vector, not one text. This joins
// argv[1..] into the text that parseCommandLine reads, quoting every element
// that does not start with "-", so that a path such as "/home/u/game" or one
// holding spaces arrives as a positional argument and not as a switch.
std::string joinCommandLine(int argc, const char* const* argv);
std::string joinCommandLine(const std::vector<std::string>& arguments);

// The engine's own options are the long ones with two dashes ("--help",
// "--version"); they are taken out before the rest goes to the game, so a
// game never sees them. A lone "--" ends them: every argument after it goes
// to the game as it stands, dashes and all.
struct CProgramOptions {
  bool help = false;
  bool version = false;
  std::string unknownOption;               // the first long option not known, "" when none
  std::vector<std::string> gameArguments;  // argv[1..] without the engine's options
};
CProgramOptions splitProgramOptions(int argc, const char* const* argv);
