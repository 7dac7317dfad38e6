/*
 * Computes SHA-1 digests in steps. update copies input into a 64-byte buffer and passes each full
 * block to processBlock, which folds it into the five-word state. finish pads the message, appends
 * its bit length and reads the state out big-endian. Because the padding goes into the same state,
 * an object must be reset after finish before it hashes again; hash avoids this by using a fresh
 * object per message.
 */
#include "foundation/sha1.h"

#include <algorithm>
#include <cstring>

namespace {

// n is only 1, 5 or 30 here, so the shift by 32 - n stays below 32.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

}  // namespace

void CSha1::reset() {
  state_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  buffered_ = 0;
  totalBytes_ = 0;
}

void CSha1::processBlock(const uint8_t* block) {
  uint32_t w[80];
  // Each of the 16 words is read big-endian from four block bytes.
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
  // Expands the 16 block words to the 80 schedule words the rounds consume.
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    // The sum wraps modulo 2^32 because all terms are uint32_t.
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void CSha1::update(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  totalBytes_ += length;
  while (length > 0) {
    const size_t take = std::min(length, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, p, take);
    buffered_ += take;
    p += take;
    length -= take;
    if (buffered_ == buffer_.size()) {
      processBlock(buffer_.data());
      buffered_ = 0;
    }
  }
}

CSha1::Digest CSha1::finish() {
  // The length is taken before padding, because the padding goes through update and raises
  // totalBytes_ too.
  const uint64_t bits = totalBytes_ * 8;
  const uint8_t one = 0x80, zero = 0;
  update(&one, 1);
  while (buffered_ != 56) update(&zero, 1);
  uint8_t length[8];
  // Writes the bit count big-endian, most significant byte first.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  update(length, 8);
  Digest digest;
  // Digest byte i comes from word i / 4, most significant byte first; for example, byte 5 is bits
  // 16..23 of state_[1].
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

CSha1::Digest CSha1::hash(const void* data, size_t length) {
  CSha1 sha;
  sha.update(data, length);
  return sha.finish();
}
