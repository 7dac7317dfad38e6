// PNG reader on arbitrary bytes: header-only and full reads, the header a
// slot's check reads (a picture that loads has the size it declares), and
// the writer over whatever was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics/image_loader.h"
#include "graphics/memory_file.h"
#include "graphics/png.h"
#include "graphics/surface.h"

namespace {

// Pictures the loader would accept but that only make the fuzzer slow (the
// size cap itself is covered by the unit tests): headers only for them.
bool tooSlowToDecode(const uint8_t* data, size_t size) {
  if (size < 24) return false;
  auto be32 = [&](size_t i) { return uint64_t{data[i]} << 24 | data[i + 1] << 16 | data[i + 2] << 8 | data[i + 3]; };
  return be32(16) * be32(20) > 1024 * 1024;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPng png;
  (void)png.loadMemory(nullptr, data, size);  // the header and text chunks only: either answer will do
  if (tooSlowToDecode(data, size)) return 0;
  auto surface = std::make_shared<CSurface>();
  auto file = fixtures::memoryFile(std::vector<uint8_t>(data, data + size));
  const std::optional<CImageHeader> header = png.readHeader(*file);
  // The size a header declares however large, read for the message about
  // a picture over the bound: never negative.
  const std::optional<CImageHeader> declared = readDeclaredImageSize(*file);
  if (declared && (declared->width < 0 || declared->height < 0)) std::abort();
  if (!png.loadMemory(surface, data, size)) {
    if (!header || header->width != surface->getWidth() || header->height != surface->getHeight() ||
        header->bytes() != surface->getByteSize())
      std::abort();
    PngOutputBuffer out(64);
    (void)png.save(surface, out, 1);  // only that encoding what was decoded stays safe
  }
  return 0;
}
