// The picture "-savewaits" keeps of a click wait is the wait's page however
// the machine kept pace. The whole program runs in this process on a clock
// that moves only by its own sleeps and by the frame steps the test makes
// slow, so a stall lands on the same frame in every run: the frame pacer
// skips drawing late frames, and a stall as long as auto mode's wait after
// them must not leave an older frame in the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/timer.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_game.h"
#include "platform/native_path.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/temp_dir.h"
#include "../graphics/image_fixtures.h"

namespace fs = std::filesystem;

namespace {

// How long a frame step takes, in milliseconds, given the status the
// interpreter is in after it and the how-manieth step in a row of that
// status it was (1 for the step that entered it).
using StepCost = std::function<uint32_t(int status, int stepsInStatus)>;

// The program's interpreter, whose frame steps move the clock as the test
// says, as a busy machine's would.
class SlowGame : public COrvendaGame {
 public:
  SlowGame(CWindowHandle window, std::function<CWindowHandle()> remake, StepCost cost, uint32_t& clock)
      : COrvendaGame(window, std::move(remake)), cost_(std::move(cost)), clock_(clock) {}

  void update(uint32_t frameTime) override {
    COrvendaGame::update(frameTime);
    const int status = getStatus();
    steps_ = status == status_ ? steps_ + 1 : 1;
    status_ = status;
    clock_ += cost_(status, steps_);
  }

 private:
  StepCost cost_;
  uint32_t& clock_;
  int status_ = -1;
  int steps_ = 0;
};

class UnattendedPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDirectory = fs::current_path();
    CDynamicVariables::destroyInstance();
    resetPackTables();
    clearNativePathCache();
  }
  void TearDown() override {
    // Start-up makes the game folder the current directory.
    fs::current_path(previousDirectory);
    CDynamicVariables::destroyInstance();
    CTimer::destroyInstance();
    resetPackTables();
    clearNativePathCache();
  }

  // Plays the game in `folder` unattended, saving every click wait, with
  // frame steps that cost what `cost` says; returns the exit status.
  int play(const std::string& folder, const StepCost& cost) {
    CTimer::destroyInstance();
    clock = 40000;  // test clocks never start at 0, "not started" to many timers
    CTimer::getInstance()->setClock([this] { return clock; });
    CTimer::getInstance()->setSleep([this](uint32_t ms) { clock += ms; });
    std::vector<const char*> argv{"orvenda", folder.c_str(), "-unattended", "-fsr", "-savewaits", "wait"};
    resetPackTables();
    return runProgram(
        static_cast<int>(argv.size()), argv.data(),
        [&](CMainWindow& window, const CStartupPlan&) {
          return std::make_shared<SlowGame>(
              window.getHandle(),
              [&window]() -> CWindowHandle { return window.remakeWithoutOpenGl() ? CWindowHandle() : window.getHandle(); },
              cost, clock);
        },
        true);
  }

  TempDir scratch;
  fs::path previousDirectory;
  uint32_t clock = 40000;
};

constexpr int kWait = COrvenda::WAIT;             // [wait time=]
constexpr int kClickWait = COrvenda::CLICK_WAIT;  // [@]

// A red screen is drawn while a timed wait runs; then the left half turns
// blue and the page waits for a click, which auto mode gives a second later.
TEST_F(UnattendedPicturesTest, TheSavedPictureIsTheWaitsPageHoweverLateTheFramesWere) {
  struct Case {
    const char* name;
    StepCost cost;
  };
  const std::vector<Case> cases = {
      {"every frame on time", [](int, int) { return 0u; }},
      // The step before the page and the page's first two steps run long:
      // their frames are late and not drawn, and the pacer catches up well
      // within auto mode's wait.
      {"late frames that catch up",
       [](int status, int steps) {
         return (status == kWait && steps == 2) || (status == kClickWait && steps <= 2) ? 200u : 0u;
       }},
      // The same late frames, then a stall longer than auto mode's wait
      // before the next frame: the pacer starts its schedule afresh and the
      // wait ends in that frame, before anything of the page was drawn.
      {"late frames, then a stall past auto mode's wait",
       [](int status, int steps) {
         if ((status == kWait && steps == 2) || (status == kClickWait && steps == 1)) return 200u;
         return status == kClickWait && steps == 2 ? 1500u : 0u;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = scratch / c.name;
    fs::create_directories(folder);
    std::ofstream(folder + "/system.ini") << "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=utf-8\n";
    std::ofstream(folder + "/main.iet") << "[lyc id=a width=64 height=48 color=ff0000]\n"
                                           "[flip]\n"
                                           "[wait time=100]\n"
                                           "[lyc id=b width=32 height=48 color=0000ff]\n"
                                           "[flip]\n"
                                           "[@]\n"
                                           "[exit]\n";
    ASSERT_EQ(play(folder, c.cost), 0);
    std::ifstream file(folder + "/wait1.png", std::ios::binary);
    const fixtures::Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << "no picture of the click wait";
    const fixtures::DecodedPng picture = fixtures::decodePng(bytes);
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    const int channels = fixtures::pngChannels(picture.colorType);
    auto rgb = [&](int x, int y) {
      const auto at = static_cast<size_t>(x * channels);
      const fixtures::Bytes& row = picture.rows[static_cast<size_t>(y)];
      return static_cast<uint32_t>(row[at] << 16 | row[at + 1] << 8 | row[at + 2]);
    };
    // Every row: blue on the left half, red on the right.
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) wrong += rgb(x, y) != (x < 32 ? 0x0000ffu : 0xff0000u);
    EXPECT_EQ(wrong, 0) << "pixels unlike the page; at (8, 24): " << std::hex << rgb(8, 24);
  }
}

}  // namespace

