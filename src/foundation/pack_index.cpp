#include "foundation/pack_index.h"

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

  CIndexSink(std::unordered_map<std::string, CPackFile::CFileInfo>& table, const std::string& archivePath)
      : table(table), archivePath(archivePath) {}

  auto begin() { return table.begin(); }
  auto end() { return table.end(); }
  size_t size() const { return table.size(); }
  void clear() { table.clear(); }
  void reserve(size_t count) { table.reserve(count); }

  void emplace(std::string&& name, Stored&& stored) {
    if constexpr (std::is_same_v<Stored, CPackFile::CFileInfo>) {
      stored.archivePath = archivePath;
      table.emplace(std::move(name), std::move(stored));
    } else {
      // Version 1: an offset and a size, read as unsigned.
      table.emplace(std::move(name), CPackFile::CFileInfo(archivePath, static_cast<uint32_t>(stored.first),
                                                          static_cast<uint32_t>(stored.second)));
    }
  }

 private:
  std::unordered_map<std::string, CPackFile::CFileInfo>& table;
  const std::string& archivePath;
};

}  // namespace

bool decodePackIndex(int version, const std::vector<uint8_t>& index, const std::string& archivePath,
                     std::unordered_map<std::string, CPackFile::CFileInfo>& entries) {
  if (version < 1 || version > 9 || index.size() > static_cast<size_t>(INT32_MAX)) return true;
  auto memory = std::make_shared<CMemory>(index.data(), static_cast<int32_t>(index.size()));
  CSerializer serializer;
  // Versions up to 5 were written in the legacy form.
  serializer.beginRead(memory, version <= 5 ? CSerializer::kModeLegacy : CSerializer::kModeCurrent);
  // The map lies in the root under tag 0. Any damage fails the whole index,
  // and the entries are then left as they were.
  std::unordered_map<std::string, CPackFile::CFileInfo> table;
  bool failed;
  if (version == 1) {
    CIndexSink<std::pair<int32_t, int32_t>> sink(table, archivePath);
    failed = serializer.readContainer(sink, 0) || serializer.getReadFailures();
  } else {
    CIndexSink<CPackFile::CFileInfo> sink(table, archivePath);
    failed = serializer.readContainer(sink, 0) || serializer.getReadFailures();
  }
  if (failed) return true;
  if (entries.empty()) {
    entries = std::move(table);
    return false;
  }
  for (auto& [name, info] : table) entries[name] = std::move(info);
  return false;
}
