#include "graphics/png.h"

#include <png.h>

#include <climits>
#include <cstring>
#include <new>

#include "foundation/file.h"
#include "graphics/image_source.h"
#include "graphics/surface.h"

namespace {

// libpng reports errors through these; they must not print, and an error
// must leave through libpng's jump so the read or write can clean up.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// The largest block libpng may allocate for one chunk, a decompressed text
// chunk included. Real text chunks are far below it; image data never goes
// through such a block.
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;

// Deflate never expands data more than about 1032 times, so image data that
// could not fill the raw rows (each with its filter byte) even at that rate
// cannot make the picture its header declares.
constexpr uint64_t kMaxDeflateRatio = 1032;
bool canFillRows(uint64_t rawBytes, uint64_t dataBytes) { return (dataBytes + 64) * kMaxDeflateRatio >= rawBytes; }

// The bytes libpng pulls, with the position of the next chunk header, so a
// header can be checked before libpng allocates what it declares.
struct PngInput {
  CImageSource* source;
  uint64_t position = 0;
  uint64_t nextChunk = 8;  // after the signature
};

void pngPull(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  const bool chunkHeader = length == 8 && input->position == input->nextChunk;
  if (input->source->read(out, length) != length) png_error(png, "truncated");
  input->position += length;
  if (chunkHeader) {
    // libpng reads every chunk header in one piece and allocates the
    // declared length of a chunk it keeps before it reads the data. A chunk
    // that claims more than the file still holds is refused here, before
    // any allocation, and so is a text chunk above the cap (the skipped
    // chunks cost nothing, whatever their size). Image data is read
    // piecewise into the rows, so a short final IDAT keeps failing (or, for
    // a header-only read, passing) where it always did.
    const uint64_t declared = uint64_t{out[0]} << 24 | uint64_t{out[1]} << 16 | uint64_t{out[2]} << 8 | out[3];
    const bool imageData = std::memcmp(out + 4, "IDAT", 4) == 0;
    const bool text = std::memcmp(out + 4, "tEXt", 4) == 0 || std::memcmp(out + 4, "zTXt", 4) == 0 ||
                      std::memcmp(out + 4, "iTXt", 4) == 0;
    if (!imageData && declared + 4 > input->source->remaining()) png_error(png, "chunk longer than the file");
    if (text && declared > kMaxChunkBytes) png_error(png, "text chunk too long");
    input->nextChunk = input->position + declared + 4;
  }
}

void pngPush(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngOutputBuffer*>(png_get_io_ptr(png));
  const int64_t end = int64_t{out->position} + static_cast<int64_t>(length);
  if (end > INT_MAX) png_error(png, "output too large");
  if (out->bytes && end > out->capacity) {
    int64_t capacity = out->capacity > 0 ? out->capacity : static_cast<int64_t>(length);
    while (capacity < end) capacity *= 2;
    if (capacity > INT_MAX) capacity = INT_MAX;
    // new[] may throw; it must not unwind through libpng, so ask for a null
    // result and fail the write the way libpng expects.
    auto* grown = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)];
    if (!grown) png_error(png, "out of memory");
    if (out->position > 0) std::memcpy(grown, out->bytes, static_cast<size_t>(out->position));
    delete[] out->bytes;
    out->bytes = grown;
    out->capacity = static_cast<int>(capacity);
  }
  if (out->bytes) std::memcpy(out->bytes + out->position, data, length);
  out->position = static_cast<int>(end);
}

}  // namespace

void CPng::getExtensions(std::vector<std::string>& extensions) const { extensions = {"png", "PNG"}; }

bool CPng::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) {
  if (!file) return true;
  CFileImageSource source(*file);
  if (source.goToStart()) return true;
  return read(surface, source);
}

std::optional<CImageHeader> CPng::readHeader(CFile& file) {
  // The signature, then the first chunk, which must be the image header:
  // its width, height, bit depth, colour type and the three methods.
  uint8_t head[29];
  if (file.seek(0, 0) || file.read(head, sizeof head) != sizeof head) return std::nullopt;
  const auto be32 = [](const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  };
  if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 || be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const uint32_t width = be32(head + 16);
  const uint32_t height = be32(head + 20);
  const uint8_t depth = head[24];
  const uint8_t colorType = head[25];
  if (width == 0 || height == 0 || !isImageSizeAcceptable(width, height)) return std::nullopt;
  // The depths each colour type has; libpng refuses any other.
  int channels = 0;
  bool depthKnown = depth == 8 || depth == 16;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: channels = 1, depthKnown = depthKnown || depth == 1 || depth == 2 || depth == 4; break;
    case PNG_COLOR_TYPE_PALETTE: channels = 1, depthKnown = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return std::nullopt;
  }
  if (!depthKnown || head[26] != 0 || head[27] != 0 || head[28] > 1) return std::nullopt;
  // The rest of the file, all of it taken for image data, must be able to
  // fill the rows, as the load asks of the image data it finds.
  const int64_t size = file.getSize();
  const uint64_t rowBytes = (uint64_t{width} * static_cast<uint64_t>(channels) * depth + 7) / 8;
  if (size < static_cast<int64_t>(sizeof head) || !canFillRows(uint64_t{height} * (rowBytes + 1), uint64_t(size) - sizeof head))
    return std::nullopt;
  return CImageHeader{static_cast<int>(width), static_cast<int>(height), colorType == PNG_COLOR_TYPE_GRAY ? 1 : 4};
}

bool CPng::loadMemory(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size) {
  CMemoryImageSource source(data, size);
  return read(surface, source);
}

