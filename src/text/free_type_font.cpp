/*
 * Loads font files from the game data into FreeType faces and shares each face across the process
 * by name, with a use count. Glyphs rendered from a face become the byte bitmaps that the glyph
 * renderer composes. open must succeed before getGlyph: it picks or loads the face, requests the
 * pixel size and derives the ascender that places glyphs vertically. Several objects may hold one
 * face at different sizes, so getGlyph requests its own size again before each glyph. Names that
 * fail to load are remembered per object.
 */
#include "text/free_type_font.h"

#include "foundation/file.h"
#include "text/font_codes.h"
#include "text/freetype_bitmap.h"

namespace {

// An entry stays while some CFreeTypeFont is counted in its useCount; it is erased when that count
// reaches 0.
std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>>& faceCache() {
  static std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>> cache;
  return cache;
}

std::shared_ptr<const CFileBytes> fontFileBytes(CFile& file) {
  const int64_t size = file.getSize();
  if (size <= 0 || size > CFreeTypeFont::kMaxFileSize) return nullptr;
  // Read straight into one buffer of the file's size, never zero-filled
  // first; a font of megabytes takes large pages, whose few faults cost far
  // less at the first frame than one per 4 KiB.
  auto bytes = std::make_shared<CFileBytes>();
  // A file that gives fewer bytes than it said is damaged, not a font: the
  // read fails.
  if (file.seek(0, 0) || readRemaining(file, *bytes)) return nullptr;
  return bytes;
}

}  // namespace

// The bytes are held for the face's lifetime because FreeType reads a memory face from the
// caller's buffer.
CFreeTypeFont::COneFont::COneFont(std::shared_ptr<const CFileBytes> bytes) : bytes_(std::move(bytes)) {
  if (bytes_ == nullptr || FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    return;
  }
  const auto* data = reinterpret_cast<const FT_Byte*>(bytes_->data());
  if (FT_New_Memory_Face(library_, data, static_cast<FT_Long>(bytes_->size()), 0, &face_) != 0) {
    face_ = nullptr;
  }
  request_.type = FT_SIZE_REQUEST_TYPE_CELL;
}

