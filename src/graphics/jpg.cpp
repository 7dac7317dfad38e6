#include "graphics/jpg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>

#include <jpeglib.h>

#include "foundation/file.h"
#include "graphics/image_source.h"
#include "graphics/surface.h"

namespace {

// libjpeg's error exit must not return. It jumps back into CJpg::decode,
// which destroys the decompressors and fails; nothing is ever printed.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// A progressive file can hold thousands of tiny scans that each cost a pass
// over the whole coefficient buffer; no real picture needs more than this.
constexpr int kMaxScans = 500;
// Coefficient buffers of progressive and multi-scan files stay below this.
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}
void jpegOutputMessage(j_common_ptr) {}
void jpegEmitMessage(j_common_ptr, int) {}

void jpegProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    jpegErrorExit(cinfo);
}

void prepare(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress, const uint8_t* data, size_t size) {
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  progress.progress_monitor = jpegProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.quantize_colors = FALSE;
  cinfo.dither_mode = JDITHER_NONE;
}

// Huffman coding spends at least one bit on each 8 x 8 block it codes,
// and a picture needs every block of its largest component: data shorter
// than that cannot fill the size its header declares, and is refused before
// the surface (and a progressive file's coefficient buffer) is sized by the
// header alone. Arithmetic coding could in theory go below a bit a block;
// no tool a game is made with writes it.
bool canFillPicture(const jpeg_decompress_struct& cinfo, size_t size) {
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    blocks = std::max(blocks, uint64_t{component.width_in_blocks} * component.height_in_blocks);
  }
  return uint64_t{size} * 8 >= blocks;
}

bool startsLikeJpeg(const uint8_t* data, size_t size) {
  return data && size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// The frame header of a JPEG file, as libjpeg reads it before any pixel.
struct CJpegFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  // 8 x 8 blocks of the largest component: the least a picture must code.
  uint64_t blocks = 0;
};

// Bounds of the walk to the frame header. Real files hold a few dozen
// segments before it (an ICC profile split into chunks the most) and no
// stray bytes at all; beyond these a file is not taken for a picture, so
// that a large file of another kind is never read far.
constexpr int kMaxSegmentsBeforeFrame = 4096;
constexpr uint64_t kMaxStrayBytes = 64 * 1024;
// Fill bytes (0xFF) before one marker's code.
constexpr int kMaxFillBytes = 4096;