bool CPng::read(const std::shared_ptr<ISurface>& surfaceRef, CImageSource& source) {
  // Cheap look at the first bytes: the signature's start and the IHDR
  // chunk, before libpng is involved.
  uint8_t head[16];
  if (source.read(head, sizeof head) != sizeof head) return true;
  if (std::memcmp(head, "\x89PNG", 4) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return true;
  if (source.goToStart()) return true;

  ISurface* const surface = surfaceRef.get();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return true;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return true;
  }
  // Nothing in this frame that changes after setjmp may own memory: after
  // the jump its value is indeterminate. Rows are therefore read one at a
  // time straight into the surface, and the only state the error path
  // needs is volatile.
  volatile bool locked = false;
  if (setjmp(png_jmpbuf(png))) {
    if (locked) surface->unlock();
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }

  PngInput input{&source};
  png_set_read_fn(png, &input, pngPull);
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxImageSide), static_cast<png_uint_32>(kMaxImageSide));
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  // Only the palette transparency and the text chunks matter here; every
  // other ancillary chunk is read past and dropped instead of kept in memory.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte kKept[] = "tRNS\0tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kKept, 4);
  png_read_info(png, info);

  textMap_.clear();
  png_textp text = nullptr;
  int textCount = 0;
  if (png_get_text(png, info, &text, &textCount) > 0) {
    for (int i = 0; i < textCount; ++i) textMap_[text[i].key] = text[i].text ? text[i].text : "";
  }
  if (!surface) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!isImageSizeAcceptable(width, height)) png_error(png, "image too large");
  // Image data too short to fill the rows is refused before the surface is
  // sized by the header alone.
  const uint64_t rawBytes = uint64_t{height} * (png_get_rowbytes(png, info) + 1);
  if (!canFillRows(rawBytes, source.remaining())) png_error(png, "image data too short");
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  ISurface::PIXEL_BITS bits;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
      bits = ISurface::PIXEL_BITS_8;
      break;
    case PNG_COLOR_TYPE_RGB:
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
      bits = ISurface::PIXEL_BITS_24;
      break;
    case PNG_COLOR_TYPE_PALETTE: {
      png_set_palette_to_rgb(png);
      png_bytep trans = nullptr;
      int transCount = 0;
      if (png_get_valid(png, info, PNG_INFO_tRNS) && png_get_tRNS(png, info, &trans, &transCount, nullptr) &&
          transCount > 0) {
        png_set_tRNS_to_alpha(png);
        bits = ISurface::PIXEL_BITS_32;
      } else {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        bits = ISurface::PIXEL_BITS_24;
      }
      break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(png);
      bits = ISurface::PIXEL_BITS_32;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      bits = ISurface::PIXEL_BITS_32;
      break;
    default:
      png_error(png, "unsupported colour type");
  }
  if (bitDepth == 16) png_set_strip_16(png);
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  // The rows go straight into the surface, so what libpng will write per
  // row must be exactly what a surface row holds.
  const size_t bytesPerPixel = bits == ISurface::PIXEL_BITS_8 ? 1 : 4;
  if (png_get_rowbytes(png, info) != bytesPerPixel * width || png_get_bit_depth(png, info) != 8)
    png_error(png, "unexpected row layout");

  if (surface->create(static_cast<int>(width), static_cast<int>(height), bits, 0))
    png_error(png, "surface not created");
  surface->lock();
  locked = true;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_bytep row = surface->getLine(static_cast<int>(y));
      if (!row) png_error(png, "surface not addressable");
      png_read_row(png, row, nullptr);
    }
  }
  png_read_end(png, nullptr);
  locked = false;
  surface->unlock();
  png_destroy_read_struct(&png, &info, nullptr);
  return false;
}

bool CPng::save(const std::shared_ptr<ISurface>& surface, PngOutputBuffer& output, int level) {
  return saveWithText(surface, output, level, TextMap());
}

bool CPng::saveWithText(const std::shared_ptr<ISurface>& surfaceRef, PngOutputBuffer& output, int level,
                        const TextMap& texts) {
  output.position = 0;
  ISurface* const surface = surfaceRef.get();
  if (!surface) return true;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return true;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return true;
  }
  // The text chunks are prepared before setjmp, for the reason given in
  // read(): nothing that owns memory may change after it.
  std::vector<png_text> chunks;
  chunks.reserve(texts.size());
  for (const auto& [key, value] : texts) {
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = const_cast<char*>(key.c_str());
    t.text = const_cast<char*>(value.c_str());
    t.text_length = value.size();
    chunks.push_back(t);
  }
  volatile bool locked = false;
  if (setjmp(png_jmpbuf(png))) {
    if (locked) surface->unlockForReading();
    png_destroy_write_struct(&png, &info);
    return true;
  }

  png_set_write_fn(png, &output, pngPush, nullptr);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, level);
  png_set_bgr(png);
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  switch (surface->getPixelBits()) {
    case ISurface::PIXEL_BITS_8: colorType = PNG_COLOR_TYPE_GRAY; break;
    case ISurface::PIXEL_BITS_24: colorType = PNG_COLOR_TYPE_RGB; break;
    default: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
  }
  const int width = surface->getWidth();
  const int height = surface->getHeight();
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!chunks.empty()) png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
  png_write_info(png, info);
  // The fourth byte of an opaque surface carries nothing: drop it.
  if (colorType == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0, PNG_FILLER_AFTER);

  // Only read: saving changes nothing, so a surface that keeps its pixels
  // twice neither sends them again nor counts a write.
  surface->lockForReading();
  locked = true;
  for (int y = 0; y < height; ++y) {
    png_bytep row = surface->getLine(y);
    if (!row) png_error(png, "surface not addressable");
    png_write_row(png, row);
  }
  png_write_end(png, info);
  locked = false;
  surface->unlockForReading();
  png_destroy_write_struct(&png, &info);
  return false;
}
