// Bytes as a font file in the game data, opened through the FreeType source
// at a few sizes, with glyphs composed by the glyph renderer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_font_support.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFontRenderer::resetTables();
  auto files = std::make_shared<fuzzing::CBytesFileFactory>();
  (*files->files)["font.ttf"] = std::vector<uint8_t>(data, data + size);
  auto graphics = std::make_shared<CSurfaceOnlyRenderer>();
  static const uint16_t kCodes[] = {0x20, 0x41, 0x67, 0xB1, 0x82A0, 0x8A9E, 0x3042, 0x8140, 0xFF71, 0xFFFD};
  for (int kind : {0, 2}) {
    auto first = std::make_shared<CFreeTypeFont>(files);
    auto second = std::make_shared<CFreeTypeFont>(files);
    CFontRenderer renderer({first}, graphics);
    renderer.setCharset(kind);
    for (int size : {8, 24, 13}) {
      if (renderer.selectFont("font.ttf", 128, size, false, false, size == 13, false)) continue;
      (void)second->open("font.ttf", 128, size, false, false);  // shares the face
      renderer.setShadow(size == 13);
      renderer.setOutline(size == 13);
      for (uint16_t code : kCodes) renderer.renderGlyph(code, 0xFFFFFF, 0, 0x808080);
    }
  }
  return 0;
}
