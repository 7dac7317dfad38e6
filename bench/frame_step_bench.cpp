// The frame step: a frame that runs a long stretch of script without a wait,
// next to dispatching the same blocks one by one in the same run (what any
// interpreter must pay); and a frame that only waits at a click wait, next
// to the input poll that such a frame cannot avoid.
#include <SDL.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_input.h"

namespace {

constexpr int kBlocks = 1000;

// A keyboard and mouse that never do anything.
class IdleDevice : public IInputDevice {
 public:
  // Walks an all-up keyboard as the SDL device does.
  void readPressedKeys(VirtualKeySet& down) override {
    addPressedVirtualKeys(keys, SDL_NUM_SCANCODES, [](int) { return int32_t(SDLK_UNKNOWN); }, down);
    addPressedMouseButtons(0, down);
  }
  bool hasFocus() override { return true; }
  bool getCursorPosition(int& x, int& y) override {
    x = y = 10;
    return true;
  }
  void getClientSize(int& width, int& height) override {
    width = 640;
    height = 480;
  }
  void warpCursor(int, int) override {}

 private:
  uint8_t keys[SDL_NUM_SCANCODES] = {};
};

// A game folder with one scenario file, removed when the benchmark ends.
class Scenario {
 public:
  explicit Scenario(const std::string& text)
      : folder(std::filesystem::temp_directory_path() / ("orvenda-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder);
    file = (folder / "main.iet").string();
    std::ofstream(file, std::ios::binary) << text;
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("ini.Charset", "utf-8");
    settings->setString("ini.Boot", file);
    settings->setString("GameDataPath", folder.string());
    settings->setString("SaveDataPath", folder.string());
  }
  ~Scenario() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    CDynamicVariables::destroyInstance();
  }

  std::filesystem::path folder;
  std::string file;
};

std::string stretchOfTags() {
  std::string text;
  for (int i = 0; i < kBlocks; ++i) text += "[var name=t.n data=" + std::to_string(i) + "]\n";
  return text + "[stop]\n";
}

void BM_FrameRunsAThousandTags(benchmark::State& state) {
  Scenario scenario(stretchOfTags());
  COrvenda orvenda(nullptr, std::make_unique<IdleDevice>());
  if (orvenda.start()) {
    state.SkipWithError("the scenario did not load");
    return;
  }
  const COrvenda::ScriptBlocks& blocks = *orvenda.findScript(orvenda.caret.file);

  // The floor: the same blocks dispatched in a plain loop.
  const int rounds = 50;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < kBlocks; ++i) orvenda.dispatchTag(blocks[static_cast<size_t>(i)], false);
  }
  const double floor = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;

  int32_t time = 1000;
  start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    orvenda.caret = COrvenda::CCaret(orvenda.caret.file, 0);
    orvenda.update(time += 16);
  }
  const double each =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
  if (orvenda.getStatus() != COrvenda::STOP) state.SkipWithError("the frame did not reach the stop");
  state.counters["ns_per_block"] = each * 1e9 / kBlocks;
  state.counters["vs_dispatch_loop"] = each / floor;
}

void BM_FrameWaitingAtAClickWait(benchmark::State& state) {
  Scenario scenario("[@]\n[exit]\n");
  COrvenda orvenda(nullptr, std::make_unique<IdleDevice>());
  if (orvenda.start()) {
    state.SkipWithError("the scenario did not load");
    return;
  }
  int32_t time = 1000;
  orvenda.update(time);

  // The floor: the input poll that every frame makes.
  const int rounds = 100000;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) orvenda.input->update(static_cast<uint32_t>(time + r));
  const double floor = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;

  start = std::chrono::steady_clock::now();
  for (auto _ : state) orvenda.update(time += 16);
  const double each =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
  if (orvenda.getStatus() != COrvenda::CLICK_WAIT) state.SkipWithError("the click wait ended");
  state.counters["ns_per_frame"] = each * 1e9;
  state.counters["vs_input_poll"] = each / floor;
}

BENCHMARK(BM_FrameRunsAThousandTags);
BENCHMARK(BM_FrameWaitingAtAClickWait);

}  // namespace
