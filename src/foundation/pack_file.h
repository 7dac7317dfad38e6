// Files read by name through the game's data: a loose file on disk first,
// then the root pack archive with its numbered patches, then a pack named
// after a folder of the path. An opened entry reads like a plain file whose
// positions are confined to the entry.
//
// Pack archives: "pf" and a version digit, at offset 0 or where an "MZ"
// executable says its appended pack starts. Version 0 has a fixed table of
// 268-byte records; versions 1 to 9 a serializer index. Versions 3, 5, 7 and
// 9 scramble the index, 4, 5, 8 and 9 the entry data; the unscramblers are
// plugged in with setPackUnscramblers, and without them those versions do
// not mount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/file.h"
#include "foundation/serializer.h"

class CPackFile : public CFile {
 public:
  // One directory entry: where an entry's bytes lie. Stored in pack indexes
  // as archive path, offset and size, each under tag 0; offset and size are
  // 32-bit in the stream and read as unsigned.
  class CFileInfo : public ISerializable {
   public:
    CFileInfo() = default;
    CFileInfo(const std::string& path, int64_t entryOffset, int64_t entrySize)
        : archivePath(path), offset(entryOffset), size(entrySize) {}

    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    std::string archivePath;  // the file holding the bytes; empty for a loose file
    int64_t offset = 0;       // absolute position in that file
    int64_t size = 0;
  };

  // The entries of one mounted archive, by name (compared byte for byte).
  // Flat: one record per entry, the names in one shared buffer and the
  // archive paths once each, so mounting a pack of 100,000 entries makes a
  // handful of allocations instead of several per entry.
  class CEntryTable {
   public:
    using value_type = std::pair<std::string, CFileInfo>;

    struct CEntry {
      int64_t offset = 0;
      int64_t size = 0;
      uint32_t nameOffset = 0;
      uint32_t nameLength = 0;
      uint32_t archive = 0;  // index of the path in archives_
      uint32_t hash = 0;
    };

    // Visits entries in the order they were added, as (name, info) pairs.
    class const_iterator {
     public:
      using value_type = CEntryTable::value_type;
      using difference_type = std::ptrdiff_t;
      using reference = value_type;
      using iterator_category = std::input_iterator_tag;
      const_iterator(const CEntryTable* table, size_t at) : table_(table), at_(at) {}
      value_type operator*() const { return table_->pairAt(at_); }
      const_iterator& operator++() {
        ++at_;
        return *this;
      }
      bool operator==(const const_iterator& other) const { return at_ == other.at_; }
      bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

     private:
      const CEntryTable* table_;
      size_t at_;
    };

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, entries_.size()}; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear();
    // Room for `count` entries whose names take at most `nameBytes` in all.
    void reserve(size_t count, size_t nameBytes);

    // Adds the entry unless the name is there already (the first stays);
    // true when added.
    bool insert(std::string_view name, const CFileInfo& info) {
      return insert(name, archiveIndex(info.archivePath), info.offset, info.size);
    }
    // The same with the archive given by archiveIndex, for readers adding
    // many entries of one archive.
    bool insert(std::string_view name, uint32_t archive, int64_t offset, int64_t size) {
      return add(name, archive, offset, size, false);
    }
    uint32_t archiveIndex(const std::string& path);
    // Adds the entry or replaces the one of that name.
    void assign(std::string_view name, const CFileInfo& info) {
      assign(name, archiveIndex(info.archivePath), info.offset, info.size);
    }
    void assign(std::string_view name, uint32_t archive, int64_t offset, int64_t size) {
      (void)add(name, archive, offset, size, true);
    }
    // Null when absent. The record stays valid until the next change.
    const CEntry* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    CFileInfo info(const CEntry& entry) const;
    std::string_view name(const CEntry& entry) const {
      return std::string_view(names_.data() + entry.nameOffset, entry.nameLength);
    }
    const std::vector<CEntry>& records() const { return entries_; }
    // For cutting an entry's bounds in place.
    std::vector<CEntry>& records() { return entries_; }