CFreeTypeFont::COneFont::~COneFont() {
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

bool CFreeTypeFont::COneFont::setSize(int size) {
  // A missing face counts as a refusal.
  if (face_ == nullptr) return true;
  if (size == currentSize_) return false;
  // Outline faces take a cell request (the size is ascent plus descent, as
  // the engine's fonts were always sized); bitmap faces have no cell metrics
  // and take the strike whose nominal size is asked for.
  request_.type = FT_IS_SCALABLE(face_) ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
  request_.width = 0;
  // The height is in 26.6 fixed point, so 24 pixels requests 1536; zero resolutions make it a
  // pixel size.
  request_.height = static_cast<FT_Long>(size) * 64;
  request_.horiResolution = 0;
  request_.vertResolution = 0;
  if (FT_Request_Size(face_, &request_) != 0) {
    // Forgetting the size makes the next request for that size try again rather than report
    // success.
    currentSize_ = 0;
    return true;
  }
  currentSize_ = size;
  return false;
}

CFreeTypeFont::CFreeTypeFont(std::shared_ptr<CFileFactory> fileFactory) : fileFactory_(std::move(fileFactory)) {
  if (fileFactory_ != nullptr) file_ = fileFactory_->create();
}

CFreeTypeFont::~CFreeTypeFont() { releaseFace(); }

const std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>>& CFreeTypeFont::getFaceCache() {
  return faceCache();
}

void CFreeTypeFont::resetFaceCache() { faceCache().clear(); }

void CFreeTypeFont::releaseFace() {
  if (font_ == nullptr) return;
  if (--font_->useCount <= 0) {
    auto& cache = faceCache();
    const auto it = cache.find(faceName_);
    if (it != cache.end() && it->second == font_) cache.erase(it);
  }
  font_.reset();
  faceName_.clear();
  size_ = 0;
}

bool CFreeTypeFont::open(const std::string& face, int /*charset*/, int size, bool bold, bool italic) {
  // Refusing styled requests lets selectFont move on to the next source.
  if (bold || italic) return true;
  if (font_ != nullptr && face == faceName_ && size == size_) return false;
  if (refused_.count(face) != 0) return true;

  // A held face with the same name is reused and only resized; its use count does not change.
  std::shared_ptr<COneFont> font = font_ != nullptr && face == faceName_ ? font_ : nullptr;
  if (font == nullptr) {
    auto& cache = faceCache();
    const auto it = cache.find(face);
    if (it != cache.end()) {
      font = it->second;
      // Sharing a cached face adds to its count; a newly loaded face starts at 1.
      ++font->useCount;
    } else {
      if (file_ == nullptr || face.empty() || file_->open(face)) {
        refused_.insert(face);
        return true;
      }
      auto bytes = fontFileBytes(*file_);
      file_->close();
      auto loaded = bytes != nullptr ? std::make_shared<COneFont>(std::move(bytes)) : nullptr;
      if (loaded == nullptr || !loaded->isOpen()) {
        refused_.insert(face);
        return true;
      }
      font = loaded;
      cache[face] = font;
    }
    // A failed size request must not leave us holding a face we refuse.
    if (font->setSize(size)) {
      // Undoes the count taken above and erases the face when no other font holds it. The name is
      // not added to refused_, so other sizes can still try it.
      if (--font->useCount <= 0) {
        const auto it2 = cache.find(face);
        if (it2 != cache.end() && it2->second == font) cache.erase(it2);
      }
      return true;
    }
    // The old face is released only after the new one has taken its size, so a failure leaves the
    // previous face current.
    releaseFace();
    font_ = font;
    faceName_ = face;
  } else if (font->setSize(size)) {
    return true;
  }
  size_ = static_cast<uint8_t>(size);
  const FT_Face f = font_->getFace();
  if (f->units_per_EM != 0) {
    // Scales the face's ascender from font units to pixels: ascender 880 at 24 pixels per em with
    // 1000 units gives 21.
    ascender_ = static_cast<int>(static_cast<int64_t>(f->ascender) * f->size->metrics.y_ppem / f->units_per_EM);
  } else {
    // Faces without font units use the size's ascender, which is 26.6, hence >> 6.
    ascender_ = static_cast<int>(f->size->metrics.ascender >> 6);
  }
  return false;
}

bool CFreeTypeFont::getGlyph(uint16_t code, CGlyph& glyph) {
  // Another font may have resized the shared face in the meantime, so the size is requested again.
  if (font_ == nullptr || font_->setSize(size_)) return true;
  uint32_t charCode = code;
  // Shift_JIS codes from 0x80 up are converted to Unicode, and 0 means there is no mapping. All
  // other codes reach FreeType unchanged.
  if (charsetKind_ == 0 && code >= 0x80) {
    charCode = cp932ToUtf16(code);
    if (charCode == 0) return true;
  }
  const FT_Face face = font_->getFace();
  if (FT_Load_Char(face, charCode, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) return true;
  const FT_GlyphSlot slot = face->glyph;
  int bytesPerPixel = 0;
  int pitch = 0;
  if (copyGlyphBitmap(slot->bitmap, bitmap_, bytesPerPixel, pitch)) return true;
  glyph = CGlyph();
  // The glyph points into bitmap_, so it stays valid only until this object loads its next glyph.
  glyph.bitmap = bitmap_.empty() ? nullptr : bitmap_.data();
  glyph.advance = static_cast<int>(slot->advance.x >> 6);
  glyph.cellHeight = size_;
  glyph.left = slot->bitmap_left;
  // top counts rows down from the top of the cell: ascender 21 and bitmap top 17 give 4.
  glyph.top = ascender_ - slot->bitmap_top;
  glyph.width = static_cast<int>(slot->bitmap.width);
  glyph.height = static_cast<int>(slot->bitmap.rows);
  glyph.bytesPerPixel = bitmap_.empty() ? 0 : bytesPerPixel;
  glyph.pitch = bitmap_.empty() ? 0 : pitch;
  applyInvariants(glyph);
  return false;
}
