/*
 * Keeps one value as text and as a 32-bit integer: a setter makes its own form the current one and
 * drops the cache, and the first read of the other form derives it once.
 */
#include "interpreter/variant.h"

#include "foundation/int32.h"

namespace {

bool hasHexPrefix(const std::string& text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void CVariant::deriveText() {
  text_ = std::to_string(value_);
  cacheValid_ = true;
}

void CVariant::deriveValue() {
  // A "0x"/"0X" prefix picks base 16, so "0x1F" gives 31; the cast to signed makes "0xFFFFFFFF"
  // read as -1.
  value_ = static_cast<int32_t>(strtoul32(text_.c_str(), nullptr, hasHexPrefix(text_) ? 16 : 10));
  cacheValid_ = true;
}

void CVariant::setString(const std::string& text) {
  text_ = text;
  isString_ = true;
  // Clearing the flag makes the next getInt() parse this text and not return the old number.
  cacheValid_ = false;
}

void CVariant::setInt(int32_t value) {
  value_ = value;
  isString_ = false;
  cacheValid_ = false;
}

bool CVariant::isNumber() const {
  if (!isString_) return true;
  if (text_.empty()) return false;
  if (hasHexPrefix(text_)) {
    for (size_t i = 2; i < text_.size(); ++i)
      if (!isHexDigit(text_[i])) return false;
    return true;
  }
  size_t i = text_[0] == '-' ? 1 : 0;
  for (; i < text_.size(); ++i)
    if (!isDecimalDigit(text_[i])) return false;
  return true;
}

// Text that is not a number never matches, so "abc" does not equal 0, even though getInt() on it
// may give 0.
bool CVariant::equalsInt(int32_t value) { return isNumber() && getInt() == value; }