   private:
    value_type pairAt(size_t at) const;
    // Adds the entry, or (`replace`) gives the one of that name the new
    // place; true when added.
    bool add(std::string_view name, uint32_t archive, int64_t offset, int64_t size, bool replace);
    void rehash(size_t slotCount);
    // The slot holding the name, or the empty slot where it would go.
    size_t probe(std::string_view name, uint32_t hash) const;

    std::vector<CEntry> entries_;
    std::vector<char> names_;
    std::vector<std::string> archives_;
    // Open addressing with linear probing: 0 is empty, otherwise an index
    // into entries_ plus one. Never more than half full.
    std::vector<uint32_t> slots_;
  };

  // One mounted archive.
  class CPackFileInfo {
   public:
    explicit CPackFileInfo(const std::string& path = std::string()) : archivePath(path) {}

    std::string archivePath;
    CEntryTable entries;
    int version = 0;
    bool dataScrambled = false;
    // Built once per archive by the data-key hook when the data is scrambled.
    std::vector<uint8_t> dataKey;
  };

  using ArchivePtr = std::shared_ptr<CPackFileInfo>;

  CPackFile() = default;
  CPackFile(const CPackFile& other);
  CPackFile& operator=(const CPackFile& other);
  ~CPackFile() override;

  std::shared_ptr<CFile> clone(bool copy) const override;
  // Resolves the name: loose file, root archive and patches, nested
  // archives. True on failure; a failed open leaves the object closed.
  [[nodiscard]] bool open(const std::string& name) override;
  // open without the loose file: the root archive and its patches, then the
  // nested archives. For names whose loose form lives elsewhere (the save
  // folder). True on failure.
  [[nodiscard]] bool openInArchives(const std::string& name);
  size_t read(void* buffer, size_t count) override;
  // The target must lie inside the entry, [0, size], for every origin;
  // otherwise -1 and the position stays.
  [[nodiscard]] bool seek(int64_t offset, int origin) override;
  int64_t tell() override;
  int64_t getSize() override;
  int close() override;

  // The archive of the open entry, "" for a loose file or when closed.
  virtual std::string getArchivePath() const;
  // True when the archive cannot be mounted; otherwise the list receives
  // every entry name (in no defined order).
  [[nodiscard]] virtual bool listFiles(const std::string& archivePath, std::vector<std::string>& names);
  // Mounts an archive (once; later calls return the same record). Patches
  // "%s.000" to "%s.999" are mounted on top when asked. Empty on failure.
  virtual ArchivePtr mount(const std::string& archivePath, bool withPatches);
  // mount with patches.
  virtual ArchivePtr getArchive(const std::string& archivePath);

 protected:
  bool openEntry(const CFileInfo& entry, const std::string& name);

  CFileInfo m_entry;
  ArchivePtr m_archive;
};

// The class all game code opens data files with.
class COrvendaPackFile : public CPackFile {
 public:
  std::shared_ptr<CFile> clone(bool copy) const override;
};

class COrvendaPackFileFactory : public CFileFactory {
 public:
  std::shared_ptr<CFile> create() override;
};

// Every byte of a game file, found as the game finds its files (a loose
// file first, then the packs and their patches), read by readRemaining.
// True on failure: it cannot be opened.
[[nodiscard]] bool readGameFile(const std::string& name, std::string& out);
[[nodiscard]] bool readGameFile(const std::string& name, CFileBytes& out);

// Process-wide tables. Main thread only.
// Path of the root archive; "root.pfs" until the program entry sets it.
std::string& rootPackPath();
// Archives mounted so far, by the path they were mounted with.
std::unordered_map<std::string, CPackFile::ArchivePtr>& mountedArchives();
// A set of names that keeps at most kLimit of them, forgetting the oldest
// first: a game that asks for ever new missing names (file_exist in a loop)
// must not grow the engine without end.
class CBoundedNameSet {
 public:
  static constexpr size_t kLimit = 65536;
  size_t count(const std::string& name) const { return m_names.count(name); }
  void insert(const std::string& name);
  void clear();
  size_t size() const { return m_names.size(); }

