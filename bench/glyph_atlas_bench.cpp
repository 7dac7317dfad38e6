// New text must not cost a frame. 10,000 characters of mixed Japanese
// (level-1 kanji, kana, punctuation and ASCII; about 2,000 distinct) in
// IPAGothic at 24 pixels through the system font source and the glyph
// renderer, each pass timed beside a floor pass of FreeType alone over the
// same 10,000 characters (FreeTypePass below; with shadow and outline, the
// floor adds FreeType's stroker and a box blur). The counter "x_faster" is
// the floor's median time divided by ours (the warm target: 20 or more; a
// cold pass should not be slower than its floor).
//   Cold: every table reset before each pass (faces, font matches, glyph
//         cache, atlases), so each distinct glyph is drawn once per pass.
//   Warm: every glyph already cached.
//   ColdShadowOutline: cold, with shadow and outline composed.
// And a game font of 6 MB (IPAGothic's file as a game ships it) opened and
// its first character drawn, beside a floor that reads the file at once
// into a buffer of its size and opens it with FreeType, with the peak
// memory either adds. Before each the heap gives its free memory back, as
// a game opens its font in a fresh process: memory freed by a round before
// would otherwise hide what fresh pages cost.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/renderer.h"
#include "platform/large_pages.h"
#include "graphics/surface.h"
#include "platform/font_match.h"
#include "text/font_codes.h"
#include "foundation/file.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/system_font.h"
#include "paired.h"
#include "support/peak_resident.h"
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

