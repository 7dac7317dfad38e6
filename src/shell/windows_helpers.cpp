#include "shell/windows_helpers.h"

#include <cctype>
#include <map>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "platform/charset_converter.h"
#include "platform/native_file.h"
#include "platform/native_path.h"
#include "platform/native_process.h"

namespace {

// Name as the script wrote it to the library's handle.
std::map<std::string, void*>& nativeLibraries() {
  static std::map<std::string, void*> libraries;
  return libraries;
}

std::string gameFolder() {
  std::string folder;
  if (CDynamicVariables::getInstance()->fetchString("GameDataPath", folder)) return "";
  return folder;
}

// The real path of `name` inside the game folder; empty when the name is
// absolute, climbs out with "..", names nothing, or leads out through a link.
std::string fileInsideGame(const std::string& name) {
  const std::string folder = gameFolder();
  if (name.empty() || folder.empty() || name[0] == '\\' || name[0] == '/') return "";
  // A drive letter ("C:...") is as absolute as a leading separator.
  if (name.size() >= 2 && name[1] == ':') return "";
  for (const std::string& part : splitEngineName(name, getFileNameCharsetKind())) {
    if (part == "..") return "";
  }
  const std::string native = resolveNativePath(joinEngineName(folder, name));
  const std::string path = canonicalNativePath(native);
  const std::string realFolder = canonicalNativePath(folder);
  const std::string base = realFolder.empty() ? "" : realFolder + "/";
  if (path.empty() || base.empty() || path.compare(0, base.size(), base) != 0) return "";
  if (!isNativeRegularFile(path)) return "";
  return path;
}

// "https://x", "mailto:x": a scheme of two or more letters, digits, "+", "-"
// or "." before a colon (one letter and a colon is a drive).
bool isAddress(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i >= 2 && i < text.size() && text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

}  // namespace

bool getWindowsVersion(uint32_t& major, uint32_t& minor) {
  major = 10;
  minor = 0;
  return false;
}

bool isNonNtWindows() { return false; }

int shellOpen(const std::string& path) {
  if (path.empty() || path[0] == '-') return kShellOpenRefused;
  std::string target;
  if (isAddress(path)) {
    target = CCharsetConverter::toUtf8(path, getFileNameCharsetKind());
  } else {
    target = fileInsideGame(path);
    if (target.empty()) return kShellOpenFileNotFound;
  }
  if (spawnDetached("xdg-open", target)) return kShellOpenRefused;
  return kShellOpenStarted;
}

std::string callNativeFunction(const std::string& library, const std::string& function, const std::string& argument) {
  std::map<std::string, void*>& libraries = nativeLibraries();
  auto found = libraries.find(library);
  void* handle = nullptr;
  if (found != libraries.end()) {
    handle = found->second;
  } else {
    // Only a file of the game itself: the name never reaches the system's
    // library search, and a library that fails is tried again next time.
    const std::string path = fileInsideGame(library);
    if (path.empty()) return "";
    handle = openNativeLibrary(path);
    if (!handle) return "";
    libraries.emplace(library, handle);
  }
  using NativeFunction = const char* (*)(const char*);
  using DeleteFunction = void (*)(const char*);
  auto call = reinterpret_cast<NativeFunction>(findNativeSymbol(handle, function));
  if (!call) return "";
  const char* result = call(argument.c_str());
  if (!result) return "";
  std::string copy = result;
  auto release = reinterpret_cast<DeleteFunction>(findNativeSymbol(handle, "Delete"));
  // Without "Delete" the text cannot be freed by its owner; it is not used.
  if (!release) return "";
  release(result);
  return copy;
}

void freeNativeLibraries() {
  for (auto& [name, handle] : nativeLibraries()) closeNativeLibrary(handle);
  nativeLibraries().clear();
}
