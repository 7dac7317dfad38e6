#include "foundation/pack_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/pack_index.h"
#include "foundation/text_helpers.h"
#include "platform/native_file.h"
#include "platform/native_path.h"

namespace {

struct PackTables {
  std::string rootPackPath = "root.pfs";
  std::unordered_map<std::string, CPackFile::ArchivePtr> mounted;
  CBoundedNameSet notFound;
  // Files read as archives that hold none that can be read (the executable
  // of a game whose pack is a file of its own), as they were then: every
  // name that is not a loose file asks for the root archive again, and
  // reading the same file again would find the same nothing.
  std::unordered_map<std::string, NativeFileStamp> noArchive;
  PackUnscramblers unscramblers;
  PackDamageReporter damageReporter;
  struct Damage {
    std::string archive;
    std::string firstEntry;
    size_t count;
  };
  std::vector<Damage> unreported;
  // Grows when what the packs can hold may have changed without any file
  // changing: the cache dropped, unscramblers set.
  uint64_t generation = 0;
};

// Damage found while no reporter was set, kept for the next one: start-up
// mounts a few archives at most before the interpreter is there.
constexpr size_t kMostUnreported = 16;

PackTables& tables() {
  static PackTables t;
  return t;
}

constexpr int64_t kV0RecordSize = 268;
constexpr size_t kV0NameSize = 260;

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Reads exactly n bytes at the current position. True on failure: the file
// ends before them.
[[nodiscard]] bool readExact(CFile& f, void* out, size_t n) { return f.read(out, n) != n; }

// True on failure: the position cannot be reached or 4 bytes are not there.
[[nodiscard]] bool readU32At(CFile& f, int64_t position, uint32_t& value) {
  uint8_t b[4];
  if (f.seek(position, 0) || readExact(f, b, 4)) return true;
  value = le32(b);
  return false;
}

bool indexScrambled(int version) { return version == 3 || version == 5 || version == 7 || version == 9; }
bool dataScrambled(int version) { return version == 4 || version == 5 || version == 8 || version == 9; }

// Finds the pack's start (0, or where an executable says its appended pack
// begins) and reads its version digit; the file is left just behind the
// magic. -1 when the file holds no pack.
int readPackHeader(CFile& file, int64_t fileSize, int64_t& packStart) {
  uint8_t magic[3];
  packStart = 0;
  if (fileSize < 3 || file.seek(0, 0) || readExact(file, magic, 3)) return -1;
  if (magic[0] == 'M' && magic[1] == 'Z') {
    uint32_t start = 0;
    if (readU32At(file, 28, start)) return -1;
    if (start == 0 && (fileSize < 4 || readU32At(file, fileSize - 4, start))) return -1;
    packStart = start;
    if (packStart > fileSize - 3 || file.seek(packStart, 0) || readExact(file, magic, 3)) return -1;
  }
  if (magic[0] != 'p' || magic[1] != 'f' || magic[2] < '0' || magic[2] > '9') return -1;
  return magic[2] - '0';
}

// A broken or truncated archive may declare entries far larger than the
// bytes it holds; readers size their buffers by an entry's size, so every
// entry is cut to what really lies in the file (nothing when its offset is
// past the end). One report per archive names the first such entry.
void clampEntriesToFile(CPackFile::CPackFileInfo& archive, int64_t fileSize) {
  size_t clamped = 0;
  std::string_view first;
  for (auto& entry : archive.entries.records()) {
    if (entry.offset < 0 || entry.offset > fileSize) entry.offset = fileSize;
    if (entry.size < 0 || entry.size > fileSize - entry.offset) {
      entry.size = std::max<int64_t>(0, fileSize - entry.offset);
      const std::string_view name = archive.entries.name(entry);
      if (clamped++ == 0 || name < first) first = name;
    }
  }
  if (clamped == 0) return;
  PackTables& t = tables();
  if (t.damageReporter) {
    t.damageReporter(archive.archivePath, std::string(first), clamped);
  } else if (t.unreported.size() < kMostUnreported) {
    t.unreported.push_back({archive.archivePath, std::string(first), clamped});
  }
}

CPackFile::ArchivePtr readArchive(const std::string& archivePath) {
  // A file object of its own: mounting never disturbs an entry that the
  // caller has open.
  CFile file;
  if (file.open(archivePath)) return nullptr;
  const int64_t fileSize = file.getSize();
  int64_t packStart = 0;
  const int version = readPackHeader(file, fileSize, packStart);
  if (version < 0 || !isPackVersionReadable(version)) return nullptr;
  const PackUnscramblers& hooks = tables().unscramblers;

  auto archive = std::make_shared<CPackFile::CPackFileInfo>(archivePath);
  archive->version = version;
  uint8_t word[4];
  if (readExact(file, word, 4)) return nullptr;
  const uint32_t countOrSize = le32(word);
  const int64_t remaining = fileSize - (packStart + 7);

  if (version == 0) {
    // The whole table must be in the file before anything is allocated.
    if (static_cast<int64_t>(countOrSize) * kV0RecordSize > remaining) return nullptr;
    std::vector<uint8_t> record(kV0RecordSize);
    for (uint32_t i = 0; i < countOrSize; ++i) {
      if (readExact(file, record.data(), record.size())) return nullptr;
      const char* name = reinterpret_cast<const char*>(record.data());
      std::string entryName(name, strnlen(name, kV0NameSize));
      CPackFile::CFileInfo info(archivePath, packStart + le32(&record[kV0NameSize]), le32(&record[kV0NameSize + 4]));
      archive->entries.assign(entryName, info);  // a later equal name replaces
    }
  } else {
    if (static_cast<int64_t>(countOrSize) > remaining || countOrSize > static_cast<uint32_t>(INT32_MAX)) return nullptr;
    // Not zeroed first: the read fills every byte or the mount fails.
    auto index = std::make_shared<CMemory>(static_cast<int32_t>(countOrSize));
    if (readExact(file, index->getData(), countOrSize)) return nullptr;
    if (indexScrambled(version)) hooks.index(version, index->getData(), countOrSize);
    if (decodePackIndex(version, index, archivePath, archive->entries)) return nullptr;
  }
  clampEntriesToFile(*archive, fileSize);
  if (dataScrambled(version)) {
    archive->dataScrambled = true;
    if (hooks.dataKey) archive->dataKey = hooks.dataKey(*archive);
  }
  return archive;
}

}  // namespace

