// Bytes as a pre-rendered ".rft" font: the record window, the font source
// over it in Shift_JIS and UTF-8 games, and glyphs of every code range
// composed by the glyph renderer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_font_support.h"
#include "graphics/image_loader.h"
#include "graphics/png.h"
#include "text/font_renderer.h"
#include "text/rendered_font.h"
#include "text/rendered_font_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFontRenderer::resetTables();
  auto files = std::make_shared<fuzzing::CBytesFileFactory>();
  (*files->files)["f_16.rft"] = std::vector<uint8_t>(data, data + size);

  // The window itself: every seek and read stays inside the record.
  CRenderedFontFile window(files);
  if (!window.openGlyph("f_16.rft", 'A')) {
    uint8_t buffer[64];
    const int64_t recordSize = window.getSize();
    window.read(buffer, sizeof buffer);
    (void)window.seek(-1, 2);
    (void)window.seek(recordSize + 1, 0);
    (void)window.seek(-recordSize - 1, 1);
    window.read(buffer, sizeof buffer);
    auto copy = window.clone(true);
    copy->read(buffer, sizeof buffer);
  }

  auto loaders = std::make_shared<CImageLoaders>(files);
  (void)loaders->addLoader(std::make_shared<CPng>());
  auto graphics = std::make_shared<CSurfaceOnlyRenderer>();
  static const uint16_t kCodes[] = {0,      0x20,   0x21,   0x41,   0x7E,   0x80,   0xA1,   0xB1,   0xDF,
                                    0x8140, 0x8141, 0x82A0, 0x9FFC, 0xE040, 0xEAA4, 0xF040, 0xF9FC, 0x3000,
                                    0x3042, 0x8A9E, 0xD7FF, 0xE000, 0xFFFF};
  for (int kind : {0, 2}) {
    auto font = std::make_shared<CRenderedFont>(loaders, files);
    CFontRenderer renderer({font}, graphics);
    renderer.setCharset(kind);
    if (renderer.selectFont("f", 128, 16, false, false, false, false)) continue;
    for (int style : {0, 2 | 4 | 32 | 64}) {
      (void)renderer.selectFont("f", 128, 16, false, false, (style & 32) != 0, (style & 64) != 0);
      renderer.setShadow((style & 2) != 0);
      renderer.setOutline((style & 4) != 0);
      for (uint16_t code : kCodes) renderer.renderGlyph(code, 0xFFFFFF, 0x123456, 0x654321);
    }
  }
  return 0;
}
