// A plain JPEG picture file through the image loader's read of the whole
// file: a decoded picture has a size and a pixel format of 8 (greyscale) or
// 24 bits (colour), never the alpha format of the animation frames, and
// the size the frame header a slot's check reads declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics/jpg.h"
#include "graphics/image_loader.h"
#include "graphics/memory_file.h"
#include "graphics/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CJpg jpg;
  auto surface = std::make_shared<CSurface>();
  auto file = fixtures::memoryFile(std::vector<uint8_t>(data, data + size));
  const std::optional<CImageHeader> header = jpg.readHeader(*file);
  // The size a header declares however large, read for the message about
  // a picture over the bound: never negative.
  const std::optional<CImageHeader> declared = readDeclaredImageSize(*file);
  if (declared && (declared->width < 0 || declared->height < 0)) std::abort();
  if (!jpg.load(surface, file)) {
    if (surface->getWidth() <= 0 || surface->getHeight() <= 0) std::abort();
    if (!header || header->width != surface->getWidth() || header->height != surface->getHeight() ||
        header->bytes() != surface->getByteSize())
      std::abort();
    const int bits = surface->getPixelBits();
    if (bits != ISurface::PIXEL_BITS_8 && bits != ISurface::PIXEL_BITS_24) std::abort();
  }
  return 0;
}
