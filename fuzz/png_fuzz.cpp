// PNG reader on arbitrary bytes: header-only and full reads, and the writer
// over whatever was read.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/png.h"
#include "graphics/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPng png;
  png.loadMemory(nullptr, data, size);
  auto surface = std::make_shared<CSurface>();
  if (!png.loadMemory(surface, data, size)) {
    PngOutputBuffer out(64);
    png.save(surface, out, 1);
  }
  return 0;
}
