#include "foundation/pack_index.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "foundation/memory.h"
#include "foundation/serializer.h"

bool decodePackIndex(int version, const std::vector<uint8_t>& index, const std::string& archivePath,
                     std::unordered_map<std::string, CPackFile::CFileInfo>& entries) {
  if (version < 1 || version > 9 || index.size() > static_cast<size_t>(INT32_MAX)) return true;
  auto memory = std::make_shared<CMemory>(index.data(), static_cast<int32_t>(index.size()));
  CSerializer serializer;
  // Versions up to 5 were written in the legacy form.
  serializer.beginRead(memory, version <= 5 ? CSerializer::kModeLegacy : CSerializer::kModeCurrent);
  // The map lies in the root under tag 0; of two equal names the first read
  // stays. Any damage fails the whole index.
  if (version == 1) {
    std::unordered_map<std::string, std::pair<int32_t, int32_t>> table;
    if (serializer.readContainer(table, 0) || serializer.getReadFailures()) return true;
    for (const auto& [name, place] : table) {
      entries[name] = CPackFile::CFileInfo(archivePath, static_cast<uint32_t>(place.first),
                                           static_cast<uint32_t>(place.second));
    }
    return false;
  }
  // An archive's own index is read straight into its (empty) table; the
  // table is left as it was when the index is damaged.
  std::unordered_map<std::string, CPackFile::CFileInfo> table;
  // Sized once from the index (an entry takes some 20 bytes or more) instead
  // of rehashing as it fills; a damaged index buys no more than a bounded
  // table.
  table.reserve(std::min<size_t>(index.size() / 20, size_t{1} << 16));
  if (serializer.readContainer(table, 0) || serializer.getReadFailures()) return true;
  for (auto& [name, info] : table) {
    // The stored path is ignored: an archive never sends reads to another
    // file on disk.
    info.archivePath = archivePath;
  }
  if (entries.empty()) {
    entries = std::move(table);
    return false;
  }
  for (auto& [name, info] : table) entries[name] = std::move(info);
  return false;
}
