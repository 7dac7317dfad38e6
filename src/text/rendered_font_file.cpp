/*
 * A CFile that shows one glyph record of a pre-rendered font file as if it were a whole file.
 * openGlyph opens the file, reads its "rft" magic and version, maps the code to an entry of that
 * version's index table, and sets the window to the entry's offset and size. tell, seek, read and
 * getSize then work inside the window, relative to its start. In version-3 files the CHARSET
 * setting picks between two tables, and the answer is cached per opened name in a map that all
 * instances share.
 */
#include "text/rendered_font_file.h"

#include <cstring>
#include <optional>
#include <vector>

#include "foundation/ini.h"
#include "text/font_codes.h"

namespace {

using Range = CRenderedFontFile::CCodeRange;

constexpr Range kRft0[] = {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr Range kRft1[] = {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr Range kRft3Sjis[] = {{0, 0},         {0x21, 0x7E},     {0xA1, 0xDF},
                               {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr Range kRft3Utf16[] = {{0, 0}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};

// The code's entry in a table of these ranges; nothing for a code outside
// them.
template <size_t N>
std::optional<uint64_t> entryIndex(const Range (&ranges)[N], uint16_t code) {
  // Entries are numbered on through the ranges in order: in kRft3Sjis, code 0x23 passes the
  // one-entry range {0, 0} and lands 2 past 0x21, entry 3.
  uint64_t before = 0;
  for (const Range& r : ranges) {
    if (code >= r.first && code <= r.last) return before + (code - r.first);
    before += static_cast<uint64_t>(r.last - r.first) + 1;
  }
  return std::nullopt;
}

// Keyed by the name as opened, with or without the added ".rft"; filled on a file's first
// version-3 open and emptied only by resetCharsetCache.
std::map<std::string, bool>& charsetCache() {
  static std::map<std::string, bool> cache;
  return cache;
}

// True on failure: the file ends before 4 bytes.
[[nodiscard]] bool readU32(CFile& file, uint32_t& value) {
  uint8_t b[4];
  if (file.read(b, 4) != 4) return true;
  // Little-endian: bytes 01 00 00 00 give 1.
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
  return false;
}

// The code as the file's table counts: Shift_JIS tables take code-page-932
// codes, the UTF-16 table UTF-16 units. Nothing when there is no such
// character on the other side; code 0 is the settings text in both.
std::optional<uint16_t> toTableCode(uint16_t code, int charsetKind, bool utf16Table) {
  // Codes below 0x80 are the same on both sides and pass unchanged.
  if (code < 0x80) return code;
  const bool utf16Code = charsetKind == 2;
  if (utf16Code == utf16Table) return code;
  const uint16_t other = utf16Table ? cp932ToUtf16(code) : utf16ToCp932(code);
  if (other == 0) return std::nullopt;
  return other;
}

}  // namespace

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory)
    : fileFactory_(std::move(fileFactory)) {}

CRenderedFontFile::~CRenderedFontFile() = default;

const std::map<std::string, bool>& CRenderedFontFile::getCharsetCache() { return charsetCache(); }

void CRenderedFontFile::resetCharsetCache() { charsetCache().clear(); }

std::shared_ptr<CFile> CRenderedFontFile::clone(bool copy) const {
  auto other = std::make_shared<CRenderedFontFile>(fileFactory_);
  // A clone with copy false, or of an empty window, starts empty; otherwise it gets a clone of the
  // underlying file and the same window bounds.
  if (copy && file_ != nullptr) {
    other->file_ = file_->clone(true);
    other->name_ = name_;
    other->start_ = start_;
    other->size_ = size_;
    other->window_ = window_;
    other->version_ = version_;
    other->color_ = color_;
  }
  return other;
}

// Opening by name alone always fails (true): a window needs a code, which only openGlyph takes.
bool CRenderedFontFile::open(const std::string&) { return true; }

void CRenderedFontFile::emptyWindow() {
  if (file_ != nullptr) file_->close();
  file_.reset();
  name_.clear();
  start_ = size_ = 0;
  window_ = false;
  version_ = -1;
  color_ = false;
}

int CRenderedFontFile::close() {
  const bool had = file_ != nullptr;
  emptyWindow();
  return had ? 0 : -1;
}

int64_t CRenderedFontFile::tell() {
  if (!window_) return -1;
  const int64_t position = file_->tell();
  // Positions are relative to the window: with start 1000 and size 200, the file at 1150 gives
  // 150, and a position before 1000 or past 1200 gives -1.
  if (position < 0 || static_cast<uint64_t>(position) < start_ || static_cast<uint64_t>(position) - start_ > size_)
    return -1;
  return static_cast<int64_t>(static_cast<uint64_t>(position) - start_);
}

bool CRenderedFontFile::seek(int64_t offset, int origin) {
  if (!window_) return true;
  int64_t base;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = tell();
      if (base < 0) return true;
      break;
    case 2:
      base = static_cast<int64_t>(size_);
      break;
    default:
      return true;
  }
  // Both are below 2^33, so the sum cannot overflow unless offset is huge.
  if (offset > static_cast<int64_t>(size_) || offset < -static_cast<int64_t>(size_)) return true;
  const int64_t target = base + offset;
  // The target must lie from 0 to size_, so seeking exactly to the end is allowed.
  if (target < 0 || static_cast<uint64_t>(target) > size_) return true;
  return file_->seek(static_cast<int64_t>(start_) + target, 0);
}

size_t CRenderedFontFile::read(void* buffer, size_t count) {
  const int64_t position = tell();
  if (position < 0) return 0;
  // Reads stop at the window's end: with size 200 at position 150, a request for 100 bytes reads
  // 50.
  const uint64_t left = size_ - static_cast<uint64_t>(position);
  if (count > left) count = static_cast<size_t>(left);
  return count == 0 ? 0 : file_->read(buffer, count);
}

int64_t CRenderedFontFile::getSize() { return window_ ? static_cast<int64_t>(size_) : -1; }

bool CRenderedFontFile::openGlyph(const std::string& name, uint16_t code, int charsetKind) {
  // The previous window is dropped first, so any failure below leaves the object empty.
  emptyWindow();
  if (fileFactory_ == nullptr) return true;
  auto file = fileFactory_->create();
  if (file == nullptr) return true;
  std::string opened = name;
  // The name is tried as given, then with ".rft" appended; the name that opened is what the cache
  // and name_ keep.
  if (file->open(opened)) {
    opened = name + ".rft";
    if (file->open(opened)) return true;
  }
  const int64_t fileSize = file->getSize();
  char magic[4];
  if (fileSize < 4 || file->read(magic, 4) != 4 || std::memcmp(magic, "rft", 3) != 0) return true;

  std::optional<uint64_t> index;
  int version = -1;
  bool color = false;
  // The fourth magic byte gives the version: '1' and '2' share version 1's table, with '2' marking
  // colour.
  switch (magic[3]) {
    case '0':
      version = 0;
      break;
    case '1':
    case '2':
      version = 1;
      color = magic[3] == '2';
      break;
    case '3': {
      version = 3;
      auto& cache = charsetCache();
      auto known = cache.find(opened);
      if (known == cache.end()) {
        uint32_t offset = 0;
        uint32_t length = 0;
        // These two words, right after the magic, are also index entry 0, the record that code 0
        // maps to. They are read only for a file not yet in the cache, and the text must lie
        // inside the file and be no longer than kMaxTextBlock.
        if (readU32(*file, offset) || readU32(*file, length)) return true;
        if (static_cast<uint64_t>(offset) + length > static_cast<uint64_t>(fileSize) || length > kMaxTextBlock)
          return true;
        std::string text(length, '\0');
        if (file->seek(offset, 0) || file->read(text.data(), length) != length) return true;
        CIni ini;
        ini.parse(text.c_str());
        // Any CHARSET other than "UTF-8" selects the Shift_JIS table.
        known = cache.emplace(opened, ini.getString("FONT", "CHARSET") == "UTF-8").first;
      }
      const std::optional<uint16_t> tableCode = toTableCode(code, charsetKind, known->second);
      if (!tableCode) return true;
      index = known->second ? entryIndex(kRft3Utf16, *tableCode) : entryIndex(kRft3Sjis, *tableCode);
      break;
    }
    default:
      return true;
  }
  if (version != 3) {
    const std::optional<uint16_t> tableCode = toTableCode(code, charsetKind, false);
    if (!tableCode) return true;
    index = version == 0 ? entryIndex(kRft0, *tableCode) : entryIndex(kRft1, *tableCode);
  }
  if (!index) return true;

  // Index entries are 8 bytes each after the 4-byte magic: entry 3 sits at 4 + 8 * 3 = 28 and
  // holds the record's offset and size.
  const uint64_t entry = 4 + 8 * *index;
  uint32_t offset = 0;
  uint32_t size = 0;
  if (entry + 8 > static_cast<uint64_t>(fileSize) || file->seek(static_cast<int64_t>(entry), 0) ||
      readU32(*file, offset) || readU32(*file, size)) {
    return true;
  }
  // A record that does not lie inside the file is no record, and neither is
  // an empty one (how writers mark the codes they have no picture for).
  if (size == 0 || static_cast<uint64_t>(offset) + size > static_cast<uint64_t>(fileSize)) return true;
  // The file is left at the record's start, so tell gives 0 and the first read begins with the
  // record.
  if (file->seek(offset, 0)) return true;
  file_ = std::move(file);
  name_ = opened;
  start_ = offset;
  size_ = size;
  window_ = true;
  version_ = version;
  color_ = color;
  return false;
}
