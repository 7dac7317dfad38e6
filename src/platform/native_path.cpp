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

std::string convertComponent(const std::string& component, int charsetKind, bool fromSystem) {
  if (isAscii(component)) return component;
  if (fromSystem && isValidUtf8(component.data(), component.size())) return component;
  if (charsetKind == kCharsetUtf8) return component;
  // A name whose bytes are not all valid in the game's code is no name in
  // it: the bytes are looked for as they are rather than with "?" in them.
  size_t refused = 0;
  std::string out = CCharsetConverter::toUtf8(component, charsetKind, CCharsetConverter::REFUSE, &refused);
  return refused == 0 ? out : component;
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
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

std::string toNativeName(const std::string& engineName) {
  int kind = getFileNameCharsetKind();
  std::vector<std::string> parts = splitEngineName(engineName, kind);
  bool absolute = parts.size() > 1 && parts[0].empty();
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    // An absolute path starts with folders the system named (the game
    // folder, the save folder's base), often Shift_JIS bytes kept by an
    // archive unpacked on Linux: a component that exists as it stands is
    // the system's own name and is never converted.
    const std::string& part = parts[i];
    if (absolute && !isAscii(part) && !isValidUtf8(part.data(), part.size()) && pathExists(out + part)) {
      out += part;
      continue;
    }
    out += convertComponent(part, kind, absolute);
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
