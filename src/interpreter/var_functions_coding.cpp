// [var] functions that re-code a text: between the Japanese character codes,
// from numeric character references, and into and out of URL, base64 and
// HMAC-SHA1 forms. Each reads "source" (absent is the empty text) and stores
// the text it produces in "name".
#include "foundation/int32.h"
#include "foundation/text_helpers.h"
#include "foundation/log_texts.h"
#include "interpreter/var_functions.h"
#include "platform/charset_converter.h"

void CVarFunctions::convertEncoding(CCall& call) {
  if (!call.has("from") || !call.has("to")) {
    call.orvenda.logAt(call.orvenda.tagPlace(call.block, {"system"}), LOG_CODES_MISSING);
    return;
  }
  const auto from = CCharsetConverter::codeFromName(call.value("from"));
  if (!from) {
    call.orvenda.logAt(call.orvenda.tagPlace(call.block, {"system"}), LOG_FROM_UNKNOWN);
    return;
  }
  // A code converted to itself is refused with the target's message rather
  // than copied: the request is almost certainly a slip in the script.
  const auto to = CCharsetConverter::codeFromName(call.value("to"));
  if (!to || *to == *from) {
    call.orvenda.logAt(call.orvenda.tagPlace(call.block, {"system"}), LOG_TO_UNKNOWN);
    return;
  }
  call.variables.setString(call.name, CCharsetConverter::convert(call.value("source"), *from, *to));
}

void CVarFunctions::toUtf8(CCall& call) {
  call.variables.setString(call.name, CCharsetConverter::sjisToUtf8(call.value("source")));
}

void CVarFunctions::toSjis(CCall& call) {
  call.variables.setString(call.name, CCharsetConverter::utf8ToSjis(call.value("source")));
}

std::string CVarFunctions::replaceCharacterReferences(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.c_str();
  while (*p != '\0') {
    if (p[0] != '&' || p[1] != '#') {
      // Multibyte characters pass byte by byte; "&" can never be a trail
      // byte in Shift_JIS or UTF-8, so nothing is cut.
      out += *p++;
      continue;
    }
    p += 2;
    int base = 10;
    if (*p == 'x' || *p == 'X') {
      base = 16;
      ++p;
    }
    const char* end = p;
    // Only the low 16 bits count: the reference names one UTF-16 unit.
    const uint16_t unit = static_cast<uint16_t>(strtoul32(p, &end, base));
    // A missing number (code 0) would put a zero byte inside a variable, and
    // half a surrogate pair is no character: both are dropped.
    if (unit != 0 && (unit < 0xD800 || unit > 0xDFFF)) out += CCharsetConverter::utf16UnitToUtf8(unit);
    p = end;
    if (*p == '\0') break;
    // The byte that ends the reference goes, whatever it is: ";" normally.
    ++p;
  }
  return out;
}

void CVarFunctions::characterReferenceToUtf8(CCall& call) {
  call.variables.setString(call.name, replaceCharacterReferences(call.value("source")));
}

void CVarFunctions::urlEncodeText(CCall& call) {
  call.variables.setString(call.name, urlEncode(call.value("source")));
}

void CVarFunctions::urlDecodeText(CCall& call) {
  call.variables.setString(call.name, urlDecode(call.value("source")));
}

void CVarFunctions::base64EncodeText(CCall& call) {
  const std::string& source = call.value("source");
  call.variables.setString(call.name, base64Encode(source.data(), source.size()));
}

void CVarFunctions::hmacSha1Base64Text(CCall& call) {
  const std::string& key = call.value("key");
  if (key.size() < 20) {
    // The empty result looks like any other text to the script; the log
    // tells the author why the signature is missing.
    call.orvenda.logAt(call.orvenda.tagPlace(call.block, {"system"}), LOG_KEY_TOO_SHORT);
  }
  call.variables.setString(call.name, hmacSha1Base64(key, call.value("message")));
}
