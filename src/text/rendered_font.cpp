/*
 * Font source over pre-rendered font files, read through CRenderedFontFile. open turns face and
 * size into a file name, probes that file once, and keeps its name, pixel size, colour flag and
 * line metrics; a pair that failed once is refused from then on. getGlyph opens the record for one
 * code and decodes it with the image loader into surface_, which every call reuses. It then points
 * the glyph's bitmap at that surface's first row.
 */
#include "text/rendered_font.h"

#include <algorithm>
#include <vector>

#include "foundation/ini.h"
#include "graphics/image_loader.h"
#include "graphics/surface.h"
#include "text/freetype_bitmap.h"
#include "text/rendered_font_file.h"

CRenderedFont::CRenderedFont(std::shared_ptr<IImageLoader> imageLoader, std::shared_ptr<CFileFactory> fileFactory)
    : imageLoader_(std::move(imageLoader)),
      fileFactory_(std::move(fileFactory)),
      surface_(std::make_shared<CSurface>()) {}

CRenderedFont::~CRenderedFont() = default;

bool CRenderedFont::open(const std::string& face, int /*charset*/, int size, bool bold, bool italic) {
  // Only plain faces: bold or italic fails before any file is touched.
  if (bold || italic) return true;
  const std::string name = face + "_" + std::to_string(size) + ".rft";
  // Reopening the file already in use succeeds without reading it again.
  if (!fileName_.empty() && name == fileName_) return false;
  if (refused_.count({face, size}) != 0) return true;

  CRenderedFontFile window(fileFactory_);
  int strikeoutSize = 0, strikeoutPosition = 0, underscoreSize = 0, underscorePosition = 0;
  bool color = false;
  // Code 0 is a record only in version-3 tables, whose first range is {0, 0}. Older files fail
  // this probe and are probed again with 'A', taking colour from their magic.
  if (!window.openGlyph(name, 0, charsetKind_)) {
    // An "rft3" file: its settings text.
    // The settings text is small; a record claiming more is read no further
    // than the bound.
    const int64_t length = std::min<int64_t>(window.getSize(), CRenderedFontFile::kMaxTextBlock);
    std::string text(static_cast<size_t>(std::max<int64_t>(length, 0)), '\0');
    // read may deliver fewer bytes than asked, so the string is cut to what arrived before it is
    // parsed.
    if (length > 0) text.resize(window.read(text.data(), text.size()));
    CIni ini;
    ini.parse(text.c_str());
    strikeoutSize = ini.getInt("FONT", "STRIKEOUT_SIZE");
    strikeoutPosition = ini.getInt("FONT", "STRIKEOUT_POSITION");
    underscoreSize = ini.getInt("FONT", "UNDERSCORE_SIZE");
    underscorePosition = ini.getInt("FONT", "UNDERSCORE_POSITION");
    color = ini.getBool("FONT", "COLOR_32");
  } else if (!window.openGlyph(name, 'A', charsetKind_)) {
    color = window.isColor();
  } else {
    // Neither probe found a record: later opens of this pair fail without touching the file
    // system.
    refused_.insert({face, size});
    return true;
  }
  // State changes only after a successful probe, so a failed open leaves the earlier file in use.
  fileName_ = name;
  pixelSize_ = static_cast<uint8_t>(size);
  color_ = color;
  strikeoutSize_ = strikeoutSize;
  strikeoutPosition_ = strikeoutPosition;
  underscoreSize_ = underscoreSize;
  underscorePosition_ = underscorePosition;
  return false;
}

bool CRenderedFont::getGlyph(uint16_t code, CGlyph& glyph) {
  if (fileName_.empty()) return true;
  auto window = std::make_shared<CRenderedFontFile>(fileFactory_);
  glyph = CGlyph();
  if (window->openGlyph(fileName_, code, charsetKind_)) {
    // A code with no record still gets an advance when it is a blank. A space takes half the size
    // rounded up, so (25 + 1) >> 1 = 13; a wide blank takes the full size.
    if (code == 32) {
      glyph.advance = (pixelSize_ + 1) >> 1;
    } else if (isWideBlank(code, charsetKind_)) {
      glyph.advance = pixelSize_;
    } else {
      return true;
    }
    glyph.cellHeight = pixelSize_;
    return false;
  }
  if (imageLoader_ == nullptr || imageLoader_->load(surface_, window)) return true;
  // The bytes per pixel come from what was decoded, not from what the file
  // promised: a grey record in a colour font must not be read as colour.
  int bytesPerPixel;
  switch (surface_->getPixelBits()) {
    case ISurface::PIXEL_BITS_8:
      bytesPerPixel = 1;
      break;
    case ISurface::PIXEL_BITS_32:
      bytesPerPixel = 4;
      break;
    default:
      return true;
  }
  const int width = surface_->getWidth();
  const int height = surface_->getHeight();
  // Sides outside 1 to kMaxGlyphBitmapSide are refused before the glyph is filled.
  if (width <= 0 || height <= 0 || width > kMaxGlyphBitmapSide || height > kMaxGlyphBitmapSide) return true;
  glyph.bitmap = surface_->getLine(0);
  if (glyph.bitmap == nullptr) return true;
  glyph.advance = glyph.width = width;
  glyph.cellHeight = glyph.height = height;
  glyph.bytesPerPixel = bytesPerPixel;
  glyph.pitch = surface_->getPitch();
  applyInvariants(glyph);
  return false;
}
