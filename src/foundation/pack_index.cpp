#include "foundation/pack_index.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/memory.h"
#include "foundation/serializer.h"

namespace {

// What the map codec reads the index into: each entry goes straight into
// the table as it is read, taking the archive's path (the stored one is
// ignored: an archive never sends reads to another file on disk). Equal
// names keep the first, as the codec keeps the first of two equal keys.
// The table is sized once from the count the index gives, which the codec
// has already cut to what the remaining bytes can hold.
template <class Stored>
class CIndexSink {
 public:
  using key_type = std::string;
  using mapped_type = Stored;
  using value_type = std::pair<const std::string, Stored>;
  using hasher = std::hash<std::string>;

  CIndexSink(CPackFile::CEntryTable& table, const std::string& archivePath, size_t indexBytes)
      : table(table), archivePath(archivePath), indexBytes(indexBytes), archive(table.archiveIndex(archivePath)) {}

  auto begin() const { return table.begin(); }
  auto end() const { return table.end(); }
  size_t size() const { return table.size(); }
  void clear() {
    table.clear();
    archive = table.archiveIndex(archivePath);
  }
  // The count is already cut to what the remaining bytes could hold at the
  // codec's smallest element; a real entry takes at least a name's length,
  // an offset and a size, so the room set aside up front stays within a few
  // times the index's own bytes however large a damaged count claims to be.
  // Names are parts of the index, so their buffer never needs more.
  void reserve(size_t count) {
    constexpr size_t kLeastEntryBytes = 12;
    table.reserve(std::min(count, indexBytes / kLeastEntryBytes), std::min(count * 24, indexBytes));
  }

  void emplace(std::string&& name, Stored&& stored) {
    if constexpr (std::is_same_v<Stored, CPackFile::CFileInfo>) {
      table.insert(name, archive, stored.offset, stored.size);
    } else {
      // Version 1: an offset and a size, read as unsigned.
      table.insert(name, archive, static_cast<uint32_t>(stored.first), static_cast<uint32_t>(stored.second));
    }
  }

 private:
  CPackFile::CEntryTable& table;
  const std::string& archivePath;
  size_t indexBytes;
  uint32_t archive;
};

}  // namespace

bool decodePackIndex(int version, const std::shared_ptr<CMemory>& memory, const std::string& archivePath,
                     CPackFile::CEntryTable& entries) {
  if (version < 1 || version > 9 || !memory) return true;
  CSerializer serializer;
  // Versions up to 5 were written in the legacy form.
  serializer.beginRead(memory, version <= 5 ? CSerializer::kModeLegacy : CSerializer::kModeCurrent);
  // The map lies in the root under tag 0. Any damage fails the whole index,
  // and the entries are then left as they were.
  CPackFile::CEntryTable table;
  bool failed;
  if (version == 1) {
    CIndexSink<std::pair<int32_t, int32_t>> sink(table, archivePath, static_cast<size_t>(memory->getSize()));
    failed = serializer.readContainer(sink, 0) || serializer.getReadFailures();
  } else {
    CIndexSink<CPackFile::CFileInfo> sink(table, archivePath, static_cast<size_t>(memory->getSize()));
    failed = serializer.readContainer(sink, 0) || serializer.getReadFailures();
  }
  if (failed) return true;
  entries = std::move(table);
  return false;
}