void CPackFile::CEntryTable::clear() {
  entries_.clear();
  names_.clear();
  archives_.clear();
  slots_.clear();
}

void CPackFile::CEntryTable::reserve(size_t count, size_t nameBytes) {
  entries_.reserve(count);
  names_.reserve(nameBytes);
  size_t slots = 16;
  while (slots < count * 2) slots *= 2;
  if (slots > slots_.size()) rehash(slots);
}

uint32_t CPackFile::CEntryTable::archiveIndex(const std::string& path) {
  // An archive holds its own entries and those of a few patches.
  for (size_t i = archives_.size(); i-- > 0;) {
    if (archives_[i] == path) return static_cast<uint32_t>(i);
  }
  archives_.push_back(path);
  return static_cast<uint32_t>(archives_.size() - 1);
}

void CPackFile::CEntryTable::rehash(size_t slotCount) {
  slots_.assign(slotCount, 0);
  const size_t mask = slotCount - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t at = entries_[i].hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

size_t CPackFile::CEntryTable::probe(std::string_view name, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at] != 0) {
    const CEntry& entry = entries_[slots_[at] - 1];
    if (entry.hash == hash && this->name(entry) == name) return at;
    at = (at + 1) & mask;
  }
  return at;
}

const CPackFile::CEntryTable::CEntry* CPackFile::CEntryTable::find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  const uint32_t slot = slots_[probe(name, static_cast<uint32_t>(std::hash<std::string_view>()(name)))];
  return slot ? &entries_[slot - 1] : nullptr;
}

