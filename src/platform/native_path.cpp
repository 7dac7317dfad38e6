#include "platform/native_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

std::string joinNative(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Caller holds the lock.
const Listing& listingOf(PathCache& c, const std::string& dir) {
  auto it = c.listings.find(dir);
  if (it != c.listings.end()) return it->second;
  Listing listing;
  ++c.listingReads;
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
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

std::string lookupCaseInsensitive(PathCache& c, const std::string& native) {
  std::string cur = native[0] == '/' ? "/" : "";
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= native.size()) {
    size_t slash = native.find('/', start);
    if (slash == std::string::npos) slash = native.size();
    parts.push_back(native.substr(start, slash - start));
    start = slash + 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part == "." || part == "..") {
      if (!part.empty()) cur = cur.empty() ? part : joinNative(cur, part);
      continue;
    }
    const Listing& listing = listingOf(c, cur);
    std::string chosen;
    if (listing.exact.count(part)) {
      chosen = part;
    } else {
      auto hit = listing.folded.find(foldNativeName(part));
      if (hit == listing.folded.end()) {
        // A miss: what was found so far, then the rest as asked.
        for (size_t k = i; k < parts.size(); ++k) cur = joinNative(cur, parts[k]);
        return cur;
      }
      chosen = hit->second;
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
  if (c.charsetKind != charsetKind) c.lookups.clear();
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

// The engine name `name` below the native folder `folder`: only the game's
// part is split at its separators and converted from the game's charset.
std::string nativeNameBelow(const std::string& folder, const std::string& name, int charsetKind) {
  std::string out = folder;
  if (name.empty()) return out;
  bool first = true;
  for (const std::string& part : splitEngineName(name, charsetKind)) {
    if (!first || out.empty() || out.back() != '/') out += '/';
    first = false;
    out += isRawNameOnDisk(out, part) ? part : convertComponent(part, charsetKind, false);
  }
  return out;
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

std::string toNativeName(const std::string& engineName) {
  int kind = getFileNameCharsetKind();
  const CNativeFolderSplit split = splitNativeFolder(engineName);
  if (!split.folder.empty()) return nativeNameBelow(split.folder, split.engineName, kind);
  std::vector<std::string> parts = splitEngineName(engineName, kind);
  bool absolute = parts.size() > 1 && parts[0].empty();
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    // An absolute path starts with folders the system named (the game
    // folder, the save folder's base): those are never converted.
    const std::string& part = parts[i];
    out += absolute && isRawNameOnDisk(out, part) ? part : convertComponent(part, kind, absolute);
  }
  return out;
}

std::string resolveNativePath(const std::string& engineName) {
  std::string native = toNativeName(engineName);
  if (native.empty() || pathExists(native)) return native;
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.lookups.find(native);
  if (it != c.lookups.end()) return it->second;
  std::string resolved = lookupCaseInsensitive(c, native);
  if (c.lookups.size() >= kMaxCachedLookups) c.lookups.clear();
  c.lookups.emplace(native, resolved);
  return resolved;
}

std::vector<int> findNumberedFiles(const std::string& engineStem) {
  // The native form of the first number gives the folder and the name
  // before the digits, converted exactly as each numbered name would be
  // (the digits are ASCII and convert to themselves).
  const std::string first = toNativeName(engineStem + ".000");
  const size_t slash = first.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string prefix = first.substr(nameStart, first.size() - nameStart - 3);
  std::string folder = slash == std::string::npos ? std::string() : first.substr(0, slash == 0 ? 1 : slash);
  if (!folder.empty() && !pathExists(folder)) folder = resolveNativePath(folder);

  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  const Listing& listing = listingOf(c, folder);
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
  const std::string foldedPrefix = foldNativeName(prefix);
  for (const auto& entry : listing.folded) {
    const std::string& folded = entry.first;
    const int n = number(folded, foldedPrefix);
    if (n >= 0) present[static_cast<size_t>(n)] = true;
  }
  std::vector<int> numbers;
  for (int n = 0; n < 1000; ++n)
    if (present[static_cast<size_t>(n)]) numbers.push_back(n);
  return numbers;
}

void clearNativePathCache() {
  PathCache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  c.listings.clear();
  c.lookups.clear();
  c.listingReads = 0;
}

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
