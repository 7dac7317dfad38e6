// The system functions of the [var] tag. Each one reads the attributes of
// one block and writes its result into script variables; none of them
// waits, changes the interpreter's status or stops the script. A bad request
// does nothing or logs one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interpreter/orvenda.h"

class CVarFunctions {
 public:
  // One [var] call: the block with its "$" values already evaluated, and the
  // interpreter whose variables receive the result.
  class CCall {
   public:
    CCall(COrvenda& orvenda, const CScriptBlock& block)
        : orvenda(orvenda), block(block), variables(*orvenda.variables), name(block.attributes.get("name")) {}

    // True when the attribute is written, even with an empty value.
    bool has(std::string_view key) const { return block.attributes.contains(key); }
    // The value, or the empty text when the attribute is absent.
    const std::string& value(std::string_view key) const { return block.attributes.get(key); }
    // Set when written with any value but "0" (an empty value sets it).
    bool flag(std::string_view key) const;
    // Decimal as atoi reads it on the 32-bit runtime: "0x10" is 0, absent is 0.
    int32_t integer(std::string_view key) const;
    // The value when written, else `fallback` (an empty value stays empty).
    std::string valueOr(std::string_view key, const char* fallback) const;

    // The two leading arguments of every log line: script file and line.
    const char* file() const { return orvenda.caret.file.c_str(); }
    int line() const { return block.line; }

    COrvenda& orvenda;
    const CScriptBlock& block;
    COrvendaVariables& variables;
    // The result variable, exactly as written; no prefix is added.
    const std::string& name;
  };

  using Function = void (*)(CCall& call);

  // The function that `system` names (exact, case-sensitive), or null.
  static Function find(std::string_view system);

  // Variables.
  static void varExist(CCall& call);
  static void deleteVariables(CCall& call);
  static void array(CCall& call);

  // Random numbers, strings and arrays.
  static void random(CCall& call);
  static void length(CCall& call);
  static void findText(CCall& call);
  static void substr(CCall& call);
  static void implode(CCall& call);
  static void explode(CCall& call);

  // Character codes, URL and base64 coding, HMAC.
  static void convertEncoding(CCall& call);
  static void toUtf8(CCall& call);
  static void toSjis(CCall& call);
  static void characterReferenceToUtf8(CCall& call);
  static void urlEncodeText(CCall& call);
  static void urlDecodeText(CCall& call);
  static void base64EncodeText(CCall& call);
  static void hmacSha1Base64Text(CCall& call);

  // Date and time, the operating system, files and installed fonts.
  static void date(CCall& call);
  static void unixtime(CCall& call);
  static void os(CCall& call);
  static void fileExist(CCall& call);
  static void fileUpdateTime(CCall& call);
  static void fileCrc(CCall& call);
  static void getFont(CCall& call);

  // The engine's own state: screen, window, message layer, backlog, layer tree.
  static void screenWidth(CCall& call);
  static void screenHeight(CCall& call);
  static void fullscreen(CCall& call);
  static void minimize(CCall& call);
  static void getMessageLayerWidth(CCall& call);
  static void getMessageLayerHeight(CCall& call);
  static void getMessageTags(CCall& call);
  static void getBacklogSize(CCall& call);
  static void getBacklogTags(CCall& call);
  static void getLayerInfo(CCall& call);

  // The sounds playing.
  static void getSoundInfo(CCall& call);

  // implode joins at most this many elements: a ".size" taken from damaged
  // or hostile data must not build a text of gigabytes.
  static constexpr int32_t kImplodeElementLimit = 1000000;

  // The text form of numeric character references ("&#66;", "&#x3042;")
  // replaced by UTF-8; everything else is copied byte for byte.
  static std::string replaceCharacterReferences(const std::string& text);

  // random's mapping of a raw draw (0..65535) into [lo, hi], in 32-bit wrap
  // arithmetic so that no range can overflow or divide by zero.
  static int32_t mapRandom(int32_t raw, int32_t lo, int32_t hi);
};
