// Reader of ini text: "[section]" headers, "key=value" lines and ";"
// comments, kept as byte strings in the text's own character code. Serves
// "system.ini", the preprocessor's "tag.ini" and the text block of
// pre-rendered font files.
#pragma once

#include <map>
#include <string>

class CIni {
 public:
  using Section = std::map<std::string, std::string>;

  CIni() = default;
  virtual ~CIni() = default;

  // Charset kind (0 Shift_JIS, 1 EUC-JP, 2 UTF-8) used by the next parse.
  void setCharsetKind(int charsetKind) { m_charsetKind = charsetKind; }
  int getCharsetKind() const { return m_charsetKind; }

  // Replaces the whole content with that of the NUL-terminated text.
  void parse(const char* text);
  void parse(const std::string& text) { parse(text.c_str()); }

  // The stored value, "" when the section or key is absent.
  std::string getValue(const char* section, const char* key) const;
  // Same as getValue; callers that think of it as the two-argument form of
  // getString use this name.
  std::string getString(const char* section, const char* key) const { return getValue(section, key); }
  // The stored value, also when empty; the default only when absent.
  std::string getString(const char* section, const char* key, const std::string& defaultValue) const;
  // The default when the value is empty or absent, else the value's decimal
  // number read like atoi, clamped to the int range instead of overflowing.
  int getInt(const char* section, const char* key, int defaultValue = 0) const;
  // The default when empty or absent, else true exactly when getInt's number
  // is non-zero.
  bool getBool(const char* section, const char* key, bool defaultValue = false) const;

  const std::map<std::string, Section>& getSections() const { return m_sections; }

  // Removes leading and trailing CR, LF, TAB and space bytes; a multibyte
  // character is never removed and its trail bytes are never tested.
  static std::string trim(const std::string& text, int charsetKind);

 private:
  const std::string* find(const char* section, const char* key) const;

  int m_charsetKind = 0;
  std::map<std::string, Section> m_sections;
};

// atoi without overflow: leading blanks, optional sign, decimal digits up to
// the first other byte; out-of-range numbers give INT_MIN or INT_MAX.
int clampedAtoi(const char* text);
