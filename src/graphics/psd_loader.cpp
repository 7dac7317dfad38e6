#include "graphics/psd_loader.h"

#include <algorithm>
#include <cstring>

#include "foundation/file.h"
#include "graphics/image_source.h"
#include "graphics/surface.h"

namespace {

uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

// Byte of a 4-byte pixel that channel c lands in: red, green, blue go to
// bytes 2, 1, 0 and alpha to byte 3.
int channelByte(int c) { return c < 3 ? 2 - c : 3; }

// Decodes one PackBits row: the input never goes past [in, end), the output
// never past width pixels. Missing bytes leave the row as it was.
void unpackRow(const uint8_t* in, const uint8_t* end, uint8_t* out, int width) {
  int x = 0;
  while (in < end && x < width) {
    const uint8_t h = *in++;
    if (h < 128) {
      int n = h + 1;
      while (n-- > 0 && in < end && x < width) out[4 * x++] = *in++;
    } else if (h > 128) {
      if (in >= end) break;
      const uint8_t v = *in++;
      int n = 257 - h;
      while (n-- > 0 && x < width) out[4 * x++] = v;
    }
  }
}

}  // namespace

void CPsdLoader::getExtensions(std::vector<std::string>& extensions) const {
  extensions = {"psd", "PSD"};
}

bool CPsdLoader::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) {
  if (!file || file->seek(0, 0)) return true;
  CFileImageSource input(*file);
  return loadFrom(surface, input);
}

namespace {

// What the start of a document says of its merged image, which follows.
struct CPsdLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  uint32_t compression = 0;  // 0 raw, 1 PackBits
  // The fewest bytes of merged image that can fill the picture: every
  // plane raw; packed, the row counts and, since a packet fills at most 128
  // bytes of a row and takes at least two, two bytes for every 128 of a row.
  uint64_t fewestImageBytes() const {
    const uint64_t rows = uint64_t{channels} * height;
    return compression == 0 ? rows * width : rows * 2 + rows * 2 * ((uint64_t{width} + 127) / 128);
  }
};

// Reads the header (RGB at 8 bits with 3 or 4 channels, of a size the
// engine takes), passes the colour mode data, image resources and layer and
// mask information (each a length and that many bytes, all of which must
// lie inside the file) and reads the compression word: nothing for any
// other document.
std::optional<CPsdLayout> readLayout(CImageSource& input) {
  uint8_t header[26];
  if (input.read(header, sizeof header) != sizeof header) return std::nullopt;
  CPsdLayout layout;
  layout.channels = be16(header + 12);
  layout.height = be32(header + 14);
  layout.width = be32(header + 18);
  if (std::memcmp(header, "8BPS", 4) != 0 || (layout.channels != 3 && layout.channels != 4) ||
      be16(header + 22) != 8 || be16(header + 24) != 3 || !isImageSizeAcceptable(layout.width, layout.height))
    return std::nullopt;
  for (int section = 0; section < 3; ++section) {
    uint8_t length[4];
    if (input.read(length, 4) != 4 || input.advance(be32(length))) return std::nullopt;
  }
  uint8_t compression[2];
  if (input.read(compression, 2) != 2) return std::nullopt;
  layout.compression = be16(compression);
  if (layout.compression != 0 && layout.compression != 1) return std::nullopt;
  return layout;
}

}  // namespace

std::optional<CImageHeader> CPsdLoader::readHeader(CFile& file) {
  CFileImageSource input(file);
  if (input.goToStart()) return std::nullopt;
  const std::optional<CPsdLayout> layout = readLayout(input);
  // A merged image too short to fill the picture is refused by the load.
  if (!layout || layout->fewestImageBytes() > input.remaining()) return std::nullopt;
  return CImageHeader{static_cast<int>(layout->width), static_cast<int>(layout->height), 4};
}

bool CPsdLoader::loadMemory(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size) {
  CMemoryImageSource input(data, size);
  return loadFrom(surface, input);
}

bool CPsdLoader::loadFrom(const std::shared_ptr<ISurface>& surface, CImageSource& input) {
  if (!surface) return true;
  const std::optional<CPsdLayout> layout = readLayout(input);
  if (!layout) return true;
  const uint32_t channels = layout->channels;
  const uint32_t height = layout->height;
  const uint32_t width = layout->width;

  // Everything after the compression word is the merged image. Every size
  // is checked against it before the surface is touched: a small file must
  // not size a large surface.
  if (layout->fewestImageBytes() > input.remaining()) return true;
  std::vector<uint8_t> data(static_cast<size_t>(input.remaining()));
  if (input.read(data.data(), data.size()) != data.size()) return true;
  const uint64_t planeBytes = uint64_t{width} * height;
  const uint64_t rows = uint64_t{channels} * height;
  if (layout->compression == 1) {
    uint64_t packed = 0;
    for (uint64_t r = 0; r < rows; ++r) packed += be16(data.data() + 2 * r);
    if (rows * 2 + packed > data.size() || rows * 2 + packed < layout->fewestImageBytes()) return true;
  }

  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  if (surface->create(w, h, channels == 3 ? ISurface::PIXEL_BITS_24 : ISurface::PIXEL_BITS_32, 0)) return true;
  // A document without pixels loads as an empty surface: it has no rows
  // to address.
  if (w == 0 || h == 0) return false;
  surface->lock();
  if (layout->compression == 0) {
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* plane = data.data() + c * planeBytes;
      for (int y = 0; y < h; ++y) {
        uint8_t* out = surface->getLine(y) + channelByte(static_cast<int>(c));
        const uint8_t* in = plane + static_cast<uint64_t>(y) * width;
        for (int x = 0; x < w; ++x) out[4 * x] = in[x];
      }
    }
  } else {
    // A row whose packed data runs short leaves the rest of it black.
    surface->clear();
    const uint8_t* in = data.data() + rows * 2;
    for (uint32_t c = 0; c < channels; ++c) {
      for (int y = 0; y < h; ++y) {
        const uint32_t count = be16(data.data() + 2 * (uint64_t{c} * height + y));
        unpackRow(in, in + count, surface->getLine(y) + channelByte(static_cast<int>(c)), w);
        in += count;
      }
    }
  }

  bool alphaUsed = false;
  if (channels == 4) {
    for (int y = 0; y < h; ++y) {
      uint8_t* p = surface->getLine(y);
      for (int x = 0; x < w; ++x, p += 4) {
        const int a = p[3];
        if (a == 0) continue;
        alphaUsed = true;
        if (!unmatte_ || a == 255) continue;
        for (int i = 0; i < 3; ++i) {
          const int v = ((p[i] - 255) * 256) / a + 255;
          p[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
      }
    }
  }
  // A document whose alpha channel is all transparent (or absent) is shown
  // opaque: it would otherwise be invisible.
  if (!alphaUsed) {
    for (int y = 0; y < h; ++y) {
      uint8_t* p = surface->getLine(y);
      for (int x = 0; x < w; ++x) p[4 * x + 3] = 255;
    }
  }
  surface->unlock();
  return false;
}
