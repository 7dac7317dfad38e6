// JPEG decoder with an alpha stream. Input: a little-endian 32-bit length n,
// n bytes of colour JPEG, and the rest as the alpha JPEG (none when empty).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/jpg.h"
#include "graphics/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t n = data[0] | data[1] << 8 | data[2] << 16 | static_cast<size_t>(data[3]) << 24;
  data += 4;
  size -= 4;
  if (n > size) n = size;
  // Separate heap copies, so reading past either stream is seen.
  const std::vector<uint8_t> colour(data, data + n);
  const std::vector<uint8_t> alpha(data + n, data + size);
  CJpg jpg;
  auto surface = std::make_shared<CSurface>();
  (void)jpg.decode(surface, colour.data(), colour.size(), alpha.empty() ? nullptr : alpha.data(), alpha.size());
  // The same decoder again, as an animation reuses it.
  (void)jpg.decode(surface, colour.data(), colour.size(), nullptr, 0);
  return 0;
}
