// Writes ".rft" pre-rendered font files for tests and fuzz seeds: the magic,
// the entry table of the version's code ranges and the records behind it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/png.h"
#include "graphics/surface.h"

namespace fixtures {

struct RftRange {
  uint32_t first;
  uint32_t last;
};

inline std::vector<RftRange> rftRanges(const std::string& magic, bool utf8) {
  if (magic == "rft0") return {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
  if (magic == "rft3" && utf8) return {{0, 0}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};
  std::vector<RftRange> ranges = {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
  if (magic == "rft3") ranges.insert(ranges.begin(), RftRange{0, 0});
  return ranges;
}

// records: code to record bytes. For "rft3" the settings text becomes the
// record of code 0 (give CHARSET=UTF-8 in it for the UTF-16 table). Codes
// without a record get offset 0 and size 0. `entries` cuts the table short
// (the file ends there when no records follow).
inline std::vector<uint8_t> writeRft(const std::string& magic, std::map<uint32_t, std::vector<uint8_t>> records,
                                     const std::string& settings = "", size_t entries = SIZE_MAX) {
  const bool utf8 = settings.find("CHARSET=UTF-8") != std::string::npos;
  if (magic == "rft3") records[0] = std::vector<uint8_t>(settings.begin(), settings.end());
  std::vector<uint32_t> codes;
  for (const RftRange& r : rftRanges(magic, utf8))
    for (uint32_t c = r.first; c <= r.last; ++c) codes.push_back(c);
  if (codes.size() > entries) codes.resize(entries);
  std::vector<uint8_t> out(magic.begin(), magic.end());
  out.resize(4 + 8 * codes.size());
  const auto put = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (size_t i = 0; i < codes.size(); ++i) {
    const auto it = records.find(codes[i]);
    if (it == records.end()) continue;
    put(4 + 8 * i, static_cast<uint32_t>(out.size()));
    put(8 + 8 * i, static_cast<uint32_t>(it->second.size()));
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

// A PNG of w x h pixels: 8-bit grey when `colour` is false (value f(x, y)),
// else 32-bit with alpha (word f(x, y) as 0xAARRGGBB).
template <class F>
std::vector<uint8_t> glyphPng(int w, int h, bool colour, F f) {
  auto surface = std::make_shared<CSurface>();
  if (surface->create(w, h, colour ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_8, 0)) return {};
  for (int y = 0; y < h; ++y) {
    uint8_t* row = surface->getLine(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t v = f(x, y);
      if (colour) {
        for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<uint8_t>(v >> (8 * i));
      } else {
        row[x] = static_cast<uint8_t>(v);
      }
    }
  }
  PngOutputBuffer buffer(PngOutputBuffer::kInitialCapacity);
  if (CPng().save(surface, buffer, 6)) return {};  // no record: the test reading it fails
  return std::vector<uint8_t>(buffer.bytes, buffer.bytes + buffer.position);
}

}  // namespace fixtures
