// PSD loader on arbitrary bytes, from memory and through a file, and the
// header a slot's check reads (a document that loads has the size it
// declares).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics/image_loader.h"
#include "graphics/memory_file.h"
#include "graphics/psd_loader.h"
#include "graphics/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPsdLoader loader;
  auto surface = std::make_shared<CSurface>();
  (void)loader.loadMemory(surface, data, size);  // refused or loaded, it must stay safe
  auto file = fixtures::memoryFile(std::vector<uint8_t>(data, data + size));
  const std::optional<CImageHeader> header = loader.readHeader(*file);
  // The size a header declares however large, read for the message about
  // a picture over the bound: never negative.
  const std::optional<CImageHeader> declared = readDeclaredImageSize(*file);
  if (declared && (declared->width < 0 || declared->height < 0)) std::abort();
  auto loaded = std::make_shared<CSurface>();
  if (!loader.load(loaded, file)) {
    if (!header || header->width != loaded->getWidth() || header->height != loaded->getHeight() ||
        header->bytes() != loaded->getByteSize())
      std::abort();
  }
  return 0;
}
