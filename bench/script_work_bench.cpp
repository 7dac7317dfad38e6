// Script work that a loop repeats, each next to a reference measured in the
// same run (processor time of this thread):
// - a tag of a loaded file run again: its checks were made on its first run
//   ("vs_unchecked": against the same tag run by the engine, which is never
//   checked; "vs_checked_each_run": against the tag checked on every run);
// - a page of a script that opens [font] on every page and never closes it
//   ("vs_closed": against the same pages with each [font] closed), after
//   state.range(0) such pages;
// - a picture the game lacks, asked for again ("vs_searched": against a
//   search of every form of its name in the game folder and the packs;
//   "vs_each_frame": asked once in each frame of the game, where its
//   folders are looked at once a frame);
// - a tag no macro file holds, in a game without macro.iet, run again
//   ("vs_known": against a tag of the engine's own, [flip]).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "cpu_clock.h"
#include "foundation/block_store.h"
#include "foundation/pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/psd_loader.h"
#include "graphics/surface.h"
#include "interpreter/orvenda.h"
#include "support/temp_dir.h"

namespace {

double secondsSince(ThreadCpuClock::time_point start) {
  return std::chrono::duration<double>(ThreadCpuClock::now() - start).count();
}

// [fontdefault]: many attributes of checked kinds, and a handler that only
// sets the default font.
CScriptBlock fontdefaultBlock(bool dollars) {
  CScriptBlock block("fontdefault", 3);
  block.attributes.set("size", dollars ? "$s" : "20");
  block.attributes.set("color", "ffffff");
  block.attributes.set("left", "10");
  block.attributes.set("top", "20");
  block.attributes.set("shadowcolor", "000000");
  block.attributes.set("style", "shadow");
  return block;
}

void checkedOnceBench(benchmark::State& state, bool dollars) {
  COrvenda orvenda;
  orvenda.variables->setInt("s", 20);
  const CScriptBlock block = fontdefaultBlock(dollars);
  CBlockStore store;
  store.append(block);
  const int rounds = 20000;
  // The engine's own tag (copied from the store as a file's is): no check.
  auto start = ThreadCpuClock::now();
  for (int i = 0; i < rounds; ++i) orvenda.dispatchTag(store.block(0), false);
  const double unchecked = secondsSince(start) / rounds;
  // Checked on every run: the mark is dropped before each.
  start = ThreadCpuClock::now();
  for (int i = 0; i < rounds; ++i) {
    store.set(0, "style", "shadow");
    orvenda.dispatchFileBlock(store, 0);
  }
  const double everyRun = secondsSince(start) / rounds;
  start = ThreadCpuClock::now();
  for (auto _ : state) orvenda.dispatchFileBlock(store, 0);
  const double each = secondsSince(start) / double(state.iterations());
  state.counters["ns_per_tag"] = each * 1e9;
  state.counters["vs_unchecked"] = each / unchecked;
  state.counters["vs_checked_each_run"] = each / everyRun;
}

void BM_FileTagRunAgain(benchmark::State& state) { checkedOnceBench(state, false); }
void BM_FileTagWithDollarRunAgain(benchmark::State& state) { checkedOnceBench(state, true); }

// One page: its [font], its [/font] when closed, and the [rp] that ends it.
struct Pages {
  COrvenda orvenda;
  CScriptBlock font{"font", 1};
  CScriptBlock close{"/font", 2};
  CScriptBlock rp{"rp", 3};
  bool closed;
  explicit Pages(bool closedPages) : closed(closedPages) { font.attributes.set("size", "20"); }
  void page() {
    orvenda.dispatchTag(font, false);
    if (closed) orvenda.dispatchTag(close, false);
    orvenda.dispatchTag(rp, false);
  }
};

void BM_PageWithFontLeftOpen(benchmark::State& state) {
  Pages open(false);
  Pages closed(true);
  for (int64_t i = 0; i < state.range(0); ++i) {
    open.page();
    closed.page();
  }
  const int rounds = 2000;
  auto start = ThreadCpuClock::now();
  for (int i = 0; i < rounds; ++i) closed.page();
  const double reference = secondsSince(start) / rounds;
  start = ThreadCpuClock::now();
  for (auto _ : state) open.page();
  const double each = secondsSince(start) / double(state.iterations());
  state.counters["ns_per_page"] = each * 1e9;
  state.counters["fonts_open"] = double(open.orvenda.fontStacks[open.orvenda.messageLayer].size());
  state.counters["vs_closed"] = each / reference;
}

// The game's files, found as the engine finds them, but never remembered
// as missing: every form of the name is searched on every call, as before.
class CSearchingFactory : public CFileFactory {
 public:
  std::shared_ptr<CFile> create() override { return std::make_shared<COrvendaPackFile>(); }
};

void addLoaders(CImageLoaders& loaders) {
  (void)loaders.addLoader(std::make_shared<CPng>());
  (void)loaders.addLoader(std::make_shared<CJpg>());
  (void)loaders.addLoader(std::make_shared<CPsdLoader>());
}

void BM_MissingPictureAskedAgain(benchmark::State& state) {
  namespace fs = std::filesystem;
  TempDir game;
  fs::create_directories(game / "images");
  game.write("images/other.png", "x");
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const fs::path& folder : {fs::path(game.path()), fs::path(game / "images")}) fs::last_write_time(folder, past);
  const fs::path before = fs::current_path();
  fs::current_path(game.path());
  resetPackTables();
  CImageLoaders remembering(std::make_shared<COrvendaPackFileFactory>());
  CImageLoaders searching(std::make_shared<CSearchingFactory>());
  addLoaders(remembering);
  addLoaders(searching);
  auto surface = std::make_shared<CSurface>();
  const int rounds = 2000;
  auto start = ThreadCpuClock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(searching.loadFile(surface, "images/room.png"));
  const double reference = secondsSince(start) / rounds;
  start = ThreadCpuClock::now();
  for (auto _ : state) benchmark::DoNotOptimize(remembering.loadFile(surface, "images/room.png"));
  const double each = secondsSince(start) / double(state.iterations());
  // In the game's frames: the folders looked at once a frame.
  CMissingNames::beginStep();
  start = ThreadCpuClock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(remembering.loadFile(surface, "images/room.png"));
  const double inFrames = secondsSince(start) / rounds;
  state.counters["ns_per_ask"] = each * 1e9;
  state.counters["vs_searched"] = each / reference;
  state.counters["ns_per_ask_in_a_frame"] = inFrames * 1e9;
  state.counters["vs_each_frame"] = inFrames / each;
  fs::current_path(before);
  resetPackTables();
}

