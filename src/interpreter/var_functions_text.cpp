// [var] functions over plain values: random numbers, byte-string length,
// search and substring, and arrays joined into and split from texts.
// Lengths and positions count bytes, never characters.
#include <vector>

#include "foundation/text_helpers.h"
#include "foundation/log_texts.h"
#include "interpreter/var_functions.h"

int32_t CVarFunctions::mapRandom(int32_t raw, int32_t lo, int32_t hi) {
  // Scripts rely on the remainder of a signed division by hi - lo + 1: with
  // max below min (10 and 5, a divisor of -4) they get 10..13. The divisor is
  // formed with 32-bit wrap-around, then its magnitude taken, so that wide
  // ranges neither overflow nor trap; a divisor of zero (max = min - 1, or
  // the whole 32-bit range) has no remainder and gives min.
  const uint32_t divisor = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
  if (divisor == 0) return lo;
  const uint32_t magnitude = static_cast<int32_t>(divisor) < 0 ? 0u - divisor : divisor;
  const uint32_t offset = static_cast<uint32_t>(raw) % magnitude;
  return static_cast<int32_t>(static_cast<uint32_t>(lo) + offset);
}

void CVarFunctions::random(CCall& call) {
  // Exactly one draw per call, whatever the bounds: the generator is shared
  // with Lua's random numbers, whose sequence must not depend on the bounds
  // a script happened to pass.
  const int32_t raw = call.orvenda.randomGenerator();
  // With a bound missing there is no range; the raw draw is the answer.
  if (!call.has("min") || !call.has("max")) {
    call.variables.setInt(call.name, raw);
    return;
  }
  call.variables.setInt(call.name, mapRandom(raw, call.integer("min"), call.integer("max")));
}

void CVarFunctions::length(CCall& call) {
  call.variables.setInt(call.name, static_cast<int32_t>(call.value("source").size()));
}

void CVarFunctions::findText(CCall& call) {
  // A byte search: a match may begin on the trail byte of a double-byte
  // character, as scripts written for this function expect.
  const size_t at = call.value("source").find(call.value("string"));
  call.variables.setInt(call.name, at == std::string::npos ? -1 : static_cast<int32_t>(at));
}

void CVarFunctions::substr(CCall& call) {
  const int32_t position = call.integer("position");
  const int32_t count = call.integer("length");
  if (position < 0 || count < 0) {
    call.orvenda.logAt(call.orvenda.tagPlace(call.block, {"system"}), LOG_NEGATIVE_RANGE);
    return;
  }
  const std::string& source = call.value("source");
  // Both are non-negative 32-bit numbers, so their unsigned sum cannot wrap.
  if (source.size() < static_cast<uint64_t>(static_cast<uint32_t>(position) + static_cast<uint32_t>(count))) {
    call.orvenda.logAt(call.orvenda.tagPlace(call.block, {"system"}), LOG_RANGE_PAST_END);
    return;
  }
  call.variables.setString(call.name,
                           source.substr(static_cast<size_t>(position), static_cast<size_t>(count)));
}

void CVarFunctions::implode(CCall& call) {
  if (!call.has("source")) return;
  const std::string& base = call.value("source");
  const std::string delimiter = call.valueOr("delimiter", ",");
  int32_t count = call.variables.getInt(base + ".size");
  if (count > kImplodeElementLimit) {
    call.orvenda.logAt(call.orvenda.tagPlace(call.block, {"system"}), LOG_IMPLODE_LIMIT, base.c_str(), count,
                       kImplodeElementLimit);
    count = kImplodeElementLimit;
  }
  std::string joined;
  const std::string prefix = base + ".";
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) joined += delimiter;
    joined += call.variables.getString(prefix + intToString(i));
  }
  call.variables.setString(call.name, joined);
}

void CVarFunctions::explode(CCall& call) {
  if (!call.has("source")) return;
  const std::string delimiter = call.valueOr("delimiter", ",");
  const std::string escapes = call.valueOr("escape", "\\");
  // Split in the game's own character code: Shift_JIS rules over UTF-8 text
  // would take the byte after a lead-like byte as its trail, swallowing
  // delimiters. An empty delimiter never splits: the text is one element.
  std::vector<std::string> pieces;
  splitWithEscapes(call.value("source").c_str(), pieces, delimiter, escapes, call.orvenda.charset);
  call.variables.setInt(call.name + ".size", static_cast<int32_t>(pieces.size()));
  const std::string prefix = call.name + ".";
  for (size_t i = 0; i < pieces.size(); ++i)
    call.variables.setString(prefix + intToString(static_cast<int>(i)), pieces[i]);
}