bool CPackFile::CEntryTable::add(std::string_view name, uint32_t archive, int64_t offset, int64_t size,
                                  bool replace) {
  // Offsets into the name buffer and indexes are 32-bit; an archive cannot
  // come near either limit with an index of at most 2 GiB, patches merged
  // in or not, but a table must never wrap.
  if (names_.size() + name.size() > UINT32_MAX || entries_.size() >= UINT32_MAX - 1) return false;
  if ((entries_.size() + 1) * 2 > slots_.size()) rehash(std::max<size_t>(16, slots_.size() * 2));
  const uint32_t hash = static_cast<uint32_t>(std::hash<std::string_view>()(name));
  const size_t at = probe(name, hash);
  if (slots_[at] != 0) {
    if (replace) {
      CEntry& entry = entries_[slots_[at] - 1];
      entry.offset = offset;
      entry.size = size;
      entry.archive = archive;
    }
    return false;
  }
  CEntry entry;
  entry.offset = offset;
  entry.size = size;
  entry.nameOffset = static_cast<uint32_t>(names_.size());
  entry.nameLength = static_cast<uint32_t>(name.size());
  entry.archive = archive;
  entry.hash = hash;
  names_.insert(names_.end(), name.begin(), name.end());
  entries_.push_back(entry);
  slots_[at] = static_cast<uint32_t>(entries_.size());
  return true;
}

CPackFile::CFileInfo CPackFile::CEntryTable::info(const CEntry& entry) const {
  return CFileInfo(archives_[entry.archive], entry.offset, entry.size);
}

CPackFile::CEntryTable::value_type CPackFile::CEntryTable::pairAt(size_t at) const {
  const CEntry& entry = entries_[at];
  return {std::string(name(entry)), info(entry)};
}

void CPackFile::CFileInfo::serialize(CSerializer& serializer) const {
  serializer.writeString(archivePath, 0);
  serializer.writeInt(static_cast<uint32_t>(offset), 0);
  serializer.writeInt(static_cast<uint32_t>(size), 0);
}

void CPackFile::CFileInfo::deserialize(CSerializer& serializer) {
  uint32_t value = static_cast<uint32_t>(offset);
  serializer.readString(archivePath, 0);
  serializer.readInt(value, 0);
  offset = value;
  value = static_cast<uint32_t>(size);
  serializer.readInt(value, 0);
  size = value;
}

std::string& rootPackPath() { return tables().rootPackPath; }
std::unordered_map<std::string, CPackFile::ArchivePtr>& mountedArchives() { return tables().mounted; }
CBoundedNameSet& notFoundNames() { return tables().notFound; }

void CBoundedNameSet::insert(const std::string& name) {
  if (!m_names.insert(name).second) return;
  m_order.push_back(name);
  if (m_order.size() > kLimit) {
    m_names.erase(m_order.front());
    m_order.pop_front();
  }
}

void CBoundedNameSet::clear() {
  m_names.clear();
  m_order.clear();
}

void clearPackCache() {
  ++tables().generation;
  tables().mounted.clear();
  tables().notFound.clear();
  tables().noArchive.clear();
  // Archives mounted again are told again.
  tables().unreported.clear();
  // The game asks for this once files changed behind the engine's back (a
  // patch an updater put in place): the folders' listings are read again
  // too.
  clearNativePathCache();
}

namespace {

// File times this far back from now are past any tick of the clock that
// stamps files (a few milliseconds) that they could share with a change
// still to come.
constexpr int64_t kSettledNanoseconds = 50'000'000;

// The folders a search of `name` looked into on disk, deepest first: each
// folder of its loose file's path that is there (a folder made or renamed
// on the way changes the one above it, a file made in the last changes
// that), up to the game's folder or, for a name of the system, the top;
// and the root pack's folder, where patches and nested packs lie.
std::vector<std::string> foldersSearchedFor(const std::string& name) {
  std::vector<std::string> folders;
  std::string native = resolveNativePath(name);
  while (!native.empty()) {
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos) break;
    native.resize(slash == 0 ? 1 : slash);
    folders.push_back(native);
    if (slash == 0) break;
  }
  if (folders.empty() || folders.back()[0] != '/') folders.emplace_back();  // the game's folder
  std::string root = resolveNativePath(rootPackPath());
  const size_t slash = root.rfind('/');
  root = slash == std::string::npos ? std::string() : root.substr(0, std::max<size_t>(slash, 1));
  if (std::find(folders.begin(), folders.end(), root) == folders.end()) folders.push_back(root);
  return folders;
}

}  // namespace

