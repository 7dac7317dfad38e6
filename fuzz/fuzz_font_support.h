// What the font fuzz targets share: files held in memory and a renderer that
// makes memory surfaces only, so glyphs can be composed without a window.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "graphics/renderer.h"
#include "graphics/surface.h"
#include "support/surface_only_renderer.h"

namespace fuzzing {

// A file read out of one vector in a shared map from path to bytes. open, seek and close report
// failure the opposite way round from read: open and seek return true when they fail.
class CBytesFile : public CFile {
 public:
  explicit CBytesFile(std::shared_ptr<std::map<std::string, std::vector<uint8_t>>> files) : files_(std::move(files)) {}
  // With copy, the clone takes this file's vector and position and reads on from the same place;
  // without it, the clone is unopened but sees the same map.
  std::shared_ptr<CFile> clone(bool copy) const override {
    auto c = std::make_shared<CBytesFile>(files_);
    if (copy) *c = *this;
    return c;
  }
  bool open(const std::string& path) override {
    const auto it = files_->find(path);
    // A path missing from the map fails; a path that is found starts reading at byte 0.
    if (it == files_->end()) return true;
    bytes_ = &it->second;
    position_ = 0;
    return false;
  }
  size_t read(void* buffer, size_t count) override {
    if (bytes_ == nullptr || position_ >= bytes_->size()) return 0;
    // A read stops at the end of the vector: 10 bytes, position 8, count 5 give 2.
    const size_t n = std::min(count, bytes_->size() - position_);
    std::memcpy(buffer, bytes_->data() + position_, n);
    position_ += n;
    return n;
  }
  bool seek(int64_t offset, int origin) override {
    if (bytes_ == nullptr || origin < 0 || origin > 2) return true;
    // Origin 0 counts from the start, 1 from the current position, 2 from the end.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(position_) : static_cast<int64_t>(bytes_->size());
    // A position before byte 0 is refused; one past the end is allowed, and read there returns 0.
    if (offset < -base || offset > INT64_MAX / 2) return true;
    position_ = static_cast<size_t>(base + offset);
    return false;
  }
  int64_t tell() override { return bytes_ == nullptr ? -1 : static_cast<int64_t>(position_); }
  int64_t getSize() override { return bytes_ == nullptr ? -1 : static_cast<int64_t>(bytes_->size()); }
  int close() override {
    if (bytes_ == nullptr) return -1;
    bytes_ = nullptr;
    return 0;
  }

 private:
  std::shared_ptr<std::map<std::string, std::vector<uint8_t>>> files_;
  const std::vector<uint8_t>* bytes_ = nullptr;
  size_t position_ = 0;
};

class CBytesFileFactory : public CFileFactory {
 public:
  // Every file made here shares the one map, so open also finds entries added after the file was
  // created.
  std::shared_ptr<CFile> create() override { return std::make_shared<CBytesFile>(files); }
  std::shared_ptr<std::map<std::string, std::vector<uint8_t>>> files =
      std::make_shared<std::map<std::string, std::vector<uint8_t>>>();
};

}  // namespace fuzzing
