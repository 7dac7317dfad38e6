#include "shell/windows_helpers.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "foundation/save_folder_gate.h"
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

std::string settingsFolder(const char* key) {
  std::string folder;
  if (CDynamicVariables::getInstance()->fetchString(key, folder)) return "";
  // The folder is looked at on its own too, before any name is joined to it.
  rememberNativeFolder(folder);
  return folder;
}

std::string gameFolder() { return settingsFolder("GameDataPath"); }

// The real path of `name` inside `folder`; empty when the name is
// absolute, climbs out with "..", names nothing, or leads out through a link.
std::string fileInsideFolder(const std::string& folder, const std::string& name) {
  if (name.empty() || folder.empty() || engineNameLeavesFolder(name)) return "";
  const std::string path = canonicalNativePath(resolveNativePath(joinEngineName(folder, name)));
  if (path.empty() || !nativePathLiesIn(path, folder) || !isNativeRegularFile(path)) return "";
  return path;
}

std::string fileInsideGame(const std::string& name) { return fileInsideFolder(gameFolder(), name); }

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

std::string findFileInsideSaveFolder(const std::string& name) {
  return fileInsideFolder(settingsFolder("SaveDataPath"), name);
}

std::string prepareFileInsideSaveFolder(const std::string& name) {
  const std::string folder = settingsFolder("SaveDataPath");
  if (name.empty() || folder.empty() || engineNameLeavesFolder(name)) return "";
  std::vector<std::string> parts = splitEngineName(name, getFileNameCharsetKind());
  if (parts.empty() || parts.back().empty() || parts.back() == ".") return "";
  const std::string realFolder = canonicalNativePath(folder);
  if (realFolder.empty()) return "";

  // Each folder is made, or found, and checked before anything goes below it:
  // a link leading out is never followed to make a folder elsewhere.
  std::string engineName = folder;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    engineName = joinEngineName(engineName, parts[i]);
    const std::string native = resolveNativePath(engineName);
    if (!isNativeDirectory(native) && makeNativeDirectory(native)) return "";
    if (!nativePathLiesIn(native, realFolder)) return "";
  }
  const std::string nativeFolder = resolveNativePath(engineName);
  if (!nativePathLiesIn(nativeFolder, realFolder)) return "";
  const std::string target = resolveNativePath(joinEngineName(engineName, parts.back()));
  if (isNativeDirectory(target)) return "";
  return target;
}

bool writeFileInsideSaveFolder(const std::string& name, const void* bytes, size_t size, std::string* reason) {
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return true;
  };
  // Another engine's pictures are not replaced behind its back.
  if (!CSaveFolderGate::get().admitsQuietly()) return fail(kSaveFolderBusyReason);
  const std::string target = prepareFileInsideSaveFolder(name);
  if (target.empty()) return fail("the name leads outside the save folder or names no file there");
  // A link under the name could lead out of the folder: it is replaced, not
  // followed.
  CFileReplacement file(target, CFileReplacement::Links::Replace);
  const bool failed = file.open() || file.write(bytes, size) || file.commit();
  if (failed) return fail(std::strerror(errno ? errno : EIO));
  return false;
}
