/*
 * Wraps POSIX process spawning, realpath and dlopen for the platform layer. Children of
 * spawnDetached go into a list kept in this file, and each later spawnDetached call first reaps,
 * without blocking, those that have finished.
 */
#include "platform/native_process.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

// Children started by spawnDetached and not yet reaped.
std::vector<pid_t>& children() {
  static std::vector<pid_t> pids;
  return pids;
}

void reapChildren() {
  std::vector<pid_t>& pids = children();
  for (size_t i = 0; i < pids.size();) {
    // With WNOHANG, 0 means the child still runs. A pid or -1 drops the entry by moving the last
    // one into its place, so i stays put to examine the entry moved there.
    if (waitpid(pids[i], nullptr, WNOHANG) != 0) {
      pids[i] = pids.back();
      pids.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace

bool spawnDetached(const char* program, const std::string& argument) {
  reapChildren();
  // argv needs mutable char pointers, so both strings are copied for the call.
  std::string programCopy = program;
  std::string argumentCopy = argument;
  char* argv[] = {programCopy.data(), argumentCopy.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return true;
  children().push_back(pid);
  return false;
}

std::string canonicalNativePath(const std::string& nativePath) {
  // With a null buffer realpath allocates the result, freed below. A path that does not exist
  // gives null and so "".
  char* real = realpath(nativePath.c_str(), nullptr);
  std::string path = real ? real : "";
  std::free(real);
  return path;
}

void* openNativeLibrary(const std::string& absolutePath) { return dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* findNativeSymbol(void* library, const std::string& name) {
  return library ? dlsym(library, name.c_str()) : nullptr;
}

void closeNativeLibrary(void* library) {
  if (library) dlclose(library);
}
