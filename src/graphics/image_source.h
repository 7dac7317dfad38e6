// The bytes of an image file as the loaders read them: from an open file,
// or from memory (the fuzz targets and callers that already hold the data).
#pragma once

#include <cstddef>
#include <cstdint>

class CFile;

class CImageSource {
 public:
  virtual ~CImageSource() = default;
  // Bytes copied; fewer at the end of the data.
  virtual size_t read(uint8_t* out, size_t count) = 0;
  // Bytes from the current position to the end.
  virtual uint64_t remaining() = 0;
  // Skips count bytes; true on failure (and no move) when fewer remain.
  [[nodiscard]] virtual bool advance(uint64_t count) = 0;
  // Back to the first byte; true on failure.
  [[nodiscard]] virtual bool goToStart() = 0;
};

class CMemoryImageSource : public CImageSource {
 public:
  CMemoryImageSource(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
  size_t read(uint8_t* out, size_t count) override;
  uint64_t remaining() override { return size_ - position_; }
  [[nodiscard]] bool advance(uint64_t count) override;
  [[nodiscard]] bool goToStart() override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class CFileImageSource : public CImageSource {
 public:
  explicit CFileImageSource(CFile& file) : file_(file) {}
  size_t read(uint8_t* out, size_t count) override;
  uint64_t remaining() override;
  [[nodiscard]] bool advance(uint64_t count) override;
  [[nodiscard]] bool goToStart() override;

 private:
  CFile& file_;
};