namespace {

// The step of the caller that runs in steps; 0 until it begins one.
uint64_t missingNamesStep = 0;

}  // namespace

void CMissingNames::beginStep() { ++missingNamesStep; }

bool CMissingNames::contains(const std::string& name) {
  const auto found = m_names.find(name);
  if (found == m_names.end()) return false;
  CEntry& entry = found->second;
  bool same = entry.generation == getNativeFilesGeneration() && entry.packGeneration == tables().generation &&
              entry.rootPackPath == rootPackPath();
  if (same && missingNamesStep != 0 && entry.checkedInStep == missingNamesStep) return true;
  for (size_t i = 0; same && i < entry.folders.size(); ++i) {
    const CFolder& folder = entry.folders[i];
    NativeFileStamp now;
    const bool exists = getNativeEntryStamp(folder.nativePath, now);
    same = exists == folder.exists && (!exists || now == folder.stamp);
  }
  if (!same) {
    m_names.erase(found);
    return false;
  }
  entry.checkedInStep = missingNamesStep;
  return true;
}

void CMissingNames::insert(const std::string& name) {
  CEntry entry;
  entry.checkedInStep = missingNamesStep;
  entry.generation = getNativeFilesGeneration();
  entry.packGeneration = tables().generation;
  entry.rootPackPath = rootPackPath();
  const int64_t settled = nativeFileClockNow() - kSettledNanoseconds;
  for (std::string& path : foldersSearchedFor(name)) {
    CFolder folder;
    folder.nativePath = std::move(path);
    folder.exists = getNativeEntryStamp(folder.nativePath, folder.stamp);
    // Changed just now: a file made in the same tick would leave the same
    // time. Searched again until the folder has settled. (Its other times
    // need not have: they are compared, and an entry made in it changes its
    // modification time.)
    if (folder.exists && folder.stamp.modifiedNanoseconds > settled) return;
    entry.folders.push_back(std::move(folder));
  }
  // A root pack that is there but did not mount may mount once rewritten.
  if (!mountedArchives().contains(rootPackPath())) {
    CFolder root;
    root.nativePath = resolveNativePath(rootPackPath());
    root.exists = getNativeEntryStamp(root.nativePath, root.stamp);
    if (root.exists) entry.folders.push_back(std::move(root));
  }
  if (m_names.size() >= kLimit) m_names.clear();
  m_names.insert_or_assign(name, std::move(entry));
}

void resetPackTables() {
  clearPackCache();
  tables().rootPackPath = "root.pfs";
  tables().unscramblers = PackUnscramblers();
}

void setPackUnscramblers(const PackUnscramblers& unscramblers) {
  tables().unscramblers = unscramblers;
  ++tables().generation;
  // An archive no version could be read of before may be readable now.
  tables().noArchive.clear();
}

void setPackDamageReporter(PackDamageReporter reporter) {
  PackTables& t = tables();
  t.damageReporter = std::move(reporter);
  if (!t.damageReporter) return;
  std::vector<PackTables::Damage> waiting;
  waiting.swap(t.unreported);
  for (const PackTables::Damage& damage : waiting) t.damageReporter(damage.archive, damage.firstEntry, damage.count);
}

int readPackVersion(const std::string& archivePath) {
  CFile file;
  if (file.open(archivePath)) return -1;
  int64_t packStart = 0;
  return readPackHeader(file, file.getSize(), packStart);
}