void BM_UnknownTagRunAgain(benchmark::State& state) {
  namespace fs = std::filesystem;
  TempDir game;
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(game.path(), past);
  const fs::path before = fs::current_path();
  fs::current_path(game.path());
  resetPackTables();
  {
    COrvenda orvenda;
    orvenda.macroFiles = {"macro.iet"};
    CMissingNames::beginStep();
    const CScriptBlock known("flip", 2);
    const CScriptBlock unknown("flpi", 2);
    const int rounds = 20000;
    auto start = ThreadCpuClock::now();
    for (int i = 0; i < rounds; ++i) orvenda.dispatchTag(known, false);
    const double reference = secondsSince(start) / rounds;
    start = ThreadCpuClock::now();
    for (auto _ : state) orvenda.dispatchTag(unknown, false);
    const double each = secondsSince(start) / double(state.iterations());
    state.counters["ns_per_tag"] = each * 1e9;
    state.counters["vs_known"] = each / reference;
  }
  fs::current_path(before);
  resetPackTables();
}

BENCHMARK(BM_FileTagRunAgain);
BENCHMARK(BM_FileTagWithDollarRunAgain);
BENCHMARK(BM_PageWithFontLeftOpen)->Arg(1000)->Arg(20000);
BENCHMARK(BM_MissingPictureAskedAgain);
BENCHMARK(BM_UnknownTagRunAgain);

}  // namespace
