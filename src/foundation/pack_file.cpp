#include "foundation/pack_file.h"

#include <algorithm>

std::shared_ptr<CFile> CPackFile::clone(bool copy) const {
  auto file = std::make_shared<CPackFile>();
  if (copy) *file = *this;
  return file;
}

bool CPackFile::open(const std::string& name) {
  close();
  std::string converted = name;
  std::replace(converted.begin(), converted.end(), '/', '\\');
  if (!CFile::open(converted)) {
    m_entry = CFileInfo();
    m_entry.size = CFile::getSize();
    return false;
  }
  return true;
}

size_t CPackFile::read(void* buffer, size_t count) { return CFile::read(buffer, count); }
int CPackFile::seek(int64_t offset, int origin) { return CFile::seek(offset, origin); }
int64_t CPackFile::tell() { return CFile::tell(); }
int64_t CPackFile::getSize() { return isOpen() ? m_entry.size : -1; }

int CPackFile::close() {
  if (!isOpen()) return -1;
  m_entry = CFileInfo();
  return CFile::close();
}

std::shared_ptr<CFile> COrvendaPackFile::clone(bool copy) const {
  auto file = std::make_shared<COrvendaPackFile>();
  if (copy) *file = *this;
  return file;
}

std::shared_ptr<CFile> COrvendaPackFileFactory::create() { return std::make_shared<COrvendaPackFile>(); }