// Walks the markers from the start of the data to the frame header the way
// libjpeg does, reading only the marker bytes, the segment lengths and the
// frame header itself: nothing when the data is no JPEG libjpeg would start
// to decode (no start-of-image marker first, a marker libjpeg refuses, a
// scan or the end before the frame header) or when the walk passes its
// bounds.
std::optional<CJpegFrame> readJpegFrame(CImageSource& source) {
  uint8_t bytes[2];
  if (source.read(bytes, 2) != 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  uint64_t stray = 0;
  for (int segment = 0; segment < kMaxSegmentsBeforeFrame; ++segment) {
    // The next marker: any bytes before its 0xFF are stray, as is 0xFF 00;
    // 0xFF may repeat before the marker's code.
    uint8_t code = 0;
    for (;;) {
      uint8_t byte;
      if (source.read(&byte, 1) != 1) return std::nullopt;
      if (byte != 0xFF) {
        if (++stray > kMaxStrayBytes) return std::nullopt;
        continue;
      }
      // An encoder pads before a marker with a few fill bytes; a run of
      // thousands is no picture, and a file of nothing but 0xFF must not be
      // read to its end.
      int fill = 0;
      do {
        if (source.read(&byte, 1) != 1) return std::nullopt;
        if (byte == 0xFF && ++fill > kMaxFillBytes) return std::nullopt;
      } while (byte == 0xFF);
      if (byte != 0) {
        code = byte;
        break;
      }
      stray += 2;
      if (stray > kMaxStrayBytes) return std::nullopt;
    }
    // Restart and temporary markers stand alone.
    if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;
    const bool frame = code == 0xC0 || code == 0xC1 || code == 0xC2 || code == 0xC9 || code == 0xCA;
    const bool skipped = code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xDD || code == 0xFE ||
                         (code >= 0xE0 && code <= 0xEF);
    // A second start, the end, a scan before the frame, lossless and
    // hierarchical frames, and the reserved codes: libjpeg stops there.
    if (!frame && !skipped) return std::nullopt;
    uint8_t lengthBytes[2];
    if (source.read(lengthBytes, 2) != 2) return std::nullopt;
    const uint32_t length = uint32_t{lengthBytes[0]} << 8 | lengthBytes[1];
    if (length < 2) return std::nullopt;
    if (skipped) {
      if (source.advance(length - 2)) return std::nullopt;
      continue;
    }
    // Precision, height, width, components, then three bytes a component.
    uint8_t header[6];
    if (length < 8 || source.read(header, 6) != 6) return std::nullopt;
    CJpegFrame found;
    found.height = uint32_t{header[1]} << 8 | header[2];
    found.width = uint32_t{header[3]} << 8 | header[4];
    found.components = header[5];
    if (header[0] != 8 || found.width == 0 || found.height == 0 || found.components == 0 ||
        length != 8 + 3 * static_cast<uint32_t>(found.components))
      return std::nullopt;
    uint8_t sampling[255];
    int largestH = 1;
    int largestV = 1;
    for (int c = 0; c < found.components; ++c) {
      uint8_t component[3];
      if (source.read(component, 3) != 3) return std::nullopt;
      sampling[c] = component[1];
      const int h = component[1] >> 4;
      const int v = component[1] & 15;
      if (h < 1 || h > 4 || v < 1 || v > 4) return std::nullopt;
      largestH = std::max(largestH, h);
      largestV = std::max(largestV, v);
    }
    for (int c = 0; c < found.components; ++c) {
      const uint64_t across = (uint64_t{found.width} * (sampling[c] >> 4) + 8 * largestH - 1) / (8 * largestH);
      const uint64_t down = (uint64_t{found.height} * (sampling[c] & 15) + 8 * largestV - 1) / (8 * largestV);
      found.blocks = std::max(found.blocks, across * down);
    }
    return found;
  }
  return std::nullopt;
}

// The frame of a picture file this loader decodes (colour or greyscale,
// a size it accepts, data long enough to fill it); nothing for any other.
std::optional<CJpegFrame> readPictureFrame(CFile& file) {
  CFileImageSource source(file);
  if (source.goToStart()) return std::nullopt;
  const std::optional<CJpegFrame> frame = readJpegFrame(source);
  const int64_t size = file.getSize();
  if (!frame || size < 0 || (frame->components != 1 && frame->components != 3) ||
      !isImageSizeAcceptable(frame->width, frame->height) || uint64_t(size) * 8 < frame->blocks)
    return std::nullopt;
  return frame;
}

}  // namespace

void CJpg::getExtensions(std::vector<std::string>& extensions) const {
  extensions = {"jpg", "jpeg", "JPG", "JPEG"};
}

bool CJpg::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) {
  if (!surface || !file) return true;
  // The markers up to the frame header come first: a file that is no
  // picture of ours is refused having read a few bytes, and only one is
  // read whole.
  if (!readPictureFrame(*file) || file->seek(0, 0)) return true;
  const int64_t size = file->getSize();
  if (size < 2) return true;
  std::vector<uint8_t> bytes;
  // A file that gives fewer bytes than it said is damaged: the read fails.
  if (readRemaining(*file, bytes)) return true;
  return decode(surface, bytes.data(), bytes.size(), nullptr, 0);
}

std::optional<CImageHeader> CJpg::readHeader(CFile& file) {
  const std::optional<CJpegFrame> frame = readPictureFrame(file);
  if (!frame) return std::nullopt;
  return CImageHeader{static_cast<int>(frame->width), static_cast<int>(frame->height), frame->components == 3 ? 4 : 1};
}

