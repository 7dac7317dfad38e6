// JPEG images through libjpeg-turbo: the image loader, and the frame
// decoder of motion-JPEG animations (colour plus an optional alpha stream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/image_loader.h"

class CJpg : public IImageLoader {
 public:
  CJpg() = default;
  ~CJpg() override = default;

  void getExtensions(std::vector<std::string>& extensions) const override;
  // Decodes the file without alpha, reading it whole only once the markers
  // up to its frame header show a picture this loader takes. True on
  // failure.
  [[nodiscard]] bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
  // The frame header's size: colour pictures take 4 bytes a pixel,
  // greyscale ones 1.
  [[nodiscard]] std::optional<CImageHeader> readHeader(CFile& file) override;
  // Decodes a colour JPEG into the surface: PIXEL_BITS_24 for colour,
  // PIXEL_BITS_8 for greyscale, PIXEL_BITS_32 when a single-component alpha
  // JPEG of the same size is given. True on failure; no exception and
  // no message ever leaves it.
  [[nodiscard]] virtual bool decode(const std::shared_ptr<ISurface>& surface, const uint8_t* colour, size_t colourSize,
                      const uint8_t* alpha, size_t alphaSize);

  // Bytes held by the alpha buffer that successive decodes reuse.
  size_t getAlphaBufferSize() const { return alphaBuffer_.size(); }

 private:
  // The decoded alpha stream; grows when a larger one comes, never shrinks,
  // so the frames of an animation decode without allocating.
  std::vector<uint8_t> alphaBuffer_;
};
