// Files read by name through the game's data: a loose file on disk first,
// then the pack archives.
#pragma once

#include <memory>
#include <string>

#include "foundation/file.h"

class CPackFile : public CFile {
 public:
  // One directory entry: where an entry's bytes lie.
  class CFileInfo {
   public:
    virtual ~CFileInfo() = default;
    std::string archivePath;  // empty for a loose file
    int64_t offset = 0;
    int64_t size = 0;
  };

  std::shared_ptr<CFile> clone(bool copy) const override;
  // Resolves the name (loose file first). TRUE ON FAILURE.
  bool open(const std::string& name) override;
  size_t read(void* buffer, size_t count) override;
  int seek(int64_t offset, int origin) override;
  int64_t tell() override;
  int64_t getSize() override;
  int close() override;

  std::string getArchivePath() const { return m_entry.archivePath; }

 protected:
  CFileInfo m_entry;
};

// The class all game code opens data files with.
class COrvendaPackFile : public CPackFile {
 public:
  std::shared_ptr<CFile> clone(bool copy) const override;
};

class COrvendaPackFileFactory : public CFileFactory {
 public:
  std::shared_ptr<CFile> create() override;
};
