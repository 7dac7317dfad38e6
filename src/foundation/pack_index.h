// Decoding of the serializer index of pack archives, versions 1 to 9.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/pack_file.h"

// Reads the (already unscrambled) index into entries, each entry taking the
// archive's path. True on failure.
[[nodiscard]] bool decodePackIndex(int version, const std::vector<uint8_t>& index, const std::string& archivePath,
                     std::unordered_map<std::string, CPackFile::CFileInfo>& entries);
