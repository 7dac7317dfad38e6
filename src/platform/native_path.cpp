#include "platform/native_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/charset_converter.h"
#include "platform/lead_bytes.h"
#include "platform/utf8.h"

namespace {

// Cached state; the modal-loop frame thread may open files too, so every
// access holds the lock.
struct Listing {
  std::unordered_set<std::string> exact;
  std::unordered_map<std::string, std::string> folded;  // folded -> name on disk
  // Names that are not ASCII folded as bytes of the game's charset
  // (foldGameName), for names kept on disk in the game's own bytes; made
  // the first time such a name is not found exactly, for `gameFoldedKind`.
  std::unordered_map<std::string, std::string> gameFolded;
  int gameFoldedKind = -1;
  // The folder as the system knows it, so that a change noted under one
  // spelling of its name reaches a listing read under another; a folder
  // that could not be read has none.
  bool identified = false;
  dev_t device = 0;
  ino_t inode = 0;
};

struct PathCache {
  std::mutex lock;
  int charsetKind = kCharsetShiftJis;
  // Folders the operating system named, oldest first: a name that starts
  // with one of them and "\\" is that folder followed by an engine name.
  std::vector<std::string> nativeFolders;
  std::unordered_map<std::string, Listing> listings;    // native directory -> listing
  std::unordered_map<std::string, std::string> lookups;  // native name -> resolved path
  size_t listingReads = 0;
};

// Read without the lock by those who only compare it.
std::atomic<uint64_t> filesGeneration{0};

// Bound on remembered look-ups; games probe many names (1000 patch numbers
// per pack), but never unboundedly many distinct ones in a session.
constexpr size_t kMaxCachedLookups = 1 << 16;

PathCache& cache() {
  static PathCache c;
  return c;
}

bool isAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The one place that turns a name of the game's charset into UTF-8. A name
// whose bytes are not all valid in the game's code is no name in it: the
// bytes are looked for as they are rather than with "?" in them.
std::string gameNameToUtf8(const std::string& component, int charsetKind) {
  if (charsetKind == kCharsetUtf8) return component;
  size_t refused = 0;
  std::string out = CCharsetConverter::toUtf8(component, charsetKind, CCharsetConverter::REFUSE, &refused);
  return refused == 0 ? out : component;
}

std::string convertComponent(const std::string& component, int charsetKind, bool fromSystem) {
  if (isAscii(component)) return component;
  if (fromSystem && isValidUtf8(component.data(), component.size())) return component;
  return gameNameToUtf8(component, charsetKind);
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A component in bytes that are no UTF-8 (Shift_JIS kept by an archive
// unpacked on Linux) that exists as it stands below `folder` (which ends
// with "/" or is empty) is the name on disk and is never converted.
bool isRawNameOnDisk(const std::string& folder, const std::string& part) {
  return !isAscii(part) && !isValidUtf8(part.data(), part.size()) && pathExists(folder + part);
}

// A component of a native name that the game gave in its own charset, and
// those bytes: an archive made on Windows and unpacked on Linux (unzip, 7z,
// many file managers) leaves names on disk in them.
struct GameBytesForm {
  size_t component;   // index among the native name's "/"-separated parts
  std::string bytes;  // the name as the game wrote it
};

// The game's bytes are a second form of a component only when they differ
// from the UTF-8 one and name one entry of a folder: a "/" in them (which
// no valid Shift_JIS or EUC-JP character holds) would reach another folder,
// a NUL would cut the name short. A trail byte 0x5C ("ソ" is 83 5C) is an
// ordinary byte in a Linux name, never a separator.
bool isSecondForm(const std::string& gameBytes, const std::string& native) {
  return gameBytes != native && !gameBytes.empty() && gameBytes != "." && gameBytes != ".." &&
         gameBytes.find('/') == std::string::npos && gameBytes.find('\0') == std::string::npos &&
         native.find('/') == std::string::npos;
}

// Notes the game's bytes as the second form of the component `native` that
// is about to be appended to `out` (which already ends with its separator,
// or is empty).
void noteSecondForm(const std::string& out, const std::string& native, const std::string& gameBytes,
                    std::vector<GameBytesForm>& alternates) {
  if (isSecondForm(gameBytes, native))
    alternates.push_back({static_cast<size_t>(std::count(out.begin(), out.end(), '/')), gameBytes});
}

// Folds a name in the game's bytes as foldNativeName folds its UTF-8 form,
// through the one conversion of names: the bytes of a character are never
// read as ASCII (the trail byte of "ア", 83 41, is no "A"), and a
// three-byte EUC-JP character is never read as the two-byte one its last
// bytes would make. A name that does not convert whole keeps its bytes and
// matches only itself; the NUL in front (never part of a name) keeps such
// keys apart from folded ones.
std::string foldGameName(const std::string& name, int charsetKind) {
  size_t refused = 0;
  std::string utf8 = CCharsetConverter::toUtf8(name, charsetKind, CCharsetConverter::REFUSE, &refused);
  if (refused != 0) return std::string(1, '\0') + name;
  return foldNativeName(utf8);
}

std::string joinNative(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Caller holds the lock.
Listing& listingOf(PathCache& c, const std::string& dir) {
  auto it = c.listings.find(dir);
  if (it != c.listings.end()) return it->second;
  Listing listing;
  ++c.listingReads;
  // readdir hands out the bytes on disk whatever they are; nothing here
  // decodes them, so a name in no valid code is listed like any other.
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    struct stat st;
    if (::fstat(::dirfd(d), &st) == 0) {
      listing.identified = true;
      listing.device = st.st_dev;
      listing.inode = st.st_ino;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    // Sorted so that of two names differing only in case the same one wins
    // on every run.
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
      listing.folded.emplace(foldNativeName(n), n);
      listing.exact.insert(std::move(n));
    }
  }
  return c.listings.emplace(dir, std::move(listing)).first->second;
}

// The names of the listing that are not ASCII, folded as names of the game's
// charset; made once per listing and charset, only when a name of the game
// was found neither exactly nor in UTF-8.
const std::unordered_map<std::string, std::string>& gameFoldedNames(Listing& listing, int charsetKind) {
  if (listing.gameFoldedKind == charsetKind) return listing.gameFolded;
  listing.gameFolded.clear();
  listing.gameFoldedKind = charsetKind;
  for (const std::string& name : listing.exact) {
    if (isAscii(name)) continue;  // the same in both forms: found by `folded`
    auto [at, added] = listing.gameFolded.emplace(foldGameName(name, charsetKind), name);
    // The same winner on every run, whatever order the set keeps.
    if (!added && name < at->second) at->second = name;
  }
  return listing.gameFolded;
}

// The name on disk that `gameBytes` names without regard to case; null when
// there is none.
const std::string* findGameFolded(Listing& listing, const std::string& gameBytes, int charsetKind) {
  const auto& names = gameFoldedNames(listing, charsetKind);
  auto hit = names.find(foldGameName(gameBytes, charsetKind));
  return hit == names.end() ? nullptr : &hit->second;
}

// Caller holds the lock. `alternates` gives, for some of the components of
// `native` (counted from 0 between its "/"), the same name in the bytes the
// game gave it; each is tried after the component itself.
std::string lookupCaseInsensitive(PathCache& c, const std::string& native, const std::vector<GameBytesForm>& alternates) {
  std::string cur = native[0] == '/' ? "/" : "";
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= native.size()) {
    size_t slash = native.find('/', start);
    if (slash == std::string::npos) slash = native.size();
    parts.push_back(native.substr(start, slash - start));
    start = slash + 1;
  }
  auto next = alternates.begin();
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    while (next != alternates.end() && next->component < i) ++next;
    const std::string* gameBytes = next != alternates.end() && next->component == i ? &next->bytes : nullptr;
    if (part.empty() || part == "." || part == "..") {
      if (!part.empty()) cur = cur.empty() ? part : joinNative(cur, part);
      continue;
    }
    Listing& listing = listingOf(c, cur);
    std::string chosen;
    // The exact name in UTF-8, then in the game's bytes, then either
    // without regard to case.
    if (listing.exact.count(part)) {
      chosen = part;
    } else if (gameBytes && listing.exact.count(*gameBytes)) {
      chosen = *gameBytes;
    } else if (auto hit = listing.folded.find(foldNativeName(part)); hit != listing.folded.end()) {
      chosen = hit->second;
    } else if (const std::string* found = gameBytes ? findGameFolded(listing, *gameBytes, c.charsetKind) : nullptr) {
      chosen = *found;
    } else {
      // A miss: what was found so far, then the rest as asked, so that a
      // file made there gets the UTF-8 name.
      for (size_t k = i; k < parts.size(); ++k) cur = joinNative(cur, parts[k]);
      return cur;
    }
    cur = joinNative(cur, chosen);
  }
  if (!native.empty() && native.back() == '/' && (cur.empty() || cur.back() != '/')) cur += '/';
  return cur;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint32_t foldCodePoint(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 0x20;
  return cp;
}

}  // namespace

void setFileNameCharsetKind(int charsetKind) {
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.charsetKind != charsetKind) {
    c.lookups.clear();
    ++filesGeneration;
  }
  c.charsetKind = charsetKind;
}

