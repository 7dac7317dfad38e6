// A generated scenario of any size for the loading benchmarks: labels,
// comments, tags with quoted and unquoted values, if/else jumps, escapes,
// click markers, line tags and Japanese text in the charset asked for.
#pragma once

#include <cstddef>
#include <string>

#include "platform/lead_bytes.h"

namespace scenario_text {

// "あいうえお、ソース表示。" in both charsets (the Shift_JIS form holds
// trail bytes 0x5C and 0x40 on purpose).
inline const char* const kSjisLine =
    "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x81\x41\x83\x5C\x81\x5B\x83\x58\x95\x5C\x8E\xA6\x81\x42";
inline const char* const kUtf8Line =
    "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x80\x81\xE3\x82\xBD\xE3\x83\xBC\xE3\x82\xB9"
    "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x80\x82";

inline std::string make(int charsetKind, size_t targetBytes) {
  const char* japanese = charsetKind == kCharsetUtf8 ? kUtf8Line : kSjisLine;
  std::string s;
  s.reserve(targetBytes + 512);
  int n = 0;
  while (s.size() < targetBytes) {
    const std::string i = std::to_string(n++);
    s += "*label" + i + "\n";
    s += "; scene " + i + "\r\n";
    s += "[lytween id=bg param=left from=0 to=100 time=500 ease=\"quad out\"]\r\n";
    s += "[if exp=\"f.flag" + i + " == 1\"]\r\n";
    s += japanese;
    s += japanese;
    s += "[r]\r\n";
    s += japanese;
    s += "@\r\n";
    s += "[else]\r\n";
    s += "  ";
    s += japanese;
    s += "\\[escaped]\r\n";
    s += "[/if]\r\n";
    s += "/* block\r\n comment */\r\n";
    s += "[playse file=\"se\\\\click.ogg\" buf=1]\r\n";
    s += "Text that begins with a letter is a line tag\r\n";
    s += "\r\n";
  }
  return s;
}

}  // namespace scenario_text