bool isPackVersionReadable(int version) {
  if (version < 0 || version > 9) return false;
  const PackUnscramblers& hooks = tables().unscramblers;
  return (!indexScrambled(version) || hooks.index) && (!dataScrambled(version) || hooks.data);
}

CPackFile::CPackFile(const CPackFile& other) : CFile() { *this = other; }

CPackFile& CPackFile::operator=(const CPackFile& other) {
  if (this == &other) return *this;
  CFile::operator=(other);
  if (isOpen()) {
    m_entry = other.m_entry;
    m_archive = other.m_archive;
  } else {
    m_entry = CFileInfo();
    m_archive.reset();
  }
  return *this;
}

CPackFile::~CPackFile() { CPackFile::close(); }

std::shared_ptr<CFile> CPackFile::clone(bool copy) const {
  auto file = std::make_shared<CPackFile>();
  if (copy) *file = *this;
  return file;
}

CPackFile::ArchivePtr CPackFile::mount(const std::string& archivePath, bool withPatches) {
  auto& mounted = mountedArchives();
  auto found = mounted.find(archivePath);
  if (found != mounted.end()) return found->second;
  NativeFileStamp stamp;
  const bool stamped = getNativeFileStamp(resolveNativePath(archivePath), stamp);
  auto& noArchive = tables().noArchive;
  if (auto known = noArchive.find(archivePath); known != noArchive.end()) {
    if (stamped && known->second == stamp) return nullptr;
    noArchive.erase(known);
  }
  ArchivePtr archive = readArchive(archivePath);
  if (!archive) {
    if (stamped) noArchive[archivePath] = stamp;
    return nullptr;
  }
  if (withPatches) {
    // Only the numbers present on disk are tried, found with one read of
    // the folder; a higher number still wins over a lower one.
    char suffix[8];
    for (const int n : findNumberedFiles(archivePath)) {
      std::snprintf(suffix, sizeof suffix, ".%03d", n);
      ArchivePtr patch = mount(archivePath + suffix, false);
      if (!patch) continue;
      // Every entry of a patch is in the patch's own file.
      const uint32_t from = archive->entries.archiveIndex(patch->archivePath);
      for (const auto& entry : patch->entries.records())
        archive->entries.assign(patch->entries.name(entry), from, entry.offset, entry.size);
    }
  }
  mounted[archivePath] = archive;
  return archive;
}

CPackFile::ArchivePtr CPackFile::getArchive(const std::string& archivePath) { return mount(archivePath, true); }

bool CPackFile::listFiles(const std::string& archivePath, std::vector<std::string>& names) {
  ArchivePtr archive = getArchive(archivePath);
  if (!archive) return true;
  names.clear();
  names.reserve(archive->entries.size());
  for (const auto& entry : archive->entries.records()) names.emplace_back(archive->entries.name(entry));
  return false;
}

bool CPackFile::openEntry(const CFileInfo& entry, const std::string& name) {
  auto& mounted = mountedArchives();
  auto archive = mounted.find(entry.archivePath);
  if (archive == mounted.end()) return true;
  if (CFile::open(entry.archivePath)) return true;
  if (CFile::seek(entry.offset, 0)) {
    CFile::close();
    return true;
  }
  m_entry = entry;
  m_archive = archive->second;
  m_name = name;
  return false;
}

bool CPackFile::open(const std::string& name) {
  close();
  std::string converted = name;
  std::replace(converted.begin(), converted.end(), '/', '\\');

  // 1. A loose file beside the game.
  if (!CFile::open(converted)) {
    m_entry = CFileInfo(std::string(), 0, CFile::getSize());
    m_name = converted;
    return false;
  }
  return openInArchives(converted);
}

