// A user-dirs.dirs text as the user's desktop writes it (or anything else):
// every folder read from it is absolute, under the home folder when it
// came from $HOME, and has no trailing separator.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/known_folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string home : {"/home/player", "/"}) {
    for (const auto& [key, folder] : parseUserDirs(text, home)) {
      if (folder.empty() || folder[0] != '/') std::abort();
      if (folder.size() > 1 && folder.back() == '/') std::abort();
      if (key.find('\n') != std::string::npos || folder.find('\n') != std::string::npos) std::abort();
    }
  }
  return 0;
}
