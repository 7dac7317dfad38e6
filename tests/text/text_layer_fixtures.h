// A text layer over the box font on a windowless software renderer, and
// helpers that read its page back as text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/layer.h"
#include "graphics/renderers/software_renderer.h"
#include "platform/charset_converter.h"
#include "support/box_font.h"
#include "text/linkable_text_layer.h"

namespace text_fixtures {

struct Page {
  std::shared_ptr<CSoftwareRenderer> renderer;
  std::shared_ptr<CBoxFont> font;
  std::shared_ptr<CFontRenderer> fontRenderer;
  std::shared_ptr<CLinkableTextLayer> layer;
};

// A layer whose area holds `columns` x `rows` characters of the given size,
// no ruby row, hung as given, in UTF-8 unless told otherwise.
inline Page makePage(int columns, int rows, int size = 10, bool hung = true, int charset = 2,
                     int screenWidth = 320, int screenHeight = 240) {
  Page page;
  CFontRenderer::resetTables();
  installLayers();
  page.renderer = std::make_shared<CSoftwareRenderer>();
  EXPECT_FALSE(page.renderer->CSurface::create(screenWidth, screenHeight, ISurface::PIXEL_BITS_24, 0));
  page.renderer->CSurface::clear();
  page.font = std::make_shared<CBoxFont>();
  page.fontRenderer = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{page.font}, page.renderer);
  page.layer = std::make_shared<CLinkableTextLayer>(page.fontRenderer, page.renderer);
  page.layer->setCharset(charset);
  CTextLayer::CProperty& p = page.layer->getProperty();
  p.face = "box";
  p.rubyface = "box";
  p.size = static_cast<uint8_t>(size);
  p.rubysize = 0;
  p.width = columns * size;
  p.height = rows * size;
  p.hung = hung ? 1 : 0;
  return page;
}

// Each line as its characters' text; an indentation spacer shows as "_".
inline std::vector<std::string> linesOf(const CTextLayer& layer, const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& line : layer.getLines()) {
    std::string s;
    for (const auto& block : line->blocks) {
      if (block->isSpacer()) s += "_";
      for (const auto& c : block->chars) s += texts.at(static_cast<size_t>(c->number));
    }
    out.push_back(s);
  }
  return out;
}

// The characters of a UTF-8 text as the layer numbers them (letters one by
// one, as a word's characters are numbered one by one too).
inline std::vector<std::string> charactersOf(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (i + n > text.size()) n = 1;
    if (text[i] != '\n') out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace text_fixtures
