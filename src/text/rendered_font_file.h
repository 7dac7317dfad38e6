// Pre-rendered font files (".rft"): one file per face and pixel size holding
// every character as a small image. CRenderedFontFile finds the record of one
// character and then reads as a file that covers exactly that record, so the
// image loaders decode it like a file of its own.
//
// Layout (little-endian): 4-byte magic "rft0" to "rft3"; a table of 8-byte
// entries (u32 offset, u32 size of the record) with one entry per code of the
// version's code ranges, in range order; records anywhere after. In "rft3" the
// entry of code 0 points at a settings text in ini form (section "FONT":
// CHARSET, STRIKEOUT_SIZE, STRIKEOUT_POSITION, UNDERSCORE_SIZE,
// UNDERSCORE_POSITION, COLOR_32).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/file.h"

class CRenderedFontFile : public CFile {
 public:
  // A range of codes with entries: first and last code, inclusive.
  struct CCodeRange {
    uint16_t first;
    uint16_t last;
  };

  // The settings text of an "rft3" file is small; a longer one is refused.
  static constexpr uint64_t kMaxTextBlock = 1024 * 1024;

  explicit CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory);
  ~CRenderedFontFile() override;

  std::shared_ptr<CFile> clone(bool copy) const override;
  // Always fails: a window is made only by openGlyph.
  [[nodiscard]] bool open(const std::string& path) override;
  // At most the bytes left in the record.
  size_t read(void* buffer, size_t count) override;
  // Relative to the record; a target outside the record fails (true) and
  // nothing moves.
  [[nodiscard]] bool seek(int64_t offset, int origin) override;
  // Position inside the record; -1 without a window or outside the record.
  int64_t tell() override;
  // The record's size; -1 without a window.
  int64_t getSize() override;
  // Releases the file and empties the window; -1 when there was none.
  int close() override;
  std::string getName() const override { return name_; }

  // Opens the named file (or the name with ".rft" appended) and makes the
  // window the record of `code`. The code is in the game's charset kind (0
  // Shift_JIS and 1 EUC-JP codes as they are, 2 UTF-16 units); it is
  // converted into the code space of the file's table first. True on
  // failure: there is no such file, no known magic or no record for the
  // code.
  [[nodiscard]] virtual bool openGlyph(const std::string& name, uint16_t code, int charsetKind = 0);
  // 0 for "rft0", 1 for "rft1" and "rft2", 3 for "rft3"; -1 when nothing
  // was recognised.
  virtual int getVersion() const { return version_; }
  // Set for "rft2": records are 32-bit images.
  virtual bool isColor() const { return color_; }

  // The process-wide record of which "rft3" files (by name) use the UTF-16
  // table; filled on first sight and never refreshed.
  static const std::map<std::string, bool>& getCharsetCache();
  static void resetCharsetCache();

 private:
  void emptyWindow();

  std::shared_ptr<CFileFactory> fileFactory_;
  std::shared_ptr<CFile> file_;
  std::string name_;
  uint64_t start_ = 0;
  uint64_t size_ = 0;
  bool window_ = false;
  int version_ = -1;
  bool color_ = false;
};
