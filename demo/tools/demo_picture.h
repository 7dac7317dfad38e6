// Helpers shared by the programs that draw the demo game's pictures: a
// colour from its four channels, and a picture drawn pixel by pixel and
// written as a PNG file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "graphics/png.h"
#include "graphics/surface.h"

namespace demo_picture {

inline uint32_t argb(int a, int r, int g, int b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// Writes the picture as a PNG file at path; false when it cannot be encoded
// or the file cannot be written whole.
inline bool savePng(const std::shared_ptr<CSurface>& picture, const std::string& path) {
  PngOutputBuffer output(PngOutputBuffer::kInitialCapacity);
  if (CPng().save(picture, output, 9)) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(output.bytes, 1, static_cast<size_t>(output.position), file) ==
                       static_cast<size_t>(output.position);
  return std::fclose(file) == 0 && written;
}

// Draws a width x height picture of the given depth, pixel(x, y) giving each
// pixel (a grey level for 8-bit pictures, 0xAARRGGBB otherwise), and writes
// it as folder/name.
inline bool write(const std::string& folder, const char* name, int width, int height, ISurface::PIXEL_BITS bits,
                  const std::function<uint32_t(int, int)>& pixel) {
  auto picture = std::make_shared<CSurface>();
  if (picture->create(width, height, bits, 0)) return false;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture->getLine(y);
    for (int x = 0; x < width; ++x) {
      const uint32_t value = pixel(x, y);
      if (bits == ISurface::PIXEL_BITS_8) {
        row[x] = static_cast<uint8_t>(value);
      } else {
        reinterpret_cast<uint32_t*>(row)[x] = value;
      }
    }
  }
  return savePng(picture, folder + "/" + name);
}

}  // namespace demo_picture
