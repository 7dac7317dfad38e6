#include "foundation/pack_index.h"

bool decodePackIndex(int, const std::vector<uint8_t>&, const std::string&,
                     std::unordered_map<std::string, CPackFile::CFileInfo>&) {
  return true;
}
