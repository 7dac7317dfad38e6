// PNG images through libpng: the first loader of the registry, and the
// writer behind screenshots and saved layer images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/image_loader.h"

class CImageSource;

// The growing memory buffer that the PNG writer appends to. The caller
// usually starts it with a 102400-byte array; the writer replaces the array
// by a larger one when it fills up. With bytes null nothing is stored and
// position only counts what would have been written.
struct PngOutputBuffer {
  // What screenshots and saved layer images start with.
  static constexpr int kInitialCapacity = 102400;

  uint8_t* bytes = nullptr;
  int capacity = 0;
  int position = 0;

  PngOutputBuffer() = default;
  explicit PngOutputBuffer(int initialCapacity)
      : bytes(initialCapacity > 0 ? new uint8_t[initialCapacity] : nullptr),
        capacity(initialCapacity > 0 ? initialCapacity : 0) {}
  ~PngOutputBuffer() { delete[] bytes; }
  PngOutputBuffer(const PngOutputBuffer&) = delete;
  PngOutputBuffer& operator=(const PngOutputBuffer&) = delete;
};

class CPng : public IImageLoader {
 public:
  using TextMap = std::map<std::string, std::string>;

  CPng() = default;
  ~CPng() override = default;

  void getExtensions(std::vector<std::string>& extensions) const override;
  // Reads the image; with an empty surface reference only the header and
  // the text chunks (into the text map). True on failure.
  [[nodiscard]] bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
  // The image header's size: greyscale pictures take 1 byte a pixel, all
  // others 4.
  [[nodiscard]] std::optional<CImageHeader> readHeader(CFile& file) override;
  // Encodes the surface as PNG with uncompressed text chunks in key order.
  // level is zlib's, 0 to 9 or -1 for its default. True on failure.
  [[nodiscard]] virtual bool saveWithText(const std::shared_ptr<ISurface>& surface, PngOutputBuffer& output,
                                          int level, const TextMap& texts);
  [[nodiscard]] virtual bool save(const std::shared_ptr<ISurface>& surface, PngOutputBuffer& output, int level);

  // load() over a whole file held in memory.
  [[nodiscard]] bool loadMemory(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size);
  // The text chunks of the last file read (keyword to text).
  const TextMap& getTextMap() const { return textMap_; }

 private:
  bool read(const std::shared_ptr<ISurface>& surface, CImageSource& source);

  TextMap textMap_;
};
