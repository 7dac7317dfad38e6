// The font source over pre-rendered ".rft" files: face "gothic" at size 24 is
// the file "gothic_24.rft" in the game data, each glyph a small image decoded
// by the stage's image loaders.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "text/font.h"

class CFileFactory;
class IImageLoader;
class CSurface;

class CRenderedFont : public CFont {
 public:
  CRenderedFont(std::shared_ptr<IImageLoader> imageLoader, std::shared_ptr<CFileFactory> fileFactory);
  ~CRenderedFont() override;

  // Plain faces only. Fails when the game has no file for the face at this
  // size.
  [[nodiscard]] bool open(const std::string& face, int charset, int size, bool bold, bool italic) override;
  [[nodiscard]] bool getGlyph(uint16_t code, CGlyph& glyph) override;

  const std::string& getFileName() const { return fileName_; }
  bool isColor() const { return color_; }

 private:
  std::shared_ptr<IImageLoader> imageLoader_;
  std::shared_ptr<CFileFactory> fileFactory_;
  std::string fileName_;
  uint8_t pixelSize_ = 0;
  bool color_ = false;
  std::shared_ptr<CSurface> surface_;
  // (face, size) pairs without a file: asked again, they are refused at once.
  std::set<std::pair<std::string, int>> refused_;
};
