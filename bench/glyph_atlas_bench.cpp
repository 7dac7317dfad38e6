// New text must not cost a frame. 10,000 characters of mixed Japanese
// (level-1 kanji, kana, punctuation and ASCII; about 2,000 distinct) in
// IPAGothic at 24 pixels through the system font source and the glyph
// renderer, against the reference measured in the same run: FreeType loading
// and rendering each of the 10,000 characters (FT_Load_Char and
// FT_Render_Glyph). The counter "x_faster" is the reference time divided by
// ours.
//   Cold: every table reset before each pass (faces, font matches, glyph
//         cache, atlases), so each distinct glyph is drawn once per pass.
//   Warm: every glyph already cached.
//   ColdShadowOutline: cold, with shadow and outline composed.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "graphics/renderer.h"
#include "graphics/surface.h"
#include "platform/font_match.h"
#include "text/font_codes.h"
#include "text/font_renderer.h"
#include "text/system_font.h"
#include "support/surface_only_renderer.h"

namespace {

constexpr int kCharacters = 10000;

// UTF-16 codes: every distinct character once, then random picks with a
// skew towards kana and common characters.
std::vector<uint16_t> makeText() {
  std::vector<uint16_t> distinct;
  for (uint16_t c = 0x21; c <= 0x7E; ++c) distinct.push_back(c);
  for (uint16_t c = 0x3041; c <= 0x3093; ++c) distinct.push_back(c);
  for (uint16_t c = 0x30A1; c <= 0x30F6; ++c) distinct.push_back(c);
  for (uint16_t c : {0x3001, 0x3002, 0x300C, 0x300D, 0x2026, 0x30FC, 0xFF01, 0xFF1F, 0x3000, 0x300E, 0x300F})
    distinct.push_back(c);
  // Level-1 kanji: Shift_JIS 0x889F to 0x9872.
  for (unsigned lead = 0x88; lead <= 0x98 && distinct.size() < 2000; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFC && distinct.size() < 2000; ++trail) {
      const unsigned code = lead << 8 | trail;
      if (code < 0x889F || code > 0x9872 || trail == 0x7F) continue;
      if (const uint16_t unit = cp932ToUtf16(static_cast<uint16_t>(code))) distinct.push_back(unit);
    }
  }
  std::vector<uint16_t> text = distinct;
  std::mt19937 random(12345);
  std::geometric_distribution<int> skew(0.002);
  while (text.size() < kCharacters) {
    const size_t pick = static_cast<size_t>(skew(random)) % distinct.size();
    text.push_back(distinct[pick]);
  }
  std::shuffle(text.begin(), text.end(), random);
  return text;
}

const std::vector<uint16_t>& text() {
  static const std::vector<uint16_t> t = makeText();
  return t;
}

// Seconds for FreeType to load and render the whole text: the best of three.
double referenceSeconds() {
  static const double seconds = [] {
    FontRequest request{"IPAGothic", true, false, false};
    const auto match = matchFontFile(request);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (!match || FT_Init_FreeType(&library) != 0) return 1.0;
    if (FT_New_Face(library, match->file.c_str(), match->index, &face) != 0) return 1.0;
    FT_Size_RequestRec size{};
    size.type = FT_SIZE_REQUEST_TYPE_CELL;
    size.height = 24 * 64;
    FT_Request_Size(face, &size);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      for (uint16_t code : text()) {
        if (FT_Load_Char(face, code, FT_LOAD_NO_HINTING) == 0) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
      }
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return best;
  }();
  return seconds;
}

struct Setup {
  std::shared_ptr<CFontRenderer> renderer;
  explicit Setup(bool decorated) {
    auto graphics = std::make_shared<CSurfaceOnlyRenderer>();
    renderer = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{std::make_shared<CSystemFont>()},
                                               graphics);
    renderer->setCharset(2);
    renderer->setShadow(decorated);
    renderer->setOutline(decorated);
  }
  void select() { (void)renderer->selectFont("MS Gothic", 128, 24, false, false, false, false); }
  void drawText() {
    for (uint16_t code : text()) benchmark::DoNotOptimize(renderer->renderGlyph(code, 0xFFFFFF, 0x202020, 0x000080));
  }
};

void runCase(benchmark::State& state, bool cold, bool decorated) {
  const double reference = referenceSeconds();
  Setup setup(decorated);
  CFontRenderer::resetTables();
  setup.select();
  if (!cold) setup.drawText();
  double total = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      CFontRenderer::resetTables();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    if (cold) setup.select();
    setup.drawText();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++passes;
  }
  state.counters["x_faster"] = reference / (total / static_cast<double>(passes));
  state.counters["atlas_MiB"] = getGlyphAtlasMemory() / 1048576.0;
  state.SetItemsProcessed(passes * kCharacters);
  CFontRenderer::resetTables();
}

void BM_GlyphAtlasCold(benchmark::State& state) { runCase(state, true, false); }
void BM_GlyphAtlasWarm(benchmark::State& state) { runCase(state, false, false); }
void BM_GlyphAtlasColdShadowOutline(benchmark::State& state) { runCase(state, true, true); }

BENCHMARK(BM_GlyphAtlasCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphAtlasWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphAtlasColdShadowOutline)->Unit(benchmark::kMillisecond);

}  // namespace