int getFileNameCharsetKind() {
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.charsetKind;
}

std::vector<std::string> splitEngineName(const std::string& name, int charsetKind) {
  std::vector<std::string> parts(1);
  size_t i = 0;
  while (i < name.size()) {
    unsigned char b = static_cast<unsigned char>(name[i]);
    int extra = 0;
    if (isLeadByte(b, &extra, charsetKind)) {
      // A lead byte at the end takes only the bytes that are there.
      size_t n = std::min(static_cast<size_t>(extra) + 1, name.size() - i);
      parts.back().append(name, i, n);
      i += n;
    } else if (b == '\\' || b == '/') {
      parts.emplace_back();
      ++i;
    } else {
      parts.back() += static_cast<char>(b);
      ++i;
    }
  }
  return parts;
}

namespace {

// Folders of the system kept in the cache at most; a game joins names to
// two or three (its own folder, the save folder, a user folder).
constexpr size_t kMaxNativeFolders = 64;

// Caller holds the lock. Length of the longest remembered folder that
// `name` is, or starts with before the "\\" of a join (or the folder ends
// with "/"); 0 when there is none. A "/" after the folder goes on with a
// native path: such a name is left to the rules for any absolute name.
size_t nativeFolderLength(const PathCache& c, const std::string& name) {
  size_t best = 0;
  for (const std::string& folder : c.nativeFolders) {
    if (folder.size() <= best || name.compare(0, folder.size(), folder) != 0) continue;
    if (name.size() == folder.size() || name[folder.size()] == '\\' || folder.back() == '/') best = folder.size();
  }
  return best;
}

// Appends the engine name's components to `out` (a native folder, or empty),
// each converted from the game's charset, noting the second form of each
// when `alternates` is given. Components of names the system gave
// (`fromSystem`: an absolute name that is no remembered folder) stay as they
// are when they are valid UTF-8 or lie on disk in their own bytes.
std::string appendEngineParts(std::string out, const std::vector<std::string>& parts, bool fromSystem,
                              int charsetKind, std::vector<GameBytesForm>* alternates) {
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 || (!out.empty() && out.back() != '/')) out += '/';
    const std::string& part = parts[i];
    if (fromSystem && isRawNameOnDisk(out, part)) {
      out += part;
      continue;
    }
    const std::string native = convertComponent(part, charsetKind, fromSystem);
    if (alternates) noteSecondForm(out, native, part, *alternates);
    out += native;
  }
  return out;
}

