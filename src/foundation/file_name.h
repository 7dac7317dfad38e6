// A path string and its parts: directory, file name, base name, extension.
#pragma once

#include <string>

class CFileName {
 public:
  // Engine paths use "\"; the charset kind keeps a Shift_JIS trail byte
  // 0x5C (or a UTF-8 byte sequence) from counting as a separator or a dot.
  // Without one the name is read in the charset of the game's file names.
  explicit CFileName(const std::string& path, char separator = '\\');
  CFileName(const std::string& path, char separator, int charsetKind);
  virtual ~CFileName() = default;

  const std::string& getPath() const { return m_path; }
  // Text before the last separator; empty when there is none.
  std::string getDirectory() const;
  // The directory and one separator; empty when the directory is empty.
  std::string getDirectoryWithSeparator() const;
  // Text after the last separator; the whole path when there is none.
  std::string getFileName() const;
  // Text after the last "." of the file name; empty without one.
  std::string getExtension() const;
  // The file name cut before its last "."; the whole file name without one.
  std::string getBaseName() const;
  std::string getPathWithoutExtension() const;

  char getSeparator() const { return m_separator; }
  int getCharsetKind() const { return m_charsetKind; }

 protected:
  // Position of the last byte equal to c outside multibyte characters,
  // searching from `from`; npos when there is none.
  size_t findLast(const std::string& text, char c, size_t from = 0) const;

  std::string m_path;
  char m_separator;
  int m_charsetKind;
};
