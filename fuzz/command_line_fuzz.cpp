// The command line: arbitrary text through the parser, and arbitrary
// argument vectors (elements split at zero bytes) through the join and the
// engine's option split. Arguments that are all plain values (no leading
// dash, not both quote kinds) must come back from join and parse as the
// positional arguments "0", "1", ... exactly as given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CommandLineArguments parsed;
  parseCommandLine(text, parsed);

  std::vector<std::string> elements;
  for (size_t at = 0;;) {
    const size_t end = text.find('\0', at);
    elements.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::vector<const char*> argv = {"orvenda"};
  for (const std::string& e : elements) argv.push_back(e.c_str());
  const int argc = static_cast<int>(argv.size());

  const CProgramOptions options = splitProgramOptions(argc, argv.data());
  size_t game = 0;
  bool ended = false;
  for (const std::string& e : elements) {
    if (ended || e.rfind("--", 0) != 0) {
      if (game >= options.gameArguments.size() || options.gameArguments[game] != e) std::abort();
      ++game;
    } else if (e == "--") {
      ended = true;
    }
  }
  if (game != options.gameArguments.size()) std::abort();

  bool plain = true;
  for (const std::string& e : elements)
    if ((!e.empty() && e[0] == '-') ||
        (e.find('"') != std::string::npos && e.find('\'') != std::string::npos))
      plain = false;
  CommandLineArguments joined;
  parseCommandLine(joinCommandLine(argc, argv.data()), joined);
  if (plain) {
    if (joined.size() != elements.size()) std::abort();
    for (size_t i = 0; i < elements.size(); ++i)
      if (joined[std::to_string(i)] != elements[i]) std::abort();
  }
  return 0;
}
