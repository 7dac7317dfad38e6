#include "graphics/surface.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "graphics/picture_budget.h"
#include "platform/large_pages.h"

namespace {
// Pixels start on a cache line. They are taken from the ordinary heap with
// room to align them here rather than by aligned allocation: glibc serves
// that by cutting the aligned block out of a larger one, and a freed block
// is then too small for the next request of the same size. A screen-sized
// picture made every frame (a rule transition drawn in software) grew the
// heap by 200 MB that way.
constexpr size_t kRowAlignment = 64;
}  // namespace

CSurface::~CSurface() { release(); }

void CSurface::release() {
  if (pixels_ != nullptr) {
    if (mappedBytes_ != 0) {
      large_pages::unmap(storage_, mappedBytes_);
    } else {
      ::operator delete[](storage_);
    }
    // The size and format the rows were made with are still these members
    // (not the virtual getters: a derived surface keeps sizes of its own).
    CPictureBudget::giveBack(static_cast<size_t>(width_) * static_cast<size_t>(height_) *
                             (bits_ == PIXEL_BITS_8 ? 1 : 4));
    storage_ = nullptr;
    mappedBytes_ = 0;
    pixels_ = nullptr;
  }
  width_ = 0;
  height_ = 0;
}

bool CSurface::create(int width, int height, PIXEL_BITS bits, int flags) {
  ++version_;
  release();
  bits_ = PIXEL_BITS_32;
  flags_ = 0;
  if (bits < PIXEL_BITS_8 || bits > PIXEL_BITS_32) return true;
  if (allocateRows(width, height, bits)) return true;
  bits_ = bits;
  flags_ = flags;
  return false;
}

bool CSurface::reallocateRows(int width, int height) { return allocateRows(width, height, bits_); }

bool CSurface::allocateRows(int width, int height, PIXEL_BITS bits) {
  release();
  // Sizes come straight from image files: check them in size_t before any
  // int arithmetic can overflow into a short allocation.
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return true;
  const size_t bytesPerPixel = bits == PIXEL_BITS_8 ? 1 : 4;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;
  if (bytes > static_cast<size_t>(INT_MAX)) return true;
  if (bytes > 0) {
    if (CPictureBudget::take(bytes, width, height)) return true;
    // A mapping starts on a large page, which is aligned enough.
    if (onLargePages_ && bytes >= large_pages::kWindowBufferThreshold) {
      storage_ = large_pages::map(bytes);
      if (storage_ != nullptr) mappedBytes_ = bytes;
    }
    if (storage_ == nullptr) storage_ = ::operator new[](bytes + kRowAlignment - 1, std::nothrow);
    if (storage_ == nullptr) {
      CPictureBudget::giveBack(bytes);
      return true;
    }
    const auto at = reinterpret_cast<uintptr_t>(storage_);
    pixels_ = reinterpret_cast<uint8_t*>((at + kRowAlignment - 1) & ~uintptr_t{kRowAlignment - 1});
  }
  width_ = width;
  height_ = height;
  return false;
}

uint8_t* CSurface::getLine(int y) {
  if (pixels_ == nullptr || y < 0 || y >= height_) return nullptr;
  return pixels_ + static_cast<size_t>(y) * static_cast<size_t>(getPitch());
}

int CSurface::getPixel(const IPoint& p) {
  const int x = p.getX();
  const uint8_t* row = getLine(p.getY());
  if (row == nullptr || x < 0 || x >= width_) return -1;
  if (bits_ == PIXEL_BITS_8) return row[x];
  uint32_t value;
  std::memcpy(&value, row + static_cast<size_t>(x) * 4, 4);
  return static_cast<int>(value);
}

void CSurface::fill(int value) {
  ++version_;
  if (pixels_ == nullptr) return;
  const size_t bytes = static_cast<size_t>(getByteSize());
  if (bits_ == PIXEL_BITS_8) {
    std::memset(pixels_, value & 0xff, bytes);
    return;
  }
  const uint32_t word = static_cast<uint32_t>(value);
  uint32_t* p = reinterpret_cast<uint32_t*>(pixels_);
  const size_t count = bytes / 4;
  for (size_t i = 0; i < count; ++i) p[i] = word;
}

void CSurface::clear() {
  ++version_;
  if (pixels_ != nullptr) std::memset(pixels_, 0, static_cast<size_t>(getByteSize()));
}
