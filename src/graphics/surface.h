// Pixel surfaces: every picture of the engine (loaded images, glyph atlases,
// masks, snapshots, the software back buffer) lives in one.
//
// Layout of 4-byte pixels: blue, green, red, alpha at increasing addresses,
// that is the little-endian word 0xAARRGGBB. Rows run top to bottom; walk
// them with getLine or getPitch, never with width x bytes per pixel, because
// other surface kinds may pad their rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/rect.h"

class ISurface : public ISize {
 public:
  enum PIXEL_BITS {
    PIXEL_BITS_8 = 0,   // one alpha or coverage byte per pixel
    PIXEL_BITS_24 = 1,  // blue, green, red and a byte that carries nothing
    PIXEL_BITS_32 = 2,  // blue, green, red, alpha (not premultiplied)
  };

  ~ISurface() override = default;

  // New pixels of the given size and format; the old ones are discarded and
  // the new contents are undefined. True on failure.
  [[nodiscard]] virtual bool create(int width, int height, PIXEL_BITS bits, int flags) = 0;
  virtual PIXEL_BITS getPixelBits() const = 0;
  virtual int getBytesPerPixel() const = 0;
  virtual int getPitch() const = 0;
  // Bytes per pixel x width x height: what the surface cache counts.
  virtual int getByteSize() const = 0;
  // Brackets every access through getLine. Unlocking counts as a write.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // Brackets access that only reads (kernel sources, hit tests, captures):
  // it leaves the write count alone.
  virtual void lockForReading() { lock(); }
  virtual void unlockForReading() { unlock(); }
  // Grows with every write (create, fill, clear, unlock); a surface kind
  // that does not count answers 0.
  virtual uint64_t getVersion() const { return 0; }
  // First byte of row y; null when the surface has no pixels or y is not a row.
  virtual uint8_t* getLine(int y) = 0;
  // The pixel's bytes in the low bytes of an int (0xAARRGGBB or 0 to 255);
  // -1 for a point outside the surface.
  virtual int getPixel(const IPoint& p) = 0;
  // 8-bit surfaces take the low byte of value, 4-byte surfaces the whole word.
  virtual void fill(int value) = 0;
  // Every byte becomes 0 (transparent black).
  virtual void clear() = 0;
  // Asks a surface to give up a second copy of its pixels; the memory
  // surface has none.
  virtual void economize() {}
};

// Memory surface. Rows are packed (pitch = bytes per pixel x width) in one
// block whose start is 64-byte aligned, so that rows whose byte width is a
// multiple of 64 (every 4-byte surface of a width divisible by 16, such as a
// 1280 or 640 pixel screen) start on cache-line boundaries for the vector
// kernels.
class CSurface : public ISurface {
 public:
  // Largest side create accepts; larger sizes from image files are refused
  // before any arithmetic can overflow.
  static constexpr int kMaxSide = 16384;

  CSurface() = default;
  CSurface(const CSurface&) = delete;
  CSurface& operator=(const CSurface&) = delete;
  ~CSurface() override;

  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }
  // Refuses bits outside the three formats, negative sizes, sides above
  // kMaxSide and byte sizes above INT_MAX; a refused or failed create leaves
  // an empty 0 x 0 surface without pixels.
  [[nodiscard]] bool create(int width, int height, PIXEL_BITS bits, int flags) override;
  PIXEL_BITS getPixelBits() const override { return bits_; }
  int getBytesPerPixel() const override { return bits_ == PIXEL_BITS_8 ? 1 : 4; }
  int getPitch() const override { return width_ * getBytesPerPixel(); }
  int getByteSize() const override { return getPitch() * height_; }
  void lock() override {}
  void unlock() override { ++version_; }
  void lockForReading() override {}
  void unlockForReading() override {}
  uint64_t getVersion() const override { return version_; }
  uint8_t* getLine(int y) override;
  int getPixel(const IPoint& p) override;
  void fill(int value) override;
  void clear() override;

  int getFlags() const { return flags_; }

  // New rows of the given size in the present format and flags, contents
  // undefined, without counting a write: for a surface that keeps its
  // picture elsewhere while these rows are away (the OpenGL surface's copy),
  // so that caches keyed on the version do not take it for a new picture.
  // True on failure, which leaves no rows (0 x 0) but keeps the format;
  // emptying (0 x 0) cannot fail.
  [[nodiscard]] bool reallocateRows(int width, int height);

  // Rows of a megabyte or more get a mapping of their own on large pages:
  // for a surface made once and kept as long as its window (a back buffer,
  // the stage's transition picture), whose first use would otherwise fault
  // in a fresh 4 KiB page after another. Not for pictures made and dropped
  // often, nor for one made anew at every use: the heap hands their memory
  // out again at no cost. Takes effect at the next create.
  void placeOnLargePages() { onLargePages_ = true; }

 private:
  void release();
  // Rows of the given size and format; on failure none (0 x 0).
  bool allocateRows(int width, int height, PIXEL_BITS bits);

  void* storage_ = nullptr;  // what pixels_ was cut from
  size_t mappedBytes_ = 0;   // of storage_ when it is a mapping of its own
  bool onLargePages_ = false;
  uint8_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  PIXEL_BITS bits_ = PIXEL_BITS_32;
  int flags_ = 0;
  uint64_t version_ = 0;
};
