// Answers from an HTTP peer, cut into blocks at points the input chooses:
// the parser must never read past a block or grow without bound.
#include <cstdint>
#include <string>

#include "support/scripted_http_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: block length (0 means one byte at a time); second: whether
  // the peer's close is clean.
  size_t step = data[0];
  bool clean = (data[1] & 1) != 0;
  std::string answer(reinterpret_cast<const char*>(data + 2), size - 2);
  ScriptedHttpSocket s;
  s.cleanClose = clean;
  for (size_t at = 0; at < answer.size();) {
    size_t n = step == 0 ? 1 : step;
    s.blocks.push_back(answer.substr(at, n));
    at += n;
  }
  // Keep-alive: a second answer may follow the first in the same bytes.
  for (int i = 0; i < 3; ++i) {
    auto outcome = s.run();
    if (!outcome.complete) break;
  }
  return 0;
}
