// Photoshop documents: the merged composite image of 8-bit RGB documents
// with 3 or 4 channels, raw or PackBits-compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/image_loader.h"

class CImageSource;

class CPsdLoader : public IImageLoader {
 public:
  CPsdLoader() = default;
  ~CPsdLoader() override = default;

  void getExtensions(std::vector<std::string>& extensions) const override;
  // True on failure; a refused file leaves the surface untouched.
  [[nodiscard]] bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
  // The document header's size; every document loads at 4 bytes a pixel.
  [[nodiscard]] std::optional<CImageHeader> readHeader(CFile& file) override;
  // The same for a whole document held in memory.
  [[nodiscard]] bool loadMemory(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size);

 private:
  bool loadFrom(const std::shared_ptr<ISurface>& surface, CImageSource& input);

  // Photoshop stores partly transparent composite pixels matted against
  // white; with this set the white is taken out again.
  bool unmatte_ = true;
};
