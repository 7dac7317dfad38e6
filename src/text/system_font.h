// The installed fonts: fontconfig finds the file for the face a game names
// (the Windows Japanese faces map to the IPA fonts), FreeType draws it. This
// source accepts every face and is the last one tried.
//
// A face name starting with "@" is the vertical face of Windows: a vertical
// line is turned 90 degrees clockwise as a whole, so full-width characters are
// drawn turned 90 degrees counter-clockwise in a square cell and stand upright
// in the line; half-width characters are not turned. Brackets, dashes and
// the long-vowel mark stay unturned (the line makes them vertical), and the
// small kana and the ideographic comma and full stop move to the top-right
// corner of the upright cell, unless the face has the Unicode vertical form
// of the character.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/font_match.h"
#include "text/font.h"

class CSystemFont : public CFont {
 public:
  CSystemFont();
  ~CSystemFont() override;

  // Succeeds whenever some font is installed and takes the size.
  [[nodiscard]] bool open(const std::string& face, int charset, int size, bool bold, bool italic) override;
  // Shift_JIS (kind 0) and UTF-16 (kind 2) codes; EUC-JP codes fail.
  [[nodiscard]] bool getGlyph(uint16_t code, CGlyph& glyph) override;

  const std::string& getMatchedFile() const { return match_.file; }
  const std::string& getMatchedFamily() const { return match_.family; }
  bool isVertical() const { return vertical_; }
  bool isBoldSynthesised() const { return emboldened_; }
  bool isItalicSynthesised() const { return slanted_; }
  int getAverageWidth() const { return averageWidth_; }

  // Forgets the process-wide faces and font matches (tests).
  static void resetTables();

  struct CFace;

 private:
  bool loadGlyph(CFace& face, uint32_t codePoint, CGlyph& glyph);
  bool turnForVerticalLine(uint32_t move, CGlyph& glyph);

  FontRequest request_;
  FontFileMatch match_;
  std::shared_ptr<CFace> face_;
  bool open_ = false;
  bool vertical_ = false;
  bool emboldened_ = false;
  bool slanted_ = false;
  int ascent_ = 0;
  int averageWidth_ = 0;
  std::vector<uint8_t> bitmap_;
  std::vector<uint8_t> turned_;
};