// The floors: FreeType alone over the whole text, the face opened first
// (the cold cases open theirs too).
//   plain:     FT_Load_Char and FT_Render_Glyph of each character.
//   decorated: the same, plus what shadow and outline take in the plainest
//              form: the outline glyph of the same character made by
//              FreeType's own stroker (1 pixel) and rendered, and a 3 x 3 box
//              blur of the body's coverage for the shadow.
class FreeTypePass {
 public:
  FreeTypePass() {
    FontRequest request{"IPAGothic", true, false, false};
    if (const auto match = matchFontFile(request)) {
      file_ = match->file;
      index_ = match->index;
    }
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    if (library_ != nullptr) FT_Stroker_New(library_, &stroker_);
    if (stroker_ != nullptr) FT_Stroker_Set(stroker_, 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  }
  ~FreeTypePass() {
    if (stroker_ != nullptr) FT_Stroker_Done(stroker_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  bool ready() const { return library_ != nullptr && stroker_ != nullptr && !file_.empty(); }

  void run(bool decorated) {
    FT_Face face = nullptr;
    if (!ready() || FT_New_Face(library_, file_.c_str(), index_, &face) != 0) return;
    FT_Size_RequestRec size{};
    size.type = FT_SIZE_REQUEST_TYPE_CELL;
    size.height = 24 * 64;
    FT_Request_Size(face, &size);
    for (uint16_t code : text()) {
      if (FT_Load_Char(face, code, FT_LOAD_NO_HINTING | (decorated ? FT_LOAD_NO_BITMAP : 0)) != 0) continue;
      if (decorated) {
        FT_Glyph outline = nullptr;
        if (FT_Get_Glyph(face->glyph, &outline) == 0) {
          if (FT_Glyph_StrokeBorder(&outline, stroker_, 0, 1) == 0 &&
              FT_Glyph_To_Bitmap(&outline, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0)
            benchmark::DoNotOptimize(reinterpret_cast<FT_BitmapGlyph>(outline)->bitmap.buffer);
          FT_Done_Glyph(outline);
        }
      }
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
      if (decorated) boxBlur(face->glyph->bitmap);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    FT_Done_Face(face);
  }

 private:
  // Each pixel of a picture one pixel larger on every side: the mean of
  // the 3 x 3 coverage around it.
  void boxBlur(const FT_Bitmap& b) {
    const int w = static_cast<int>(b.width), h = static_cast<int>(b.rows);
    const int ow = w + 2, oh = h + 2;
    blurred_.assign(static_cast<size_t>(ow) * static_cast<size_t>(oh), 0);
    for (int y = 0; y < oh; ++y) {
      for (int x = 0; x < ow; ++x) {
        int total = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          const int sy = y - 1 + dy;
          if (sy < 0 || sy >= h) continue;
          const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(sy) * b.pitch;
          for (int dx = -1; dx <= 1; ++dx) {
            const int sx = x - 1 + dx;
            if (sx >= 0 && sx < w) total += row[sx];
          }
        }
        blurred_[static_cast<size_t>(y) * ow + x] = static_cast<uint8_t>(total / 9);
      }
    }
    benchmark::DoNotOptimize(blurred_.data());
  }

  FT_Library library_ = nullptr;
  FT_Stroker stroker_ = nullptr;
  std::string file_;
  int index_ = 0;
  std::vector<uint8_t> blurred_;
};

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

// Rounds of the case beside its floor, alternating which goes first; the
// resetting of the tables before a cold pass is left out of the clock.
void runCase(benchmark::State& state, bool cold, bool decorated) {
  FreeTypePass floor;
  if (!floor.ready()) {
    state.SkipWithError("IPAGothic or FreeType's stroker is missing");
    return;
  }
  Setup setup(decorated);
  CFontRenderer::resetTables();
  setup.select();
  if (!cold) setup.drawText();
  std::vector<paired::Result> results(1);
  bool floorFirst = true;
  const auto timeFloor = [&] {
    const double start = threadNs();
    floor.run(decorated);
    results[0].floorNs.push_back(threadNs() - start);
  };
  for (auto _ : state) {
    if (floorFirst) timeFloor();
    if (cold) CFontRenderer::resetTables();
    const double start = threadNs();
    if (cold) setup.select();
    setup.drawText();
    const double ours = threadNs() - start;
    if (!floorFirst) timeFloor();
    floorFirst = !floorFirst;
    results[0].caseNs.push_back(ours);
    state.SetIterationTime(ours / 1e9);
  }
  paired::report(state, results, std::vector<std::string>{decorated ? "ft_stroker_blur" : "freetype"});
  // How many times faster than the floor (median rounds).
  state.counters["x_faster"] = results[0].floorMedian() / results[0].caseMedian();
  state.counters["atlas_MiB"] = getGlyphAtlasMemory() / 1048576.0;
  state.SetItemsProcessed(state.iterations() * kCharacters);
  CFontRenderer::resetTables();
}

void BM_GlyphAtlasCold(benchmark::State& state) { runCase(state, true, false); }
void BM_GlyphAtlasWarm(benchmark::State& state) { runCase(state, false, false); }
void BM_GlyphAtlasColdShadowOutline(benchmark::State& state) { runCase(state, true, true); }

BENCHMARK(BM_GlyphAtlasCold)->Unit(benchmark::kMillisecond)->UseManualTime();
// A warm pass is a small share of its round (the floor draws everything):
// a fixed number of rounds, or the minimum time of warm passes alone would
// take minutes of floor passes.
BENCHMARK(BM_GlyphAtlasWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_GlyphAtlasColdShadowOutline)->Unit(benchmark::kMillisecond)->UseManualTime();

const char kGameFont[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// The engine's FreeType source: the face opened by file name (read whole
// through the file layer) and "あ" drawn at 24 pixels.
void openGameFont() {
  CFreeTypeFont::resetFaceCache();
  CFreeTypeFont font(std::make_shared<CFileFactory>());
  CFont::CGlyph glyph;
  if (font.open(kGameFont, 128, 24, false, false) || font.getGlyph(0x82A0, glyph)) std::abort();
  benchmark::DoNotOptimize(glyph.bitmap);
}

// The floor: one read of the file's size into a buffer of that size, and
// the same face, size and character straight through FreeType.
void openGameFontFloor() {
  FILE* f = std::fopen(kGameFont, "rb");
  if (f == nullptr) std::abort();
  std::vector<uint8_t> bytes(std::filesystem::file_size(kGameFont));
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0 ||
      FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
    std::abort();
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_CELL;
  request.height = 24 * 64;
  if (FT_Request_Size(face, &request) != 0 || FT_Load_Char(face, 0x3042, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
    std::abort();
  benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// What one call adds to the process's peak memory, in MB.
double peakAddedMb(void (*work)()) {
  large_pages::returnFreeMemory();
  if (!resetPeakResident()) return -1;
  const long before = peakResident();
  work();
  return static_cast<double>(peakResident() - before) / 1024.0;
}

void BM_OpenGameFont6MB(benchmark::State& state) {
  if (!std::filesystem::exists(kGameFont)) {
    state.SkipWithError("no IPAGothic (fonts-ipafont-gothic)");
    return;
  }
  paired::Result result;
  bool caseFirst = true;
  for (auto _ : state) {
    for (const bool isCase : {caseFirst, !caseFirst}) {
      large_pages::returnFreeMemory();
      const double start = threadNs();
      (isCase ? openGameFont : openGameFontFloor)();
      (isCase ? result.caseNs : result.floorNs).push_back(threadNs() - start);
    }
    caseFirst = !caseFirst;
    state.SetIterationTime(result.caseNs.back() / 1e9);
  }
  paired::report(state, {result}, std::vector<std::string>{"read_once"});
  state.counters["peak_added_mb"] = peakAddedMb(openGameFont);
  state.counters["read_once_peak_added_mb"] = peakAddedMb(openGameFontFloor);
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(kGameFont)) / (1024.0 * 1024.0);
  CFreeTypeFont::resetFaceCache();
}
BENCHMARK(BM_OpenGameFont6MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

}  // namespace
