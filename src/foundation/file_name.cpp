/*
 * Splits a path into directory, file name, base name and extension by finding the last separator
 * and then the last dot, both through findLast. findLast walks the text a character at a time, so
 * trail bytes of multibyte characters never match.
 */
#include "foundation/file_name.h"

#include "foundation/text_helpers.h"
#include "platform/native_path.h"

CFileName::CFileName(const std::string& path, char separator)
    : CFileName(path, separator, getFileNameCharsetKind()) {}

CFileName::CFileName(const std::string& path, char separator, int charsetKind)
    : m_path(path), m_separator(separator), m_charsetKind(charsetKind) {}

size_t CFileName::findLast(const std::string& text, char c, size_t from) const {
  size_t found = std::string::npos;
  int extra = 0;
  // The scan runs forward from `from` rather than backward because a trail byte can only be told
  // from a separator by knowing where its lead byte started.
  for (size_t i = from; i < text.size();) {
    if (isLeadByte(static_cast<unsigned char>(text[i]), &extra, m_charsetKind)) {
      i += static_cast<size_t>(extra) + 1;
      continue;
    }
    if (text[i] == c) found = i;
    ++i;
  }
  return found;
}

std::string CFileName::getDirectory() const {
  size_t p = findLast(m_path, m_separator);
  return p == std::string::npos ? std::string() : m_path.substr(0, p);
}

std::string CFileName::getDirectoryWithSeparator() const {
  std::string dir = getDirectory();
  return dir.empty() ? dir : dir + m_separator;
}

std::string CFileName::getFileName() const {
  size_t p = findLast(m_path, m_separator);
  return p == std::string::npos ? m_path : m_path.substr(p + 1);
}

std::string CFileName::getExtension() const {
  std::string name = getFileName();
  size_t p = findLast(name, '.');
  return p == std::string::npos ? std::string() : name.substr(p + 1);
}

// For "save\b.c.txt" the file name is "b.c.txt", so the base is "b.c" and the extension "txt".
std::string CFileName::getBaseName() const {
  std::string name = getFileName();
  size_t p = findLast(name, '.');
  return p == std::string::npos ? name : name.substr(0, p);
}

std::string CFileName::getPathWithoutExtension() const { return getDirectoryWithSeparator() + getBaseName(); }
