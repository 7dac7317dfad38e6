// Readable dumps of what the scenario parser reports and builds, so that
// tables of scripts can state exact results in one line per item.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/parser.h"

// Control bytes, the backslash and bytes above 0x7F as escapes:
// \n \r \t \v \xHH.
inline std::string visible(std::string_view s) {
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\x5C"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

inline std::string dumpAttributes(const CAttributeMap& attributes) {
  std::string out = "{";
  for (const auto& [key, value] : attributes) {
    if (out.size() > 1) out += ' ';
    out += visible(key) + "=" + visible(value);
  }
  return out + "}";
}

// "index name {key=value ...} Lline"
inline std::vector<std::string> dumpBlocks(const std::vector<CScriptBlock>& blocks) {
  std::vector<std::string> out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    out.push_back(std::to_string(i) + " " + visible(blocks[i].name) + " " + dumpAttributes(blocks[i].attributes) +
                  " L" + std::to_string(blocks[i].line));
  }
  return out;
}
