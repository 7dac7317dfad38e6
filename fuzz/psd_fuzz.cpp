// PSD loader on arbitrary bytes, from memory and through a file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/memory_file.h"
#include "graphics/psd_loader.h"
#include "graphics/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPsdLoader loader;
  auto surface = std::make_shared<CSurface>();
  (void)loader.loadMemory(surface, data, size);  // refused or loaded, it must stay safe
  (void)loader.load(surface, fixtures::memoryFile(std::vector<uint8_t>(data, data + size)));
  return 0;
}
