// Converts arbitrary bytes between every pair of character codes under both
// rules for what does not convert, and checks that Shift_JIS text the grid can hold survives EUC-JP and JIS round trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/charset_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const CCharsetConverter::CODE codes[] = {CCharsetConverter::CODE_SJIS, CCharsetConverter::CODE_EUC,
                                           CCharsetConverter::CODE_JIS, CCharsetConverter::CODE_UTF8};
  for (auto from : codes) {
    for (auto to : codes) {
      // Both rules meet the same units; refusing leaves out exactly the
      // one-byte replacements. JIS is the exception: a replacement there is
      // written in the ASCII set, so the escapes around it go too.
      size_t replaced = 0, refused = 0;
      const std::string withMarks = CCharsetConverter::convert(text, from, to, CCharsetConverter::REPLACE, &replaced);
      const std::string without = CCharsetConverter::convert(text, from, to, CCharsetConverter::REFUSE, &refused);
      if (replaced != refused) std::abort();
      if (to != CCharsetConverter::CODE_JIS && without.size() + refused != withMarks.size()) std::abort();
    }
  }
  // Whatever came out of a grid code reads back unchanged.
  const std::string sjis = CCharsetConverter::eucToSjis(text);
  if (CCharsetConverter::eucToSjis(CCharsetConverter::sjisToEuc(sjis)) != sjis) std::abort();
  const std::string fromJis = CCharsetConverter::jisToSjis(text);
  if (CCharsetConverter::jisToSjis(CCharsetConverter::sjisToJis(fromJis)) != fromJis) std::abort();
  if (size >= 2) CCharsetConverter::utf16UnitToUtf8(static_cast<uint16_t>(data[0] | (data[1] << 8)));
  return 0;
}
