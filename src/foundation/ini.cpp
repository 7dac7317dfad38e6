#include "foundation/ini.h"

#include <climits>
#include <cstring>

#include "foundation/text_helpers.h"

namespace {

bool isBlank(unsigned char b) { return b == '\r' || b == '\n' || b == '\t' || b == ' '; }

// Length of the multibyte character starting at text[i] (1 for a single
// byte), never counting past the end, so a lead byte just before the
// terminator cannot take the NUL as its trail byte.
size_t charLength(const char* text, size_t i, size_t length, int charsetKind) {
  int extra = 0;
  if (!isLeadByte(static_cast<unsigned char>(text[i]), &extra, charsetKind)) return 1;
  size_t n = static_cast<size_t>(extra) + 1;
  return n < length - i ? n : length - i;
}

}  // namespace

int clampedAtoi(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > limit) {
      value = limit;
      while (*p >= '0' && *p <= '9') ++p;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

std::string CIni::trim(const std::string& text, int charsetKind) {
  const char* s = text.c_str();
  size_t length = text.size();
  size_t first = length;  // start of the first kept character
  size_t end = 0;         // end of the last kept character
  for (size_t i = 0; i < length;) {
    size_t n = charLength(s, i, length, charsetKind);
    if (n > 1 || !isBlank(static_cast<unsigned char>(s[i]))) {
      if (first == length) first = i;
      end = i + n;
    }
    i += n;
  }
  return first < end ? text.substr(first, end - first) : std::string();
}

void CIni::parse(const char* text) {
  enum State { kLineStart, kSection, kKey, kValue, kComment };
  m_sections.clear();
  const size_t length = std::strlen(text);
  State state = kLineStart;
  std::string sectionName, key, value;
  Section keys;

  auto storeEntry = [&] {
    keys[trim(key, m_charsetKind)] = trim(value, m_charsetKind);
    key.clear();
    value.clear();
  };

  size_t i = 0;
  while (i < length) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t n = charLength(text, i, length, m_charsetKind);
    if (n > 1 || isLeadByte(b, nullptr, m_charsetKind)) {
      // A multibyte character is one unit: its trail bytes are never taken
      // for "[", "]", "=", ";", "\" or a line end.
      switch (state) {
        case kLineStart:
          key.append(text + i, n);
          state = kKey;
          break;
        case kSection: sectionName.append(text + i, n); break;
        case kKey: key.append(text + i, n); break;
        case kValue: value.append(text + i, n); break;
        case kComment: break;
      }
      i += n;
      continue;
    }
    ++i;
    switch (state) {
      case kLineStart:
        if (b == '[') {
          m_sections[sectionName] = std::move(keys);
          keys.clear();
          sectionName.clear();
          state = kSection;
        } else if (b == ';') {
          state = kComment;
        } else if (!isBlank(b)) {
          key += static_cast<char>(b);
          state = kKey;
        }
        break;
      case kSection:
      case kKey: {
        std::string& target = state == kSection ? sectionName : key;
        if (state == kSection && b == ']') {
          state = kLineStart;
        } else if (state == kKey && b == '=') {
          state = kValue;
        } else if (state == kKey && b == '\n') {
          // A line without "=" is a line of its own, kept with an empty value
          // as a last line is: running on into the next line's key would lose
          // that key too (a "WIDTH 320" line would take the "HEIGHT=200"
          // after it). An escaped line end above still joins two lines.
          storeEntry();
          state = kLineStart;
        } else if (b == '\r') {
        } else if (b == '\\') {
          if (i >= length) {
            i = length;  // a final "\" ends the text
            break;
          }
          target += text[i++];
        } else {
          target += static_cast<char>(b);
        }
        break;
      }
      case kValue:
        if (b == '\n') {
          storeEntry();
          state = kLineStart;
        } else if (b != '\r') {
          value += static_cast<char>(b);
        }
        break;
      case kComment:
        if (b == '\n') state = kLineStart;
        break;
    }
  }
  if (!key.empty()) storeEntry();
  m_sections[sectionName] = std::move(keys);
}

const std::string* CIni::find(const char* section, const char* key) const {
  auto s = m_sections.find(section);
  if (s == m_sections.end()) return nullptr;
  auto k = s->second.find(key);
  return k == s->second.end() ? nullptr : &k->second;
}

std::string CIni::getValue(const char* section, const char* key) const {
  const std::string* v = find(section, key);
  return v ? *v : std::string();
}

std::string CIni::getString(const char* section, const char* key, const std::string& defaultValue) const {
  const std::string* v = find(section, key);
  return v ? *v : defaultValue;
}

int CIni::getInt(const char* section, const char* key, int defaultValue) const {
  const std::string* v = find(section, key);
  if (!v || v->empty()) return defaultValue;
  return clampedAtoi(v->c_str());
}

bool CIni::getBool(const char* section, const char* key, bool defaultValue) const {
  const std::string* v = find(section, key);
  if (!v || v->empty()) return defaultValue;
  return clampedAtoi(v->c_str()) != 0;
}
