/*
 * Builds two 64K-entry lookup tables on first use by running every single-byte and double-byte
 * Shift_JIS code through the charset converter, then answers conversions in either direction by
 * indexing them; codes without a mapping stay 0. Full-width tests use fixed code-point ranges
 * instead.
 */
#include "text/font_codes.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/charset_converter.h"
#include "platform/utf8.h"

namespace {

// Indexed by the code itself, lead x 256 + trail for double-byte codes, so lead 0x81 with trail
// 0x40 lands at 0x8140.
struct CodeTables {
  uint16_t toUnicode[65536] = {};
  uint16_t toCp932[65536] = {};
};

bool isLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Built once from the converter: every code of the code page, each followed
// by a line feed so that each gives exactly one character (or "?") back.
const CodeTables& tables() {
  // Heap-allocated because the two tables take 256 KiB; as a function-local static it is built on
  // the first call only.
  static const std::unique_ptr<CodeTables> built = [] {
    auto t = std::make_unique<CodeTables>();
    for (unsigned c = 0; c < 0x80; ++c) {
      t->toUnicode[c] = static_cast<uint16_t>(c);
      t->toCp932[c] = static_cast<uint16_t>(c);
    }
    std::string input;
    std::vector<uint16_t> codes;
    // Codes are appended to input and codes in the same order, which the reading loop below relies
    // on to pair each piece with its code.
    for (unsigned c = 0xA1; c <= 0xDF; ++c) {
      input += static_cast<char>(c);
      input += '\n';
      codes.push_back(static_cast<uint16_t>(c));
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!isLead(lead)) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        // 0x7F is never a trail byte in Shift_JIS.
        if (trail == 0x7F) continue;
        input += static_cast<char>(lead);
        input += static_cast<char>(trail);
        input += '\n';
        codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
      }
    }
    const std::string output = CCharsetConverter::sjisToUtf8(input);
    size_t position = 0;
    for (uint16_t code : codes) {
      const size_t end = output.find('\n', position);
      // If the output has fewer line feeds than there are codes, the remaining codes stay 0.
      if (end == std::string::npos) break;
      const std::string piece = output.substr(position, end - position);
      position = end + 1;
      if (piece == "?") continue;
      uint32_t cp = 0;
      const size_t length =
          decodeUtf8(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), cp);
      // A piece that is more than one character, lies outside the BMP, or is NUL is not stored.
      if (length == 0 || length != piece.size() || cp == 0 || cp > 0xFFFF) continue;
      t->toUnicode[code] = static_cast<uint16_t>(cp);
      // Several codes can share a character (the NEC and IBM duplicates):
      // the first, lowest code is the one the code page itself produces.
      if (t->toCp932[cp] == 0) t->toCp932[cp] = code;
    }
    return t;
  }();
  return *built;
}

}  // namespace

uint16_t cp932ToUtf16(uint16_t code) { return tables().toUnicode[code]; }

uint16_t utf16ToCp932(uint16_t unit) { return tables().toCp932[unit]; }

bool isFullWidthUnicode(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19) ||
         (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}
