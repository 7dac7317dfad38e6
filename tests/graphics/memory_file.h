// Test-only files held in memory: a CFile whose bytes come from a named map,
// and the factory that hands such files out. Every open is recorded, so a
// test can check which names were tried and in what order.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"

namespace fixtures {

struct MemoryFileSystem {
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> opened;  // every name asked for, in order
  size_t bytesRead = 0;             // by every file of this system together
};

class CMemoryFile : public CFile {
 public:
  explicit CMemoryFile(std::shared_ptr<MemoryFileSystem> fs) : fs_(std::move(fs)) {}
  // An already open file over the given bytes.
  explicit CMemoryFile(std::vector<uint8_t> bytes)
      : fs_(std::make_shared<MemoryFileSystem>()), bytes_(std::move(bytes)), open_(true) {}

  std::shared_ptr<CFile> clone(bool copy) const override {
    auto c = std::make_shared<CMemoryFile>(fs_);
    if (copy) *c = *this;
    return c;
  }
  bool open(const std::string& path) override {
    close();
    fs_->opened.push_back(path);
    auto it = fs_->files.find(path);
    if (it == fs_->files.end()) return true;
    bytes_ = it->second;
    name_ = path;
    open_ = true;
    return false;
  }
  size_t read(void* buffer, size_t count) override {
    if (!open_) return 0;
    const size_t n = std::min(count, bytes_.size() - std::min(position_, bytes_.size()));
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    fs_->bytesRead += n;
    return n;
  }
  bool seek(int64_t offset, int origin) override {
    if (!open_) return true;
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(position_) : static_cast<int64_t>(bytes_.size());
    if (base + offset < 0) return true;
    position_ = static_cast<size_t>(base + offset);
    return false;
  }
  int64_t tell() override { return open_ ? static_cast<int64_t>(position_) : -1; }
  int64_t getSize() override { return open_ ? static_cast<int64_t>(bytes_.size()) : -1; }
  int close() override {
    if (!open_) return -1;
    open_ = false;
    bytes_.clear();
    name_.clear();
    position_ = 0;
    return 0;
  }
  std::string getName() const override { return name_; }

 private:
  std::shared_ptr<MemoryFileSystem> fs_;
  std::vector<uint8_t> bytes_;
  std::string name_;
  size_t position_ = 0;
  bool open_ = false;
};

class CMemoryFileFactory : public CFileFactory {
 public:
  explicit CMemoryFileFactory(std::shared_ptr<MemoryFileSystem> fs) : fs_(std::move(fs)) {}
  std::shared_ptr<CFile> create() override { return std::make_shared<CMemoryFile>(fs_); }

 private:
  std::shared_ptr<MemoryFileSystem> fs_;
};

inline std::shared_ptr<CFile> memoryFile(std::vector<uint8_t> bytes) {
  return std::make_shared<CMemoryFile>(std::move(bytes));
}

}  // namespace fixtures