// toNativeName, noting the second form of each component the game named.
// Below a remembered folder only the game's part is split at its separators
// and converted.
std::string nativeNameOf(const std::string& engineName, std::vector<GameBytesForm>* alternates) {
  const int kind = getFileNameCharsetKind();
  const CNativeFolderSplit split = splitNativeFolder(engineName);
  if (!split.folder.empty()) {
    if (split.engineName.empty()) return split.folder;
    return appendEngineParts(split.folder, splitEngineName(split.engineName, kind), false, kind, alternates);
  }
  std::vector<std::string> parts = splitEngineName(engineName, kind);
  // An absolute path starts with folders the system named (the game
  // folder, the save folder's base): those are never converted.
  const bool absolute = parts.size() > 1 && parts[0].empty();
  return appendEngineParts(std::string(), parts, absolute, kind, alternates);
}

// `native` with every component that has a second form in that form.
std::string withSecondForms(const std::string& native, const std::vector<GameBytesForm>& alternates) {
  std::string out;
  size_t component = 0, start = 0;
  auto next = alternates.begin();
  while (start <= native.size()) {
    size_t slash = native.find('/', start);
    if (slash == std::string::npos) slash = native.size();
    if (next != alternates.end() && next->component == component) {
      out += next->bytes;
      ++next;
    } else {
      out.append(native, start, slash - start);
    }
    if (slash < native.size()) out += '/';
    start = slash + 1;
    ++component;
  }
  return out;
}

