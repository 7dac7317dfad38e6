// One script value: text and 32-bit integer at once. Whichever form was set
// last is the truth; the other is derived on first read and cached.
#pragma once

#include <cstdint>
#include <string>

class CVariant final {
 public:
  CVariant() = default;
  virtual ~CVariant() = default;
  CVariant(const CVariant&) = default;
  CVariant(CVariant&&) noexcept = default;
  CVariant& operator=(const CVariant&) = default;
  CVariant& operator=(CVariant&&) noexcept = default;

  // The text; an integer reads as its signed decimal form.
  virtual const std::string& getString() {
    if (!isString_ && !cacheValid_) deriveText();
    return text_;
  }
  // The integer; text reads as strtoul does on the 32-bit runtime (base 16
  // after a "0x" or "0X" prefix, else 10; beyond 32 bits gives 0xFFFFFFFF),
  // reinterpreted as signed.
  virtual int32_t getInt() {
    if (isString_ && !cacheValid_) deriveValue();
    return value_;
  }
  virtual void setString(const std::string& text);
  virtual void setInt(int32_t value);
  // True when the value was last set as text.
  virtual bool isString() const { return isString_; }
  // An integer always; text when it is "0x" plus hex digits, or an optional
  // "-" plus decimal digits (so "0x" and "-" alone count, "" and " 1" not).
  virtual bool isNumber() const;
  virtual bool equalsInt(int32_t value);

 private:
  // Fill the cache of the form that was not set last.
  void deriveText();
  void deriveValue();

  bool isString_ = false;
  bool cacheValid_ = false;
  std::string text_;
  int32_t value_ = 0;
};