bool CPackFile::openInArchives(const std::string& name) {
  close();
  std::string converted = name;
  std::replace(converted.begin(), converted.end(), '/', '\\');
  const bool hasFolder = converted.find('\\') != std::string::npos;

  // 2. The root archive with its patches.
  if (ArchivePtr root = getArchive(rootPackPath())) {
    if (const auto* entry = root->entries.find(converted)) return openEntry(root->entries.info(*entry), converted);
  }
  if (!hasFolder || notFoundNames().count(converted)) return true;

  // 3. A folder of the path as an archive of its own ("se\b.ogg" in "se" or
  // "se.pfs"): first among the archives already mounted, then on disk.
  std::vector<std::string> parts;
  split(converted.c_str(), parts, "\\", getFileNameCharsetKind());
  auto join = [&parts](size_t first, size_t last) {
    std::string out;
    for (size_t i = first; i < last; ++i) {
      if (i > first) out += '\\';
      out += parts[i];
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> splits;
  for (size_t k = 1; k < parts.size(); ++k) splits.emplace_back(join(0, k), join(k, parts.size()));
  auto& mounted = mountedArchives();
  for (const auto& [prefix, remainder] : splits) {
    for (const std::string& path : {prefix, prefix + ".pfs"}) {
      auto archive = mounted.find(path);
      if (archive == mounted.end()) continue;
      const auto& entries = archive->second->entries;
      if (const auto* entry = entries.find(remainder)) return openEntry(entries.info(*entry), converted);
      break;
    }
  }
  for (const auto& [prefix, remainder] : splits) {
    ArchivePtr archive = getArchive(prefix);
    if (!archive) archive = getArchive(prefix + ".pfs");
    if (!archive) continue;
    if (const auto* entry = archive->entries.find(remainder)) return openEntry(archive->entries.info(*entry), converted);
  }
  notFoundNames().insert(converted);
  return true;
}

int64_t CPackFile::tell() {
  if (!isOpen()) return -1;
  int64_t disk = CFile::tell();
  if (disk < 0) return -1;
  int64_t position = disk - m_entry.offset;
  return position >= 0 && position <= m_entry.size ? position : -1;
}

size_t CPackFile::read(void* buffer, size_t count) {
  int64_t position = tell();
  if (position < 0 || count == 0) return 0;
  size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(count, INT64_MAX)),
                                                   m_entry.size - position));
  // Stops short at the end of the file when an entry claims more.
  n = CFile::read(buffer, n);
  if (n && m_archive && m_archive->dataScrambled) {
    const PackUnscramblers& hooks = tables().unscramblers;
    if (hooks.data) hooks.data(*m_archive, m_entry.offset, position, static_cast<uint8_t*>(buffer), n);
  }
  return n;
}

bool CPackFile::seek(int64_t offset, int origin) {
  if (!isOpen()) return true;
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1:
      base = tell();
      if (base < 0) return true;
      break;
    case 2: base = m_entry.size; break;
    default: return true;
  }
  // No overflow: base and the size are within the file's 63-bit range.
  if ((offset > 0 && offset > m_entry.size - base) || (offset < 0 && -(offset + 1) >= base)) return true;
  return CFile::seek(m_entry.offset + base + offset, 0);
}

int64_t CPackFile::getSize() { return isOpen() ? m_entry.size : -1; }

int CPackFile::close() {
  m_entry = CFileInfo();
  m_archive.reset();
  return CFile::close();
}

std::string CPackFile::getArchivePath() const { return m_archive ? m_archive->archivePath : std::string(); }

std::shared_ptr<CFile> COrvendaPackFile::clone(bool copy) const {
  auto file = std::make_shared<COrvendaPackFile>();
  if (copy) *file = *this;
  return file;
}

std::shared_ptr<CFile> COrvendaPackFileFactory::create() { return std::make_shared<COrvendaPackFile>(); }

namespace {

template <class Buffer>
bool readGameFileInto(const std::string& name, Buffer& out) {
  COrvendaPackFile file;
  if (file.open(name)) {
    out.clear();
    return true;
  }
  return readRemaining(file, out);
}

}  // namespace

bool readGameFile(const std::string& name, std::string& out) { return readGameFileInto(name, out); }

bool readGameFile(const std::string& name, CFileBytes& out) { return readGameFileInto(name, out); }
