// Decoding of the serializer index of pack archives, versions 1 to 9.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/pack_file.h"

// Reads the (already unscrambled) index into entries, which it replaces, each
// entry taking the archive's path. True on failure (entries then unchanged).
// The index is read in place, not copied.
[[nodiscard]] bool decodePackIndex(int version, const std::shared_ptr<CMemory>& index, const std::string& archivePath,
                                   CPackFile::CEntryTable& entries);