// Caller holds the lock. The walk of lookupCaseInsensitive for a name that
// does not exist as converted, remembered.
std::string resolveLocked(PathCache& c, const std::string& native, const std::vector<GameBytesForm>& alternates) {
  // Two names of the game may convert alike (CP932 holds some characters
  // twice) and still differ in their bytes.
  std::string key = native;
  for (const GameBytesForm& form : alternates) {
    key += '\0';
    key += std::to_string(form.component);
    key += ':';
    key += form.bytes;
  }
  auto it = c.lookups.find(key);
  if (it != c.lookups.end()) return it->second;
  std::string resolved = lookupCaseInsensitive(c, native, alternates);
  if (c.lookups.size() >= kMaxCachedLookups) c.lookups.clear();
  c.lookups.emplace(std::move(key), resolved);
  return resolved;
}

}  // namespace

void rememberNativeFolder(const std::string& folder) {
  // The root would make every absolute name a name of the game.
  if (folder.empty() || folder[0] != '/' || folder.find_first_not_of('/') == std::string::npos) return;
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  // Already known, or a known folder followed by a name of the game.
  if (nativeFolderLength(c, folder) > 0) return;
  if (c.nativeFolders.size() >= kMaxNativeFolders) c.nativeFolders.erase(c.nativeFolders.begin());
  c.nativeFolders.push_back(folder);
}

CNativeFolderSplit splitNativeFolder(const std::string& name) {
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  const size_t length = nativeFolderLength(c, name);
  if (length == 0) return {"", name};
  const bool separated = length < name.size() && name[length] == '\\';
  return {name.substr(0, length), name.substr(separated ? length + 1 : length)};
}

std::string toNativeName(const std::string& engineName) { return nativeNameOf(engineName, nullptr); }

std::string resolveNativePath(const std::string& engineName) {
  // The name is converted once; its second forms are set aside on the way
  // (only names that are not ASCII have any) for when it is not there as
  // it stands.
  std::vector<GameBytesForm> alternates;
  std::string native = nativeNameOf(engineName, &alternates);
  if (native.empty() || pathExists(native)) return native;
  // A game unpacked whole keeps every name in its own bytes: one more look
  // finds it without reading a folder.
  if (!alternates.empty()) {
    std::string gameBytes = withSecondForms(native, alternates);
    if (pathExists(gameBytes)) return gameBytes;
  }
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return resolveLocked(c, native, alternates);
}

