// Test-only image writers: every image a loader test or fuzz seed needs is
// made here, so no picture from elsewhere enters the repository.
//   PNG through libpng, JPEG through libjpeg-turbo, and MJO and PSD files
//   through small writers that follow the engine's reading of those formats.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <csetjmp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- PNG

struct PngPicture {
  // Fields feed png_set_IHDR directly. encodePng reads width × height × pngChannels(colorType)
  // entries from samples through at(), so a vector that is too short throws std::out_of_range
  // before libpng is called.
  int width = 0;
  int height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  // Samples in file order (R, G, B, A / grey / index), one element per
  // sample, each already in range for bitDepth; rows top to bottom.
  std::vector<uint16_t> samples;
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;      // tRNS of a palette image
  bool greyOrRgbTransparency = false;      // tRNS of a grey/RGB image
  png_color_16 transparentColour{};
  std::vector<std::pair<std::string, std::string>> texts;
};

// Gives the number of samples per pixel. A palette pixel is one index, and every colour type not
// listed here, RGBA included, counts as four.
inline int pngChannels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// This is the libpng write callback. The io pointer is the Bytes that encodePng registers with
// png_set_write_fn, and each piece of output libpng produces is appended to it in order.
inline void pngAppend(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Packs samples into whole-byte rows first, then lets libpng write the signature, chunks and image
// into memory. Any libpng error longjmps back to the setjmp, which frees the structs and throws.
inline Bytes encodePng(const PngPicture& picture) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int channels = pngChannels(picture.colorType);
  // Rows are rounded up to whole bytes. For example, width 3, grey, depth 4 gives 3·1·4 = 12 bits,
  // and (12 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(picture.width) * channels * picture.bitDepth + 7) / 8;
  // Rows start zeroed because depths below 8 OR their samples into place.
  std::vector<Bytes> rows(picture.height, Bytes(rowBytes, 0));
  for (int y = 0; y < picture.height; ++y) {
    for (int i = 0; i < picture.width * channels; ++i) {
      const uint16_t v = picture.samples.at(static_cast<size_t>(y) * picture.width * channels + i);
      Bytes& row = rows[y];
      // 16-bit samples are stored big-endian, high byte first.
      if (picture.bitDepth == 16) {
        row[i * 2] = static_cast<uint8_t>(v >> 8);
        row[i * 2 + 1] = static_cast<uint8_t>(v);
      } else if (picture.bitDepth == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        // Samples fill each byte from its most significant bits down. For example, at depth 2 and
        // i = 5, bit = 10 and shift = 8 − 2 − 2 = 4, so the sample goes into bits 5–4 of byte 1.
        const int bit = i * picture.bitDepth;
        const int shift = 8 - picture.bitDepth - (bit % 8);
        row[bit / 8] |= static_cast<uint8_t>(v << shift);
      }
    }
  }
  // The pointers refer into rows, which outlives png_write_image.
  std::vector<png_bytep> rowPointers;
  for (auto& r : rows) rowPointers.push_back(r.data());
  // setjmp returns nonzero only when a later libpng call reports an error and jumps back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("encodePng failed");
  }
  png_set_write_fn(png, &out, pngAppend, nullptr);
  png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PLTE and tRNS are set before png_write_info, which writes them out together with IHDR.
  if (!picture.palette.empty())
    png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
  if (!picture.paletteAlpha.empty())
    png_set_tRNS(png, info, picture.paletteAlpha.data(), static_cast<int>(picture.paletteAlpha.size()), nullptr);
  // The colour is copied because png_set_tRNS takes a non-const pointer.
  if (picture.greyOrRgbTransparency) {
    png_color_16 c = picture.transparentColour;
    png_set_tRNS(png, info, nullptr, 0, &c);
  }
  // Each entry points at the strings held in picture.texts, which stay alive until encodePng
  // returns. Pairs are written uncompressed, in vector order.
  std::vector<png_text> texts;
  for (const auto& [k, v] : picture.texts) {
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = const_cast<char*>(k.c_str());
    t.text = const_cast<char*>(v.c_str());
    t.text_length = v.size();
    texts.push_back(t);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  // Called after png_write_info, so png_write_image can make each Adam7 pass from the full rows.
  if (picture.interlaced) png_set_interlace_handling(png);
  png_write_image(png, rowPointers.data());
  // Writes the chunks that close the file after the image data.
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A decoded PNG, for checking what the engine's writer produced.
struct DecodedPng {
  // With PNG_TRANSFORM_IDENTITY the rows keep file packing. Each row holds png_get_rowbytes bytes,
  // sub-byte samples stay packed and 16-bit samples stay big-endian.
  int width = 0;
  int height = 0;
  int colorType = 0;
  int bitDepth = 0;
  std::vector<Bytes> rows;
  std::vector<std::pair<std::string, std::string>> texts;  // file order
};

// Read cursor into the source bytes; pngPull advances pos.
struct PngReadState {
  const Bytes* data;
  size_t pos;
};

// A read past the end goes to png_error, which jumps to decodePng's setjmp. Truncated input
// therefore becomes a runtime_error instead of an out-of-bounds copy.
inline void pngPull(png_structp png, png_bytep out, png_size_t length) {
  auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (s->pos + length > s->data->size()) png_error(png, "truncated");
  std::copy(s->data->begin() + s->pos, s->data->begin() + s->pos + length, out);
  s->pos += length;
}

// png_read_png decodes the whole image in one call. The rows belong to info, so they are copied
// out before png_destroy_read_struct.
inline DecodedPng decodePng(const Bytes& bytes) {
  DecodedPng result;
  PngReadState state{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("decodePng failed");
  }
  png_set_read_fn(png, &state, pngPull);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  result.width = static_cast<int>(png_get_image_width(png, info));
  result.height = static_cast<int>(png_get_image_height(png, info));
  result.colorType = png_get_color_type(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  png_bytepp rows = png_get_rows(png, info);
  for (int y = 0; y < result.height; ++y) result.rows.emplace_back(rows[y], rows[y] + rowBytes);
  png_textp text = nullptr;
  int count = 0;
  // count stays 0 when the file has no text, so no pairs are added.
  png_get_text(png, info, &text, &count);
  for (int i = 0; i < count; ++i) result.texts.emplace_back(text[i].key, text[i].text);
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

// ---------------------------------------------------------------- JPEG

struct JpegSpec {
  // samples must hold width × height × components bytes. components selects the input colour
  // space: 1 is grey, 3 is RGB, and any other value is CMYK.
  int width = 0;
  int height = 0;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  std::vector<uint8_t> samples;  // interleaved, rows top to bottom
  int quality = 100;
  bool progressive = false;
};

// mgr is the first member, so cinfo->err, which points at mgr, can be cast back to reach jump.
struct JpegEncodeError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// Replaces libjpeg's error_exit with a longjmp to the caller's setjmp. The JPEG decoder below uses
// it too.
inline void jpegEncodeFail(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegEncodeError*>(cinfo->err)->jump, 1);
}

inline Bytes encodeJpeg(const JpegSpec& picture) {
  jpeg_compress_struct cinfo{};
  JpegEncodeError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegEncodeFail;
  // buffer stays null and size stays 0 until jpeg_mem_dest allocates them, so the error path can
  // free either way.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    throw std::runtime_error("encodeJpeg failed");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = picture.components;
  cinfo.in_color_space = picture.components == 1 ? JCS_GRAYSCALE : picture.components == 3 ? JCS_RGB : JCS_CMYK;
  // Defaults depend on in_color_space, so they follow it. jpeg_set_quality then rescales the
  // tables, and TRUE limits them to baseline values.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, picture.quality, TRUE);
  if (picture.components == 3 && picture.quality >= 100) {
    // No chroma subsampling, so flat test colours come back (nearly) exact.
    for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  // Replaces the default sequential scan script with a progressive one.
  if (picture.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(picture.width) * picture.components;
  // Writes one scanline per call. next_scanline advances with each write, and the row is found at
  // next_scanline × stride.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.samples.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // libjpeg's buffer is copied into Bytes, then released with free.
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

// A flat-coloured JPEG of the given size (every pixel the same samples).
inline Bytes flatJpeg(int width, int height, std::vector<uint8_t> pixel, int quality = 100) {
  // The component count is the length of pixel, so {9, 9, 9} makes an RGB image and {1} a grey
  // one.
  JpegSpec picture;
  picture.width = width;
  picture.height = height;
  picture.components = static_cast<int>(pixel.size());
  picture.quality = quality;
  for (int i = 0; i < width * height; ++i) picture.samples.insert(picture.samples.end(), pixel.begin(), pixel.end());
  return encodeJpeg(picture);
}

// Decodes with the settings the engine uses (fast integer IDCT, no fancy
// upsampling) into plain interleaved samples: RGB for colour, one byte for
// grey. The engine's output must match it byte for byte, in its own layout.
struct DecodedJpeg {
  int width = 0;
  int height = 0;
  int components = 0;
  Bytes samples;
};

// Decode settings are changed after jpeg_read_header has filled in their defaults and before
// jpeg_start_decompress fixes them. One-component files come out grey; all others are asked for as
// RGB.
inline DecodedJpeg decodeJpegReference(const Bytes& bytes) {
  DecodedJpeg out;
  jpeg_decompress_struct cinfo{};
  JpegEncodeError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegEncodeFail;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw std::runtime_error("decodeJpegReference failed");
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.components = cinfo.output_components;
  // The buffer is sized from the output dimensions, which are only known after
  // jpeg_start_decompress.
  out.samples.resize(static_cast<size_t>(out.width) * out.height * out.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.samples.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * out.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// A JPEG of smoothly varying samples, so that the decode is not trivial.
inline Bytes gradientJpeg(int width, int height, int components, int quality = 90, bool progressive = false) {
  // Each sample is (7x + 13y + 50c) mod 256. For example, x = 2, y = 1, c = 1 gives 14 + 13 + 50 =
  // 77.
  JpegSpec picture;
  picture.width = width;
  picture.height = height;
  picture.components = components;
  picture.quality = quality;
  picture.progressive = progressive;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        picture.samples.push_back(static_cast<uint8_t>((x * 7 + y * 13 + c * 50) & 0xFF));
  return encodeJpeg(picture);
}

// ---------------------------------------------------------------- MJO

inline void putLe32(Bytes& out, uint32_t v) {
  // Least significant byte first, so 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct MjoFrame {
  Bytes colour;
  // Ignored by writeMjo when withAlpha is false.
  Bytes alpha;  // used when the file carries alpha streams
};

// Magic "MJO", the flags byte (bit 0: alpha streams), frames per second,
// then per frame a little-endian length and the colour stream, and with
// alpha a second length and the alpha stream.
inline Bytes writeMjo(uint32_t framesPerSecond, bool withAlpha, const std::vector<MjoFrame>& frames) {
  // No frame count is written; the frames simply follow one another to the end of the output.
  Bytes out{'M', 'J', 'O', static_cast<uint8_t>(withAlpha ? 1 : 0)};
  putLe32(out, framesPerSecond);
  for (const auto& f : frames) {
    putLe32(out, static_cast<uint32_t>(f.colour.size()));
    out.insert(out.end(), f.colour.begin(), f.colour.end());
    if (withAlpha) {
      putLe32(out, static_cast<uint32_t>(f.alpha.size()));
      out.insert(out.end(), f.alpha.begin(), f.alpha.end());
    }
  }
  return out;
}

// ---------------------------------------------------------------- PSD

inline void putBe16(Bytes& out, uint32_t v) {
  // Only the low 16 bits are kept, so 0x12345 is written as 23 45.
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline void putBe32(Bytes& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// writePsd writes channels, depth and colourMode as given and writes planes in vector order. Each
// plane must hold width × height bytes, because packed rows are read at y × width.
struct PsdSpec {
  int width = 0;
  int height = 0;
  int channels = 3;
  int depth = 8;
  int colourMode = 3;
  int compression = 0;  // 0 raw, 1 PackBits
  // Planes: planes[c] holds width x height bytes of channel c (R, G, B, A).
  std::vector<Bytes> planes;
  Bytes colourModeData;
  Bytes imageResources;
  Bytes layerInfo;
};

// PackBits encoding of one row: runs of 3 or more become repeat packets,
// everything else literal packets of up to 128 bytes.
inline Bytes packBits(const uint8_t* row, size_t n) {
  Bytes out;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t start = i;
    size_t len = 0;
    // A literal stops where a run of three begins, so that run becomes a repeat packet. It also
    // stops at 128 bytes, so len − 1 fits in 0–127.
    while (i < n && len < 128) {
      size_t r = 1;
      while (i + r < n && r < 3 && row[i + r] == row[i]) ++r;
      if (r >= 3) break;
      ++i;
      ++len;
    }
    out.push_back(static_cast<uint8_t>(len - 1));
    out.insert(out.end(), row + start, row + start + len);
  }
  return out;
}

inline Bytes writePsd(const PsdSpec& picture) {
  Bytes out{'8', 'B', 'P', 'S'};
  putBe16(out, 1);
  out.insert(out.end(), 6, 0);
  putBe16(out, static_cast<uint32_t>(picture.channels));
  putBe32(out, static_cast<uint32_t>(picture.height));
  putBe32(out, static_cast<uint32_t>(picture.width));
  putBe16(out, static_cast<uint32_t>(picture.depth));
  putBe16(out, static_cast<uint32_t>(picture.colourMode));
  // The three sections follow in this order, each prefixed by its big-endian byte length; an empty
  // one is written as length 0.
  for (const Bytes* section : {&picture.colourModeData, &picture.imageResources, &picture.layerInfo}) {
    putBe32(out, static_cast<uint32_t>(section->size()));
    out.insert(out.end(), section->begin(), section->end());
  }
  putBe16(out, static_cast<uint32_t>(picture.compression));
  // With compression 0 the planes are written raw, one after another.
  if (picture.compression == 0) {
    for (const auto& plane : picture.planes) out.insert(out.end(), plane.begin(), plane.end());
  } else {
    // Every row of every plane is packed first, because all the 16-bit row byte counts come before
    // the packed data. For example, a 2×1 three-plane picture gives three counts, then three
    // packed rows.
    std::vector<Bytes> packed;
    for (const auto& plane : picture.planes)
      for (int y = 0; y < picture.height; ++y)
        packed.push_back(packBits(plane.data() + static_cast<size_t>(y) * picture.width, picture.width));
    for (const auto& row : packed) putBe16(out, static_cast<uint32_t>(row.size()));
    for (const auto& row : packed) out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace fixtures