 private:
  std::unordered_set<std::string> m_names;
  std::deque<std::string> m_order;  // insertion order, oldest first
};
// Names with a folder part that were searched everywhere in vain (the
// latest CBoundedNameSet::kLimit of them).
CBoundedNameSet& notFoundNames();
// Forgets mounted archives and missing names, so that archives are read
// again (new or changed patches) and names searched again.
void clearPackCache();

// Names a loader searched for in every form it tries and found nowhere (no
// loose file, no entry of the root pack, its patches or a nested pack),
// remembered with what the search depended on, so that a game that asks for
// a missing picture on every turn of a loop is answered at once. A name is
// searched again once anything may have changed: the engine made, renamed
// or removed a file (a save or a screenshot into the game folder, a [file]
// copy), the packs were dropped ([file mode=clear_cache]) or unscramblers
// set, the root pack is another, or a folder the name's loose file, a patch
// or a nested pack would lie in has changed on disk (its times change when
// an entry is made, renamed or removed in it). A folder modified less than
// 50 ms before the search is not trusted (file times are taken from a
// clock that ticks every few milliseconds: a file made within the same tick
// would leave them alike), and the name is searched again until it is.
//
// The folders are looked at on every ask, unless the caller runs in steps
// (the game's frames) and says when each begins: then once a step, so that
// a loop asking for a missing picture on every turn costs no file-status
// call a turn, and a file put in place from outside is found from the next
// step on. Whatever the engine itself changes is seen at once either way.
class CMissingNames {
 public:
  // A new step begins: every name's folders are looked at again on its
  // next ask, and from then on once a step.
  static void beginStep();

  static constexpr size_t kLimit = 4096;
  // Whether the name was found missing and nothing it depends on changed.
  bool contains(const std::string& name);
  // Remembers the name, searched just now without success.
  void insert(const std::string& name);
  void clear() { m_names.clear(); }
  size_t size() const { return m_names.size(); }

 private:
  struct CFolder {
    std::string nativePath;
    bool exists = false;
    NativeFileStamp stamp;
  };
  struct CEntry {
    // The step in which the folders were last found as they were; 0: none.
    uint64_t checkedInStep = 0;
    uint64_t generation = 0;
    uint64_t packGeneration = 0;
    std::string rootPackPath;
    std::vector<CFolder> folders;
  };
  std::unordered_map<std::string, CEntry> m_names;
};
// Reset hook for tests: clearPackCache, rootPackPath back to "root.pfs",
// no unscramblers.
void resetPackTables();

// Unscramblers of the scrambled versions.
struct PackUnscramblers {
  // Unscrambles a whole index (versions 3, 5, 7, 9) in place.
  std::function<void(int version, uint8_t* data, size_t size)> index;
  // Builds an archive's data key once at mount (versions 4, 5, 8, 9);
  // optional.
  std::function<std::vector<uint8_t>(const CPackFile::CPackFileInfo& archive)> dataKey;
  // Unscrambles bytes just read from an entry: the archive, the entry's
  // offset in its file, the position of the first byte inside the entry.
  std::function<void(const CPackFile::CPackFileInfo& archive, int64_t entryOffset, int64_t positionInEntry,
                     uint8_t* data, size_t size)>
      data;
};
void setPackUnscramblers(const PackUnscramblers& unscramblers);

// Told once per mounted archive whose entries claim bytes past the end of
// the file (they are cut to the bytes there): the archive, the first such
// entry by name, and how many there are. Kept by resetPackTables. Archives
// mounted while no reporter is set (start-up reads "system.ini" and the
// boot script before the interpreter that reports exists) are told to the
// next reporter set, a few at most.
using PackDamageReporter =
    std::function<void(const std::string& archivePath, const std::string& firstEntry, size_t count)>;
void setPackDamageReporter(PackDamageReporter reporter);

// The version digit of the pack archive a disk file holds (at its start, or
// appended to an executable), without mounting it; -1 when it holds none.
int readPackVersion(const std::string& archivePath);
// Whether archives of this version mount: always for 0, 1, 2 and 6; for the
// scrambled ones only once their unscramblers are set.
bool isPackVersionReadable(int version);
