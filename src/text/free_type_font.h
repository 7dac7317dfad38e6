// Font files shipped in the game data (TrueType, OpenType, BDF and whatever
// else FreeType reads), opened through the file factory from the bytes of the
// file, and drawn without hinting.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/large_pages.h"
#include "text/font.h"

class CFile;
class CFileFactory;

class CFreeTypeFont : public CFont {
 public:
  // One face in memory, shared by every font that opened the same name.
  class COneFont {
   public:
    // Opens face 0 of the bytes (the whole font file) with a FreeType
    // library of its own; check isOpen.
    explicit COneFont(std::shared_ptr<const CFileBytes> bytes);
    COneFont(const COneFont&) = delete;
    COneFont& operator=(const COneFont&) = delete;
    ~COneFont();

    bool isOpen() const { return face_ != nullptr; }
    // Requests a cell of `size` pixels; nothing when that is the current size.
    // True when FreeType refuses the size.
    [[nodiscard]] bool setSize(int size);
    FT_Face getFace() const { return face_; }
    int getCurrentSize() const { return currentSize_; }

    // Number of CFreeTypeFont objects holding this face.
    int useCount = 1;

   private:
    std::shared_ptr<const CFileBytes> bytes_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    FT_Size_RequestRec request_{};
    int currentSize_ = 0;
  };

  // Font files larger than this are refused rather than read whole.
  static constexpr int64_t kMaxFileSize = int64_t{256} * 1024 * 1024;

  explicit CFreeTypeFont(std::shared_ptr<CFileFactory> fileFactory);
  ~CFreeTypeFont() override;

  // Plain faces only: bold or italic fall through to the next source. The face
  // is a file name in the game data.
  [[nodiscard]] bool open(const std::string& face, int charset, int size, bool bold, bool italic) override;
  [[nodiscard]] bool getGlyph(uint16_t code, CGlyph& glyph) override;

  // The process-wide face cache: face name to face.
  static const std::map<std::string, std::shared_ptr<COneFont>>& getFaceCache();
  // Empties the face cache (tests); faces still held by fonts live on.
  static void resetFaceCache();

 private:
  void releaseFace();

  std::shared_ptr<CFileFactory> fileFactory_;
  std::shared_ptr<CFile> file_;
  std::string faceName_;
  std::shared_ptr<COneFont> font_;
  int ascender_ = 0;
  // Names this source could not open: asked again (each ruby run is), they
  // are refused without touching the game data.
  std::set<std::string> refused_;
  std::vector<uint8_t> bitmap_;
};