std::vector<int> findNumberedFiles(const std::string& engineStem) {
  // The native form of the first number gives the folder and the name
  // before the digits, converted exactly as each numbered name would be
  // (the digits are ASCII and convert to themselves), and the same name in
  // the game's bytes.
  std::vector<GameBytesForm> alternates;
  const std::string first = nativeNameOf(engineStem + ".000", &alternates);
  const size_t slash = first.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string prefix = first.substr(nameStart, first.size() - nameStart - 3);
  const size_t nameComponent = static_cast<size_t>(std::count(first.begin(), first.end(), '/'));
  std::string gamePrefix;
  if (!alternates.empty() && alternates.back().component == nameComponent) {
    gamePrefix = alternates.back().bytes.substr(0, alternates.back().bytes.size() - 3);
    alternates.pop_back();
  }
  std::string folder = slash == std::string::npos ? std::string() : first.substr(0, slash == 0 ? 1 : slash);

  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  // The folder is found as any name is, its own components in either form.
  if (!folder.empty() && !pathExists(folder)) folder = resolveLocked(c, folder, alternates);
  Listing& listing = listingOf(c, folder);
  // A number is there when a name of the folder matches prefix + three
  // digits without regard to case; which of several such names is opened
  // (the exact one first) is left to resolveNativePath, as for any name.
  auto number = [](const std::string& name, const std::string& head) {
    if (name.size() != head.size() + 3 || name.compare(0, head.size(), head) != 0) return -1;
    int n = 0;
    for (size_t i = head.size(); i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      n = n * 10 + (name[i] - '0');
    }
    return n;
  };
  std::vector<bool> present(1000, false);
  auto mark = [&](const std::unordered_map<std::string, std::string>& names, const std::string& foldedPrefix) {
    for (const auto& entry : names) {
      const int n = number(entry.first, foldedPrefix);
      if (n >= 0) present[static_cast<size_t>(n)] = true;
    }
  };
  mark(listing.folded, foldNativeName(prefix));
  if (!gamePrefix.empty()) mark(gameFoldedNames(listing, c.charsetKind), foldGameName(gamePrefix, c.charsetKind));
  std::vector<int> numbers;
  for (int n = 0; n < 1000; ++n)
    if (present[static_cast<size_t>(n)]) numbers.push_back(n);
  return numbers;
}

bool nativePathClimbs(const std::string& nativePath) {
  size_t start = 0;
  while (start <= nativePath.size()) {
    size_t slash = nativePath.find('/', start);
    if (slash == std::string::npos) slash = nativePath.size();
    if (nativePath.compare(start, slash - start, "..") == 0) return true;
    start = slash + 1;
  }
  return false;
}

bool isNativePathInside(const std::string& nativePath, const std::string& nativeFolder) {
  std::string folder = nativeFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || nativePathClimbs(nativePath)) return false;
  if (nativePath == folder) return true;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  return nativePath.compare(0, prefix.size(), prefix) == 0;
}

bool nativePathLiesIn(const std::string& nativePath, const std::string& nativeFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::canonical(nativeFolder, error);
  if (error || nativeFolder.empty()) return false;
  const fs::path path = fs::weakly_canonical(fs::absolute(nativePath, error), error);
  if (error || nativePath.empty()) return false;
  return isNativePathInside(path.string(), folder.string());
}

bool engineNameLeavesFolder(const std::string& name) {
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  const std::vector<std::string> parts = splitEngineName(name, getFileNameCharsetKind());
  return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

void clearNativePathCache() {
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  c.listings.clear();
  c.lookups.clear();
  c.listingReads = 0;
  ++filesGeneration;
}

void forgetNativeFolder(const std::string& nativeFolder) {
  struct stat st;
  const bool exists = ::stat(nativeFolder.empty() ? "." : nativeFolder.c_str(), &st) == 0;
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  for (auto it = c.listings.begin(); it != c.listings.end();) {
    const Listing& listing = it->second;
    const bool same = it->first == nativeFolder || !listing.identified ||
                      (exists && listing.device == st.st_dev && listing.inode == st.st_ino);
    it = same ? c.listings.erase(it) : std::next(it);
  }
  c.lookups.clear();
  ++filesGeneration;
}

uint64_t getNativeFilesGeneration() { return filesGeneration.load(std::memory_order_relaxed); }

size_t getNativeDirectoryListingCount() {
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.listingReads;
}

std::string foldNativeName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
  for (size_t i = 0; i < name.size();) {
    uint32_t cp;
    size_t n = decodeUtf8(p + i, name.size() - i, cp);
    if (n == 0) {
      out += name[i++];  // not UTF-8: compared as it is
      continue;
    }
    appendUtf8(out, foldCodePoint(cp));
    i += n;
  }
  return out;
}
