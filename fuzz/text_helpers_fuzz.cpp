// Runs every text walker over arbitrary bytes in every charset kind. Besides
// the sanitizers catching a step past the terminator, it checks round trips
// that must hold for any input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks a separator and escape character, the rest is text.
  const std::string separator(1, static_cast<char>(data[0] | 1));
  const std::string escapes(1, static_cast<char>(data[1] | 1));
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string walked(text.c_str());  // what the walkers see

  for (int kind = -1; kind <= 3; ++kind) {
    std::vector<std::string> pieces;
    split(text.c_str(), pieces, separator, kind);
    std::string joined;
    joinStrings(pieces, joined, separator);
    check(joined == walked);

    pieces.clear();
    splitWithEscapes(text.c_str(), pieces, separator + separator, escapes, kind);
    check(!pieces.empty());

    check(replaceAll(text, separator, separator, kind) == text);
    check(substrByChars(text.c_str(), 0, 1 << 30, kind) == walked);
    check(toLowerAscii(toUpperAscii(text, kind), kind) == toLowerAscii(walked, kind));

    std::string before;
    const size_t stop = scanToChar(text.c_str(), separator[0], kind, &before);
    check(stop <= walked.size() && before == walked.substr(0, stop));
    for (size_t i = 0; i <= walked.size() + 1 && i < 64; ++i)
      check((charBytePosition(text.c_str(), static_cast<int>(i), kind) < 0) == (i >= walked.size()));
  }
  check(urlDecode(urlEncode(text)) == walked);
  urlDecode(text);
  base64Encode(text.data(), text.size());
  hmacSha1Base64(text, text);
  return 0;
}
