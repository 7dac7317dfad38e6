// Message text must lay out and draw within a frame. IPAGothic at 24
// pixels through the system font source, software renderer, glyph cache
// warm. Each case prints "x_of_reference": our best pass over the best
// pass of a reference measured in the same run (lower is better).
//   Layout: appendText of 10,000 characters of mixed Japanese into an area
//     tall enough, then commitLayout; reference: a plain loop of renderGlyph
//     look-ups of the same characters.
//   Frame: the update and draw passes of a laid-out 400-character page whose
//     characters all change alpha (a fade-in: nothing is skipped as
//     unchanged) into a 1280 x 720 back buffer; reference: blending the same
//     glyph rectangles from their pages with the Normal 32-to-24 alpha kernel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/layer.h"
#include "graphics/pixel_kernels.h"
#include "graphics/renderers/software_renderer.h"
#include "platform/charset_converter.h"
#include "text/font_codes.h"
#include "text/linkable_text_layer.h"
#include "text/system_font.h"

namespace {

// UTF-8 text of n characters: kana, common kanji, punctuation and a few
// ASCII words, with line feeds every so often.
std::string makeText(int n) {
  std::vector<uint16_t> pool;
  for (uint16_t c = 0x3041; c <= 0x3093; ++c) pool.push_back(c);
  for (uint16_t c = 0x30A1; c <= 0x30F6; ++c) pool.push_back(c);
  // Level-1 kanji (Shift_JIS 0x889F on), which every Japanese font has.
  for (unsigned code = 0x889F; pool.size() < 600; ++code)
    if ((code & 0xFF) >= 0x40 && (code & 0xFF) <= 0xFC && (code & 0xFF) != 0x7F)
      if (const uint16_t unit = cp932ToUtf16(static_cast<uint16_t>(code))) pool.push_back(unit);
  for (uint16_t c : {0x3001, 0x3002, 0x300C, 0x300D, 0xFF01, 0xFF1F}) pool.push_back(c);
  std::mt19937 random(777);
  std::string text;
  int count = 0;
  while (count < n) {
    if (random() % 40 == 0) {
      text += "word";
      count += 4;
      continue;
    }
    text += CCharsetConverter::utf16UnitToUtf8(pool[random() % pool.size()]);
    ++count;
  }
  return text;
}

struct Setup {
  std::shared_ptr<CSoftwareRenderer> renderer;
  std::shared_ptr<CFontRenderer> fonts;
  std::shared_ptr<CLinkableTextLayer> layer;

  Setup() {
    installLayers();
    renderer = std::make_shared<CSoftwareRenderer>();
    (void)renderer->CSurface::create(1280, 720, ISurface::PIXEL_BITS_24, 0);
    renderer->CSurface::clear();
    fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{std::make_shared<CSystemFont>()},
                                            renderer);
    layer = std::make_shared<CLinkableTextLayer>(fonts, renderer);
    layer->setCharset(2);
    CTextLayer::CProperty& p = layer->getProperty();
    p.face = p.rubyface = "IPAGothic";
    p.size = 24;
    p.width = 1200;
    p.height = 1 << 30;
  }
};

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TextLayout(benchmark::State& state) {
  Setup s;
  const std::string text = makeText(10000);
  s.layer->appendText(text.c_str());  // warms the glyph cache
  s.layer->commitLayout();
  std::vector<uint16_t> codes;
  for (const char* p = text.c_str(); *p != '\0';) {
    codes.push_back(s.fonts->getCharCode(p));
    const unsigned char b = static_cast<unsigned char>(*p);
    p += b < 0x80 ? 1 : b >= 0xE0 ? 3 : 2;
  }
  const CTextLayer::CProperty& p = s.layer->getProperty();
  double reference = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (uint16_t code : codes) benchmark::DoNotOptimize(s.fonts->renderGlyph(code, p.color, p.shadowcolor, p.outlinecolor));
    reference = std::min(reference, seconds(start));
  }
  // Best pass against best pass: both sides see the same machine noise.
  double best = 1e9;
  int64_t passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.layer->clearPage();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    s.layer->appendText(text.c_str());
    s.layer->commitLayout();
    best = std::min(best, seconds(start));
    ++passes;
  }
  state.counters["x_of_reference"] = best / reference;
  state.SetItemsProcessed(passes * 10000);
}

void BM_TextFrame(benchmark::State& state) {
  Setup s;
  s.layer->getProperty().height = 720;
  const std::string text = makeText(400);
  s.layer->appendText(text.c_str());
  s.layer->commitLayout();
  std::vector<CTextLayer::COneChar*> chars;
  for (const auto& line : s.layer->getLines())
    for (const auto& block : line->blocks)
      for (const auto& c : block->chars) chars.push_back(c.get());
  // One frame to make every glyph's picture.
  s.layer->update(CMatrix2D(), 255);
  s.layer->draw(CMatrix2D(), 255);

  // The reference: each glyph's rectangle blended from its page where the
  // layout put it.
  struct Blit {
    std::shared_ptr<ISurface> page;
    CBlitClip clip;
  };
  std::vector<Blit> blits;
  for (CTextLayer::COneChar* c : chars) {
    if (!c->glyphLayer) continue;
    const CRect& r = c->glyphLayer->getClipRect();
    Blit blit{c->glyphLayer->getSurface(), CBlitClip()};
    blit.clip.firstX = r.getX();
    blit.clip.firstY = r.getY();
    blit.clip.width = r.getWidth();
    blit.clip.height = r.getHeight();
    blit.clip.valid = true;
    blits.push_back(blit);
  }
  {
    size_t i = 0;
    for (const auto& line : s.layer->getLines())
      for (const auto& block : line->blocks)
        for (const auto& c : block->chars) {
          if (!c->glyphLayer) continue;
          blits[i].clip.secondX = line->getX() + block->x + c->x;
          blits[i].clip.secondY = line->getY() + block->y + c->y;
          ++i;
        }
  }
  double reference = 1e9;
  for (int run = 0; run < 20; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (const Blit& b : blits) blendNormal32To24Alpha(*s.renderer, *b.page, b.clip, 100 + run);
    reference = std::min(reference, seconds(start));
  }

  double best = 1e9;
  int alpha = 0;
  for (auto _ : state) {
    alpha = 1 + alpha % 255;
    for (CTextLayer::COneChar* c : chars) c->setAlpha(alpha);
    const auto start = std::chrono::steady_clock::now();
    s.layer->update(CMatrix2D(), 255);
    s.layer->draw(CMatrix2D(), 255);
    best = std::min(best, seconds(start));
  }
  state.counters["x_of_reference"] = best / reference;
  state.counters["glyphs"] = static_cast<double>(blits.size());
  state.counters["chars"] = static_cast<double>(chars.size());
  state.counters["count"] = static_cast<double>(s.layer->getCharCount());
}

BENCHMARK(BM_TextLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
