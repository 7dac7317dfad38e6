#include "shell/command_line.h"

void parseCommandLine(const std::string& text, CommandLineArguments& arguments) {
  // The text is read like a NUL-terminated string: an embedded NUL ends it.
  const std::string line = text.substr(0, text.find('\0'));
  const size_t end = line.size();
  size_t pos = 0;
  int positional = 0;
  auto skipSpaces = [&] {
    while (pos < end && line[pos] == ' ') ++pos;
  };
  // The end test comes before the spaces are skipped: a text of spaces only
  // is one empty positional argument, while spaces after an argument are
  // consumed together with its terminator and add nothing.
  while (pos < end) {
    skipSpaces();
    std::string key;
    if (line[pos] == '/' || line[pos] == '-') {
      ++pos;
      const size_t nameStart = pos;
      while (pos < end && line[pos] != ' ') ++pos;
      key = line.substr(nameStart, pos - nameStart);
      if (pos < end) {
        skipSpaces();
        if (pos < end && (line[pos] == '/' || line[pos] == '-')) {
          arguments[key] = std::string();
          continue;
        }
      }
    } else {
      key = std::to_string(positional++);
    }
    char terminator = ' ';
    if (pos < end && (line[pos] == '"' || line[pos] == '\'')) terminator = line[pos++];
    const size_t valueStart = pos;
    while (pos < end && line[pos] != terminator) ++pos;
    arguments[key] = line.substr(valueStart, pos - valueStart);
    if (pos < end) {
      ++pos;
      skipSpaces();
    }
  }
}

std::string joinCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return joinCommandLine(arguments);
}

std::string joinCommandLine(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& element : arguments) {
    if (!text.empty()) text += ' ';
    if (!element.empty() && element[0] == '-') {
      text += element;
    } else {
      // A value holding a double quote can only travel in single quotes.
      const char quote = element.find('"') != std::string::npos ? '\'' : '"';
      text += quote;
      text += element;
      text += quote;
    }
  }
  return text;
}

CProgramOptions splitProgramOptions(int argc, const char* const* argv) {
  CProgramOptions options;
  bool ownOptionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i] != nullptr ? argv[i] : "";
    if (ownOptionsEnded || argument.rfind("--", 0) != 0) {
      options.gameArguments.push_back(argument);
    } else if (argument == "--") {
      ownOptionsEnded = true;
    } else if (argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (options.unknownOption.empty()) {
      options.unknownOption = argument;
    }
  }
  return options;
}
