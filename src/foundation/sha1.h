// SHA-1 (FIPS 180-4), used by the HMAC signatures of network requests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CSha1 {
 public:
  using Digest = std::array<uint8_t, 20>;

  CSha1() { reset(); }
  void reset();
  void update(const void* data, size_t length);
  // The digest in the standard big-endian byte order; the object must be
  // reset before it hashes anything else.
  Digest finish();

  static Digest hash(const void* data, size_t length);

 private:
  void processBlock(const uint8_t* block);

  std::array<uint32_t, 5> state_{};
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t totalBytes_ = 0;
};