bool CJpg::decode(const std::shared_ptr<ISurface>& surfaceRef, const uint8_t* colour, size_t colourSize,
                  const uint8_t* alpha, size_t alphaSize) {
  ISurface* const surface = surfaceRef.get();
  if (!surface || !startsLikeJpeg(colour, colourSize)) return true;
  if (alpha && !startsLikeJpeg(alpha, alphaSize)) return true;

  // Both decompressors exist from here on and are destroyed on every way
  // out; jpeg_destroy_decompress does nothing for one never created.
  JpegErrorManager errors;
  jpeg_decompress_struct colourInfo{};
  jpeg_decompress_struct alphaInfo{};
  jpeg_progress_mgr colourProgress{};
  jpeg_progress_mgr alphaProgress{};
  colourInfo.err = alphaInfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpegErrorExit;
  errors.pub.output_message = jpegOutputMessage;
  errors.pub.emit_message = jpegEmitMessage;
  volatile bool locked = false;
  if (setjmp(errors.jump)) {
    if (locked) surface->unlock();
    jpeg_destroy_decompress(&alphaInfo);
    jpeg_destroy_decompress(&colourInfo);
    return true;
  }

  // Everything that decides the outcome is checked from the headers before
  // a scanline is read or the surface is touched.
  prepare(colourInfo, colourProgress, colour, colourSize);
  const JDIMENSION width = colourInfo.image_width;
  const JDIMENSION height = colourInfo.image_height;
  if (!isImageSizeAcceptable(width, height) || !canFillPicture(colourInfo, colourSize))
    jpegErrorExit(reinterpret_cast<j_common_ptr>(&colourInfo));
  const int components = colourInfo.num_components;
  if (components != 3 && !(components == 1 && !alpha)) jpegErrorExit(reinterpret_cast<j_common_ptr>(&colourInfo));
  colourInfo.out_color_space = components == 3 ? JCS_EXT_BGRX : JCS_GRAYSCALE;

  if (alpha) {
    prepare(alphaInfo, alphaProgress, alpha, alphaSize);
    if (alphaInfo.num_components != 1 || alphaInfo.image_width != width || alphaInfo.image_height != height ||
        !canFillPicture(alphaInfo, alphaSize))
      jpegErrorExit(reinterpret_cast<j_common_ptr>(&alphaInfo));
    alphaInfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&alphaInfo);
    const size_t needed = size_t{alphaInfo.output_width} * alphaInfo.output_height;
    if (alphaInfo.output_components != 1 || alphaInfo.output_width != width || alphaInfo.output_height != height)
      jpegErrorExit(reinterpret_cast<j_common_ptr>(&alphaInfo));
    if (alphaBuffer_.size() < needed) alphaBuffer_.resize(needed);
    while (alphaInfo.output_scanline < alphaInfo.output_height) {
      JSAMPROW row = alphaBuffer_.data() + size_t{alphaInfo.output_scanline} * width;
      jpeg_read_scanlines(&alphaInfo, &row, 1);
    }
    jpeg_finish_decompress(&alphaInfo);
    jpeg_destroy_decompress(&alphaInfo);
  }

  jpeg_start_decompress(&colourInfo);
  const int outputComponents = components == 3 ? 4 : 1;
  if (colourInfo.output_width != width || colourInfo.output_height != height ||
      colourInfo.output_components != outputComponents)
    jpegErrorExit(reinterpret_cast<j_common_ptr>(&colourInfo));
  const ISurface::PIXEL_BITS bits =
      components == 1 ? ISurface::PIXEL_BITS_8 : alpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24;
  // Every pixel is about to be written, so a surface that already has this
  // size and format is reused: the frames of an animation then decode
  // without a new allocation each.
  const bool reusable = surface->getWidth() == static_cast<int>(width) &&
                        surface->getHeight() == static_cast<int>(height) && surface->getPixelBits() == bits &&
                        height > 0 && width > 0;
  if (!reusable && surface->create(static_cast<int>(width), static_cast<int>(height), bits, 0))
    jpegErrorExit(reinterpret_cast<j_common_ptr>(&colourInfo));
  surface->lock();
  locked = true;
  while (colourInfo.output_scanline < height) {
    const JDIMENSION y = colourInfo.output_scanline;
    JSAMPROW row = surface->getLine(static_cast<int>(y));
    if (!row) jpegErrorExit(reinterpret_cast<j_common_ptr>(&colourInfo));
    jpeg_read_scanlines(&colourInfo, &row, 1);
    if (alpha) {
      const uint8_t* a = alphaBuffer_.data() + size_t{y} * width;
      for (JDIMENSION x = 0; x < width; ++x) row[4 * x + 3] = a[x];
    }
  }
  locked = false;
  surface->unlock();
  jpeg_finish_decompress(&colourInfo);
  jpeg_destroy_decompress(&colourInfo);
  return false;
}
