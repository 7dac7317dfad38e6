// Script scales are written in percent ("150" is one and a half times);
// display objects take 16.16 fixed point.
#pragma once

#include <cstdint>

// (v / 100) * 65536 + (v % 100) * 65536 / 100 with C division, so 150 gives
// 0x18000 and -150 gives -0x18000. Computed in 64 bits and cut to the low
// 32 bits, so scales beyond 3276799 % wrap instead of overflowing.
constexpr int32_t percentToFixed(int32_t v) {
  const int64_t fixed = int64_t{v / 100} * 65536 + int64_t{v % 100} * 65536 / 100;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(fixed)));
}

// Back again: v x 100 / 65536 truncated toward zero (0x18000 gives 150,
// -0x8000 gives -50), in 64 bits so no scale overflows on the way.
constexpr int32_t fixedToPercent(int32_t v) {
  return static_cast<int32_t>(int64_t{v} * 100 / 65536);
}
