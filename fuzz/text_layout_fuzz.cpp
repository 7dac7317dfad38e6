// Arbitrary bytes as message text in the three charsets through a text
// layer over the box font, with properties from the first bytes (tiny
// areas, hanging, ruby, indentation pairs and ranges). Byte 1 starts a new
// line, byte 2 clears the page, byte 3 adds the next two pieces as a base
// text with its ruby; the rest is text, in pieces ended by byte 0. With bit
// 64 of byte 6 every step also starts character and whole-block tweens on
// the new text (pages then clear with out tweens) and advances the tween
// registry, so placement that moves or deletes blocks meets running tweens.
// After every step each character counted must be on the page, and every
// text operation must end (a layout that cycles would hang the replay).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/layer.h"
#include "display/tween_registry.h"
#include "graphics/renderers/software_renderer.h"
#include "support/box_font.h"
#include "text/linkable_text_layer.h"

namespace {

int charactersOnPage(const CTextLayer& layer) {
  int n = 0;
  for (const auto& line : layer.getLines())
    for (const auto& block : line->blocks) n += static_cast<int>(block->chars.size() + block->rubyChars.size());
  return n;
}

void check(const CTextLayer& layer) {
  if (charactersOnPage(layer) != layer.getCharCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  static const bool installed = (installLayers(), true);
  (void)installed;
  CFontRenderer::resetTables();
  auto renderer = std::make_shared<CSoftwareRenderer>();
  (void)renderer->CSurface::create(64, 64, ISurface::PIXEL_BITS_24, 0);
  auto font = std::make_shared<CBoxFont>();
  font->advances['i'] = 3;
  font->advances[0x3002] = 5;
  auto fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, renderer);
  const bool tweens = (data[6] & 64) != 0;
  std::vector<CTextLayer::CTweenInfo> records(2);
  records[0].param = 2;
  records[0].diff = -255;
  records[0].time = 50;
  records[0].delay = 5;
  records[1].param = 0;
  records[1].entire = 1;
  records[1].diff = 7;
  records[1].time = 50;
  records[1].randomdelay = 1;
  uint32_t now = 1;
  {
  CLinkableTextLayer layer(fonts, renderer);
  layer.setCharset(data[0] % 3);
  CTextLayer::CProperty& p = layer.getProperty();
  p.face = p.rubyface = "box";
  p.size = static_cast<uint8_t>(1 + data[1] % 16);
  p.rubysize = static_cast<uint8_t>(data[2] % 8);
  p.width = data[3] % 128;
  p.height = data[4] % 96;
  p.hung = data[5] & 1;
  p.spacetop = (data[5] >> 1) & 3;
  p.style = (data[5] & 0x10) != 0 ? CTextLayer::CProperty::STYLE_SHADOW : 0;
  // Brackets that open and close in every charset, plus ASCII pairs.
  std::map<std::string, std::string> pairs;
  if ((data[6] & 1) != 0) pairs["("] = ")";
  if ((data[6] & 2) != 0) pairs["\x81\x75"] = "\x81\x76";    // 「」 in CP932
  if ((data[6] & 4) != 0) pairs["\xe3\x80\x8c"] = "\xe3\x80\x8d";  // 「」 in UTF-8
  if ((data[6] & 8) != 0) pairs["a"] = "b";
  layer.setIndent(pairs, data[7] % 6, (data[6] & 16) != 0);
  if ((data[6] & 32) != 0) layer.beginLink([] {});

  const auto text = [&](size_t& at) {
    std::string piece;
    while (at < size && data[at] != 0 && data[at] > 3) piece += static_cast<char>(data[at++]);
    if (at < size && data[at] == 0) ++at;
    return piece;
  };
  size_t at = 8;
  while (at < size) {
    const uint8_t b = data[at];
    if (b == 1) {
      ++at;
      layer.newLine();
    } else if (b == 2) {
      ++at;
      if (tweens) {
        layer.clearPageWithTweens(records);
      } else {
        layer.clearPage();
      }
    } else if (b == 3) {
      ++at;
      const std::string base = text(at);
      const std::string ruby = text(at);
      layer.addUnit(base.c_str(), ruby.c_str());
    } else {
      const std::string piece = text(at);
      const char* rest = nullptr;
      const int status = layer.addText(piece.c_str(), &rest);
      if (status < 0 && (rest < piece.c_str() || rest > piece.c_str() + piece.size())) std::abort();
    }
    check(layer);
    if (tweens) {
      layer.startTextTweens(records, true);
      updateTweens(now += 20);
    }
  }
  layer.commitLayout();
  layer.update(CMatrix2D(), 255);
  layer.draw(CMatrix2D(), 255);
  auto copy = layer.clone(true);
  layer.clearPage();
  check(layer);
  }
  // The layer finished its tweens as it went; the registry lets them go.
  updateTweens(now + 1000);
  return 0;
}
