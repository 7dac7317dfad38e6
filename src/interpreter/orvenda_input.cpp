/*
 * Lets a script force per-key input answers: overrideKey and overrideAllKeys store one pattern
 * byte per code, and each of the five queries asks forced() first, falling back to the system
 * input when it gives -1. update polls and then clears every byte, so an override lasts only until
 * the next update.
 */
#include "interpreter/orvenda_input.h"

#include <algorithm>

namespace {

// -1 gives 0, meaning no override; pattern 6 (push and down) becomes 6|1 = 7, so isPush and isDown
// answer true and the other three false.
uint8_t patternBits(int pattern) {
  if (pattern == -1) return 0;
  return static_cast<uint8_t>((pattern & 0x3F) | COrvenda::COrvendaInput::kOverrideActive);
}

}  // namespace

void COrvenda::COrvendaInput::update(uint32_t time) {
  CInput::update(time);
  std::fill(std::begin(overrides), std::end(overrides), 0);
}

// Out-of-range codes also give -1, so the array is never indexed past kCodeCount.
int COrvenda::COrvendaInput::forced(int code, int bit) const {
  if (code < 0 || code >= kCodeCount || (overrides[code] & kOverrideActive) == 0) return -1;
  return (overrides[code] & bit) != 0 ? 1 : 0;
}

bool COrvenda::COrvendaInput::isPush(int code) {
  const int answer = forced(code, kOverridePush);
  return answer >= 0 ? answer == 1 : CInput::isPush(code);
}

bool COrvenda::COrvendaInput::isDown(int code) {
  const int answer = forced(code, kOverrideDown);
  return answer >= 0 ? answer == 1 : CInput::isDown(code);
}

bool COrvenda::COrvendaInput::isDownEdge(int code) {
  const int answer = forced(code, kOverrideDownEdge);
  return answer >= 0 ? answer == 1 : CInput::isDownEdge(code);
}

bool COrvenda::COrvendaInput::isUpEdge(int code) {
  const int answer = forced(code, kOverrideUpEdge);
  return answer >= 0 ? answer == 1 : CInput::isUpEdge(code);
}

bool COrvenda::COrvendaInput::isDecide(int code) {
  const int answer = forced(code, kOverrideDecide);
  return answer >= 0 ? answer == 1 : CInput::isDecide(code);
}

void COrvenda::COrvendaInput::overrideKey(int code, int pattern) {
  if (code < 0 || code >= kCodeCount) return;
  overrides[code] = patternBits(pattern);
}

void COrvenda::COrvendaInput::overrideAllKeys(int pattern) {
  std::fill(std::begin(overrides), std::end(overrides), patternBits(pattern));
}
